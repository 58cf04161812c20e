#pragma once
// A recursive lock private to the process. It has no wait handle, so it cannot take part in a MultiWait.

#include "Qov/KernelStandard/Threads/SyncObject.h"

#include <mutex>

namespace Qov
{
    class CriticalSection : public SyncObject
    {
    public:
        // The name is accepted for symmetry with the other locks and not used.
        explicit CriticalSection(const char* name = nullptr);
        ~CriticalSection() override;

        // 0 ms only tries, so IsBusy answers without blocking; a positive time waits at most that long.
        bool Lock(int milliseconds = kInfinite) override;
        bool Release(int count) override;
        bool Unlock() override;

        // The direct forms, for the hot paths of the allocator and the pools.
        void Enter() { m_section.lock(); }
        bool TryEnter() { return m_section.try_lock(); }
        void Leave() { m_section.unlock(); }

    private:
        std::recursive_timed_mutex m_section;
    };
}
