#include "Qov/Platform/SystemClock.h"

#include <cerrno>
#include <ctime>

namespace Qov::Platform
{
    double MonotonicSeconds()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }

    uint32_t MonotonicMilliseconds()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    }

    void SleepMs(uint32_t milliseconds)
    {
        timespec want{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
        timespec left{};
        while (nanosleep(&want, &left) != 0 && errno == EINTR)
            want = left;
    }
}
