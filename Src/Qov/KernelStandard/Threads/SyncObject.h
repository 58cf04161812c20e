#pragma once
// Base of the engine's locks, events and threads: one waitable handle (null when none) behind four
// overridable operations.

#include "Qov/KernelStandard/Threads/WaitObject.h"

namespace Qov
{
    class SyncObject
    {
    public:
        // Wait for ever.
        static constexpr int kInfinite = -1;

        SyncObject() = default;
        SyncObject(const SyncObject&) = delete;
        SyncObject& operator=(const SyncObject&) = delete;
        virtual ~SyncObject();

        // The object to wait on in a MultiWait; null when it cannot take part in one.
        virtual WaitObject* GetHandle();
        // True when the object was acquired or signalled within the time (negative: for ever).
        virtual bool Lock(int milliseconds = kInfinite);
        virtual bool Release(int count);
        virtual bool Unlock();

        // True when a Lock of 0 ms fails; a successful probe is given back at once.
        bool IsBusy();

    protected:
        WaitObject* m_handle = nullptr;
    };
}
