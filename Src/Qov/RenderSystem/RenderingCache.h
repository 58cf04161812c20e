#pragma once
// RenderingCache: collects draw work during a view and issues it later in a better order. Kept by the render
// kernel's cache manager in ascending order and found there by name.
#include "Qov/KernelStandard/Containers/ListNode.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"

namespace Qov
{
    class Display;
    class Layer;
    class RenderingCacheManager;

    class RenderingCache : public IListNode, public virtual ReferenceCount
    {
    public:
        RenderingCache(const PooledString& name, float order);
        RenderingCache(const RenderingCache&) = delete;
        RenderingCache& operator=(const RenderingCache&) = delete;

        virtual void SetManager(RenderingCacheManager* manager);
        virtual void PreFlush(Display* display, Layer* viewport);
        virtual void Reset() = 0;
        virtual void BeginView(Display* display, Layer* viewport) = 0;
        virtual void Flush(Display* display, Layer* viewport) = 0;
        virtual void FlushAndRestart(Display* display, Layer* viewport);
        virtual void LayerBegin(Display* display, Layer* viewport, bool flag);
        virtual void LayerEnd(Display* display, Layer* viewport, bool flag);

        void SetOrder(float order);
        float GetOrder() const { return m_order; }
        const PooledString& GetName() const { return m_name; }
        RenderingCacheManager* GetManager() const { return m_manager; }

    protected:
        ~RenderingCache() override;

        PooledString m_name;
        float m_order;
        RenderingCacheManager* m_manager = nullptr;
        uint32_t m_word = 1;
    };
}
