/*
 * Extends Light with a position in the coordinates of the vertices being lit, which
 * UpdateDisplayLight refreshes and the batch lighting reads.
 */
#pragma once
// OmniLight: a point light reaching as far as its range, fading linearly with the distance.
#include "Qov/Render3DCore/Light.h"

namespace Qov
{
    class OmniLight : public Light
    {
    public:
        OmniLight();
        OmniLight(const Vector3& position, float range, const Colour& colour);

        int32_t GetType() const override { return kOmniLight; }
        Colour* GetColor() override { return &diffuse; }
        void UpdateDisplayLight(const Matrix4& view, const Matrix4& modelView) override;
        void BatchCalculateDiffuse(Display* display, uint32_t count, uint32_t positionStride, const Vector3* positions,
                                   uint32_t normalStride, const Vector3* normals, uint32_t colourStride,
                                   uint32_t* colours, const Material* material) override;
        const Vector3& GetObjectPosition() const { return m_objectPosition; }

    protected:
        // Only the position field follows the transform here; m_objectPosition stays as it was
        // until the next UpdateDisplayLight.
        void TransformChanged() override { position = GetPosition(); }
        void CopyLightTo(Light& target) const override;
        // Creates the derived type that the unchecked cast in CopyLightTo relies on.
        Light* NewLight() const override { return new OmniLight(); }

        Vector3 m_objectPosition;
    };
}
