#pragma once
// RenderPlane: a flat rectangle in the node's z = 0 plane (+y up), filled, as grid lines or as an outline.
#include "Qov/Render3DCore/RenderPrimitive.h"

namespace Qov
{
    class RenderPlane : public Render2DPrimitive
    {
    public:
        RenderPlane() = default;

        bool Create(RenderKernel* kernel, const Colour& colour, float width, float height, int32_t columns,
                    int32_t rows, uint32_t creationFlags);
        bool BuildGeometry(RenderKernel* kernel, const Colour& colour, float width, float height, int32_t columns,
                           int32_t rows, uint32_t creationFlags);
        Particle* Clone() const override;
        float GetRadius() const override;
        bool Contains(const Vector3& point) const override;

        float GetHalfWidth() const { return m_halfWidth; }
        float GetHalfHeight() const { return m_halfHeight; }

    private:
        float m_halfWidth = 0.0f;
        float m_halfHeight = 0.0f;
    };
}
