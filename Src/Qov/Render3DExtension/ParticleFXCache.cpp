/*
 * Collects item and matrix pairs in an array and draws them in the order they were added. Reset
 * and BeginView only set the count back to zero, so storage grown for one view serves the next.
 * The item pointers are borrowed, so the items must still exist when Flush runs.
 */
#include "Qov/Render3DExtension/ParticleFXCache.h"

#include "Qov/Render3DExtension/ParticleFXEmitter.h"
#include "Qov/RenderSystem/Display.h"

namespace Qov
{
    ParticleFXCache::ParticleFXCache() : RenderingCache(PooledString(kName), kOrder) {}

    void ParticleFXCache::Reset() { m_count = 0; }

    void ParticleFXCache::BeginView(Display*, Layer*) { m_count = 0; }

    uint32_t ParticleFXCache::Add(ParticleFxRenderItem* item, const Matrix4& matrix)
    {
        if (m_count == m_capacity)
        {
            // Rounds up to the next multiple of kGrowth: a count of 0 gives 128 entries, 128 gives
            // 256.
            const uint32_t capacity = (m_count / kGrowth + 1) * kGrowth;
            std::unique_ptr<Entry[]> grown(new Entry[capacity]);
            for (uint32_t i = 0; i < m_count; ++i)
                grown[i] = m_entries[i];
            m_entries = std::move(grown);
            m_capacity = capacity;
        }
        m_entries[m_count].matrix = matrix;
        m_entries[m_count].item = item;
        return ++m_count;
    }

    void ParticleFXCache::Flush(Display* display, Layer* viewport)
    {
        if (!display)
            return;
        display->EnableBlendCached(true);
        display->EnableDepthWriteCached(false);
        display->EnableLightingCached(false);
        for (uint32_t i = 0; i < m_count; ++i)
            m_entries[i].item->Render(*display, viewport, m_entries[i].matrix);
        // Lighting stays off: whatever draws next sets it up as it needs.
        display->EnableDepthWriteCached(true);
        display->EnableBlendCached(false);
    }
}
