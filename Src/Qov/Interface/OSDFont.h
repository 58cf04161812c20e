#pragma once
// OSDFont: a 512 x 512 glyph texture for on-screen text (16 x 16 cells of 32 x 32 pixels), its line height and
// 256 character widths. Made from an interface font resource or from an OSD font plugin, shared through the
// OSDSystem while anyone holds it.
#include "Qov/Interface/FontResource.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <cstdint>
#include <memory>

namespace Qov
{
    class Display;
    class DisplayTexture;
    class OSDSystem;

    class OSDFont : public ReferenceCount
    {
    public:
        static constexpr int kAtlasSide = 512;
        static constexpr int kCell = 32;

        OSDFont(OSDSystem* system, const PooledString& pluginName);
        OSDFont(const OSDFont&) = delete;
        OSDFont& operator=(const OSDFont&) = delete;

        // Fills the atlas, line height and widths from a font resource (the handle's fallbacks when it cannot be
        // locked).
        static void BuildFromFont(FontHandle& font, PixelBuffer& atlas, float& lineHeight, std::int8_t widths[256]);
        // The same from a plugin of the group "OSDFontPlugin" (the name may end in ".font"); false when the plugin
        // is unknown or does not start.
        static bool BuildFromPlugin(const char* name, PixelBuffer& atlas, float& lineHeight,
                                    std::int8_t widths[256]);

        // Draws the text from the pen (x0, y0) with one quad per character; the pen after the text.
        Vector2 Draw(Display* display, float x0, float y0, const char* text, int length, const Colour& top,
                      const Colour& bottom);

        const PooledString& GetPluginName() const { return m_pluginName; }
        FontHandle& GetFontHandle() { return m_font; }
        float GetLineHeight() const { return m_lineHeight; }
        int GetWidth(std::uint8_t code) const { return m_widths[code]; }
        const PixelBuffer* GetAtlas() const { return m_atlas.get(); }
        DisplayTexture* GetTexture() const { return m_texture; }

        // Takes the atlas and metrics; the texture is made from them on the first draw on a display.
        void ForgetSystem() { m_system = nullptr; }
        void Adopt(std::unique_ptr<PixelBuffer> atlas, float lineHeight, const std::int8_t widths[256]);

    protected:
        ~OSDFont() override;

    private:
        bool MakeTexture(Display* display);

        OSDSystem* m_system;
        PooledString m_pluginName;
        FontHandle m_font;
        DisplayTexture* m_texture = nullptr;
        float m_lineHeight = 0;
        std::int8_t m_widths[256] = {};
        Display* m_display = nullptr;
        float m_texelOffset = 0;
        std::unique_ptr<PixelBuffer> m_atlas;
    };
}
