/*
 * Encodes and decodes the length-prefixed strings of chunk files. The File form of
 * WriteChunkString encodes through the vector form, and ReadChunkString undoes both, moving its
 * cursor past a string once the whole of it is known to fit.
 */
#include "Qov/Render3DFoundation/ChunkString.h"

#include "Qov/KernelStandard/Files/File.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        constexpr uint32_t kChunkStringNone = 0;
        constexpr uint32_t kChunkStringEmpty = 0xFFFFFFFFu;
        constexpr uint32_t kChunkStringWide = 1u << 30;
        constexpr uint32_t kChunkStringWideLimit = 2046;

        void PutWordLE(std::vector<uint8_t>& out, uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        }
    }

    void WriteChunkString(std::vector<uint8_t>& out, const char* text)
    {
        if (!text)
        {
            PutWordLE(out, kChunkStringNone);
            return;
        }
        const size_t length = std::strlen(text);
        if (length == 0)
        {
            PutWordLE(out, kChunkStringEmpty);
            return;
        }
        // Rounds up to a multiple of four: "hello" has length 5, so the header says 8 and three
        // zero bytes follow. A length of 4 gets no padding and therefore no terminator.
        const size_t padded = (length + 3) & ~size_t(3);
        PutWordLE(out, uint32_t(padded));
        out.insert(out.end(), text, text + length);
        out.insert(out.end(), padded - length, 0);
    }

    bool WriteChunkString(File& file, const char* text)
    {
        std::vector<uint8_t> bytes;
        WriteChunkString(bytes, text);
        return file.Write(bytes.data(), int(bytes.size()), 1) == int(bytes.size());
    }

    bool ReadChunkString(const uint8_t*& cursor, const uint8_t* end, std::string& out)
    {
        out.clear();
        if (end - cursor < 4)
            return false;
        const uint32_t header = uint32_t(cursor[0]) | uint32_t(cursor[1]) << 8 | uint32_t(cursor[2]) << 16 |
                                uint32_t(cursor[3]) << 24;
        if (header == kChunkStringNone || header == kChunkStringEmpty)
        {
            cursor += 4;
            return true;
        }
        const uint64_t count = header & ~kChunkStringWide;
        // At least four bytes remain, so the subtraction cannot go below zero. Nothing has moved
        // the cursor yet when this fails.
        if (uint64_t(end - cursor - 4) < count)
            return false;
        const uint8_t* data = cursor + 4;
        if (header & kChunkStringWide)
        {
            const uint64_t taken = count < kChunkStringWideLimit ? count : kChunkStringWideLimit;
            // The test on i + 1 leaves out an odd last byte, which is no whole unit.
            for (uint64_t i = 0; i + 1 < taken; i += 2)
            {
                const uint16_t unit = uint16_t(data[i] | data[i + 1] << 8);
                if (unit == 0)
                    break;
                out.push_back(unit < 0x100 ? char(unit) : '?');
            }
        }
        else
        {
            // The first zero ends the text, which strips the padding; without one the count bounds
            // it.
            const void* zero = std::memchr(data, 0, size_t(count));
            const size_t length = zero ? size_t(static_cast<const uint8_t*>(zero) - data) : size_t(count);
            out.assign(reinterpret_cast<const char*>(data), length);
        }
        cursor = data + count;
        return true;
    }
}
