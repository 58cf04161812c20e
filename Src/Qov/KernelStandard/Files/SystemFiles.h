#pragma once
// Small file-system services of the kernel.

#include <cstddef>

namespace Qov
{
    constexpr std::size_t kExecutablePathSize = 257;  // 256 characters and the terminator

    // The executable's full path into buffer (size bytes, terminator included). False, with an empty buffer,
    // when it cannot be read or does not fit.
    bool GetExecutablePath(char* buffer, std::size_t size = kExecutablePathSize);

    // Read-only: every write permission is taken away; otherwise the owner may read and write. False when the
    // file's permissions cannot be read or changed.
    bool SetFileReadOnly(const char* path, bool readOnly);
}
