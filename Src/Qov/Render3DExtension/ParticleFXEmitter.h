#pragma once
// The emitter and modifier bases of particle effects. An emitter creates the particles of one running effect,
// owns their records and turns the live ones into camera-facing quads (or a ribbon strip) every frame; a
// modifier changes the live particles after every simulation step. Both are plugins, made by the type word of
// their section; the effect definition holds one template of each (ParticleFXDefinition.h) that running copies
// take their keys from. The engine's emitters (point, disc, rect, ribbon) are in ParticleFXEmitters.h, its
// modifiers (field, color) in ParticleFXModifiers.h, the running system in ParticleFXSystem.h.
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/Render3DExtension/ParticleFxParser.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Qov
{
    class Display;
    class Layer;
    class Material;
    class ParticleFXCache;
    class ParticleFXEmitterDefn;
    class ParticleFXModifierDefn;
    class ParticleFXSystemPlugin;
    class RenderKernel;
    class VertexType;

    // One particle; extensions lay out larger records with this as their prefix.
    struct ParticleRecord
    {
        Vector3 position; // world space
        Vector3 velocity; // world units per second
        float age;        // seconds; -1 for a record never used
        uint32_t colour;  // display-packed, used with per-particle colours
    };
    static_assert(sizeof(ParticleRecord) == 32, "particle record layout");

    struct RibbonParticleRecord : ParticleRecord
    {
        Vector3 second; // the segment's second point, world space
    };
    static_assert(sizeof(RibbonParticleRecord) == 44, "ribbon record layout");

    // The random offset of a variation: (r mod s) - 500 x |range| thousandths, s being |range| x 1000 held to
    // 32 bits (a range that is not a number gives 0). 0 when s is 0.
    float ParticleFXVaryThousandths(float range, uint32_t r);
    // The same, drawing r from the system only when the range gives a step.
    float ParticleFXRandomThousandths(ParticleFXSystemPlugin* system, float range);

    // What the particle cache draws.
    class ParticleFxRenderItem
    {
    public:
        virtual void Render(Display& display, Layer* view, const Matrix4& matrix) = 0;

    protected:
        ~ParticleFxRenderItem() = default;
    };

    class ParticleFXEmitter : public PluginInstance, public ParticleFxRenderItem
    {
    public:
        static constexpr int kTypeId = 1000;
        static constexpr int32_t kTriangleList = 3;
        static constexpr int32_t kTriangleStrip = 4;
        static constexpr float kDefaultStretchLength = 0.5f;
        static constexpr float kDefaultStretchWidth = 0.2f;

        // ---- virtual operations, in slot order ----
        void Render(Display& display, Layer* view, const Matrix4& matrix) override;
        virtual bool IsSupported() { return true; }
        // Joins the kernel's particle cache, packs the colour, reads the particle keys and makes the records and
        // the vertex buffers; every record starts unused (age -1).
        virtual bool Init(ParticleFXSystemPlugin* system, RenderKernel* kernel, Material* material,
                          ParticleRecord** records, int32_t capacity, const ParticleFXEmitterDefn* definition,
                          const PFxSection* particleSection);
        virtual int TypeId() const { return kTypeId; }
        virtual void Emit(ParticleFXSystemPlugin* system, ParticleRecord** records, int32_t& live, float t,
                          const Vector3& position, float& accumulator);
        virtual void PreUpdate(float frameTime);
        virtual void BuildVertices(ParticleFXSystemPlugin* system, ParticleRecord** records, int32_t live, float t,
                                   const Matrix4& modelView);
        // Takes the template's tracks (replacing its own keys), the particle look and the per-particle colour flag.
        virtual void CopyFrom(const ParticleFXEmitterDefn& definition);
        // Two slots kept for extensions: a check (true) and a step (nothing).
        virtual bool ExtensionCheck() { return true; }
        virtual void ExtensionStep() {}
        virtual bool ReadParticleKeys(const PFxSection* particleSection);
        virtual bool AllocateParticles(int32_t capacity, ParticleRecord** records);
        virtual bool CreateBuffers(RenderKernel* kernel, int32_t capacity);
        // Quads: 4n vertices, 2n triangles, 6n indices. Returns the triangle count.
        virtual int32_t SetCapacity(int32_t n);

        // accumulator += the varied rate at t times the step.
        void AccumulateRate(float& accumulator, float step, float t);
        // How many of the accumulated particles to make now: the whole ones above half a particle, at most free;
        // they are taken off the accumulator.
        static int32_t TakeEmission(float& accumulator, int32_t free);
        ParticleRecord* RecordAt(int32_t index) const;
        size_t GetRecordSize() const { return m_recordSize; }
        // The eye-space position of a world-space point, for the node frame (position, inverse rotation) and
        // the model-view matrix of the draw.
        static Vector3 ToEye(const Vector3& point, const Vector3& nodePosition, const Matrix3& inverseRotation,
                             const Matrix4& modelView);

        // ---- the emitter's values ----
        KeyTrack<float> rate;          // particles per second
        KeyTrack<float> rateVariation;
        KeyTrack<Vector3> position;    // offset from the effect's node
        KeyTrack<Vector3> direction;
        KeyTrack<float> speed;
        KeyTrack<float> startAge;
        KeyTrack<Vector2> size;        // half width, half height over a particle's life

        int32_t capacity = 0;
        std::unique_ptr<uint8_t[]> records;
        bool stretch = false;
        float stretchLength = kDefaultStretchLength;
        float stretchWidth = kDefaultStretchWidth;
        Vector4 colour{0.8f, 0.5f, 0.5f, 1.0f};
        uint32_t packedColour = 0;

        VertexType* vertexType = nullptr;
        std::unique_ptr<uint8_t[]> vertices;
        std::unique_ptr<uint16_t[]> indices;
        Material* material = nullptr;
        int32_t primitiveKind = kTriangleList;
        int32_t perParticleColours = 0;
        int32_t triangleCount = 0;
        int32_t vertexCount = 0;
        int32_t indexCount = 0;
        ParticleFXCache* cache = nullptr;
        ParticleFXSystemPlugin* system = nullptr;

    protected:
        ParticleFXEmitter() = default;
        ~ParticleFXEmitter() override;

        // Once: finds the kernel's particle cache and holds a reference, or makes it and lists it with the kernel.
        void JoinCache(RenderKernel* kernel);
        bool AllocateRecords(int32_t capacity, ParticleRecord** pointers, size_t recordSize);
        // Takes the next free record for a new particle: live grows by one; position, velocity zero, age 0.
        ParticleRecord* TakeRecord(ParticleRecord** pointers, int32_t& live);
        // The common part of a new particle: start age and position (emitter position + offset track at t).
        ParticleRecord* StartParticle(ParticleFXSystemPlugin* system, ParticleRecord** pointers, int32_t& live, float t,
                                      const Vector3& emitterPosition, const KeyTrack<float>& ageVariation);
        // The node frame ToEye takes: the node's world position and the inverse of its rotation.
        static void NodeFrame(ParticleFXSystemPlugin* system, Vector3& position, Matrix3& inverse);
        // Whether there is geometry to build: a ready material, the buffers, and at least fewest live particles
        // (held to the capacity); then sets the counts for them.
        bool BeginBuild(ParticleFXSystemPlugin* system, int32_t& live, int32_t fewest);
        // The vertex type of the layout and a cleared array of count vertex records of size bytes.
        void MakeVertices(RenderKernel* kernel, int layout, size_t count, size_t size);
        // Makes the particles the accumulator owes, each moving along the direction track plus the unit direction
        // of the two angles (radians) angles(a, b) draws for it, at the varied speed (ParticleFXEmitters.cpp).
        template <class Angles>
        void EmitAngled(ParticleFXSystemPlugin* system, ParticleRecord** pointers, int32_t& live, float t,
                        const Vector3& emitterPosition, float& accumulator, const KeyTrack<float>& ageVariation,
                        const KeyTrack<float>& speedVariation, Angles angles);
        // The half extents of a particle of this age, for the particle lifetime L.
        Vector2 SizeAt(float age, float lifetime) const;

        size_t m_recordSize = sizeof(ParticleRecord);
    };

    class ParticleFXModifier : public PluginInstance
    {
    public:
        static constexpr int kTypeId = 2000;

        // ---- virtual operations, in slot order ----
        virtual bool IsSupported() { return true; }
        virtual bool Init(ParticleFXSystemPlugin* owner, const ParticleFXModifierDefn* definition);
        virtual int TypeId() const { return kTypeId; }
        virtual void Apply(ParticleRecord** records, int32_t& live, int32_t capacity, float step, float t,
                           Display* display);
        virtual ParticleFXModifier* Prepare(const ParticleFXModifierDefn* definition);

        ParticleFXSystemPlugin* GetSystem() const { return m_system; }

    protected:
        ParticleFXModifier() = default;
        ~ParticleFXModifier() override = default;

        ParticleFXSystemPlugin* m_system = nullptr;
    };
}
