/*
 * Turns a font image into one column of equally sized cells, m_strip, and answers glyph lookups by
 * arithmetic on the character code. LoadImage takes the separator colour and the first cell's size
 * from the image, then hands over to LoadGrid or LoadStrip. Both size the column through
 * MakeStrip, copy the glyphs into it and record their widths and ink reach. The lookups read only
 * that recorded state, so a load has to succeed first: with a count of zero they refuse any code.
 */
#include "Qov/Interface/FontFxBitmap.h"

#include "Qov/Interface/Font.h"

#include <algorithm>

namespace Qov
{
    namespace
    {
        // The top byte is masked off, so 0xFF102030 and 0x00102030 count as the same separator.
        bool SameColour(std::uint32_t a, std::uint32_t b) { return ((a ^ b) & 0xFFFFFF) == 0; }

        // Whether the image's column x holds only the background from row y down for height rows.
        bool BlankColumn(const PixelBuffer& image, int x, int y, int height, std::uint32_t background)
        {
            // All 32 bits are compared here, so a pixel that differs from the background only in
            // its alpha is ink.
            for (int row = y; row < y + height; ++row)
                if (image.GetPixel({x, row}) != background)
                    return false;
            return true;
        }
    }

    bool FontFxBitmap::Load(const char* path)
    {
        PixelBuffer image;
        return path && image.Load(path) && LoadImage(image);
    }

    bool FontFxBitmap::MakeStrip(int width, int height, std::uint32_t background)
    {
        // Widened to 64 bits before multiplying, so that a huge image fails the size test below
        // instead of wrapping past it.
        const std::int64_t bytes = std::int64_t(width) * height * 4;
        if (width < 1 || height < 1 || height > PixelBuffer::kMaxSide || bytes > Font::kMaxAtlasBytes ||
            !m_strip.Create({width, height}, 0, PixelBuffer::kARGB, nullptr, 0))
            return false;
        // Cells narrower than the column keep this background to the right of their glyph.
        m_strip.Fill(background);
        return true;
    }

    bool FontFxBitmap::LoadImage(const PixelBuffer& image)
    {
        // The previous font goes first, so a rejected image leaves the object empty rather than
        // half replaced.
        m_count = 0;
        m_widths.clear();
        m_inks.clear();
        m_cellHeight = 0;
        m_strip.Free();
        const int width = image.GetWidth(), height = image.GetHeight();
        if (width < 2 || height < 2 || !image.GetData())
            return false;
        const std::uint32_t separator = image.GetPixel({0, 0});
        // Both searches end at the image's edge: a grid without a line there has one cell that reaches it.
        int cellWidth = 1;
        while (1 + cellWidth < width && !SameColour(image.GetPixel({1 + cellWidth, 1}), separator))
            ++cellWidth;
        int cellHeight = 0;
        while (1 + cellHeight < height && !SameColour(image.GetPixel({1, 1 + cellHeight}), separator))
            ++cellHeight;
        if (cellWidth < 1 || cellHeight < 1)
            return false;
        // Each grid row takes cellHeight + 1 pixels. In a strip 16 high the downward search runs
        // to the edge and gives 15, and 16 / 16 = 1 selects LoadStrip; a 33 high image with 15
        // high cells gives 33 / 16 = 2 rows.
        const bool ok = height / (cellHeight + 1) > 1 ? LoadGrid(image, cellWidth, cellHeight) : LoadStrip(image);
        if (!ok)
        {
            m_count = 0;
            m_widths.clear();
            m_inks.clear();
            m_cellHeight = 0;
            m_strip.Free();
        }
        return ok;
    }

    bool FontFxBitmap::LoadGrid(const PixelBuffer& image, int cellWidth, int cellHeight)
    {
        const std::uint32_t separator = image.GetPixel({0, 0}), background = image.GetPixel({1, 1});
        // A cell is counted with the line on its left and top. A closing line at the far edge is
        // lost in the division: 33 / 16 is still 2 columns.
        const int columns = image.GetWidth() / (cellWidth + 1), rows = image.GetHeight() / (cellHeight + 1);
        const std::int64_t count = std::int64_t(columns) * rows;
        if (count < 1 || count * cellHeight > PixelBuffer::kMaxSide ||
            !MakeStrip(cellWidth, int(count * cellHeight), background))
            return false;
        m_cellHeight = cellHeight;
        m_count = int(count);
        m_widths.assign(std::size_t(count), 0);
        m_inks.assign(std::size_t(count), 0);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
            {
                const int index = row * columns + column;
                // This is the corner where the cell's separator lines meet; its pixels start one
                // further right and down.
                const int x0 = column * (cellWidth + 1), y0 = row * (cellHeight + 1);
                int w = 0;
                while (w < cellWidth && SameColour(image.GetPixel({x0 + 1 + w, y0}), separator))
                    ++w;
                m_widths[std::size_t(index)] = w;
                int ink = cellWidth;
                // Trims blank columns from the right but stops at w, so the ink never ends up
                // below the width. In a cell 8 wide with w = 5 and ink in its seventh column,
                // column 8 is dropped and ink is 7.
                while (ink > w && BlankColumn(image, x0 + ink, y0 + 1, cellHeight, background))
                    --ink;
                m_inks[std::size_t(index)] = ink;
                m_strip.BlitOpaque(image, {0, index * cellHeight}, {x0 + 1, y0 + 1, cellWidth, cellHeight},
                                   m_strip.GetBounds());
            }
        return true;
    }

    bool FontFxBitmap::LoadStrip(const PixelBuffer& image)
    {
        const std::uint32_t separator = image.GetPixel({0, 0}), background = image.GetPixel({1, 1});
        std::vector<int> marks;
        for (int x = 0; x < image.GetWidth(); ++x)
            if (SameColour(image.GetPixel({x, 0}), separator))
                marks.push_back(x);
        // The glyphs lie between marks, so n marks give n - 1 glyphs; pixels after the last mark
        // are ignored. Marks at 0, 6, 7 and 12 give widths 5, 0 and 4.
        if (marks.size() < 2)
            return false;
        int widest = 0;
        for (std::size_t i = 1; i < marks.size(); ++i)
            widest = std::max(widest, marks[i] - marks[i - 1] - 1);
        const int height = image.GetHeight();
        if (widest < 1 || !MakeStrip(widest, int(marks.size() - 1) * height, background))
            return false;
        m_cellHeight = height;
        m_count = int(marks.size() - 1);
        m_widths.assign(std::size_t(m_count), 0);
        for (int i = 0; i < m_count; ++i)
        {
            const int w = marks[std::size_t(i) + 1] - marks[std::size_t(i)] - 1;
            m_widths[std::size_t(i)] = w;
            // Two adjacent marks make an empty glyph: it keeps its code and its cell, but has no
            // pixels to copy.
            if (w > 0)
                m_strip.BlitOpaque(image, {0, i * height}, {marks[std::size_t(i)] + 1, 0, w, height},
                                   m_strip.GetBounds());
        }
        // A strip's glyphs end at their separators.
        m_inks = m_widths;
        return true;
    }

    bool FontFxBitmap::GetGlyphPosition(std::uint32_t code, Point& out)
    {
        if (code >= std::uint32_t(m_count))
            return false;
        out = {0, int(code) * m_cellHeight};
        return true;
    }

    // The three parts add up to the width, with a negative c when ink passes it: width 5 and ink 7
    // give {0, 7, -2}, an advance of 5.
    bool FontFxBitmap::GetGlyphMetrics(std::uint32_t code, GlyphMetrics& out)
    {
        if (code >= std::uint32_t(m_count))
            return false;
        // The ink's reach is drawn; the width is the advance.
        out = {0, m_inks[code], m_widths[code] - m_inks[code]};
        return true;
    }
}
