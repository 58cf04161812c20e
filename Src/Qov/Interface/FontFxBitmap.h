#pragma once
// FontFxBitmap: an image font. The image is a grid of cells divided by lines of the separator colour (the
// colour of its top-left pixel); the separator line above a cell is as long as the glyph is wide. A one-row
// image is a strip whose glyphs are divided by separator pixels on its top row. Character codes index the glyphs
// directly. A grid cell may hold ink past the glyph's width (a letter whose ink passes its advance, such as "k"):
// that ink is drawn too, over the start of the next glyph, and the pen still moves by the width.
#include "Qov/Interface/FontFx.h"

#include <vector>

namespace Qov
{
    class FontFxBitmap : public FontFx
    {
    public:
        FontFxBitmap() = default;

        // Reads the image through the bitmap loaders; false (with nothing kept) when it is not a usable font.
        bool Load(const char* path);
        bool LoadImage(const PixelBuffer& image);

        bool Init(const char*) override { return true; }
        void AddNext(FontFx*) override {}
        int GetHeight() const override { return m_cellHeight; }
        PixelBuffer* GetAtlas() override { return m_count ? &m_strip : nullptr; }
        bool GetGlyphPosition(std::uint32_t code, Point& out) override;
        bool GetGlyphMetrics(std::uint32_t code, GlyphMetrics& out) override;

        int GetGlyphCount() const { return m_count; }
        int GetGlyphWidth(int index) const { return m_widths[std::size_t(index)]; }

    private:
        bool LoadGrid(const PixelBuffer& image, int cellWidth, int cellHeight);
        bool LoadStrip(const PixelBuffer& image);
        bool MakeStrip(int width, int height, std::uint32_t background);

        int m_count = 0;
        std::vector<std::int32_t> m_widths;
        std::vector<std::int32_t> m_inks; // the columns from the cell's left to its last ink, at least the width
        int m_cellHeight = 0;
        PixelBuffer m_strip;
    };
}
