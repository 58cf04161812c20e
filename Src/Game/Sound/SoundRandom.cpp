/*
 * Hands out one random number per call, from the source set or a generator built on first use; NaN
 * and out-of-range values become 0.
 */
#include "Game/Sound/SoundRandom.h"

#include "Qov/KernelStandard/Math/RandomGenerator.h"

namespace Trellan {

namespace {

float (*g_soundRandomSource)() = nullptr;

float SoundGeneratorUnit()
{
    static Qov::RandomGenerator* generator = [] {
        auto* g = new Qov::RandomGenerator;
        g->Seed(7);
        return g;
    }();
    // Shifted, a 32-bit draw fits a float's precision exactly.
    return static_cast<float>(generator->Next() >> 8) * (1.0f / 16777216.0f);
}

} // namespace

float SoundRandomUnit()
{
    const float r = g_soundRandomSource ? g_soundRandomSource() : SoundGeneratorUnit();
    return r >= 0.0f && r < 1.0f ? r : 0.0f;
}

void SetSoundRandomSource(float (*source)()) { g_soundRandomSource = source; }

} // namespace Trellan
