/*
 * Declares a light that keeps its direction twice: in world space, rebuilt when its transform or
 * world bounds change, and in the frame of the object being lit, rebuilt by UpdateDisplayLight.
 * Vertex lighting reads the second, so it has to be refreshed for each object.
 */
#pragma once
// ParallelLight: light travelling along the node's local -Z axis, the same everywhere.
#include "Qov/Render3DCore/Light.h"

namespace Qov
{
    class ParallelLight : public Light
    {
    public:
        explicit ParallelLight(int32_t lightKind = kParallel);
        ParallelLight(const Vector3& position, const Quaternion& orientation, float range, const Colour& colour,
                      int32_t lightKind = kParallel);

        int32_t GetType() const override { return kParallelLight; }
        // Points at the light's own diffuse colour, so a write through the pointer changes the
        // light.
        Colour* GetColor() override { return &diffuse; }
        void UpdateDisplayLight(const Matrix4& view, const Matrix4& modelView) override;
        void UpdateWorldBounds() override;
        void BatchCalculateDiffuse(Display* display, uint32_t count, uint32_t positionStride, const Vector3* positions,
                                   uint32_t normalStride, const Vector3* normals, uint32_t colourStride,
                                   uint32_t* colours, const Material* material) override;
        // The world image of local (0, 0, -1), also the display direction.
        void UpdateDirection();

        const Vector3& GetWorldDirection() const { return m_worldDirection; }
        const Vector3& GetObjectDirection() const { return m_objectDirection; }

    protected:
        // StoreTransform calls this after the new placement is written, so the direction comes
        // from the new orientation.
        void TransformChanged() override { UpdateDirection(); }
        void CopyLightTo(Light& target) const override;
        Light* NewLight() const override { return new ParallelLight(); }

        Vector3 m_worldDirection;
        Vector3 m_objectDirection;
    };
}
