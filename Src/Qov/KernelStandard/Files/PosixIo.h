#pragma once
// Whole-buffer reads and writes on POSIX descriptors: retried after interruptions and short transfers, so the
// file layer and the archives see one result per request.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Qov::PosixIo
{
    // Runs step(done) until length bytes moved; returns the bytes moved (fewer only when step reported the end
    // with 0), or -1 on an error.
    template <class Step>
    ssize_t Repeat(size_t length, Step step)
    {
        size_t done = 0;
        while (done < length)
        {
            ssize_t n = step(done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += size_t(n);
        }
        return ssize_t(done);
    }

    // Reads up to length bytes; fewer only at the end of the file. -1 on a read error.
    inline ssize_t ReadAll(int handle, void* data, size_t length)
    {
        auto* p = static_cast<std::uint8_t*>(data);
        return Repeat(length, [&](size_t done) { return ::read(handle, p + done, length - done); });
    }

    // As ReadAll, at an offset, without moving the descriptor's position.
    inline ssize_t PreadAll(int handle, void* data, size_t length, off_t offset)
    {
        auto* p = static_cast<std::uint8_t*>(data);
        return Repeat(length, [&](size_t done) { return ::pread(handle, p + done, length - done, offset + off_t(done)); });
    }

    inline bool WriteAll(int handle, const void* data, size_t length)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        return Repeat(length, [&](size_t done) { return ::write(handle, p + done, length - done); }) == ssize_t(length);
    }

    inline bool PwriteAll(int handle, const void* data, size_t length, off_t offset)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        return Repeat(length, [&](size_t done) {
                   return ::pwrite(handle, p + done, length - done, offset + off_t(done));
               }) == ssize_t(length);
    }

    // open() for file content: only a regular file is opened. A FIFO would block the open or the first read
    // for ever, and a folder or a device holds no file content (errno EISDIR or ENXIO). The probe does not
    // wait; the descriptor blocks again once it is known to be a file.
    inline int OpenRegular(const char* path, int flags, int permission = 0)
    {
        int handle = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, permission);
        if (handle < 0)
            return -1;
        struct stat info = {};
        if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode))
        {
            const int error = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
            ::close(handle);
            errno = error;
            return -1;
        }
        ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
        return handle;
    }
}
