#pragma once
#include <cstdint>

namespace Qov::Platform
{
    // Nanoseconds of the system's monotonic clock: never set back, unaffected by changes of the wall clock.
    uint64_t MonotonicNanoseconds();
    // The same clock in whole milliseconds, in 64 bits (it does not wrap).
    inline uint64_t MonotonicMillisecondCount() { return MonotonicNanoseconds() / 1000000u; }
}
