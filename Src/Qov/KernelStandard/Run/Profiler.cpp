/*
 * Measures the time each scope spends in its own code, apart from the scopes inside it. A
 * recording scope links itself into a chain kept per thread, so finding its parent needs no lock.
 * On closing it charges its counter and passes its whole time up to the parent. Mask, nesting
 * switch and clock are atomics shared by all threads, while the table lock is taken only to
 * register counters and to reset them.
 */
#include "Qov/KernelStandard/Run/Profiler.h"

#include "Qov/KernelStandard/Threads/PerformanceCounter.h"

#include <mutex>

namespace Qov
{
    namespace
    {
        std::atomic<uint32_t> gMask{0};
        std::atomic<bool> gNesting{true};
        std::atomic<uint32_t (*)()> gClock{&ReadPerformanceCounterLow};

        std::mutex gTableLock;
        ProfileCounter* gTable[kProfileTableSize];
        std::atomic<int> gCount{0};

        thread_local int tDepth = 0;
        thread_local ProfileScope* tCurrent = nullptr;

        uint32_t Now()
        {
            return gClock.load(std::memory_order_relaxed)();
        }

        // Two threads can both see -1 in Begin, so the index is tested again under the lock. With
        // a full table the counter stays at -1: it still counts, but cannot be listed.
        void Register(ProfileCounter& counter)
        {
            std::lock_guard<std::mutex> lock(gTableLock);
            const int count = gCount.load(std::memory_order_relaxed);
            if (counter.index.load(std::memory_order_relaxed) != -1 || count >= kProfileTableSize)
                return;
            gTable[count] = &counter;
            counter.index.store(count, std::memory_order_relaxed);
            // Released after the entry is written, so a reader that acquires the new count also
            // sees the pointer.
            gCount.store(count + 1, std::memory_order_release);
        }
    }

    ProfileScope::ProfileScope(ProfileCounter& counter) : m_counter(&counter)
    {
        // A scope masked out here stays off the chain, and scopes inside it report to the nearest
        // recording one.
        if ((gMask.load(std::memory_order_relaxed) & counter.category) == 0)
            return;
        m_recording = true;
        ++tDepth;
        m_enclosing = tCurrent;
        tCurrent = this;
        Begin(counter);
    }

    ProfileScope::~ProfileScope()
    {
        if (!m_recording)
            return;
        End(*m_counter);
        tCurrent = m_enclosing;
        --tDepth;
    }

    void ProfileScope::Begin(ProfileCounter& counter)
    {
        if (counter.index.load(std::memory_order_relaxed) == -1)
            Register(counter);
        counter.callCount.fetch_add(1, std::memory_order_relaxed);
        m_nested = 0;
        // Read last, so that registering is not charged to this scope.
        m_start = Now();
    }

    uint32_t ProfileScope::End(ProfileCounter& counter)
    {
        // Unsigned subtraction survives one wrap of the counter: from 0xFFFFFFF0 to 0x10 gives 32
        // ticks.
        const uint32_t elapsed = Now() - m_start;
        counter.time.fetch_add(elapsed - m_nested, std::memory_order_relaxed);
        // The parent gets the full time, not the reduced one: an inner scope of 100 ticks with 30
        // nested adds 70 to its counter and 100 to the parent.
        if (m_enclosing && gNesting.load(std::memory_order_relaxed))
            m_enclosing->m_nested += elapsed;
        return elapsed;
    }

    void SetProfileMask(uint32_t mask)
    {
        gMask = mask;
    }

    uint32_t GetProfileMask()
    {
        return gMask;
    }

    void SetProfileNesting(bool on)
    {
        gNesting = on;
    }

    int GetProfileCounterCount()
    {
        return gCount.load(std::memory_order_acquire);
    }

    ProfileCounter* GetProfileCounter(int index)
    {
        if (index < 0 || index >= GetProfileCounterCount())
            return nullptr;
        return gTable[index];
    }

    int GetProfileDepth()
    {
        return tDepth;
    }

    void ResetProfileCounters()
    {
        std::lock_guard<std::mutex> lock(gTableLock);
        const int count = gCount.load(std::memory_order_relaxed);
        for (int i = 0; i < count; ++i)
        {
            gTable[i]->callCount = 0;
            gTable[i]->time = 0;
            gTable[i]->index = -1;
            gTable[i] = nullptr;
        }
        gCount.store(0, std::memory_order_release);
    }

    void SetProfileClock(uint32_t (*readTicks)())
    {
        // A scope open during the switch would subtract a start taken from the old clock.
        gClock = readTicks ? readTicks : &ReadPerformanceCounterLow;
    }
}
