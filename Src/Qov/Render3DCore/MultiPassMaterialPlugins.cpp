// Factories of the bump kinds: whether the display runs them, the caches and the two pass sets they share.
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/Render3DCore/BuiltinBumpPrograms.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/Render3DCore/MultiPassMaterials.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cstring>
#include <mutex>

namespace Qov
{
    // The length test keeps the pointer from stepping before the start of a short name.
    // "MPBumpTexMaterial_Vtx" passes, "bumpTex_SpotLight" does not.
    bool IsBuiltinVertexFile(const EmbeddedText& text)
    {
        const size_t length = std::strlen(text.name);
        return length >= 4 && !std::strcmp(text.name + length - 4, "_Vtx");
    }

    // Sends each text to one of two registries. A vertex text is registered as a file, whose
    // programs are later requested by program name and file name together; any other text is a
    // texture combiner, requested by its single name. The predicate alone decides, so callers with
    // another naming scheme can supply their own.
    void RegisterEmbeddedProgramTexts(std::span<const EmbeddedText> texts, bool (*isVertexFile)(const EmbeddedText&))
    {
        for (const EmbeddedText& text : texts)
        {
            if (isVertexFile(text))
                RegisterInlineGfxPrograms(TextBuffer(text.name), text.text);
            else
                RegisterTextureCombinerSource(PooledString(text.name), text.text);
        }
    }

    void RegisterBuiltinBumpPrograms()
    {
        // Once per process: a later registration while a display exists would reach only that display's managers.
        static std::once_flag once;
        // Repeated calls return at once and concurrent ones wait until the texts are in, so every
        // path that may come first can simply call this.
        std::call_once(once, [] { RegisterEmbeddedProgramTexts(BuiltinBumpProgramTexts(), &IsBuiltinVertexFile); });
    }

    namespace
    {
        LogSource* BumpPluginLog()
        {
            static LogSource* const source = Log::GetSource("Materials");
            return source;
        }

        // Carries what the lookup needs through the untyped context pointer. It lives on
        // CreateMaterial's stack, so it is valid only during the BuildBumpPassSets call.
        struct BumpLookupContext
        {
            RenderKernel* kernel;
            const char* vertexFile;
        };

        // Finds the vertex program and the texture combiner of one light pass. The result is all
        // or nothing: true hands over both pointers, false leaves the caller nothing to release.
        bool LookUpBumpPrograms(void* context, const char* vertexProgram, const char* combiner,
                                VertexProgram*& program, TextureCombiner*& texCombiner)
        {
            auto* c = static_cast<BumpLookupContext*>(context);
            Display* display = c->kernel ? c->kernel->GetDisplay() : nullptr;
            VertexProgramManager* programs = display ? display->GetVertexProgramManager() : nullptr;
            TextureCombinerManager* combiners = display ? display->GetTextureCombinerManager() : nullptr;
            // Without a display or either manager there is nowhere to look, so this fails without
            // a log line.
            if (!programs || !combiners)
                return false;
            int result = 0;
            // Both the returned status and the pointer are tested, since either one can report
            // that the program is unavailable.
            if (programs->GetProgramForType(result, c->kernel, program, nullptr, false, PooledString(vertexProgram),
                                            PooledString(c->vertexFile), nullptr, nullptr) != 0 ||
                !program)
            {
                Log::Print(BumpPluginLog(), "light pass program \"%s\" of \"%s\" unavailable", vertexProgram,
                           c->vertexFile);
                program = nullptr;
                return false;
            }
            if (combiners->GetCombiner(result, c->kernel, texCombiner, PooledString(combiner), nullptr) != 0 ||
                !texCombiner)
            {
                Log::Print(BumpPluginLog(), "light pass texture program \"%s\" unavailable", combiner);
                // The vertex program was already obtained, so its reference is given back here
                // before the failure is reported; otherwise it would leak.
                program->Release();
                program = nullptr;
                texCombiner = nullptr;
                return false;
            }
            return true;
        }

        // One factory for every bump kind: the family's programs, the fallback kind and the material made.
        class BumpMaterialPlugin : public MaterialPlugin
        {
        public:
            // Only the fallback's pointer is stored, so the string must outlive the factory. The
            // registrations below pass literals.
            BumpMaterialPlugin(const PluginEntry& entry, BumpPassPrograms family, const char* fallback,
                               BumpMaterialMaker make)
                : MaterialPlugin(entry.name, entry.classId, entry.groupId), m_family(family), m_fallback(fallback),
                  m_make(make)
            {
            }

            // All three capabilities are required; 18 is the cube-map one that ReflectiveMaterial
            // also names. A null display counts as unsupported. On refusal the fallback kind is
            // written to kind, which may be null if the caller does not want it.
            bool IsSupported(Display* display, PooledString* kind) override
            {
                if (display && display->HasCapability(14) && display->HasCapability(10) && display->HasCapability(18))
                    return true;
                if (kind)
                    *kind = PooledString(m_fallback);
                return false;
            }

            // Returns null without a kernel or when the pass sets can't be built. The first
            // successful call builds the sets and later materials share them.
            Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override
            {
                if (!kernel)
                    return nullptr;
                // Both caches are held in members, which the destructor releases.
                AlphaBlendCache* blend = HoldKernelCache(kernel, m_blendCache);
                MaterialChunkCache* chunks = HoldKernelCache(kernel, m_chunkCache);
                // Built here and not in the constructor, because the lookup needs the display's
                // managers and the factory is registered before any display exists. While either
                // set is missing, each call tries again.
                if (!m_normalPasses || !m_doublePasses)
                {
                    RegisterBuiltinBumpPrograms();
                    BumpLookupContext context{kernel, m_family.vertexFile};
                    if (!BuildBumpPassSets(m_family, &LookUpBumpPrograms, &context, m_normalPasses, m_doublePasses))
                        return nullptr;
                }
                MultiPassBumpMaterial* material = m_make(manager, chunks, blend, m_normalPasses, m_doublePasses);
                material->SetFactory(this);
                return material;
            }

        protected:
            ~BumpMaterialPlugin() override
            {
                // The casts bring four unrelated pointer types to one base so that a single loop
                // can release them. Members never filled are still null and are skipped.
                for (ReferenceCount* r : {static_cast<ReferenceCount*>(m_blendCache),
                                          static_cast<ReferenceCount*>(m_chunkCache),
                                          static_cast<ReferenceCount*>(m_normalPasses),
                                          static_cast<ReferenceCount*>(m_doublePasses)})
                    if (r)
                        r->Release();
            }

        private:
            BumpPassPrograms m_family;
            const char* m_fallback;
            BumpMaterialMaker m_make;
            AlphaBlendCache* m_blendCache = nullptr;
            MaterialChunkCache* m_chunkCache = nullptr;
            // Both sets go to every material this factory makes, so a change to one of them would
            // show in all those materials.
            MPLightRender* m_normalPasses = nullptr;
            MPLightRender* m_doublePasses = nullptr;
        };

        // In all four tables the five names run in the same order: ambient, parallel, point, spot,
        // cube map. A new family should keep that order.
        const BumpPassPrograms kBumpTexPrograms{"MPBumpTexMaterial_Vtx",
                                                {"bumpTex_AmbientLight", "bumpTex_ParallelLight", "bumpTex_PointLight",
                                                 "bumpTex_SpotLight", "bumpTex_CubeMapLight"},
                                                "MPBumpTexMat_", false};
        // Shares the vertex file and the prefix with the table above; only the five light program
        // names differ.
        const BumpPassPrograms kBumpTex2Programs{"MPBumpTexMaterial_Vtx",
                                                 {"bumpTex_AmbientLight2T", "bumpTex_ParallelLight2T",
                                                  "bumpTex_PointLight2T", "bumpTex_SpotLight2T",
                                                  "bumpTex_CubeMapLight2T"},
                                                 "MPBumpTexMat_", false};
        // The specular families have a vertex file and prefix of their own, and set the last field
        // to true.
        const BumpPassPrograms kBumpSpecPrograms{"MPBumpSpecMaterial_Vtx",
                                                 {"bumpSpec_AmbientLight", "bumpSpec_ParallelLight",
                                                  "bumpSpec_PointLight", "bumpSpec_SpotLight", "bumpSpec_CubeMapLight"},
                                                 "MPBumpSpecMat_", true};
        const BumpPassPrograms kBumpSpec2Programs{"MPBumpSpecMaterial_Vtx",
                                                  {"bumpSpec_AmbientLight2T", "bumpSpec_ParallelLight2T",
                                                   "bumpSpec_PointLight2T", "bumpSpec_SpotLight2T",
                                                   "bumpSpec_CubeMapLight2T"},
                                                  "MPBumpSpecMat_", true};

        // A constructor has no address, so this wrapper gives each material class a plain function
        // that fits BumpMaterialMaker.
        template <class MaterialClass>
        MultiPassBumpMaterial* MakeBumpMaterial(MaterialManager* manager, MaterialChunkCache* chunks,
                                                AlphaBlendCache* blend, MPLightRender* normalPasses,
                                                MPLightRender* doublePasses)
        {
            return new MaterialClass(manager, chunks, blend, normalPasses, doublePasses);
        }

        template <class MaterialClass>
        MaterialPlugin* NewBumpPlugin(const PluginEntry& entry, const BumpPassPrograms& family, const char* fallback)
        {
            return new BumpMaterialPlugin(entry, family, fallback, &MakeBumpMaterial<MaterialClass>);
        }
    }

    // Lets another kind reuse the one-texture bump programs with its own maker and fallback. Each
    // call makes a new factory, so the caller should keep the result and not call again for the
    // same entry.
    MaterialPlugin* NewBumpTexturePlugin(const PluginEntry& entry, BumpMaterialMaker make, const char* fallback)
    {
        // Before any display: every program manager made later compiles the texts.
        RegisterBuiltinBumpPrograms();
        return new BumpMaterialPlugin(entry, kBumpTexPrograms, fallback, make);
    }

    namespace PluginRegistration
    {
        void RegisterMultiPassBumpMaterial(const PluginEntry& entry)
        {
            // Before any display: every program manager made later compiles the texts.
            RegisterBuiltinBumpPrograms();
            // The local static creates the factory on the first call only; a later call with a
            // different entry changes nothing. The same holds for the three registrations below.
            static MaterialPlugin* const factory = NewBumpPlugin<MultiPassBumpMaterial>(entry, kBumpTexPrograms, "onetex");
            (void)factory;
        }
        void RegisterMultiPassBump2Material(const PluginEntry& entry)
        {
            // Before any display: every program manager made later compiles the texts.
            RegisterBuiltinBumpPrograms();
            static MaterialPlugin* const factory =
                NewBumpPlugin<MultiPassBump2Material>(entry, kBumpTex2Programs, "onetex");
            (void)factory;
        }
        void RegisterMultiPassBumpSpecMaterial(const PluginEntry& entry)
        {
            // Before any display: every program manager made later compiles the texts.
            RegisterBuiltinBumpPrograms();
            // The specular kinds name "mpbumptex" as their fallback, where the two kinds above
            // name "onetex".
            static MaterialPlugin* const factory =
                NewBumpPlugin<MultiPassBumpSpecMaterial>(entry, kBumpSpecPrograms, "mpbumptex");
            (void)factory;
        }
        void RegisterMultiPassBumpSpec2Material(const PluginEntry& entry)
        {
            // Before any display: every program manager made later compiles the texts.
            RegisterBuiltinBumpPrograms();
            static MaterialPlugin* const factory =
                NewBumpPlugin<MultiPassBumpSpec2Material>(entry, kBumpSpec2Programs, "mpbumptex");
            (void)factory;
        }
    }
}
