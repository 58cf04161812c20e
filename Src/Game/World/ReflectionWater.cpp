/*
 * Keeps one process-wide finder and forwards water queries to it; installing null disables them.
 */
#include "Game/World/ReflectionWater.h"

namespace Trellan {

namespace {
ReflectionWaterFinder g_finder = nullptr;
}

void SetReflectionWaterFinder(ReflectionWaterFinder finder) { g_finder = finder; }

bool FindReflectionWater(ReflectionWater& water) { return g_finder && g_finder(water); }

} // namespace Trellan
