#pragma once
// Light: a scene node that also is the display's light record. The display copies the record into a hardware
// light, the multi-pass lighting sorts by it, and lit objects ask each assigned light to place itself in their
// space (UpdateDisplayLight) and then add its share to their vertex colours on the CPU (BatchCalculateDiffuse).
// Colours are packed by the display, red in the low byte; contributions saturate per channel and never touch
// a vertex's alpha.
#include "Qov/Render3DCore/Particle.h"
#include "Qov/RenderSystem/DisplayLight.h"

namespace Qov
{
    class Light : public DisplayLight, public Particle
    {
    public:
        // The light at the position, its sphere the range around it.
        Light(int32_t lightKind, const Vector3& position, float range);
        Light() : Light(kParallel, Vector3(), 0.0f) {}

        int32_t GetType() const override { return kLight; }
        Particle* Clone() const override;

        // The colour the light shines with (none for a plain light).
        virtual Colour* GetColor() { return nullptr; }
        virtual void SetColor(const float rgba[4]);
        void SetColor(const Colour& colour);
        // Stores the range; the sphere grows to it now, and shrinks only at its next rebuild.
        void SetRange(float newRange);
        // Places the light for one lit object: view is the camera's matrix, modelView the object's.
        virtual void UpdateDisplayLight(const Matrix4& view, const Matrix4& modelView);

    protected:
        ~Light() override = default;
        void RecalculateBoundingSphere() override;
        // The record and the class's derived vectors into a fresh light of the same class.
        virtual void CopyLightTo(Light& target) const;
        virtual Light* NewLight() const { return new Light(); }

        // Adds k x colour (alpha the colour's) to one packed vertex colour, channel by channel with saturation.
        static uint32_t AddPacked(uint32_t vertex, uint32_t contribution);
        // The light's colour for a batch: rgb times the material's diffuse when there is one.
        Colour BatchColour(const Colour& own, const Material* material) const;
        // The share of a direction term after the material's shininess.
        static float Shine(float f, const Material* material);
        // The approximate distance of the batch's range test.
        static float ApproximateLength(const Vector3& d);
    };

    // Transforms of the lights' updates.
    Vector3 LightTransformPoint(const Matrix4& m, const Vector3& p);
}
