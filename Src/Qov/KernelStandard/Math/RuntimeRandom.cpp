/*
 * Draws and seeds through a thread-local generator, so one thread never disturbs another's
 * sequence.
 */
#include "Qov/KernelStandard/Math/RuntimeRandom.h"

namespace Qov
{
    namespace
    {
        thread_local RuntimeRandom t_runtimeRandom;
    }

    int RuntimeRand() { return t_runtimeRandom.Next(); }
    void RuntimeSrand(std::uint32_t seed) { t_runtimeRandom.Seed(seed); }
}
