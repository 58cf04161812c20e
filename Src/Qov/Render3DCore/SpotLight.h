/*
 * Gives the parallel light a place in the world. TransformChanged refreshes the world position,
 * UpdateDisplayLight derives the object-space one from it, and BatchCalculateDiffuse lights
 * vertices from that.
 */
#pragma once
// SpotLight: a parallel light with a position, a range and a cone (cut-off in degrees, at most 90).
#include "Qov/Render3DCore/ParallelLight.h"

namespace Qov
{
    class SpotLight : public ParallelLight
    {
    public:
        SpotLight();
        SpotLight(const Vector3& position, const Quaternion& orientation, float range, float cutoff, float exponent,
                  const Colour& colour);

        int32_t GetType() const override { return kSpotLight; }
        void UpdateDisplayLight(const Matrix4& view, const Matrix4& modelView) override;
        void BatchCalculateDiffuse(Display* display, uint32_t count, uint32_t positionStride, const Vector3* positions,
                                   uint32_t normalStride, const Vector3* normals, uint32_t colourStride,
                                   uint32_t* colours, const Material* material) override;
        void SetCutoff(float degrees) { spotCutoff = degrees; }
        float GetCutoff() const { return spotCutoff; }
        void SetExponent(float exponent) { spotExponent = exponent; }
        float GetExponent() const { return spotExponent; }
        const Vector3& GetObjectPosition() const { return m_objectPosition; }

    protected:
        void TransformChanged() override
        {
            // The transform is the source of the position, so a value written straight to the
            // field lasts only until the next call.
            position = GetPosition();
            UpdateDirection();
        }
        // The target must be a SpotLight, as one made by NewLight is, because the cast is
        // unchecked.
        void CopyLightTo(Light& target) const override;
        Light* NewLight() const override { return new SpotLight(); }

        // Matches only the matrices last passed to UpdateDisplayLight.
        Vector3 m_objectPosition;
    };
}
