#pragma once
// Font: measures and draws 8-bit text into pixel buffers. Glyph boxes are cached in pages made on first use and
// the glyphs themselves in an atlas: the image of an image font, or the font's own atlas that its effect chain
// renders into, glyph by glyph, growing one line at a time.
//
// Alignment: bits 0-1 horizontal (2 right, 3 centre, else left), bits 2-3 vertical (2 bottom, 3 middle, else
// top). Flags: bit 0 backslash escapes ("\n" a line break, "\x" the character x), bit 1 word wrap, bit 2 with
// word wrap: words wider than the line are not split.
#include "Qov/Interface/FontFx.h"
#include "Qov/KernelResources/PixelBuffer.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    class Font
    {
    public:
        enum TextFlags : int
        {
            kEscapes = 1,
            kWordWrap = 2,
            kKeepWords = 4,
        };
        // The largest atlas or glyph table a font builds: bigger requests fail.
        static constexpr std::int64_t kMaxAtlasBytes = std::int64_t(64) << 20;
        static constexpr std::int32_t kUnmade = 0x7FFFFFFF;

        struct Glyph
        {
            std::int32_t a = 0, b = 0, c = 0;
            std::int32_t atlasX = kUnmade, atlasY = 0;
        };

        Font();
        virtual ~Font();
        Font(const Font&) = delete;
        Font& operator=(const Font&) = delete;

        virtual bool Build();
        virtual bool Preload(const char* text);
        virtual bool PreloadRange(std::uint32_t first, std::uint32_t last);
        virtual void DrawText(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment, int flags,
                              const char* text, int length);
        virtual void DrawTextFormatted(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                                       int flags, const char* format, va_list arguments);
        virtual void DrawTextZ(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment, int flags,
                               const char* text);
        virtual void DrawTextPlain(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                                   const char* text, int length);
        virtual void DrawTextFormattedPlain(PixelBuffer& target, const Rect& rectangle, const Rect& clip,
                                            int alignment, const char* format, va_list arguments);
        virtual void DrawTextZPlain(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                                    const char* text);
        // One aligned run of count copies of one character.
        virtual void DrawRepeated(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                                  std::uint32_t code, int count);
        virtual Size Measure(int flags, const char* text, int length);
        virtual Size MeasurePlain(const char* text, int length);
        virtual int TextHeight(int flags, const char* text, int length, int width);
        virtual int CaretOffset(const Rect& rectangle, int alignment, const char* text, int n);
        virtual int EndOffset(const Rect& rectangle, int alignment, const char* text);
        virtual int TextWidthN(const char* text, int n);
        virtual int TextWidth(const char* text);
        virtual int CharWidth(std::uint32_t code);

        void DrawTextF(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment, int flags,
                       const char* format, ...) __attribute__((format(printf, 7, 8)));

        // Holds a reference on the effect and appends it to the chain.
        void AddEffect(FontFx* effect);
        FontFx* GetEffect() const { return m_effect; }
        int GetLineHeight() const { return m_lineHeight; }
        PixelBuffer* GetAtlas() const { return m_atlas; }
        bool OwnsAtlas() const { return !(m_flags & kEffectAtlas); }
        Point GetAtlasCursor() const { return {m_cursorX, m_cursorY}; }
        // Bytes of the atlas (for the resource's memory size).
        std::int64_t GetAtlasBytes() const;

        // The glyph of a code, made on demand (null when the code has no page, or it cannot be made).
        const Glyph* FindGlyph(std::uint32_t code);

    private:
        static constexpr std::uint8_t kEffectAtlas = 0x01;
        struct Line
        {
            int start = 0, end = 0;     // the characters drawn, line break not included
            int fullWidth = 0, visibleWidth = 0;
        };
        struct Block
        {
            Glyph glyphs[16];
        };
        struct Page
        {
            std::unique_ptr<Block> blocks[16];
        };

        Glyph* Lookup(std::uint32_t code);
        bool MakeGlyph(Glyph& glyph, std::uint32_t code);
        // Starts rendering for an operation when it has not yet; false when the effect cannot.
        bool BeginGlyphs();
        void EndGlyphs();
        bool GrowAtlas();
        void FreeCache();
        // Turns text (with escapes when asked) into codes, '\n' for a line break.
        const std::vector<std::uint8_t>& Decode(const char* text, int length, int flags);
        void Layout(const std::vector<std::uint8_t>& codes, int width, int flags);
        int Advance(std::uint8_t code);

        FontFx* m_effect = nullptr;
        std::uint8_t m_flags = 0;
        std::int32_t m_cursorX = 0, m_cursorY = 0;
        PixelBuffer* m_atlas = nullptr;
        std::unique_ptr<Page> m_pages[129];
        std::int32_t m_lineHeight = 0;
        bool m_rendering = false;
        bool m_renderFailed = false;
        std::vector<std::uint8_t> m_codes;
        std::vector<Line> m_lines;
    };
}
