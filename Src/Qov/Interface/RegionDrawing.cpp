// Region's side of drawing, invalidation, hit testing and its drawing cache. A region is not redrawn every frame:
// a change adds its clipped screen rectangle to the dirty list of the nearest ancestor that owns a cache, and the
// cache draws its owner, clipped to the dirty area, once a frame.
#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResources/BitmapBaseResource.h"

#include <new>

namespace Qov::UI
{
    namespace
    {
        bool RegionDrawContains(const Rect& r, const Point& p)
        {
            return p.x >= r.x && p.y >= r.y && int64_t(p.x) < int64_t(r.x) + r.width &&
                   int64_t(p.y) < int64_t(r.y) + r.height;
        }

        bool RegionDrawOverlap(const Rect& a, const Rect& b) { return !Rect::Intersect(a, b).IsEmpty(); }

        // A region's rectangle placed at its parent's origin, and the part of it inside the clip.
        struct RegionPlacement
        {
            Rect own;
            Rect visible;
            Point Origin() const { return Point{own.x, own.y}; }
        };

        RegionPlacement RegionPlace(const Rect& rect, const Point& origin, const Rect& clip)
        {
            const Rect own{rect.x + origin.x, rect.y + origin.y, rect.width, rect.height};
            return {own, Rect::Intersect(own, clip)};
        }

        // Tabs are never hit themselves, only their pages and buttons.
        bool RegionIsTab(Region* region)
        {
            static const PooledString tab("Tab");
            return region->GetClassName() == tab;
        }
    }

    // ---- Invalidation. ----

    void Region::Invalidate()
    {
        const Point screen = GetScreenPosition();
        InvalidateRect(Rect{screen.x, screen.y, m_rect.width, m_rect.height});
    }

    void Region::InvalidateRect(const Rect& screen)
    {
        // The regions between this one and the cache owner, this one first.
        Region* path[FocusChain::kCapacity];
        int count = 0;
        Region* owner = this;
        for (; owner && !owner->m_cache; owner = owner->m_parent)
        {
            if (count == FocusChain::kCapacity)
                return;
            path[count++] = owner;
        }
        if (!owner)
            return;
        // Caches belong to top-level regions: the owner's position is a screen position.
        Rect clip = owner->m_rect;
        Rect r = Rect::Intersect(screen, clip);
        if (r.IsEmpty())
            return;
        Region* previous = owner;
        Point origin = owner->GetPosition();
        while (count > 0)
        {
            Region* region = path[--count];
            const Point offset = previous->GetClientOffset();
            const Rect placed{origin.x + offset.x + region->m_rect.x, origin.y + offset.y + region->m_rect.y,
                              region->m_rect.width, region->m_rect.height};
            clip = Rect::Intersect(clip, placed);
            r = Rect::Intersect(r, clip);
            if (r.IsEmpty())
                return;
            origin = Point{placed.x, placed.y};
            previous = region;
        }
        r.x -= owner->m_rect.x;
        r.y -= owner->m_rect.y;
        owner->m_cache->AddDirtyRect(r);
    }

    void Region::InvalidateChildren()
    {
        for (Region* child = m_firstChild; child; child = child->m_next)
            if (child->IsRealRegion() && child->HasFlag(RegionFlag::kVisible))
                child->InvalidateWhenShown();
    }

    // ---- Drawing. ----

    void Region::Draw(RegionCache* target, const Point& origin, const Rect& clip)
    {
        const Point position{m_rect.x + origin.x, m_rect.y + origin.y};
        const Rect visible = Rect::Intersect({position.x, position.y, m_rect.width, m_rect.height}, clip);
        DrawBack(target, position, visible);
        DrawContent(target, position, visible);
        if (m_firstChild)
            DrawChildren(target, origin, visible);
        DrawFront(target, position, visible);
        m_state |= RegionState::kDrawn;
        m_flags &= ~RegionFlag::kPendingDraw;
    }

    void Region::DrawChildren(RegionCache* target, const Point& origin, const Rect& clip)
    {
        const RegionPlacement at = RegionPlace(m_rect, origin, clip);
        if (at.visible.IsEmpty())
            return;
        // Children are placed in client coordinates (a scrolled list shifts them).
        const Point offset = GetClientOffset();
        const Point inner{at.own.x + offset.x, at.own.y + offset.y};
        for (Region* child = m_firstChild; child; child = child->m_next)
        {
            if (!child->HasFlag(RegionFlag::kVisible))
                continue;
            const Rect placed = RegionPlace(child->m_rect, inner, at.own).own;
            // A child waiting for its first draw shows wherever it lies in its parent, even outside the clip.
            // Nothing invalidated it when it was shown or moved, and after this draw it no longer waits: it is
            // invalidated now, so that its cache draws all of it and puts all of it on screen, not only what lies
            // in the areas that happened to be dirty.
            const bool pending = child->HasFlag(RegionFlag::kPendingDraw);
            if (RegionDrawOverlap(placed, pending ? at.own : at.visible))
            {
                if (pending)
                    child->Invalidate();
                child->Draw(target, inner, at.visible);
            }
        }
    }

    // ---- Hit testing. ----

    Region* Region::FindRegionAt(Region* start, const Point& point, const Point& origin, const Rect& clip, int mode)
    {
        for (Region* candidate = start; candidate; candidate = candidate->m_previous)
        {
            if (!candidate->HasFlag(RegionFlag::kVisible) ||
                candidate->HasFlag(RegionFlag::kClosed | RegionFlag::kDragged))
                continue;
            const RegionPlacement at = RegionPlace(candidate->m_rect, origin, clip);
            const Rect& placed = at.own;
            const Rect& visible = at.visible;
            if (visible.IsEmpty() || !RegionDrawContains(visible, point))
                continue;
            if (candidate->HasFlag(RegionFlag::kHasMask))
            {
                const Point local{point.x - placed.x, point.y - placed.y};
                const Size mask = candidate->GetMaskSize();
                if (local.x >= mask.width || local.y >= mask.height ||
                    (candidate->GetMaskPixel(local) & 0xFFFFFFu) == 0)
                    continue;
            }
            if (candidate->m_lastChild)
            {
                const Point offset = candidate->GetClientOffset();
                if (Region* child = FindRegionAt(candidate->m_lastChild, point,
                                                 Point{placed.x + offset.x, placed.y + offset.y}, visible, mode))
                    return child;
            }
            if ((!(mode & 1) || candidate->HasFlag(RegionFlag::kInput)) &&
                (!(mode & 2) || candidate->HasFlag(RegionFlag::kDropTarget)) && !RegionIsTab(candidate))
                return candidate;
        }
        return nullptr;
    }

    Size Region::GetMaskSize()
    {
        auto* bitmap = dynamic_cast<BitmapBaseResource*>(m_mask.resource);
        if (!bitmap)
            return Size{0, 0};
        // Locked only for the question when the region does not hold the mask locked.
        if (!m_maskLock && bitmap->Lock() != RES_OK)
            return Size{0, 0};
        const Rect area = bitmap->GetArea();
        if (!m_maskLock)
            bitmap->Unlock();
        return Size{area.width, area.height};
    }

    uint32_t Region::GetMaskPixel(const Point& point)
    {
        auto* bitmap = dynamic_cast<BitmapBaseResource*>(m_mask.resource);
        if (!bitmap || point.x < 0 || point.y < 0)
            return 0;
        if (!m_maskLock && bitmap->Lock() != RES_OK)
            return 0;
        uint32_t colour = 0;
        const Rect area = bitmap->GetArea();
        const PixelBuffer* pixels = bitmap->GetBitmap();
        if (pixels && point.x < area.width && point.y < area.height)
        {
            const Point at{area.x + point.x, area.y + point.y};
            if (RegionDrawContains(pixels->GetBounds(), at))
                colour = pixels->GetPixel(at);
        }
        if (!m_maskLock)
            bitmap->Unlock();
        return colour;
    }

    // ---- The drawing cache. ----

    void Region::CreateCache()
    {
        if (m_cache)
            return;
        auto* cache = new (std::nothrow) RegionCache(this);
        if (cache && !cache->IsAllocated())
        {
            delete cache;
            cache = nullptr;
        }
        m_cache = cache;
    }

    void Region::DestroyCache()
    {
        RegionCache* cache = m_cache;
        m_cache = nullptr;
        if (cache)
            cache->Remove();
    }

    void Region::CacheMoved()
    {
        if (m_cache)
            m_cache->SetPosition(GetPosition());
    }

    void Region::CacheResized()
    {
        if (m_cache)
            m_cache->Resize(GetSize());
    }

    void Region::CacheSetVisible(bool visible)
    {
        if (m_cache)
            m_cache->SetVisible(visible);
    }

    Layer* Region::SyncLayerDepth()
    {
        if (m_cache)
        {
            Canvas* canvas = m_cache->GetCanvas();
            if (canvas)
            {
                Region* dialog = GetTopLevel();
                canvas->SetPriority(DialogLayerDepth(dialog ? dialog : this));
            }
            return canvas;
        }
        Layer* layer = nullptr;
        for (Region* child = m_firstChild; child; child = child->m_next)
            layer = child->SyncLayerDepth();
        return layer;
    }

    void Region::SyncCacheVisibility(bool shown)
    {
        if (m_cache)
        {
            m_cache->SetVisible(HasFlag(RegionFlag::kVisible) && shown);
            return;
        }
        for (Region* child = m_firstChild; child; child = child->m_next)
            child->SyncCacheVisibility(shown);
    }

    void Region::SetCacheOpacity(float opacity)
    {
        if (m_cache && m_cache->GetFadeTarget() != opacity)
            m_cache->SetFadeTarget(opacity);
    }
}
