/*
 * Draws, wraps and measures byte text with glyphs that are cached in an atlas. The order of calls
 * is AddEffect, then Build, then the text methods; the first effect added supplies the line
 * height, the metrics and the pixels. Drawing and measuring both go through FindGlyph, which makes
 * a missing glyph on first use, so even a measurement can render and enlarge the atlas. Rendering
 * runs in a session that opens with the first missing glyph and is closed by EndGlyphs before the
 * text method returns. Decode and Layout leave their results in m_codes and m_lines, which later
 * calls overwrite.
 */
#include "Qov/Interface/Font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qov
{
    Font::Font() { m_lines.reserve(100); }

    // The effects are detached while the chain is still held, and the cache goes before the
    // reference to the head is released.
    Font::~Font()
    {
        for (FontFx* effect = m_effect; effect; effect = effect->Next())
            effect->Detach(this);
        FreeCache();
        if (m_effect)
            m_effect->Release();
    }

    // The font holds a reference only to the first effect; later ones are handed to that head
    // through AddNext. Null is ignored.
    void Font::AddEffect(FontFx* effect)
    {
        if (!effect)
            return;
        if (m_effect)
            m_effect->AddNext(effect);
        else
        {
            effect->AddRef();
            m_effect = effect;
        }
    }

    std::int64_t Font::GetAtlasBytes() const
    {
        return m_atlas ? std::int64_t(m_atlas->GetPitch()) * m_atlas->GetHeight() : 0;
    }

    // Drops the glyphs together with the atlas, since their positions mean nothing without it. An
    // atlas borrowed from the effect is only forgotten, not deleted, so ownership is asked before
    // kEffectAtlas is cleared.
    void Font::FreeCache()
    {
        for (std::unique_ptr<Page>& page : m_pages)
            page.reset();
        if (m_atlas && OwnsAtlas())
            delete m_atlas;
        m_atlas = nullptr;
        m_flags &= std::uint8_t(~kEffectAtlas);
    }

    // Starts from an empty cache, so it can be called again after a change of effects. On failure
    // the head effect is released as well, and the font needs a new AddEffect before Build can
    // succeed.
    bool Font::Build()
    {
        if (!m_effect)
            return false;
        FreeCache();
        m_lineHeight = m_effect->GetHeight();
        bool ok = m_lineHeight > 0;
        if (PixelBuffer* atlas = m_effect->GetAtlas())
        {
            // The effect's own atlas is borrowed: the flag keeps FreeCache from deleting it and
            // makes MakeGlyph ask for positions instead of rendering.
            m_atlas = atlas;
            m_flags |= kEffectAtlas;
        }
        else if (ok)
        {
            // Room for 32 of the widest character on the first line; the atlas grows downwards as glyphs come.
            const std::int64_t width = std::int64_t(m_effect->GetMaxWidth()) * 32;
            // Computed in 64 bits so that a huge width can't overflow before it is refused. A
            // widest character of 20 and a line height of 24 give 640 x 24 pixels, 61440 bytes at
            // 4 bytes each.
            ok = width > 0 && width <= PixelBuffer::kMaxSide && width * m_lineHeight * 4 <= kMaxAtlasBytes;
            if (ok)
            {
                m_atlas = new PixelBuffer();
                ok = m_atlas->Create({int(width), m_lineHeight}, 0, PixelBuffer::kARGB, nullptr, 0);
                if (ok)
                    m_atlas->ZeroPixels();
            }
        }
        m_cursorX = m_cursorY = 0;
        if (ok && m_effect->Attach(this))
            return true;
        FreeCache();
        m_effect->Release();
        m_effect = nullptr;
        return false;
    }

    // Finds the slot of a code, creating its page and block on demand. Codes up to 0xFF share page
    // 0, 0x8000 to 0xFFFF use pages 1 to 128, and others have no slot. For example, 0x8141 lands
    // in page 2, block 4, glyph 1. Slots don't move, so the pointer holds until FreeCache.
    Font::Glyph* Font::Lookup(std::uint32_t code)
    {
        int page = 0;
        if (code > 0xFF)
        {
            const std::uint32_t high = code >> 8;
            if (high < 0x80 || high > 0xFF)
                return nullptr;
            page = int(high - 0x80) + 1;
        }
        std::unique_ptr<Page>& p = m_pages[page];
        if (!p)
            p = std::make_unique<Page>();
        std::unique_ptr<Block>& block = p->blocks[(code >> 4) & 15];
        if (!block)
            block = std::make_unique<Block>();
        return &block->glyphs[code & 15];
    }

    // Opens the render session once for a run of glyphs. A failed start is remembered until
    // EndGlyphs, so the remaining characters of the same text don't retry it one by one.
    bool Font::BeginGlyphs()
    {
        if (m_rendering)
            return true;
        if (m_renderFailed || !m_effect)
            return false;
        if (!m_effect->BeginRender())
        {
            m_renderFailed = true;
            return false;
        }
        m_rendering = true;
        return true;
    }

    void Font::EndGlyphs()
    {
        if (m_rendering && m_effect)
            m_effect->EndRender();
        m_rendering = false;
        m_renderFailed = false;
    }

    // Adds one line of glyphs at the bottom. Existing pixels keep their coordinates, so glyphs
    // already made stay valid, but the PixelBuffer is replaced: m_atlas must be read again after
    // any call that can make a glyph. On failure the old atlas stays in use.
    bool Font::GrowAtlas()
    {
        const std::int64_t height = std::int64_t(m_atlas->GetHeight()) + m_lineHeight;
        if (height > PixelBuffer::kMaxSide || std::int64_t(m_atlas->GetPitch()) * height > kMaxAtlasBytes)
            return false;
        auto* grown = new PixelBuffer();
        if (!grown->Create({m_atlas->GetWidth(), int(height)}, 0, PixelBuffer::kARGB, nullptr, 0))
        {
            delete grown;
            return false;
        }
        grown->ZeroPixels();
        // Copied row by row through GetRow, so the two buffers need not have the same pitch.
        const std::size_t row = std::size_t(m_atlas->GetWidth()) * 4;
        for (int y = 0; y < m_atlas->GetHeight(); ++y)
            std::memcpy(grown->GetRow(y), m_atlas->GetRow(y), row);
        delete m_atlas;
        m_atlas = grown;
        return true;
    }

    // Fills the slot only on success; after a failure atlasX stays kUnmade and a later lookup
    // tries again.
    bool Font::MakeGlyph(Glyph& glyph, std::uint32_t code)
    {
        if (!m_atlas || !BeginGlyphs())
            return false;
        GlyphMetrics m;
        if (!m_effect->GetGlyphMetrics(code, m))
            return false;
        if (!OwnsAtlas())
        {
            Point at;
            if (!m_effect->GetGlyphPosition(code, at))
                return false;
            glyph = {m.a, m.b, m.c, at.x, at.y};
            return true;
        }
        // A glyph wider than the whole atlas would fit on no row, and moving to a new one would
        // not help.
        if (m.b < 0 || m.b > m_atlas->GetWidth())
        {
            glyph.a = glyph.b = glyph.c = 0;
            return false;
        }
        // Glyphs fill a row from left to right. In an atlas 640 wide with the cursor at 630, a
        // glyph 16 wide would end at 646, so it starts the next row at 0.
        if (m_cursorX + m.b > m_atlas->GetWidth())
        {
            m_cursorX = 0;
            m_cursorY += m_lineHeight;
        }
        if (m_atlas->GetHeight() < m_cursorY + m_lineHeight && !GrowAtlas())
            return false;
        // A glyph without ink is recorded without rendering. If rendering fails the cursor has not
        // passed the place, which the next glyph reuses.
        if (m.b > 0 && !m_effect->RenderGlyph(m, *m_atlas, m_cursorX, m_cursorY, code))
            return false;
        glyph = {m.a, m.b, m.c, m_cursorX, m_cursorY};
        m_cursorX += m.b;
        return true;
    }

    // Null means that the code has no slot or its glyph could not be made; callers skip such a
    // character or count it as zero wide. This may open the render session, so the calling text
    // method has to finish with EndGlyphs.
    const Font::Glyph* Font::FindGlyph(std::uint32_t code)
    {
        Glyph* glyph = Lookup(code);
        if (!glyph)
            return nullptr;
        if (glyph->atlasX == kUnmade && !MakeGlyph(*glyph, code))
            return nullptr;
        return glyph;
    }

    int Font::Advance(std::uint8_t code)
    {
        const Glyph* glyph = FindGlyph(code);
        return glyph ? glyph->a + glyph->b + glyph->c : 0;
    }

    bool Font::Preload(const char* text)
    {
        bool all = true;
        // The lookup stands before "&& all" so that one failure doesn't stop the later characters
        // from being made.
        for (const char* p = text; p && *p; ++p)
            all = FindGlyph(std::uint8_t(*p)) && all;
        // Read before EndGlyphs, which clears the failure.
        const bool ok = !m_renderFailed;
        EndGlyphs();
        return all && ok;
    }

    bool Font::PreloadRange(std::uint32_t first, std::uint32_t last)
    {
        bool all = true;
        // The counter is 64 bits wide so that the loop still ends when `last` is 0xFFFFFFFF; a
        // 32-bit one would wrap to 0.
        for (std::uint64_t code = first; code <= last; ++code)
            all = FindGlyph(std::uint32_t(code)) && all;
        const bool ok = !m_renderFailed;
        EndGlyphs();
        return all && ok;
    }

    // Returns the shared m_codes, valid until the next Decode. A negative length means up to the
    // terminator, and a positive one still stops at an earlier terminator.
    const std::vector<std::uint8_t>& Font::Decode(const char* text, int length, int flags)
    {
        m_codes.clear();
        if (!text || length == 0)
            return m_codes;
        const std::size_t n = length < 0 ? std::strlen(text) : strnlen(text, std::size_t(length));
        for (std::size_t i = 0; i < n; ++i)
        {
            std::uint8_t c = std::uint8_t(text[i]);
            // A backslash yields the character after it, with 'n' turned into a line break, so two
            // backslashes give one. A lone backslash at the end is kept.
            if ((flags & kEscapes) && c == '\\' && i + 1 < n)
            {
                c = std::uint8_t(text[++i]);
                if (c == 'n')
                    c = '\n';
            }
            m_codes.push_back(c);
        }
        return m_codes;
    }

    // Splits the codes into m_lines. Empty text still gives one line, and a line break at the very
    // end adds none, which matches Measure.
    void Font::Layout(const std::vector<std::uint8_t>& codes, int width, int flags)
    {
        m_lines.clear();
        const bool wrap = flags & kWordWrap, keep = flags & kKeepWords;
        const int n = int(codes.size());
        int i = 0;
        for (;;)
        {
            Line line;
            line.start = i;
            int used = 0;
            bool any = false;
            while (i < n && codes[i] != '\n')
            {
                // The word: its characters, then (with word wrap) the spaces that follow it.
                int end = i;
                // The trailing space of the last character is kept apart in lastC, because only
                // ink has to fit. Two characters with a=1, b=8, c=1 need 9+1+9 = 19, although they
                // advance by 20.
                int wordWidth = 0, lastC = 0;
                while (end < n && codes[end] != '\n' && !(wrap && codes[end] == ' '))
                {
                    const Glyph* g = FindGlyph(codes[end]);
                    wordWidth += lastC + (g ? g->a + g->b : 0);
                    lastC = g ? g->c : 0;
                    ++end;
                }
                int spacesEnd = end, spaces = 0;
                while (wrap && spacesEnd < n && codes[spacesEnd] == ' ')
                    spaces += Advance(codes[spacesEnd++]);
                // Spaces after the word are not part of the test, so they may hang over the edge
                // instead of pushing the word down. Without word wrap everything up to the line
                // break is one word and is accepted whole.
                if (!wrap || wordWidth <= width - used)
                {
                    used += wordWidth + lastC + spaces;
                    i = spacesEnd;
                    any = true;
                    continue;
                }
                // A word that fits on a line of its own moves there. With kKeepWords a longer one
                // moves too, and is then placed uncut on the empty line.
                if (any && (wordWidth <= width || keep))
                    break;
                if (keep)
                {
                    used += wordWidth + lastC + spaces;
                    i = spacesEnd;
                    any = true;
                    continue;
                }
                // Cut before the first character that overflows; the rest starts the next word.
                int cut = i, cutWidth = 0, cutC = 0;
                while (cut < end)
                {
                    const Glyph* g = FindGlyph(codes[cut]);
                    const int next = cutWidth + cutC + (g ? g->a + g->b : 0);
                    // With 10-pixel characters, a width of 50 and 30 already used, a six-character
                    // word leaves two characters here and four for the next line. On an empty line
                    // the first character is taken even if it overflows, so that the cut advances.
                    if (next > width - used && (cut > i || any))
                        break;
                    cutWidth = next;
                    cutC = g ? g->c : 0;
                    ++cut;
                }
                if (cut == i)
                    break;
                used += cutWidth + cutC;
                i = cut;
                any = true;
            }
            line.end = i;
            // Widths: all advances, and up to the ink of the last character that is not a space.
            int x = 0;
            for (int k = line.start; k < line.end; ++k)
            {
                const Glyph* g = FindGlyph(codes[k]);
                if (!g)
                    continue;
                if (codes[k] != ' ')
                    line.visibleWidth = x + g->a + g->b;
                x += g->a + g->b + g->c;
            }
            line.fullWidth = x;
            m_lines.push_back(line);
            // The line break belongs to neither line, so it is stepped over here.
            if (i < n && codes[i] == '\n')
                ++i;
            if (i >= n)
                break;
        }
    }

    // Lines are broken to the width of `rectangle`, not of the clipped area, so clipping doesn't
    // change the layout. Alignment bits 0-1 are horizontal (2 right, 3 centre) and bits 2-3
    // vertical (8 bottom, 12 centre); other values mean left and top.
    void Font::DrawText(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment, int flags,
                        const char* text, int length)
    {
        if (!text || length == 0 || !*text || !m_atlas)
            return;
        const Rect visible = Rect::Intersect(Rect::Intersect(rectangle, clip), target.GetBounds());
        if (visible.IsEmpty())
            return;
        const std::vector<std::uint8_t>& codes = Decode(text, length, flags);
        Layout(codes, rectangle.width, flags);
        const std::int64_t total = std::int64_t(m_lines.size()) * m_lineHeight;
        // With y = 10, height 100 and three lines of 20, the text starts at 50 for bottom and at
        // 30 for centre.
        std::int64_t top = rectangle.y;
        if ((alignment & 12) == 8)
            top = std::int64_t(rectangle.y) + rectangle.height - total;
        else if ((alignment & 12) == 12)
            top = rectangle.y + (std::int64_t(rectangle.height) - total) / 2;
        const std::int64_t right = std::int64_t(visible.x) + visible.width;
        const std::int64_t bottom = std::int64_t(visible.y) + visible.height;
        for (const Line& line : m_lines)
        {
            if (top >= bottom)
                break;
            if (top + m_lineHeight > visible.y)
            {
                std::int64_t x = rectangle.x;
                // Aligning by visibleWidth keeps trailing spaces from shifting the ink away from
                // the edge or the centre.
                if ((alignment & 3) == 2)
                    x = std::int64_t(rectangle.x) + rectangle.width - line.visibleWidth;
                else if ((alignment & 3) == 3)
                    x = rectangle.x + (std::int64_t(rectangle.width) - line.visibleWidth) / 2;
                for (int k = line.start; k < line.end && x < right; ++k)
                {
                    const Glyph* g = FindGlyph(codes[k]);
                    if (!g)
                        continue;
                    const std::int64_t left = x + g->a;
                    // Characters left of the visible area are not drawn but still advance x. The
                    // atlas is dereferenced here, after FindGlyph, which may have replaced it.
                    if (g->b > 0 && left + g->b > visible.x)
                        target.Blit(*m_atlas, {int(left), int(top)}, {g->atlasX, g->atlasY, g->b, m_lineHeight},
                                    visible);
                    x += g->a + g->b + g->c;
                }
            }
            top += m_lineHeight;
        }
        EndGlyphs();
    }

    void Font::DrawTextFormatted(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                                 int flags, const char* format, va_list arguments)
    {
        char text[1024];
        const int n = std::vsnprintf(text, sizeof text, format, arguments);
        // vsnprintf returns the length the full text would have had, so it is cut to the 1023
        // characters that the buffer holds. An error or an empty result draws nothing.
        if (n > 0)
            DrawText(target, rectangle, clip, alignment, flags, text, std::min(n, int(sizeof text) - 1));
    }

    void Font::DrawTextF(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment, int flags,
                         const char* format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        DrawTextFormatted(target, rectangle, clip, alignment, flags, format, arguments);
        va_end(arguments);
    }

    void Font::DrawTextZ(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment, int flags,
                         const char* text)
    {
        if (text)
            DrawText(target, rectangle, clip, alignment, flags, text, int(std::strlen(text)));
    }

    void Font::DrawTextPlain(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                             const char* text, int length)
    {
        DrawText(target, rectangle, clip, alignment, 0, text, length);
    }

    void Font::DrawTextFormattedPlain(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                                      const char* format, va_list arguments)
    {
        DrawTextFormatted(target, rectangle, clip, alignment, 0, format, arguments);
    }

    void Font::DrawTextZPlain(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                              const char* text)
    {
        DrawTextZ(target, rectangle, clip, alignment, 0, text);
    }

    // Draws one row of the same character, looked up once. `code` can be beyond 0xFF here, unlike
    // in the byte text of DrawText.
    void Font::DrawRepeated(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                            std::uint32_t code, int count)
    {
        const Rect visible = Rect::Intersect(Rect::Intersect(rectangle, clip), target.GetBounds());
        const Glyph* g = count > 0 && !visible.IsEmpty() ? FindGlyph(code) : nullptr;
        if (g && m_atlas && g->b > 0)
        {
            const std::int64_t advance = g->a + g->b + g->c;
            // The space after the last character is left out so that its ink meets the right edge:
            // three characters with a=1, b=8, c=1 take 29, not 30.
            const std::int64_t width = advance * count - g->c;
            std::int64_t x = rectangle.x, y = rectangle.y;
            if ((alignment & 3) == 2)
                x += rectangle.width - width;
            else if ((alignment & 3) == 3)
                x += (rectangle.width - width) / 2;
            if ((alignment & 12) == 8)
                y += rectangle.height - m_lineHeight;
            else if ((alignment & 12) == 12)
                y += (rectangle.height - m_lineHeight) / 2;
            const std::int64_t right = std::int64_t(visible.x) + visible.width;
            for (int i = 0; i < count && x < right; ++i, x += advance)
                if (x + g->a + g->b > visible.x)
                    target.Blit(*m_atlas, {int(x + g->a), int(y)}, {g->atlasX, g->atlasY, g->b, m_lineHeight},
                                visible);
        }
        // Outside the condition, because a failed lookup also leaves state to reset.
        EndGlyphs();
    }

    // Width is the widest line by full advances, trailing spaces included, without any wrapping.
    // Empty text measures zero wide and one line high.
    Size Font::Measure(int flags, const char* text, int length)
    {
        const std::vector<std::uint8_t>& codes = Decode(text, length, flags);
        int width = 0, line = 0, lines = 1;
        for (std::size_t i = 0; i < codes.size(); ++i)
        {
            if (codes[i] == '\n')
            {
                if (i + 1 < codes.size())
                    ++lines;
                line = 0;
                continue;
            }
            line += Advance(codes[i]);
            width = std::max(width, line);
        }
        EndGlyphs();
        return {width, lines * m_lineHeight};
    }

    Size Font::MeasurePlain(const char* text, int length) { return Measure(0, text, length); }

    // The width matters only with kWordWrap; otherwise the line breaks alone decide the height.
    int Font::TextHeight(int flags, const char* text, int length, int width)
    {
        if (!(flags & kWordWrap))
            return Measure(flags, text, length).height;
        Layout(Decode(text, length, flags), width, flags);
        EndGlyphs();
        return int(m_lines.size()) * m_lineHeight;
    }

    // Gives the x offset, from the left edge of the rectangle, after the first n bytes. The text
    // is treated as a single line: escapes and line breaks get no special handling.
    int Font::CaretOffset(const Rect& rectangle, int alignment, const char* text, int n)
    {
        int offset = 0, visibleWidth = 0, x = 0;
        const int length = text ? int(std::strlen(text)) : 0;
        // Runs past n to the end, since alignment depends on the visible width of the whole text.
        // With a=1, b=8, c=1, "abc" and n=2 give offset 20 and visible width 29; right-aligned in
        // 100 that becomes 91.
        for (int i = 0; i < length; ++i)
        {
            const Glyph* g = FindGlyph(std::uint8_t(text[i]));
            if (!g)
                continue;
            if (text[i] != ' ')
                visibleWidth = x + g->a + g->b;
            x += g->a + g->b + g->c;
            if (i < n)
                offset = x;
        }
        EndGlyphs();
        if ((alignment & 3) == 2)
            offset += rectangle.width - visibleWidth;
        else if ((alignment & 3) == 3)
            offset += (rectangle.width - visibleWidth) / 2;
        return offset;
    }

    int Font::EndOffset(const Rect& rectangle, int alignment, const char* text)
    {
        return CaretOffset(rectangle, alignment, text, 0x7FFFFFFF);
    }

    // Widest line within the first n bytes, where line breaks count towards n. It stops early at
    // the terminator, so TextWidth can pass the largest int.
    int Font::TextWidthN(const char* text, int n)
    {
        int widest = 0, line = 0;
        for (int i = 0; text && i < n && text[i]; ++i)
        {
            if (text[i] == '\n')
            {
                line = 0;
                continue;
            }
            line += Advance(std::uint8_t(text[i]));
            widest = std::max(widest, line);
        }
        EndGlyphs();
        return widest;
    }

    int Font::TextWidth(const char* text) { return TextWidthN(text, 0x7FFFFFFF); }

    int Font::CharWidth(std::uint32_t code)
    {
        const Glyph* g = FindGlyph(code);
        // Ending the session leaves the cached glyph in place, so `g` can still be read below.
        EndGlyphs();
        return g ? g->a + g->b + g->c : 0;
    }
}
