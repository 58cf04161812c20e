/*
 * Runs particle effects, from creating them by name to stepping and drawing them. A resource makes
 * a plugin, wraps it in a scene node that owns it, then calls Attach and Start in that order,
 * since Attach drops the parts that Start builds. The plugin holds the emitter, the modifiers, the
 * material and the record array they all work on. Updates advance that array in fixed steps,
 * Render queues the node, and Draw has the emitter build vertices from the live records. The
 * update result tells the node's owner when the effect is over.
 */
#include "Qov/Render3DExtension/ParticleFXSystem.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/Render3DExtension/ParticleFXEmitters.h"
#include "Qov/Render3DExtension/ParticleFXModifiers.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cmath>

namespace Qov
{
    namespace
    {
        // The level is set on each fetch, so no setup has to run before the first message.
        LogSource* PfxSystemLog()
        {
            LogSource* source = Log::GetSource("ParticleFX");
            source->SetLevel(kLogWarn);
            return source;
        }

        // An empty text stands in for a null resource, so the messages have a string to print.
        const char* PfxEffectName(const ParticleFXResource* resource)
        {
            return resource ? resource->GetName().Text() : "";
        }

        // Looks a type up by name in its group and makes one instance of the wanted family. The
        // caller owns the reference it gets; an empty name, an unknown type, a wrong family or an
        // unsupported plugin gives null.
        template <class Family>
        Family* CreatePfxPlugin(const Guid& group, const char* name)
        {
            PluginType* type = nullptr;
            if (!name || !*name || GetPluginTypeInGroup(group, PooledString(name), type) != 0 || !type)
                return nullptr;
            Family* made = nullptr;
            if (auto* factory = dynamic_cast<PluginFactory*>(type))
            {
                PluginInstance* instance = factory->CreateInstance();
                made = dynamic_cast<Family*>(instance);
                // The failed cast leaves made null while the instance exists, so it must be
                // released through its own pointer.
                if (!made && instance)
                    instance->Release();
            }
            // Gives back the type reference from the lookup, whether or not the type was a
            // factory.
            type->Release();
            if (made && !made->IsSupported())
            {
                made->Release();
                made = nullptr;
            }
            return made;
        }

        // Registers a factory once, under the name given rather than the entry's.
        template <class Factory>
        void RegisterPfxFactoryOnce(const PluginEntry& entry, const char* name)
        {
            // There is one static for each Factory type: the first call fixes the name and
            // identifiers, and a later call with another entry changes nothing.
            static Factory* const factory = new Factory(name, entry.classId, entry.groupId);
            (void)factory;
        }
    }

    ParticleFXEmitter* CreateEmitterPlugin(const char* name)
    {
        return CreatePfxPlugin<ParticleFXEmitter>(PluginGroupId::ParticleFXEmitters, name);
    }

    ParticleFXModifier* CreateModifierPlugin(const char* name)
    {
        return CreatePfxPlugin<ParticleFXModifier>(PluginGroupId::ParticleFXModifiers, name);
    }

    namespace PluginRegistration
    {
        void RegisterParticleFXBaseSystem(const PluginEntry& entry)
        {
            // The effect files name the engine's system "base"; the identity is the manifest's "basic".
            RegisterPfxFactoryOnce<PluginFactoryOf<ParticleFXBaseSystem, ParticleFXSystemPlugin>>(entry, "base");
        }

        // Keeps the entry's own name, which has to equal the type of an effect's emitter section,
        // because Start looks the emitter up by it.
        void RegisterParticleFXEmitterPoint(const PluginEntry& entry)
        {
            RegisterPfxFactoryOnce<PluginFactoryOf<ParticleFXEmitterPoint, ParticleFXEmitter>>(entry, entry.name);
        }

        void RegisterParticleFXFieldModifier(const PluginEntry& entry)
        {
            RegisterPfxFactoryOnce<PluginFactoryOf<ParticleFXFieldModifier, ParticleFXModifier>>(entry, entry.name);
        }

        void RegisterParticleFXColorModifier(const PluginEntry& entry)
        {
            RegisterPfxFactoryOnce<PluginFactoryOf<ParticleFXColorModifier, ParticleFXModifier>>(entry, entry.name);
        }
    }

    // ---- the system plugin ----

    ParticleFXSystemPlugin::~ParticleFXSystemPlugin()
    {
        if (m_resource)
            m_resource->Release();
    }

    bool ParticleFXSystemPlugin::Start(ParticleFXResource* resource)
    {
        // The new reference is taken before the old one is dropped: on a restart with the same
        // resource, the release could otherwise free it first.
        if (resource)
            resource->AddRef();
        if (m_resource)
            m_resource->Release();
        m_resource = resource;
        return true;
    }

    // Null means there is no copy of the running state, and the node's Clone then keeps the
    // freshly started plugin.
    ParticleFXSystemPlugin* ParticleFXSystemPlugin::Clone(ParticleFXSystem*) { return nullptr; }

    // Both are kept as plain pointers. The node owns the plugin, so a counted reference back to it
    // would keep the two alive for ever.
    void ParticleFXSystemPlugin::Attach(RenderKernel* kernel, ParticleFXSystem* node)
    {
        m_kernel = kernel;
        m_node = node;
    }

    void ParticleFXSystemPlugin::Update(int& result, float) { result = kModifierOk; }
    void ParticleFXSystemPlugin::Render(ViewPort*, const Matrix4&) {}
    void ParticleFXSystemPlugin::Draw(Display*, Layer*, const RenderItem&) {}

    void ParticleFXSystemPlugin::GetWorldFrame(Vector3& position, Quaternion& orientation)
    {
        // The frame starts from default values, so nothing of the caller's old contents reaches
        // the call below.
        position = Vector3();
        orientation = Quaternion();
        Particle::LocalToWorldFrame(m_node, position, orientation);
    }

    // Without a definition the lifetime is 0, which the colour modifier reads as the start of
    // life.
    float ParticleFXSystemPlugin::GetParticleLifetime(float t)
    {
        const ParticleFXDefinition* definition = GetDefinition();
        return definition ? definition->GetParticleLifetime().Evaluate(t) : 0.0f;
    }

    void ParticleFXSystemPlugin::SetParticleColours(bool) {}

    float ParticleFXSystemPlugin::RandomVary(const KeyTrack<float>&, const KeyTrack<float>&, float) { return 0.0f; }

    const ParticleFXDefinition* ParticleFXSystemPlugin::GetDefinition() const
    {
        return m_resource ? m_resource->GetDefinition() : nullptr;
    }

    // ---- the engine's system ----

    ParticleFXBaseSystem::~ParticleFXBaseSystem() { ReleaseParts(); }

    // Pointers and counts are cleared as well as released, so a second call finds nothing to do;
    // Attach, Start and the destructor all rely on that. The pointer array goes after the emitter,
    // which may still refer to its records.
    void ParticleFXBaseSystem::ReleaseParts()
    {
        if (m_emitter)
            m_emitter->Release();
        m_emitter = nullptr;
        for (ParticleFXModifier* modifier : m_modifiers)
            modifier->Release();
        m_modifiers.Clear();
        if (m_material)
            m_material->Release();
        m_material = nullptr;
        m_records.reset();
        m_capacity = 0;
        m_live = 0;
    }

    // Counts from 0 along the list; a negative n or one past the end matches nothing and gives
    // null.
    ParticleFXModifier* ParticleFXBaseSystem::GetModifier(int n) const
    {
        int i = 0;
        for (ParticleFXModifier* modifier : m_modifiers)
            if (i++ == n)
                return modifier;
        return nullptr;
    }

    void ParticleFXBaseSystem::Attach(RenderKernel* kernel, ParticleFXSystem* node)
    {
        ParticleFXSystemPlugin::Attach(kernel, node);
        // Parts of an earlier run were made for the former kernel and node, so Start must be
        // called again after this.
        ReleaseParts();
        m_emission = 0.0f;
        m_t = 0.0f;
        m_elapsed = 0.0f;
        m_finished = false;
        m_deleteWhenDone = false;
        m_stepAccumulator = 0.0f;
        // The millisecond clock reads the fixed-step time while that clock runs, so recorded runs repeat.
        m_random.Seed(GetMilliseconds() + 10u);
    }

    bool ParticleFXBaseSystem::Start(ParticleFXResource* resource)
    {
        // Stores the resource first, because GetDefinition below reads it from there.
        ParticleFXSystemPlugin::Start(resource);
        ReleaseParts();
        const ParticleFXDefinition* definition = GetDefinition();
        const char* effect = PfxEffectName(resource);
        if (!definition || !definition->GetEmitterDefn())
        {
            Log::Print(PfxSystemLog(), "Particle effect \"%s\" cannot start: it is not loaded\n", effect);
            return false;
        }
        const ParticleFXEmitterDefn* emitterDefn = definition->GetEmitterDefn();
        const PFxSection* emitterSection = emitterDefn->GetSection();
        // No section gives an empty name, which the plugin lookup refuses, so the effect fails
        // with the message below.
        const char* emitterName = emitterSection ? emitterSection->GetType().Text() : "";
        m_emitter = CreateEmitterPlugin(emitterName);
        if (!m_emitter)
        {
            Log::Print(PfxSystemLog(), "Particle effect \"%s\" cannot start: no emitter \"%s\"\n", effect, emitterName);
            return false;
        }
        m_emitter->CopyFrom(*emitterDefn);
        // The resource cannot be null here, since the definition tested above came from it. The
        // cast is needed because the definition is handed out as const.
        m_material = const_cast<ParticleFXDefinition*>(definition)->CreateMaterial(m_kernel, resource->GetDatabase());
        if (!m_material)
        {
            Log::Print(PfxSystemLog(), "Particle effect \"%s\" cannot start: no material \"%s\"\n", effect,
                       definition->GetMaterialName().Text());
            // Without an emitter, Update and Draw do nothing.
            ReleaseParts();
            return false;
        }
        m_capacity = definition->GetMaxParticles();
        m_live = 0;
        // The extra entry keeps the array from being empty at a maximum of 0, and the trailing
        // parentheses set all pointers to null.
        m_records.reset(new ParticleRecord*[size_t(m_capacity) + 1]());
        m_emitter->Init(this, m_kernel, m_material, m_records.get(), m_capacity, emitterDefn,
                        definition->GetParticleSection());
        // Ends at the first index without a definition. The order kept here is the order in which
        // Update applies the modifiers.
        for (int n = 0; const ParticleFXModifierDefn* modifierDefn = definition->GetModifierDefn(n); ++n)
        {
            const PFxSection* section = modifierDefn->GetSection();
            const char* name = section ? section->GetType().Text() : "";
            ParticleFXModifier* modifier = CreateModifierPlugin(name);
            if (!modifier)
            {
                Log::Print(PfxSystemLog(), "Particle effect \"%s\" cannot start: no modifier \"%s\"\n", effect, name);
                return false;
            }
            // Prepare's answer replaces the pointer: that modifier, not the one it was called on,
            // is initialised and kept.
            modifier = modifier->Prepare(modifierDefn);
            // This comes after the emitter is made because a modifier may set a flag on it, as the
            // colour modifier does.
            modifier->Init(this, modifierDefn);
            m_modifiers.PushBack(modifier);
        }
        return true;
    }

    ParticleFXSystemPlugin* ParticleFXBaseSystem::Clone(ParticleFXSystem* node)
    {
        return StartCopy<ParticleFXBaseSystem>(node);
    }

    // Simulates in steps of the definition's update delay, however long the frame is. With a delay
    // of 0.02, a frame of 0.05 runs two steps and leaves 0.01 for the next frame.
    void ParticleFXBaseSystem::Update(int& result, float frameTime)
    {
        result = kModifierOk;
        const ParticleFXDefinition* definition = GetDefinition();
        if (!definition || !m_emitter)
            return;
        const float step = definition->GetUpdateDelay();
        const float lifeTime = definition->GetLifeTime();
        // A frame time that is not a number or runs backwards simulates nothing.
        if (!(frameTime >= 0.0f) || !std::isfinite(frameTime))
            frameTime = 0.0f;
        m_emitter->PreUpdate(frameTime);
        m_stepAccumulator += frameTime;
        Display* display = m_kernel ? m_kernel->GetDisplay() : nullptr;
        while (step <= m_stepAccumulator)
        {
            m_elapsed += step;
            // A life time of -1 means the effect does not end by time.
            if (lifeTime != -1.0f && m_elapsed >= lifeTime)
                m_finished = true;
            if (m_finished)
                m_elapsed = lifeTime;
            const float left = m_stepAccumulator - step;
            // A step too small to change the time left would never end the loop: the rest is dropped.
            m_stepAccumulator = left < m_stepAccumulator ? left : 0.0f;
            // Finished effects stay at the end of their time, a life time of 0 included.
            if (lifeTime == -1.0f)
                m_t = 0.0f;
            else if (lifeTime == 0.0f)
                m_t = 1.0f;
            else
                m_t = m_elapsed / lifeTime;
            if (!std::isfinite(m_t))
                m_t = 0.0f;
            m_emitter->AccumulateRate(m_emission, step, m_t);
            const float lifetime = GetParticleLifetime(m_t);
            ParticleRecord** records = m_records.get();
            // A dead record trades places with the last live one, so its pointer stays in the
            // array for reuse. With 5 live and index 1 dead, index 1 receives the pointer from
            // index 4, the dead one goes to index 4, and 4 stay live. The index does not advance,
            // as the record swapped in has not had its step yet.
            for (int32_t i = 0; i < m_live;)
            {
                ParticleRecord* p = records[i];
                p->age += step;
                // A particle whose age equals the lifetime is still alive.
                if (p->age > lifetime)
                {
                    records[i] = records[m_live - 1];
                    records[m_live - 1] = p;
                    --m_live;
                    continue;
                }
                // Uses the velocity from before this step's modifiers, whose changes show in the
                // next step.
                p->position += p->velocity * step;
                ++i;
            }
            // Births follow the ageing loop, so new particles are neither aged nor moved by the
            // step that made them, but the modifiers below do reach them.
            if (!m_finished)
            {
                Vector3 position;
                Quaternion orientation;
                GetWorldFrame(position, orientation);
                m_emitter->Emit(this, records, m_live, m_t, position, m_emission);
            }
            else if (m_live == 0)
            {
                // A finished effect goes on until its last particle is dead. Only then does it ask
                // to be removed, and any time left in the accumulator is not simulated.
                result = m_deleteWhenDone ? kModifierRemoveDestroy : kModifierRemove;
                return;
            }
            // The live count is passed by reference, so a modifier that changes it affects the
            // ones after it.
            for (ParticleFXModifier* modifier : m_modifiers)
                modifier->Apply(records, m_live, m_capacity, step, m_t, display);
        }
    }

    void ParticleFXBaseSystem::Render(ViewPort* viewport, const Matrix4& matrix)
    {
        // An effect with no live particles queues nothing.
        if (m_live <= 0 || !viewport || !m_node)
            return;
        if (m_material)
            m_material->SetDrawValue(1.0f);
        RenderItem item;
        item.world = matrix;
        // The node is the queued element, so drawing comes back through its Draw to this plugin,
        // with the matrix stored in the item.
        item.element = m_node;
        viewport->AddItem(item);
    }

    void ParticleFXBaseSystem::Draw(Display*, Layer*, const RenderItem& item)
    {
        // Vertices are built from the records as they stand at draw time, and the emitter may
        // reorder the live pointers while doing so.
        if (m_emitter)
            m_emitter->BuildVertices(this, m_records.get(), m_live, m_t, item.world);
    }

    float ParticleFXBaseSystem::GetUpdateDelay()
    {
        const ParticleFXDefinition* definition = GetDefinition();
        return definition ? definition->GetUpdateDelay() : 0.0f;
    }

    void ParticleFXBaseSystem::SetParticleColours(bool on)
    {
        // The flag lives on the emitter and is lost with it, so each Start needs its modifiers to
        // set it again.
        if (m_emitter)
            m_emitter->perParticleColours = on ? 1 : 0;
    }

    float ParticleFXBaseSystem::Random01()
    {
        // 24 bits: a float of all 32 would round the largest numbers up to 1.
        return float(RandomInt() >> 8) * (1.0f / 16777216.0f);
    }

    float ParticleFXBaseSystem::RandomVary(const KeyTrack<float>& value, const KeyTrack<float>& variation, float t)
    {
        // The variation is added, not multiplied: a value of 5 with a draw of 250 thousandths
        // gives 5.25.
        return value.Evaluate(t) + ParticleFXRandomThousandths(this, variation.Evaluate(t)) * 0.001f;
    }

    // ---- the node ----

    ParticleFXSystem::ParticleFXSystem(RenderKernel* kernel, ParticleFXSystemPlugin* plugin, float priority)
        : ParticleFXNodeModifier(PooledString(kModifierName), priority, kernel), m_plugin(plugin), m_kernel(kernel)
    {
    }

    // The constructor took the plugin pointer without adding a reference, so this release gives
    // back the creator's.
    ParticleFXSystem::~ParticleFXSystem()
    {
        if (m_plugin)
            m_plugin->Release();
    }

    void ParticleFXSystem::Render(ViewPort* viewport, const Matrix4& matrix)
    {
        Particle::Render(viewport, matrix);
        if (m_plugin)
            m_plugin->Render(viewport, matrix);
    }

    void ParticleFXSystem::Draw(Display* display, Layer* layer, const RenderItem& item)
    {
        if (m_plugin)
            m_plugin->Draw(display, layer, item);
    }

    // Starts a new instance from the same resource, copies the node's properties onto it, then
    // offers the plugin the chance to supply its own copy. Gives null when there is no plugin or
    // resource, or when the instance cannot start.
    Particle* ParticleFXSystem::Clone() const
    {
        ParticleFXResource* resource = m_plugin ? m_plugin->GetResource() : nullptr;
        auto* copy = resource ? dynamic_cast<ParticleFXSystem*>(resource->CreateInstance()) : nullptr;
        if (!copy)
            return nullptr;
        CopyPropertiesTo(*copy);
        CopyTo(*copy);
        // Both plugins exist here: this one supplied the resource, and CreateInstance makes no
        // node without one. The copy's first plugin is released before its pointer is replaced.
        if (ParticleFXSystemPlugin* plugin = m_plugin->Clone(copy))
        {
            copy->m_plugin->Release();
            copy->m_plugin = plugin;
        }
        return copy;
    }

    void ParticleFXSystem::Stop()
    {
        if (m_plugin)
            m_plugin->Stop();
    }

    void ParticleFXSystem::SetDeleteWhenDone()
    {
        if (m_plugin)
            m_plugin->SetDeleteWhenDone();
    }

    int ParticleFXSystem::UpdateEffect(float dt)
    {
        int result = kModifierOk;
        if (m_plugin)
            m_plugin->Update(result, dt);
        // Keeps the plugin's own answer, which may differ from the one returned below.
        m_lastResult = result;
        if (result != kModifierRemoveDestroy)
            return result;
        // The list deletes a modifier that answers 3; a node others still hold (a parent, the game) must not
        // be deleted under them: it leaves the scene and the last holder frees it.
        AddRef();
        // The reference just added keeps this node alive while its parent lets go.
        DetachFromParent();
        // A count of 1 means only the reference added above is left, so the list may delete the
        // node. If another holder remains, the added reference is given back and the milder answer
        // takes the effect off the list.
        if (RefCount() == 1)
            return kModifierRemoveDestroy;
        Release();
        return kModifierRemove;
    }

    // Sets a lower limit for the radius. The old bounds are invalidated first, so that the request
    // after it does not answer from them.
    void ParticleFXSystem::FixBoundingRadius(float radius)
    {
        m_fixedRadius = radius;
        InvalidateBounds();
        GetBoundingSphere();
    }

    void ParticleFXSystem::RecalculateBoundingSphere()
    {
        Particle::RecalculateBoundingSphere();
        // The sphere only grows: with a base radius of 3, a plugin radius of 2 and a fixed radius
        // of 5 it becomes 5, while a base radius of 8 stays 8.
        float radius = m_plugin ? m_plugin->GetRadius() : 0.0f;
        if (radius < m_fixedRadius)
            radius = m_fixedRadius;
        if (m_sphere.m_radius < radius)
            m_sphere.m_radius = radius;
        if (m_sphere.m_horizontalRadius < radius)
            m_sphere.m_horizontalRadius = radius;
    }

    // ---- the resource's running copies ----

    Particle* ParticleFXResource::CreateInstance()
    {
        const ParticleFXDefinition* definition = GetDefinition();
        if (!m_kernel || !definition)
            return nullptr;
        const PFxSection* system = definition->GetSystemSection();
        // Falls back to "base", the name under which the engine's own system is registered, when
        // the section is missing or names no type.
        const char* name = system && !system->GetType().IsEmpty() ? system->GetType().Text() : "base";
        ParticleFXSystemPlugin* plugin = CreatePfxPlugin<ParticleFXSystemPlugin>(PluginGroupId::ParticleFXSystems, name);
        if (!plugin)
        {
            Log::Print(PfxSystemLog(), "Particle effect \"%s\" cannot start: no system \"%s\"\n", GetName().Text(), name);
            return nullptr;
        }
        // Without a system section the default priority stands.
        float priority = ParticleFXSystem::kDefaultPriority;
        if (system)
            system->GetFloat("Priority", priority);
        // The node takes over the plugin's reference, so from here on the plugin is freed by
        // releasing the node.
        auto* node = new ParticleFXSystem(m_kernel, plugin, priority);
        // Start needs the kernel to create the material, so Attach has to come first.
        plugin->Attach(m_kernel, node);
        if (!plugin->Start(this))
        {
            // Frees the plugin as well, together with the parts a failed Start may have made.
            node->Release();
            return nullptr;
        }
        node->Particle::SetName(GetName());
        return node;
    }
}
