/*
 * Prepares the display for 2-D drawing and partly undoes it afterwards. BeginDraw compares the
 * viewport, scissor and projection with the values cached in the display context and sends only
 * what differs, then sets the blend, depth and cull state. EndDraw relies on the wireframe setting
 * that BeginDraw saved, so the two must be called as a pair.
 */
#include "Qov/RenderSystem/Overlay.h"

#include "Qov/RenderSystem/Display.h"

#include <algorithm>

namespace Qov
{
    void Overlay::SetFullViewport(Display& display)
    {
        Display::DisplayContext* c = display.GetContext();
        DisplayRect full{0, 0, display.GetWidth(), display.GetHeight()};
        if (!(c->viewport == full))
        {
            display.SetViewport(full);
            display.SetScissor(full);
            // The cache has to follow each device call, or later comparisons would skip a change
            // that is needed.
            c->viewport = full;
            c->scissor = full;
        }
        else if (!(c->scissor == full))
        {
            display.SetScissor(full);
            c->scissor = full;
        }
    }

    void Overlay::BeginDraw()
    {
        Display* display = GetDisplay();
        if (!display)
            return;
        Display::DisplayContext* c = display->GetContext();
        SetFullViewport(*display);
        int32_t kind = m_unitProjection ? 1 : 0;
        // An 800 by 600 display gives 0, 800, 600, 0, -1000, 1000, so a resize alone makes the
        // comparison below fail and the projection is sent again.
        float values[6] = {0, static_cast<float>(display->GetWidth()), static_cast<float>(display->GetHeight()), 0,
                           -1000, 1000};
        if (m_unitProjection)
        {
            float unit[6] = {0, 1, 1, 0, -1, 1};
            std::copy(unit, unit + 6, values);
        }
        bool same = c->projectionKind == kind;
        for (int i = 0; i < 6 && same; ++i)
            same = c->projection[i] == values[i];
        if (!same)
        {
            c->projectionKind = kind;
            std::copy(values, values + 6, c->projection);
            display->SetOrthographic(values[0], values[1], values[2], values[3], values[4], values[5]);
        }
        display->ResetWorldMatrix();
        display->EnableLightingCached(false);
        if (c->flagsA & Display::DisplayContext::kAlphaTest)
        {
            display->EnableAlphaTest(false);
            c->flagsA &= static_cast<uint8_t>(~Display::DisplayContext::kAlphaTest);
        }
        display->EnableBlendCached(true);
        display->SetBlendFuncCached(4, 5);
        // Must be read before wireframe is switched off on the next line, or EndDraw would restore
        // the wrong setting.
        m_savedWireframe = (c->flagsA & Display::DisplayContext::kWireframe) != 0;
        display->SetWireframeCached(false);
        display->EnableDepthWriteCached(false);
        display->EnableDepthTestCached(false);
        display->SetCullModeCached(0);
    }

    void Overlay::EndDraw()
    {
        Display* display = GetDisplay();
        if (!display)
            return;
        display->SetWireframeCached(m_savedWireframe != 0);
        // Blending is switched off rather than restored; the depth, lighting and cull settings
        // stay as BeginDraw left them.
        display->EnableBlendCached(false);
    }
}
