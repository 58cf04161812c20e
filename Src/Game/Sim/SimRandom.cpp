// The solver's random numbers: the earthquake's generator and the runtime library's sequence that picks
// creak, break and splash sounds.
#include "Game/Sim/Sim.h"

namespace Trellan {

namespace {
uint32_t g_QuakeState = 1;
uint32_t g_RuntimeState = 1;
} // namespace

void Sim_SeedRandom(uint32_t seed) { g_QuakeState = seed; }

int Sim_Random()
{
    g_QuakeState = g_QuakeState * 1664525u + 1013904223u;
    return static_cast<int>(g_QuakeState & 0x7FFFFFFFu);
}

void Sim_SeedRuntimeRand(uint32_t seed) { g_RuntimeState = seed; }

int Sim_RuntimeRand()
{
    g_RuntimeState = g_RuntimeState * 214013u + 2531011u;
    return static_cast<int>((g_RuntimeState >> 16) & 0x7FFFu);
}

} // namespace Trellan
