/*
 * Turns the text of a particle effect into templates and, on request, into a material. Load reads
 * the file and hands its bytes to LoadText, which parses them into sections, checks the system
 * values and builds the emitter and modifier templates from those sections. A fault on the way
 * goes through Fail, which empties the definition again. CreateMaterialWith works later from the
 * kept material section and the folder noted at load time, so it needs a definition that loaded.
 * The resource class owns one definition and replaces it at each text load.
 */
#include "Qov/Render3DExtension/ParticleFXDefinition.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/RenderKeywords.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        LogSource* PfxDefinitionLog()
        {
            LogSource* source = Log::GetSource("ParticleFX");
            source->SetLevel(kLogWarn);
            return source;
        }

        // Every line of a keyframe key into the track: the first value, or the first two or three.
        template <class T, class Make>
        void AddLines(const PFxSection* section, const char* key, KeyTrack<T>& track, Make make)
        {
            if (!section)
                return;
            // GetKeyFrame answers null past the last line, which ends the loop; a key with no
            // lines leaves the track empty.
            for (int n = 0; const PfxKeyFrame* line = section->GetKeyFrame(key, n); ++n)
                track.AddKey(line->time, make(*line));
        }

        float First(const PfxKeyFrame& l) { return l.Value(0); }
        Vector3 Three(const PfxKeyFrame& l) { return Vector3(l.Value(0), l.Value(1), l.Value(2)); }
        Vector2 Two(const PfxKeyFrame& l) { return Vector2(l.Value(0), l.Value(1)); }

        // The file name up to and including its last separator or drive colon.
        PooledString FolderOf(const char* fileName)
        {
            // The end sits one past the last separator, so "fx/fire.pfx" gives 3 and the folder
            // "fx/". A name without a separator gives an empty folder.
            size_t end = 0;
            for (size_t i = 0; fileName[i]; ++i)
                if (fileName[i] == '/' || fileName[i] == '\\' || fileName[i] == ':')
                    end = i + 1;
            return PooledString(fileName, end);
        }
    }

    namespace PluginRegistration
    {
        void RegisterParticleFXResource(const PluginEntry& entry)
        {
            RegisterResourceTypeOnce<ResourceType<ParticleFXResource>>(entry);
        }
    }

    // ---- templates ----

    ParticleFXEmitterDefn::ParticleFXEmitterDefn(const PFxSection* emitter, const PFxSection* particle)
    {
        // Both section pointers are borrowed from the parse result, which has to outlive their use
        // here.
        m_section = emitter;
        m_particleSection = particle;
        AddLines(emitter, "rate", rate, First);
        AddLines(emitter, "rateVariation", rateVariation, First);
        AddLines(emitter, "speed", speed, First);
        AddLines(emitter, "age", startAge, First);
        AddLines(emitter, "position", position, Three);
        AddLines(emitter, "direction", direction, Three);
        if (!particle)
            return;
        particle->GetBool("stretch", stretch);
        particle->GetFloat("stretchLength", stretchLength);
        particle->GetFloat("stretchWidth", stretchWidth);
        float* channels[4] = {&colour.x, &colour.y, &colour.z, &colour.w};
        // Each element of "color" goes to its own channel: element 0 to x, element 3 to w.
        for (int i = 0; i < 4; ++i)
            particle->GetFloat("color", *channels[i], i);
        AddLines(particle, "size", size, Two);
    }

    // ---- the definition ----

    ParticleFXDefinition::~ParticleFXDefinition() { Clear(); }

    // Puts every loaded value back to its default but leaves m_fault, m_messages and m_folder
    // alone. Fail relies on this: the reason for a refusal can still be read after the definition
    // has been emptied.
    void ParticleFXDefinition::Clear()
    {
        // The emitter template goes before m_result because it points into sections that m_result
        // holds.
        if (m_emitter)
            m_emitter->Release();
        m_emitter = nullptr;
        for (ParticleFXModifierDefn* modifier : m_modifiers)
            modifier->Release();
        m_modifiers.clear();
        m_result.reset();
        m_particleLifetime.Clear();
        m_materialName.Clear();
        m_version = 0.0f;
        m_updateDelay = kDefaultUpdateDelay;
        m_lifeTime = kDefaultLifeTime;
        m_maxParticles = 0;
    }

    const ParticleFXModifierDefn* ParticleFXDefinition::GetModifierDefn(int n) const
    {
        // The sign is tested first, since a negative n cast to size_t would become a huge index.
        return n >= 0 && size_t(n) < m_modifiers.size() ? m_modifiers[size_t(n)] : nullptr;
    }

    // Records the reason, empties the definition and returns false, so a loading step can refuse
    // the file with a single return statement.
    bool ParticleFXDefinition::Fail(const char* fileName, const std::string& fault)
    {
        m_fault = fault;
        if (m_logging)
            Log::Print(PfxDefinitionLog(), "Particle effect \"%s\" %s\n", fileName, fault.c_str());
        Clear();
        return false;
    }

    void ParticleFXDefinition::Note(const char* format, ...)
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        // Text longer than 1023 characters is cut here, and the cut form is what gets both stored
        // and logged.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        m_messages.emplace_back(text);
        if (m_logging)
            Log::Print(PfxDefinitionLog(), "%s\n", text);
    }

    bool ParticleFXDefinition::Load(ResourceDatabase* database, const char* fileName)
    {
        Clear();
        m_messages.clear();
        if (!fileName)
            return Fail("", "has no name");
        char qualified[1024];
        // Without a database the name is used as it stands. snprintf returns the length it needed,
        // so 1023 characters fit, while 1024 or more count as a name that cannot be read.
        const bool named = database ? database->Qualify(qualified, sizeof qualified, fileName)
                                    : std::snprintf(qualified, sizeof qualified, "%s", fileName) < int(sizeof qualified);
        MemoryFile file;
        if (!named || file.Load(qualified, kFileReadPlain) != 0)
            return Fail(fileName, "cannot be read");
        // Passes on the name as the caller gave it, not the qualified path, so m_folder and the
        // texture names built from it stay in the caller's terms.
        return LoadText(fileName, file.GetData(), size_t(file.GetSize()));
    }

    bool ParticleFXDefinition::LoadText(const char* fileName, const void* text, size_t size)
    {
        Clear();
        m_fault.clear();
        if (!fileName)
            fileName = "";
        // Kept for CreateMaterialWith, which puts it in front of relative texture names.
        m_folder = FolderOf(fileName);
        m_messages.clear();
        m_result = ParsePfxText(fileName, text, size, &m_messages, m_logging);
        m_version = m_result->version;
        // What parsed before and after an error is not the effect the file describes (a cut file loses its
        // modifiers): it is refused rather than run in part.
        if (m_result->errors > 0)
            return Fail(fileName, "has " + std::to_string(m_result->errors) + " syntax error" +
                                      (m_result->errors == 1 ? "" : "s"));

        const PFxSection* system = m_result->system.get();
        if (!system)
            return Fail(fileName, "has no \"system\" section");
        // The one system value a file must supply; the update delay and lifetime fall back on the
        // defaults that Clear has set.
        if (!system->GetInt("maxParticles", m_maxParticles))
            return Fail(fileName, "has no integer \"maxParticles\" in its \"system\" section");
        if (m_maxParticles < 0)
            return Fail(fileName, "has a negative \"maxParticles\" (" + std::to_string(m_maxParticles) + ")");
        if (m_maxParticles > kMaxParticlesLimit)
        {
            Note("Particle effect \"%s\": \"maxParticles\" %d is limited to %d", fileName, int(m_maxParticles),
                 int(kMaxParticlesLimit));
            m_maxParticles = kMaxParticlesLimit;
        }
        system->GetFloat("updateDelay", m_updateDelay);
        // Written as a negated test so that NaN and infinity are caught along with delays that are
        // too short. The note comes before the replacement because it prints the rejected value.
        if (!(std::isfinite(m_updateDelay) && m_updateDelay >= kMinUpdateDelay))
        {
            Note("Particle effect \"%s\": \"updateDelay\" %g is replaced by %g", fileName, double(m_updateDelay),
                 double(kDefaultUpdateDelay));
            m_updateDelay = kDefaultUpdateDelay;
        }
        system->GetFloat("lifeTime", m_lifeTime);
        AddLines(system, "particleLifetime", m_particleLifetime, First);

        if (!m_result->emitter)
            return Fail(fileName, "has no \"emitter\" section");
        // The material section is optional. Without one the name stays empty and
        // CreateMaterialWith returns null.
        if (const PFxSection* material = m_result->material.get())
            m_materialName = material->GetType();
        m_emitter = new ParticleFXEmitterDefn(m_result->emitter.get(), m_result->particle.get());
        // Templates are added in the order of the parsed sections, so index n in GetModifierDefn
        // matches the n-th modifier in m_result.
        for (const auto& modifier : m_result->modifiers)
            m_modifiers.push_back(new ParticleFXModifierDefn(modifier.get()));
        return true;
    }

    // Builds the name a texture is asked for by. With the folder "fx/", "smoke.tga" becomes
    // "fx/smoke.tga", while "/common/smoke.tga" drops its leading separator and ignores the
    // folder, giving "common/smoke.tga". On failure out is left untouched.
    bool ParticleFXDefinition::ResolveTextureName(const char* folder, const char* bitmap, std::string& out)
    {
        // A colon anywhere in the bitmap name refuses it, which rules out drive names.
        if (!bitmap || !*bitmap || std::strchr(bitmap, ':'))
            return false;
        std::string name;
        if (IsPathSeparator(bitmap[0]))
        {
            while (IsPathSeparator(*bitmap))
                ++bitmap;
            name = bitmap;
        }
        else
            name = std::string(folder ? folder : "") + bitmap;
        // The name is empty when the bitmap consisted of separators alone. The path check runs on
        // the joined name, so the folder counts in it too.
        if (name.empty() || !PathStaysInside(PathSkipPrefix(name.c_str())))
            return false;
        out = name;
        return true;
    }

    Material* ParticleFXDefinition::CreateMaterial(RenderKernel* kernel, ResourceDatabase* database)
    {
        return kernel ? CreateMaterialWith(kernel->GetMaterialManager(), database) : nullptr;
    }

    Material* ParticleFXDefinition::CreateMaterialWith(MaterialManager* manager, ResourceDatabase* database)
    {
        const PFxSection* section = GetMaterialSection();
        if (!manager || !section || m_materialName.IsEmpty())
            return nullptr;
        // A material listed already was configured by whoever made it first.
        const bool existing = manager->FindMaterial(m_materialName) != nullptr;
        Material* material = nullptr;
        // FindMaterial has to run before this call: afterwards the name could be listed whether or
        // not it was there to begin with.
        const int answer = manager->GetMaterial(material, m_materialName.Text());
        if (!material)
            return nullptr;
        // Returns the material as it is, so a second effect using the same name does not overwrite
        // settings already in use.
        if (existing || answer != kMaterialOk)
            return material;

        PFxSection* texture = nullptr;
        for (int n = 0; section->GetSection("texture", texture, n); ++n)
        {
            const int channel = LookupMapChannel(texture->GetType().Text());
            PooledString bitmap;
            // A texture section with an unknown channel or no bitmap is passed over, and the
            // remaining ones are still applied.
            if (channel < 0 || !texture->GetString("bitmap", bitmap))
                continue;
            float amount = 1.0f;
            texture->GetFloat("amount", amount);
            std::string name;
            if (!ResolveTextureName(m_folder.Text(), bitmap.Text(), name))
            {
                // Logged only: the definition stays unchanged once loaded, whoever makes the material.
                if (m_logging)
                    Log::Print(PfxDefinitionLog(), "Particle effect material \"%s\": texture \"%s\" leaves the data and is skipped\n",
                               m_materialName.Text(), bitmap.Text());
                continue;
            }
            // The parameter is an integer, so the float travels as its bit pattern, not its
            // rounded value: an amount of 1.0 is passed as 0x3F800000. memcpy does this without
            // breaking the aliasing rules.
            int32_t amountBits = 0;
            std::memcpy(&amountBits, &amount, sizeof amountBits);
            material->SetTextureByName(channel, database, name.c_str(), amountBits);
        }

        // Both factors or none: a lone word is no blend mode.
        const PfxDataItem* blend = section->FindItem("blendMode");
        const PfxDataItem* source = PFxSection::Element(blend, 0);
        const PfxDataItem* destination = PFxSection::Element(blend, 1);
        if (source && destination && source->GetType() == PfxDataItem::kString &&
            destination->GetType() == PfxDataItem::kString)
        {
            const int s = LookupSrcBlendFactor(static_cast<const PfxStringItem*>(source)->value.Text());
            const int d = LookupDstBlendFactor(static_cast<const PfxStringItem*>(destination)->value.Text());
            material->SetBlendFactors(s, d);
            // Only the pair 1 and 0 counts as opaque and sets kLeaveBlendState; another pair
            // clears it. The other flag bits are carried over in both cases.
            const bool opaque = s == 1 && d == 0;
            material->SetFlags(uint8_t(opaque ? material->GetFlags() | Material::kLeaveBlendState
                                              : material->GetFlags() & ~Material::kLeaveBlendState));
        }

        // Taken by reference, so the colours and shininess below are written straight into the
        // material.
        DisplayMaterial& block = material->GetDisplayMaterial();
        const struct
        {
            const char* key;
            Colour* target;
        } colours[] = {{"ambient", &block.ambient}, {"diffuse", &block.diffuse}, {"specular", &block.specular},
                       {"emissive", &block.emissive}};
        for (const auto& c : colours)
        {
            Vector4 v;
            // A colour missing from the section keeps the value the material already has.
            if (section->GetColor(c.key, v))
                *c.target = Colour{v.x, v.y, v.z, v.w};
        }
        section->GetFloat("shininess", block.shininess);
        // The zero is only a holder: SetAlpha is called just when the section has an opacity, so
        // leaving it out does not make the material transparent.
        float opacity = 0.0f;
        if (section->GetFloat("opacity", opacity))
            material->SetAlpha(opacity);
        bool twoSided = false;
        if (section->GetBool("twoSided", twoSided))
            material->SetTwoSided(twoSided);
        return material;
    }

    // ---- the resource ----

    ParticleFXResource::ParticleFXResource(const PooledString& name, ResourceDatabase* database)
        : GeometryBaseResource(name, database)
    {
    }

    ParticleFXResource::~ParticleFXResource() { delete m_definition; }

    // The previous definition is deleted before the new load starts, so a failed reload leaves the
    // resource with none rather than with the old effect.
    int ParticleFXResource::LoadText(int, char* path)
    {
        delete m_definition;
        m_definition = new ParticleFXDefinition();
        if (!m_definition->Load(GetDatabase(), path))
        {
            delete m_definition;
            m_definition = nullptr;
            return RES_FAILED_TO_LOAD;
        }
        return RES_OK;
    }

    // Effects are read from text only, so a binary load is always refused and the current
    // definition stays.
    int ParticleFXResource::LoadBinary(int, char*) { return RES_NO_LOAD_METHOD; }

    // Returns true only if there was a definition to drop; a second call in a row returns false.
    bool ParticleFXResource::Unload()
    {
        const bool had = m_definition != nullptr;
        delete m_definition;
        m_definition = nullptr;
        return had;
    }
}
