#pragma once
// Round-to-nearest with ties to even, independent of the floating-point environment's rounding mode.

#include <cmath>

namespace Qov
{
    inline float RoundHalfEven(float v) noexcept
    {
        const float lower = std::floor(v);
        const float diff = v - lower;
        if (diff > 0.5f)
            return lower + 1.0f;
        if (diff < 0.5f)
            return lower;
        return std::fmod(lower, 2.0f) == 0.0f ? lower : lower + 1.0f;
    }
}
