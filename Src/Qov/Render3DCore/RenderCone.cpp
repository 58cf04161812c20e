/*
 * Builds a filled or wire cone as one chunk and finds where a ray meets it. Create makes the
 * material first, then stores the sizes, then builds, because the chunk comes from the material
 * and the builder reads the stored sizes. Vertices stay unscaled, so the bounding sphere and the
 * ray test apply m_scale themselves. The ray test tries the base disc where the origin and
 * direction allow it, and otherwise solves a quadratic for the side.
 */
#include "Qov/Render3DCore/RenderCone.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    bool RenderCone::Create(RenderKernel* kernel, const Colour& colour, float radius, float height, int32_t segments,
                            uint32_t creationFlags)
    {
        if (!CreateMaterial(kernel, colour, creationFlags))
            return false;
        m_radius = radius;
        m_height = height;
        InvalidateBounds();
        return BuildGeometry(kernel, colour, segments, creationFlags);
    }

    bool RenderCone::BuildGeometry(RenderKernel*, const Colour&, int32_t segments, uint32_t creationFlags)
    {
        // The negated comparisons refuse NaN as well as zero and negative sizes.
        if (!(m_radius > 0.0f) || !(m_height > 0.0f))
            return false;
        const uint64_t n = static_cast<uint64_t>(std::max(segments, 4));
        // The rim takes n vertices, the centre and the apex one each, so 65534 segments is the
        // limit.
        if (n + 2 > kMaxVertices)
            return false;
        const bool filled = !(creationFlags & kStyleMask);
        const float pi = 3.1415927f;
        std::vector<Vector3> points;
        for (uint64_t i = 0; i < n; ++i)
        {
            float a = 2.0f * pi * static_cast<float>(i) / static_cast<float>(n);
            points.push_back({std::sin(a) * m_radius, std::cos(a) * m_radius, 0.0f});
        }
        const auto centre = static_cast<uint16_t>(n);
        const auto apex = static_cast<uint16_t>(n + 1);
        points.push_back({0, 0, 0});
        points.push_back({0, 0, m_height});
        std::vector<uint16_t> indices;
        auto v = [](uint64_t i) { return static_cast<uint16_t>(i); };
        if (filled)
        {
            // The rim runs from +y towards +x, so this order is counter-clockwise seen from below;
            // the side fan reverses it to face outwards.
            for (uint64_t i = 0; i + 1 < n; ++i)
                indices.insert(indices.end(), {centre, v(i), v(i + 1)});
            indices.insert(indices.end(), {centre, v(n - 1), 0});
            for (uint64_t i = 1; i < n; ++i)
                indices.insert(indices.end(), {apex, v(i), v(i - 1)});
            indices.insert(indices.end(), {apex, 0, v(n - 1)});
        }
        else
        {
            for (uint64_t i = 0; i < n; ++i)
                indices.insert(indices.end(), {v(i), v((i + 1) % n)});
            for (uint64_t i = 0; i < n; ++i)
                indices.insert(indices.end(), {centre, v(i)});
            for (uint64_t i = 0; i < n; ++i)
                indices.insert(indices.end(), {apex, v(i)});
        }
        // Both styles need 6n indices: 2n triangles or 3n lines. With n = 4 that is 6 vertices, 24
        // indices and 8 triangles or 12 lines.
        GeometryChunk* chunk = AddChunk(static_cast<uint32_t>(n + 2), static_cast<uint32_t>(filled ? 2 * n : 3 * n),
                                        static_cast<uint32_t>(6 * n), filled ? 0 : 3);
        return chunk && FillChunk(chunk, points, indices);
    }

    Particle* RenderCone::Clone() const
    {
        auto* copy = new RenderCone();
        CopyTo(*copy);
        // CopyTo handles the base class fields only, so the sizes are copied here.
        copy->m_radius = m_radius;
        copy->m_height = m_height;
        return copy;
    }

    float RenderCone::GetRadius() const
    {
        // With a = 1 and h = 2 the radius is 5 / 4 = 1.25 and GetCentre gives z = 3 / 4, which is
        // 1.25 from both apex and rim. Change the two methods together.
        const float a = std::max(m_scale.x, m_scale.y) * m_radius;
        const float h = m_scale.z * m_height;
        return a >= h ? a : (a * a + h * h) / (2.0f * h);
    }

    void RenderCone::GetCentre(Vector3& out) const
    {
        const float a = std::max(m_scale.x, m_scale.y) * m_radius;
        const float h = m_scale.z * m_height;
        out = a >= h ? Vector3() : Vector3(0, 0, (h * h - a * a) / (2.0f * h));
    }

    bool RenderCone::IntersectLocal(const Line& ray, Vector3& hit) const
    {
        const float eps = 1.1920929e-7f;
        const float r = m_radius, h = m_height;
        const Vector3 s = m_scale;
        // Dividing origin and direction alike keeps t valid in both frames, but leaves d without
        // unit length.
        const Vector3 o(ray.GetOrigin().x / s.x, ray.GetOrigin().y / s.y, ray.GetOrigin().z / s.z);
        const Vector3 d(ray.GetDirection().x / s.x, ray.GetDirection().y / s.y, ray.GetDirection().z / s.z);
        // k is the squared cosine of the angle between axis and side; L is the squared distance
        // from the apex to the origin.
        const float k = h * h / (r * r + h * h);
        const float w = o.z - h;
        const float L = o.x * o.x + o.y * o.y + w * w;
        auto report = [&](float t) {
            Vector3 p = o + d * t;
            hit = Vector3(p.x * s.x, p.y * s.y, p.z * s.z);
            return true;
        };
        auto onSide = [&](float t) {
            float z = o.z + d.z * t;
            // The quadratic describes a double cone without end, so hits below the base or on the
            // mirrored half above the apex are dropped here.
            return 0.0f <= z && z < h;
        };
        auto baseHit = [&](float& t) {
            // Callers check d.z against eps first, which keeps this division away from zero.
            t = -o.z / d.z;
            if (t < 0.0f)
                return false;
            Vector3 p = o + d * t;
            return p.x * p.x + p.y * p.y <= r * r;
        };
        float t = 0.0f;
        if (o.z <= h && o.z < 0.0f)
        {
            if (d.z <= eps)
                return false;
            if (baseHit(t))
                return report(t);
        }
        else if (o.z > h && d.z >= -eps)
        {
            return false;
        }
        // The first test also keeps L from being zero at the apex. The cone is taken as endless
        // downwards here, so points below the base can count as inside.
        const bool inside = h - o.z > eps && (h - o.z) * (h - o.z) / L > k;
        if (inside)
        {
            // From below the base, a ray that missed the disc has already left the endless cone
            // and cannot enter it again.
            if (!IsTwoSided() || o.z < 0.0f)
                return false;
            if (d.z < -eps && baseHit(t))
                return report(t);
        }
        const float qa = d.z * d.z - k * d.LengthSquared();
        const float qb = 2.0f * ((h - o.z) * (-d.z) - k * (w * d.z + o.x * d.x + o.y * d.y));
        const float qc = (h - o.z) * (h - o.z) - k * L;
        if (std::fabs(qa) > eps)
        {
            const float disc = qb * qb - 4.0f * qa * qc;
            if (disc < 0.0f)
                return false;
            if (disc == 0.0f)
            {
                t = -qb / (2.0f * qa);
                return t >= 0.0f && onSide(t) && report(t);
            }
            const float root = std::sqrt(disc);
            float t0 = (-qb - root) / (2.0f * qa);
            float t1 = (-qb + root) / (2.0f * qa);
            if (t0 > t1)
                std::swap(t0, t1);
            // From inside, the first root ahead is the way out through the side, since the base
            // was ruled out above.
            if (inside)
                return report(t0 >= 0.0f ? t0 : t1);
            if (t1 < 0.0f)
                return false;
            // The nearer root can lie on the mirrored half. With r = h = 1, origin (0.5, 0, 3) and
            // direction (0, 0, -1), the roots are 1.5 (z = 1.5, dropped) and 2.5 (z = 0.5,
            // reported).
            if (t0 >= 0.0f && onSide(t0))
                return report(t0);
            if (onSide(t1))
                return report(t1);
            return false;
        }
        // A ray parallel to the side has no squared term, which leaves a linear equation with one
        // root.
        if (std::fabs(qb) > eps)
        {
            t = -qc / qb;
            if (t >= 0.0f)
                return onSide(t) && report(t);
            if (d.z < -eps && baseHit(t))
                return report(t);
        }
        return false;
    }
}
