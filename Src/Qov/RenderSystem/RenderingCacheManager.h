#pragma once
// RenderingCacheManager: the caches of the render kernel in one list sorted by order.
#include "Qov/KernelStandard/Containers/ListNode.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>

namespace Qov
{
    class Display;
    class Layer;
    class RenderingCache;

    class RenderingCacheManager
    {
    public:
        RenderingCacheManager();
        // Resets and detaches every cache still attached; their owners release them.
        ~RenderingCacheManager();
        RenderingCacheManager(const RenderingCacheManager&) = delete;
        RenderingCacheManager& operator=(const RenderingCacheManager&) = delete;

        void AddCache(RenderingCache* cache);
        void RemoveCache(RenderingCache* cache);
        RenderingCache* FindCache(const PooledString& name) const;
        void BeginCaches(Display* display, Layer* viewport);
        void FlushCaches(Display* display, Layer* viewport);
        uint32_t GetCacheCount() const { return m_count; }

    protected:
        void DetachCaches();

    private:
        IListNode m_head;
        uint32_t m_count = 0;
    };
}
