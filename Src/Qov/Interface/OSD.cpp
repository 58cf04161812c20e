/*
 * Gives an overlay layer text drawing with one held font at a time, obtained from a shared font
 * system. The constructor acquires that system, either setter replaces the font, and the
 * destructor lets both go.
 */
#include "Qov/Interface/OSD.h"

#include "Qov/Interface/OSDFont.h"
#include "Qov/Interface/OSDSystem.h"

#include <cmath>

namespace Qov
{
    OSD::OSD(const PooledString& name, int32_t order) : Overlay(name, order, true), m_system(OSDSystem::Acquire()) {}

    OSD::~OSD()
    {
        // The font is released before the system it came from.
        if (m_font)
            m_font->Release();
        m_font = nullptr;
        m_system->Release();
    }

    void OSD::SetFontResource(FontHandle& font)
    {
        // The new font is fetched before the old one is released, so setting the same font again
        // never drops its last reference in between.
        OSDFont* made = m_system->GetFont(GetDisplay(), font);
        if (m_font)
            m_font->Release();
        m_font = made;
    }

    void OSD::SetFont(const char* name)
    {
        OSDFont* made = m_system->GetFontByName(GetDisplay(), name);
        if (m_font)
            m_font->Release();
        m_font = made;
    }

    Vector2 OSD::DrawText(const Vector2& position, const char* text, int length)
    {
        if (!m_font)
            return position;
        return m_font->Draw(GetDisplay(), position.x, position.y, text, length, m_colour, m_colour);
    }

    Point OSD::DrawText(Point position, const char* text, int length)
    {
        const Vector2 pen = DrawText(Vector2(float(position.x), float(position.y)), text, length);
        return {int(std::lrint(pen.x - 0.5f)), int(std::lrint(pen.y - 0.5f))};
    }

    float OSD::LineHeight() const { return m_font ? m_font->GetLineHeight() : 0.0f; }
}
