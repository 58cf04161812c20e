#pragma once
// RenderSphere: a sphere (an ellipsoid under a scale) of rings around the z axis, filled or as a wire strip.
#include "Qov/Render3DCore/RenderPrimitive.h"

namespace Qov
{
    class RenderSphere : public Render3DPrimitive
    {
    public:
        RenderSphere() = default;

        bool Create(RenderKernel* kernel, const Colour& colour, float radius, int32_t segments, uint32_t creationFlags);
        bool BuildGeometry(int32_t segments, uint32_t creationFlags);
        Particle* Clone() const override;
        float GetRadius() const override;
        bool IntersectLocal(const Line& ray, Vector3& hit) const override;

    private:
        float m_radius = 0.0f;
    };
}
