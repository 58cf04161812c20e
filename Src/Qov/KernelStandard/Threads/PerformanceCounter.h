#pragma once
// The high-resolution counter: ticks of a monotonic clock at kPerformanceFrequency per second.
// Seconds = ReadPerformanceCounter() / (double)GetPerformanceFrequency().

#include <cstdint>

namespace Qov
{
    // 100 ns ticks: fine enough for profiling, and the low 32 bits wrap only every 429 seconds.
    constexpr uint64_t kPerformanceFrequency = 10000000;

    uint64_t ReadPerformanceCounter();
    // The counter's low 32 bits; differences of two readings are right for spans below 429 seconds.
    uint32_t ReadPerformanceCounterLow();
    uint64_t GetPerformanceFrequency();
}
