/*
 * Draws each console row with its full column count as the length, and draws nothing while the
 * font has no positive line height.
 */
#include "Qov/Interface/OSDConsole.h"

namespace Qov
{
    OSDConsole::OSDConsole(const PooledString& name, int32_t order, int columns, int rows)
        : OSD(name, order), TextConsole(columns, rows)
    {
    }

    void OSDConsole::Draw()
    {
        const float height = LineHeight();
        if (height <= 0.0f)
            return;
        float y = float(m_y);
        for (int age = 0; age < GetHeight(); ++age, y += height)
            DrawText(Vector2(float(m_x), y), GetLine(age), GetWidth());
    }
}
