// One frame of 2,000 opaque chunks over 40 materials and 500 blended ones (100 near enough to have their
// triangles sorted) on the null display: through the chunk and alpha-blend caches, and as a reference the same
// entries sorted with std::sort and drawn one by one. Counters: display calls and heap allocations per frame
// (the frames after the first, once the caches have grown).
#include "Qov/KernelStandard/Memory/Memory.h"
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/RenderSystem/DisplayNull.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
    // Measures what the chunk and blend caches cost against a plain sort of the same draw list. A
    // single Scene holds the display, caches, materials, chunks and entries, and both benchmarks
    // draw from it: CachedFrame submits the entries and flushes the caches, SortedFrame sorts
    // pointers to them and draws directly. Each runs one untimed frame, notes the display's call
    // count and this allocation count, and hands Report the differences after the timed loop. The
    // allocation count is a plain integer, which suits benchmarks that run on one thread.
    uint64_t g_allocations = 0;
}

// operator new and operator new[], counted on their way to the engine allocator.
extern "C" void* __real__Znwm(std::size_t n);
extern "C" void* __real__Znam(std::size_t n);
// Linking with the wrap option for _Znwm sends plain new calls here, and the __real_ name leads
// back to the allocator behind them. The linker and the Itanium C++ ABI fix these names, the final
// m meaning an unsigned long size, so they cannot be renamed freely. The aligned and nothrow forms
// have other symbols and are not wrapped here.
extern "C" void* __wrap__Znwm(std::size_t n)
{
    ++g_allocations;
    return __real__Znwm(n);
}
extern "C" void* __wrap__Znam(std::size_t n)
{
    ++g_allocations;
    return __real__Znam(n);
}

namespace
{
    using namespace Qov;

    // The null display, counting every render-state and draw call the materials and caches make.
    class CountingDisplay : public DisplayNull
    {
    public:
        uint64_t calls = 0;
        // The world matrix and the two draws are passed on to DisplayNull; the state setters below
        // only count and drop their values.
        void SetWorldMatrix(const Matrix4& m) override { ++calls; DisplayNull::SetWorldMatrix(m); }
        void DrawIndexed(DrawIndexedRecord r) override { ++calls; DisplayNull::DrawIndexed(r); }
        void DrawIndexedClient(DrawClientRecord r) override { ++calls; DisplayNull::DrawIndexedClient(r); }
        void SetCullMode(int) override { ++calls; }
        void SetBlendFunc(int, int) override { ++calls; }
        void EnableBlend(bool) override { ++calls; }
        void EnableAlphaTest(bool) override { ++calls; }
        void SetAlphaFunc(int, float) override { ++calls; }
        void SetWriteMask(int, uint32_t) override { ++calls; }
        void EnableLighting(bool) override { ++calls; }
        void EnableTexture(bool) override { ++calls; }
        void SetMaterial(const DisplayMaterial&) override { ++calls; }
        void EnableLight(int, bool) override { ++calls; }
        void LoadMatrix(const Matrix4&) override { ++calls; }
        void ApplyWorldMatrix() override { ++calls; }

    protected:
        ~CountingDisplay() override = default;
    };

    struct Entry
    {
        Material* material;
        GeometryChunk* chunk;
        Matrix4 matrix;
        float distance;
    };

    struct Scene
    {
        CountingDisplay* display;
        MaterialChunkCache* chunks;
        AlphaBlendCache* blend;
        std::vector<Material*> materials;
        std::vector<GeometryChunk*> quads;
        std::vector<Entry> opaque;
        std::vector<Entry> blended;

        Scene()
        {
            display = new CountingDisplay();
            display->Open(nullptr);
            chunks = new MaterialChunkCache();
            blend = new AlphaBlendCache();
            for (int m = 0; m < 41; ++m)
            {
                auto* material = new NoTextureMaterial(nullptr, chunks, blend);
                // A different shininess gives each material its own display state, so going from
                // one material to another is a real change.
                material->GetDisplayMaterial().shininess = float(m);
                if (m == 40)
                    material->SetAlpha(0.5f);
                materials.push_back(material);
            }
            for (int i = 0; i < 64; ++i)
            {
                GeometryChunkPacked* quad = CreatePackedChunk(2, false, 4, 2, 6, 0, 4);
                const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
                ComponentAccess p = quad->GetComponentForWrite(kVcPosition);
                for (int v = 0; v < 4; ++v)
                    std::memcpy(p.data + v * p.stride, corners[v], sizeof corners[v]);
                const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
                std::memcpy(quad->GetIndicesForWrite(), indices, sizeof indices);
                quad->Upload(*display);
                quads.push_back(quad);
            }
            for (int i = 0; i < 2000; ++i)
            {
                // Neighbours in the list never share a material, so bringing them together is left
                // to the caches or to std::sort. Each of the 40 opaque materials gets 50 chunks.
                Entry e{materials[i % 40], quads[i % 64], Matrix4(), 0};
                e.matrix.m[12] = float(i % 50) - 25;
                e.matrix.m[14] = -10.0f - float(i % 97);
                opaque.push_back(e);
            }
            for (int i = 0; i < 500; ++i)
            {
                // One in five near enough (under 80) to be sorted, the others out to 190.
                Entry e{materials[40], quads[i % 64], Matrix4(), 0};
                e.matrix.m[12] = float(i % 7);
                // Entry 5 lies at -15 and entry 6 at -91. Over the whole list the near ones span
                // 10 to 65 and the far ones 86 to 184, so none falls close to the limit of 80.
                e.matrix.m[14] = i % 5 == 0 ? -10.0f - float(i % 60) : -85.0f - float(i % 100);
                e.distance = -e.matrix.m[14];
                blended.push_back(e);
            }
        }
        ~Scene()
        {
            for (GeometryChunk* q : quads)
                q->Release();
            for (Material* m : materials)
                m->Release();
            chunks->Release();
            blend->Release();
            display->Release();
        }
    };

    Scene& TheScene()
    {
        // Shared by both benchmarks, so they draw the same materials and chunks, and building it
        // stays out of the timed loops.
        static Scene scene;
        // The count must see the scene's own allocations, or the wrap is not in place.
        if (g_allocations == 0)
            std::abort();
        return scene;
    }

    void Report(benchmark::State& state, uint64_t calls, uint64_t allocations, uint64_t frames)
    {
        // 2500 is the 2,000 opaque and 500 blended chunks of one frame, and has to follow the
        // loops in Scene if their counts change.
        state.SetItemsProcessed(int64_t(frames) * 2500);
        state.counters["chunks/s"] = benchmark::Counter(double(frames) * 2500, benchmark::Counter::kIsRate);
        state.counters["calls/frame"] = double(calls) / double(frames);
        state.counters["allocs/frame"] = double(allocations) / double(frames);
    }

    void CachedFrame(benchmark::State& state)
    {
        Scene& s = TheScene();
        Display& d = *s.display;
        auto frame = [&] {
            s.chunks->BeginView(&d, nullptr);
            for (const Entry& e : s.opaque)
                e.material->Submit(&d, nullptr, e.chunk, nullptr, e.matrix);
            for (const Entry& e : s.blended)
                e.material->Submit(&d, nullptr, e.chunk, nullptr, e.matrix);
            // Opaque chunks go out before the blended ones, which need the finished background
            // behind them to mix with.
            s.chunks->Flush(&d, nullptr);
            s.blend->Flush(&d, nullptr);
        };
        frame();
        uint64_t frames = 0;
        const uint64_t calls = s.display->calls, allocations = g_allocations;
        for (auto _ : state)
        {
            frame();
            ++frames;
        }
        // The differences are worked out before Report runs, so allocations it makes for its
        // counters are not in the figure.
        Report(state, s.display->calls - calls, g_allocations - allocations, frames);
    }

    void SortedFrame(benchmark::State& state)
    {
        Scene& s = TheScene();
        Display& d = *s.display;
        std::vector<const Entry*> opaque, blended;
        auto frame = [&] {
            // Clearing keeps the capacity, so after the untimed first frame these vectors allocate
            // nothing more.
            opaque.clear();
            blended.clear();
            for (const Entry& e : s.opaque)
                opaque.push_back(&e);
            for (const Entry& e : s.blended)
                blended.push_back(&e);
            // The order of the addresses means nothing in itself; it only puts chunks of one
            // material next to each other.
            std::sort(opaque.begin(), opaque.end(),
                      [](const Entry* a, const Entry* b) { return a->material < b->material; });
            // Farthest first, so a chunk at 184 is drawn before one at 10: blending needs what
            // lies behind to be in place already.
            std::sort(blended.begin(), blended.end(),
                      [](const Entry* a, const Entry* b) { return a->distance > b->distance; });
            for (const Entry* e : opaque)
                e->material->DrawChunk(d, nullptr, e->chunk, nullptr, e->matrix);
            s.blend->BeginAlphaState(d);
            for (const Entry* e : blended)
            {
                d.SetBlendFuncCached(4, 5);
                e->material->DrawChunk(d, nullptr, e->chunk, nullptr, e->matrix);
            }
            s.blend->EndAlphaState(d);
        };
        frame();
        uint64_t frames = 0;
        const uint64_t calls = s.display->calls, allocations = g_allocations;
        for (auto _ : state)
        {
            frame();
            ++frames;
        }
        Report(state, s.display->calls - calls, g_allocations - allocations, frames);
    }
}

BENCHMARK(CachedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(SortedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
