// The grid-font generator shared by "uires gen" and "art build".
#include "GridFont.h"

#include "Qov/Interface/FontFxTT.h"

#include <algorithm>

namespace QovTool
{
    bool FontGrid(const std::string& arguments, Qov::PixelBuffer& image, std::string& failure)
    {
        Qov::FontFxTT fx;
        if (!fx.Init(arguments.c_str()))
        {
            failure = "the font \"" + arguments + "\" cannot be made";
            return false;
        }
        // A cell holds the widest advance and every glyph's ink from its bearing on: ink may pass the advance.
        int cellWidth = fx.GetMaxWidth();
        const int cellHeight = fx.GetHeight();
        for (int code = 32; code < 256; ++code)
        {
            Qov::GlyphMetrics m;
            if (code != 127 && fx.GetGlyphMetrics(std::uint32_t(code), m))
                cellWidth = std::max(cellWidth, std::max(m.a, 0) + m.b);
        }
        const std::uint32_t separator = 0xFFFF00FF;
        image.Create({16 * (cellWidth + 1) + 1, 16 * (cellHeight + 1) + 1}, 0, Qov::PixelBuffer::kARGB, nullptr, 0);
        image.ZeroPixels();
        const Qov::Rect all = image.GetBounds();
        for (int column = 0; column <= 16; ++column)
            image.DrawRect({column * (cellWidth + 1), 0, 1, all.height}, separator, 1, all);
        for (int code = 0; code < 256; ++code)
        {
            const int x0 = (code % 16) * (cellWidth + 1), y0 = (code / 16) * (cellHeight + 1);
            Qov::GlyphMetrics m;
            int advance = 1;
            if (code >= 32 && code != 127 && fx.GetGlyphMetrics(std::uint32_t(code), m))
            {
                advance = std::clamp(m.a + m.b + m.c, 1, cellWidth);
                Qov::PixelBuffer cell;
                cell.Create({cellWidth, cellHeight}, 0, Qov::PixelBuffer::kARGB, nullptr, 0);
                cell.ZeroPixels();
                // The ink keeps its gap from the pen: an image font places each glyph at the start of its advance,
                // and ink drawn at the cell's edge left that gap after the glyph instead ("m" then "a").
                const int left = std::clamp(m.a, 0, cellWidth - 1);
                if (m.b > 0 &&
                    fx.RenderGlyph({m.a, std::min(m.b, cellWidth - left), m.c}, cell, left, 0, std::uint32_t(code)))
                    image.BlitOpaque(cell, {x0 + 1, y0 + 1}, cell.GetBounds(), all);
            }
            image.DrawRect({x0 + 1, y0, advance, 1}, separator, 1, all);
        }
        image.SetPixel({1, 1}, 0, all);
        return true;
    }
}
