#pragma once
// The waitable objects behind mutexes, semaphores, events and threads. Every object shares one lock and one
// condition variable, so a wait on several objects checks and takes them in one step: a wait for all never
// holds some of them while it waits for the rest, and a wait for any takes exactly one.

#include <cstdint>
#include <thread>

namespace Qov
{
    class WaitObject
    {
    public:
        WaitObject() = default;
        WaitObject(const WaitObject&) = delete;
        WaitObject& operator=(const WaitObject&) = delete;
        virtual ~WaitObject() = default;

        // Both are called with the shared lock held.
        virtual bool IsSignalled(std::thread::id self) const = 0;
        // Takes the object for the waiting thread; true when it was a mutex abandoned by its owner.
        virtual bool Acquire(std::thread::id self) = 0;
    };

    enum class WaitStatus
    {
        Signalled,   // index names the object (0 when waiting for all)
        Abandoned,   // index names an abandoned mutex; the waiter owns it now
        TimedOut,
        Failed       // bad arguments: no objects, a missing one, or one given twice to a wait for all
    };

    struct WaitOutcome
    {
        WaitStatus status;
        int index;
    };

    // Waits until one object (all == false) or every object (all == true) is signalled and takes it (them).
    // A negative time waits for ever; 0 only looks.
    WaitOutcome WaitForObjects(WaitObject* const* objects, int count, bool all, int milliseconds);

    // An event: manual-reset events stay signalled until reset; automatic ones reset when a wait takes them.
    class EventObject final : public WaitObject
    {
    public:
        EventObject(bool manualReset, bool signalled);
        void Set();
        void Reset();
        bool IsSignalled(std::thread::id self) const override;
        bool Acquire(std::thread::id self) override;

    private:
        const bool m_manualReset;
        bool m_signalled;
    };

    class SemaphoreObject final : public WaitObject
    {
    public:
        SemaphoreObject(int32_t initialCount, int32_t maximumCount);
        // Adds count units; false (and nothing added) when count is not positive or the maximum would be passed.
        bool Release(int32_t count);
        bool IsSignalled(std::thread::id self) const override;
        bool Acquire(std::thread::id self) override;

    private:
        int32_t m_count;
        const int32_t m_maximum;
    };

    // A recursive mutex owned by a thread. When its owner ends while holding it, the mutex is abandoned: the next
    // wait takes it and learns of the abandonment.
    class MutexObject final : public WaitObject
    {
    public:
        explicit MutexObject(bool initiallyOwned);
        ~MutexObject() override;
        // Gives up one level of ownership; false when the calling thread does not own it.
        bool Release();
        bool IsSignalled(std::thread::id self) const override;
        bool Acquire(std::thread::id self) override;

        // Used at the owner's exit, with the shared lock held.
        void Abandon();

    private:
        void TakeOwnership(std::thread::id self);

        std::thread::id m_owner;
        uint32_t m_recursion = 0;
        bool m_abandoned = false;
        struct OwnerList* m_ownerList = nullptr;
    };
}
