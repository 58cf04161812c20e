#pragma once
// The engine's modifiers: "field" accelerates every live particle along a direction that may change over the
// effect's life; "color" colours each particle by its age and turns on per-particle colours.
#include "Qov/Render3DExtension/ParticleFXEmitter.h"

namespace Qov
{
    class ParticleFXFieldModifier : public ParticleFXModifier
    {
    public:
        static constexpr int kTypeId = 2001;
        ParticleFXFieldModifier() = default;

        bool Init(ParticleFXSystemPlugin* owner, const ParticleFXModifierDefn* definition) override;
        int TypeId() const override { return kTypeId; }
        void Apply(ParticleRecord** records, int32_t& live, int32_t capacity, float step, float t,
                   Display* display) override;

        KeyTrack<Vector3> direction;
        KeyTrack<float> acceleration;

    protected:
        ~ParticleFXFieldModifier() override = default;
    };

    class ParticleFXColorModifier : public ParticleFXModifier
    {
    public:
        static constexpr int kTypeId = 2003;
        ParticleFXColorModifier() = default;

        bool Init(ParticleFXSystemPlugin* owner, const ParticleFXModifierDefn* definition) override;
        int TypeId() const override { return kTypeId; }
        void Apply(ParticleRecord** records, int32_t& live, int32_t capacity, float step, float t,
                   Display* display) override;

        KeyTrack<Vector4> colour;

    protected:
        ~ParticleFXColorModifier() override = default;
    };

    // The fraction of a particle's life a track is read at: age / lifetime, or 0 for a lifetime of 0.
    float ParticleFXLifeFraction(float age, float lifetime);
}
