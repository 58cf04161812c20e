#pragma once
#include <cstdint>

namespace Qov::Platform
{
    // Nanoseconds of the system's monotonic clock: never set back, unaffected by changes of the wall clock.
    uint64_t MonotonicNanoseconds();
}
