#pragma once
// FontFxTT: TrueType glyphs rendered on the CPU (the plugin "TrueType" of the group "FontFx"). Its argument
// string is "face, size[, colour[, style]]": size in points at 100 pixels per inch (a negative size is the
// cell height in pixels), colour 0xAARRGGBB in hexadecimal, style bits 1 bold, 2 underline, 4 italic,
// 32 strike-out. Glyphs carry their coverage as alpha over the colour's red, green and blue.
#include "Qov/Interface/FontFx.h"

#include <memory>
#include <vector>

namespace Qov
{
    namespace Platform
    {
        class GlyphFace;
    }

    class FontFxTT : public FontFx
    {
    public:
        FontFxTT();
        ~FontFxTT() override;

        // Parses the argument string; false for a malformed one.
        static bool ParseArguments(const char* text, char* face, int faceCapacity, int& size, std::uint32_t& colour,
                                   int& style);
        // Opens the face; false when it cannot be used (the log tells why).
        bool Create(const char* face, int size, std::uint32_t colour, int style);

        bool Init(const char* arguments) override;
        void AddNext(FontFx*) override {}
        int GetHeight() const override { return m_textHeight; }
        int GetMaxWidth() const override { return m_maxWidth; }
        bool GetGlyphMetrics(std::uint32_t code, GlyphMetrics& out) override;
        bool RenderGlyph(const GlyphMetrics& glyph, PixelBuffer& atlas, int x, int y, std::uint32_t code) override;
        PixelBuffer* GetGlyphBitmap(std::uint32_t code) override;

        bool IsMonospace() const { return m_monospace; }
        std::uint32_t GetColour() const { return m_colour; }
        // The em size in pixels the face was opened at.
        int GetPixelSize() const { return m_pixelSize; }

    private:
        // Renders the code at pen x into the section; false when the face cannot.
        bool RenderSection(std::uint32_t code, int penX, int width);

        Platform::GlyphFace* m_face = nullptr;
        PixelBuffer m_section;
        std::vector<std::uint8_t> m_coverage;
        std::uint32_t m_lastCode = 0x7FFFFFFF;
        std::uint32_t m_colour = 0xFFFFFFFF;
        int m_textHeight = 0;
        int m_maxWidth = 0;
        int m_pixelSize = 0;
        bool m_monospace = false;
    };
}
