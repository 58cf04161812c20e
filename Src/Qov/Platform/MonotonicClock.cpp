/*
 * Joins the monotonic clock's seconds and nanoseconds into one count: 2 s and 5 ns give
 * 2000000005.
 */
#include "Qov/Platform/MonotonicClock.h"

#include <time.h>

namespace Qov::Platform
{
    uint64_t MonotonicNanoseconds()
    {
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    }
}
