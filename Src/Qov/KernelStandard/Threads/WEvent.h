#pragma once
// An event. A manual-reset event stays signalled until Reset; an automatic one lets one wait through per Set.

#include "Qov/KernelStandard/Threads/SyncObject.h"

namespace Qov
{
    class WEvent : public SyncObject
    {
    public:
        explicit WEvent(bool manualReset = false, bool initiallySignalled = false, const char* name = nullptr);
        bool Set();
        bool Reset();
        // Giving back an event is a no-op that succeeds.
        bool Unlock() override;
    };
}
