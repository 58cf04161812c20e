// What a frame of water costs the processor on the fixed-function path: 16 tiles of 16 x 16 vertices, prepared once
// a frame and drawn in one batch with their light, against the same 16 grids drawn as plain one-texture chunks.
// The recording display logs every call (its log is emptied after each frame), so both sides pay the same for it.
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/ViewContext.h"
#include "Qov/Water/WaterAnimation.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterGeometry.h"
#include "Qov/Water/WaterMaterial.h"
#include "Qov/Water/WaterTextureAnimation.h"

#include "WaterBenchView.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
    using namespace Qov;

    // The length of the chunk, light and matrix arrays and the number of draw values set in a
    // frame; the constructor places the tiles four to a row.
    constexpr int kTiles = 16;

    // Puts a RecordingDisplay where the kernel would make its null display, which the -NullRender
    // option in WaterFrame asks for.
    class BenchKernel : public RenderKernel
    {
    public:
        BenchKernel() : RenderKernel(nullptr, 8.0f) {}
        // The cast is unchecked, so it holds only after Init has run with -NullRender and the
        // display is the one made by NewNullDisplay.
        RecordingDisplay* Recorder() const { return static_cast<RecordingDisplay*>(GetDisplay()); }

    protected:
        Display* NewNullDisplay() override { return new RecordingDisplay(); }
    };

    // Everything one benchmark draws: the constructor builds it outside the timing and Run draws
    // it again and again. grids, chunks, lights and matrices run in parallel, so entry i of each
    // belongs to tile i. Several entries point at members of this object or into its grids, so it
    // has to stay in place and outlive the drawing.
    struct WaterFrame
    {
        std::unique_ptr<AppCore> core;
        std::unique_ptr<BenchKernel> kernel;
        WaterMaterialFresWave* water = nullptr;
        Material* onetex = nullptr;
        WaterFrameClock clock{10, 5};
        WaterTextureAnimation bumps;
        std::vector<WaterGeometryVS*> grids;
        std::vector<GeometryChunk*> chunks;
        std::vector<const LightList*> lights;
        std::vector<Matrix4> matrices;
        LightList sunList;
        ParallelLight sun;
        QovBench::WaterBenchView view{800, 600};

        explicit WaterFrame(bool detail)
        {
            PluginSystem::Acquire();
            // A WaterFrame is built each time a benchmark function runs, so the registration sits
            // in the initialiser of a static, which runs once in the process.
            static const bool registered = [] {
                PluginRegistration::RegisterWaterMaterialFresWave(PluginEntries::Trellan_exe_WaterMaterialFresWave);
                PluginRegistration::RegisterOneTextureMaterial(PluginEntries::Render3DCore_onetex);
                return true;
            }();
            (void)registered;
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Bench");
            // Combiner stages, four-argument combine, cube maps and the dot product: the whole fixed path.
            core->options->Parse("-NullRender -Width=800 -Height=600 -NullRenderCapabilities=786442");
            kernel = std::make_unique<BenchKernel>();
            kernel->Init(core.get(), nullptr);
            Material* made = nullptr;
            kernel->GetMaterialManager()->GetMaterial(made, "BenchWater.WaterMaterialFresWave");
            // The manager hands back a plain Material, while Setup and Run need the calls of the
            // water class.
            water = dynamic_cast<WaterMaterialFresWave*>(made);
            kernel->GetMaterialManager()->GetMaterial(onetex, "BenchGrid.onetex");
            // Fifty frames of 32 x 32 make 51,200 words, all alike: the bump frames carry no
            // pattern, and only the work of animating and drawing them counts.
            std::vector<uint32_t> words(size_t(50) * 32 * 32, 0x80808080u);
            bumps.BuildFromFrameData(kernel.get(), 50, 32, 32, words.data(), 100.0f, 1.0f);
            WaterManagerConfig config;
            // Without detail the water gets neither clock nor bump frames. Run advances the clock
            // in either case, so the two water benchmarks differ only in what the material does
            // with them.
            water->Setup(0, config, detail ? &clock : nullptr, detail ? &bumps : nullptr, 0);
            // 0.7071068 is 1 / sqrt(2), which gives the slanting direction a length of one.
            sun.direction = Vector3(0.0f, 0.7071068f, -0.7071068f);
            sun.diffuse = Colour{1, 1, 1, 1};
            // The list holds the address of the member sun, and every tile below gets the address
            // of this one list.
            sunList.PushBack(&sun);
            // Sixteen vertices in a row leave fifteen gaps, so a spacing of 100 / 15 makes a tile
            // 100 units wide, the same as the step between tile positions below.
            const float spacing[3] = {100.0f / 15, 100.0f / 15, 1}, scale[2] = {1, 1}, phase[2] = {0, 0};
            for (int i = 0; i < kTiles; ++i)
            {
                auto* grid = new WaterGeometryVS();
                grid->CreateWaveGrid(kernel.get(), water, {16, 16}, spacing, scale, phase, 0.05f, 0.75f);
                grids.push_back(grid);
                // The chunk is borrowed from its grid; the grid stays in grids and is released
                // only in the destructor.
                chunks.push_back(grid->GetChunk());
                lights.push_back(&sunList);
                Matrix4 m;
                // Elements 12 to 14 are the translation. Tile 0 lies at (-200, -200, -150) and
                // tile 15 at (100, 100, -150).
                m.m[12] = float(i % 4) * 100.0f - 200.0f;
                m.m[13] = float(i / 4) * 100.0f - 200.0f;
                m.m[14] = -150.0f;
                matrices.push_back(m);
            }
        }
        // Grids, materials and bump frames were made with the kernel, so they go before it. The
        // core is a member and is destroyed after this body, so it outlives the kernel.
        ~WaterFrame()
        {
            for (WaterGeometryVS* grid : grids)
                grid->Release();
            if (water)
                water->Release();
            if (onetex)
                onetex->Release();
            bumps.Clear();
            kernel.reset();
        }

        // Draws the same chunks, lights and matrices with whichever material is given. prepare is
        // true for the water alone: the plain material needs no update and no draw values.
        void Run(benchmark::State& state, Material* material, bool prepare)
        {
            RecordingDisplay& display = *kernel->Recorder();
            for (auto _ : state)
            {
                display.BeginFrame(0.02f);
                if (prepare)
                {
                    water->Update(0.02f);
                    clock.Advance(0.02f);
                    // One value is set for each tile before the batch, to match the kTiles chunks
                    // that DrawChunks is given.
                    for (int i = 0; i < kTiles; ++i)
                        material->SetDrawValue(1.0f);
                }
                material->DrawChunks(display, &view, chunks.data(), lights.data(), matrices.data(), kTiles);
                display.ClearLog();
            }
            state.SetLabel("16 tiles of 16 x 16");
        }
    };

    void BM_WaterTilesFixedPath(benchmark::State& state)
    {
        WaterFrame frame(false);
        frame.Run(state, frame.water, true);
    }

    void BM_WaterTilesFixedPathDetail(benchmark::State& state)
    {
        WaterFrame frame(true);
        frame.Run(state, frame.water, true);
    }

    void BM_WaterTilesAsOneTexture(benchmark::State& state)
    {
        // The grids are still created with the water material; only the material that draws their
        // chunks changes, so the geometry is the same on both sides.
        WaterFrame frame(false);
        frame.Run(state, frame.onetex, false);
    }
}

BENCHMARK(BM_WaterTilesFixedPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaterTilesFixedPathDetail)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaterTilesAsOneTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
