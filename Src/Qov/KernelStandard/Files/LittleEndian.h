#pragma once
// Little-endian fields of the engine's file formats, read and written byte by byte.

#include <cstdint>

namespace Qov
{
    inline void StoreLE16(std::uint8_t* out, std::uint16_t value)
    {
        out[0] = std::uint8_t(value);
        out[1] = std::uint8_t(value >> 8);
    }

    inline void StoreLE32(std::uint8_t* out, std::uint32_t value)
    {
        out[0] = std::uint8_t(value);
        out[1] = std::uint8_t(value >> 8);
        out[2] = std::uint8_t(value >> 16);
        out[3] = std::uint8_t(value >> 24);
    }

    inline std::uint16_t LoadLE16(const std::uint8_t* in)
    {
        return std::uint16_t(in[0] | in[1] << 8);
    }

    inline std::uint32_t LoadLE32(const std::uint8_t* in)
    {
        return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
               std::uint32_t(in[3]) << 24;
    }
}
