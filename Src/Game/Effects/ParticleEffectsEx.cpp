/*
 * Extends the particle effects with texture animation, a ribbon, splashes made on request, and a
 * field that accelerates particles over their life. The resource reads the animation frames when
 * its text is loaded; the emitters fill particle records as they emit, and turn the live ones into
 * eye-space vertices as they build. Emitters cast records without a check, so each must allocate
 * the record type that its own Emit and BuildVertices use. The base colour is packed at the start
 * of Init because allocation copies it into the records. The functions at the end register each
 * type with the plugin system.
 */
#include "Game/Effects/ParticleEffectsEx.h"

#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Math/Rounding.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/Render3DExtension/ParticleFXCache.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Trellan
{
    using namespace Qov;

    namespace
    {
        LogSource* EffectsLog()
        {
            LogSource* source = Log::GetSource("ParticleFX");
            source->SetLevel(kLogWarn);
            return source;
        }

        // Keeps the part of a value after the whole number: 1.25 gives 1.25 - round(0.75) = 0.25,
        // and -0.25 gives 0.75. Halves round to even, so 1.0 gives 1.0 - round(0.5) = 1.0 while
        // 2.0 gives 0. A particle exactly at the end of its life therefore reads the end of a
        // track, not its start.
        float Fraction(float f) { return f - RoundHalfEven(f - 0.5f); }

        // Age over lifetime; without a lifetime every particle is at the start of its life.
        float LifeFraction(float age, float lifetime) { return lifetime != 0.0f ? age / lifetime : 0.0f; }

        // Takes x, y, z and w in order as the colour's four parts. Without a kernel or a display
        // the packed colour is 0.
        uint32_t PackBase(RenderKernel* kernel, const Vector4& colour)
        {
            Display* display = kernel ? kernel->GetDisplay() : nullptr;
            return display ? display->PackColour(Colour{colour.x, colour.y, colour.z, colour.w}) : 0u;
        }

        const PFxSection* EmitterSection(const ParticleFXEmitterDefn* definition)
        {
            return definition ? definition->GetSection() : nullptr;
        }

        // Turns a direction by the matrix, with no translation.
        Vector3 Apply(const Matrix3& r, const Vector3& d)
        {
            return Vector3(r.At(0, 0) * d.x + r.At(0, 1) * d.y + r.At(0, 2) * d.z,
                           r.At(1, 0) * d.x + r.At(1, 1) * d.y + r.At(1, 2) * d.z,
                           r.At(2, 0) * d.x + r.At(2, 1) * d.y + r.At(2, 2) * d.z);
        }

        // Transforms a point by the upper three rows, with the translation in the fourth column.
        // The bottom row is not used, so there is no division by w.
        Vector3 Through(const Matrix4& m, const Vector3& p)
        {
            return Vector3(m.At(0, 0) * p.x + m.At(0, 1) * p.y + m.At(0, 2) * p.z + m.At(0, 3),
                           m.At(1, 0) * p.x + m.At(1, 1) * p.y + m.At(1, 2) * p.z + m.At(1, 3),
                           m.At(2, 0) * p.x + m.At(2, 1) * p.y + m.At(2, 2) * p.z + m.At(2, 3));
        }

        ParticleFXResourceEx* ResourceExOf(ParticleFXSystemPlugin* system)
        {
            return system ? dynamic_cast<ParticleFXResourceEx*>(system->GetResource()) : nullptr;
        }

        // The static belongs to each Factory type, so the first call makes the factory and later
        // calls for that type do nothing, even with another entry. The factory is not deleted
        // here.
        template <class Factory>
        void RegisterOnce(const PluginEntry& entry)
        {
            static Factory* const factory = NewPluginFactory<Factory>(entry);
            (void)factory;
        }
    }

    // ---- the resource ----

    ParticleFXResourceEx::ParticleFXResourceEx(const PooledString& name, ResourceDatabase* database)
        : ParticleFXResource(name, database), m_frameRandom(GetMilliseconds() + 10u)
    {
    }

    // Puts the animation back to its defaults before loading, so that loading again does not add
    // to the old frames. The base class must load first, because ReadAnimation works from the
    // definition. After a failed load the resource has no frames and no animation.
    int ParticleFXResourceEx::LoadText(int context, char* path)
    {
        m_type = kOverLifetime;
        m_frames.Clear();
        m_animationOn = false;
        const int result = ParticleFXResource::LoadText(context, path);
        if (result != RES_OK)
            return result;
        ReadAnimation(path);
        return result;
    }

    // Goes through each section named "animation". Frames from several such sections join one
    // list, and a later section's type replaces an earlier one. A missing or unknown type leaves
    // the type as it is, which after LoadText means over lifetime.
    void ParticleFXResourceEx::ReadAnimation(const char* fileName)
    {
        const ParticleFXDefinition* definition = GetDefinition();
        const PfxSectionList* sections = definition ? definition->GetOtherSections() : nullptr;
        if (!sections)
            return;
        for (const auto& owned : *sections)
        {
            const PFxSection* section = owned.get();
            if (!section || std::strcmp(section->GetName().Text(), "animation") != 0)
                continue;
            PooledString type;
            if (section->GetString("type", type))
            {
                if (type == PooledString("random"))
                    m_type = kRandom;
                else if (type == PooledString("looped"))
                    m_type = kLooped;
            }
            // Animation is switched on only when both sizes are given and both are positive. With
            // one of them missing, the frames are still read, using 1 for the missing size.
            int32_t width = 1, height = 1;
            const bool hasWidth = section->GetInt("textureWidth", width);
            const bool hasHeight = section->GetInt("textureHeight", height);
            // Texel sizes of 0 or below would divide every rectangle by nothing: the frames stay, unanimated.
            const bool sized = width > 0 && height > 0;
            if (hasWidth && hasHeight)
            {
                if (sized)
                    m_animationOn = true;
                else
                    Log::Print(EffectsLog(), "Particle effect \"%s\": texture size %d x %d animates nothing\n",
                               fileName ? fileName : "", int(width), int(height));
            }
            if (!sized)
                width = height = 1;
            for (int n = 0; const PfxDataItem* item = section->FindItem("frame", n); ++n)
            {
                // A frame line holds a time followed by x, y, width and height in texels. One bad
                // element drops the whole line, but the lines after it are still read.
                float v[5] = {};
                bool whole = true;
                for (int i = 0; i < 5 && whole; ++i)
                {
                    const PfxDataItem* element = PFxSection::Element(item, i);
                    whole = element && element->IsNumber();
                    if (whole)
                        v[i] = element->GetNumber();
                }
                if (!whole)
                {
                    Log::Print(EffectsLog(), "Particle effect \"%s\": \"frame\" %d is not five numbers and is skipped\n",
                               fileName ? fileName : "", n + 1);
                    continue;
                }
                AnimationFrame frame;
                // Turns the texel rectangle into texture coordinates. On a 256 x 128 texture, x
                // 64, y 32, width 64 and height 32 give u from 0.25 to 0.5 and v from 0.25 to 0.5.
                frame.u0 = v[1] / float(width);
                frame.v0 = v[2] / float(height);
                frame.u1 = (v[1] + v[3]) / float(width);
                frame.v1 = (v[2] + v[4]) / float(height);
                // For random and looped frames the time is how long the frame is shown, measured
                // like the particle's age. It is kept whole, and the frames stay in the order of
                // the text.
                if (m_type != kOverLifetime)
                {
                    frame.time = v[0];
                    m_frames.PushBack(frame);
                    continue;
                }
                // For frames over the lifetime the time is the fraction of life at which the frame
                // ends, and FrameAtLifetime needs the list in rising order. The frame goes in at
                // the first one with a later time, so frames with equal times keep the order of
                // the text. A time of 1.0 stays 1.0.
                frame.time = Fraction(v[0]);
                bool placed = false;
                for (auto it = m_frames.Begin(); !it.IsEnd(); it.Next())
                    if (it->time > frame.time)
                    {
                        m_frames.Insert(it, frame);
                        placed = true;
                        break;
                    }
                if (!placed)
                    m_frames.PushBack(frame);
            }
        }
    }

    // Finds the first frame that ends after the given fraction of life. With end times 0.25, 0.5
    // and 1.0, a fraction of 0.3 gives index 1, and so does exactly 0.25, since a frame is over
    // once its time is reached. Past the last end time the last frame stays. The answer is -1 for
    // the other animation types and for an empty list.
    int ParticleFXResourceEx::FrameAtLifetime(float f) const
    {
        if (m_type != kOverLifetime || m_frames.IsEmpty())
            return -1;
        const int count = int(m_frames.Size());
        if (count == 1)
            return 0;
        const float frac = Fraction(f);
        int index = 0;
        for (const AnimationFrame& frame : m_frames)
        {
            if (frame.time > frac)
                return index;
            ++index;
        }
        return count - 1;
    }

    // Walks the list from its start. An index outside it, such as the -1 from FrameAtLifetime,
    // gives a default frame.
    AnimationFrame ParticleFXResourceEx::FrameAt(int index) const
    {
        int i = 0;
        for (const AnimationFrame& frame : m_frames)
            if (i++ == index)
                return frame;
        return AnimationFrame{};
    }

    // Moves a random or looped particle on once its frame has been shown for longer than the
    // frame's time. It takes at most one step a call, and the new frame starts at the present age,
    // so time overrun is not carried over: with a time of 0.1, a start of 0.2 and an age of 0.35,
    // the frame changes and the start becomes 0.35. A negative shown time means the age has fallen
    // below the start, and that also moves it on.
    void ParticleFXResourceEx::AdvanceFrame(ParticleRecordEx& particle)
    {
        const AnimationFrame current = FrameAt(particle.frameIndex);
        const float shown = particle.age - particle.frameStart;
        if (!(current.time < shown || shown < 0.0f))
            return;
        const int count = int(m_frames.Size());
        // Goes back to 0 after the last frame, and stays at 0 when the list is empty.
        if (m_type == kLooped)
            particle.frameIndex = particle.frameIndex + 1 < count ? particle.frameIndex + 1 : 0;
        else if (count < 2)
            particle.frameIndex = 0;
        else
        {
            // Draws again until the frame differs from the current one. This ends only because the
            // branch above has dealt with fewer than two frames. The product maps the random value
            // onto 0 to count - 1: with four frames, 0xC0000000 gives 3.
            int next = particle.frameIndex;
            while (next == particle.frameIndex)
                next = int(uint64_t(m_frameRandom.Next()) * uint64_t(count) >> 32);
            particle.frameIndex = next;
        }
        particle.frameStart = particle.age;
    }

    // ---- the system ----

    ParticleFXSystemEx::~ParticleFXSystemEx()
    {
        // A callback still set at this point is told here too, even if Stop has already told it.
        if (m_callback)
            m_callback->OnSystemStopped(this);
    }

    ParticleFXSystemPlugin* ParticleFXSystemEx::Clone(ParticleFXSystem* node)
    {
        return StartCopy<ParticleFXSystemEx>(node);
    }

    // Tells the callback before the two flags are set, so the callback still sees the system as it
    // was.
    void ParticleFXSystemEx::Stop()
    {
        if (m_callback)
            m_callback->OnSystemStopped(this);
        m_finished = true;
        m_deleteWhenDone = true;
    }

    ParticleFXResourceEx* ParticleFXSystemEx::GetResourceEx() const
    {
        return dynamic_cast<ParticleFXResourceEx*>(m_resource);
    }

    // ---- quads ----

    void BuildExQuads(ParticleFXEmitter& emitter, ParticleFXSystemPlugin* system, ParticleRecord** records, int32_t live,
                      float t, const Matrix4& modelView, const ExQuadFrame& how)
    {
        // Returning here also skips the cache at the end, so this call submits nothing to be
        // drawn.
        if (!system || !emitter.vertices || live <= 0)
            return;
        // The vertex buffer has room for the emitter's capacity, so more live particles than that
        // are left out.
        if (live > emitter.capacity)
            live = emitter.capacity;
        emitter.SetCapacity(live);
        Vector3 nodePosition;
        Quaternion orientation;
        system->GetWorldFrame(nodePosition, orientation);
        // The inverse orientation brings world directions into the node's own frame, which the
        // model-view matrix then takes to eye space.
        orientation.Invert();
        Matrix3 inverse;
        orientation.ToMatrix3(inverse);
        const float lifetime = system->GetParticleLifetime(t);
        const float step = system->GetUpdateDelay();
        ParticleFXResourceEx* resource = ResourceExOf(system);
        const bool animated = resource && resource->IsAnimated();
        // Undoes the node's placing for particles kept in world space. With offset off the
        // position is used as it stands, and with turn off the rotation is left out.
        auto toNode = [&](const Vector3& p, bool turn) {
            const Vector3 d = how.offset ? p - nodePosition : p;
            return turn ? Apply(inverse, d) : d;
        };
        auto* out = reinterpret_cast<PackedVertexPCT*>(emitter.vertices.get());
        // Particle i fills vertices 4i to 4i + 3. The cast needs records allocated at the size of
        // ParticleRecordEx.
        for (int32_t i = 0; i < live; ++i, out += 4)
        {
            auto& p = *static_cast<ParticleRecordEx*>(records[i]);
            const float f = LifeFraction(p.age, lifetime);
            const Vector2 half = emitter.size.Evaluate(Fraction(f));
            // The corners are offset in x and y only after the centre has reached eye space, so
            // the quad faces the camera. All four take the head's depth.
            const Vector3 head = Through(modelView, toNode(p.position, how.turn));
            float x[4], y[4];
            if (!emitter.stretch)
            {
                x[0] = head.x - half.x, y[0] = head.y - half.y;
                x[1] = head.x + half.x, y[1] = head.y - half.y;
                x[2] = head.x + half.x, y[2] = head.y + half.y;
                x[3] = head.x - half.x, y[3] = head.y + half.y;
            }
            else
            {
                // The tail is where the particle would have been stretchLength updates earlier at
                // its present velocity. A speed of 10, a stretchLength of 2 and a step of 0.02 put
                // it 0.4 behind the head.
                const Vector3 tail = Through(modelView, toNode(p.position - p.velocity * (emitter.stretchLength * step), how.turnTail));
                // This is the tail-to-head direction turned by a quarter in the eye's x and y: a
                // head at (3, 0) and a tail at (0, 0) give (0, -3), which becomes (0, -1) once
                // divided by its length.
                float nx = head.y - tail.y, ny = tail.x - head.x;
                const float length = ApproximateLength(std::fabs(nx), std::fabs(ny));
                // Head and tail together: no side to offset to, a quad of no width.
                if (length > 0.0f)
                    nx /= length, ny /= length;
                else
                    nx = ny = 0.0f;
                // Only the x half-size sets the width of a stretched quad. Corners 0 and 3 lie on
                // the line from tail to head, and corners 1 and 2 are moved off it by this offset.
                const float ox = nx * half.x * emitter.stretchWidth, oy = ny * half.x * emitter.stretchWidth;
                x[0] = tail.x, y[0] = tail.y;
                x[1] = tail.x + ox, y[1] = tail.y + oy;
                x[2] = head.x + ox, y[2] = head.y + oy;
                x[3] = head.x, y[3] = head.y;
            }
            AnimationFrame frame;
            if (animated)
            {
                // A frame over the lifetime follows from the age alone. The other types keep their
                // state in the particle, and it is advanced here, so their frames change only when
                // vertices are built.
                if (resource->GetAnimationType() == ParticleFXResourceEx::kOverLifetime)
                    frame = resource->FrameAt(resource->FrameAtLifetime(f));
                else
                {
                    resource->AdvanceFrame(p);
                    frame = resource->FrameAt(p.frameIndex);
                }
            }
            const float uv[4][2] = {{frame.u0, frame.v0}, {frame.u1, frame.v0}, {frame.u1, frame.v1}, {frame.u0, frame.v1}};
            for (int k = 0; k < 4; ++k)
            {
                out[k].position[0] = x[k];
                out[k].position[1] = y[k];
                out[k].position[2] = head.z;
                out[k].colour = p.colour;
                // Without animation the coordinates already in the buffer are left as they are.
                if (animated)
                    out[k].uv[0] = uv[k][0], out[k].uv[1] = uv[k][1];
            }
        }
        if (emitter.cache)
            emitter.cache->Add(&emitter, modelView);
    }

    // ---- the point, disc and rect extensions ----

    template <class Base>
    bool ExEmitter<Base>::Init(ParticleFXSystemPlugin* system, RenderKernel* kernel, Material* material,
                               ParticleRecord** records, int32_t capacity, const ParticleFXEmitterDefn* definition,
                               const PFxSection* particleSection)
    {
        // AllocateParticles copies this colour into each record, so it has to be packed before
        // anything can allocate.
        baseColour = PackBase(kernel, this->colour);
        if (!Base::Init(system, kernel, material, records, capacity, definition, particleSection))
            return false;
        if (const PFxSection* section = EmitterSection(definition))
        {
            section->GetBool("useLocalOrientation", useLocalOrientation);
            section->GetBool("useLocalPosition", useLocalPosition);
        }
        return true;
    }

    template <class Base>
    void ExEmitter<Base>::Emit(ParticleFXSystemPlugin* system, ParticleRecord** records, int32_t& live, float t,
                               const Vector3& position, float& accumulator)
    {
        // The base class raises live as it emits, so the records from first up to live are the new
        // ones. Only these are reset, because older ones are in the middle of their animation and
        // a reused record still holds the values of its former particle.
        const int32_t first = live;
        // With a local position, particles start around the node's origin, and BuildVertices then
        // leaves out the matching subtraction.
        Base::Emit(system, records, live, t, useLocalPosition ? Vector3() : position, accumulator);
        for (int32_t i = first; i < live; ++i)
        {
            auto* p = static_cast<ParticleRecordEx*>(records[i]);
            p->colour = baseColour;
            p->frameStart = 0.0f;
            p->frameIndex = 0;
        }
    }

    template <class Base>
    void ExEmitter<Base>::BuildVertices(ParticleFXSystemPlugin* system, ParticleRecord** records, int32_t live, float t,
                                        const Matrix4& modelView)
    {
        // The options are inverted here: a position kept local is not offset, and an orientation
        // kept local is not turned. Head and tail are treated alike.
        ExQuadFrame how;
        how.offset = !useLocalPosition;
        how.turn = how.turnTail = !useLocalOrientation;
        BuildExQuads(*this, system, records, live, t, modelView, how);
    }

    template <class Base>
    bool ExEmitter<Base>::AllocateParticles(int32_t capacity, ParticleRecord** records)
    {
        // The base class is given the larger record size, since Emit and BuildExQuads write the
        // colour and frame fields through a cast.
        this->AllocateRecords(capacity, records, sizeof(ParticleRecordEx));
        for (int32_t i = 0; i < capacity; ++i)
            this->RecordAt(i)->colour = baseColour;
        return true;
    }

    // The member templates are defined in this source file, so a new base emitter needs its own
    // line here before other sources can link to it.
    template class ExEmitter<ParticleFXEmitterPoint>;
    template class ExEmitter<ParticleFXEmitterDisc>;
    template class ExEmitter<ParticleFXEmitterRect>;

    // ---- the ribbon ----

    bool ParticleFXEmitterRibbonEx::Init(ParticleFXSystemPlugin* system, RenderKernel* kernel, Material* material_,
                                         ParticleRecord** records_, int32_t capacity_,
                                         const ParticleFXEmitterDefn* definition, const PFxSection* particleSection)
    {
        baseColour = PackBase(kernel, colour);
        if (!ParticleFXEmitterRibbon::Init(system, kernel, material_, records_, capacity_, definition, particleSection))
            return false;
        // The pointers to earlier points mean nothing after a new Init, and m_placed makes the
        // next PlacePoint take its starting place afresh.
        headPoint = previousHead = nullptr;
        m_placed = false;
        if (const PFxSection* section = EmitterSection(definition))
        {
            section->GetBool("useLocalOrientation", useLocalOrientation);
            section->GetBool("useLocalPosition", useLocalPosition);
            float v[3] = {0.0f, 0.0f, 0.0f};
            for (int i = 0; i < 3; ++i)
                section->GetFloat("emitVelocity", v[i], i);
            emitVelocity = Vector3(v[0], v[1], v[2]);
            section->GetFloat("velocityDecay", velocityDecay);
            section->GetFloat("forceEmissionAge", forceEmissionAge);
        }
        // One component other than zero is enough. This flag turns on the forced points in
        // PlacePoint and the drift in BuildVertices.
        hasEmitVelocity = emitVelocity.x != 0.0f || emitVelocity.y != 0.0f || emitVelocity.z != 0.0f;
        return true;
    }

    // A strip needs two points, so a second try follows while there are fewer. On the first call
    // ever, the first try only notes the place; with an emit velocity the second then adds a
    // point, even if the node has not moved.
    void ParticleFXEmitterRibbonEx::Emit(ParticleFXSystemPlugin* system, ParticleRecord** records_, int32_t& live,
                                         float, const Vector3& position, float& accumulator)
    {
        Vector3 node;
        Quaternion q;
        system->GetWorldFrame(node, q);
        const Vector3 at = useLocalPosition ? Vector3() : position;
        PlacePoint(q, at, records_, live, accumulator);
        if (live <= 1)
            PlacePoint(q, at, records_, live, accumulator);
    }

    // Either adds a point at the node or moves the newest one there, so that the ribbon's head
    // keeps up with the node. The edges a and b lie along the node's turned beam axis at the two
    // offsets.
    void ParticleFXEmitterRibbonEx::PlacePoint(const Quaternion& q, const Vector3& at, ParticleRecord** records_,
                                               int32_t& live, float& accumulator)
    {
        const Vector3 unit = beamAxis == kAxisX ? Vector3(1, 0, 0) : beamAxis == kAxisY ? Vector3(0, 1, 0) : Vector3(0, 0, 1);
        const Vector3 axis = q.Rotate(unit);
        const Vector3 a = at + axis * startOffset;
        const Vector3 b = at + axis * endOffset;
        // The very first call has nothing to measure movement against, so it records the place and
        // makes no point.
        if (!m_placed)
        {
            m_lastAt = at, m_lastA = a, m_lastB = b;
            m_placed = true;
            return;
        }
        // Movement of the centre or of either edge counts, so turning on the spot can add points
        // too. The tests are written as not-less-than, so a minimum of 0 makes even a still node
        // count as moved.
        const bool moved = !((at - m_lastAt).LengthSquared() < minimumDeltaSquared) ||
                           !((a - m_lastA).LengthSquared() < minimumDeltaSquared) ||
                           !((b - m_lastB).LengthSquared() < minimumDeltaSquared);
        const bool free = live < capacity;
        bool wanted = moved && free;
        if (!wanted && hasEmitVelocity && live < 2)
            wanted = true;
        // A head that has reached this age asks for a new point whether or not the node has moved.
        if (hasEmitVelocity && headPoint && headPoint->age >= forceEmissionAge)
            wanted = true;
        // A new point needs a free record; without one the head is used again.
        const bool fresh = wanted && free;
        RibbonPointEx* point = headPoint;
        if (fresh)
        {
            // The last places change only when a point is added, so small moves add up. With a
            // squared minimum of 0.25, steps of 0.2 give 0.04, 0.16 and 0.36, and the third step
            // adds a point. Moving the head costs nothing from the accumulator.
            point = static_cast<RibbonPointEx*>(TakeRecord(records_, live));
            accumulator -= 1.0f;
            m_lastAt = at, m_lastA = a, m_lastB = b;
        }
        if (!point)
            return;
        const Vector3 velocity = q.Rotate(emitVelocity);
        point->position = a;
        point->second = b;
        point->age = 0.0f;
        // The ordinary velocity stays zero because the ribbon's drift comes from emitVelocity,
        // which BuildVertices applies itself.
        point->velocity = Vector3();
        point->emitVelocity = velocity;
        if (fresh)
        {
            // The old head must be saved before it is replaced, since the next step gives it the
            // current emit velocity as well.
            previousHead = headPoint;
            headPoint = point;
        }
        if (hasEmitVelocity && previousHead)
            previousHead->emitVelocity = velocity;
    }

    void ParticleFXEmitterRibbonEx::BuildVertices(ParticleFXSystemPlugin* system, ParticleRecord** records_, int32_t live,
                                                  float, const Matrix4& modelView)
    {
        // The texture coordinate below divides by live - 1, so a build needs at least two points.
        if (!BeginBuild(system, live, 2))
            return;
        // Orders the strip from the newest point to the oldest. It is the caller's own pointer
        // array that is reordered, not a copy.
        std::sort(records_, records_ + live, [](const ParticleRecord* x, const ParticleRecord* y) { return x->age < y->age; });
        Vector3 nodePosition;
        Matrix3 inverse;
        NodeFrame(system, nodePosition, inverse);
        const float step = stepTime > 0.0f ? stepTime : 0.0f;
        auto* out = reinterpret_cast<PackedVertexPCT*>(vertices.get());
        for (int32_t k = 0; k < live; ++k, out += 2)
        {
            auto& p = *static_cast<RibbonPointEx*>(records_[k]);
            // The head, k = 0, stays with the node while the older points drift. The drift changes
            // the stored points, so each build moves them by one step. Decay takes a share of that
            // step's movement from the velocity: at 10, a step of 0.1 and a decay of 0.5, the
            // point moves 1 and its velocity falls to 9.5.
            if (k > 0 && hasEmitVelocity)
            {
                const Vector3 d = p.emitVelocity * step;
                p.position += d;
                p.second += d;
                if (velocityDecay != 0.0f)
                    p.emitVelocity -= d * velocityDecay;
            }
            // Runs from 0 at the head to 1 at the oldest point, so five points get 0, 0.25, 0.5,
            // 0.75 and 1. The texture stretches over the ribbon whatever its length.
            const float v = float(k) / float(live - 1);
            const Vector3 a = ToEye(p.position, nodePosition, inverse, modelView);
            const Vector3 b = ToEye(p.second, nodePosition, inverse, modelView);
            out[0].position[0] = a.x, out[0].position[1] = a.y, out[0].position[2] = a.z;
            out[1].position[0] = b.x, out[1].position[1] = b.y, out[1].position[2] = b.z;
            out[0].uv[0] = 0.0f, out[0].uv[1] = v;
            out[1].uv[0] = 1.0f, out[1].uv[1] = v;
            // Otherwise the vertices keep the base colour that CreateBuffers wrote.
            if (perParticleColours)
                out[0].colour = out[1].colour = p.colour;
        }
        if (cache)
            cache->Add(this, modelView);
    }

    bool ParticleFXEmitterRibbonEx::AllocateParticles(int32_t n, ParticleRecord** records_)
    {
        // PlacePoint and BuildVertices use the second edge and the emit velocity, so records must
        // have the size of RibbonPointEx.
        AllocateRecords(n, records_, sizeof(RibbonPointEx));
        for (int32_t i = 0; i < n; ++i)
            RecordAt(i)->colour = baseColour;
        return true;
    }

    bool ParticleFXEmitterRibbonEx::CreateBuffers(RenderKernel* kernel, int32_t n)
    {
        // Each point has two vertices, one for each edge. A negative number of points counts as
        // none.
        const size_t count = size_t(n > 0 ? n : 0) * 2;
        MakeVertices(kernel, 18, count, sizeof(PackedVertexPCT));
        SetCapacity(n);
        auto* v = reinterpret_cast<PackedVertexPCT*>(vertices.get());
        // The extra entry keeps the array from having no elements. Indices simply follow the
        // vertex order, and being 16 bits wide they can tell apart at most 32768 points.
        indices.reset(new uint16_t[count + 1]());
        for (size_t j = 0; j < count; ++j)
        {
            v[j].colour = baseColour;
            indices[j] = uint16_t(j);
        }
        primitiveKind = kTriangleStrip;
        return true;
    }

    // In a strip each vertex after the second adds a triangle: five points make 10 vertices and 8
    // triangles. One point or none makes no triangles.
    int32_t ParticleFXEmitterRibbonEx::SetCapacity(int32_t n)
    {
        vertexCount = 2 * n;
        indexCount = 2 * n;
        triangleCount = n > 1 ? 2 * n - 2 : 0;
        return 2 * n;
    }

    // ---- splashes ----

    bool ParticleFxEmitterSplash::Init(ParticleFXSystemPlugin* system, RenderKernel* kernel, Material* material_,
                                       ParticleRecord** records_, int32_t capacity_,
                                       const ParticleFXEmitterDefn* definition, const PFxSection* particleSection)
    {
        baseColour = PackBase(kernel, colour);
        return ParticleFXEmitter::Init(system, kernel, material_, records_, capacity_, definition, particleSection);
    }

    // New particles come only from the queued requests; the time, the position and the accumulator
    // are not used. The count n starts as the number of free records, and a request skipped for
    // crowding lowers it too.
    void ParticleFxEmitterSplash::Emit(ParticleFXSystemPlugin* system, ParticleRecord** records_, int32_t& live, float,
                                       const Vector3&, float&)
    {
        int32_t n = capacity - live;
        for (size_t r = 0; r < requests.size() && n > 0; ++r, --n)
        {
            const SplashRequest& request = requests[r];
            // Counts live particles in a box around the point and stops once the limit is reached.
            // Splashes made earlier in this same loop are live by now, so they count against later
            // requests close to them.
            int near = 0;
            for (int32_t i = 0; i < live && near < kCrowd; ++i)
            {
                const Vector3 d = records_[i]->position - request.point;
                if (std::fabs(d.x) <= kCrowdDistance && std::fabs(d.y) <= kCrowdDistance && std::fabs(d.z) <= kCrowdDistance)
                    ++near;
            }
            if (near >= kCrowd)
                continue;
            auto* p = static_cast<ParticleRecordEx*>(TakeRecord(records_, live));
            // The five draws are separate statements because C++ leaves the order of constructor
            // arguments open; this way each number always goes to the same use.
            const uint32_t r1 = system->RandomInt();
            const uint32_t r2 = system->RandomInt();
            const uint32_t r3 = system->RandomInt();
            const uint32_t r4 = system->RandomInt();
            const uint32_t r5 = system->RandomInt();
            // The starting age is one of 0, 0.02, 0.04, 0.06 or 0.08, so splashes made together do
            // not run in step.
            p->age = float(r1 % 5u) * 0.02f;
            // Spreads the particle from -2.5 to just under 2.5 around the point in x and y: a
            // remainder of 750 gives (0.75 - 0.5) x 5 = 1.25.
            p->position = request.point + Vector3((float(r2 % 1000u) * 0.001f - 0.5f) * 5.0f,
                                                  (float(r3 % 1000u) * 0.001f - 0.5f) * 5.0f, 0.0f);
            // Adds between -7.5 and just under 7.5 to the requested velocity in x and y; z always
            // starts at -0.2.
            p->velocity = Vector3((float(r4 % 1000u) * 0.001f - 0.5f) * 15.0f + request.velocityX,
                                  (float(r5 % 1000u) * 0.001f - 0.5f) * 15.0f + request.velocityY, -0.2f);
            p->colour = baseColour;
            p->frameStart = 0.0f;
            p->frameIndex = 0;
        }
        // Requests that found no room are dropped too, so none waits for a later call.
        requests.clear();
    }

    // Grows the queue by 128 places at a time, so a burst of requests does not reallocate at every
    // few additions.
    void ParticleFxEmitterSplash::AddRequest(const SplashRequest& request)
    {
        if (requests.size() == requests.capacity())
            requests.reserve(requests.capacity() + 128);
        requests.push_back(request);
    }

    // Null when there is no effect, or when its plugin or its emitter is of another type.
    ParticleFxEmitterSplash* FindSplashEmitter(ParticleFXSystem* effect)
    {
        auto* system = effect ? dynamic_cast<ParticleFXSystemEx*>(effect->GetPlugin()) : nullptr;
        return system ? dynamic_cast<ParticleFxEmitterSplash*>(system->GetEmitter()) : nullptr;
    }

    void ParticleFxEmitterSplash::BuildVertices(ParticleFXSystemPlugin* system, ParticleRecord** records_, int32_t live,
                                                float t, const Matrix4& modelView)
    {
        ExQuadFrame how;
        // Splash positions are used without taking the node's position away, although the head is
        // still turned by the inverse orientation.
        how.offset = false;
        how.turn = true;
        how.turnTail = false;
        BuildExQuads(*this, system, records_, live, t, modelView, how);
    }

    bool ParticleFxEmitterSplash::AllocateParticles(int32_t n, ParticleRecord** records_)
    {
        AllocateRecords(n, records_, sizeof(ParticleRecordEx));
        for (int32_t i = 0; i < n; ++i)
            RecordAt(i)->colour = baseColour;
        return true;
    }

    // ---- the sub-field ----

    bool ParticleFXSubFieldModifier::Init(ParticleFXSystemPlugin* owner, const ParticleFXModifierDefn* definition)
    {
        // The tracks are emptied before their keys are read, so a second Init does not add to the
        // first one's keys.
        ParticleFXModifier::Init(owner, definition);
        direction.Clear();
        acceleration.Clear();
        float effectTime = 1.0f;
        lifetime = 1.0f;
        if (const PFxSection* section = definition ? definition->GetSection() : nullptr)
        {
            // Each direction line gives a time and three components, and each acceleration line a
            // time and one value. Reading stops at the first number without a line.
            for (int n = 0; const PfxKeyFrame* line = section->GetKeyFrame("direction", n); ++n)
                direction.AddKey(line->time, Vector3(line->Value(0), line->Value(1), line->Value(2)));
            for (int n = 0; const PfxKeyFrame* line = section->GetKeyFrame("acceleration", n); ++n)
                acceleration.AddKey(line->time, line->Value(0));
            section->GetFloat("effecttime", effectTime);
            section->GetFloat("lifetime", lifetime);
        }
        // The effect time is a share of the lifetime: 0.5 with a lifetime of 4 stops the field at
        // an age of 2. This lifetime is the modifier's own value, and both default to 1.
        effectLimit = effectTime * lifetime;
        return true;
    }

    void ParticleFXSubFieldModifier::Apply(ParticleRecord** records, int32_t& live, int32_t, float step, float, Display*)
    {
        // Without a lifetime there is no fraction of it to read the tracks at.
        if (!(lifetime > 0.0f))
            return;
        for (int32_t i = 0; i < live; ++i)
        {
            ParticleRecord& p = *records[i];
            // Older particles keep the velocity they have gained; the field just stops adding to
            // it.
            if (!(p.age <= effectLimit))
                continue;
            const float frac = Fraction(p.age / lifetime);
            // Adds direction x acceleration x step to the velocity. A direction of (0, 0, 1), an
            // acceleration of 20 and a step of 0.05 add 1 to z. The direction is not normalised
            // here, so its length scales the result.
            p.velocity += direction.Evaluate(frac) * (step * acceleration.Evaluate(frac));
        }
    }
}

namespace Qov::PluginRegistration
{
    void RegisterParticleFXResourceEx(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<Trellan::ParticleFXResourceEx>>(entry);
    }
    void RegisterParticleFXSystemEx(const PluginEntry& entry)
    {
        // RegisterOnce sits in an unnamed namespace inside Trellan, so the qualified name reaches
        // it from this source file only. The second template argument names the plugin family that
        // the type is made as.
        Trellan::RegisterOnce<PluginFactoryOf<Trellan::ParticleFXSystemEx, ParticleFXSystemPlugin>>(entry);
    }
    void RegisterParticleFXEmitterPointEx(const PluginEntry& entry)
    {
        Trellan::RegisterOnce<PluginFactoryOf<Trellan::ParticleFXEmitterPointEx, ParticleFXEmitter>>(entry);
    }
    void RegisterParticleFXEmitterDiscEx(const PluginEntry& entry)
    {
        Trellan::RegisterOnce<PluginFactoryOf<Trellan::ParticleFXEmitterDiscEx, ParticleFXEmitter>>(entry);
    }
    void RegisterParticleFXEmitterRectEx(const PluginEntry& entry)
    {
        Trellan::RegisterOnce<PluginFactoryOf<Trellan::ParticleFXEmitterRectEx, ParticleFXEmitter>>(entry);
    }
    void RegisterParticleFXEmitterRibbonEx(const PluginEntry& entry)
    {
        Trellan::RegisterOnce<PluginFactoryOf<Trellan::ParticleFXEmitterRibbonEx, ParticleFXEmitter>>(entry);
    }
    void RegisterParticleFxEmitterSplash(const PluginEntry& entry)
    {
        Trellan::RegisterOnce<PluginFactoryOf<Trellan::ParticleFxEmitterSplash, ParticleFXEmitter>>(entry);
    }
    // The family here is ParticleFXModifier, not ParticleFXEmitter as in the registrations above,
    // since the sub-field acts on existing particles and emits none.
    void RegisterParticleFXSubFieldModifier(const PluginEntry& entry)
    {
        Trellan::RegisterOnce<PluginFactoryOf<Trellan::ParticleFXSubFieldModifier, ParticleFXModifier>>(entry);
    }
}
