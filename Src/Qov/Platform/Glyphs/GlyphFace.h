#pragma once
// GlyphFace: one scalable font face at one pixel size, rasterised on the CPU. Face names are the ones interface
// fonts are described with ("DejaVu Sans", "Arial", ...); they resolve to the DejaVu files of the system.
#include <cstdint>
#include <string>

namespace Qov::Platform
{
    // Style bits of a face request: 1 bold, 2 underline, 4 italic, 32 strike-out.
    enum GlyphStyle : int
    {
        kGlyphBold = 1,
        kGlyphUnderline = 2,
        kGlyphItalic = 4,
        kGlyphStrikeOut = 32,
    };

    struct GlyphFaceMetrics
    {
        int ascender = 0;   // pixels above the baseline
        int descender = 0;  // pixels below it (positive)
        int maxAdvance = 0; // the widest advance
        bool fixedWidth = false;
    };

    // a: the gap before the ink, b: the ink width, c: what is left of the advance (advance - a - b).
    struct GlyphBox
    {
        int a = 0, b = 0, c = 0;
    };

    // The font file of a face name and style bits; known is false when the name was not one we map (the file of
    // "DejaVu Sans" is given then).
    std::string GlyphFaceFile(const char* faceName, int style, bool& known);

    class GlyphFace
    {
    public:
        // Null when the file cannot be read or the pixel size is not usable (1 to 4096).
        static GlyphFace* Open(const std::string& file, int pixelSize, int style);
        ~GlyphFace();
        GlyphFace(const GlyphFace&) = delete;
        GlyphFace& operator=(const GlyphFace&) = delete;

        const GlyphFaceMetrics& Metrics() const { return m_metrics; }
        int Height() const { return m_metrics.ascender + m_metrics.descender; }
        // The boxes of an 8-bit code (Windows-1252) or of a wider code point; false when the face cannot load it.
        bool Box(std::uint32_t code, GlyphBox& out);
        // Writes the coverage (0-255) of the code into a width x Height() block of bytes, the pen at (penX,
        // ascender); what falls outside is cut. Underline and strike-out of the style are drawn across the block.
        bool Render(std::uint32_t code, int penX, std::uint8_t* coverage, int pitch, int width);

    private:
        GlyphFace() = default;
        bool LoadCode(std::uint32_t code, bool render);

        void* m_library = nullptr;
        void* m_face = nullptr;
        int m_style = 0;
        GlyphFaceMetrics m_metrics;
        int m_underlineTop = 0, m_underlineHeight = 0, m_strikeTop = 0, m_strikeHeight = 0;
    };
}
