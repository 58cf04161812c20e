/*
 * Renders glyphs of a TrueType face as 32-bit pixels in one colour, with the coverage as alpha.
 * Init parses the argument text and passes it to Create, which opens the face, fixes the pixel
 * size and allocates m_section, a scratch cell for single glyph bitmaps. After that,
 * GetGlyphMetrics supplies the box that RenderGlyph needs, and RenderGlyph goes through
 * RenderSection, which fills the shared coverage buffer m_coverage. Until Create succeeds there is
 * no face, and metrics and bitmap requests fail.
 */
#include "Qov/Interface/FontFxTT.h"

#include "Qov/Interface/Font.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Platform/Glyphs/GlyphFace.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Qov
{
    namespace
    {
        LogSource* FontFxTTLog() { return Log::GetSource("Font"); }

        const char* SkipFontArgumentSeparators(const char* p)
        {
            while (*p == ' ' || *p == '\t' || *p == ',')
                ++p;
            return p;
        }

        // A hexadecimal colour with an optional sign and "0x" or "#"; false when none is there.
        bool ParseColour(const char*& p, std::uint32_t& out)
        {
            // Works on a copy, so the caller's position moves only when a colour was read.
            const char* q = p;
            bool negative = false;
            if (*q == '+' || *q == '-')
                negative = *q++ == '-';
            // The prefix is skipped only with a digit behind it. A bare "0x" reads as the value 0
            // and leaves the "x", which ParseArguments then rejects as trailing text.
            if (*q == '#')
                ++q;
            else if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && std::isxdigit(std::uint8_t(q[2])))
                q += 2;
            if (!std::isxdigit(std::uint8_t(*q)))
                return false;
            std::uint32_t value = 0;
            while (std::isxdigit(std::uint8_t(*q)))
            {
                const char c = char(std::tolower(std::uint8_t(*q++)));
                // Digits beyond eight push the earliest ones out at the top, so the last eight
                // count.
                value = value << 4 | std::uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
            }
            out = negative ? 0u - value : value;
            p = q;
            return true;
        }

        bool ParseInt(const char*& p, int& out)
        {
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an old error
            // would otherwise reject a good number.
            errno = 0;
            const long value = std::strtol(p, &end, 10);
            if (end == p || errno != 0 || value < INT_MIN || value > INT_MAX)
                return false;
            out = int(value);
            p = end;
            return true;
        }
    }

    FontFxTT::FontFxTT() = default;

    FontFxTT::~FontFxTT() { delete m_face; }

    // Reads text such as "Sans, 12, #FF0000, 1"; colour and style may be left out and become
    // opaque white and 0. The outputs are written as parsing proceeds, so on failure they may be
    // partly set.
    bool FontFxTT::ParseArguments(const char* text, char* face, int faceCapacity, int& size, std::uint32_t& colour,
                                  int& style)
    {
        if (!text)
            return false;
        const char* p = text;
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* comma = std::strchr(p, ',');
        const std::ptrdiff_t length = comma ? comma - p : std::ptrdiff_t(std::strlen(p));
        // The length excludes the terminator, hence the strict comparison with the capacity: 259
        // characters just fit a buffer of 260.
        if (length < 1 || length > 259 || length >= faceCapacity)
            return false;
        std::memcpy(face, p, std::size_t(length));
        face[length] = 0;
        if (!comma)
            return false;
        p = comma + 1;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!ParseInt(p, size) || size == 0)
            return false;
        colour = 0xFFFFFFFF;
        style = 0;
        // Runs of commas and blanks count as one separator, so a field cannot be left empty: in
        // "Sans,12,,1" the 1 is taken as the colour, not the style.
        p = SkipFontArgumentSeparators(p);
        if (*p && !ParseColour(p, colour))
            return false;
        p = SkipFontArgumentSeparators(p);
        if (*p && !ParseInt(p, style))
            return false;
        return *SkipFontArgumentSeparators(p) == 0;
    }

    bool FontFxTT::Init(const char* arguments)
    {
        char face[260];
        int size = 0, style = 0;
        std::uint32_t colour = 0;
        if (!ParseArguments(arguments, face, sizeof face, size, colour, style))
        {
            Log::Print(FontFxTTLog(), "The TrueType arguments \"%s\" are not \"face, size[, colour[, style]]\"\n",
                       arguments ? arguments : "");
            return false;
        }
        return Create(face, size, colour, style);
    }

    bool FontFxTT::Create(const char* face, int size, std::uint32_t colour, int style)
    {
        // The old face is dropped before any check, so a failed call leaves the effect without a
        // face rather than with the former one.
        delete m_face;
        m_face = nullptr;
        m_section.Free();
        // Points at 100 pixels per inch; the system's sign convention: negative is the em size, positive the cell.
        const std::int64_t height = -(std::int64_t(size) * 100 / 72);
        // Size 12 gives 1200 / 72 = 16 and so -16, an em size; size -12 gives 16, a cell height.
        if (height == 0 || height < -4096 || height > 4096)
        {
            Log::Print(FontFxTTLog(), "The font \"%s\" has an unusable size %d\n", face, size);
            return false;
        }
        bool known = false;
        const std::string file = Platform::GlyphFaceFile(face, style, known);
        if (!known)
            Log::Print(FontFxTTLog(), "The face \"%s\" is not known: DejaVu Sans stands in\n", face);
        int pixels = int(height < 0 ? -height : height);
        m_face = Platform::GlyphFace::Open(file, pixels, style);
        if (m_face && height > 0 && m_face->Height() > 0)
        {
            // A cell height: the em size that gives a cell of that height.
            pixels = std::max(1, int(height * pixels / m_face->Height()));
            delete m_face;
            m_face = Platform::GlyphFace::Open(file, pixels, style);
        }
        if (!m_face)
        {
            Log::Print(FontFxTTLog(), "The font file \"%s\" cannot be read\n", file.c_str());
            return false;
        }
        m_pixelSize = pixels;
        m_textHeight = m_face->Height();
        m_maxWidth = m_face->Metrics().maxAdvance;
        m_monospace = m_face->Metrics().fixedWidth;
        m_colour = colour;
        m_lastCode = 0x7FFFFFFF;
        // One cell as wide as the largest advance has to fit the atlas limit; the product is taken
        // in 64 bits so that it cannot wrap.
        const std::int64_t bytes = std::int64_t(m_maxWidth) * m_textHeight * 4;
        if (m_textHeight < 1 || m_maxWidth < 1 || bytes > Font::kMaxAtlasBytes ||
            !m_section.Create({m_maxWidth, m_textHeight}, 0, PixelBuffer::kARGB, nullptr, 0))
        {
            Log::Print(FontFxTTLog(), "The font \"%s\" at size %d is too large\n", face, size);
            delete m_face;
            m_face = nullptr;
            return false;
        }
        return true;
    }

    bool FontFxTT::GetGlyphMetrics(std::uint32_t code, GlyphMetrics& out)
    {
        if (!m_face)
            return false;
        // A fixed-width face gets the full advance as its box, without asking the face about the
        // code.
        if (m_monospace)
        {
            out = {0, m_maxWidth, 0};
            return true;
        }
        Platform::GlyphBox box;
        if (!m_face->Box(code, box))
            return false;
        out = {box.a, box.b, box.c};
        return true;
    }

    bool FontFxTT::RenderSection(std::uint32_t code, int penX, int width)
    {
        const int height = m_textHeight;
        // Resizes the buffer to one byte per pixel and zeroes it, so nothing of the previous glyph
        // shows through.
        m_coverage.assign(std::size_t(width) * std::size_t(height), 0);
        if (!m_face->Render(code, penX, m_coverage.data(), width, width))
            return false;
        m_lastCode = code;
        return true;
    }

    bool FontFxTT::RenderGlyph(const GlyphMetrics& glyph, PixelBuffer& atlas, int x, int y, std::uint32_t code)
    {
        // An empty box, such as a blank may have, is a success with nothing to draw.
        if (glyph.b <= 0)
            return true;
        // The box starts glyph.a pixels from the pen, so a pen at -glyph.a puts its left edge in
        // column 0 of the buffer.
        if (!m_face || !RenderSection(code, -glyph.a, glyph.b))
            return false;
        // Only the part inside the atlas is written. The coverage is still indexed from the
        // unclipped x and y, so a cut glyph keeps its place.
        const Rect area = Rect::Intersect({x, y, glyph.b, m_textHeight}, atlas.GetBounds());
        const std::uint32_t rgb = m_colour & 0xFFFFFF;
        for (int row = area.y; row < area.y + area.height; ++row)
        {
            auto* out = reinterpret_cast<std::uint32_t*>(atlas.GetRow(row));
            const std::uint8_t* in = m_coverage.data() + std::size_t(row - y) * std::size_t(glyph.b);
            for (int column = area.x; column < area.x + area.width; ++column)
            {
                const std::uint8_t c = in[column - x];
                // Replaces the pixel instead of blending, and the colour's own top byte is
                // ignored: coverage 0x80 with colour 0xFFFF0000 stores 0x80FF0000.
                out[column] = c ? std::uint32_t(c) << 24 | rgb : 0;
            }
        }
        return true;
    }

    // The result is the effect's own m_section, overwritten by the next call and freed by Create,
    // so callers must use it before either.
    PixelBuffer* FontFxTT::GetGlyphBitmap(std::uint32_t code)
    {
        GlyphMetrics glyph;
        if (!m_face || !GetGlyphMetrics(code, glyph))
            return nullptr;
        // A glyph narrower than the cell does not touch the columns to its right, which would keep
        // the last glyph's pixels.
        m_section.ZeroPixels();
        if (glyph.b > 0 && RenderGlyph({glyph.a, std::min(glyph.b, m_maxWidth), glyph.c}, m_section, 0, 0, code))
            return &m_section;
        // An empty glyph yields the cleared cell; null here means that rendering failed.
        return glyph.b > 0 ? nullptr : &m_section;
    }
}
