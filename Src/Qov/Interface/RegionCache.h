#pragma once
// RegionCache: the drawing cache of a region. It keeps the picture of its owner and the owner's subtree in a private
// pixel buffer and shows it through a canvas layer. Invalidations add dirty rectangles (in the owner's coordinates);
// once a frame the registry lets every queued cache redraw only its dirty area into the buffer, copy it to the
// canvas, and step the fade of the canvas opacity. The registry (one, owned by the desktop) keeps every cache and
// the queue of those with work.
#include "Qov/Interface/DirtyRectList.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class Canvas;
}

namespace Qov::UI
{
    class Region;

    class RegionCache
    {
    public:
        enum Flags : uint8_t
        {
            kQueued = 1,
            kVisible = 2,
            kDeleteWhenFaded = 4
        };
        // Buffers grow in steps of this many pixels on each side and never shrink.
        static constexpr int32_t kGrowthStep = 64;
        // The largest buffer side: a region larger than this (descriptions can ask for anything) gets no cache, and
        // a cache resized beyond it keeps its buffer and draws only what fits.
        static constexpr int32_t kMaxSide = 8192;
        // Opacity change per second of frame time.
        static constexpr float kFadeRate = 100.0f;

        // Takes the owner's position, size and Visible bit, and joins the registry. IsAllocated tells whether the
        // buffer could be had (Region::CreateCache deletes a cache that could not).
        explicit RegionCache(Region* owner);
        ~RegionCache();
        RegionCache(const RegionCache&) = delete;
        RegionCache& operator=(const RegionCache&) = delete;

        // Grows the buffer (and makes a new canvas) when the size does not fit, clears the picture and marks the
        // whole area dirty. False when the size needs a buffer beyond kMaxSide or memory could not be had; an
        // existing buffer is kept then and drawing is clipped to it.
        // The buffer is not had until the cache is first drawn (or its picture or canvas asked for): a region that
        // is built but never shown (a dialog read by a tool, a menu never opened) costs no picture.
        bool Resize(const Size& size);
        // Widens the rectangle to even coordinates and sizes, adds it to the dirty list and queues the cache.
        void AddDirtyRect(const Rect& rect);
        // Moves the canvas layer.
        void SetPosition(const Point& position);
        // Shows or hides the canvas (when the bit changes) and queues the cache.
        void SetVisible(bool visible);
        void SetFadeTarget(float target);
        // Fades the canvas out; the cache then deletes itself. The owner is not touched again.
        void Remove();
        void Queue();
        // One frame's work: redraws and copies the dirty area, steps the fade. May delete the cache.
        void Update(float frameTime);
        // The layer order of a canvas whose owner has no top-level ancestor.
        void SetDepthOverride(int32_t depth) { m_depthOverride = depth; }
        int32_t GetDepthOverride() const { return m_depthOverride; }

        bool IsAllocated() const { return m_allocated; }
        // Whether the buffer is had already (it is not until the first draw).
        bool HoldsPicture() const { return m_pixels.GetData() != nullptr; }
        Region* GetOwner() const { return m_owner; }
        // The picture the owner's draw hooks paint into (0xAARRGGBB, format 2).
        PixelBuffer& GetPixels()
        {
            Allocate();
            return m_pixels;
        }
        Canvas* GetCanvas() const
        {
            const_cast<RegionCache*>(this)->Allocate();
            return m_canvas;
        }
        Point GetPosition() const { return m_position; }
        float GetOpacity() const { return m_opacity; }
        float GetFadeTarget() const { return m_fadeTarget; }
        uint8_t GetFlags() const { return m_flags; }
        const DirtyRectList& GetDirtyList() const
        {
            const_cast<RegionCache*>(this)->Allocate();
            return m_dirty;
        }
        const DirtyRectList& GetUsedArea() const
        {
            const_cast<RegionCache*>(this)->Allocate();
            return m_used;
        }

    private:
        // A canvas over the whole buffer, named and ordered after the owner's top-level dialog.
        void MakeCanvas();
        // Has the buffer for the size last asked for, when it is still owed.
        void Allocate();
        // Grows the buffer (and canvas) to the size, clears it and marks it dirty: Resize's work once the buffer is had.
        bool ResizeBuffer(const Size& size);
        // Zeroes the buffer's pixels inside the area (clipped to the buffer).
        void ClearPixels(const Rect& area);

        PixelBuffer m_pixels;
        Region* m_owner;
        Point m_position{0, 0};
        Canvas* m_canvas = nullptr;
        DirtyRectList m_dirty;
        DirtyRectList m_used;
        int32_t m_depthOverride = 0;
        float m_opacity = 0.0f;
        float m_fadeTarget = 1.0f;
        uint8_t m_flags = 0;
        bool m_allocated = true;
        // A size asked for while the buffer was not had yet, and whether it is still owed.
        Size m_owed{0, 0};
        bool m_owing = false;
        bool m_registered = false;
    };

    // What a cache's canvas takes from its owner's top-level dialog: the name of the dialog's description and its
    // depth (the layer order). Dialogs install their own answers; until then a dialog is named by its Name and sits
    // at depth 0.
    struct DialogLayerInfo
    {
        PooledString (*name)(Region* dialog) = nullptr;
        int32_t (*depth)(Region* dialog) = nullptr;
    };
    void SetDialogLayerInfo(const DialogLayerInfo& info);
    PooledString DialogLayerName(Region* dialog);
    int32_t DialogLayerDepth(Region* dialog);

    class RegionCacheRegistry
    {
    public:
        // Becomes the registry that new caches join.
        RegionCacheRegistry();
        // Deletes every cache still registered (their owners lose them first).
        ~RegionCacheRegistry();
        RegionCacheRegistry(const RegionCacheRegistry&) = delete;
        RegionCacheRegistry& operator=(const RegionCacheRegistry&) = delete;

        static RegionCacheRegistry* Get();

        void Register(RegionCache* cache);
        void Queue(RegionCache* cache);
        // Takes the cache off both lists (and off the run in progress).
        void Unregister(RegionCache* cache);
        // Runs every queued cache's update once, in queue order; a cache that queues itself again is run next frame.
        void Update(float frameTime);

        size_t GetCount() const { return m_caches.size(); }
        const std::vector<RegionCache*>& GetQueue() const { return m_queue; }
        bool IsRegistered(const RegionCache* cache) const;

    private:
        std::vector<RegionCache*> m_caches;
        std::vector<RegionCache*> m_queue;
        std::vector<RegionCache*>* m_running = nullptr;
    };
}
