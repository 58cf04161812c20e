/*
 * Stores a bone's transform and works out its bounding sphere. The setters write the raw local
 * values first and then mark the bounds stale, and RecalculateBoundingSphere joins the bone's own
 * segment with the sphere the base class computes for the children.
 */
#include "Qov/Render3DFoundation/ParticleBone.h"

#include "Qov/KernelStandard/Math/FastHypot.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        float BoneLength(const Vector3& v) { return FastHypot(FastHypot(v.x, v.y), v.z); }
        float BoneFlatLength(const Vector3& v) { return FastHypot(v.x, v.y); }
    }

    void ParticleBone::SetPosition(const Vector3& position)
    {
        SetLocalPositionRaw(position);
        InvalidateWorldBounds();
        InvalidateChildWorldBounds();
    }

    void ParticleBone::SetOrientation(const Quaternion& orientation)
    {
        SetLocalOrientationRaw(orientation);
        InvalidateWorldBounds();
        InvalidateChildWorldBounds();
    }

    void ParticleBone::SetPositionAndOrientation(const Vector3& position, const Quaternion& orientation)
    {
        SetLocalPositionRaw(position);
        SetLocalOrientationRaw(orientation);
        InvalidateWorldBounds();
        InvalidateChildWorldBounds();
    }

    Particle* ParticleBone::Clone() const
    {
        auto* copy = new ParticleBone();
        CopyPropertiesTo(*copy);
        return copy;
    }

    void ParticleBone::RecalculateBoundingSphere()
    {
        // The bone itself: the segment from the parent's origin to the bone, in the parent's frame.
        const Vector3 a = GetPosition() * 0.5f;
        const float g = BoneLength(a);
        // The horizontal radius ignores z and is carried separately: a bone at (0, 0, 4) has
        // centre (0, 0, 2), radius 2 and horizontal radius 0.
        const float h = BoneFlatLength(a);
        Vector3 centre = a;
        float radius = g, flat = h;
        if (!HasChildren())
            SetFlag(kSphereStale, false);
        else
        {
            // Saved first, because the base class call overwrites it.
            const Vector3 before = m_sphere.m_centre;
            Particle::RecalculateBoundingSphere();
            const Vector3 c = m_sphere.m_centre;
            const float e = m_sphere.m_radius, eh = m_sphere.m_horizontalRadius;
            // A bone at its parent's origin adds no extent, so the children's sphere stands as
            // computed.
            if (g == 0.0f)
                return;
            if (!(g + e > 0.0f))
                return;
            // The merged centre moves only past the threshold from where the bone's sphere was.
            m_sphere.m_centre = before;
            // Centres are weighted by radius. With a = (1, 0, 0), g = 1, c = (5, 0, 0) and e = 3,
            // the centre is x = 4 and the radius 4, spanning 0 to 8.
            centre = (a * g + c * e) * (1.0f / (g + e));
            radius = std::max({BoneLength(c - centre) + e, BoneLength(a - centre) + g, 0.0f});
            flat = std::max({BoneFlatLength(c - centre) + eh, BoneFlatLength(a - centre) + h, 0.0f});
        }
        m_sphere.m_radius = radius;
        m_sphere.m_horizontalRadius = flat;
        StoreSphereCentre(centre);
    }
}
