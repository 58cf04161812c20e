#pragma once
#include <cstdint>

namespace Qov::Platform
{
    // Milliseconds on the monotonic clock, wrapping at 2^32.
    uint32_t MonotonicMilliseconds();

    // Sleeps the calling thread for n milliseconds (resuming after interrupting signals).
    void SleepMs(uint32_t milliseconds);
}
