/*
 * Keeps one process-wide frame counter from which MarkFrame stamps an element; relaxed ordering
 * keeps the count exact but orders no other memory accesses.
 */
#include "Qov/RenderSystem/Element.h"

#include <atomic>

namespace Qov
{
    namespace
    {
        std::atomic<uint32_t> g_elementRenderFrame{0};
    }

    uint32_t Element::GetRenderFrame() { return g_elementRenderFrame.load(std::memory_order_relaxed); }
    void Element::AdvanceRenderFrame() { g_elementRenderFrame.fetch_add(1, std::memory_order_relaxed); }
    void Element::MarkFrame() { m_frameStamp = GetRenderFrame(); }
    void Element::Draw(Display*, Layer*, const RenderItem&) {}
}
