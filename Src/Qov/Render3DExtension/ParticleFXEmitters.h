#pragma once
// The engine's emitters: "point" (a cone of directions around the direction track), "disc" (a ring of
// azimuths), "rect" (particles spread over a rectangle, moving in its plane) and "ribbon" (one segment per
// movement of the node, drawn as a strip). The game derives its own emitters from all four.
#include "Qov/Render3DExtension/ParticleFXEmitter.h"

namespace Qov
{
    // The point and disc emitters' direction of angles a, b (radians): (-sin a cos b, sin b, cos a cos b).
    Vector3 ParticleFXAngleDirection(float a, float b);

    class ParticleFXEmitterPoint : public ParticleFXEmitter
    {
    public:
        static constexpr int kTypeId = 1001;
        ParticleFXEmitterPoint() = default;

        bool Init(ParticleFXSystemPlugin* system, RenderKernel* kernel, Material* material, ParticleRecord** records,
                  int32_t capacity, const ParticleFXEmitterDefn* definition,
                  const PFxSection* particleSection) override;
        int TypeId() const override { return kTypeId; }
        void Emit(ParticleFXSystemPlugin* system, ParticleRecord** records, int32_t& live, float t,
                  const Vector3& position, float& accumulator) override;

        KeyTrack<Vector2> directionVariation; // two angle ranges, degrees
        KeyTrack<float> speedVariation;
        KeyTrack<float> ageVariation;

    protected:
        ~ParticleFXEmitterPoint() override = default;
    };

    class ParticleFXEmitterDisc : public ParticleFXEmitter
    {
    public:
        static constexpr int kTypeId = 1002;
        ParticleFXEmitterDisc() = default;

        bool Init(ParticleFXSystemPlugin* system, RenderKernel* kernel, Material* material, ParticleRecord** records,
                  int32_t capacity, const ParticleFXEmitterDefn* definition,
                  const PFxSection* particleSection) override;
        int TypeId() const override { return kTypeId; }
        void Emit(ParticleFXSystemPlugin* system, ParticleRecord** records, int32_t& live, float t,
                  const Vector3& position, float& accumulator) override;

        KeyTrack<float> directionVariation; // degrees off the disc's plane
        KeyTrack<float> speedVariation;
        KeyTrack<float> ageVariation;

    protected:
        ~ParticleFXEmitterDisc() override = default;
    };

    class ParticleFXEmitterRect : public ParticleFXEmitter
    {
    public:
        static constexpr int kTypeId = 1003;
        ParticleFXEmitterRect() = default;

        bool Init(ParticleFXSystemPlugin* system, RenderKernel* kernel, Material* material, ParticleRecord** records,
                  int32_t capacity, const ParticleFXEmitterDefn* definition,
                  const PFxSection* particleSection) override;
        int TypeId() const override { return kTypeId; }
        void Emit(ParticleFXSystemPlugin* system, ParticleRecord** records, int32_t& live, float t,
                  const Vector3& position, float& accumulator) override;

        KeyTrack<float> width;  // half extents
        KeyTrack<float> height;
        KeyTrack<float> speedVariation;
        KeyTrack<float> ageVariation;

    protected:
        ~ParticleFXEmitterRect() override = default;
    };

    class ParticleFXEmitterRibbon : public ParticleFXEmitter
    {
    public:
        static constexpr int kTypeId = 1004;
        enum Axis : int32_t
        {
            kAxisX = 0,
            kAxisY = 1,
            kAxisZ = 2
        };
        ParticleFXEmitterRibbon() = default;

        bool Init(ParticleFXSystemPlugin* system, RenderKernel* kernel, Material* material, ParticleRecord** records,
                  int32_t capacity, const ParticleFXEmitterDefn* definition,
                  const PFxSection* particleSection) override;
        int TypeId() const override { return kTypeId; }
        void Emit(ParticleFXSystemPlugin* system, ParticleRecord** records, int32_t& live, float t,
                  const Vector3& position, float& accumulator) override;
        // The strip, newest segment first (the record pointers are sorted by age, youngest first).
        void BuildVertices(ParticleFXSystemPlugin* system, ParticleRecord** records, int32_t live, float t,
                           const Matrix4& modelView) override;
        bool AllocateParticles(int32_t capacity, ParticleRecord** records) override;
        bool CreateBuffers(RenderKernel* kernel, int32_t capacity) override;
        // 2n vertices, 2n - 2 triangles, no indices; returns 2n.
        int32_t SetCapacity(int32_t n) override;

        int32_t beamAxis = kAxisX;
        float startOffset = -1.0f;
        float endOffset = 1.0f;
        float minimumDeltaSquared = 1.0f;
        bool started = false;
        Vector3 lastNode;
        Vector3 lastStart;
        Vector3 lastEnd;
        RibbonParticleRecord* head = nullptr;

    protected:
        ~ParticleFXEmitterRibbon() override = default;
    };
}
