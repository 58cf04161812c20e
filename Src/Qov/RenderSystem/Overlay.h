#pragma once
// Overlay: base of every 2-D layer. Draws in pixels (or unit coordinates) with blending on and depth off, all
// set through the display's cached state so repeated overlays send nothing twice.
#include "Qov/RenderSystem/Layer.h"

namespace Qov
{
    class Overlay : public Layer
    {
    public:
        using Layer::Layer;

        void BeginDraw() override;
        void EndDraw() override;

        bool GetUnitProjection() const { return m_unitProjection != 0; }
        void SetUnitProjection(bool on) { m_unitProjection = on; }

        // Sets viewport and scissor to the whole display through the cache.
        static void SetFullViewport(Display& display);

    protected:
        uint8_t m_unitProjection = 0;
        uint8_t m_savedWireframe = 0;
    };
}
