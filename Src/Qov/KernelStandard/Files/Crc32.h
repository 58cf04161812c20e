#pragma once
// CRC-32 with polynomial 0x04C11DB7, most significant bit first, initial value and final XOR 0xFFFFFFFF, no
// reflection (the BZIP2 parameters). Passing a previous result as the seed continues a running checksum.

#include <cstddef>
#include <cstdint>

namespace Qov
{
    std::uint32_t ComputeCrc32(const void* data, std::size_t length, std::uint32_t seed = 0);
}
