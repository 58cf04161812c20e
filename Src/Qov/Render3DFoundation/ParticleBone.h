#pragma once
// ParticleBone: one bone of a mesh's skeleton as a scene node. The skeleton modifier rewrites every bone's
// transform each frame, so the setters only store the values and mark world centres stale (the parent's sphere
// is left alone), and the bone's sphere covers the segment from its parent's origin to the bone together with
// its children.
#include "Qov/Render3DCore/Particle.h"

namespace Qov
{
    class ParticleBone : public Particle
    {
    public:
        ParticleBone() = default;

        int32_t GetType() const override { return kParticleBone; }
        void SetPosition(const Vector3& position) override;
        void SetOrientation(const Quaternion& orientation) override;
        using Particle::SetOrientation;
        void SetPositionAndOrientation(const Vector3& position, const Quaternion& orientation) override;
        Particle* Clone() const override;

    protected:
        ~ParticleBone() override = default;
        void RecalculateBoundingSphere() override;
    };
}
