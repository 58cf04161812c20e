#pragma once
// Shift-register generator: each output is the exclusive-or of two earlier table words, 'tap' places apart.
// The table is filled from the multiplicative generator, shuffled through a pool, and 32 of its words are
// forced linearly independent. Outputs depend only on the seed and the sizes.

#include <cstdint>
#include <memory>

namespace Qov
{
    class RandomGenerator
    {
    public:
        static constexpr int32_t kMinTableSize = 250;
        static constexpr int32_t kMinPoolSize = 100;

        // Table 250, pool 100; not seeded yet.
        RandomGenerator();
        RandomGenerator(const RandomGenerator&) = delete;
        RandomGenerator& operator=(const RandomGenerator&) = delete;

        // Sizes below the minimums are raised to them; the generator must be seeded again.
        void Resize(int32_t tableSize, int32_t poolSize);
        void Seed(uint32_t seed);
        uint32_t Next() noexcept;

        int32_t TableSize() const noexcept { return m_n; }
        int32_t PoolSize() const noexcept { return m_m; }
        int32_t Tap() const noexcept { return m_tap; }
        int32_t Position() const noexcept { return m_position; }

    private:
        int32_t m_position = 0;
        int32_t m_tap = 0;
        int32_t m_n = 0;
        int32_t m_m = 0;
        uint32_t m_state = 0;
        std::unique_ptr<uint32_t[]> m_pool;
        std::unique_ptr<uint32_t[]> m_table;
    };
}
