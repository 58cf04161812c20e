/*
 * Unpacks run-length font data into an image, a line height and widths, and serves the built-in
 * font from it. Header fields are read low byte first, while pixel units are read high byte first.
 * The font decodes its data in Init, which has to succeed before GetImage returns an image.
 */
#include "Qov/Interface/OSDFontPlugin.h"

#include "Qov/Interface/Font.h"

#include <cstring>

namespace Qov
{
    bool DecodeOSDFontData(const std::uint8_t* data, std::size_t size, PixelBuffer& image, float& lineHeight,
                           std::int8_t widths[256])
    {
        constexpr std::size_t kHeader = 10;
        if (!data || size < kHeader + 256)
            return false;
        const int width = data[0] | data[1] << 8, height = data[2] | data[3] << 8, unit = data[4] | data[5] << 8;
        const std::uint32_t line = std::uint32_t(data[6]) | std::uint32_t(data[7]) << 8 |
                                   std::uint32_t(data[8]) << 16 | std::uint32_t(data[9]) << 24;
        // The 64-bit product matters: two 16-bit sides times 4 can pass the 32-bit range.
        if (width < 1 || height < 1 || (unit != 2 && unit != 4) ||
            std::int64_t(width) * height * 4 > Font::kMaxAtlasBytes ||
            !image.Create({width, height}, 0, PixelBuffer::kARGB, nullptr, 0))
            return false;
        image.ZeroPixels();
        lineHeight = float(line) / 1000.0f;
        std::memcpy(widths, data + kHeader, 256);
        const std::uint8_t* p = data + kHeader + 256;
        const std::uint8_t* end = data + size;
        auto read = [&](std::uint32_t& out) {
            if (end - p < unit)
                return false;
            out = 0;
            for (int i = 0; i < unit; ++i)
                out = out << 8 | *p++;
            return true;
        };
        auto pixel = [unit](std::uint32_t u) {
            if (unit == 4)
                return u;
            // A 2-byte unit holds grey in its high byte and alpha in its low one: 0x80FF becomes
            // 0xFF808080.
            const std::uint32_t grey = u >> 8 & 0xFF;
            return (u & 0xFF) << 24 | grey << 16 | grey << 8 | grey;
        };
        const std::int64_t total = std::int64_t(width) * height;
        std::int64_t written = 0;
        auto put = [&](std::uint32_t value) {
            auto* row = reinterpret_cast<std::uint32_t*>(image.GetRow(int(written / width)));
            row[written % width] = value;
            ++written;
        };
        std::uint32_t escape = 0, previous = 0, u = 0, n = 0;
        if (!read(escape))
            return true;
        previous = escape;
        while (written < total && read(u))
        {
            // With escape 0, the units 7, 0, 3 give four pixels of 7: one written directly, three
            // by the run.
            if (u != escape)
            {
                put(pixel(u));
                previous = u;
                continue;
            }
            if (!read(n))
                break;
            if (n == escape)
                put(pixel(escape));
            else
                for (std::uint32_t i = 0; i < n && written < total; ++i)
                    put(pixel(previous));
            // From here until the next plain unit, a run repeats the escape's own pixel.
            previous = escape;
        }
        return true;
    }

    bool OSDFont8a::Init()
    {
        if (m_ready)
            return true;
        // The size is checked because BuildFromPlugin accepts only a 512 x 512 image. A failed
        // decode leaves m_ready false, and the next call tries again.
        m_ready = DecodeOSDFontData(kFont8aData, kFont8aDataSize, m_image, m_lineHeight, m_widths) &&
                  m_image.GetWidth() == 512 && m_image.GetHeight() == 512;
        return m_ready;
    }

    void OSDFont8a::GetMetrics(float& lineHeight, std::int8_t widths[256])
    {
        lineHeight = m_lineHeight;
        std::memcpy(widths, m_widths, 256);
    }
}
