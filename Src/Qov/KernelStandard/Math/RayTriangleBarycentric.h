#pragma once
#include "Qov/KernelStandard/Math/Vector3.h"

namespace Qov
{
    // The weights of p0, p1 and p2 at the point where the line of the ray (origin, direction) meets the
    // triangle's plane; (0, 0, 0) when the ray runs parallel to the plane. The weights are not limited to the
    // triangle (a point outside gives a negative weight) and the distance along the ray is not computed.
    Vector3 RayTriangleBarycentric(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& origin,
                                   const Vector3& direction);
}
