/*
 * Cuts the nanosecond clock down to a 32-bit millisecond count, and sleeps by giving nanosleep the
 * unslept remainder again whenever a signal interrupts it.
 */
#include "Qov/Platform/SystemClock.h"

#include "Qov/Platform/MonotonicClock.h"

#include <cerrno>
#include <ctime>

namespace Qov::Platform
{
    uint32_t MonotonicMilliseconds() { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000u); }

    void SleepMs(uint32_t milliseconds)
    {
        timespec want{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
        timespec left{};
        while (nanosleep(&want, &left) != 0 && errno == EINTR)
            want = left;
    }
}
