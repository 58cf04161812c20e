/*
 * Lets a region keep a picture that is redrawn only where it changed, in one pass per frame.
 * Invalidations, fade changes and the first size only record what is wanted and queue the cache.
 * The registry's Update then has queued caches get their buffer, draw the owner into it, upload
 * the result to the canvas and step the opacity, queueing again while a fade is unfinished. A
 * global pointer ties caches to the registry, so the registry must exist before a cache is built
 * for that cache to be queued. A removed cache can outlive its owner and deletes itself, so its
 * pointer must not be used after Remove or Update.
 */
#include "Qov/Interface/RegionCache.h"

#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/Region.h"

#include <algorithm>
#include <cstring>

namespace Qov::UI
{
    namespace
    {
        RegionCacheRegistry* g_regionCacheRegistry = nullptr;
        DialogLayerInfo g_dialogLayerInfo;

        // Integer division drops the remainder: with step 64, 65 gives 128 / 64 * 64 = 128, while
        // 64 stays 64 and 0 stays 0. Expects a value that is not negative.
        int64_t RegionCacheRoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }
    }

    void SetDialogLayerInfo(const DialogLayerInfo& info) { g_dialogLayerInfo = info; }

    PooledString DialogLayerName(Region* dialog)
    {
        if (!dialog)
            return PooledString();
        return g_dialogLayerInfo.name ? g_dialogLayerInfo.name(dialog) : dialog->GetName();
    }

    int32_t DialogLayerDepth(Region* dialog)
    {
        return dialog && g_dialogLayerInfo.depth ? g_dialogLayerInfo.depth(dialog) : 0;
    }

    // ---- RegionCache ----

    RegionCache::RegionCache(Region* owner) : m_owner(owner)
    {
        m_position = owner->GetPosition();
        if (owner->HasFlag(RegionFlag::kVisible))
            m_flags |= kVisible;
        // Joining comes before Resize because Resize queues the cache, and Queue does nothing
        // until m_registered is set.
        if (RegionCacheRegistry* registry = RegionCacheRegistry::Get())
        {
            registry->Register(this);
            m_registered = true;
        }
        m_allocated = Resize(owner->GetSize());
    }

    RegionCache::~RegionCache()
    {
        delete m_canvas;
        m_canvas = nullptr;
        if (m_registered && g_regionCacheRegistry)
            g_regionCacheRegistry->Unregister(this);
    }

    void RegionCache::MakeCanvas()
    {
        Region* dialog = m_owner ? m_owner->GetTopLevel() : nullptr;
        PooledString name("?");
        int32_t order = m_depthOverride;
        // An override of 0 means none is set. Any other value wins over the dialog's depth and
        // leaves the layer named "?".
        if (dialog && m_depthOverride == 0)
        {
            name = DialogLayerName(dialog);
            order = DialogLayerDepth(dialog);
        }
        m_canvas = new Canvas(name, order, (m_flags & kVisible) != 0);
        m_canvas->Create({0, 0}, {0, 0, m_pixels.GetWidth(), m_pixels.GetHeight()});
        // A canvas replaced during a fade takes over the current opacity and position, so growing
        // the buffer does not restart the fade.
        m_canvas->SetOpacity(m_opacity);
        m_canvas->SetPosition(m_position);
    }

    bool RegionCache::Resize(const Size& size)
    {
        if (m_pixels.GetData())
            return ResizeBuffer(size);
        // Nothing to draw into yet: the size is kept for the first draw, which the queue brings.
        m_owed = size;
        m_owing = true;
        Queue();
        // Only the side limit can be judged here. Whether memory could be had is known after
        // Allocate, which then overwrites m_allocated.
        return std::max(0, size.width) <= kMaxSide && std::max(0, size.height) <= kMaxSide;
    }

    void RegionCache::Allocate()
    {
        if (!m_owing)
            return;
        // Cleared even if the allocation fails, so a failed size is not tried again until the next
        // Resize.
        m_owing = false;
        m_allocated = ResizeBuffer(m_owed);
    }

    bool RegionCache::ResizeBuffer(const Size& size)
    {
        const int64_t width = std::max(0, size.width), height = std::max(0, size.height);
        bool fits = width <= kMaxSide && height <= kMaxSide;
        // One side being too small replaces the whole buffer, and the canvas with it, since the
        // canvas is made to the buffer's size. A 100 by 30 request gives 128 by 64; 120 by 60 then
        // fits in place, but 130 by 60 needs a new buffer of 192 by 64.
        if (fits && (m_pixels.GetWidth() < width || m_pixels.GetHeight() < height))
        {
            m_pixels.Free();
            delete m_canvas;
            m_canvas = nullptr;
            const int64_t bufferWidth = RegionCacheRoundUp(width, kGrowthStep), bufferHeight = RegionCacheRoundUp(height, kGrowthStep);
            if (m_pixels.Create({int32_t(bufferWidth), int32_t(bufferHeight)}, 0, PixelBuffer::kARGB, nullptr, 0) &&
                m_pixels.GetData())
                MakeCanvas();
            else
            {
                m_pixels.Free();
                fits = false;
            }
        }
        if (m_pixels.GetData())
            m_pixels.ZeroPixels();
        m_used.Clear();
        // Whatever of the owner the buffer holds.
        const Rect area{0, 0, int32_t(std::min<int64_t>(width, m_pixels.GetWidth())),
                        int32_t(std::min<int64_t>(height, m_pixels.GetHeight()))};
        if (!area.IsEmpty())
        {
            m_used.Add(area);
            AddDirtyRect(area);
        }
        return fits;
    }

    void RegionCache::ClearPixels(const Rect& area)
    {
        // Clipping to the bounds keeps the memset inside the buffer. Rows are stepped by pitch,
        // which may exceed width times 4.
        const Rect r = Rect::Intersect(area, m_pixels.GetBounds());
        uint8_t* data = m_pixels.GetData();
        if (!data || r.IsEmpty())
            return;
        const int64_t pitch = m_pixels.GetPitch();
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            std::memset(data + pitch * y + int64_t(r.x) * 4, 0, size_t(r.width) * 4);
    }

    void RegionCache::AddDirtyRect(const Rect& rect)
    {
        // Even edges make neighbouring invalidations share edges, so they merge into few rectangles.
        Rect r = rect;
        // The edge moves before the size is evened, because moving it adds 1 to the size. For x 3
        // and width 4 this gives x 2 and width 5, then 6, covering 2 to 8 around the original 3 to
        // 7.
        if (r.x & 1)
        {
            r.x -= 1;
            r.width += 1;
        }
        if (r.y & 1)
        {
            r.y -= 1;
            r.height += 1;
        }
        r.width += r.width & 1;
        r.height += r.height & 1;
        m_dirty.Add(r);
        Queue();
    }

    void RegionCache::SetPosition(const Point& position)
    {
        m_position = position;
        if (m_canvas)
            m_canvas->SetPosition(position);
    }

    void RegionCache::SetVisible(bool visible)
    {
        if (((m_flags & kVisible) != 0) == visible)
            return;
        m_flags = uint8_t(visible ? (m_flags | kVisible) : (m_flags & ~kVisible));
        if (m_canvas)
            m_canvas->SetEnabled(visible);
        // Hiding disables the canvas at once, but the opacity still has to be run down by Update,
        // so that a later show fades in from where it got to.
        Queue();
    }

    void RegionCache::SetFadeTarget(float target)
    {
        if (target == m_fadeTarget)
            return;
        m_fadeTarget = target;
        Queue();
    }

    void RegionCache::Remove()
    {
        m_owner = nullptr;
        // Clearing kVisible sends Update down its fade-out branch. The canvas stays enabled
        // meanwhile, so the last picture remains on screen while it fades.
        m_flags = uint8_t((m_flags & ~kVisible) | kDeleteWhenFaded);
        // Nothing would ever run the fade of a cache outside a registry.
        if (!m_registered || !g_regionCacheRegistry)
        {
            delete this;
            return;
        }
        Queue();
    }

    void RegionCache::Queue()
    {
        // The flag keeps a cache to one entry in the queue, since the registry does not check for
        // duplicates.
        if (m_flags & kQueued || !m_registered || !g_regionCacheRegistry)
            return;
        g_regionCacheRegistry->Queue(this);
        m_flags |= kQueued;
    }

    void RegionCache::Update(float frameTime)
    {
        // Cleared first, so that work requested during this update, such as an invalidation from a
        // draw hook, queues the cache for the next frame.
        m_flags &= uint8_t(~kQueued);
        // A removed cache has no owner left to draw, so it gets no buffer. If it never had a
        // canvas, it is deleted just below without a fade.
        if (!(m_flags & kDeleteWhenFaded))
            Allocate();
        if (!m_canvas)
        {
            m_dirty.Clear();
            if (m_flags & kDeleteWhenFaded)
                delete this;
            return;
        }
        m_dirty.MergePending();
        if (!m_dirty.IsEmpty() && !(m_flags & kDeleteWhenFaded) && m_owner)
        {
            const Rect owner{0, 0, m_owner->GetWidth(), m_owner->GetHeight()};
            // A control drawn for the first time may reach beyond what was dirty and widen it during the draw: the
            // wider area is drawn once more, so that none of the control is left out of the picture.
            Rect drawn{};
            for (int pass = 0; pass < 2; ++pass)
            {
                m_dirty.MergePending();
                // Evened rectangles can reach past the owner or the buffer, hence both
                // intersections. The second pass runs only if this area is no longer inside what
                // was drawn: after drawing 10 by 10, a child widening it to 30 by 10 causes one
                // more draw.
                const Rect clip = Rect::Intersect(Rect::Intersect(m_dirty.Bounds(), owner), m_pixels.GetBounds());
                if (clip.IsEmpty() || Rect::Intersect(clip, drawn) == clip)
                    break;
                // The draw hooks blend onto what the buffer holds: the old picture goes first, or a changed text
                // or a translucent frame would be painted over its earlier self.
                ClearPixels(clip);
                // Draw adds the region's own position to the origin, so the negated position puts
                // an owner at 300, 200 at 0, 0 in the buffer.
                m_owner->Draw(this, Point{-m_owner->GetX(), -m_owner->GetY()}, clip);
                drawn = clip;
            }
            m_canvas->Upload(m_dirty, m_used, m_pixels.GetData(), m_pixels.GetPitch() / 4);
        }
        m_dirty.Clear();

        // At 100 per second a frame of 0.005 s moves the opacity by 0.5, and one of 0.01 s or
        // longer completes a full fade. The min and max below land exactly on the target, which
        // lets the float comparison end the queueing.
        const float step = kFadeRate * frameTime;
        if (m_flags & kVisible)
        {
            if (m_opacity < m_fadeTarget)
                m_opacity = std::min(m_opacity + step, m_fadeTarget);
            else if (m_opacity > m_fadeTarget)
                m_opacity = std::max(m_opacity - step, m_fadeTarget);
            m_canvas->SetOpacity(m_opacity);
            if (m_opacity != m_fadeTarget)
                Queue();
            return;
        }
        if (m_opacity > 0.0f)
        {
            m_opacity = std::max(m_opacity - step, 0.0f);
            m_canvas->SetOpacity(m_opacity);
            if (m_opacity > 0.0f)
            {
                Queue();
                return;
            }
        }
        // Faded out (or never faded in): hidden, and gone when removed.
        m_canvas->SetEnabled(false);
        if (m_flags & kDeleteWhenFaded)
            delete this;
    }

    // ---- RegionCacheRegistry ----

    RegionCacheRegistry::RegionCacheRegistry() { g_regionCacheRegistry = this; }

    RegionCacheRegistry::~RegionCacheRegistry()
    {
        // Owners that still hold a cache drop it first (which only marks it), then every cache goes.
        for (RegionCache* cache : std::vector<RegionCache*>(m_caches))
            if (Region* owner = cache->GetOwner(); owner && owner->GetCache() == cache)
                owner->DestroyCache();
        // Each cache's destructor calls Unregister, which erases from m_caches, so the deletion
        // walks a list of its own. The global pointer is cleared only afterwards: without it,
        // Remove in the loop above would delete caches at once and leave their pointers behind in
        // the list.
        std::vector<RegionCache*> caches;
        caches.swap(m_caches);
        m_queue.clear();
        for (RegionCache* cache : caches)
            delete cache;
        if (g_regionCacheRegistry == this)
            g_regionCacheRegistry = nullptr;
    }

    RegionCacheRegistry* RegionCacheRegistry::Get() { return g_regionCacheRegistry; }

    bool RegionCacheRegistry::IsRegistered(const RegionCache* cache) const
    {
        return std::find(m_caches.begin(), m_caches.end(), cache) != m_caches.end();
    }

    void RegionCacheRegistry::Register(RegionCache* cache)
    {
        if (cache && !IsRegistered(cache))
            m_caches.push_back(cache);
    }

    void RegionCacheRegistry::Queue(RegionCache* cache)
    {
        if (cache)
            m_queue.push_back(cache);
    }

    void RegionCacheRegistry::Unregister(RegionCache* cache)
    {
        std::erase(m_caches, cache);
        std::erase(m_queue, cache);
        // The run in progress is being iterated, so the entry is set to null and skipped rather
        // than erased, which would shift the entries after it.
        if (m_running)
            std::replace(m_running->begin(), m_running->end(), cache, static_cast<RegionCache*>(nullptr));
    }

    void RegionCacheRegistry::Update(float frameTime)
    {
        std::vector<RegionCache*> run;
        // Swapping empties the queue before the run, so a cache that queues itself while running
        // waits for the next call instead of extending this loop.
        run.swap(m_queue);
        std::vector<RegionCache*>* outer = m_running;
        m_running = &run;
        for (RegionCache* cache : run)
            if (cache)
                cache->Update(frameTime);
        m_running = outer;
    }
}
