#pragma once
// A counting semaphore. Counts outside 0 <= initial <= maximum, maximum > 0, fail the creation (no handle).

#include "Qov/KernelStandard/Threads/SyncObject.h"

#include <cstdint>

namespace Qov
{
    class Semaphore : public SyncObject
    {
    public:
        Semaphore(int32_t initialCount, int32_t maximumCount, const char* name = nullptr);
        // Adds count units; false when that would pass the maximum (nothing is added then).
        bool Release(int count) override;
        bool Unlock() override;
    };
}
