// The ground and the static scenery. BM_HeightMapFromLandscapeFile reads the sample level Crossing's landscape
// file and builds the height map's 64 chunks and three sheets from it on the null display (counter: triangles
// of ground). BM_SceneryFrameGrouped and BM_SceneryFrameUngrouped draw one frame of 400 small scenery meshes in
// the bridge material on the null display: through their mesh groups (slices of 14 members, one draw each), or
// each mesh drawing itself. Counter: draws a frame.
#include "BridgeBenchParts.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Render/BridgeChunks.h"
#include "Game/Render/BridgeMaterial.h"
#include "Game/Render/MeshGroup.h"
#include "Game/World/TrxHeightMap.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/DisplayNull.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/VertexType.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Trellan;

namespace
{
    // Times two separate jobs: turning a landscape file into ground chunks, and drawing a row of
    // 400 small meshes in batches or one by one. The first repeats everything from opening the
    // file to releasing the map in each iteration. For the second, SceneryFrame builds the
    // display, programs, material, posts and optional groups outside the timed loop; Draw then
    // lets the posts queue items in the view port and plays them to a counting display.
    // SceneryFrame also changes the global bridgeBatchCapacity for its lifetime, so two of them
    // must not overlap.
    void BM_HeightMapFromLandscapeFile(benchmark::State& state)
    {
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        HeadlessMeshKernel meshes;
        const std::string path = QovTest::BesideProgram(QOV_BENCH_DATA) + "Levels/Samples/Crossing.landscape";
        long triangles = 0;
        for (auto _ : state)
        {
            std::ifstream in(path, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::vector<float> heights(size_t(TrxHeightMap::kGrid) * TrxHeightMap::kGrid, 0.0f);
            // The smaller of the two sizes is copied: a longer file is cut off at kGrid x kGrid
            // floats, and a shorter one leaves the remaining heights at the 0.0f they were filled
            // with.
            std::memcpy(heights.data(), bytes.data(), std::min(bytes.size(), heights.size() * 4));
            auto* map = new TrxHeightMap;
            if (!map->Build(meshes.GetKernel(), nullptr, heights.data(), -15.0f))
            {
                state.SkipWithError("the ground material is missing");
                map->Release();
                return;
            }
            // Starts again for each build, so the counter ends up as the triangles of one height
            // map and not the sum over the iterations.
            triangles = 0;
            for (int c = 0; c < TrxHeightMap::kChunkCount; ++c)
                triangles += map->GetChunk(c)->GetChunk()->GetPrimitiveCount();
            map->Release();
        }
        state.counters["triangles"] = double(triangles);
    }

    // The bridge material drawing what it is given at once (the game's chunk cache hands it over the same way).
    class ImmediateBridgeMaterial : public BridgeBaseMaterial
    {
    public:
        using BridgeBaseMaterial::BridgeBaseMaterial;
        void Submit(Qov::Display* display, Qov::Layer* view, Qov::GeometryChunk* chunk, const Qov::LightList* lights,
                    const Qov::Matrix4& matrix) override
        {
            DrawChunk(*display, view, chunk, lights, matrix);
        }

    protected:
        ~ImmediateBridgeMaterial() override = default;
    };

    // A post: a box of 24 vertices and 12 triangles in the material.
    class Post : public Qov::GroupedIndexedMesh
    {
    public:
        explicit Post(Qov::Material* material)
        {
            Qov::GeometryChunk* chunk = material->CreateChunk(24, 12, 36, 12, 0, nullptr);
            uint16_t* indices = chunk->GetIndicesForWrite();
            // Twelve triangles need 36 indices but there are only 24 vertices, so the numbers
            // wrap: index 23 is 23, index 24 is 0 and index 35 is 11.
            for (uint16_t i = 0; i < 36; ++i)
                indices[i] = uint16_t(i % 24);
            material->AddRef();
            m_materials.push_back(material);
            m_chunks.push_back(chunk);
        }

    protected:
        ~Post() override = default;
    };

    constexpr int kPosts = 400;

    struct SceneryFrame
    {
        explicit SceneryFrame(bool grouped)
        {
            // Set before the programs, the material and the groups below are made. With 14 to a
            // slice, 400 posts make 28 full slices and one of 8, if a single group takes them all.
            bridgeBatchCapacity = 14;
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            // The groups count frames on the kernel's display.
            meshes = std::make_unique<HeadlessMeshKernel>();
            display = new BenchParts::CountingDisplay();
            display->Open(nullptr);
            programs.bump = new BenchParts::CountingProgram();
            programs.spot = new BenchParts::CountingProgram();
            programs.simple = new BenchParts::CountingProgram();
            programs.posOnly = new BenchParts::CountingProgram();
            programs.lit = new BenchParts::QuietCombiner();
            programs.spotLight = new BenchParts::QuietCombiner();
            programs.stress = new BenchParts::QuietCombiner();
            programs.selection = new BenchParts::QuietCombiner();
            programs.modulate = new BenchParts::QuietCombiner();
            material = new ImmediateBridgeMaterial(nullptr, nullptr, nullptr, programs);
            camera = new Qov::Camera();
            viewport = new Qov::ViewPort(camera);
            for (int i = 0; i < kPosts; ++i)
                posts.push_back(new Post(material));
            if (grouped)
            {
                groups.push_back(std::make_unique<MeshGroup>(meshes->GetKernel()));
                // Add returns false when a group does not take the post. The same post then goes
                // into a fresh group, which becomes the one tried for the posts after it.
                for (Post* post : posts)
                    if (!groups.back()->Add(post))
                    {
                        groups.push_back(std::make_unique<MeshGroup>(meshes->GetKernel()));
                        groups.back()->Add(post);
                    }
            }
        }
        ~SceneryFrame()
        {
            // The groups go before the posts they were given, the posts before their material, the
            // view port before its camera, and the kernel the groups were made with only after all
            // of these.
            groups.clear();
            for (Post* post : posts)
                post->Release();
            delete viewport;
            camera->Release();
            material->Release();
            programs.ReleaseAll();
            display->Release();
            meshes.reset();
            bridgeBatchCapacity = 1;
        }
        void Draw()
        {
            // The groups go by this display's frames while the draws go to the counting display,
            // so the kernel's display has to be moved on separately, once a frame.
            meshes->GetKernel()->GetDisplay()->BeginFrame(0.0f);
            Qov::Matrix4 matrix;
            for (size_t i = 0; i < posts.size(); ++i)
            {
                matrix.At(0, 3) = 2.0f * float(i);
                posts[i]->Render(viewport, matrix);
            }
            // Render has only queued items so far; here they are drawn. The list is cleared
            // afterwards, or the next frame would draw these items again along with its own.
            for (const Qov::RenderItem& item : viewport->Items())
                item.element->Draw(display, nullptr, item);
            viewport->Items().clear();
        }

        std::unique_ptr<HeadlessMeshKernel> meshes;
        BenchParts::CountingDisplay* display;
        BridgeProgramSet programs;
        BridgeBaseMaterial* material;
        Qov::Camera* camera;
        Qov::ViewPort* viewport;
        std::vector<Post*> posts;
        std::vector<std::unique_ptr<MeshGroup>> groups;
    };

    void RunScenery(benchmark::State& state, bool grouped)
    {
        // Built anew on each call, and the library may call a benchmark several times while it
        // looks for an iteration count, so the destructor has to undo what the constructor set up.
        SceneryFrame frame(grouped);
        long frames = 0;
        for (auto _ : state)
        {
            frame.Draw();
            ++frames;
        }
        state.counters["draws/frame"] = double(frame.display->draws) / double(frames);
    }

    void BM_SceneryFrameGrouped(benchmark::State& state) { RunScenery(state, true); }
    void BM_SceneryFrameUngrouped(benchmark::State& state) { RunScenery(state, false); }
}

BENCHMARK(BM_HeightMapFromLandscapeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneryFrameGrouped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneryFrameUngrouped)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
