/*
 * Computes the checksum a byte at a time through a table built at compile time.
 */
#include "Qov/KernelStandard/Files/Crc32.h"

#include <array>

namespace Qov
{
    namespace
    {
        constexpr std::array<std::uint32_t, 256> MakeTable()
        {
            std::array<std::uint32_t, 256> table{};
            for (std::uint32_t i = 0; i < 256; ++i)
            {
                // Entry i is what eight shifts make of byte i at the top; entry 1 is 0x04C11DB7.
                std::uint32_t crc = i << 24;
                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
                table[i] = crc;
            }
            return table;
        }

        constexpr std::array<std::uint32_t, 256> kTable = MakeTable();
    }

    std::uint32_t ComputeCrc32(const void* data, std::size_t length, std::uint32_t seed)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Undoes the final inversion of an earlier result, so a checksum can go on.
        std::uint32_t crc = ~seed;
        for (std::size_t i = 0; i < length; ++i)
            crc = (crc << 8) ^ kTable[(crc >> 24) ^ bytes[i]];
        return ~crc;
    }
}
