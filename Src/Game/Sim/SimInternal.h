#pragma once
// Shared between the solver's source files only.
#include "Game/Sim/SimInterfaces.h"

namespace Trellan {

extern SimGameLink* g_SimLink;
extern SimPrototypeSource* g_SimPrototypes;

// Area of a triangle from its three side lengths (Heron); 0 where rounding makes the product negative.
float Sim_HeronArea(SimVec3 a, SimVec3 b, SimVec3 c);
// Share of the edge from p to q that lies under the water surface.
float Sim_SubmergedShare(SimVec3 p, SimVec3 q);
// Density of the medium at corner p of a face whose edges from p run to q and r: air, blended with water by
// the submerged shares of both edges.
float Sim_MediumDensity(SimVec3 p, SimVec3 q, SimVec3 r);

} // namespace Trellan
