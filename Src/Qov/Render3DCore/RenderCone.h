#pragma once
// RenderCone: a cone with its base disc of radius r on z = 0 around the origin and its apex at (0, 0, h); the
// lights show a spot light's reach with one.
#include "Qov/Render3DCore/RenderPrimitive.h"

namespace Qov
{
    class RenderCone : public Render3DPrimitive
    {
    public:
        RenderCone() = default;

        bool Create(RenderKernel* kernel, const Colour& colour, float radius, float height, int32_t segments,
                    uint32_t creationFlags);
        bool BuildGeometry(RenderKernel* kernel, const Colour& colour, int32_t segments, uint32_t creationFlags);
        Particle* Clone() const override;
        // The smallest sphere holding the base rim and the apex.
        float GetRadius() const override;
        void GetCentre(Vector3& out) const override;
        bool IntersectLocal(const Line& ray, Vector3& hit) const override;

        float GetBaseRadius() const { return m_radius; }
        float GetConeHeight() const { return m_height; }

    private:
        float m_radius = 0.0f;
        float m_height = 0.0f;
    };
}
