#pragma once
// File::Find: lists the entries of a folder, or of every target of a substitution (folders and archives), whose
// names match a wildcard pattern in the last path component. A name found in several targets is reported once,
// from the target added first.

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileEntryRecord.h"

#include <set>
#include <string>
#include <vector>

namespace Qov
{
    class FileSubArchive;

    class File::Find
    {
    public:
        static constexpr const char* kSource = "Src/Qov/KernelStandard/FileFind";

        Find() = default;
        ~Find();
        Find(const Find&) = delete;
        Find& operator=(const Find&) = delete;

        // True when a first entry was found; it is then in GetEntry().
        bool Open(const char* path);
        // The same inside the named substitution; FileEx when there is no such substitution.
        bool OpenInSubst(const char* path, const char* substitutionName);
        bool Next();
        void Close();

        // The current entry; its name is the part after the last separator or ':'.
        const FileEntryRecord& GetEntry() const { return m_entry; }

    private:
        bool Start(const char* path, FileSubst* subst, bool named);
        bool Fetch();
        bool FetchFromFolder();
        bool StartFolder(const char* folder);
        void EndSources();

        FileEntryRecord m_entry;
        void* m_folderSearch = nullptr; // the open directory stream
        int m_cursor = -1;              // archive cursor
        char m_folder[kMaxPath] = {};   // folder part of the searched path
        char m_pattern[kMaxPath] = {};  // name pattern
        char m_listed[kMaxPath] = {};   // folder being listed, for the entries' status
        std::vector<FileSub*> m_pending;
        std::set<std::string> m_reported; // lower-cased names
        FileSubArchive* m_archive = nullptr;
    };
}
