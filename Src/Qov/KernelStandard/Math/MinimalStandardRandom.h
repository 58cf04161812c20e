#pragma once
// The multiplicative generator: state * 16807 modulo 2^32 - 1, computed in 32 bits by splitting the state
// (255546 * 16807 + 5673 = 2^32 - 1). Sequences must stay bit-identical: stored score values are rebuilt
// from fixed seeds, so the quirks below (the sign test on a 32-bit value) are part of the sequence.

#include <cstdint>

namespace Qov
{
    inline uint32_t MinimalStandardStep(uint32_t& state) noexcept
    {
        constexpr uint32_t kMultiplier = 16807;
        constexpr uint32_t kQuotient = 255546;
        constexpr uint32_t kRemainder = 5673;
        uint32_t s = state;
        if (s <= kQuotient)
            s *= kMultiplier;
        else
        {
            const uint32_t q = s / kQuotient;
            const uint32_t r = s % kQuotient;
            uint32_t t = r * kMultiplier - q * kRemainder;
            if (int32_t(t) <= 0)
                t -= 1;
            s = t;
        }
        state = s;
        return s;
    }

    class MinimalStandardRandom
    {
    public:
        explicit MinimalStandardRandom(uint32_t seed = 1) noexcept : m_state(seed) {}

        void Seed(uint32_t seed) noexcept { m_state = seed; }
        uint32_t State() const noexcept { return m_state; }
        // The next state, which is also the result.
        uint32_t Next() noexcept { return MinimalStandardStep(m_state); }

    private:
        uint32_t m_state;
    };
}
