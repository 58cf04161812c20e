/*
 * Scales nanoseconds down to ticks: the divisor is 1000000000 / 10000000 = 100, so 2500 ns reads
 * as 25.
 */
#include "Qov/KernelStandard/Threads/PerformanceCounter.h"

#include "Qov/Platform/MonotonicClock.h"

namespace Qov
{
    uint64_t ReadPerformanceCounter()
    {
        return Platform::MonotonicNanoseconds() / (1000000000 / kPerformanceFrequency);
    }

    uint32_t ReadPerformanceCounterLow()
    {
        return static_cast<uint32_t>(ReadPerformanceCounter());
    }

    uint64_t GetPerformanceFrequency()
    {
        return kPerformanceFrequency;
    }
}
