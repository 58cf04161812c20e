#pragma once
// FontFx: one link of a font's effect chain. An effect tells the font its line height and the boxes of its
// glyphs, and either offers a ready atlas (image fonts) or renders each glyph into the font's own atlas.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"

#include <cstdint>

namespace Qov
{
    class Font;

    struct GlyphMetrics
    {
        std::int32_t a = 0, b = 0, c = 0;
    };

    class FontFx : public PluginInstance
    {
    public:
        virtual bool Init(const char* arguments);
        // Appends the effect to the end of the chain (holding a reference on it).
        virtual void AddNext(FontFx* effect);
        virtual FontFx* Next() const { return m_next; }
        virtual int GetHeight() const { return 0; }
        virtual PixelBuffer* GetAtlas() { return nullptr; }
        virtual bool GetGlyphPosition(std::uint32_t code, Point& out);
        virtual int GetMaxWidth() const { return 0; }
        virtual bool GetGlyphMetrics(std::uint32_t code, GlyphMetrics& out);
        virtual bool RenderGlyph(const GlyphMetrics& glyph, PixelBuffer& atlas, int x, int y, std::uint32_t code);
        virtual PixelBuffer* GetGlyphBitmap(std::uint32_t code);
        virtual bool BeginRender() { return true; }
        virtual void EndRender() {}
        virtual bool Attach(Font* font);
        virtual void Detach(Font* font);

        // Drops the rest of the chain (the font releases its effects one by one).
        void ClearNext();

    protected:
        FontFx() = default;
        ~FontFx() override;

        FontFx* m_next = nullptr;
    };
}
