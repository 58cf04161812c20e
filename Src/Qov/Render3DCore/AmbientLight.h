/*
 * Declares the light whose colour sits in the inherited ambient member, so a change made through
 * GetColor's pointer shows in the next batch.
 */
#pragma once
// AmbientLight: adds its ambient colour to every vertex, wherever it is.
#include "Qov/Render3DCore/Light.h"

namespace Qov
{
    class AmbientLight : public Light
    {
    public:
        explicit AmbientLight(const Colour& colour = Colour{0, 0, 0, 1}, float range = 1.0f);

        int32_t GetType() const override { return kAmbientLight; }
        Colour* GetColor() override { return &ambient; }
        void BatchCalculateDiffuse(Display* display, uint32_t count, uint32_t positionStride, const Vector3* positions,
                                   uint32_t normalStride, const Vector3* normals, uint32_t colourStride,
                                   uint32_t* colours, const Material* material) override;

    protected:
        // Starts from the constructor's defaults, black with range 1, and the caller owns it.
        Light* NewLight() const override { return new AmbientLight(); }
    };
}
