/*
 * Solves for the crossing of a line and a triangle's plane by Cramer's rule, both weights sharing
 * one determinant.
 */
#include "Qov/KernelStandard/Math/RayTriangleBarycentric.h"

namespace Qov
{
    Vector3 RayTriangleBarycentric(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& origin,
                                   const Vector3& direction)
    {
        const Vector3 edge1 = p1 - p0;
        const Vector3 edge2 = p2 - p0;
        const Vector3 normal = direction.Cross(edge2);
        const float det = edge1.Dot(normal);
        // The determinant grows with the edges and the direction, so a very small triangle can
        // also end here.
        if (det > -0.000001f && det < 0.000001f)
            return Vector3(0.0f, 0.0f, 0.0f);
        const Vector3 toOrigin = origin - p0;
        const float u = toOrigin.Dot(normal) / det;
        const float v = direction.Dot(toOrigin.Cross(edge1)) / det;
        return Vector3(1.0f - u - v, u, v);
    }
}
