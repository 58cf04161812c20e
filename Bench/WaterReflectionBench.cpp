// What the water's reflection costs a frame: the mirrored camera collects and draws a scene of 200 boxes into its
// texture, against the main viewport walking and drawing the same scene. Each frame ends by reading one pixel
// back, so the time includes the drawing and not only the queuing of commands.
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/RenderBox.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/Water/WaterReflectionCamera.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    using namespace Qov;

    // Holds the kernel, the boxes, both cameras and the viewport, and both benchmarks borrow the
    // one instance through Scene(). The main camera and the reflection have the same root as their
    // scene, so the two timings differ in the path and the target, not in the content. ok is set
    // last, so a benchmark must test it before it touches view or reflection.
    struct BoxScene
    {
        AppCore core{nullptr, "", nullptr, "BenchWaterReflection"};
        std::unique_ptr<RenderKernel> kernel;
        Particle* root = nullptr;
        Camera* camera = nullptr;
        ViewPort* view = nullptr;
        std::unique_ptr<WaterReflectionCamera> reflection;
        bool ok = false;

        BoxScene()
        {
            PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
            PluginSystem::Acquire();
            core.options->Parse(Options::kDefaultOptions);
            core.options->Parse(" -Render=OpenGL -Windowed -Width=512 -Height=384");
            kernel = std::make_unique<RenderKernel>(nullptr, 8.0f);
            // Leaving here keeps root, camera, view and reflection null and ok false, which is why
            // the destructor tests root and camera before releasing them.
            if (!kernel->Init(&core, nullptr) || !kernel->GetDisplay())
                return;
            root = new Particle();
            for (int i = 0; i < 200; ++i)
            {
                auto* box = new RenderBox();
                box->Create(kernel.get(), Colour{1, 0.2f, 0.1f, 1}, 1, 1, 1, 1, 1, 1, 8);
                // Ten rows of twenty boxes, three units apart, with heights that cycle through 2,
                // 3 and 4: box 0 stands at (-30, 5, 2) and box 199 at (27, 32, 3).
                box->SetPosition(Vector3(float(i % 20) * 3 - 30, float(i / 20) * 3 + 5, 2 + float(i % 3)));
                root->AddChild(box);
                // The loop gives up its own reference once the box has a parent, so the destructor
                // has only root to release.
                box->Release();
            }
            camera = new Camera();
            camera->SetPosition(Vector3(0, -30, 15));
            // 1.0471976 is pi / 3, which is 60 degrees in radians; the aspect is that of the
            // window opened above.
            camera->SetFieldOfView(1.0471976f, 512.0f / 384.0f);
            camera->LookAt(Vector3(0, 20, 0), Vector3(0, 0, 1));
            camera->SetSceneRoot(root);
            const ViewRect rect{0, 0, 512, 384};
            view = new ViewPort(camera, &rect);
            // The view stays disabled because BM_MainViewportFrame calls each of its steps by
            // hand.
            view->SetEnabled(false);
            reflection = std::make_unique<WaterReflectionCamera>();
            // The target has 65,536 pixels against 196,608 in the main view, a third as many, so
            // the two results do not compare equal fill.
            reflection->Init(kernel.get(), 256, 256, camera, -20, 60.0f, 512.0f / 384.0f, false);
            reflection->SetEnabled(false);
            reflection->SetSceneRoot(root);
            ok = true;
        }
        // The reflection goes first, while the kernel and the camera it was initialised with still
        // exist, and the boxes go before the kernel they were created with.
        ~BoxScene()
        {
            reflection.reset();
            if (root)
                root->Release();
            kernel.reset();
            if (camera)
                camera->Release();
        }

        void Finish()
        {
            uint32_t pixel = 0;
            kernel->GetDisplay()->ReadPixels(DisplayRect{0, 0, 1, 1}, &pixel);
            // Without this the compiler could treat the value read as unused.
            benchmark::DoNotOptimize(pixel);
        }
    };

    // The scene is built on the first call, which both benchmarks make before their timed loop, so
    // start-up is not measured.
    BoxScene& Scene()
    {
        static BoxScene scene;
        return scene;
    }

    void BM_WaterReflectionFrame(benchmark::State& state)
    {
        BoxScene& s = Scene();
        if (!s.ok)
        {
            // SkipWithError only marks the run as failed; the return is what keeps the loop from
            // using the null reflection.
            state.SkipWithError("no OpenGL display");
            return;
        }
        for (auto _ : state)
        {
            s.reflection->Enable();
            s.reflection->Update(0.02f);
            s.reflection->Render();
            s.Finish();
        }
        state.SetLabel("200 boxes into a 256 x 256 texture");
    }

    void BM_MainViewportFrame(benchmark::State& state)
    {
        BoxScene& s = Scene();
        if (!s.ok)
        {
            state.SkipWithError("no OpenGL display");
            return;
        }
        for (auto _ : state)
        {
            s.view->BeginFrame(0.02f);
            s.view->BeginDraw();
            s.view->Draw();
            s.view->EndDraw();
            s.Finish();
        }
        state.SetLabel("200 boxes in a 512 x 384 view");
    }
}

BENCHMARK(BM_WaterReflectionFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainViewportFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
