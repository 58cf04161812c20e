// The sun's three glow passes on the OpenGL display: a frame of the game's render kernel (a clear layer, the sky's
// two viewports and the main viewport at 640 x 480) over the sunny sample sky, its sun in the middle of the main
// view, against the same frame under the clear sample sky, which has no sun. Run under an X server (Xvfb on Mesa);
// the ratio of the two is the glow's cost.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/World/MainViewport.h"
#include "Game/World/Sky.h"
#include "Game/World/SkySun.h"
#include "Game/World/SkySunGlow.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/RenderSystem/ClearLayer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

struct GlowApplication : Trellan::ApplicationServices {
    Qov::RenderKernel* kernel = nullptr;
    Trellan::MainViewport* view = nullptr;
    Qov::RenderKernel* GetRenderKernel() override { return kernel; }
    Trellan::MainViewport* GetMainViewport() const override { return view; }
};

struct GlowStage {
    explicit GlowStage(const char* sky)
    {
        resourceOptions.Parse("-ResourceCaching=off");
        resources.Init(&resourceOptions);
        resources.SetYieldToLoader(false);
        database = std::make_unique<Qov::ResourceNamelessDatabase>(QovTest::BesideProgram(QOV_BENCH_DATA).c_str(),
                                                                   "Data");
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        Qov::PluginSystem::Acquire();
        core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "SunGlowBench");
        core->options->Parse(Qov::Options::kDefaultOptions);
        core->options->Parse(" -Render=OpenGL -Windowed -Width=640 -Height=480");
        kernel = std::make_unique<Trellan::TrxRenderKernel>(nullptr, 8.0f, &application);
        application.kernel = kernel.get();
        if (!kernel->Init(core.get(), nullptr) || !kernel->GetDisplay())
        {
            fault = "no OpenGL display (run under an X server)";
            return;
        }
        new Qov::ClearLayer(Qov::PooledString("ClearLayer"), 0, true, Qov::Colour{0, 0, 0, 1});
        root = new Qov::Particle();
        camera = new Qov::Camera();
        camera->SetSceneRoot(root);
        application.view = new Trellan::MainViewport(camera, &application);
        application.view->SetPriority(500);
        level = std::make_unique<Trellan::Level>(&application);
        level->skyName = sky;
        if (!level->LoadSky() || !level->sky)
        {
            fault = "the sample sky did not load";
            return;
        }
        // Eye at the origin looking where the sunny sky's sun stands at this time of day, on its upright orbit of
        // radius 40 (the same view under both skies).
        level->sky->OnDayTime(kDayTime);
        const float angle = 3.14159265f * kDayTime;
        camera->LookAt(Qov::Vector3(40.0f * std::cos(angle), 0.0f, 40.0f * std::sin(angle)),
                       Qov::Vector3(0.0f, 0.0f, 1.0f));
        level->sky->SetCameraOrientation(camera->GetOrientationQuaternion());
        level->sky->SetViewportRect(Qov::Rect{0, 0, 640, 480});
        ready = true;
    }
    ~GlowStage()
    {
        level.reset();
        kernel.reset();
        if (camera)
            camera->Release();
        if (root)
            root->Release();
        database.reset();
    }

    static constexpr float kDayTime = 0.35f;
    Qov::Options resourceOptions;
    Qov::ResourceSystem resources;
    std::unique_ptr<Qov::ResourceDatabase> database;
    GlowApplication application;
    std::unique_ptr<Qov::AppCore> core;
    std::unique_ptr<Trellan::TrxRenderKernel> kernel;
    Qov::Particle* root = nullptr;
    Qov::Camera* camera = nullptr;
    std::unique_ptr<Trellan::Level> level;
    bool ready = false;
    const char* fault = "";
};

void Frames(benchmark::State& state, const char* sky, bool glows)
{
    GlowStage stage(sky);
    if (!stage.ready)
        return state.SkipWithError(stage.fault);
    const Trellan::SkySun* sun = stage.level->sky->GetSun();
    stage.kernel->Update(0.02f);
    if (glows && !(sun && sun->GetGlow() && sun->GetGlow()->GetBrightCombiner()))
        return state.SkipWithError("the sun has no glow with its bright pass on this display");
    for (auto _ : state)
        stage.kernel->Update(0.02f);
}

void BM_FrameWithoutSun(benchmark::State& state) { Frames(state, "Samples/clear", false); }
BENCHMARK(BM_FrameWithoutSun)->Unit(benchmark::kMicrosecond);

void BM_FrameWithSunGlow(benchmark::State& state) { Frames(state, "Samples/sunny", true); }
BENCHMARK(BM_FrameWithSunGlow)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
