/*
 * Starts the particles of four emitter shapes and, for the ribbon, also fills the vertex strip.
 * Init reads a shape's settings from the definition's section, and Emit then writes into the
 * record array it is handed, counting through the live total the caller shares with it. Point,
 * disc and rect ask how many births the accumulator allows and start one record for each. The
 * ribbon instead compares the node's place with the last segment it laid, so it carries state from
 * one Emit to the next and needs Init to reset it.
 */
#include "Qov/Render3DExtension/ParticleFXEmitters.h"

#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/Render3DExtension/ParticleFXCache.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        constexpr float kPfxPi = 3.141592f;
        // Turns thousandths of a degree into radians: 90000 becomes about 1.5708.
        constexpr float kPfxThousandthToRadians = 0.001f / 180.0f * kPfxPi;
        constexpr float kPfxDegreeToRadians = 1.0f / 180.0f * kPfxPi;
        constexpr int kStripLayout = 3;

        // A value uniform over [-1, 1) in steps of 0.001.
        float PfxUnitSpread(ParticleFXSystemPlugin* system)
        {
            // The remainder runs from 0 to 1999, so a remainder of 0 gives -1, 1000 gives 0 and
            // 1999 gives 0.999.
            return (float(system->RandomInt() % 2000u) - 1000.0f) * 0.001f;
        }

        // A missing definition and a definition without a section both come out as null, so the
        // readers below test one pointer only.
        const PFxSection* PfxEmitterSection(const ParticleFXEmitterDefn* definition)
        {
            return definition ? definition->GetSection() : nullptr;
        }

        // A track of the emitter section, or the one default key without the key (or the section).
        void PfxReadTrack(const PFxSection* section, const char* key, KeyTrack<float>& track)
        {
            // Without the clear, a second Init with no section would add the default key to the
            // keys of the first.
            track.Clear();
            if (section)
                section->GetFloatTrack(key, track, 0.0f);
            else
                track.AddKey(0.0f, 0.0f);
        }

        // The pair form serves the point emitter, whose two angle ranges share one track.
        void PfxReadTrack(const PFxSection* section, const char* key, KeyTrack<Vector2>& track)
        {
            track.Clear();
            if (section)
                section->GetVector2Track(key, track, Vector2(0.0f, 0.0f));
            else
                track.AddKey(0.0f, Vector2(0.0f, 0.0f));
        }

        // Reads the variations every spreading emitter has.
        void PfxReadVariations(const PFxSection* section, KeyTrack<float>& speedVariation, KeyTrack<float>& ageVariation)
        {
            PfxReadTrack(section, "speedVariation", speedVariation);
            PfxReadTrack(section, "ageVariation", ageVariation);
        }
    }

    // The result has length 1 for all angles. Angles of 0 give (0, 0, 1); a = 90 degrees with b =
    // 0 gives (-1, 0, 0), and b = 90 degrees gives (0, 1, 0).
    Vector3 ParticleFXAngleDirection(float a, float b)
    {
        const float cb = std::cos(b);
        return Vector3(-std::sin(a) * cb, std::sin(b), std::cos(a) * cb);
    }

    // The birth loop point and disc share. They differ only in the callable, which must fill both
    // angles for one particle at each call.
    template <class Angles>
    void ParticleFXEmitter::EmitAngled(ParticleFXSystemPlugin* owner, ParticleRecord** pointers, int32_t& live, float t,
                                       const Vector3& emitterPosition, float& accumulator,
                                       const KeyTrack<float>& ageVariation, const KeyTrack<float>& speedVariation,
                                       Angles angles)
    {
        // The second argument is the free room: with a capacity of 100 and 97 live, it is 3.
        const int32_t count = TakeEmission(accumulator, capacity - live);
        for (int32_t i = 0; i < count; ++i)
        {
            ParticleRecord* p = StartParticle(owner, pointers, live, t, emitterPosition, ageVariation);
            float a = 0.0f, b = 0.0f;
            angles(a, b);
            // The direction track is added to the unit vector and the sum is scaled without being
            // normalised, so the speed is not simply the velocity's length. A direction of (0, 0,
            // 1) with both angles 0 sums to (0, 0, 2), and a speed of 5 then moves the particle at
            // 10.
            p->velocity = (direction.Evaluate(t) + ParticleFXAngleDirection(a, b)) *
                          owner->RandomVary(speed, speedVariation, t);
        }
    }

    // ---- point ----

    bool ParticleFXEmitterPoint::Init(ParticleFXSystemPlugin* owner, RenderKernel* kernel, Material* material_,
                                      ParticleRecord** pointers, int32_t capacity_,
                                      const ParticleFXEmitterDefn* definition, const PFxSection* particleSection)
    {
        ParticleFXEmitter::Init(owner, kernel, material_, pointers, capacity_, definition, particleSection);
        // With no definition the section is null, each track below holds one key of zero, and Init
        // still answers true.
        const PFxSection* section = PfxEmitterSection(definition);
        PfxReadTrack(section, "directionVariation", directionVariation);
        PfxReadVariations(section, speedVariation, ageVariation);
        return true;
    }

    void ParticleFXEmitterPoint::Emit(ParticleFXSystemPlugin* owner, ParticleRecord** pointers, int32_t& live, float t,
                                      const Vector3& emitterPosition, float& accumulator)
    {
        // Read once, since t is the same for each particle of this call.
        const Vector2 range = directionVariation.Evaluate(t);
        EmitAngled(owner, pointers, live, t, emitterPosition, accumulator, ageVariation, speedVariation, [&](float& a, float& b) {
            // The two angles use separate draws, x ranging a and y ranging b.
            a = ParticleFXRandomThousandths(owner, range.x) * kPfxThousandthToRadians;
            b = ParticleFXRandomThousandths(owner, range.y) * kPfxThousandthToRadians;
        });
    }

    // ---- disc ----

    bool ParticleFXEmitterDisc::Init(ParticleFXSystemPlugin* owner, RenderKernel* kernel, Material* material_,
                                     ParticleRecord** pointers, int32_t capacity_,
                                     const ParticleFXEmitterDefn* definition, const PFxSection* particleSection)
    {
        ParticleFXEmitter::Init(owner, kernel, material_, pointers, capacity_, definition, particleSection);
        const PFxSection* section = PfxEmitterSection(definition);
        PfxReadTrack(section, "directionVariation", directionVariation);
        PfxReadVariations(section, speedVariation, ageVariation);
        return true;
    }

    void ParticleFXEmitterDisc::Emit(ParticleFXSystemPlugin* owner, ParticleRecord** pointers, int32_t& live, float t,
                                     const Vector3& emitterPosition, float& accumulator)
    {
        const float range = directionVariation.Evaluate(t);
        EmitAngled(owner, pointers, live, t, emitterPosition, accumulator, ageVariation, speedVariation, [&](float& a, float& b) {
            // The azimuth is a whole degree from 0 to 359. It is drawn before the tilt, and
            // swapping the two draws would give other particles for the same seed.
            b = float(owner->RandomInt() % 360u) * kPfxDegreeToRadians;
            // A draw of 0 leaves a at 90 degrees, so the direction is (-cos b, sin b, 0), on a
            // circle in the xy plane. A draw of 30000 makes a 60 degrees, and with b = 0 the z
            // part becomes 0.5.
            a = 90.0f * kPfxDegreeToRadians - ParticleFXRandomThousandths(owner, range) * kPfxThousandthToRadians;
        });
    }

    // ---- rect ----

    bool ParticleFXEmitterRect::Init(ParticleFXSystemPlugin* owner, RenderKernel* kernel, Material* material_,
                                     ParticleRecord** pointers, int32_t capacity_,
                                     const ParticleFXEmitterDefn* definition, const PFxSection* particleSection)
    {
        ParticleFXEmitter::Init(owner, kernel, material_, pointers, capacity_, definition, particleSection);
        const PFxSection* section = PfxEmitterSection(definition);
        PfxReadTrack(section, "width", width);
        PfxReadTrack(section, "height", height);
        PfxReadVariations(section, speedVariation, ageVariation);
        return true;
    }

    // Has its own loop because it shifts the position as well as setting a velocity, and it takes
    // no part of the direction track.
    void ParticleFXEmitterRect::Emit(ParticleFXSystemPlugin* owner, ParticleRecord** pointers, int32_t& live, float t,
                                     const Vector3& emitterPosition, float& accumulator)
    {
        const int32_t count = TakeEmission(accumulator, capacity - live);
        for (int32_t i = 0; i < count; ++i)
        {
            ParticleRecord* p = StartParticle(owner, pointers, live, t, emitterPosition, ageVariation);
            const float w = width.Evaluate(t);
            const float h = height.Evaluate(t);
            // Named locals fix the order of the draws; as arguments of one call they could be
            // evaluated in either order.
            const float x = PfxUnitSpread(owner);
            const float y = PfxUnitSpread(owner);
            // A width of 4 spreads x from -4 to just under 4. The shift is added to the position
            // the started record already has.
            p->position += Vector3(x * w, y * h, 0.0f);
            const float vx = PfxUnitSpread(owner);
            const float vy = PfxUnitSpread(owner);
            // Each component is drawn by itself, so a particle may be almost at rest or, with both
            // at -1, move at about 1.414 times the drawn speed.
            p->velocity = Vector3(vx, vy, 0.0f) * owner->RandomVary(speed, speedVariation, t);
        }
    }

    // ---- ribbon ----

    bool ParticleFXEmitterRibbon::Init(ParticleFXSystemPlugin* owner, RenderKernel* kernel, Material* material_,
                                       ParticleRecord** pointers, int32_t capacity_,
                                       const ParticleFXEmitterDefn* definition, const PFxSection* particleSection)
    {
        ParticleFXEmitter::Init(owner, kernel, material_, pointers, capacity_, definition, particleSection);
        const PFxSection* section = PfxEmitterSection(definition);
        // X is also the answer for a string that is neither of the two names tested below.
        beamAxis = kAxisX;
        float delta = 1.0f;
        if (section)
        {
            PooledString axis;
            if (section->GetString("beamAxis", axis))
            {
                if (axis == PooledString("zaxis"))
                    beamAxis = kAxisZ;
                else if (axis == PooledString("yaxis"))
                    beamAxis = kAxisY;
            }
            section->GetFloat("startOffset", startOffset);
            section->GetFloat("endOffset", endOffset);
            section->GetFloat("minimumDelta", delta);
        }
        // Squared here so that Emit can compare squared lengths without a root: a delta of 0.5
        // becomes 0.25, and a move of 0.4 (0.16) counts as still.
        minimumDeltaSquared = delta * delta;
        // The next Emit must take a new starting place, and the old head may point to a record of
        // an earlier array.
        started = false;
        head = nullptr;
        // The strip can turn either face to the viewer, so both must be drawn.
        if (material)
            material->SetTwoSided(true);
        return true;
    }

    // Movement decides when a segment is laid, not the time or the accumulator's value, and the
    // place comes from the node's own world frame.
    void ParticleFXEmitterRibbon::Emit(ParticleFXSystemPlugin* owner, ParticleRecord** pointers, int32_t& live, float,
                                       const Vector3&, float& accumulator)
    {
        Vector3 node;
        Quaternion orientation;
        owner->GetWorldFrame(node, orientation);
        const Vector3 unit = beamAxis == kAxisZ ? Vector3(0, 0, 1) : beamAxis == kAxisY ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
        const Vector3 axis = orientation.Rotate(unit);
        const Vector3 start = node + axis * startOffset;
        const Vector3 end = node + axis * endOffset;
        // The first call only notes where the node is. Otherwise the comparison would run against
        // places never recorded, and a false segment could be laid.
        if (!started)
        {
            lastNode = node;
            lastStart = start;
            lastEnd = end;
            started = true;
            return;
        }
        // One of the three points moving far enough is sufficient, so turning on the spot lays
        // segments too: with offsets of -1 and 1, a quarter turn shifts each end by a squared
        // distance of 2.
        const bool still = (node - lastNode).LengthSquared() < minimumDeltaSquared &&
                           (start - lastStart).LengthSquared() < minimumDeltaSquared &&
                           (end - lastEnd).LengthSquared() < minimumDeltaSquared;
        // When the array is full the last places stay as they are, so the movement still counts
        // once a record is free.
        if (!still && live < capacity)
        {
            // The cast holds only because AllocateParticles makes the records in the ribbon's
            // size.
            head = static_cast<RibbonParticleRecord*>(TakeRecord(pointers, live));
            accumulator -= 1.0f;
            lastNode = node;
            lastStart = start;
            lastEnd = end;
        }
        // Nothing has been laid since Init, so there is no segment to move.
        if (!head)
            return;
        // Rewritten at each call, even without movement: the newest segment stays on the node at
        // age 0 and begins to age only when another replaces it.
        head->age = 0.0f;
        head->position = start;
        head->second = end;
        // The system's step moves position but not second, so a velocity would pull the two ends
        // apart.
        head->velocity = Vector3();
    }

    void ParticleFXEmitterRibbon::BuildVertices(ParticleFXSystemPlugin* owner, ParticleRecord** pointers, int32_t live,
                                                float, const Matrix4& modelView)
    {
        if (!BeginBuild(owner, live, 2))
            return;
        // The strip joins neighbours in array order, and the system's swapping out of dead records
        // breaks the order of laying; sorting by age restores it.
        std::sort(pointers, pointers + live, [](const ParticleRecord* a, const ParticleRecord* b) { return a->age < b->age; });
        Vector3 nodePosition;
        Matrix3 inverse;
        NodeFrame(owner, nodePosition, inverse);
        auto* out = reinterpret_cast<PackedVertexPC*>(vertices.get());
        for (int32_t i = 0; i < live; ++i, out += 2)
        {
            const auto& p = *static_cast<const RibbonParticleRecord*>(pointers[i]);
            const Vector3 first = ToEye(p.position, nodePosition, inverse, modelView);
            const Vector3 second = ToEye(p.second, nodePosition, inverse, modelView);
            out[0].position[0] = first.x, out[0].position[1] = first.y, out[0].position[2] = first.z;
            out[1].position[0] = second.x, out[1].position[1] = second.y, out[1].position[2] = second.z;
            // With the flag off, the vertices keep the colour they already hold, at first the one
            // CreateBuffers wrote.
            if (perParticleColours)
                out[0].colour = out[1].colour = p.colour;
        }
        if (cache)
            cache->Add(this, modelView);
    }

    bool ParticleFXEmitterRibbon::AllocateParticles(int32_t n, ParticleRecord** pointers)
    {
        // Emit and BuildVertices cast to this type, so smaller records would be read and written
        // past their end.
        return AllocateRecords(n, pointers, sizeof(RibbonParticleRecord));
    }

    bool ParticleFXEmitterRibbon::CreateBuffers(RenderKernel* kernel, int32_t n)
    {
        // A negative n is taken as 0 before the conversion, as size_t would turn it into a huge
        // count.
        const size_t count = size_t(n > 0 ? n : 0) * 2;
        MakeVertices(kernel, kStripLayout, count, sizeof(PackedVertexPC));
        SetCapacity(n);
        auto* v = reinterpret_cast<PackedVertexPC*>(vertices.get());
        for (size_t j = 0; j < count; ++j)
            v[j].colour = packedColour;
        indices.reset();
        primitiveKind = kTriangleStrip;
        return true;
    }

    int32_t ParticleFXEmitterRibbon::SetCapacity(int32_t n)
    {
        vertexCount = 2 * n;
        // One segment has two vertices and no triangle; five have 10 vertices and 8 triangles.
        triangleCount = n > 1 ? 2 * n - 2 : 0;
        indexCount = 0;
        return 2 * n;
    }
}
