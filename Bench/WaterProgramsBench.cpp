// Run under a virtual X server:
//   xvfb-run -a -s "-screen 0 1280x1024x24" BenchWaterPrograms --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// What a frame of water costs on OpenGL: 16 tiles of 16 x 16 vertices, lit by one sun, filling a 256 x 256 view,
// drawn by one material on the plain wave program (the waves lifted and lit per vertex by the program) and by one
// made while vertex programs were denied (the fixed-function path over plain grids). Each frame ends by reading a
// pixel back, so the time includes the drawing and not only the queuing of commands.
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterGeometry.h"
#include "Qov/Water/WaterMaterial.h"

#include "WaterBenchView.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
    using namespace Qov;

    constexpr int kTiles = 16;
    constexpr int kSize = 256;
    constexpr int kCapVertexPrograms = 10;

    // One material with its 16 grids (wave grids on the program path, plain ones on the fixed path).
    struct WaterTiles
    {
        WaterMaterialFresWave* water = nullptr;
        std::vector<WaterGeometryVS*> grids;
        std::vector<GeometryChunk*> chunks;
        std::vector<const LightList*> lights;
        std::vector<Matrix4> matrices;

        ~WaterTiles()
        {
            for (WaterGeometryVS* grid : grids)
                grid->Release();
            if (water)
                water->Release();
        }
    };

    struct WaterScene
    {
        AppCore core{nullptr, "", nullptr, "BenchWaterPrograms"};
        std::unique_ptr<RenderKernel> kernel;
        LightList sunList;
        ParallelLight sun;
        QovBench::WaterBenchView view{kSize, kSize};
        std::unique_ptr<WaterTiles> programs = std::make_unique<WaterTiles>();
        std::unique_ptr<WaterTiles> fixed = std::make_unique<WaterTiles>();
        bool ok = false;

        WaterScene()
        {
            PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
            PluginSystem::Acquire();
            PluginRegistration::RegisterWaterMaterialFresWave(PluginEntries::Trellan_exe_WaterMaterialFresWave);
            core.options->Parse(Options::kDefaultOptions);
            core.options->Parse(" -Render=OpenGL -Windowed -Width=256 -Height=256");
            kernel = std::make_unique<RenderKernel>(nullptr, 8.0f);
            if (!kernel->Init(&core, nullptr) || !kernel->GetDisplay())
                return;
            sun.direction = Vector3(0.0f, 0.7071068f, -0.7071068f);
            sun.diffuse = Colour{1, 1, 1, 1};
            sun.ambient = Colour{0, 0, 0, 1};
            sunList.PushBack(&sun);
            Display* display = kernel->GetDisplay();
            if (!Make(*programs, "BenchWaterPrograms.WaterMaterialFresWave"))
                return;
            display->DenyCapabilities(1u << kCapVertexPrograms);
            const bool made = Make(*fixed, "BenchWaterFixed.WaterMaterialFresWave");
            display->DenyCapabilities(0);
            ok = made && (programs->water->GetBits() & WaterMaterialFresWave::kPrograms) &&
                 !(fixed->water->GetBits() & WaterMaterialFresWave::kPrograms);
            // 4 x 4 tiles of 100 at a depth of 250 fill a frustum of 1.6 at the near distance 1.
            display->SetViewport(DisplayRect{0, 0, kSize, kSize});
            display->SetPerspective(1.6f, 1.6f, 1.0f, 1000.0f);
        }

        bool Make(WaterTiles& tiles, const char* name)
        {
            Material* made = nullptr;
            kernel->GetMaterialManager()->GetMaterial(made, name);
            tiles.water = dynamic_cast<WaterMaterialFresWave*>(made);
            if (!tiles.water)
            {
                if (made)
                    made->Release();
                return false;
            }
            WaterManagerConfig config;
            tiles.water->Setup(0, config, nullptr, nullptr, 0);
            const float spacing[3] = {100.0f / 15, 100.0f / 15, 1}, scale[2] = {1, 1}, phase[2] = {0, 0};
            for (int i = 0; i < kTiles; ++i)
            {
                auto* grid = new WaterGeometryVS();
                tiles.grids.push_back(grid);
                if (!grid->CreateWaveGrid(kernel.get(), tiles.water, {16, 16}, spacing, scale, phase, 0.05f, 0.75f))
                    return false;
                tiles.chunks.push_back(grid->GetChunk());
                tiles.lights.push_back(&sunList);
                Matrix4 m;
                m.m[12] = float(i % 4) * 100.0f - 200.0f;
                m.m[13] = float(i / 4) * 100.0f - 200.0f;
                m.m[14] = -250.0f;
                tiles.matrices.push_back(m);
            }
            return true;
        }

        ~WaterScene()
        {
            // The materials and grids go before the kernel that made them.
            programs.reset();
            fixed.reset();
            kernel.reset();
        }

        // One frame; the pixel in the middle of the view (the clear colour is black).
        uint32_t Frame(WaterTiles& tiles)
        {
            Display& display = *kernel->GetDisplay();
            display.Clear(kClearColour | kClearDepth);
            tiles.water->Update(0.02f);
            tiles.water->SetDrawValue(1.0f);
            tiles.water->DrawChunks(display, &view, tiles.chunks.data(), tiles.lights.data(), tiles.matrices.data(),
                                    kTiles);
            uint32_t pixel = 0;
            display.ReadPixels(DisplayRect{kSize / 2, kSize / 2, 1, 1}, &pixel);
            return pixel;
        }

        void Run(benchmark::State& state, WaterTiles& tiles)
        {
            if ((Frame(tiles) & 0xFFFFFFu) == 0)
            {
                state.SkipWithError("the water does not cover the view");
                return;
            }
            for (auto _ : state)
                benchmark::DoNotOptimize(Frame(tiles));
            state.SetLabel("16 tiles of 16 x 16 in 256 x 256");
        }
    };

    WaterScene& Scene()
    {
        static WaterScene scene;
        return scene;
    }

    void RunTiles(benchmark::State& state, bool programs)
    {
        WaterScene& s = Scene();
        if (!s.ok)
        {
            state.SkipWithError("no OpenGL display with vertex programs");
            return;
        }
        s.Run(state, programs ? *s.programs : *s.fixed);
    }

    void BM_WaterTilesProgramPath(benchmark::State& state) { RunTiles(state, true); }
    void BM_WaterTilesFixedPath(benchmark::State& state) { RunTiles(state, false); }
}

BENCHMARK(BM_WaterTilesProgramPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaterTilesFixedPath)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
