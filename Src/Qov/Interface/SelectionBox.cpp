#include "Qov/Interface/SelectionBox.h"

#include "Qov/RenderSystem/Display.h"

namespace Qov
{
    SelectionBox::SelectionBox(const PooledString& name, int32_t order, bool enabled) : Overlay(name, order, enabled) {}

    void SelectionBox::MakeVertices(const Rect& r, std::uint32_t fill, std::uint32_t inner, std::uint32_t outer,
                                    Vertex out[20])
    {
        // 0.375 puts the lines on pixel centres.
        const float a = float(r.x) + 0.375f, b = float(r.y) + 0.375f;
        const float right = a + float(r.width), top = b + float(r.height);
        auto frame = [](Vertex* v, float x0, float y0, float x1, float y1, std::uint32_t colour) {
            const float corners[8][2] = {{x0, y0}, {x1, y0}, {x1, y0}, {x1, y1},
                                         {x1, y1}, {x0, y1}, {x0, y1}, {x0, y0}};
            for (int i = 0; i < 8; ++i)
                v[i] = {corners[i][0], corners[i][1], 0, colour, 0, 0};
        };
        out[0] = {a + 2, b + 2, 0, fill, 0, 0};
        out[1] = {right - 2, b + 2, 0, fill, 0, 0};
        out[2] = {right - 2, top - 2, 0, fill, 0, 0};
        out[3] = {a + 2, top - 2, 0, fill, 0, 0};
        frame(out + 4, a + 1, b + 1, right - 1, top - 1, inner);
        frame(out + 12, a, b, right, top, outer);
    }

    void SelectionBox::Draw()
    {
        Display* display = GetDisplay();
        if (!display)
            return;
        Vertex v[20];
        MakeVertices(m_rectangle, display->PackColour(fillColour), display->PackColour(innerColour),
                     display->PackColour(outerColour), v);
        display->EnableTextureCached(false);
        display->DrawThroughVertexType(18, 5, 2, v, 4);
        display->DrawThroughVertexType(18, 1, 4, v + 4, 8);
        display->DrawThroughVertexType(18, 1, 4, v + 12, 8);
    }
}
