#pragma once
// FileSubPath: a substitution target that is a folder on disk. Names are joined onto the folder; a name that
// would leave the folder (a drive or substitution prefix, or ".." climbing above it) is refused.

#include "Qov/KernelStandard/Files/FileSub.h"
#include "Qov/KernelStandard/Files/Path.h"

namespace Qov
{
    class FileSubPath : public FileSub
    {
    public:
        // path ends with '/' or '\\'.
        FileSubPath(const char* path, bool writable);

        bool IsReadOnly() override { return (m_flags & kReadOnly) != 0; }
        bool IsAvailable() override { return (m_flags & kAvailable) != 0; }
        int GetVersion() override { return 258; }
        bool IsKind(int kind) override { return kind == kKindFolder; }
        bool OpenWrite(File& file, const char* name, int flags, int permission) override;
        bool OpenRead(File& file, const char* name, int flags, int permission) override;
        int CloseFile(File& file) override;
        bool Exists(const char* name) override;
        bool Delete(const char* name) override;
        bool Rename(const char* from, const char* to) override;
        bool MakeDirectory(const char* name) override;
        bool Resolve(char* path) override;
        bool GetTime(std::int64_t& time, const char* name) override;
        void SetReadOnly(const char* name, bool readOnly) override;
        void CollectForSearch(std::vector<FileSub*>& list) override;
        bool IsSamePath(const char* text) override;

        const char* GetPath() const { return m_path; }

    private:
        static constexpr unsigned char kReadOnly = 0x01;
        static constexpr unsigned char kAvailable = 0x02;

        // The name joined onto the folder; false for a name that would leave it or a result too long.
        bool Join(char* joined, const char* name) const;
        bool Open(File& file, const char* name, int flags, int permission);

        char m_path[kMaxPath];
        unsigned char m_flags = 0;
    };
}
