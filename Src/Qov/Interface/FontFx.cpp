/*
 * Links effects into a chain where each link holds one reference on its successor, and gives
 * fallback answers for glyph calls an effect does not override.
 */
#include "Qov/Interface/FontFx.h"

namespace Qov
{
    FontFx::~FontFx() { ClearNext(); }

    void FontFx::ClearNext()
    {
        if (m_next)
            m_next->Release();
        // Cleared so that the destructor's own call cannot release the link twice.
        m_next = nullptr;
    }

    bool FontFx::Init(const char*) { return false; }

    void FontFx::AddNext(FontFx* effect)
    {
        if (!effect || effect == this)
            return;
        // Recursing to the tail, each link checks for itself, so re-adding a linked effect changes
        // nothing.
        if (m_next)
        {
            m_next->AddNext(effect);
            return;
        }
        effect->AddRef();
        m_next = effect;
    }

    bool FontFx::GetGlyphPosition(std::uint32_t, Point&) { return false; }
    bool FontFx::GetGlyphMetrics(std::uint32_t, GlyphMetrics& out)
    {
        out = {};
        return false;
    }
    bool FontFx::RenderGlyph(const GlyphMetrics&, PixelBuffer&, int, int, std::uint32_t) { return false; }
    PixelBuffer* FontFx::GetGlyphBitmap(std::uint32_t) { return nullptr; }
    bool FontFx::Attach(Font*) { return true; }
    void FontFx::Detach(Font*) {}
}
