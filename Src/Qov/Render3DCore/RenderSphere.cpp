/*
 * Builds a sphere mesh around the z axis and tests rays against it. Create stores the radius
 * before BuildGeometry reads it, and GetRadius and IntersectLocal later combine that same unscaled
 * radius with the object's scale. The ray test solves the exact curved surface rather than the
 * triangles, so the segment count changes what is drawn but not what is hit.
 */
#include "Qov/Render3DCore/RenderSphere.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    bool RenderSphere::Create(RenderKernel* kernel, const Colour& colour, float radius, int32_t segments,
                              uint32_t creationFlags)
    {
        m_radius = radius;
        // Bounds derived from the previous radius no longer hold. The new radius stays in place
        // even when a later step fails.
        InvalidateBounds();
        if (!CreateMaterial(kernel, colour, creationFlags))
            return false;
        return BuildGeometry(segments, creationFlags);
    }

    bool RenderSphere::BuildGeometry(int32_t segmentCount, uint32_t creationFlags)
    {
        // Written as a negated test so that a NaN radius is turned away too.
        if (!(m_radius > 0.0f))
            return false;
        const uint64_t s = static_cast<uint64_t>(std::max(segmentCount, 4));
        const uint64_t rings = s / 2;
        // With 8 segments there are 4 ring steps, so 3 rings of 8 plus 2 poles make 26 vertices.
        // The 64-bit product cannot wrap, and the limit is tested before indices are narrowed to
        // 16 bits.
        const uint64_t vertices = s * (rings - 1) + 2;
        if (vertices > kMaxVertices)
            return false;
        const float pi = 3.1415927f;
        std::vector<Vector3> points;
        points.push_back({0, 0, m_radius});
        for (uint64_t i = 1; i < rings; ++i)
        {
            float a = static_cast<float>(i) * pi / static_cast<float>(rings);
            float z = m_radius * std::cos(a);
            float q = m_radius * std::sin(a);
            for (uint64_t j = 0; j < s; ++j)
            {
                float b = 2.0f * pi * static_cast<float>(j) / static_cast<float>(s);
                points.push_back({-q * std::sin(b), q * std::cos(b), z});
            }
        }
        const auto south = static_cast<uint16_t>(vertices - 1);
        points.push_back({0, 0, -m_radius});
        // Rings count from 1 because vertex 0 is the north pole, and j wraps to close the seam:
        // with s = 8, at(2, 8) is 9, the same vertex as at(2, 0).
        auto at = [s](uint64_t ring, uint64_t j) { return static_cast<uint16_t>(1 + (ring - 1) * s + j % s); };
        std::vector<uint16_t> indices;
        GeometryChunk* chunk = nullptr;
        if (!(creationFlags & kStyleMask))
        {
            for (uint64_t j = 0; j < s; ++j)
                indices.insert(indices.end(), {0, at(1, j), at(1, j + 1)});
            // Each quad is wound counter-clockwise seen from outside, like both caps. With 4
            // segments there is a single ring and this loop adds nothing.
            for (uint64_t i = 1; i + 1 < rings; ++i)
                for (uint64_t j = 0; j < s; ++j)
                    indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i, j + 1), at(i, j + 1), at(i + 1, j),
                                                   at(i + 1, j + 1)});
            for (uint64_t j = 0; j < s; ++j)
                indices.insert(indices.end(), {south, at(rings - 1, j + 1), at(rings - 1, j)});
            chunk = AddChunk(static_cast<uint32_t>(vertices), static_cast<uint32_t>(2 * s * (rings - 1)),
                             static_cast<uint32_t>(indices.size()), 0);
        }
        else
        {
            // One strip: the north pole, around every ring (each closed, stepping down a meridian between
            // them), to the south pole, then up and down the remaining meridians pole to pole.
            indices.push_back(0);
            // Running j up to s repeats the ring's first vertex, which closes it and leaves the
            // strip on meridian 0 for the step down.
            for (uint64_t i = 1; i < rings; ++i)
                for (uint64_t j = 0; j <= s; ++j)
                    indices.push_back(at(i, j));
            indices.push_back(south);
            for (uint64_t j = 1; j < s; ++j)
            {
                // The strip stands at the south pole after the rings, so odd meridians climb and
                // even ones descend. Meridian 0 is already drawn.
                bool up = (j % 2) == 1;
                for (uint64_t k = 1; k < rings; ++k)
                    indices.push_back(at(up ? rings - k : k, j));
                indices.push_back(up ? 0 : south);
            }
            // A strip has one line fewer than indices: 8 segments give 57 indices and 56 lines.
            chunk = AddChunk(static_cast<uint32_t>(vertices), static_cast<uint32_t>(indices.size() - 1),
                             static_cast<uint32_t>(indices.size()), 4);
        }
        return chunk && FillChunk(chunk, points, indices);
    }

    Particle* RenderSphere::Clone() const
    {
        auto* copy = new RenderSphere();
        CopyTo(*copy);
        copy->m_radius = m_radius;
        return copy;
    }

    // For positive scales this reaches the longest half axis: radius 2 under scale (1, 3, 2) gives
    // 6.
    float RenderSphere::GetRadius() const { return m_radius * std::max({m_scale.x, m_scale.y, m_scale.z}); }

    bool RenderSphere::IntersectLocal(const Line& ray, Vector3& hit) const
    {
        const Vector3& origin = ray.GetOrigin();
        const Vector3& direction = ray.GetDirection();
        // Dividing origin and direction alike turns the ellipsoid into a plain sphere without
        // changing t, so the t found here also fits the unscaled ray.
        const Vector3 o(origin.x / m_scale.x, origin.y / m_scale.y, origin.z / m_scale.z);
        const Vector3 d(direction.x / m_scale.x, direction.y / m_scale.y, direction.z / m_scale.z);
        const float a = d.LengthSquared();
        const float b = 2.0f * o.Dot(d);
        const float c = o.LengthSquared() - m_radius * m_radius;
        const float disc = b * b - 4.0f * a * c;
        if (disc < 0.0f)
            return false;
        // c is zero or negative when the ray starts on or inside the surface, which only a
        // two-sided sphere can be hit from.
        if (c <= 0.0f && !IsTwoSided())
            return false;
        float t;
        if (disc != 0.0f)
        {
            const float root = std::sqrt(disc);
            const float t1 = (root - b) / (2.0f * a);
            if (t1 < 0.0f)
                return false;
            // The nearer root wins unless it lies behind the origin. From (0, 0, 5) along (0, 0,
            // -1) with radius 1 and no scaling, the roots are 4 and 6, so the hit is (0, 0, 1).
            const float t0 = (-root - b) / (2.0f * a);
            t = t0 >= 0.0f ? t0 : t1;
        }
        else
        {
            t = -b / (2.0f * a);
            if (t < 0.0f)
                return false;
        }
        hit = origin + direction * t;
        return true;
    }
}
