/*
 * Hands out the entries matching a wildcard one at a time, from one directory or from a list of
 * substitution targets. Start() splits the path into folder and pattern, then either opens a
 * directory stream or fills m_pending; Fetch() draws from the current source and moves to the next
 * target once it runs dry. At most one source, an archive cursor or a directory stream, is open at
 * a time. m_reported spans all targets of a search, which is how a repeated name gets dropped.
 */
#include "Qov/KernelStandard/Files/FileFind.h"

#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/FileSub.h"
#include "Qov/KernelStandard/Files/FileSubArchive.h"
#include "Qov/KernelStandard/Files/FileSubPath.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Files/PathCase.h"

#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qov
{
    File::Find::~Find()
    {
        Close();
    }

    bool File::Find::Open(const char* path)
    {
        return Start(path, nullptr, false);
    }

    bool File::Find::OpenInSubst(const char* path, const char* substitutionName)
    {
        // The lookup comes before Start(), so an unknown name throws while an earlier search is
        // still open and usable.
        FileSubst* subst = FileSubstList::FindSubst(substitutionName);
        if (!subst)
            QOV_THROW_FILE(kSource, "Open() Subst not found");
        return Start(path, subst, true);
    }

    bool File::Find::Start(const char* path, FileSubst* subst, bool named)
    {
        // Closing comes before the argument checks, so even a refused path ends the previous
        // search.
        Close();
        if (!path)
            return false;
        PathBuffer copy(path);
        if (!copy.text[0])
            return false;
        std::memcpy(m_pattern, PathFindFileName(copy.text), std::strlen(PathFindFileName(copy.text)) + 1);
        std::memcpy(m_folder, copy.text, sizeof m_folder);
        PathStripFileName(m_folder, false);
        if (std::strpbrk(m_folder, "*?"))
            return false;

        // For "data:maps/x.txt" the name looked up is "data". If no such substitution exists,
        // subst stays null and the whole text, colon included, is tried as a folder on disk.
        if (!named)
        {
            const char* colon = std::strchr(m_folder, ':');
            if (colon)
            {
                char name[kMaxPath];
                size_t n = size_t(colon - m_folder);
                std::memcpy(name, m_folder, n);
                name[n] = 0;
                subst = FileSubstList::FindSubst(name);
            }
        }
        if (subst)
        {
            // A substitution passed by name wins over a prefix in the path: the prefix is cut off
            // without being looked up. Leading separators go too, leaving a folder relative to
            // each target.
            if (!named || std::strchr(m_folder, ':'))
            {
                const char* rest = std::strchr(m_folder, ':');
                rest = rest ? rest + 1 : m_folder;
                while (IsPathSeparator(*rest))
                    ++rest;
                std::memmove(m_folder, rest, std::strlen(rest) + 1);
            }
            // A search stays inside the substitution's targets.
            if (m_folder[0] && !PathStaysInside(m_folder))
                return false;
            FileSubstList::DispatchCollect(subst, m_pending);
            return Fetch();
        }
        StartFolder(m_folder);
        return Fetch();
    }

    bool File::Find::StartFolder(const char* folder)
    {
        char resolved[kMaxPath];
        // An empty folder part means the current directory. On failure no stream is set, which
        // Fetch() treats as a source without entries.
        if (!ResolvePathCase(folder[0] ? folder : "./", resolved))
            return false;
        DIR* dir = opendir(resolved);
        if (!dir)
            return false;
        m_folderSearch = dir;
        std::memcpy(m_listed, resolved, sizeof m_listed);
        return true;
    }

    bool File::Find::FetchFromFolder()
    {
        DIR* dir = static_cast<DIR*>(m_folderSearch);
        while (dirent* item = readdir(dir))
        {
            // The pattern is the sole filter, so "." and ".." are reported too whenever it matches
            // them.
            if (!PathMatchWildcard(item->d_name, m_pattern))
                continue;
            FileEntryRecord entry;
            size_t n = strnlen(item->d_name, sizeof entry.name - 1);
            std::memcpy(entry.name, item->d_name, n);
            entry.name[n] = 0;
            char full[kMaxPath];
            std::memcpy(full, m_listed, sizeof full);
            struct stat info;
            // An entry whose status can't be read, such as a dangling link, is still reported,
            // with its name and the record's default values.
            if (PathAppend(full, entry.name) && ::stat(full, &info) == 0)
            {
                // The record holds 32-bit sizes, so a 5 GiB file is reported as 4294967295 bytes
                // rather than wrapping round to 1 GiB.
                std::uint32_t size = info.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : std::uint32_t(info.st_size);
                entry.size = entry.storedSize = size;
                entry.creationTime = std::uint32_t(info.st_ctime);
                entry.accessTime = std::uint32_t(info.st_atime);
                entry.modificationTime = std::uint32_t(info.st_mtime);
                if (S_ISDIR(info.st_mode))
                    entry.attributes |= FileEntryRecord::kDirectory;
                if (::access(full, W_OK) != 0)
                    entry.attributes |= FileEntryRecord::kReadOnly;
                // stat() above followed the link, so a link to a folder carries both kDirectory
                // and kLink.
                struct stat own;
                if (::lstat(full, &own) == 0 && S_ISLNK(own.st_mode))
                    entry.attributes |= FileEntryRecord::kLink;
            }
            m_entry = entry;
            return true;
        }
        return false;
    }

    void File::Find::EndSources()
    {
        // The archive is borrowed, not owned: just the cursor goes back, and the archive must stay
        // alive until then.
        if (m_archive && m_cursor >= 0)
            m_archive->ReleaseCursor(m_cursor);
        m_archive = nullptr;
        m_cursor = -1;
        if (m_folderSearch)
            closedir(static_cast<DIR*>(m_folderSearch));
        m_folderSearch = nullptr;
    }

    // m_entry is overwritten before the duplicate check, so it is meaningful only after a return
    // of true.
    bool File::Find::Fetch()
    {
        for (;;)
        {
            bool got = false;
            if (m_archive)
            {
                char pattern[2 * kMaxPath];
                // The parts are joined with nothing between them, so m_folder must be empty or
                // still end in its separator.
                std::snprintf(pattern, sizeof pattern, "%s%s", m_folder, m_pattern);
                FileEntryRecord record;
                got = m_archive->FindEntry(m_cursor, record, pattern, true);
                if (got)
                    m_entry = record;
            }
            else if (m_folderSearch)
                got = FetchFromFolder();

            if (got)
            {
                // Only the name, and only once.
                char* name = PathFindFileName(m_entry.name);
                std::memmove(m_entry.name, name, std::strlen(name) + 1);
                // "Readme.TXT" and "README.txt" share the key "readme.txt", so the later one is
                // skipped. This also folds the many archive entries below one subfolder into a
                // single folder entry.
                std::string key(m_entry.name);
                ToLower1252(key.data(), key.size());
                if (m_reported.insert(key).second)
                    return true;
                continue;
            }
            if (m_pending.empty())
                return false;
            EndSources();
            // Targets are taken from the back, so the last element of m_pending is searched first
            // and its entry wins over the same name elsewhere.
            FileSub* target = m_pending.back();
            m_pending.pop_back();
            if (target->IsKind(FileSub::kKindArchive))
            {
                m_archive = static_cast<FileSubArchive*>(target);
                m_cursor = m_archive->AcquireCursor();
            }
            else if (target->IsKind(FileSub::kKindFolder))
            {
                char folder[kMaxPath];
                std::memcpy(folder, static_cast<FileSubPath*>(target)->GetPath(), sizeof folder);
                // A target lacking this folder, or a path too long to join, leaves no source open,
                // and the loop goes on to the next target.
                if (PathAppend(folder, m_folder))
                    StartFolder(folder);
            }
        }
    }

    bool File::Find::Next()
    {
        return Fetch();
    }

    void File::Find::Close()
    {
        EndSources();
        m_pending.clear();
        m_reported.clear();
    }
}
