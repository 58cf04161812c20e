#pragma once
// A running particle effect. ParticleFXSystem is the scene node the game places and at the same time a modifier
// of the render kernel, updated once per frame; it holds a system plugin that does the work. ParticleFXBaseSystem
// ("base") runs the simulation in fixed steps of the effect's update delay, owns the emitter, the modifiers and
// the particle record pointers (live ones first), queues the effect for drawing in the render walk and has the
// emitter build its geometry when the viewport draws it.
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/RandomGenerator.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/RenderSystem/Modifier.h"

#include <cstdint>
#include <memory>

namespace Qov
{
    class Display;
    class Layer;
    class Material;
    class ParticleFXDefinition;
    class ParticleFXEmitter;
    class ParticleFXModifier;
    class ParticleFXResource;
    class ParticleFXSystem;
    class RenderKernel;
    class ViewPort;
    struct ParticleRecord;
    struct RenderItem;

    // The emitter or modifier plugin of a name; null when no factory answers or the plugin is not supported.
    ParticleFXEmitter* CreateEmitterPlugin(const char* name);
    ParticleFXModifier* CreateModifierPlugin(const char* name);

    class ParticleFXSystemPlugin : public PluginInstance
    {
    public:
        // ---- virtual operations, in slot order ----
        virtual int TypeId() const { return 0; }
        // Holds a counted reference to the resource (dropping an older one).
        virtual bool Start(ParticleFXResource* resource);
        // A fresh copy of the effect for another node; none from the base.
        virtual ParticleFXSystemPlugin* Clone(ParticleFXSystem* node);
        virtual bool IsSupported() { return true; }
        virtual void Attach(RenderKernel* kernel, ParticleFXSystem* node);
        // result: the modifier answer (0 keep, 2 remove, 3 remove and delete).
        virtual void Update(int& result, float frameTime);
        virtual void Render(ViewPort* viewport, const Matrix4& matrix);
        virtual void Draw(Display* display, Layer* viewport, const RenderItem& item);
        virtual float GetRadius() { return 10.0f; }
        virtual float GetUpdateDelay() { return 0.0f; }
        // The node's position and orientation in world space.
        virtual void GetWorldFrame(Vector3& position, Quaternion& orientation);
        // Seconds a particle lives at the effect's normalised time; 0 without a lifetime key.
        virtual float GetParticleLifetime(float t);
        virtual void Stop() {}
        virtual void SetDeleteWhenDone() {}
        virtual void SetParticleColours(bool on);
        virtual float Random01() { return 0.0f; }
        // A(t) varied uniformly over [A - |V|/2, A + |V|/2) in steps of 0.001.
        virtual float RandomVary(const KeyTrack<float>& value, const KeyTrack<float>& variation, float t);
        virtual uint32_t RandomInt() { return 0; }

        RenderKernel* GetKernel() const { return m_kernel; }
        ParticleFXResource* GetResource() const { return m_resource; }
        ParticleFXSystem* GetNode() const { return m_node; }
        // The resource's definition, or null.
        const ParticleFXDefinition* GetDefinition() const;

    protected:
        ParticleFXSystemPlugin() = default;
        ~ParticleFXSystemPlugin() override;

        RenderKernel* m_kernel = nullptr;
        ParticleFXResource* m_resource = nullptr;
        ParticleFXSystem* m_node = nullptr;
    };

    class ParticleFXBaseSystem : public ParticleFXSystemPlugin
    {
    public:
        static constexpr int kTypeId = 1;

        ParticleFXBaseSystem() = default;

        int TypeId() const override { return kTypeId; }
        // Makes the emitter, the material, the record pointers and the modifiers; false (one log line naming the
        // effect) when the emitter, the material or a modifier cannot be made.
        bool Start(ParticleFXResource* resource) override;
        ParticleFXSystemPlugin* Clone(ParticleFXSystem* node) override;
        void Attach(RenderKernel* kernel, ParticleFXSystem* node) override;
        void Update(int& result, float frameTime) override;
        void Render(ViewPort* viewport, const Matrix4& matrix) override;
        void Draw(Display* display, Layer* viewport, const RenderItem& item) override;
        float GetUpdateDelay() override;
        void Stop() override { m_finished = true; }
        void SetDeleteWhenDone() override { m_deleteWhenDone = true; }
        void SetParticleColours(bool on) override;
        float Random01() override;
        float RandomVary(const KeyTrack<float>& value, const KeyTrack<float>& variation, float t) override;
        uint32_t RandomInt() override { return m_random.Next(); }

        // ---- state, for extensions and tests ----
        int32_t GetLiveCount() const { return m_live; }
        int32_t GetCapacity() const { return m_capacity; }
        ParticleRecord** GetRecords() const { return m_records.get(); }
        ParticleFXEmitter* GetEmitter() const { return m_emitter; }
        int GetModifierCount() const { return int(m_modifiers.Size()); }
        ParticleFXModifier* GetModifier(int n) const;
        Material* GetMaterial() const { return m_material; }
        float GetNormalisedTime() const { return m_t; }
        float GetElapsed() const { return m_elapsed; }
        float GetStepAccumulator() const { return m_stepAccumulator; }
        float GetEmissionAccumulator() const { return m_emission; }
        bool IsFinished() const { return m_finished; }
        void SeedRandom(uint32_t seed) { m_random.Seed(seed); }

    protected:
        ~ParticleFXBaseSystem() override;
        // Drops the emitter, the modifiers, the material and the records.
        void ReleaseParts();
        // A fresh copy of this effect as a system of the given class, attached to the node and started; null
        // when it does not start.
        template <class System>
        ParticleFXSystemPlugin* StartCopy(ParticleFXSystem* node)
        {
            auto* copy = new System();
            copy->SetFactory(Factory());
            copy->Attach(m_kernel, node);
            if (!copy->Start(m_resource))
            {
                copy->Release();
                return nullptr;
            }
            return copy;
        }

        float m_emission = 0.0f;
        float m_t = 0.0f;
        float m_elapsed = 0.0f;
        bool m_finished = false;
        bool m_deleteWhenDone = false;
        Material* m_material = nullptr;
        int32_t m_capacity = 0;
        int32_t m_live = 0;
        std::unique_ptr<ParticleRecord*[]> m_records;
        ParticleFXEmitter* m_emitter = nullptr;
        SegmentedList<ParticleFXModifier*, 7> m_modifiers;
        RandomGenerator m_random;
        float m_stepAccumulator = 0.0f;
    };

    // The modifier side of the node under another name: Particle has an Update of its own.
    class ParticleFXNodeModifier : public Modifier
    {
    public:
        using Modifier::Modifier;
        int Update(float dt) final { return UpdateEffect(dt); }
        virtual int UpdateEffect(float dt) = 0;
    };

    class ParticleFXSystem : public Particle, public ParticleFXNodeModifier
    {
    public:
        static constexpr const char* kModifierName = "QovParticleFX";
        static constexpr float kDefaultPriority = 0.5f;

        // Takes over the caller's reference to the plugin and joins the kernel's modifier list.
        ParticleFXSystem(RenderKernel* kernel, ParticleFXSystemPlugin* plugin, float priority);

        int32_t GetType() const override { return kParticleFXSystem; }
        void Render(ViewPort* viewport, const Matrix4& matrix) override;
        void Draw(Display* display, Layer* layer, const RenderItem& item) override;
        // A fresh copy of the effect (not of its particles) with this node's properties.
        Particle* Clone() const override;
        virtual int GetSystemType() const { return m_plugin ? m_plugin->TypeId() : 0; }
        virtual void Stop();
        virtual void SetDeleteWhenDone();
        // Holds the bounding radius at least this large from now on, so that an effect whose particles fly far
        // from its node is never culled; the sphere is brought up to date at once.
        void FixBoundingRadius(float radius);
        float GetFixedRadius() const { return m_fixedRadius; }

        // The modifier update: runs the plugin. A node done with result 3 leaves the scene; the list deletes it
        // only when nothing else holds it, else it is only removed.
        int UpdateEffect(float dt) override;

        ParticleFXSystemPlugin* GetPlugin() const { return m_plugin; }
        RenderKernel* GetKernel() const { return m_kernel; }
        // The plugin's answer to the last update (0 before the first).
        int GetLastResult() const { return m_lastResult; }

    protected:
        ~ParticleFXSystem() override;
        void RecalculateBoundingSphere() override;

    private:
        ParticleFXSystemPlugin* m_plugin;
        RenderKernel* m_kernel;
        int m_lastResult = 0;
        float m_fixedRadius = 0.0f;
    };
}
