#pragma once
// Particle effects as the game makes them, for the level tests: a temporary data folder whose "Effects" folder
// holds effect files, opened as the resource database "Data", and a render kernel on the null display that the
// effects run on. The object registry makes the effects from it; it must be unloaded before this goes.
#include "Game/Objects/MeshObject.h"
#include "LevelTestSupport.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Trellan::Test {

class EffectFolder {
public:
    // The effect files "Effects/<name>.txt", written before the database opens (it learns its files' kinds then).
    explicit EffectFolder(const std::vector<std::pair<std::string, std::string>>& files)
    {
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        Qov::PluginSystem::Acquire();
        for (const auto& [name, text] : files)
            folder.Write("Effects/" + name + ".txt", text);
        options.Parse("-ResourceCaching=off");
        resources = std::make_unique<Qov::ResourceSystem>();
        resources->Init(&options);
        resources->SetYieldToLoader(false);
        database = std::make_unique<Qov::ResourceNamelessDatabase>(folder.Path().c_str(), "Data");
        meshes = std::make_unique<HeadlessMeshKernel>();
    }
    ~EffectFolder()
    {
        meshes.reset();
        database.reset();
        resources.reset();
    }
    bool IsReady() const { return meshes->IsReady(); }
    Qov::RenderKernel* GetKernel() const { return meshes->GetKernel(); }

    // An effect text: the system, a material without texture, the emitter section and the rest.
    static std::string Effect(const std::string& emitter, const std::string& system = "maxParticles = 20;",
                              const std::string& rest = "")
    {
        return "version 1.0\nsystem(base) { " + system + " }\nmaterial(fx.notex) { }\nemitter(" + emitter +
               ") { }\n" + rest;
    }

    QovTest::TempFolder folder;

private:
    Qov::Options options;
    std::unique_ptr<Qov::ResourceSystem> resources;
    std::unique_ptr<Qov::ResourceDatabase> database;
    std::unique_ptr<HeadlessMeshKernel> meshes;
};

// A host whose effects come from the registry as the application's do. It notes the names asked for and keeps a
// reference to each effect made, to see at the end that nothing else still holds one.
class EffectKeepingHost : public TestHost {
public:
    Qov::ParticleFXSystem* CreateEffect(const char* name) override
    {
        effectsAsked.push_back(name);
        Qov::ParticleFXSystem* effect = ApplicationServices::CreateEffect(name);
        if (effect)
        {
            effect->AddRef();
            made.push_back(effect);
        }
        return effect;
    }
    // Lets the effects made go; answers how many something else still held.
    int ReleaseEffects()
    {
        int held = 0;
        for (Qov::ParticleFXSystem* effect : made)
        {
            held += effect->RefCount() > 1;
            effect->Release();
        }
        made.clear();
        return held;
    }

    std::vector<std::string> effectsAsked;
    std::vector<Qov::ParticleFXSystem*> made;
};

} // namespace Trellan::Test
