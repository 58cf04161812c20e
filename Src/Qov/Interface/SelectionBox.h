#pragma once
// Qov::SelectionBox: the frame the region-selection editor puts over a selected region: a light fill inside a
// dark inner frame and a light outer frame, on pixel centres.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/Overlay.h"

namespace Qov
{
    class SelectionBox : public Overlay
    {
    public:
        struct Vertex
        {
            float x, y, z;
            std::uint32_t colour;
            float u, v;
        };

        SelectionBox(const PooledString& name, int32_t order, bool enabled = true);
        ~SelectionBox() override = default;

        void Draw() override;

        void SetRectangle(const Rect& rectangle) { m_rectangle = rectangle; }
        const Rect& GetRectangle() const { return m_rectangle; }
        // The fill (4 vertices, a fan), the inner and the outer frame (8 each, line segments), for packed colours.
        static void MakeVertices(const Rect& rectangle, std::uint32_t fill, std::uint32_t inner, std::uint32_t outer,
                                 Vertex out[20]);
        // The same look painted into an interface picture (0xAARRGGBB), for a selection inside a control's own
        // drawing: the outer frame on the rectangle's edge, the inner one a pixel inside it, the fill inside both.
        static void DrawInto(PixelBuffer& pixels, const Rect& rectangle, const Rect& clip);

        static constexpr Colour kInnerColour{0, 0, 0, 0.8f};
        static constexpr Colour kOuterColour{1, 1, 1, 0.8f};
        static constexpr Colour kFillColour{1, 1, 1, 0.125f};

        Colour innerColour = kInnerColour;
        Colour outerColour = kOuterColour;
        Colour fillColour = kFillColour;

    private:
        Rect m_rectangle;
    };
}
