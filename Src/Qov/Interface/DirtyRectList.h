#pragma once
// DirtyRectList: a set of rectangles that never overlap one another. Adding a rectangle cuts it against the ones
// already there (and trims or drops those it covers across a whole side), so every pixel of the union is named
// exactly once: a redraw or copy driven by the list touches each pixel at most once, however many invalidations
// hit it. Region caches keep their dirty areas in one; a canvas takes its changed and shown areas as one.
#include "Qov/KernelResources/PixelBuffer.h"

#include <cstdint>

namespace Qov
{
    struct DirtyRect
    {
        Rect rect;
        DirtyRect* next = nullptr;
        DirtyRect* previous = nullptr;
    };

    class DirtyRectList
    {
    public:
        // A doubly linked list of rectangles, each node allocated alone.
        struct List
        {
            DirtyRect* first = nullptr;
            DirtyRect* last = nullptr;
            int32_t count = 0;
        };

        DirtyRectList() = default;
        ~DirtyRectList();
        DirtyRectList(const DirtyRectList&) = delete;
        DirtyRectList& operator=(const DirtyRectList&) = delete;

        // Merges one rectangle into the set. Ignored when x or y is negative or the rectangle is empty.
        void Add(const Rect& rect);
        // Queues a rectangle (same rule) without merging it; MergePending brings it in.
        void Queue(const Rect& rect);
        // Merges every queued rectangle into the set.
        void MergePending();
        // The smallest rectangle covering the set; (0, 0, 0, 0) for an empty one.
        Rect Bounds() const;

        // List maintenance on the set: Append links a node last; Remove unlinks a node and frees it.
        void Append(DirtyRect* node);
        void Remove(DirtyRect* node);
        // Frees every node of the set and of the queue.
        void Clear();

        const DirtyRect* First() const { return m_set.first; }
        int32_t GetCount() const { return m_set.count; }
        bool IsEmpty() const { return m_set.count == 0; }
        int32_t GetPendingCount() const { return m_pending.count; }

    private:
        static void Link(List& list, DirtyRect* node);
        static void Unlink(List& list, DirtyRect* node);
        static void FreeAll(List& list);
        void Put(int32_t x, int32_t y, int32_t width, int32_t height);
        // Runs the merge loop until the queue is empty.
        void Merge();

        List m_set;
        List m_pending;
    };
}
