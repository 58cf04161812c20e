/*
 * Converts an archive entry record to and from a fixed byte layout: a name field of kMaxPath
 * bytes, six 32-bit values and two 16-bit values, 28 bytes after the name. Serialize and Parse
 * walk the fields in the same order through helpers that advance the caller's pointer, so a change
 * to one needs the same change in the other.
 */
#include "Qov/KernelStandard/FileEntryRecord.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        void Put32(std::uint8_t*& out, std::uint32_t v)
        {
            // Low byte first whatever the host's byte order: 0x11223344 is written as 44 33 22 11.
            for (int i = 0; i < 4; ++i)
                *out++ = std::uint8_t(v >> (8 * i));
        }
        void Put16(std::uint8_t*& out, std::uint16_t v)
        {
            *out++ = std::uint8_t(v);
            *out++ = std::uint8_t(v >> 8);
        }
        std::uint32_t Get32(const std::uint8_t*& in)
        {
            std::uint32_t v = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
                              std::uint32_t(in[3]) << 24;
            in += 4;
            return v;
        }
        std::uint16_t Get16(const std::uint8_t*& in)
        {
            std::uint16_t v = std::uint16_t(in[0] | in[1] << 8);
            in += 2;
            return v;
        }
    }

    void FileEntryRecord::Serialize(std::uint8_t* out) const
    {
        size_t n = strnlen(name, sizeof name - 1);
        // Clearing the whole field first makes the bytes after the name zero, so it is terminated
        // and equal names give equal bytes.
        std::memset(out, 0, kMaxPath);
        std::memcpy(out, name, n);
        out += kMaxPath;
        Put32(out, size);
        Put32(out, storedSize);
        Put32(out, checksum);
        Put32(out, creationTime);
        Put32(out, accessTime);
        Put32(out, modificationTime);
        Put16(out, attributes);
        Put16(out, reserved);
    }

    bool FileEntryRecord::Parse(const std::uint8_t* in)
    {
        // A name without a terminator is refused before any member is changed.
        if (!std::memchr(in, 0, kMaxPath))
            return false;
        std::memcpy(name, in, kMaxPath);
        in += kMaxPath;
        size = Get32(in);
        storedSize = Get32(in);
        checksum = Get32(in);
        creationTime = Get32(in);
        accessTime = Get32(in);
        modificationTime = Get32(in);
        attributes = Get16(in);
        reserved = Get16(in);
        return true;
    }
}
