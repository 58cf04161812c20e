/*
 * Builds whole image files in memory, so that a test can state its input and the decoded pixels
 * side by side. The Put functions append little-endian numbers to a byte vector, the three
 * builders lay out header, palette and pixel data with them, and AsString turns the result into
 * text for writing to disk. The builders check nothing: inconsistent sizes and unsupported fields
 * go in as given, which is how the damaged files are made.
 */
#pragma once
// Image files made byte by byte for the tests: TGA, BMP and PCX in each variant the readers take.
#include <cstdint>
#include <string>
#include <vector>

namespace QovTest
{
    using Bytes = std::vector<std::uint8_t>;

    // Appends the low byte first and drops bits above 16.
    inline void Put16(Bytes& b, unsigned v)
    {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    }
    inline void Put32(Bytes& b, std::uint32_t v)
    {
        Put16(b, v & 0xFFFF);
        Put16(b, v >> 16);
    }
    inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

    // The header takes 18 bytes, followed by idLength filler bytes. The body carries the colour
    // map, if there is one, and then the pixels.
    inline Bytes Tga(int type, int mapType, int mapLength, int entrySize, int width, int height, int depth,
                     int descriptor, const Bytes& body, int idLength = 0)
    {
        Bytes b{std::uint8_t(idLength), std::uint8_t(mapType), std::uint8_t(type)};
        Put16(b, 0);
        Put16(b, unsigned(mapLength));
        b.push_back(std::uint8_t(entrySize));
        Put32(b, 0);
        Put16(b, unsigned(width));
        Put16(b, unsigned(height));
        b.push_back(std::uint8_t(depth));
        b.push_back(std::uint8_t(descriptor));
        b.insert(b.end(), std::size_t(idLength), 0xEE);
        Append(b, body);
        return b;
    }

    // A negative height is stored as its two's complement bits and marks rows stored from the top.
    // Offsets assume 54 bytes of headers even when headerSize says otherwise.
    inline Bytes Bmp(int width, int height, int bits, std::uint32_t coloursUsed, const Bytes& palette,
                     const Bytes& pixels, std::uint32_t compression = 0, std::uint32_t headerSize = 40)
    {
        Bytes b{'B', 'M'};
        Put32(b, std::uint32_t(54 + palette.size() + pixels.size()));
        Put32(b, 0);
        Put32(b, std::uint32_t(54 + palette.size()));
        Put32(b, headerSize);
        Put32(b, std::uint32_t(width));
        Put32(b, std::uint32_t(height));
        Put16(b, 1);
        Put16(b, unsigned(bits));
        Put32(b, compression);
        Put32(b, std::uint32_t(pixels.size()));
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, coloursUsed);
        Put32(b, 0);
        Append(b, palette);
        Append(b, pixels);
        return b;
    }

    // A PCX of 8 bits with the given run-length data; palette entry i is (i, 2i, 3i) unless given.
    inline Bytes Pcx(int width, int height, int bytesPerLine, const Bytes& data, int version = 5, int planes = 1)
    {
        Bytes b(128, 0);
        b[0] = 10;
        b[1] = std::uint8_t(version);
        b[2] = 1;
        b[3] = 8;
        auto set16 = [&](int at, unsigned v) {
            b[std::size_t(at)] = std::uint8_t(v);
            b[std::size_t(at) + 1] = std::uint8_t(v >> 8);
        };
        set16(4, 0);
        set16(6, 0);
        // The header holds the last column and row, not the size: width 3 is stored as 2.
        set16(8, unsigned(width - 1));
        set16(10, unsigned(height - 1));
        b[65] = std::uint8_t(planes);
        set16(66, unsigned(bytesPerLine));
        Append(b, data);
        // This marker stands 769 bytes before the end, just ahead of the 768 palette bytes.
        b.push_back(12);
        for (int i = 0; i < 256; ++i)
        {
            b.push_back(std::uint8_t(i));
            b.push_back(std::uint8_t(2 * i));
            b.push_back(std::uint8_t(3 * i));
        }
        return b;
    }
    inline std::uint32_t PcxColour(int i)
    {
        return 0xFF000000u | std::uint32_t(i & 0xFF) << 16 | std::uint32_t(2 * i & 0xFF) << 8 | std::uint32_t(3 * i & 0xFF);
    }

    inline std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }
}
