/*
 * Holds the console's text and placement as plain state; text added past the capacity is cut off
 * without any report.
 */
#include "Qov/Render3DCore/OSDConsole.h"

#include <cstring>

namespace Qov
{
    OSDConsole::OSDConsole(const char* name, uint32_t capacity, const char* fontName)
        : m_name(name), m_font(fontName), m_capacity(capacity)
    {
    }

    void OSDConsole::Append(const char* text)
    {
        if (!text || m_text.size() >= m_capacity)
            return;
        // With capacity 10 and 8 characters held, appending "hello" adds "he".
        m_text.append(text, std::min<size_t>(std::strlen(text), m_capacity - m_text.size()));
    }

    void OSDConsole::SetPosition(float x, float y)
    {
        m_x = x;
        m_y = y;
    }

    void OSDConsole::SetSize(float width, float height)
    {
        m_width = width;
        m_height = height;
    }
}
