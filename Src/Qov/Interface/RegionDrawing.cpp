// Region's side of drawing, invalidation and its drawing cache. No region owns a cache yet (the cache, its canvas
// and the dirty lists come with the redraw machinery), so there is nowhere to add a dirty rectangle and nothing to
// paint into: invalidation adds nothing, and Draw only records that the region has been shown.
#include "Qov/Interface/Region.h"

namespace Qov::UI
{
    void Region::Invalidate() {}

    void Region::InvalidateRect(const Rect&) {}

    void Region::InvalidateChildren()
    {
        for (Region* child = m_firstChild; child; child = child->m_next)
            if (child->IsRealRegion() && child->HasFlag(RegionFlag::kVisible))
                child->InvalidateWhenShown();
    }

    void Region::Draw(RegionCache*, const Point&, const Rect&)
    {
        m_state |= RegionState::kDrawn;
        m_flags &= ~RegionFlag::kPendingDraw;
    }

    void Region::DrawChildren(RegionCache*, const Point&, const Rect&) {}

    void Region::DrawPending(RegionCache*, const Point&, const Rect&) {}

    void Region::CreateCache() {}

    void Region::DestroyCache() { m_cache = nullptr; }

    void Region::CacheMoved() {}

    void Region::CacheResized() {}

    void Region::CacheSetVisible(bool) {}

    Layer* Region::SyncLayerDepth()
    {
        Layer* layer = nullptr;
        for (Region* child = m_firstChild; child; child = child->m_next)
            layer = child->SyncLayerDepth();
        return layer;
    }

    void Region::SyncCacheVisibility(bool shown)
    {
        for (Region* child = m_firstChild; child; child = child->m_next)
            child->SyncCacheVisibility(shown);
    }

    void Region::SetCacheOpacity(float) {}
}
