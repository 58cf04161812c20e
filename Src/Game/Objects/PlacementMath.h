#pragma once
// Lengths and rest tests shared by the parts that follow moving points. Meshes are stretched with the fast
// estimate because that runs every frame for every moving part; costs and targets use the exact length.
#include "Qov/KernelStandard/Math/FastHypot.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/Sphere.h"

#include <cmath>

namespace Trellan {

// The estimate over x and y first, then combined with z.
inline float FastDistance(const Qov::Vector3& a, const Qov::Vector3& b)
{
    return Qov::FastHypot(Qov::FastHypot(b.x - a.x, b.y - a.y), b.z - a.z);
}

inline float ExactDistance(const Qov::Vector3& a, const Qov::Vector3& b)
{
    return (b - a).Length();
}

// Every coordinate within 0.01: a move too small to redo a placement for.
inline bool IsNearlySame(const Qov::Vector3& a, const Qov::Vector3& b)
{
    return std::fabs(a.x - b.x) <= 0.01f && std::fabs(a.y - b.y) <= 0.01f && std::fabs(a.z - b.z) <= 0.01f;
}

// The sphere a part spanning two ends occupies, whatever its mesh: culling and picking see the whole span.
inline Qov::Sphere SpanSphere(const Qov::Vector3& a, const Qov::Vector3& b)
{
    return Qov::Sphere((a + b) * 0.5f, 0.5f * ExactDistance(a, b));
}

} // namespace Trellan
