// A running particle effect at full load: simulation steps of 10,000 live particles with a field and a colour
// modifier (ageing, moving, emission into a full effect, both modifiers), and the camera-facing quads the emitter
// builds for them. The effect runs on a render kernel over the null display. Run:
// ParticleFxRunBench --benchmark_min_time=1
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DExtension/ParticleFXCache.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/Render3DExtension/ParticleFXEmitter.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Qov;

namespace Qov::PluginRegistration
{
    // Declared by hand for the constructor of FullEffect. If a definition takes other parameters,
    // the mismatch shows up only when linking.
    void RegisterParticleFXBaseSystem(const PluginEntry& entry);
    void RegisterParticleFXEmitterPoint(const PluginEntry& entry);
    void RegisterParticleFXFieldModifier(const PluginEntry& entry);
    void RegisterParticleFXColorModifier(const PluginEntry& entry);
}

namespace
{
    // Serves both as maxParticles in the effect text and as the goal of the filling loop. The two
    // must agree: with a lower maximum in the text the loop would wait for a count that can't be
    // reached.
    constexpr int kParticles = 10000;

    // Overrides nothing, so the effect draws with whatever the Material base does.
    class PlainMaterial : public Material
    {
    };

    // Supplies the material for the effect without a real shader behind it. It borrows the name
    // and ids of the Render3DCore_notex entry and answers for the kind "notex", the ending of the
    // material name in the effect text.
    class PlainMaterialPlugin : public MaterialPlugin
    {
    public:
        PlainMaterialPlugin()
            : MaterialPlugin(PluginEntries::Render3DCore_notex.name, PluginEntries::Render3DCore_notex.classId,
                             PluginEntries::Render3DCore_notex.groupId)
        {
        }
        bool IsSupported(Display*, PooledString* kind) override { return *kind == PooledString("notex"); }
        Material* CreateMaterial(MaterialManager*, RenderKernel*) override { return new PlainMaterial(); }
    };

    // One effect of 10,000 particles that live for ever, filled before the measurement.
    struct FullEffect
    {
        // On a failed load or a failed cast, system stays null and the constructor still returns
        // normally, so users must test system before they touch it.
        FullEffect()
        {
            // These four are the parts the effect text names or builds on: the base system, the
            // point emitter, and the field and colour modifiers. They are registered before the
            // text is loaded.
            PluginRegistration::RegisterParticleFXBaseSystem(PluginEntries::Render3DExtension_basic);
            PluginRegistration::RegisterParticleFXEmitterPoint(PluginEntries::Render3DExtension_point);
            PluginRegistration::RegisterParticleFXFieldModifier(PluginEntries::Render3DExtension_field);
            PluginRegistration::RegisterParticleFXColorModifier(PluginEntries::Render3DExtension_color);
            plugin = new PlainMaterialPlugin();
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Bench");
            // The options are parsed before Init, which gets the core that holds them, so the
            // kernel starts with the null display already chosen.
            core->options->Parse("-NullRender");
            kernel = std::make_unique<RenderKernel>(nullptr, 8.0f);
            kernel->Init(core.get(), nullptr);
            // An array and not a pointer to a literal, because mkdtemp writes the chosen name over
            // the X characters.
            char folder[] = "/tmp/pfxbench-XXXXXX";
            if (mkdtemp(folder))
                path = std::string(folder) + "/full.pfx.txt";
            // The stream is a temporary that is destroyed at the end of this statement, so the
            // file is flushed and closed before LoadText opens it. A lifetime of 100000 against
            // steps of 0.02 lasts five million updates, far more than filling takes.
            std::ofstream(path) << "version 1.0\n"
                                   "system { maxParticles = " << kParticles << "; updateDelay = 0.02;"
                                   " particleLifetime = < 0 - 100000; > }\n"
                                   "material(bench.notex) { }\n"
                                   "particle { size = < 0 - 0.1 0.1; 1 - 0.4 0.4; > }\n"
                                   "emitter(point) { rate = < 0 - 1000000; > speed = < 0 - 3; > speedVariation = < 0 - 1; >"
                                   " directionVariation = < 0 - 60 60; > }\n"
                                   "modifier(field) { direction = < 0 - 0 -1 0; > acceleration = < 0 - 9.81; > }\n"
                                   "modifier(color) { color = < 0 - 1 1 1 1; 1 - 1 0.5 0 0; > }\n";
            resource = std::make_unique<ParticleFXResource>(PooledString("full.pfx"), nullptr);
            // LoadText is given a writable pointer, so it gets a copy; path must stay intact for
            // the clean-up in the destructor.
            std::string load = path;
            if (resource->LoadText(0, load.data()) != 0)
                return;
            resource->SetKernel(kernel.get());
            node = dynamic_cast<ParticleFXSystem*>(resource->CreateInstance());
            system = node ? dynamic_cast<ParticleFXBaseSystem*>(node->GetPlugin()) : nullptr;
            int result = 0;
            // Runs as many steps as it takes to fill the effect, with the same step length the
            // benchmark uses later. A null system skips the loop.
            while (system && system->GetLiveCount() < kParticles)
                system->Update(result, 0.02f);
        }
        // Takes things down from user to provider: the instance, its resource, the kernel, then
        // the material plugin. The core goes last, as a member declared before the kernel, because
        // Init gave the kernel a pointer to it.
        ~FullEffect()
        {
            if (node)
                node->Release();
            resource.reset();
            kernel.reset();
            plugin->Release();
            // With an error code, a folder that can't be removed is reported here and ignored
            // instead of throwing out of a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
        }

        PlainMaterialPlugin* plugin = nullptr;
        std::unique_ptr<AppCore> core;
        std::unique_ptr<RenderKernel> kernel;
        std::string path;
        std::unique_ptr<ParticleFXResource> resource;
        ParticleFXSystem* node = nullptr;
        // Borrowed from node, so it gets no release of its own and is invalid once node is
        // released.
        ParticleFXBaseSystem* system = nullptr;
    };

    void SimulationSteps(benchmark::State& state)
    {
        // Loading and filling happen here, outside the timed loop.
        FullEffect effect;
        if (!effect.system)
        {
            state.SkipWithError("the effect did not start");
            return;
        }
        int result = 0;
        for (auto _ : state)
        {
            effect.system->Update(result, 0.02f);
            benchmark::DoNotOptimize(effect.system->GetRecords()[0]->position);
        }
        state.counters["live"] = double(effect.system->GetLiveCount());
        state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        // Items are particle updates: 1,000 steps of 10,000 live particles count as 10,000,000
        // items.
        state.SetItemsProcessed(state.iterations() * effect.system->GetLiveCount());
    }
    BENCHMARK(SimulationSteps)->Unit(benchmark::kMicrosecond);

    void BuildQuads(benchmark::State& state)
    {
        FullEffect effect;
        if (!effect.system)
        {
            state.SkipWithError("the effect did not start");
            return;
        }
        ParticleFXEmitter* emitter = effect.system->GetEmitter();
        Matrix4 modelView;
        modelView.At(2, 3) = -50.0f;
        // The effect isn't stepped in this loop, so each pass builds quads from the same records
        // with the same matrix.
        for (auto _ : state)
        {
            emitter->BuildVertices(effect.system, effect.system->GetRecords(), effect.system->GetLiveCount(), 0.0f,
                                   modelView);
            // Part of the timed work: the cache, if the emitter has one, is told of a new view
            // after each build, so no pass follows another within one view.
            if (emitter->cache)
                emitter->cache->BeginView(nullptr, nullptr);
            benchmark::DoNotOptimize(emitter->vertices.get());
        }
        // Counts one quad for each live particle. The conversion to double comes before the
        // product, so a long run can't overflow it.
        state.counters["quads/s"] = benchmark::Counter(double(state.iterations()) * effect.system->GetLiveCount(),
                                                       benchmark::Counter::kIsRate);
        state.SetItemsProcessed(state.iterations() * effect.system->GetLiveCount());
    }
    BENCHMARK(BuildQuads)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
