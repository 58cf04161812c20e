// What the water's reflection costs a frame of a sample level: Tremor's scenery and sky drawn by the game's kernel
// on the OpenGL display, with the reflection pass mirroring the camera in the river and without it. Each frame
// ends by reading one pixel back, so the time includes the drawing. Compare the two medians as a ratio.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/World/TrxReflectionCamera.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace Trellan;

// Loads one sample level into a real render kernel and times its frames with the reflection pass
// requested or left out. BenchApplication stands in for the game: the kernel, the level and the
// reflection camera are given its address and ask it for the scene and the pass flags. TremorFrame
// fills in its pointers step by step as each object comes to exist, then Frame runs one update and
// waits for the result. One TremorFrame serves every run.
struct BenchApplication : ApplicationServices, ReflectionPassHost {
    Qov::RenderKernel* kernel = nullptr;
    Qov::Particle* world = nullptr;
    Level* level = nullptr;
    bool pass = false, noClip = false;
    Qov::RenderKernel* GetRenderKernel() override { return kernel; }
    Qov::Particle* GetMainScene() override { return world; }
    bool IsReflectionPass() const override { return pass; }
    bool IsNoClipReflectionPass() const override { return noClip; }
    void SetReflectionPassFlag(bool on) override { pass = on; }
    void SetNoClipPassFlag(bool on) override { noClip = on; }
    bool IsReflectionClipOn() const override { return true; }
    Level* GetReflectionLevel() const override { return level; }
    void RecordReflectionClipPlane(const Qov::Camera&) override {}
};

struct TremorFrame {
    // Each early return leaves ok false and the object half built: whatever was reached stays in
    // its member for the destructor, and BM_TremorFrame skips the run.
    TremorFrame()
    {
        const std::string data = QovTest::BesideProgram(QOV_BENCH_DATA);
        Qov::File::SetSubst("Data", data.c_str(), false);
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        plugins = Qov::PluginSystem::Acquire();
        resourceOptions.Parse("-ResourceCaching=off");
        resources.Init(&resourceOptions);
        resources.SetYieldToLoader(false);
        database = std::make_unique<Qov::ResourceNamelessDatabase>(data.c_str(), "Data");
        core.options->Parse(Qov::Options::kDefaultOptions);
        core.options->Parse(" -Render=OpenGL -Windowed -Width=640 -Height=480");
        kernel = std::make_unique<TrxRenderKernel>(nullptr, 8.0f, &application);
        application.kernel = kernel.get();
        if (!kernel->Init(&core, nullptr) || !kernel->GetDisplay())
            return;
        MeshObject::SetRenderKernel(kernel.get());
        world = new Qov::Particle();
        application.world = world;
        GetObjectPrototypeRegistry().Load(&application);
        level = std::make_unique<Level>(&application);
        if (!level->Load("", "Samples", "Tremor"))
            return;
        application.level = level.get();
        world->AddChild(level->commonRoot);
        world->AddChild(level->designRoot);
        camera = new Qov::Camera();
        // 1.0471976 radians is 60 degrees, and the aspect of 640 to 480 matches the window size
        // asked for in the options above.
        camera->SetFieldOfView(1.0471976f, 640.0f / 480.0f);
        camera->SetPosition(level->PreviewPosition);
        camera->LookAt(level->PreviewFocus, Qov::Vector3(0, 0, 1));
        camera->SetSceneRoot(world);
        view = new Qov::ViewPort(camera);
        view->SetPriority(500);
        reflection = std::make_unique<TrxReflectionCamera>(&application);
        if (!reflection->Init(kernel.get(), 512, 512, camera, 50, 55.0f, 1.0f, false))
            return;
        reflection->SetSceneRoot(world);
        reflection->SetLevelSceneRoot(level->commonRoot);
        reflection->SetWaterHeight(level->WaterLevel);
        ok = true;
    }
    // Has to cope with a setup that stopped halfway: resetting an empty unique_ptr does nothing,
    // and world and camera are tested first. The reflection goes first because it was given the
    // kernel, the camera and the scene roots. The pointer MeshObject holds is cleared before the
    // kernel behind it is destroyed.
    ~TremorFrame()
    {
        reflection.reset();
        level.reset();
        GetObjectPrototypeRegistry().Unload();
        if (world)
            world->Release();
        MeshObject::SetRenderKernel(nullptr);
        // The kernel goes before the camera, since it deletes the view port that was built on that
        // camera.
        kernel.reset();
        if (camera)
            camera->Release();
        database.reset();
        plugins->Release();
    }

    void Frame(bool reflect)
    {
        if (reflect)
            reflection->Enable();
        kernel->Update(0.02f);
        uint32_t pixel = 0;
        // OpenGL may return from draw calls before the work is done, and reading pixels back waits
        // for it. A single pixel keeps the copying small and fits the four bytes of the variable.
        kernel->GetDisplay()->ReadPixels(Qov::DisplayRect{0, 0, 1, 1}, &pixel);
        benchmark::DoNotOptimize(pixel);
    }

    Qov::PluginSystem* plugins = nullptr;
    Qov::Options resourceOptions;
    Qov::ResourceSystem resources;
    std::unique_ptr<Qov::ResourceDatabase> database;
    Qov::AppCore core{nullptr, "", nullptr, "BenchLevelReflection"};
    BenchApplication application;
    std::unique_ptr<TrxRenderKernel> kernel;
    Qov::Particle* world = nullptr;
    std::unique_ptr<Level> level;
    Qov::Camera* camera = nullptr;
    Qov::ViewPort* view = nullptr; // a layer of the kernel, which deletes it
    std::unique_ptr<TrxReflectionCamera> reflection;
    bool ok = false;
};

TremorFrame& Tremor()
{
    // Built on the first call and kept until the program ends, so both settings and all
    // repetitions share one loaded level, and the loading stays out of the timed loop. A failed
    // setup is not tried again.
    static TremorFrame frame;
    return frame;
}

void BM_TremorFrame(benchmark::State& state)
{
    TremorFrame& t = Tremor();
    if (!t.ok)
    {
        state.SkipWithError("no OpenGL display or no sample level");
        return;
    }
    const bool reflect = state.range(0) != 0;
    for (auto _ : state)
        t.Frame(reflect);
    state.SetLabel(reflect ? "reflection on" : "reflection off");
}

} // namespace

BENCHMARK(BM_TremorFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
