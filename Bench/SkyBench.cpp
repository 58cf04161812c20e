// The sample sky "Samples/clear" (a dome of two meshes, two cloud planes, six colour tracks) built for a level on
// the game's render kernel over the null display: Sky::Update and Sky::OnDayTime per call, and a kernel frame
// with the sky's two passes against a frame that only clears.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/World/Sky.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/ClearLayer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Hands the stage's render kernel to whatever asks the application for it. The pointer is
// borrowed; SkyBenchStage owns the kernel.
struct BenchApplication : Trellan::ApplicationServices {
    Qov::RenderKernel* kernel = nullptr;
    Qov::RenderKernel* GetRenderKernel() override { return kernel; }
};

// The kernel with a clear layer, and the level with its sky when asked.
struct SkyBenchStage {
    // Builds from the bottom up: resources and their database, the plugin list, the core with its
    // options, the kernel, then the level. A failure is not thrown but left in ready, which each
    // benchmark checks before its loop.
    explicit SkyBenchStage(bool withSky)
    {
        resourceOptions.Parse("-ResourceCaching=off");
        resources.Init(&resourceOptions);
        resources.SetYieldToLoader(false);
        database = std::make_unique<Qov::ResourceNamelessDatabase>(QovTest::BesideProgram(QOV_BENCH_DATA).c_str(),
                                                                   "Data");
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "SkyBench");
        // Parsed before the kernel's Init, which receives this core and so sees the null display
        // and the 640 by 480 size.
        core->options->Parse("-NullRender -NullRenderCapabilities=279552 -Width=640 -Height=480");
        kernel = std::make_unique<Trellan::TrxRenderKernel>(nullptr, 8.0f, &application);
        // Set before Init and before the level exists, so a request for the render kernel through
        // the application gets the real one rather than null.
        application.kernel = kernel.get();
        ready = kernel->Init(core.get(), nullptr);
        new Qov::ClearLayer(Qov::PooledString("ClearLayer"), 0, true, Qov::Colour{0, 0, 0, 0});
        level = std::make_unique<Trellan::Level>(&application);
        if (withSky)
        {
            level->skyName = "Samples/clear";
            // The && skips LoadSky when the kernel did not start. Without a sky, ready tells only
            // of the kernel.
            ready = ready && level->LoadSky();
        }
    }
    // The level goes first, while the kernel and database it was built on still exist. Left to the
    // reverse order of the members, the core would be destroyed before the database; here the
    // database goes ahead of it.
    ~SkyBenchStage()
    {
        level.reset();
        kernel.reset();
        database.reset();
    }

    Qov::Options resourceOptions;
    Qov::ResourceSystem resources;
    std::unique_ptr<Qov::ResourceDatabase> database;
    BenchApplication application;
    std::unique_ptr<Qov::AppCore> core;
    std::unique_ptr<Trellan::TrxRenderKernel> kernel;
    std::unique_ptr<Trellan::Level> level;
    bool ready = false;
};

void BM_SkyUpdate(benchmark::State& state)
{
    // Each run of the function builds its own stage outside the loop, so only the Update calls are
    // timed.
    SkyBenchStage stage(true);
    if (!stage.ready)
        return state.SkipWithError("the sample sky did not build");
    for (auto _ : state)
        stage.level->sky->Update(0.02f);
}
BENCHMARK(BM_SkyUpdate)->Unit(benchmark::kMicrosecond);

void BM_SkyOnDayTime(benchmark::State& state)
{
    SkyBenchStage stage(true);
    if (!stage.ready)
        return state.SkipWithError("the sample sky did not build");
    float time = 0.0f;
    for (auto _ : state)
    {
        stage.level->sky->OnDayTime(time);
        // Walks the time of day from 0 to about 1 in steps of 0.01 and then starts again, so
        // roughly a hundred calls cover the whole range of the colour tracks instead of timing one
        // spot.
        time = time < 0.99f ? time + 0.01f : 0.0f;
    }
}
BENCHMARK(BM_SkyOnDayTime)->Unit(benchmark::kMicrosecond);

// Both frame benchmarks share this body, so the difference between their times is the cost of the
// sky.
void Frames(benchmark::State& state, bool withSky)
{
    SkyBenchStage stage(withSky);
    if (!stage.ready)
        return state.SkipWithError("the kernel or the sample sky did not start");
    for (auto _ : state)
        stage.kernel->Update(0.02f);
}

void BM_FrameClearOnly(benchmark::State& state) { Frames(state, false); }
BENCHMARK(BM_FrameClearOnly)->Unit(benchmark::kMicrosecond);

void BM_FrameWithSky(benchmark::State& state) { Frames(state, true); }
BENCHMARK(BM_FrameWithSky)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
