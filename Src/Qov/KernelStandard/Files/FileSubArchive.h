#pragma once
// FileSubArchive: a substitution target backed by an archive file: "ARCH", an "INFO" chunk, then "FIL " chunks,
// each a 288-byte entry record followed by the entry's stored (possibly block-compressed) bytes. Files are read
// out of it through File sharing the archive's handle; new entries are appended; lookups walk the chunks in file
// order (the first match wins) and cache every entry header they read.

#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Files/FileEntryRecord.h"
#include "Qov/KernelStandard/Files/FileSub.h"
#include "Qov/KernelStandard/Files/Path.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class FileSubArchive : public FileSub
    {
    public:
        static constexpr const char* kSource = "Src/Qov/KernelStandard/FileSubArchive";
        static constexpr std::uint32_t kInfoWord = 0x41524330;
        static constexpr int kNewVersion = 258;

        // Opens the archive at path; a writable one that does not exist is created (FileEx when that fails).
        // A missing or invalid archive is not available.
        FileSubArchive(const char* path, bool writable);
        ~FileSubArchive() override;

        bool IsReadOnly() override { return (m_flags & kReadOnly) != 0; }
        bool IsAvailable() override { return m_handle >= 0; }
        int GetVersion() override { return m_handle >= 0 ? m_version : 0; }
        bool IsKind(int kind) override { return kind == kKindArchive; }
        bool OpenWrite(File& file, const char* name, int flags, int permission) override;
        bool OpenRead(File& file, const char* name, int flags, int permission) override;
        int CloseFile(File& file) override;
        bool Exists(const char* name) override;
        bool GetTime(std::int64_t& time, const char* name) override;
        void CollectForSearch(std::vector<FileSub*>& list) override;
        void Lock() override { m_lock.Enter(); }
        void Unlock() override { m_lock.Leave(); }
        bool IsSamePath(const char* text) override;

        int AcquireCursor();
        void ReleaseCursor(int cursor);
        // Finds the next entry matching pattern (PathMatchWildcard; a match of a leading folder part is reported
        // as a folder). With advance the cursor moves past it.
        bool FindEntry(int cursor, FileEntryRecord& record, const char* pattern, bool advance);
        // The next entry in file order whatever its name (hidden duplicates included); the cursor moves past it.
        bool NextEntry(int cursor, FileEntryRecord& record) { return FindEntry(cursor, record, nullptr, true); }

        const char* GetPath() const { return m_path; }

    private:
        static constexpr unsigned char kReadOnly = 0x01;

        struct CachedEntry
        {
            std::int64_t dataOffset;
            std::int64_t storedLength;
            FileEntryRecord record;
        };
        struct Cursor
        {
            std::int64_t offset; // where the next scan continues; -1 for a free cursor
            size_t next;         // next cached entry to examine
        };

        bool Examine(const CachedEntry& entry, const char* pattern, FileEntryRecord& record) const;
        void Found(Cursor& cursor, size_t index, bool advance);
        // Reads the next "FIL " record from cursor's offset into the cache; false at the end or on damage.
        bool ScanNext(Cursor& cursor, size_t& index);
        void OpenOrCreate(const char* path, bool writable);
        bool Append(File& file);
        void TemporaryPath(char* out, const char* name) const;

        std::vector<CachedEntry> m_cache;
        std::vector<Cursor> m_cursors;
        char m_path[kMaxPath] = {};
        std::uint8_t m_info[32] = {};
        int m_version = 0;
        int m_handle = -1;
        unsigned char m_flags = 0;
        CriticalSection m_lock;
    };
}
