// Run: BenchScene --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Scene/Lighting/<kind>: BatchCalculateDiffuse of one light over 100,000 vertices; Scene/Lighting/AddConstant adds
// one packed colour to every vertex with the same saturation, the floor the per-light work is measured against.
// Scene/RenderWalk: the render walk with culling over 10,000 nodes (items per second = nodes per second).
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/AmbientLight.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/OmniLight.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/Render3DCore/SpotLight.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/DisplayNull.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace Qov;

namespace
{
    constexpr uint32_t kVertices = 100000;

    // The input shared by the lighting benchmarks: a cylinder of radius 3 around the z axis with
    // unit normals that point outwards and lean a little towards +z.
    struct Batch
    {
        Batch()
        {
            for (uint32_t i = 0; i < kVertices; ++i)
            {
                // The angle reaches about 100 radians, so the vertices go round the cylinder
                // nearly 16 times while z climbs from -2.5 to 2.45 again every 100 vertices.
                // Normals therefore face the light at many different angles.
                float a = float(i) * 0.001f;
                positions.emplace_back(std::cos(a) * 3.0f, std::sin(a) * 3.0f, float(i % 100) * 0.05f - 2.5f);
                Vector3 n(std::cos(a), std::sin(a), 0.3f);
                normals.push_back(n * (1.0f / n.Length()));
            }
            colours.assign(kVertices, 0x40202020u);
        }
        std::vector<Vector3> positions;
        std::vector<Vector3> normals;
        std::vector<uint32_t> colours;
    };

    // The order of the members matters: the kernel keeps company with the core given to Init, so
    // core is built first and destroyed last.
    struct KernelStage
    {
        KernelStage()
        {
            core.options->Parse("-NullRender -Width=640 -Height=480");
            kernel.Init(&core, nullptr);
        }
        AppCore core{nullptr, "", nullptr, "bench"};
        RenderKernel kernel{nullptr, 8.0f};
    };

    KernelStage& Stage()
    {
        // Made on first use, shared by the benchmarks and deliberately not deleted here, so it
        // lasts until the process ends.
        static KernelStage* stage = new KernelStage();
        return *stage;
    }

    // Takes over the caller's reference to the light and releases it at the end, which is why
    // callers can pass a new object directly.
    void RunLight(benchmark::State& state, Light* light)
    {
        Batch batch;
        Display* display = Stage().kernel.GetDisplay();
        // Prepares the light once, outside the timing, with default matrices; it has to come
        // before the batch calls that use the light.
        light->UpdateDisplayLight(Matrix4(), Matrix4());
        for (auto _ : state)
        {
            // Lighting adds to the colours in place, so without this reset they would pile up
            // towards saturation from pass to pass. AddConstant does the same fill inside its
            // loop, so both timings carry its cost.
            std::fill(batch.colours.begin(), batch.colours.end(), 0x40202020u);
            // The strides must match the arrays: tightly packed Vector3 for positions and normals,
            // 4 bytes for a packed colour.
            light->BatchCalculateDiffuse(display, kVertices, sizeof(Vector3), batch.positions.data(), sizeof(Vector3),
                                         batch.normals.data(), 4, batch.colours.data(), nullptr);
            benchmark::DoNotOptimize(batch.colours.data());
        }
        state.SetItemsProcessed(state.iterations() * kVertices);
        light->Release();
    }

    void Ambient(benchmark::State& state) { RunLight(state, new AmbientLight(Colour{0.2f, 0.2f, 0.2f, 1})); }
    void Parallel(benchmark::State& state)
    {
        RunLight(state, new ParallelLight(Vector3(), Quaternion::FromAxisAngle(0.7f, Vector3(1, 1, 0)), 100.0f,
                                          Colour{0.8f, 0.7f, 0.6f, 1}));
    }
    void Omni(benchmark::State& state) { RunLight(state, new OmniLight(Vector3(0, 0, 4), 20.0f, Colour{1, 0.9f, 0.8f, 1})); }
    void Spot(benchmark::State& state)
    {
        RunLight(state, new SpotLight(Vector3(0, 0, 8), Quaternion(), 30.0f, 60.0f, 2.0f, Colour{1, 1, 1, 1}));
    }

    void AddConstant(benchmark::State& state)
    {
        Batch batch;
        const uint32_t add = 0x00303030u;
        for (auto _ : state)
        {
            std::fill(batch.colours.begin(), batch.colours.end(), 0x40202020u);
            for (uint32_t& c : batch.colours)
            {
                uint32_t out = c & 0xFF000000u;
                // Each of the three low channels is added on its own, so no carry spills into the
                // next: 0x20 + 0x30 = 0x50, and 0x40202020 becomes 0x40505050. A sum such as 0xF0
                // + 0x30 = 0x120 would be held at 0xFF. The top byte is kept as it was.
                for (int shift = 0; shift < 24; shift += 8)
                    out |= std::min(((c >> shift) & 0xFFu) + ((add >> shift) & 0xFFu), 0xFFu) << shift;
                c = out;
            }
            benchmark::DoNotOptimize(batch.colours.data());
        }
        state.SetItemsProcessed(state.iterations() * kVertices);
    }

    // A leaf with a sphere of its own that queues nothing: the walk and the culling are what is measured.
    class WalkLeaf : public Particle
    {
    protected:
        // A fixed radius of 0.5 around the leaf's own position, which gives the culling something
        // to test though the leaf has no geometry.
        void RecalculateBoundingSphere() override { m_sphere = Sphere(GetPosition(), 0.5f); }
    };

    void RenderWalk(benchmark::State& state)
    {
        // Called only so that the shared kernel exists before the camera and the view are made.
        KernelStage& stage = Stage();
        (void)stage;
        auto* camera = new Camera();
        camera->SetFieldOfView(1.0f, 4.0f / 3.0f);
        camera->SetPosition(Vector3(0, 0, 0));
        auto* root = new Particle();
        camera->SetSceneRoot(root);
        // 100 groups of 100 leaves on a grid around the camera: about a quarter in view.
        for (int g = 0; g < 100; ++g)
        {
            auto* group = new Particle();
            group->SetPosition(Vector3(float(g % 10) * 20.0f - 100.0f, float(g / 10) * 20.0f - 100.0f, -50.0f));
            // 99 leaves and their group make 100 nodes, so 100 groups give the 10,000 counted
            // below, the root aside.
            for (int i = 0; i < 99; ++i)
            {
                auto* leaf = new WalkLeaf();
                leaf->SetPosition(Vector3(float(i % 10) * 2.0f - 10.0f, float(i / 10) * 2.0f - 10.0f, float(i % 7)));
                group->AddChild(leaf);
                // The parent holds its own reference after AddChild; dropping the creator's leaves
                // the tree as the owner, and releasing the root later frees the whole of it. The
                // groups are handled in the same way.
                leaf->Release();
            }
            root->AddChild(group);
            group->Release();
        }
        ViewRect rect{0, 0, 640, 480};
        auto* view = new ViewPort(camera, &rect);
        for (auto _ : state)
        {
            view->BeginFrame(0.02f);
            // Moving the camera a little keeps the planes changing as in a game frame.
            camera->Rotate(Quaternion::FromAxisAngle(0.001f, Vector3(0, 1, 0)));
            benchmark::DoNotOptimize(view->Items().data());
        }
        // Written out by hand, so it must follow any change to the number of groups or leaves.
        state.SetItemsProcessed(state.iterations() * 10000);
        root->Release();
        camera->Release();
    }
}

// The names are given explicitly, so a filter such as Scene/Lighting picks the light kinds
// together with AddConstant, their floor.
BENCHMARK(Ambient)->Name("Scene/Lighting/Ambient");
BENCHMARK(Parallel)->Name("Scene/Lighting/Parallel");
BENCHMARK(Omni)->Name("Scene/Lighting/Omni");
BENCHMARK(Spot)->Name("Scene/Lighting/Spot");
BENCHMARK(AddConstant)->Name("Scene/Lighting/AddConstant");
BENCHMARK(RenderWalk)->Name("Scene/RenderWalk");
BENCHMARK_MAIN();
