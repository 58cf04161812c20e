#pragma once
// Shared between the solver's source files only.
#include "Game/Sim/SimInterfaces.h"

namespace Trellan {

extern SimGameLink* g_SimLink;
extern SimPrototypeSource* g_SimPrototypes;

} // namespace Trellan

namespace Trellan {

// Area of a triangle from its three side lengths (Heron); 0 where rounding makes the product negative.
float Sim_HeronArea(SimVec3 a, SimVec3 b, SimVec3 c);
// Share of the edge from p to q that lies under the water surface.
float Sim_SubmergedShare(SimVec3 p, SimVec3 q);
// Plate drag on one corner of a flat face moving through air or water.
float Sim_MediumDensity(SimVec3 p, SimVec3 q, SimVec3 r);

} // namespace Trellan
