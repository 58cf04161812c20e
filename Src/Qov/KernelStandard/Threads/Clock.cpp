/*
 * Reports time either from the platform's monotonic clock or from a simulated one that moves only
 * through AdvanceFixedClock.
 */
#include "Qov/KernelStandard/Threads/Clock.h"

#include "Qov/Platform/SystemClock.h"

namespace Qov
{
    namespace
    {
        bool g_fixed = false;
        double g_fixedStep = 0.0;
        uint32_t g_fixedFrames = 0;
        double g_fixedTime = 0.0;
    }

    uint32_t GetMilliseconds()
    {
        // The detour through 64 bits makes large times wrap at 32 bits, as a direct cast from
        // double is undefined out of range.
        if (g_fixed)
            return static_cast<uint32_t>(static_cast<uint64_t>(g_fixedTime * 1000.0));
        return Platform::MonotonicMilliseconds();
    }

    void SetFixedStep(double step)
    {
        g_fixed = true;
        g_fixedStep = step;
        g_fixedFrames = 0;
        g_fixedTime = 0.0;
    }

    void ClearFixedStep()
    {
        g_fixed = false;
        g_fixedStep = 0.0;
        g_fixedFrames = 0;
        g_fixedTime = 0.0;
    }

    bool IsFixedStep() { return g_fixed; }

    void AdvanceFixedClock()
    {
        // Multiplying avoids summing rounding errors: a step of 0.5 gives 0, 0.5, 1.0.
        g_fixedTime = static_cast<double>(g_fixedFrames) * g_fixedStep;
        ++g_fixedFrames;
    }

    double GetFixedTime() { return g_fixedTime; }

    void SleepMilliseconds(uint32_t milliseconds) { Platform::SleepMs(milliseconds); }
}
