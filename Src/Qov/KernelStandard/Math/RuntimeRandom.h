#pragma once
// The runtime library's pseudo-random function that level data and the solver's results depend on: a linear
// congruential generator (state * 214013 + 2531011) whose result is bits 16..30 of the new state, 0..32767.
// Our own code, so results are the same on every machine; the process's own rand is never used.

#include <cstdint>

namespace Qov
{
    class RuntimeRandom
    {
    public:
        static constexpr int kMax = 0x7FFF;

        explicit RuntimeRandom(std::uint32_t seed = 1) : m_state(seed) {}
        void Seed(std::uint32_t seed) { m_state = seed; }
        int Next()
        {
            m_state = m_state * 214013u + 2531011u;
            return static_cast<int>((m_state >> 16) & 0x7FFFu);
        }
        std::uint32_t State() const { return m_state; }

    private:
        std::uint32_t m_state;
    };

    // The runtime's rand and srand: one generator per thread, seeded with 1 until RuntimeSrand is called.
    int RuntimeRand();
    void RuntimeSrand(std::uint32_t seed);
}
