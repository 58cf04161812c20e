/*
 * Keeps draw caches in a circular list sorted by ascending order and runs them in that order at
 * the start and flush of a view. Each attached cache points back to its manager, and both sides
 * undo the link: a dying cache removes itself, and a dying manager detaches what is left. The
 * manager does not own caches, so detaching never deletes one.
 */
#include "Qov/RenderSystem/RenderingCache.h"

#include "Qov/RenderSystem/RenderingCacheManager.h"

namespace Qov
{
    RenderingCache::RenderingCache(const PooledString& name, float order) : m_name(name), m_order(order) {}

    RenderingCache::~RenderingCache()
    {
        if (m_manager)
            m_manager->RemoveCache(this);
    }

    void RenderingCache::SetManager(RenderingCacheManager* manager) { m_manager = manager; }
    void RenderingCache::PreFlush(Display*, Layer*) {}

    void RenderingCache::FlushAndRestart(Display* display, Layer* viewport)
    {
        Flush(display, viewport);
        BeginView(display, viewport);
    }

    void RenderingCache::LayerBegin(Display*, Layer*, bool) {}
    void RenderingCache::LayerEnd(Display*, Layer*, bool) {}

    void RenderingCache::SetOrder(float order)
    {
        m_order = order;
        // The list is sorted only on insertion, so a new order needs a removal and a fresh
        // insertion. The local copy of the pointer is essential, because RemoveCache clears
        // m_manager.
        if (RenderingCacheManager* manager = m_manager)
        {
            manager->RemoveCache(this);
            manager->AddCache(this);
        }
    }

    RenderingCacheManager::RenderingCacheManager() { m_head.MakeHead(); }

    RenderingCacheManager::~RenderingCacheManager() { DetachCaches(); }

    void RenderingCacheManager::DetachCaches()
    {
        // Takes the first cache until the head points to itself. Clearing the manager pointer
        // keeps a cache that lives longer from calling a dead manager in its destructor.
        while (m_head.next != &m_head)
        {
            auto* cache = static_cast<RenderingCache*>(m_head.next);
            cache->Unlink();
            --m_count;
            cache->Reset();
            cache->SetManager(nullptr);
        }
    }

    // Goes in before the first cache whose order is not lower, so among equals the newest comes
    // first: adding 2 to orders 1, 2, 3 puts it ahead of the old 2. The cache must not be in a
    // list already.
    void RenderingCacheManager::AddCache(RenderingCache* cache)
    {
        if (!cache)
            return;
        IListNode* position = m_head.next;
        while (position != &m_head && static_cast<RenderingCache*>(position)->GetOrder() < cache->GetOrder())
            position = position->next;
        cache->LinkBefore(position);
        ++m_count;
        cache->SetManager(this);
    }

    // Searches by address, so a cache this manager does not hold, or null, is left alone and the
    // count stays right.
    void RenderingCacheManager::RemoveCache(RenderingCache* cache)
    {
        for (IListNode* node = m_head.next; node != &m_head; node = node->next)
            if (node == cache)
            {
                cache->Unlink();
                --m_count;
                cache->SetManager(nullptr);
                return;
            }
    }

    RenderingCache* RenderingCacheManager::FindCache(const PooledString& name) const
    {
        for (IListNode* node = m_head.next; node != &m_head; node = node->next)
            if (static_cast<RenderingCache*>(node)->GetName() == name)
                return static_cast<RenderingCache*>(node);
        return nullptr;
    }

    void RenderingCacheManager::BeginCaches(Display* display, Layer* viewport)
    {
        // The next pointer is read after the call, so a cache must not leave or move in the list
        // during its own callback; the same holds for FlushCaches.
        for (IListNode* node = m_head.next; node != &m_head; node = node->next)
            static_cast<RenderingCache*>(node)->BeginView(display, viewport);
    }

    void RenderingCacheManager::FlushCaches(Display* display, Layer* viewport)
    {
        // Two passes, so that each cache has had its PreFlush before the first one flushes.
        for (IListNode* node = m_head.next; node != &m_head; node = node->next)
            static_cast<RenderingCache*>(node)->PreFlush(display, viewport);
        for (IListNode* node = m_head.next; node != &m_head; node = node->next)
            static_cast<RenderingCache*>(node)->Flush(display, viewport);
    }
}
