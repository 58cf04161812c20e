#pragma once
// The game's particle-effect plugins, which take every request for the engine's: the effect resource with
// texture-frame animation ("pfxrc"), the system that tells a callback when it stops ("pfxex"), emitters whose
// particles may live in the effect node's frame and carry a base colour and an animation frame ("pointex",
// "discex", "rectex"), the ribbon with an emit velocity and forced segments ("ribbonex"), the splash emitter the
// level feeds with splash requests ("simsplash") and the sub-field modifier ("subfield", named "swirl" in files).
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/MinimalStandardRandom.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/Render3DExtension/ParticleFXEmitters.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"

#include <cstdint>
#include <vector>

namespace Trellan
{
    using Qov::KeyTrack;
    using Qov::Vector2;
    using Qov::Vector3;

    // One texture frame: for animation type 1 the fraction of the particle's life at which it ends, for types 0
    // and 2 its duration in seconds; and its rectangle in texture coordinates.
    struct AnimationFrame
    {
        float time = 0.0f;
        float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
    };
    using AnimationFrameList = Qov::SegmentedList<AnimationFrame, 13>;

    // The particle record of the game's point, disc, rect and splash emitters.
    struct ParticleRecordEx : Qov::ParticleRecord
    {
        float frameStart; // the age at which the current frame started
        int32_t frameIndex;
    };
    static_assert(sizeof(ParticleRecordEx) == 40, "particle record layout");

    // The ribbon's point: edge points A (the record's position) and B, and the point's emit velocity.
    struct RibbonPointEx : Qov::RibbonParticleRecord
    {
        Vector3 emitVelocity;
    };
    static_assert(sizeof(RibbonPointEx) == 56, "ribbon point layout");

    class ParticleFXResourceEx : public Qov::ParticleFXResource
    {
    public:
        enum AnimationType : int32_t
        {
            kRandom = 0,
            kOverLifetime = 1,
            kLooped = 2
        };

        ParticleFXResourceEx(const Qov::PooledString& name, Qov::ResourceDatabase* database);

        // The effect as the engine loads it, then its "animation" sections in file order.
        int LoadText(int context, char* path) override;
        // Reads the animation sections of the loaded definition (a load does this itself).
        void ReadAnimation(const char* fileName);

        // For animation type 1: the frame of a particle at f = age / lifetime; -1 for other types or no frames.
        int FrameAtLifetime(float f) const;
        // For types 0 and 2: moves the particle on to its next frame when the current one has run out.
        void AdvanceFrame(ParticleRecordEx& particle);
        // The frame at an index; all zero outside the list.
        AnimationFrame FrameAt(int index) const;

        int32_t GetAnimationType() const { return m_type; }
        bool IsAnimated() const { return m_animationOn; }
        const AnimationFrameList& GetFrames() const { return m_frames; }
        int GetFrameCount() const { return int(m_frames.Size()); }
        void SeedFrameChoice(uint32_t seed) { m_frameRandom.Seed(seed); }

    private:
        int32_t m_type = kOverLifetime;
        AnimationFrameList m_frames;
        Qov::MinimalStandardRandom m_frameRandom;
        bool m_animationOn = false;
    };

    class ParticleFXSystemEx;

    class ParticleFXSystemCallback
    {
    public:
        virtual void OnSystemStopped(ParticleFXSystemEx* system) = 0;

    protected:
        ~ParticleFXSystemCallback() = default;
    };

    class ParticleFXSystemEx : public Qov::ParticleFXBaseSystem
    {
    public:
        static constexpr int kTypeId = 100;
        static constexpr float kMinimumRadius = 1000.0f;

        ParticleFXSystemEx() = default;

        int TypeId() const override { return kTypeId; }
        Qov::ParticleFXSystemPlugin* Clone(Qov::ParticleFXSystem* node) override;
        float GetRadius() override { return kMinimumRadius; }
        // Tells the callback, stops emission and lets the system go once its last particle has died.
        void Stop() override;

        void SetCallback(ParticleFXSystemCallback* callback) { m_callback = callback; }
        ParticleFXSystemCallback* GetCallback() const { return m_callback; }
        // The effect resource's animation, when it has the game's resource.
        ParticleFXResourceEx* GetResourceEx() const;

    protected:
        ~ParticleFXSystemEx() override;

    private:
        ParticleFXSystemCallback* m_callback = nullptr;
    };

    // How a quad builder places particles: offset by the node's position, turned into the node's frame, and
    // whether the tail of a velocity-aligned quad is turned too.
    struct ExQuadFrame
    {
        bool offset = true;
        bool turn = true;
        bool turnTail = true;
    };

    // The quads of the game's emitters and splashes, with the particle colours and animation frames.
    void BuildExQuads(Qov::ParticleFXEmitter& emitter, Qov::ParticleFXSystemPlugin* system, Qov::ParticleRecord** records,
                      int32_t live, float t, const Qov::Matrix4& modelView, const ExQuadFrame& frame);

    // The extension of the point, disc and rect emitters.
    template <class Base>
    class ExEmitter : public Base
    {
    public:
        bool Init(Qov::ParticleFXSystemPlugin* system, Qov::RenderKernel* kernel, Qov::Material* material,
                  Qov::ParticleRecord** records, int32_t capacity, const Qov::ParticleFXEmitterDefn* definition,
                  const Qov::PFxSection* particleSection) override;
        void Emit(Qov::ParticleFXSystemPlugin* system, Qov::ParticleRecord** records, int32_t& live, float t,
                  const Vector3& position, float& accumulator) override;
        void BuildVertices(Qov::ParticleFXSystemPlugin* system, Qov::ParticleRecord** records, int32_t live, float t,
                           const Qov::Matrix4& modelView) override;
        bool AllocateParticles(int32_t capacity, Qov::ParticleRecord** records) override;

        bool useLocalOrientation = false;
        bool useLocalPosition = false;
        uint32_t baseColour = 0;

    protected:
        ~ExEmitter() override = default;
    };

    class ParticleFXEmitterPointEx : public ExEmitter<Qov::ParticleFXEmitterPoint>
    {
    protected:
        ~ParticleFXEmitterPointEx() override = default;
    };
    class ParticleFXEmitterDiscEx : public ExEmitter<Qov::ParticleFXEmitterDisc>
    {
    protected:
        ~ParticleFXEmitterDiscEx() override = default;
    };
    class ParticleFXEmitterRectEx : public ExEmitter<Qov::ParticleFXEmitterRect>
    {
    protected:
        ~ParticleFXEmitterRectEx() override = default;
    };

    class ParticleFXEmitterRibbonEx : public Qov::ParticleFXEmitterRibbon
    {
    public:
        bool Init(Qov::ParticleFXSystemPlugin* system, Qov::RenderKernel* kernel, Qov::Material* material,
                  Qov::ParticleRecord** records, int32_t capacity, const Qov::ParticleFXEmitterDefn* definition,
                  const Qov::PFxSection* particleSection) override;
        void Emit(Qov::ParticleFXSystemPlugin* system, Qov::ParticleRecord** records, int32_t& live, float t,
                  const Vector3& position, float& accumulator) override;
        // The step time: the frame time the system passes on every update.
        void PreUpdate(float frameTime) override { stepTime = frameTime; }
        void BuildVertices(Qov::ParticleFXSystemPlugin* system, Qov::ParticleRecord** records, int32_t live, float t,
                           const Qov::Matrix4& modelView) override;
        bool AllocateParticles(int32_t capacity, Qov::ParticleRecord** records) override;
        bool CreateBuffers(Qov::RenderKernel* kernel, int32_t capacity) override;
        // 2n vertices and as many indices, 2n - 2 triangles.
        int32_t SetCapacity(int32_t n) override;
        // Places a ribbon point at E for the node orientation q: a new one when the node moved (or the emit
        // velocity forces one) and a record is free, else the head again.
        virtual void PlacePoint(const Qov::Quaternion& q, const Vector3& at, Qov::ParticleRecord** records, int32_t& live,
                                float& accumulator);

        bool useLocalOrientation = false;
        bool useLocalPosition = false;
        uint32_t baseColour = 0;
        float stepTime = -1.0f;
        Vector3 emitVelocity;
        bool hasEmitVelocity = false;
        float velocityDecay = 0.0f;
        float forceEmissionAge = 1.0f;
        RibbonPointEx* headPoint = nullptr;
        RibbonPointEx* previousHead = nullptr;

    protected:
        ~ParticleFXEmitterRibbonEx() override = default;

    private:
        bool m_placed = false;
        Vector3 m_lastAt, m_lastA, m_lastB;
    };

    // A splash where something hits the water: a point and the base velocity in x and y; the sixth value is kept
    // for the level and not read.
    struct SplashRequest
    {
        Vector3 point;
        float velocityX = 0.0f, velocityY = 0.0f;
        float extra = 0.0f;
    };

    class ParticleFxEmitterSplash : public Qov::ParticleFXEmitter
    {
    public:
        static constexpr int kTypeId = 1100;
        // Six live particles this near a request point (on each axis) suppress it.
        static constexpr float kCrowdDistance = 3.0f;
        static constexpr int kCrowd = 6;

        ParticleFxEmitterSplash() = default;

        bool Init(Qov::ParticleFXSystemPlugin* system, Qov::RenderKernel* kernel, Qov::Material* material,
                  Qov::ParticleRecord** records, int32_t capacity, const Qov::ParticleFXEmitterDefn* definition,
                  const Qov::PFxSection* particleSection) override;
        int TypeId() const override { return kTypeId; }
        // Turns the waiting requests into particles; every request is dropped afterwards.
        void Emit(Qov::ParticleFXSystemPlugin* system, Qov::ParticleRecord** records, int32_t& live, float t,
                  const Vector3& position, float& accumulator) override;
        void BuildVertices(Qov::ParticleFXSystemPlugin* system, Qov::ParticleRecord** records, int32_t live, float t,
                           const Qov::Matrix4& modelView) override;
        bool AllocateParticles(int32_t capacity, Qov::ParticleRecord** records) override;

        // Busy frames bring splashes by the dozen: the list grows in blocks of 128 rather than one at a time.
        void AddRequest(const SplashRequest& request);

        uint32_t baseColour = 0;
        std::vector<SplashRequest> requests;

    protected:
        ~ParticleFxEmitterSplash() override = default;
    };

    // The splash emitter of an effect whose system is the game's; null for any other effect.
    ParticleFxEmitterSplash* FindSplashEmitter(Qov::ParticleFXSystem* effect);

    class ParticleFXSubFieldModifier : public Qov::ParticleFXModifier
    {
    public:
        static constexpr int kTypeId = 2001;
        ParticleFXSubFieldModifier() = default;

        bool Init(Qov::ParticleFXSystemPlugin* owner, const Qov::ParticleFXModifierDefn* definition) override;
        int TypeId() const override { return kTypeId; }
        // Accelerates the particles no older than the effect limit along the direction of their life's fraction.
        void Apply(Qov::ParticleRecord** records, int32_t& live, int32_t capacity, float step, float t,
                   Qov::Display* display) override;

        KeyTrack<Vector3> direction;
        KeyTrack<float> acceleration;
        float lifetime = 1.0f;
        float effectLimit = 1.0f;

    protected:
        ~ParticleFXSubFieldModifier() override = default;
    };
}
