#pragma once
// RenderBox: an axis-aligned box around the node, filled or as wire edges; picked as a solid (two-sided: from inside too).
#include "Qov/Render3DCore/RenderPrimitive.h"

namespace Qov
{
    class RenderBox : public Render3DPrimitive
    {
    public:
        RenderBox() = default;

        bool Create(RenderKernel* kernel, const Colour& colour, float width, float height, float depth,
                    int32_t columns, int32_t rows, int32_t layers, uint32_t creationFlags);
        bool BuildGeometry(int32_t columns, int32_t rows, int32_t layers, uint32_t creationFlags);
        Particle* Clone() const override;
        float GetRadius() const override;
        bool IntersectLocal(const Line& ray, Vector3& hit) const override;

    private:
        float m_halfWidth = 0.0f;
        float m_halfHeight = 0.0f;
        float m_halfDepth = 0.0f;
    };
}
