/*
 * Maps a face name and style to a font path, opens the font with FreeType at one pixel size, and
 * measures or rasterises single characters from it. GlyphFaceFile only builds the path; Open loads
 * the file and works out the cell metrics and line positions once, for Render to use later. Box
 * and Render both go through LoadCode, which leaves its result in the face's one glyph slot. Each
 * load overwrites that slot, so it must be read before the next load, and two threads can't use
 * one object at once.
 */
#include "Qov/Platform/Glyphs/GlyphFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace Qov::Platform
{
    namespace
    {
        const char* const kFolder = "/usr/share/fonts/truetype/dejavu/";

        struct FaceName
        {
            const char* name;
            // Also the index into kStem in GlyphFaceFile, so a new family needs a stem there.
            int family; // 0 sans, 1 sans mono, 2 serif
        };
        const FaceName kFaces[] = {
            {"DejaVu Sans", 0}, {"DejaVu Sans Mono", 1}, {"DejaVu Serif", 2}, {"Arial", 0},
            {"Tahoma", 0},      {"Verdana", 0},          {"Courier New", 1},  {"Times New Roman", 2},
        };

        // Windows-1252 characters 0x80-0x9F; 0 where the code page has none.
        const std::uint16_t k1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

        // Only 0x80-0x9F are translated: 0x80 gives 0x20AC, while 0x81 gives 0, which LoadCode
        // takes as a refusal. Everything else is already its own code point.
        std::uint32_t CodePoint(std::uint32_t code)
        {
            if (code >= 0x80 && code < 0xA0)
                return k1252[code - 0x80];
            return code;
        }

        // FreeType measures in 1/64 pixel. Ceil26 turns 65 into 128 >> 6 = 2; Round26 turns it
        // into 97 >> 6 = 1.
        int Ceil26(long v) { return int((v + 63) >> 6); }
        int Round26(long v) { return int((v + 32) >> 6); }
    }

    // Names match without regard to case, and a null name falls back like an unknown one. "Courier
    // New" with bold and italic gives DejaVuSansMono-BoldOblique.ttf. Whether the file exists only
    // shows in Open.
    std::string GlyphFaceFile(const char* faceName, int style, bool& known)
    {
        int family = 0;
        known = false;
        for (const FaceName& f : kFaces)
            if (faceName && !strcasecmp(faceName, f.name))
            {
                family = f.family;
                known = true;
                break;
            }
        const bool bold = style & kGlyphBold, italic = style & kGlyphItalic;
        static const char* const kStem[3] = {"DejaVuSans", "DejaVuSansMono", "DejaVuSerif"};
        std::string file = std::string(kFolder) + kStem[family];
        if (bold || italic)
        {
            file += '-';
            if (bold)
                file += "Bold";
            if (italic)
                file += family == 2 ? "Italic" : "Oblique";
        }
        return file + ".ttf";
    }

    // The caller owns the result and deletes it. Each object holds a FreeType library of its own,
    // so faces share no state.
    GlyphFace* GlyphFace::Open(const std::string& file, int pixelSize, int style)
    {
        if (pixelSize < 1 || pixelSize > 4096)
            return nullptr;
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
            return nullptr;
        FT_Face face = nullptr;
        // The order matters: the face may be inspected and sized only after FT_New_Face has
        // succeeded.
        if (FT_New_Face(library, file.c_str(), 0, &face) != 0 || !FT_IS_SCALABLE(face) ||
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0)
        {
            if (face)
                FT_Done_Face(face);
            FT_Done_FreeType(library);
            return nullptr;
        }
        auto* glyphs = new GlyphFace();
        glyphs->m_library = library;
        glyphs->m_face = face;
        glyphs->m_style = style;
        const FT_Size_Metrics& m = face->size->metrics;
        GlyphFaceMetrics& metrics = glyphs->m_metrics;
        metrics.ascender = Ceil26(m.ascender);
        // FreeType's descender is negative below the baseline. Negating before rounding up keeps
        // the lowest partial row in the cell: -300 becomes 363 >> 6 = 5 pixels.
        metrics.descender = Ceil26(-m.descender);
        metrics.maxAdvance = Ceil26(m.max_advance);
        metrics.fixedWidth = FT_IS_FIXED_WIDTH(face);
        if (metrics.fixedWidth)
        {
            // The advance every character shares: the one of a digit.
            if (FT_Load_Char(face, '0', FT_LOAD_DEFAULT) == 0)
                metrics.maxAdvance = Round26(face->glyph->advance.x);
        }
        // Lines across the cell from the face's own tables, at least one pixel thick.
        const FT_Fixed scale = m.y_scale;
        const int underline = Round26(FT_MulFix(face->underline_position, scale));
        glyphs->m_underlineHeight = std::max(1, Round26(FT_MulFix(face->underline_thickness, scale)));
        // FreeType gives the centre of the underline, negative below the baseline, while rows
        // count down from the cell's top. Ascender 15, position -2 and thickness 1 give row 15 + 2
        // - 0 = 17.
        glyphs->m_underlineTop = metrics.ascender - underline - glyphs->m_underlineHeight / 2;
        int strike = metrics.ascender / 3, strikeSize = glyphs->m_underlineHeight;
        // Without a usable OS/2 table (version 0xFFFF marks a missing one) the strike-out stays a
        // third of the ascender above the baseline, as thick as the underline.
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF)
        {
            strike = Round26(FT_MulFix(os2->yStrikeoutPosition, scale));
            strikeSize = std::max(1, Round26(FT_MulFix(os2->yStrikeoutSize, scale)));
        }
        glyphs->m_strikeTop = metrics.ascender - strike - strikeSize / 2;
        glyphs->m_strikeHeight = strikeSize;
        return glyphs;
    }

    GlyphFace::~GlyphFace()
    {
        // The face belongs to the library and must go first; FT_Done_FreeType would leave m_face
        // dangling.
        FT_Done_Face(static_cast<FT_Face>(m_face));
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
    }

    bool GlyphFace::LoadCode(std::uint32_t code, bool render)
    {
        auto face = static_cast<FT_Face>(m_face);
        const std::uint32_t point = CodePoint(code);
        if (point == 0 && code != 0)
            return false;
        // An unmapped character gives index 0, the font's missing-glyph shape, so it still loads
        // and draws rather than failing.
        const FT_UInt index = FT_Get_Char_Index(face, point);
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
            return false;
        return !render || face->glyph->format == FT_GLYPH_FORMAT_BITMAP ||
               FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    }

    // Measures the rendered bitmap, so the ink width is in whole pixels and a + b + c equals the
    // rounded advance. Advance 9, left 1 and width 7 leave c = 1; c goes negative when ink runs
    // past the advance. A blank such as a space puts its whole advance in c.
    bool GlyphFace::Box(std::uint32_t code, GlyphBox& out)
    {
        if (!LoadCode(code, true))
            return false;
        FT_GlyphSlot slot = static_cast<FT_Face>(m_face)->glyph;
        const int advance = Round26(slot->advance.x);
        if (slot->bitmap.width == 0)
            out = {0, 0, advance};
        else
            out = {slot->bitmap_left, int(slot->bitmap.width), advance - slot->bitmap_left - int(slot->bitmap.width)};
        return true;
    }

    bool GlyphFace::Render(std::uint32_t code, int penX, std::uint8_t* coverage, int pitch, int width)
    {
        const int height = Height();
        // Cleared before the load, so a code that fails leaves a blank block, without lines,
        // instead of old pixels.
        for (int y = 0; y < height; ++y)
            std::memset(coverage + std::int64_t(y) * pitch, 0, std::size_t(std::max(width, 0)));
        if (!LoadCode(code, true))
            return false;
        FT_GlyphSlot slot = static_cast<FT_Face>(m_face)->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // bitmap_top counts up from the baseline to the bitmap's first row: with ascender 15 and
        // bitmap_top 11 the glyph starts at row 4.
        const int left = penX + slot->bitmap_left, top = m_metrics.ascender - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row)
        {
            const int y = top + int(row);
            if (y < 0 || y >= height)
                continue;
            const unsigned char* source = bitmap.buffer + std::int64_t(row) * bitmap.pitch;
            for (unsigned column = 0; column < bitmap.width; ++column)
            {
                const int x = left + int(column);
                if (x < 0 || x >= width)
                    continue;
                // Monochrome bitmaps pack eight pixels to a byte, highest bit first: column 10 is
                // bit 5 of byte 1.
                std::uint8_t value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                         ? ((source[column >> 3] >> (7 - (column & 7))) & 1 ? 255 : 0)
                                         : source[column];
                std::uint8_t& out = coverage[std::int64_t(y) * pitch + x];
                out = std::max(out, value);
            }
        }
        // Clamped to the block: top -1 with 3 rows fills rows 0 and 1. It runs after the glyph and
        // overwrites its coverage with 255.
        auto line = [&](int top, int rows) {
            for (int y = std::max(top, 0); y < std::min(top + rows, height); ++y)
                std::memset(coverage + std::int64_t(y) * pitch, 255, std::size_t(std::max(width, 0)));
        };
        if (m_style & kGlyphUnderline)
            line(m_underlineTop, m_underlineHeight);
        if (m_style & kGlyphStrikeOut)
            line(m_strikeTop, m_strikeHeight);
        return true;
    }
}
