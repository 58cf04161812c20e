#pragma once
// OSDConsole: an on-screen text console: a named text of bounded capacity, placed and scaled on the screen and
// drawn in a font chosen by name. This is the part the render statistics need: it keeps the text, the place,
// the scale, the font name and whether it shows; drawing the text on screen belongs to the interface system.
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <string>

namespace Qov
{
    class OSDConsole
    {
    public:
        OSDConsole(const char* name, uint32_t capacity, const char* fontName);
        OSDConsole(const OSDConsole&) = delete;
        OSDConsole& operator=(const OSDConsole&) = delete;
        virtual ~OSDConsole() = default;

        virtual void Clear() { m_text.clear(); }
        // Appends as much of the text as the capacity leaves room for.
        virtual void Append(const char* text);
        virtual void SetPosition(float x, float y);
        virtual void SetSize(float width, float height);
        virtual void SetScale(float scale) { m_scale = scale; }
        virtual void SetVisible(bool on) { m_visible = on; }
        // The font of that name; the previous one is let go.
        virtual void SetFont(const char* fontName) { m_font = PooledString(fontName); }

        const std::string& GetText() const { return m_text; }
        const PooledString& GetName() const { return m_name; }
        const PooledString& GetFont() const { return m_font; }
        bool IsVisible() const { return m_visible; }
        float GetScale() const { return m_scale; }
        float GetX() const { return m_x; }
        float GetY() const { return m_y; }
        float GetWidth() const { return m_width; }
        float GetHeight() const { return m_height; }

    private:
        PooledString m_name;
        PooledString m_font;
        uint32_t m_capacity;
        std::string m_text;
        float m_x = 0, m_y = 0, m_width = 0, m_height = 0, m_scale = 1.0f;
        bool m_visible = false;
    };
}
