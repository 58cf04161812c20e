/*
 * Builds events, semaphores and recursive mutexes on one process-wide lock and one condition
 * variable. WaitForObjects checks IsSignalled and calls Acquire under that lock, so several
 * objects can be taken in one step. Set, Release and abandonment wake the waiters, which then
 * check their own objects again. A thread-local list of owned mutexes lets a thread's end abandon
 * those it still holds.
 */
#include "Qov/KernelStandard/Threads/WaitObject.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace Qov
{
    namespace
    {
        // Never destroyed: threads may still wait or signal while the process exits.
        std::mutex& SharedLock()
        {
            static std::mutex* lock = new std::mutex;
            return *lock;
        }

        std::condition_variable& SharedCondition()
        {
            static std::condition_variable* condition = new std::condition_variable;
            return *condition;
        }

        void NotifyWaiters()
        {
            // All objects share the condition, so waking just one thread could pick a waiter for
            // some other object and leave the right one asleep.
            SharedCondition().notify_all();
        }
    }

    // The mutexes a thread owns, so they can be abandoned when it ends.
    struct OwnerList
    {
        // Changed only under SharedLock, because another thread may destroy a mutex listed here.
        std::vector<MutexObject*> owned;

        ~OwnerList()
        {
            std::lock_guard<std::mutex> lock(SharedLock());
            if (owned.empty())
                return;
            // Abandon() removes the entry from this list.
            while (!owned.empty())
                owned.back()->Abandon();
            NotifyWaiters();
        }
    };

    namespace
    {
        thread_local OwnerList tOwnerList;
    }

    WaitOutcome WaitForObjects(WaitObject* const* objects, int count, bool all, int milliseconds)
    {
        if (!objects || count <= 0)
            return {WaitStatus::Failed, 0};
        for (int i = 0; i < count; ++i)
        {
            if (!objects[i])
                return {WaitStatus::Failed, 0};
            // Every entry is tested before one is taken, so a semaphore with one unit listed twice
            // would pass and drop to -1.
            if (all)
                for (int j = 0; j < i; ++j)
                    if (objects[j] == objects[i])
                        return {WaitStatus::Failed, 0};
        }

        const std::thread::id self = std::this_thread::get_id();
        // Fixed once, so wakeups for other objects do not lengthen the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
        std::unique_lock<std::mutex> lock(SharedLock());
        for (;;)
        {
            if (all)
            {
                // Nothing is taken until all are ready; a waiter never holds part of the set.
                bool ready = true;
                for (int i = 0; i < count && ready; ++i)
                    ready = objects[i]->IsSignalled(self);
                if (ready)
                {
                    int abandoned = -1;
                    // All are acquired even after an abandoned one is found; with 1 and 3
                    // abandoned, the answer is 1.
                    for (int i = 0; i < count; ++i)
                        if (objects[i]->Acquire(self) && abandoned < 0)
                            abandoned = i;
                    if (abandoned >= 0)
                        return {WaitStatus::Abandoned, abandoned};
                    return {WaitStatus::Signalled, 0};
                }
            }
            else
            {
                // The lowest ready index wins, and only that object is taken.
                for (int i = 0; i < count; ++i)
                {
                    if (objects[i]->IsSignalled(self))
                    {
                        const bool abandoned = objects[i]->Acquire(self);
                        return {abandoned ? WaitStatus::Abandoned : WaitStatus::Signalled, i};
                    }
                }
            }

            if (milliseconds == 0)
                return {WaitStatus::TimedOut, 0};
            // Waiting releases the lock; any wakeup, even a spurious one, leads back to the checks
            // above.
            if (milliseconds < 0)
                SharedCondition().wait(lock);
            else if (SharedCondition().wait_until(lock, deadline) == std::cv_status::timeout)
                milliseconds = 0;  // one last look, then time out
        }
    }

    EventObject::EventObject(bool manualReset, bool signalled) : m_manualReset(manualReset), m_signalled(signalled)
    {
    }

    void EventObject::Set()
    {
        std::lock_guard<std::mutex> lock(SharedLock());
        m_signalled = true;
        NotifyWaiters();
    }

    void EventObject::Reset()
    {
        std::lock_guard<std::mutex> lock(SharedLock());
        m_signalled = false;
    }

    // IsSignalled and Acquire run with SharedLock held and must not lock it again, as it is not
    // recursive.
    bool EventObject::IsSignalled(std::thread::id) const
    {
        return m_signalled;
    }

    bool EventObject::Acquire(std::thread::id)
    {
        // The first waiter clears the signal, so the others woken with it go back to waiting.
        if (!m_manualReset)
            m_signalled = false;
        return false;
    }

    SemaphoreObject::SemaphoreObject(int32_t initialCount, int32_t maximumCount)
        : m_count(initialCount), m_maximum(maximumCount)
    {
    }

    bool SemaphoreObject::Release(int32_t count)
    {
        std::lock_guard<std::mutex> lock(SharedLock());
        // Subtracting avoids the overflow that m_count + count could cause. With 3 of 5 units
        // present, 2 are accepted and 3 refused.
        if (count <= 0 || count > m_maximum - m_count)
            return false;
        m_count += count;
        NotifyWaiters();
        return true;
    }

    bool SemaphoreObject::IsSignalled(std::thread::id) const
    {
        return m_count > 0;
    }

    bool SemaphoreObject::Acquire(std::thread::id)
    {
        // Runs only after IsSignalled held under the same lock, so the count stays at 0 or above.
        --m_count;
        return false;
    }

    MutexObject::MutexObject(bool initiallyOwned)
    {
        if (initiallyOwned)
        {
            std::lock_guard<std::mutex> lock(SharedLock());
            TakeOwnership(std::this_thread::get_id());
        }
    }

    MutexObject::~MutexObject()
    {
        std::lock_guard<std::mutex> lock(SharedLock());
        // Without this, the owner's list would keep a dangling pointer and call Abandon on it when
        // that thread ends.
        if (m_ownerList)
        {
            auto& owned = m_ownerList->owned;
            owned.erase(std::find(owned.begin(), owned.end(), this));
        }
    }

    void MutexObject::TakeOwnership(std::thread::id self)
    {
        // Only the first level records the owner. It must run on the thread named by self, since
        // tOwnerList is the current thread's.
        if (m_recursion++ == 0)
        {
            m_owner = self;
            m_ownerList = &tOwnerList;
            m_ownerList->owned.push_back(this);
        }
    }

    bool MutexObject::Release()
    {
        std::lock_guard<std::mutex> lock(SharedLock());
        if (m_recursion == 0 || m_owner != std::this_thread::get_id())
            return false;
        // Two locks need two releases: the first leaves 1 and keeps ownership, the second reaches
        // 0 and wakes waiters.
        if (--m_recursion == 0)
        {
            auto& owned = m_ownerList->owned;
            owned.erase(std::find(owned.begin(), owned.end(), this));
            m_ownerList = nullptr;
            // The default id matches no running thread.
            m_owner = std::thread::id();
            NotifyWaiters();
        }
        return true;
    }

    bool MutexObject::IsSignalled(std::thread::id self) const
    {
        // Letting the owner through is what makes the lock recursive.
        return m_recursion == 0 || m_owner == self;
    }

    bool MutexObject::Acquire(std::thread::id self)
    {
        // Read and cleared together, so only the first new owner learns of the abandonment.
        const bool abandoned = m_abandoned;
        m_abandoned = false;
        TakeOwnership(self);
        return abandoned;
    }

    // Call with SharedLock held, and notify afterwards. It drops all recursion levels at once,
    // however many were taken.
    void MutexObject::Abandon()
    {
        auto& owned = m_ownerList->owned;
        owned.erase(std::find(owned.begin(), owned.end(), this));
        m_ownerList = nullptr;
        m_owner = std::thread::id();
        m_recursion = 0;
        m_abandoned = true;
    }
}
