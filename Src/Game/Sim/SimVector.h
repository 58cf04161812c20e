#pragma once
// Small value arithmetic for the solver. Every operation spells out its evaluation order, because the
// scalar and the vector relaxation must round identically and runs must be bit-for-bit repeatable.
#include <cmath>

#include "Qov/KernelStandard/Math/Vector3.h"

namespace Trellan {

// The solver's vectors are the engine's; the helpers below add what the solver needs in the order it needs.
using SimVec3 = Qov::Vector3;

inline SimVec3 operator/(const SimVec3& a, float s) { return {a.x / s, a.y / s, a.z / s}; }

inline float SimDot(SimVec3 a, SimVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SimVec3 SimCross(SimVec3 a, SimVec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float SimLength(SimVec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// Unit vector; a zero vector stays zero.
inline SimVec3 SimUnit(SimVec3 a)
{
    float l = SimLength(a);
    return l != 0.0f ? a / l : SimVec3(0.0f, 0.0f, 0.0f);
}
inline bool SimEquals(SimVec3 a, SimVec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Solver axes: x = scene x, y = scene z (up), z = minus scene y.
inline SimVec3 SimFromScene(SimVec3 s) { return {s.x, s.z, -s.y}; }
inline SimVec3 SimToScene(SimVec3 v) { return {v.x, -v.z, v.y}; }

} // namespace Trellan
