/*
 * Paints a rectangle as a blended fill inside two nested frames, by two routes that must keep the
 * same geometry: vertices sent to the display, or rectangles drawn into a pixel buffer. Draw takes
 * the stored rectangle and the object's own colours, while DrawInto takes its rectangle from the
 * caller and uses the constant default colours. A colour changed on an object therefore shows in
 * Draw but not in DrawInto.
 */
#include "Qov/Interface/SelectionBox.h"

#include "Qov/RenderSystem/Display.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    SelectionBox::SelectionBox(const PooledString& name, int32_t order, bool enabled) : Overlay(name, order, enabled) {}

    void SelectionBox::MakeVertices(const Rect& r, std::uint32_t fill, std::uint32_t inner, std::uint32_t outer,
                                    Vertex out[20])
    {
        // 0.375 puts the lines on pixel centres.
        const float a = float(r.x) + 0.375f, b = float(r.y) + 0.375f;
        // With x 10 and width 20 the outer frame runs from 10.375 to 30.375, the inner one from
        // 11.375 to 29.375 and the fill from 12.375 to 28.375.
        const float right = a + float(r.width), top = b + float(r.height);
        auto frame = [](Vertex* v, float x0, float y0, float x1, float y1, std::uint32_t colour) {
            // Each corner appears twice because every pair of vertices is a separate line segment,
            // so four edges take eight vertices.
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

    namespace
    {
        std::uint32_t ToARGB(const Colour& colour)
        {
            // The clamp keeps a channel within 0 to 255, so it can't spill into its neighbour's
            // bits: 0.8 becomes 204 and 0.125 becomes 32.
            auto channel = [](float value) {
                return std::uint32_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
            };
            return channel(colour.a) << 24 | channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
        }
    }

    void SelectionBox::DrawInto(PixelBuffer& pixels, const Rect& r, const Rect& clip)
    {
        if (r.IsEmpty())
            return;
        const int blend = PixelBuffer::kBlend;
        pixels.DrawRect(Rect{r.x + 2, r.y + 2, r.width - 4, r.height - 4}, ToARGB(kFillColour),
                        blend | PixelBuffer::kFilled, clip);
        pixels.DrawRect(Rect{r.x + 1, r.y + 1, r.width - 2, r.height - 2}, ToARGB(kInnerColour), blend, clip);
        pixels.DrawRect(r, ToARGB(kOuterColour), blend, clip);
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
        // The offsets 0, 4 and 12 must match the order in which MakeVertices fills the array.
        display->DrawThroughVertexType(18, 5, 2, v, 4);
        display->DrawThroughVertexType(18, 1, 4, v + 4, 8);
        display->DrawThroughVertexType(18, 1, 4, v + 12, 8);
    }
}
