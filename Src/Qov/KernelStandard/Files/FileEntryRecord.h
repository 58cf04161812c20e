#pragma once
// The 288-byte record that describes one archive entry, also the result record of File::Find.

#include "Qov/KernelStandard/Files/Path.h"

#include <cstdint>

namespace Qov
{
    struct FileEntryRecord
    {
        static constexpr int kSize = 288;
        static constexpr int kNameSize = 260;  // the name field's bytes, terminator included
        static constexpr std::uint16_t kCompressed = 0x80;
        static constexpr std::uint16_t kDirectory = 0x10;
        static constexpr std::uint16_t kReadOnly = 0x01;
        static constexpr std::uint16_t kLink = 0x400;  // a symbolic link (what it names decides the rest)

        char name[kNameSize] = {};        // zero-terminated, zero-padded
        std::uint32_t size = 0;           // content bytes (uncompressed)
        std::uint32_t storedSize = 0;     // bytes after the record
        std::uint32_t checksum = 0;       // CRC-32 of the content
        std::uint32_t creationTime = 0;
        std::uint32_t accessTime = 0;
        std::uint32_t modificationTime = 0; // seconds since 1970
        std::uint16_t attributes = 0;
        std::uint16_t reserved = 0;

        // Field by field, little-endian. Parse fails when the name has no terminator inside its field.
        void Serialize(std::uint8_t* out) const;
        bool Parse(const std::uint8_t* in);
    };
    static_assert(FileEntryRecord::kNameSize + 6 * 4 + 2 * 2 == FileEntryRecord::kSize, "entry record layout");
}
