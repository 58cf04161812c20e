#pragma once
// The loaded form of a particle-effect file, shared by every running copy of the effect: the effect-wide values
// of the "system" section, the particle-lifetime track, the material description, the emitter template and one
// modifier template per "modifier" section. It keeps the parse result alive, because the templates and the
// running emitters and modifiers read their keys from its sections. ParticleFXResource is the "pfx.txt"
// resource that owns one.
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Render3DExtension/ParticleFXEmitter.h"
#include "Qov/Render3DExtension/ParticleFxParser.h"
#include "Qov/RenderSystem/GeometryBaseResource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qov
{
    class Material;
    class MaterialManager;
    class Particle;
    class RenderKernel;
    class ResourceDatabase;

    // The sections a template reads its keys from (owned by the parse result).
    class ParticleFXItemDefn
    {
    public:
        const PFxSection* GetSection() const { return m_section; }
        const PFxSection* GetParticleSection() const { return m_particleSection; }

    protected:
        const PFxSection* m_section = nullptr;
        const PFxSection* m_particleSection = nullptr;
    };

    // The emitter template: an emitter that never emits, holding the tracks and the particle look that every
    // running emitter copies.
    class ParticleFXEmitterDefn : public ParticleFXEmitter, public ParticleFXItemDefn
    {
    public:
        // Reads the tracks of the emitter section and the look of the particle section (either may be absent).
        ParticleFXEmitterDefn(const PFxSection* emitter, const PFxSection* particle);
        int TypeId() const override { return kTypeId; }
        void Emit(ParticleFXSystemPlugin*, ParticleRecord**, int32_t&, float, const Vector3&, float&) override {}

    protected:
        ~ParticleFXEmitterDefn() override = default;
    };

    class ParticleFXModifierDefn : public ParticleFXModifier, public ParticleFXItemDefn
    {
    public:
        explicit ParticleFXModifierDefn(const PFxSection* modifier) { m_section = modifier; }

    protected:
        ~ParticleFXModifierDefn() override = default;
    };

    class ParticleFXDefinition
    {
    public:
        // "maxParticles" is held to this: the four vertices of every particle must be reachable by 16-bit indices.
        static constexpr int32_t kMaxParticlesLimit = 16384;
        static constexpr float kDefaultUpdateDelay = 0.1f;
        // Shorter steps are replaced by the default: a step that no longer changes the time accumulator would
        // never end the update loop.
        static constexpr float kMinUpdateDelay = 0.001f;
        static constexpr float kDefaultLifeTime = -1.0f;

        ParticleFXDefinition() = default;
        virtual ~ParticleFXDefinition();
        ParticleFXDefinition(const ParticleFXDefinition&) = delete;
        ParticleFXDefinition& operator=(const ParticleFXDefinition&) = delete;

        // ---- virtual operations, in slot order ----
        // Reads and parses the file through the database (null: the name is a path) and builds the templates.
        // False, with one log line naming the file, when it cannot be read or lacks "system", "maxParticles" or
        // "emitter".
        virtual bool Load(ResourceDatabase* database, const char* fileName);
        // The material of the "material" section through the kernel's material manager, configured from the
        // section when it is new; null when there is none.
        virtual Material* CreateMaterial(RenderKernel* kernel, ResourceDatabase* database);
        virtual const PooledString& GetMaterialName() const { return m_materialName; }

        // Load's work on a text already in memory.
        bool LoadText(const char* fileName, const void* text, size_t size);
        Material* CreateMaterialWith(MaterialManager* manager, ResourceDatabase* database);

        const PFxSection* GetSystemSection() const { return m_result ? m_result->system.get() : nullptr; }
        const PFxSection* GetParticleSection() const { return m_result ? m_result->particle.get() : nullptr; }
        const PFxSection* GetMaterialSection() const { return m_result ? m_result->material.get() : nullptr; }
        const ParticleFXEmitterDefn* GetEmitterDefn() const { return m_emitter; }
        // Null past the end.
        const ParticleFXModifierDefn* GetModifierDefn(int n) const;
        int GetModifierCount() const { return int(m_modifiers.size()); }
        // The top-level sections with names the engine does not read, for extensions.
        const PfxSectionList* GetOtherSections() const { return m_result ? &m_result->others : nullptr; }
        const PfxParseResult* GetParseResult() const { return m_result.get(); }

        const PooledString& GetFolder() const { return m_folder; }
        float GetVersion() const { return m_version; }
        float GetUpdateDelay() const { return m_updateDelay; }
        float GetLifeTime() const { return m_lifeTime; }
        int32_t GetMaxParticles() const { return m_maxParticles; }
        const KeyTrack<float>& GetParticleLifetime() const { return m_particleLifetime; }
        // Why the last load failed ("" after a success).
        const std::string& GetFault() const { return m_fault; }
        // The diagnostics of the last parse.
        const std::vector<std::string>& GetMessages() const { return m_messages; }
        // Whether diagnostics and load notes go to the log (they are always kept).
        void SetLogging(bool on) { m_logging = on; }

        // The database name of a texture named in the file: rooted names from the database's root, others beside
        // the effect file. False for names that would leave the data (drive or substitution prefixes, ".." above
        // the root).
        static bool ResolveTextureName(const char* folder, const char* bitmap, std::string& out);

    private:
        bool Fail(const char* fileName, const std::string& fault);
        void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));
        void Clear();

        PooledString m_folder;
        PooledString m_materialName;
        float m_version = 0.0f;
        float m_updateDelay = kDefaultUpdateDelay;
        float m_lifeTime = kDefaultLifeTime;
        int32_t m_maxParticles = 0;
        KeyTrack<float> m_particleLifetime;
        std::unique_ptr<PfxParseResult> m_result;
        ParticleFXEmitterDefn* m_emitter = nullptr;
        std::vector<ParticleFXModifierDefn*> m_modifiers;
        std::string m_fault;
        std::vector<std::string> m_messages;
        bool m_logging = true;
    };

    // The "pfx.txt" resource: a particle-effect file and its definition.
    class ParticleFXResource : public GeometryBaseResource
    {
    public:
        ParticleFXResource(const PooledString& name, ResourceDatabase* database);
        ~ParticleFXResource() override;

        // Loads the definition; RES_FAILED_TO_LOAD (the definition deleted) when it fails.
        int LoadText(int context, char* path) override;
        int LoadBinary(int context, char* path) override;
        bool Unload() override;
        void* GetObject() override { return m_definition; }

        // A running copy of the effect as a scene node; the running systems make it, until then none.
        virtual Particle* CreateInstance();
        ParticleFXDefinition* GetDefinition() const { return m_definition; }

    private:
        ParticleFXDefinition* m_definition = nullptr;
    };
}
