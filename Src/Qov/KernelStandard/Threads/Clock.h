#pragma once
#include <cstdint>

// The millisecond clock and the fixed-step clock used for recording at a locked frame rate. While the
// fixed-step clock is on, GetMilliseconds reports the fixed time, so everything timed by it advances exactly one
// step per frame whatever the real time.
namespace Qov
{
    uint32_t GetMilliseconds();

    // Switches the fixed-step clock on with a step in seconds; the frame count restarts at 0.
    void SetFixedStep(double step);

    // Switches the fixed-step clock off (the kernel does this when its run ends).
    void ClearFixedStep();

    bool IsFixedStep();

    // Fixed time = frame count x step, then frame count + 1: the first advance gives time 0.
    void AdvanceFixedClock();

    // The fixed time in seconds.
    double GetFixedTime();

    void SleepMilliseconds(uint32_t milliseconds);
}
