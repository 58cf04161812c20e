#pragma once
// ClearLayer: the first layer of a frame; clears colour, depth and stencil over the whole display.
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/Layer.h"

namespace Qov
{
    class ClearLayer : public Layer
    {
    public:
        ClearLayer(const PooledString& name, int32_t order, bool enabled, const Colour& colour = {});

        void Draw() override;

        const Colour& GetColour() const { return m_colour; }
        void SetColour(const Colour& colour) { m_colour = colour; }

    private:
        Colour m_colour;
    };
}
