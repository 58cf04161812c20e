#include "Qov/KernelStandard/Math/RandomGenerator.h"

#include "Qov/KernelStandard/Math/MinimalStandardRandom.h"
#include "Qov/KernelStandard/Math/Rounding.h"

#include <algorithm>

namespace Qov
{
    RandomGenerator::RandomGenerator()
    {
        Resize(kMinTableSize, kMinPoolSize);
    }

    void RandomGenerator::Resize(int32_t tableSize, int32_t poolSize)
    {
        m_n = std::max(tableSize, kMinTableSize);
        m_m = std::max(poolSize, kMinPoolSize);
        m_tap = m_n / 2 + 22;
        m_position = 0;
        // Zeroed, so drawing before seeding gives a defined (if useless) sequence.
        m_pool = std::make_unique<uint32_t[]>(size_t(m_m));
        m_table = std::make_unique<uint32_t[]>(size_t(m_n));
    }

    void RandomGenerator::Seed(uint32_t seed)
    {
        m_state = seed;
        m_position = 0;
        uint32_t* pool = m_pool.get();
        uint32_t* table = m_table.get();
        for (int32_t i = 0; i < m_m; ++i)
            pool[i] = MinimalStandardStep(m_state);
        MinimalStandardStep(m_state);

        // Shuffle: the state picks a pool word, which is replaced by the next step.
        for (int32_t i = 0; i < m_n; ++i)
        {
            // Exact in double; rounded once to float, then to the nearest integer with ties to even.
            const double scaled = double(m_state) * (1.0 / 4294967296.0) * double(m_m - 1) - 0.5;
            const float k = RoundHalfEven(float(scaled));
            const int32_t index = std::clamp(int32_t(k), int32_t(0), m_m - 1);
            table[i] = pool[index];
            pool[index] = MinimalStandardStep(m_state);
        }

        for (int32_t i = 0; i < m_n; ++i)
            if (MinimalStandardStep(m_state) > 0x40000000u)
                table[i] |= 0x80000000u;

        for (int32_t k = 0; k < 32; ++k)
        {
            const int32_t j = 3 + 7 * k;
            table[j] = (table[j] & (0xFFFFFFFFu >> k)) | (0x80000000u >> k);
        }
    }

    uint32_t RandomGenerator::Next() noexcept
    {
        const int32_t i = m_position;
        int32_t j = i - m_tap;
        if (i < m_tap)
            j += m_n;
        const uint32_t v = m_table[size_t(j)] ^ m_table[size_t(i)];
        m_table[size_t(i)] = v;
        m_position = (i + 1 >= m_n) ? 0 : i + 1;
        return v;
    }
}
