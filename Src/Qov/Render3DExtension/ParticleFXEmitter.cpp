/*
 * Turns one running effect's particles into triangles the display can draw, and gives modifiers
 * their do-nothing base. CopyFrom takes a template's tracks and look, and Init then sizes the
 * records and vertex buffers and stamps the fixed per-vertex data. After that, emission takes
 * records from a shared pointer table whose first live entries are the particles in use.
 * BuildVertices turns those entries into eye-space quads and hands the emitter to the particle
 * cache, and Render submits what the last build left in the buffers.
 */
#include "Qov/Render3DExtension/ParticleFXEmitter.h"

#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/Render3DExtension/ParticleFXCache.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cmath>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Replaces the keys of one track with copies of another's. The two must be different
        // tracks, because the target is cleared before the source is read.
        template <class T>
        void CopyTrack(KeyTrack<T>& to, const KeyTrack<T>& from)
        {
            to.Clear();
            for (const auto& key : from.Keys())
                to.Keys().PushBack(key);
        }

        // Vertices are in eye space; the four corners of a quad keep the texture coordinates set once.
        constexpr int kQuadLayout = 18;
        // The order matches the corners BuildVertices writes: 0 and 1 at the lower edge, 2 and 3
        // at the upper, so v runs downwards.
        constexpr float kQuadUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    }

    // The result is in thousandths of the range's unit and depends only on its arguments. A range
    // of 0.25 gives 250 steps, so r = 260 leaves 10 and the result is 10 - 125 = -115; the
    // possible results run from -125 to 124.
    float ParticleFXVaryThousandths(float range, uint32_t r)
    {
        const float magnitude = std::fabs(range);
        // Thousandths beyond 32 bits are held to the largest; a range that is not a number has no step.
        const double scaled = double(magnitude) * 1000.0;
        const int64_t steps = !(scaled == scaled) ? 0 : scaled >= 2147483647.0 ? 2147483647 : int64_t(scaled);
        // Also keeps the modulo below from dividing by zero.
        if (steps == 0)
            return 0.0f;
        return float(r % uint32_t(steps)) - magnitude * 500.0f;
    }

    float ParticleFXRandomThousandths(ParticleFXSystemPlugin* system, float range)
    {
        const float magnitude = std::fabs(range);
        // Written as a negated comparison so that a range that is not a number also ends here.
        // Returning before RandomInt leaves the system's random sequence where it was.
        if (!(magnitude * 1000.0f >= 1.0f) || !system)
            return 0.0f;
        return ParticleFXVaryThousandths(range, system->RandomInt());
    }

    ParticleFXEmitter::~ParticleFXEmitter()
    {
        // Pairs with JoinCache, which sets the pointer at most once, so there is a single release.
        if (cache)
            cache->Release();
    }

    void ParticleFXEmitter::Render(Display& display, Layer*, const Matrix4&)
    {
        // An emitter initialised without a display has no vertex type and draws nothing.
        if (!material || !vertexType || !vertices || vertexCount <= 0)
            return;
        material->BeginRender(display, nullptr, false);
        // The vertices are already in eye space, so a world matrix left by an earlier draw would
        // move them a second time.
        display.ResetWorldMatrix();
        if (indexCount != 0)
        {
            DrawClientRecord record;
            record.vertexType = vertexType;
            record.primitiveKind = primitiveKind;
            record.primitiveCount = uint32_t(triangleCount);
            record.vertexData = vertices.get();
            record.vertexCount = uint32_t(vertexCount);
            record.indexData = indices.get();
            record.indexCount = uint32_t(indexCount);
            display.DrawIndexedClient(record);
        }
        else
        {
            // With an index count of 0 the vertices are drawn in array order, under whatever
            // primitive kind the emitter has set.
            DrawArraysRecord record;
            record.vertexType = vertexType;
            record.primitiveKind = primitiveKind;
            record.primitiveCount = uint32_t(triangleCount);
            record.vertexData = vertices.get();
            record.vertexCount = uint32_t(vertexCount);
            display.DrawArrays(record);
        }
        material->EndRender(display, nullptr, false);
    }

    void ParticleFXEmitter::JoinCache(RenderKernel* kernel)
    {
        if (cache || !kernel)
            return;
        cache = dynamic_cast<ParticleFXCache*>(kernel->FindCache(PooledString(ParticleFXCache::kName)));
        if (cache)
            cache->AddRef();
        else
        {
            cache = new ParticleFXCache();
            kernel->AddCache(cache);
        }
    }

    // The order matters: the colour is packed before CreateBuffers writes it into every vertex,
    // and AllocateParticles sets the record size that RecordAt uses in the last loop. The pointer
    // table, when given, needs room for capacity entries.
    bool ParticleFXEmitter::Init(ParticleFXSystemPlugin* owner, RenderKernel* kernel, Material* material_,
                                 ParticleRecord** pointers, int32_t capacity_, const ParticleFXEmitterDefn*,
                                 const PFxSection* particleSection)
    {
        JoinCache(kernel);
        material = material_;
        capacity = capacity_ > 0 ? capacity_ : 0;
        system = owner;
        const Colour c{colour.x, colour.y, colour.z, colour.w};
        Display* display = kernel ? kernel->GetDisplay() : nullptr;
        if (display)
            packedColour = display->PackColour(c);
        ReadParticleKeys(particleSection);
        AllocateParticles(capacity, pointers);
        CreateBuffers(kernel, capacity);
        for (int32_t i = 0; i < capacity; ++i)
            RecordAt(i)->age = -1.0f;
        return true;
    }

    // The base makes no particles and leaves the accumulator alone; derived emitters do the work.
    void ParticleFXEmitter::Emit(ParticleFXSystemPlugin*, ParticleRecord**, int32_t&, float, const Vector3&, float&) {}

    void ParticleFXEmitter::PreUpdate(float) {}

    void ParticleFXEmitter::AccumulateRate(float& accumulator, float step, float t)
    {
        // A rate of 20 without variation and a step of 0.1 s add 2 particles. Fractions stay in
        // the accumulator, so low rates still emit over several steps.
        if (system)
            accumulator += system->RandomVary(rate, rateVariation, t) * step;
    }

    int32_t ParticleFXEmitter::TakeEmission(float& accumulator, int32_t free)
    {
        // Taking off half a particle first makes the threshold 1.5: 1.4 gives 0, while 3.7 gives 3
        // and leaves 0.7.
        const float whole = std::trunc(accumulator - 0.5f);
        // Compared as floats first: an accumulator that is huge or not a number converts to no integer.
        int32_t m = 0;
        if (whole >= float(free))
            m = free;
        else if (whole > 0.0f)
            m = int32_t(whole);
        if (m < 0)
            m = 0;
        // Only the particles granted are taken off, so with 3.7 owed and 2 free, 1.7 remains owed
        // for later steps.
        accumulator -= float(m);
        return m;
    }

    ParticleRecord* ParticleFXEmitter::RecordAt(int32_t index) const
    {
        // Steps by the run-time record size, not sizeof(ParticleRecord), because derived emitters
        // may use longer records.
        return reinterpret_cast<ParticleRecord*>(records.get() + size_t(index) * m_recordSize);
    }

    // There is no bounds check, so the caller must make sure live is below the table's size, as
    // TakeEmission's free limit allows. The colour and any fields beyond the common prefix keep
    // the values of the record's previous use.
    ParticleRecord* ParticleFXEmitter::TakeRecord(ParticleRecord** pointers, int32_t& live)
    {
        ParticleRecord* record = pointers[live++];
        record->position = Vector3();
        record->velocity = Vector3();
        record->age = 0.0f;
        return record;
    }

    // The velocity is left at zero for the caller to set. The start age may be above zero, which
    // puts the new particle part-way along its size track.
    ParticleRecord* ParticleFXEmitter::StartParticle(ParticleFXSystemPlugin* owner, ParticleRecord** pointers,
                                                     int32_t& live, float t, const Vector3& emitterPosition,
                                                     const KeyTrack<float>& ageVariation)
    {
        ParticleRecord* record = TakeRecord(pointers, live);
        record->age = owner->RandomVary(startAge, ageVariation, t);
        record->position = emitterPosition + position.Evaluate(t);
        return record;
    }

    Vector3 ParticleFXEmitter::ToEye(const Vector3& point, const Vector3& nodePosition, const Matrix3& r,
                                     const Matrix4& m)
    {
        // The model-view matrix is applied to node-local points, so the node's position and then
        // its rotation are undone first. With the node at (10, 0, 0) and no rotation, the world
        // point (12, 0, 0) becomes the local point (2, 0, 0).
        const Vector3 d = point - nodePosition;
        const Vector3 local(r.At(0, 0) * d.x + r.At(0, 1) * d.y + r.At(0, 2) * d.z,
                            r.At(1, 0) * d.x + r.At(1, 1) * d.y + r.At(1, 2) * d.z,
                            r.At(2, 0) * d.x + r.At(2, 1) * d.y + r.At(2, 2) * d.z);
        return Vector3(m.At(0, 0) * local.x + m.At(0, 1) * local.y + m.At(0, 2) * local.z + m.At(0, 3),
                       m.At(1, 0) * local.x + m.At(1, 1) * local.y + m.At(1, 2) * local.z + m.At(1, 3),
                       m.At(2, 0) * local.x + m.At(2, 1) * local.y + m.At(2, 2) * local.z + m.At(2, 3));
    }

    void ParticleFXEmitter::NodeFrame(ParticleFXSystemPlugin* owner, Vector3& position, Matrix3& inverse)
    {
        Quaternion orientation;
        owner->GetWorldFrame(position, orientation);
        orientation.Invert();
        orientation.ToMatrix3(inverse);
    }

    bool ParticleFXEmitter::BeginBuild(ParticleFXSystemPlugin* owner, int32_t& live, int32_t fewest)
    {
        if (!owner || !material || material->CheckReady() != 0 || !vertices)
            return false;
        // Holds the caller's count as well, since live is a reference; its vertex loop then stays
        // inside the buffers made for capacity quads.
        if (live > capacity)
            live = capacity;
        if (live < fewest)
            return false;
        // Sets only the draw counts and allocates nothing. The call is virtual, so an emitter with
        // another geometry supplies its own counts.
        SetCapacity(live);
        return true;
    }

    void ParticleFXEmitter::MakeVertices(RenderKernel* kernel, int layout, size_t count, size_t size)
    {
        Display* display = kernel ? kernel->GetDisplay() : nullptr;
        vertexType = display ? display->GetVertexType(layout) : nullptr;
        // The array is zeroed, and the extra byte keeps it from being empty when count is 0.
        vertices.reset(new uint8_t[count * size + 1]());
    }

    Vector2 ParticleFXEmitter::SizeAt(float age, float lifetime) const
    {
        // The size track runs over the fraction of life: age 1 with lifetime 4 reads it at 0.25. A
        // zero lifetime reads the start of the track instead of dividing by zero.
        return size.Evaluate(lifetime != 0.0f ? age / lifetime : 0.0f);
    }

    void ParticleFXEmitter::BuildVertices(ParticleFXSystemPlugin* owner, ParticleRecord** pointers, int32_t live,
                                          float t, const Matrix4& modelView)
    {
        // Returning here also skips the cache, so an emitter with no live particles is not queued
        // for drawing.
        if (!BeginBuild(owner, live, 1))
            return;
        Vector3 nodePosition;
        Matrix3 inverse;
        NodeFrame(owner, nodePosition, inverse);
        const float lifetime = owner->GetParticleLifetime(t);
        auto* out = reinterpret_cast<PackedVertexPCT*>(vertices.get());
        for (int32_t i = 0; i < live; ++i, out += 4)
        {
            const ParticleRecord& p = *pointers[i];
            const Vector3 e = ToEye(p.position, nodePosition, inverse, modelView);
            const Vector2 half = SizeAt(p.age, lifetime);
            float x[4], y[4];
            if (!stretch)
            {
                x[0] = e.x - half.x, y[0] = e.y - half.y;
                x[1] = e.x + half.x, y[1] = e.y - half.y;
                x[2] = e.x + half.x, y[2] = e.y + half.y;
                x[3] = e.x - half.x, y[3] = e.y + half.y;
            }
            else
            {
                // The tail is where the particle would have been stretchLength seconds earlier at
                // its present velocity. The quad runs from this tail to the particle.
                const Vector3 f = ToEye(p.position - p.velocity * stretchLength, nodePosition, inverse, modelView);
                // This is the on-screen direction of travel turned by a right angle. For a tail at
                // (0, 0) and a head at (3, 0) it is (0, -3), about (0, -1) once divided by its
                // length.
                float ox = e.y - f.y, oy = f.x - e.x;
                const float length = ApproximateLength(std::fabs(ox), std::fabs(oy));
                // A particle that is still, or moves straight along the view, has almost no
                // on-screen direction. Skipping the division avoids dividing by zero and leaves a
                // quad of nearly no area.
                if (length > 0.0001f)
                    ox /= length, oy /= length;
                // Half the strip's width: a half.x of 1 and a stretchWidth of 0.2 put each long
                // edge 0.1 from the centre line. The half height is not used for stretched quads.
                const float scale = half.x * stretchWidth * 0.5f;
                ox *= scale, oy *= scale;
                x[0] = f.x - ox, y[0] = f.y - oy;
                x[1] = f.x + ox, y[1] = f.y + oy;
                x[2] = e.x + ox, y[2] = e.y + oy;
                x[3] = e.x - ox, y[3] = e.y - oy;
            }
            for (int k = 0; k < 4; ++k)
            {
                out[k].position[0] = x[k];
                out[k].position[1] = y[k];
                // Both ends of a stretched quad take the head's depth, so it stays parallel to the
                // screen.
                out[k].position[2] = e.z;
                // Otherwise the vertices keep the packed colour that CreateBuffers gave them.
                if (perParticleColours)
                    out[k].colour = p.colour;
            }
        }
        if (cache)
            cache->Add(this, modelView);
    }

    // Meant to come before Init: the look reaches the vertices only when Init packs the colour and
    // fills the buffers. Buffers, material, cache and system are not copied.
    void ParticleFXEmitter::CopyFrom(const ParticleFXEmitterDefn& definition)
    {
        CopyTrack(rate, definition.rate);
        CopyTrack(rateVariation, definition.rateVariation);
        CopyTrack(position, definition.position);
        CopyTrack(direction, definition.direction);
        CopyTrack(speed, definition.speed);
        CopyTrack(startAge, definition.startAge);
        CopyTrack(size, definition.size);
        stretch = definition.stretch;
        stretchLength = definition.stretchLength;
        stretchWidth = definition.stretchWidth;
        colour = definition.colour;
        packedColour = definition.packedColour;
        perParticleColours = definition.perParticleColours;
    }

    bool ParticleFXEmitter::ReadParticleKeys(const PFxSection*) { return true; }

    // Makes zeroed records in one block and points entry i of the table at record i. The record
    // size must cover at least ParticleRecord, since shared code reads each record through that
    // prefix.
    bool ParticleFXEmitter::AllocateRecords(int32_t n, ParticleRecord** pointers, size_t recordSize)
    {
        m_recordSize = recordSize;
        records.reset(new uint8_t[size_t(n > 0 ? n : 0) * recordSize + 1]());
        if (pointers)
            for (int32_t i = 0; i < n; ++i)
                pointers[i] = RecordAt(i);
        return true;
    }

    bool ParticleFXEmitter::AllocateParticles(int32_t n, ParticleRecord** pointers)
    {
        return AllocateRecords(n, pointers, sizeof(ParticleRecord));
    }

    bool ParticleFXEmitter::CreateBuffers(RenderKernel* kernel, int32_t n)
    {
        const size_t count = size_t(n > 0 ? n : 0);
        MakeVertices(kernel, kQuadLayout, count * 4, sizeof(PackedVertexPCT));
        SetCapacity(n);
        indices.reset(new uint16_t[count * 6 + 1]());
        auto* v = reinterpret_cast<PackedVertexPCT*>(vertices.get());
        for (size_t j = 0; j < count; ++j)
        {
            for (int k = 0; k < 4; ++k)
            {
                PackedVertexPCT& out = v[4 * j + size_t(k)];
                out.colour = packedColour;
                out.uv[0] = kQuadUv[k][0];
                out.uv[1] = kQuadUv[k][1];
            }
            // The definition holds capacities to what 16-bit indices reach.
            const uint16_t b = uint16_t(4 * j);
            // Two triangles sharing the diagonal from corner 1 to corner 3; quad 1 gives 4, 5, 7
            // and 5, 6, 7. At the limit of 16384 particles the last quad starts at 65532 and ends
            // at 65535, the largest 16-bit index.
            const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3)};
            std::memcpy(indices.get() + 6 * j, quad, sizeof quad);
        }
        primitiveKind = kTriangleList;
        return true;
    }

    int32_t ParticleFXEmitter::SetCapacity(int32_t n)
    {
        // Three particles give 6 triangles, 12 vertices and 18 indices.
        triangleCount = 2 * n;
        vertexCount = 4 * n;
        indexCount = 6 * n;
        return triangleCount;
    }

    // Only remembers the owner; the definition is there for derived modifiers to read their keys
    // from.
    bool ParticleFXModifier::Init(ParticleFXSystemPlugin* owner, const ParticleFXModifierDefn*)
    {
        m_system = owner;
        return true;
    }

    void ParticleFXModifier::Apply(ParticleRecord**, int32_t&, int32_t, float, float, Display*) {}

    // The base needs no preparation and returns itself.
    ParticleFXModifier* ParticleFXModifier::Prepare(const ParticleFXModifierDefn*) { return this; }
}
