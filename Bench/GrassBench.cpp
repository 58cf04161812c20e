// The meadow of the sample levels ("banks.geom" with "meadow.grass.txt", two patches of about 2900 blades):
// placing it through a fresh level's grass manager, and one frame of the render kernel that culls, queues and
// draws its patches (on the null display, where grass draws "onetex"). Counters: blades per second.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Render/GrassManager.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using namespace Trellan;

struct BenchApplication : ApplicationServices {
    Qov::RenderKernel* kernel = nullptr;
    Qov::RenderKernel* GetRenderKernel() override { return kernel; }
};

// The game's kernel on the null display, a camera over a scene root and the main viewport.
struct Stage {
    Stage()
    {
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "Bench");
        core->options->Parse("-NullRender -NullRenderCapabilities=279552 -Width=1024 -Height=768");
        kernel = std::make_unique<TrxRenderKernel>(nullptr, 8.0f, &application);
        application.kernel = kernel.get();
        ready = kernel->Init(core.get(), nullptr);
        root = new Qov::Particle();
        camera = new Qov::Camera();
        camera->SetSceneRoot(root);
        viewport = new Qov::ViewPort(camera);
        viewport->SetPriority(500);
    }
    ~Stage()
    {
        kernel.reset();
        camera->Release();
        root->Release();
    }
    BenchApplication application;
    std::unique_ptr<Qov::AppCore> core;
    std::unique_ptr<TrxRenderKernel> kernel;
    bool ready = false;
    Qov::Particle* root;
    Qov::Camera* camera;
    Qov::ViewPort* viewport; // a layer of the kernel, which deletes it
};

struct Meadow {
    Meadow() { Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_BENCH_DATA).c_str(), false); }
    // The meadow planted in the level; the blades it placed.
    int64_t Plant(Level& level)
    {
        level.grassManager->Seed(1);
        if (!level.grassManager->AddGrass("Data", "Models/banks.geom", "Objects/meadow.grass.txt",
                                          Qov::Vector3(0, 0, 0), Qov::Quaternion()))
            return -1;
        int64_t blades = 0;
        for (const GrassManager::PatchRecord& patch : level.grassManager->GetPatches())
            blades += patch.blades;
        return blades;
    }

    Stage stage;
};

Meadow& World()
{
    static Meadow meadow;
    return meadow;
}

void BM_PlaceMeadow(benchmark::State& state)
{
    Meadow& world = World();
    int64_t blades = 0;
    for (auto _ : state) {
        Level level(&world.stage.application);
        const int64_t placed = world.Plant(level);
        if (placed <= 0) {
            state.SkipWithError("the meadow does not grow");
            return;
        }
        blades += placed;
    }
    state.counters["blades/s"] = benchmark::Counter(double(blades), benchmark::Counter::kIsRate);
}

void BM_DrawMeadow(benchmark::State& state)
{
    Meadow& world = World();
    Level level(&world.stage.application);
    const int64_t placed = world.Plant(level);
    if (placed <= 0) {
        state.SkipWithError("the meadow does not grow");
        return;
    }
    // The camera over the right bank, the level's common scenery under its scene root.
    world.stage.camera->SetPosition(Qov::Vector3(58.0f, -34.0f, 3.0f));
    world.stage.camera->LookAt(Qov::Vector3(64.0f, -14.0f, 0.5f), Qov::Vector3(0.0f, 0.0f, 1.0f));
    world.stage.root->AddChild(level.GetRoot(Level::kCommon));
    for (auto _ : state)
        world.stage.kernel->Update(0.02f);
    world.stage.root->RemoveChild(level.GetRoot(Level::kCommon));
    state.counters["blades/s"] =
        benchmark::Counter(double(placed) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PlaceMeadow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawMeadow)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
