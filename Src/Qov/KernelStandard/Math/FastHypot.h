#pragma once
// A square-root-free estimate of sqrt(a*a + b*b), within a few per cent, for many 2-D lengths per frame.

#include <cmath>

namespace Qov
{
    inline float FastHypot(float a, float b) noexcept
    {
        const float p = std::fabs(b);
        const float q = std::fabs(a);
        if (p * 0.414213f > q)
            return p + q * q * (0.483608f / p);
        if (p < q * 0.414213f)
            return q + p * p * (0.483608f / q);
        const float sum = p + q;
        if (sum == 0.0f)
            return 0.0f;
        return sum * 1.04907f - p * q * (1.36785f / sum);
    }
}
