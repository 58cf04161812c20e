#include "Qov/Render3DExtension/ParticleFXEmitter.h"

#include "Qov/Render3DExtension/ParticleFXDefinition.h"

namespace Qov
{
    namespace
    {
        template <class T>
        void CopyTrack(KeyTrack<T>& to, const KeyTrack<T>& from)
        {
            to.Clear();
            for (const auto& key : from.Keys())
                to.Keys().PushBack(key);
        }
    }

    // Drawing, emitting and the buffers belong to the running systems; the base refuses to start without them,
    // so nothing draws from buffers that were never made.
    void ParticleFXEmitter::Render(Display&, Layer*, const Matrix4&) {}

    bool ParticleFXEmitter::Init(ParticleFXSystemPlugin*, RenderKernel*, Material*, ParticleRecord**, int32_t,
                                 const ParticleFXEmitterDefn*, const PFxSection*)
    {
        return false;
    }

    void ParticleFXEmitter::Emit(ParticleFXSystemPlugin*, ParticleRecord**, int32_t&, float, const Vector3&, float&) {}

    void ParticleFXEmitter::PreUpdate(float) {}

    void ParticleFXEmitter::BuildVertices(ParticleFXSystemPlugin*, ParticleRecord**, int32_t, float, const Matrix4&) {}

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

    bool ParticleFXEmitter::AllocateParticles(int32_t, ParticleRecord**) { return false; }

    bool ParticleFXEmitter::CreateBuffers(RenderKernel*, int32_t) { return false; }

    int32_t ParticleFXEmitter::SetCapacity(int32_t n)
    {
        triangleCount = 2 * n;
        vertexCount = 4 * n;
        indexCount = 6 * n;
        return triangleCount;
    }

    bool ParticleFXModifier::Init(ParticleFXSystemPlugin* owner, const ParticleFXModifierDefn*)
    {
        m_system = owner;
        return true;
    }

    void ParticleFXModifier::Apply(ParticleRecord**, int32_t&, int32_t, float, float, Display*) {}

    ParticleFXModifier* ParticleFXModifier::Prepare(const ParticleFXModifierDefn*) { return this; }
}
