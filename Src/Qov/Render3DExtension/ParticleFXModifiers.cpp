/*
 * Changes live particles once per simulation step: one modifier adds to their velocity, the other
 * sets their colour. Init reads the tracks from the definition's section, and Apply then evaluates
 * them, the field at the effect's time and the colour at each particle's own age.
 */
#include "Qov/Render3DExtension/ParticleFXModifiers.h"

#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Qov/RenderSystem/Display.h"

namespace Qov
{
    float ParticleFXLifeFraction(float age, float lifetime)
    {
        // Without a lifetime every particle is at the start of its life.
        return lifetime != 0.0f ? age / lifetime : 0.0f;
    }

    bool ParticleFXFieldModifier::Init(ParticleFXSystemPlugin* owner, const ParticleFXModifierDefn* definition)
    {
        ParticleFXModifier::Init(owner, definition);
        direction.Clear();
        acceleration.Clear();
        const PFxSection* section = definition ? definition->GetSection() : nullptr;
        if (section)
        {
            section->GetVector3Track("direction", direction, Vector3(0.0f, 0.0f, 0.0f));
            section->GetFloatTrack("acceleration", acceleration, 0.0f);
        }
        return true;
    }

    void ParticleFXFieldModifier::Apply(ParticleRecord** records, int32_t& live, int32_t, float step, float t, Display*)
    {
        // Computed once for all particles: direction (0, -1, 0), acceleration 10 and a step of
        // 0.05 add (0, -0.5, 0).
        const Vector3 change = direction.Evaluate(t) * (acceleration.Evaluate(t) * step);
        for (int32_t i = 0; i < live; ++i)
            records[i]->velocity += change;
    }

    bool ParticleFXColorModifier::Init(ParticleFXSystemPlugin* owner, const ParticleFXModifierDefn* definition)
    {
        ParticleFXModifier::Init(owner, definition);
        colour.Clear();
        const PFxSection* section = definition ? definition->GetSection() : nullptr;
        if (section)
            section->GetColorTrack("color", colour, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
        else
            colour.AddKey(0.0f, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
        // The owner passes this on to its emitter, so the emitter must exist before this Init
        // runs.
        if (owner)
            owner->SetParticleColours(true);
        return true;
    }

    void ParticleFXColorModifier::Apply(ParticleRecord** records, int32_t& live, int32_t, float, float t, Display* display)
    {
        const float lifetime = m_system ? m_system->GetParticleLifetime(t) : 0.0f;
        for (int32_t i = 0; i < live; ++i)
        {
            // An age of 1 in a lifetime of 4 reads the track at 0.25.
            const Vector4 c = colour.Evaluate(ParticleFXLifeFraction(records[i]->age, lifetime));
            const Colour packed{c.x, c.y, c.z, c.w};
            // With no display to pack for, all bits are set.
            records[i]->colour = display ? display->PackColour(packed) : 0xFFFFFFFFu;
        }
    }
}
