#pragma once
// OSD: an overlay layer that draws text straight onto the frame in an OSD font. The base draws nothing;
// consoles and the game's own displays derive from it and draw with DrawText.
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/Overlay.h"

namespace Qov
{
    class FontHandle;
    class OSDFont;
    class OSDSystem;

    class OSD : public Overlay
    {
    public:
        OSD(const PooledString& name, int32_t order);
        ~OSD() override;

        void Draw() override {}

        // The OSD font made from a font resource, or of an OSD font plugin ("font8a", ".font" allowed); the font
        // held before is let go.
        void SetFontResource(FontHandle& font);
        void SetFont(const char* name);
        OSDFont* GetFont() const { return m_font; }

        // The pen after the text; without a font the position itself.
        Vector2 DrawText(const Vector2& position, const char* text, int length);
        Point DrawText(Point position, const char* text, int length);
        // 0 without a font.
        float LineHeight() const;

        void SetOrigin(int x, int y) { m_x = x, m_y = y; }
        Point GetOrigin() const { return {m_x, m_y}; }
        void SetColour(const Colour& colour) { m_colour = colour; }
        const Colour& GetColour() const { return m_colour; }

    protected:
        int32_t m_x = 0, m_y = 0;
        Colour m_colour{1, 1, 1, 1};
        OSDFont* m_font = nullptr;
        OSDSystem* m_system;
    };
}
