#pragma once
// Element: anything a layer can queue and draw. The render walk stamps an element with the kernel's frame word
// and the display's frame number when it is drawn, and the viewport later hands each queued item back to its
// element's Draw.
#include <cstdint>

namespace Qov
{
    class Display;
    class Layer;
    struct RenderItem;

    class Element
    {
    public:
        Element() = default;
        Element(const Element&) = default;
        Element& operator=(const Element&) = default;
        virtual ~Element() = default;

        // Frame stamp = the render kernel's frame word.
        virtual void MarkFrame();
        virtual void SetContext(uint32_t word) { m_contextStamp = word; }
        // Draws the item this element queued on the layer; nothing for a bare element.
        virtual void Draw(Display* display, Layer* layer, const RenderItem& item);

        uint32_t GetFrameStamp() const { return m_frameStamp; }
        uint32_t GetContextStamp() const { return m_contextStamp; }

        // The frame word every render kernel advances once per frame.
        static uint32_t GetRenderFrame();
        static void AdvanceRenderFrame();

    private:
        uint32_t m_frameStamp = 0;
        uint32_t m_contextStamp = 0;
    };
}
