// The solver's random numbers: the earthquake's generator, seeded from the level so that a level always
// shakes the same way, and the runtime library's sequence that picks creak, break and splash sounds.
#include "Game/Sim/Sim.h"
#include "Qov/KernelStandard/Math/RandomGenerator.h"
#include "Qov/KernelStandard/Math/RuntimeRandom.h"

namespace Trellan {

namespace {

Qov::RandomGenerator& QuakeGenerator()
{
    static Qov::RandomGenerator generator;
    return generator;
}

} // namespace

void Sim_SeedRandom(uint32_t seed) { QuakeGenerator().Seed(seed); }

int Sim_Random() { return static_cast<int>(QuakeGenerator().Next() & 0x7FFFFFFFu); }

void Sim_SeedRuntimeRand(uint32_t seed) { Qov::RuntimeSrand(seed); }

int Sim_RuntimeRand() { return Qov::RuntimeRand(); }

} // namespace Trellan
