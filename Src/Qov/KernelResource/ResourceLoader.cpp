/*
 * Carries a resource from a waiting queue through a load on the worker thread to the system's
 * completion list. Enqueue takes a reference and marks the resource Cached; the worker works out
 * all keys anew, pops the greatest, loads it with the mutex released and then gives the reference
 * back. The queue, the resource being loaded and the access count change under m_mutex, and each
 * waiter on m_changed tests its own condition. The destructor must end the thread before the array
 * goes, because Run still reads it while stopping.
 */
#include "Qov/KernelResource/ResourceLoader.h"

#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Threads/Thread.h"

#include <chrono>

namespace Qov
{
    ResourceLoader::ResourceLoader() : m_items(new Resource*[kCapacity])
    {
        // The thread starts last, since Run uses the mutex, the counters and the array at once.
        m_thread = new Thread(&ResourceLoader::ThreadBody, this, false);
        m_thread->Resume();
        m_thread->SetPriority(Thread::kPriorityNormal);
    }

    ResourceLoader::~ResourceLoader()
    {
        {
            // Set under the mutex, so the worker cannot test its condition just before the change
            // and then miss the notification.
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        delete m_thread; // waits for the thread to end
        m_thread = nullptr;
        delete[] m_items;
    }

    int ResourceLoader::ThreadBody(void* data)
    {
        static_cast<ResourceLoader*>(data)->Run();
        return 0;
    }

    void ResourceLoader::Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            // Work is taken only while no database holds the access lock; a stop ends the wait at once.
            m_changed.wait_for(lock, std::chrono::milliseconds(1000),
                               [this] { return m_stop || (m_count != 0 && m_accessLocks == 0); });
            if (m_stop)
                break;
            // The wait also ends after a second with its condition still false, and PopNext needs
            // a queue that is not empty.
            if (m_count == 0 || m_accessLocks != 0)
                continue;
            Resource* resource = PopNext();
            // Other threads can queue and remove during the load; m_current marks the resource
            // until the mutex is held again.
            lock.unlock();
            LoadOne(resource);
            lock.lock();
            m_current = nullptr;
            ++m_loads;
            m_changed.notify_all();
        }
        // Stop: the queue's references go.
        const std::uint32_t count = m_count;
        m_count = 0;
        lock.unlock();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            m_items[i]->SetState(ResourceState::Ready);
            m_items[i]->Release();
        }
    }

    Resource* ResourceLoader::PopNext()
    {
        // Keys grow with age, so all are computed anew against one time: created at 10 with time
        // value 2, popped at 15, gives 5 + 2 = 7.
        const float now = float(Resource::Now());
        for (std::uint32_t i = 0; i < m_count; ++i)
        {
            Resource* r = m_items[i];
            r->SetLoadKey((now - r->GetCreatedTime()) + r->GetTimeValue());
        }
        // The new keys may break the heap order. Items 0 to i - 1 already form a heap when MoveUp
        // adds item i.
        for (std::uint32_t i = 1; i < m_count; ++i)
            MoveUp(i);
        Resource* top = m_items[0];
        m_items[0] = m_items[m_count - 1];
        --m_count;
        if (m_count > 0)
            MoveDown(0);
        m_current = top;
        top->SetState(ResourceState::Loading);
        return top;
    }

    void ResourceLoader::LoadOne(Resource* resource)
    {
        resource->Load(0);
        if (resource->GetState() == ResourceState::Loaded)
        {
            if (ResourceSystem* system = ResourceSystem::Instance())
                system->AddCompleted(resource);
        }
        resource->Release();
    }

    void ResourceLoader::MoveUp(std::uint32_t index)
    {
        // The item is held aside while smaller parents slide down; from index 5 the path is 2,
        // then 0. An equal parent stays above.
        Resource* item = m_items[index];
        while (index > 0)
        {
            const std::uint32_t parent = (index - 1) / 2;
            if (!(m_items[parent]->GetLoadKey() < item->GetLoadKey()))
                break;
            m_items[index] = m_items[parent];
            index = parent;
        }
        m_items[index] = item;
    }

    void ResourceLoader::MoveDown(std::uint32_t index)
    {
        Resource* item = m_items[index];
        for (;;)
        {
            const std::uint32_t left = 2 * index + 1;
            if (left >= m_count)
                break;
            std::uint32_t child = left;
            const std::uint32_t right = left + 1;
            // On equal keys the right child is taken; index 1 has children 3 and 4.
            if (right < m_count && !(m_items[right]->GetLoadKey() < m_items[left]->GetLoadKey()))
                child = right;
            if (m_items[child]->GetLoadKey() < item->GetLoadKey())
                break;
            m_items[index] = m_items[child];
            index = child;
        }
        m_items[index] = item;
    }

    void ResourceLoader::Enqueue(Resource* resource)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // Test and state change share one lock, so two threads cannot queue the same resource
            // twice.
            if (m_count >= kCapacity || resource->GetState() == ResourceState::Cached)
                return;
            resource->AddRef();
            resource->SetState(ResourceState::Cached);
            m_items[m_count] = resource;
            MoveUp(m_count);
            ++m_count;
        }
        m_changed.notify_all();
    }

    bool ResourceLoader::RemoveLocked(Resource* resource)
    {
        std::uint32_t i = 0;
        while (i < m_count && m_items[i] != resource)
            ++i;
        if (i == m_count)
            return false;
        const float removedKey = resource->GetLoadKey();
        --m_count;
        if (i < m_count)
        {
            // The last item fills the gap. It may come from another branch, so it can be greater
            // than its new parent as well as smaller than its new children.
            m_items[i] = m_items[m_count];
            if (m_items[i]->GetLoadKey() < removedKey)
                MoveDown(i);
            else
                MoveUp(i);
        }
        return true;
    }

    bool ResourceLoader::Remove(Resource* resource)
    {
        bool removed;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            removed = RemoveLocked(resource);
        }
        // RemoveLocked leaves the queue's reference to its caller, which drops it after the mutex
        // is released.
        if (removed)
            resource->Release();
        return removed;
    }

    void ResourceLoader::Expedite(Resource* resource)
    {
        // Must not be called by the worker for the resource it is loading: only the worker clears
        // m_current, so the wait would never end.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (resource->GetState() == ResourceState::Cached && RemoveLocked(resource))
        {
            resource->SetState(ResourceState::Locking);
            lock.unlock();
            resource->Release();
            return;
        }
        // The resource being loaded: wait until the worker has finished with it.
        m_changed.wait(lock, [&] { return m_current != resource; });
    }

    void ResourceLoader::LockAccess()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A nested call passes straight through, as no load can have started while the count was
        // above 0.
        m_changed.wait(lock, [this] { return m_current == nullptr; });
        ++m_accessLocks;
    }

    void ResourceLoader::UnlockAccess()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // An unmatched call must not make the count negative, or the worker's test for 0 would
            // fail.
            if (m_accessLocks > 0)
                --m_accessLocks;
        }
        m_changed.notify_all();
    }

    std::uint32_t ResourceLoader::GetCount()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_count;
    }

    bool ResourceLoader::IsQueued(Resource* resource)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (std::uint32_t i = 0; i < m_count; ++i)
            if (m_items[i] == resource)
                return true;
        return false;
    }

    Resource* ResourceLoader::GetCurrent()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_current;
    }

    std::uint64_t ResourceLoader::GetLoadCount()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_loads;
    }
}
