/*
 * Converts an entry record to and from its 288 stored bytes member by member, so struct padding
 * and host byte order don't matter as long as both directions keep the same field order.
 */
#include "Qov/KernelStandard/Files/FileEntryRecord.h"

#include "Qov/KernelStandard/Files/LittleEndian.h"

#include <cstring>

namespace Qov
{
    void FileEntryRecord::Serialize(std::uint8_t* out) const
    {
        // At most 259 bytes are copied over the zeroed field, so the terminator Parse requires is
        // there.
        size_t n = strnlen(name, sizeof name - 1);
        std::memset(out, 0, kNameSize);
        std::memcpy(out, name, n);
        out += kNameSize;
        const std::uint32_t words[] = {size, storedSize, checksum, creationTime, accessTime, modificationTime};
        for (std::uint32_t word : words)
        {
            StoreLE32(out, word);
            out += 4;
        }
        StoreLE16(out, attributes);
        StoreLE16(out + 2, reserved);
    }

    bool FileEntryRecord::Parse(const std::uint8_t* in)
    {
        // Tested before any member is assigned, so a refused record leaves the object unchanged.
        if (!std::memchr(in, 0, kNameSize))
            return false;
        std::memcpy(name, in, kNameSize);
        in += kNameSize;
        std::uint32_t* const words[] = {&size, &storedSize, &checksum, &creationTime, &accessTime, &modificationTime};
        for (std::uint32_t* word : words)
        {
            *word = LoadLE32(in);
            in += 4;
        }
        // The six words end at 260 + 24 = 284, leaving four bytes for these two.
        attributes = LoadLE16(in);
        reserved = LoadLE16(in + 2);
        return true;
    }
}
