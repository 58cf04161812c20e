/*
 * Draws by setting the full viewport, bringing the clear colour up to date and clearing the
 * buffers.
 */
#include "Qov/RenderSystem/ClearLayer.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Overlay.h"

namespace Qov
{
    ClearLayer::ClearLayer(const PooledString& name, int32_t order, bool enabled, const Colour& colour)
        : Layer(name, order, enabled), m_colour(colour)
    {
    }

    void ClearLayer::Draw()
    {
        Display* display = GetDisplay();
        if (!display)
            return;
        Overlay::SetFullViewport(*display);
        Display::DisplayContext* c = display->GetContext();
        // The context remembers the colour last sent, so the device is called just for a change;
        // both are updated together.
        if (!(c->clearColour == m_colour))
        {
            display->SetClearColour(m_colour);
            c->clearColour = m_colour;
        }
        display->Clear(kClearColour | kClearDepth | kClearStencil);
    }
}
