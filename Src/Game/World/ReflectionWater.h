#pragma once
// Where the reflection set-up finds the level's water: the shared "water" object's manager (whose material
// samples the reflection) and the world box of its surface. The water objects install the finder; without one
// there is no water to reflect in.
#include "Qov/KernelStandard/Math/Vector3.h"

namespace Qov {
class WaterManager;
}

namespace Trellan {

struct ReflectionWater {
    static constexpr float kEmpty = 3.4028235e38f;
    // Not owned; null when there is no water.
    Qov::WaterManager* manager = nullptr;
    // The surface's box in the world; empty (+max, -max) when not known.
    Qov::Vector3 boundsMin{kEmpty, kEmpty, kEmpty};
    Qov::Vector3 boundsMax{-kEmpty, -kEmpty, -kEmpty};
};

// Fills `water` and answers true when the level's water is there.
using ReflectionWaterFinder = bool (*)(ReflectionWater& water);
void SetReflectionWaterFinder(ReflectionWaterFinder finder);
// The installed finder's answer; false without one.
bool FindReflectionWater(ReflectionWater& water);

} // namespace Trellan
