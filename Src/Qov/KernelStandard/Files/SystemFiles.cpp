/*
 * Reports where the program lives and switches a file's write permission; both functions return
 * false on failure instead of throwing an error code.
 */
#include "Qov/KernelStandard/Files/SystemFiles.h"

#include "Qov/Platform/ProcessInfo.h"

#include <cstring>
#include <sys/stat.h>

namespace Qov
{
    bool GetExecutablePath(char* buffer, std::size_t size)
    {
        if (!buffer || size == 0)
            return false;
        buffer[0] = '\0';
        const std::string path = Platform::ExecutablePath();
        // Equality fails as well, because the terminator needs the last place: 256 characters fit
        // into 257.
        if (path.empty() || path.size() >= size)
            return false;
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return true;
    }

    bool SetFileReadOnly(const char* path, bool readOnly)
    {
        struct stat status;
        if (!path || ::stat(path, &status) != 0)
            return false;
        // Keeps only the permission bits, without the file type: 0644 becomes 0444 and back.
        mode_t mode = status.st_mode & 07777;
        if (readOnly)
            mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
        else
            mode |= S_IRUSR | S_IWUSR;
        return ::chmod(path, mode) == 0;
    }
}
