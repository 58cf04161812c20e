#include "Qov/KernelStandard/Files/FileSubPath.h"
#include "Qov/KernelStandard/Files/PosixIo.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/PathCase.h"
#include "Qov/KernelStandard/Run/FileLog.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Qov
{
    FileSubPath::FileSubPath(const char* path, bool writable)
    {
        PathBuffer copy(path);
        std::memcpy(m_path, copy.text, sizeof m_path);
        if (!writable)
            m_flags |= kReadOnly;
        if (m_path[0] && File::CheckExists(m_path) == 0)
            m_flags |= kAvailable;
    }

    bool FileSubPath::Join(char* joined, const char* name) const
    {
        if (!m_path[0] || !PathStaysInside(name))
            return false;
        if (PathJoin(joined, m_path, name))
            return true;
        // Otherwise the file would only be missing, and the cause lost.
        LogPathTooLong(m_path, name);
        return false;
    }

    bool FileSubPath::Open(File& file, const char* name, int flags, int permission)
    {
        char joined[kMaxPath], resolved[kMaxPath];
        if (!Join(joined, name) || !ResolvePathCase(joined, resolved))
            return false;
        int handle = PosixIo::OpenRegular(resolved, flags, permission);
        if (handle < 0)
            return false;
        file.m_handle = handle;
        std::memcpy(file.m_path, joined, sizeof file.m_path);
        file.m_target = this;
        CountOpen();
        return true;
    }

    bool FileSubPath::OpenWrite(File& file, const char* name, int flags, int permission)
    {
        char folder[kMaxPath];
        std::memcpy(folder, m_path, sizeof folder);
        if (!PathStaysInside(name))
            return false;
        if (!PathAppend(folder, name))
        {
            LogPathTooLong(m_path, name);
            return false;
        }
        PathStripFileName(folder, false);
        if (folder[0] && File::CheckExists(folder) != 0 && !File::MakeDirectory(folder))
            return false;
        m_flags |= kAvailable;
        return Open(file, name, flags, permission);
    }

    bool FileSubPath::OpenRead(File& file, const char* name, int flags, int permission)
    {
        return Open(file, name, flags, permission);
    }

    int FileSubPath::CloseFile(File& file)
    {
        UncountOpen();
        if (file.GetWriteKind() != 2)
            return 0;
        std::int64_t length = file.m_size < 0 ? 0 : file.m_size;
        return CompressFileInPlace(file.m_handle, length, file.m_path) ? 0 : kFileCloseFailed;
    }

    bool FileSubPath::Exists(const char* name)
    {
        char joined[kMaxPath];
        return Join(joined, name) && File::CheckExists(joined) == 0;
    }

    bool FileSubPath::Delete(const char* name)
    {
        char joined[kMaxPath];
        return Join(joined, name) && File::Delete(joined);
    }

    bool FileSubPath::Rename(const char* from, const char* to)
    {
        char a[kMaxPath], b[kMaxPath];
        return Join(a, from) && Join(b, to) && File::Rename(a, b);
    }

    bool FileSubPath::MakeDirectory(const char* name)
    {
        char joined[kMaxPath];
        return Join(joined, name) && File::MakeDirectory(joined);
    }

    bool FileSubPath::Resolve(char* path)
    {
        char joined[kMaxPath];
        if (!Join(joined, path) || File::CheckExists(joined) != 0)
            return false;
        std::memcpy(path, joined, std::strlen(joined) + 1);
        return true;
    }

    bool FileSubPath::GetTime(std::int64_t& time, const char* name)
    {
        char joined[kMaxPath];
        return Join(joined, name) && File::GetTime(joined, time);
    }

    void FileSubPath::SetReadOnly(const char* name, bool readOnly)
    {
        char joined[kMaxPath];
        if (Join(joined, name))
            File::SetReadOnly(joined, readOnly);
    }

    void FileSubPath::CollectForSearch(std::vector<FileSub*>& list)
    {
        list.push_back(this);
    }

    bool FileSubPath::IsSamePath(const char* text)
    {
        return text && std::strcmp(text, m_path) == 0;
    }
}
