#pragma once
// FileSub: one target of a file substitution, a folder on disk (FileSubPath) or an archive (FileSubArchive).
// The base answers every question with "not here", so a target implements only what it serves.

#include <atomic>
#include <cstdint>
#include <vector>

namespace Qov
{
    class File;

    class FileSub
    {
    public:
        static constexpr const char* kSource = "Src/Qov/KernelStandard/FileSub";
        enum Kind
        {
            kKindArchive = 0,
            kKindFolder = 1,
        };

        FileSub() = default;
        FileSub(const FileSub&) = delete;
        FileSub& operator=(const FileSub&) = delete;
        virtual ~FileSub();

        virtual void NotifyClosing(const char* name);
        virtual bool IsReadOnly();
        virtual bool IsAvailable();
        virtual int GetVersion();
        virtual bool IsKind(int kind);
        // flags are open(2) flags (access and creation); permission the mode of a created file.
        virtual bool OpenWrite(File& file, const char* name, int flags, int permission);
        virtual bool OpenRead(File& file, const char* name, int flags, int permission);
        // Runs when a file opened through this target closes. 0 on success.
        virtual int CloseFile(File& file);
        virtual bool Exists(const char* name);
        virtual bool Delete(const char* name);
        virtual bool Rename(const char* from, const char* to);
        virtual bool MakeDirectory(const char* name);
        virtual bool Resolve(char* path);
        virtual bool GetTime(std::int64_t& time, const char* name);
        virtual void SetReadOnly(const char* name, bool readOnly);
        virtual void CollectForSearch(std::vector<FileSub*>& list);
        virtual void Lock();
        virtual void Unlock();
        virtual bool IsSamePath(const char* text);

        int GetOpenCount() const { return m_openCount.load(); }

    protected:
        void CountOpen() { m_openCount.fetch_add(1); }
        void UncountOpen() { m_openCount.fetch_sub(1); }

    private:
        std::atomic<std::int32_t> m_openCount{0};
    };
}
