#pragma once
// A recursive lock that can be waited on together with other objects. The name is accepted and not used: these
// objects are private to the process.

#include "Qov/KernelStandard/Threads/SyncObject.h"

namespace Qov
{
    class Mutex : public SyncObject
    {
    public:
        explicit Mutex(bool initiallyOwned = false, const char* name = nullptr);
        // Release and Unlock both give up one level of ownership; false when the caller does not own it.
        bool Release(int count) override;
        bool Unlock() override;
    };
}
