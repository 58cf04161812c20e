// One frame of 200 bump chunks under four lights (a parallel light, two omni lights and a spot light, with the
// scene's ambient light split into its own pass) on the null display: the per-light passes against the one
// fixed-function draw per chunk ("MultiPass" 0). The null display is given the capabilities and four texture units
// the bump kinds use, and programs that carry nothing, so what is measured is the passes' own work: light
// gathering and culling, constants, texture binding, blending, scissors and the draws. Counter: passes per second.
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/MultiPassMaterials.h"
#include "Qov/Render3DCore/MultiPassRender.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/DisplayNull.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    using namespace Qov;

    // The null display with what the bump kinds ask of a display, counting its draws.
    class PassCountingDisplay : public DisplayNull
    {
    public:
        // Counts draw calls, not triangles, from construction on; RunBumpFrame takes the
        // difference of two readings.
        uint64_t draws = 0;
        bool HasCapability(int capability) const override
        {
            // These three are granted whatever the null display says; other capabilities keep its
            // answer.
            return capability == 10 || capability == 14 || capability == 18 || DisplayNull::HasCapability(capability);
        }
        int GetTextureUnitCount() const override { return 4; }
        // Each kind of draw call is counted once and then passed on to the null display, so the
        // base class's own work stays in the timing.
        void DrawIndexed(DrawIndexedRecord r) override { ++draws; DisplayNull::DrawIndexed(r); }
        void DrawIndexedClient(DrawClientRecord r) override { ++draws; DisplayNull::DrawIndexedClient(r); }
        void DrawIndexedBuffer(DrawMixedRecord r) override { ++draws; DisplayNull::DrawIndexedBuffer(r); }
        void DrawArrays(DrawArraysRecord r) override { ++draws; DisplayNull::DrawArrays(r); }
        void DrawPrepared(int32_t kind, uint32_t count) override { ++draws; DisplayNull::DrawPrepared(kind, count); }

    protected:
        // Being protected, it rules out a display on the stack or a delete from BumpFrame, which
        // only borrows the pointer from the kernel.
        ~PassCountingDisplay() override = default;
    };

    class BenchKernel : public RenderKernel
    {
    public:
        BenchKernel() : RenderKernel(nullptr, 8.0f) {}

    protected:
        // The static_cast in BumpFrame's constructor relies on the kernel's display being this
        // type.
        Display* NewNullDisplay() override { return new PassCountingDisplay(); }
    };

    // The camera at the origin; every light is inside the view.
    class BenchView : public Layer, public ViewContext
    {
    public:
        BenchView() : Layer(PooledString("bench view"), 0, true)
        {
            // With a zero normal the dot product is 0 for every point, so only the constant is
            // left and a plane gives the same answer wherever a light stands.
            for (ViewPlane& p : m_planes)
                p = {{0, 0, 0}, -1.0e6f};
        }
        void Draw() override {}
        Matrix4 GetViewMatrix() const override { return Matrix4(); }
        Vector3 GetCameraPosition() const override { return {0, 0, 0}; }
        const ViewPlane* GetFrustumPlanes() const override { return m_planes; }
        ViewRect GetPixelRect() const override { return {0, 0, 640, 480}; }
        int32_t GetWindowHeight() const override { return 480; }
        // Every sphere gets the same rectangle, smaller than the 640 x 480 view. The scissor path
        // thus has a real rectangle to work with, while projecting spheres stays out of the
        // measurement.
        ViewRect GetSphereScreenRect(const Vector3&, float, const Matrix4&) const override { return {100, 80, 200, 150}; }

    private:
        ViewPlane m_planes[6];
    };

    // Ignores both names and makes a new pair of program objects for each request, handed out
    // through the reference parameters. The context is the display that BuildBumpPassSets was
    // given.
    bool SupplyBenchPrograms(void* context, const char*, const char*, VertexProgram*& program,
                             TextureCombiner*& combiner)
    {
        auto* display = static_cast<Display*>(context);
        program = new VertexProgram(display, nullptr);
        combiner = new TextureCombiner(display);
        return true;
    }

    // The constructor returns early on failure and leaves ok false; the object is still complete,
    // so the destructor runs and releases whatever was made. That is why the raw pointers start as
    // null and are tested there. chunks, lightLists and matrices run in parallel, one entry per
    // chunk.
    struct BumpFrame
    {
        std::unique_ptr<AppCore> core;
        std::unique_ptr<BenchKernel> kernel;
        PassCountingDisplay* display = nullptr;
        MPLightRender* normal = nullptr;
        MPLightRender* twice = nullptr;
        MultiPassBumpMaterial* material = nullptr;
        std::vector<GeometryChunk*> chunks;
        std::vector<const LightList*> lightLists;
        std::vector<Matrix4> matrices;
        // Owns the lights; lightList holds only plain pointers to them. Members are destroyed in
        // reverse order, so the list goes before the lights.
        std::vector<std::unique_ptr<DisplayLight>> lights;
        LightList lightList;
        std::unique_ptr<BenchView> view;
        bool ok = false;

        BumpFrame()
        {
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "BenchMultiPass");
            // The options have to be in place before Init, which receives the core that holds
            // them.
            core->options->Parse("-NullRender -Width=640 -Height=480");
            kernel = std::make_unique<BenchKernel>();
            if (!kernel->Init(core.get(), nullptr))
                return;
            display = static_cast<PassCountingDisplay*>(kernel->GetDisplay());
            const BumpPassPrograms family{"MPBumpTexMaterial_Vtx",
                                          {"bumpTex_AmbientLight", "bumpTex_ParallelLight", "bumpTex_PointLight",
                                           "bumpTex_SpotLight", "bumpTex_CubeMapLight"},
                                          "MPBumpTexMat_", false};
            if (!BuildBumpPassSets(family, &SupplyBenchPrograms, display, normal, twice))
                return;
            material = new MultiPassBumpMaterial(kernel->GetMaterialManager(), nullptr, nullptr, normal, twice);
            material->GetDisplayMaterial().ambient = {1, 1, 1, 1};
            material->GetDisplayMaterial().diffuse = {1, 1, 1, 1};
            display->GetContext()->ambient = {0.2f, 0.2f, 0.2f, 1};
            // A 4 x 4 grid of quads per chunk (32 triangles), 200 chunks in a wall in front of the camera.
            for (int c = 0; c < 200; ++c)
            {
                // 5 x 5 vertices make 25, and 16 quads of two triangles make 32 triangles with 96
                // indices. The loops below fill exactly these numbers, so the grid and these
                // arguments must change together.
                GeometryChunk* chunk = material->CreateChunk(25, 32, 96, 0, 0, nullptr);
                if (!chunk)
                    return;
                const ComponentAccess p = chunk->GetComponentForWrite(kVcPosition);
                const ComponentAccess n = chunk->GetComponentForWrite(kVcNormal);
                const ComponentAccess t = chunk->GetComponentForWrite(kVcTexCoord0);
                for (int v = 0; v < 25; ++v)
                {
                    // Vertex 7 is column 2 of row 1, giving x = 0.5 and y = 0.25. The copies below
                    // advance by each component's stride, since components may be interleaved in
                    // one vertex.
                    const float x = float(v % 5) * 0.25f, y = float(v / 5) * 0.25f;
                    const float position[3] = {x, y, 0.05f * std::sin(x * 3.0f + y)};
                    const float normalVector[3] = {0, 0, 1};
                    const float uv[2] = {x, y};
                    std::memcpy(p.data + size_t(v) * p.stride, position, 12);
                    std::memcpy(n.data + size_t(v) * n.stride, normalVector, 12);
                    std::memcpy(t.data + size_t(v) * t.stride, uv, 8);
                }
                uint16_t* indices = chunk->GetIndicesForWrite();
                for (int q = 0; q < 16; ++q)
                {
                    // A row has five vertices but four quads, hence the two factors. Quad 5 starts
                    // at 5 + 1 = 6 and gives triangles 6, 7, 11 and 7, 12, 11; quad 15 starts at
                    // 18 and ends at 24, the last vertex.
                    const uint16_t b = uint16_t(q / 4 * 5 + q % 4);
                    const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 5), uint16_t(b + 1), uint16_t(b + 6),
                                              uint16_t(b + 5)};
                    std::memcpy(indices + q * 6, quad, sizeof quad);
                }
                // Uploading here keeps that work out of the timed frames. The null test on
                // AsSingleStream must come before the call through it.
                if (!chunk->IsReady(0, 0, 0, 0) || !chunk->AsSingleStream() ||
                    !chunk->AsSingleStream()->Upload(*display))
                {
                    // The chunk is not in the vector yet, so the destructor would not release it.
                    chunk->Release();
                    return;
                }
                chunks.push_back(chunk);
                Matrix4 m;
                // Twenty columns by ten rows, one unit apart, which is also a chunk's width, so
                // neighbours touch. Chunk 47 is column 7 of row 2 and lands at (-3, -3, -20).
                m.m[12] = float(c % 20) - 10.0f;
                m.m[13] = float(c / 20) - 5.0f;
                m.m[14] = -20.0f;
                matrices.push_back(m);
            }
            auto add = [&](int32_t kind, Vector3 position, Vector3 direction, float range) {
                auto light = std::make_unique<DisplayLight>(kind);
                light->position = position;
                light->direction = direction;
                light->range = range;
                light->diffuse = {0.6f, 0.6f, 0.6f, 1};
                light->spotCutoff = kind == DisplayLight::kSpot ? 30.0f : 180.0f;
                // The plain pointer is taken before the move, which leaves light empty. It stays
                // valid afterwards, because moving a unique_ptr does not move the object it owns.
                lightList.PushBack(light.get());
                lights.push_back(std::move(light));
            };
            add(DisplayLight::kParallel, {0, 0, 0}, {0, -0.6f, -0.8f}, 0);
            // Both omni lights reach the whole wall: the farthest corner is about 16.6 units from
            // this one and 17.3 from the next, within the range of 30. No chunk is therefore out
            // of their reach.
            add(DisplayLight::kPoint, {-5, 0, -15}, {0, 0, 0}, 30);
            add(DisplayLight::kPoint, {5, 2, -15}, {0, 0, 0}, 30);
            add(DisplayLight::kSpot, {0, 0, 0}, {0, 0, -1}, 60);
            // Every chunk points to the same list inside this object, so the list must stay where
            // it is as long as the frame is drawn.
            lightLists.assign(chunks.size(), &lightList);
            view = std::make_unique<BenchView>();
            ok = true;
        }

        ~BumpFrame()
        {
            // The flag is not part of this object and would outlast it, so it is put back to true
            // even after a fixed-function run or a failed build.
            SetMultiPassFlag(true);
            // Chunks go first, then the material that made them, then the pass sets it was given,
            // and the kernel with its display last. The core follows when the members are
            // destroyed.
            for (GeometryChunk* chunk : chunks)
                chunk->Release();
            if (material)
                material->Release();
            if (normal)
                normal->Release();
            if (twice)
                twice->Release();
            view.reset();
            kernel.reset();
        }

        void Draw() { material->DrawChunks(*display, view.get(), chunks.data(), lightLists.data(), matrices.data(),
                                           uint32_t(chunks.size())); }
    };

    void RunBumpFrame(benchmark::State& state, bool multiPass)
    {
        BumpFrame frame;
        if (!frame.ok)
        {
            state.SkipWithError("the bump frame could not be built");
            return;
        }
        SetMultiPassFlag(multiPass);
        // An untimed first frame takes the work done only once out of the loop. The counter is
        // read after it, so its draws are left out as well.
        frame.Draw();
        const uint64_t before = frame.display->draws;
        for (auto _ : state)
            frame.Draw();
        const double passes = double(frame.display->draws - before);
        // The first counter is divided by elapsed time, the second by the number of frames. One
        // draw for each of the 200 chunks would show as 200 passes per frame.
        state.counters["passes/s"] = benchmark::Counter(passes, benchmark::Counter::kIsRate);
        state.counters["passes/frame"] = passes / double(state.iterations());
    }

    void BM_BumpFrameMultiPass(benchmark::State& state) { RunBumpFrame(state, true); }
    void BM_BumpFrameFixedFunction(benchmark::State& state) { RunBumpFrame(state, false); }
}

BENCHMARK(BM_BumpFrameMultiPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BumpFrameFixedFunction)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
