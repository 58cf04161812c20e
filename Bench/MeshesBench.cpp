// Mesh loading beside a plain read of the same bytes (MB/s), and picking rays against a mesh of 10,000
// triangles, hits and misses (rays per second): through the mesh's shared triangle tree, face by face, and a
// plain loop over every triangle as the reference.
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DFoundation/ChunkString.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/MeshPickTree.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace Qov::PluginRegistration
{
    void RegisterNoTextureMaterial(const PluginEntry& entry);
}

using namespace Qov;

namespace
{
    MaterialManager* BenchMaterials()
    {
        static MaterialManager* manager = [] {
            PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
            return new MaterialManager(nullptr);
        }();
        return manager;
    }

    void PutWord(std::vector<uint8_t>& b, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    void PutFloat(std::vector<uint8_t>& b, float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        PutWord(b, v);
    }
    size_t Open(std::vector<uint8_t>& b, const char* tag)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(tag[i]));
        PutWord(b, 0);
        return b.size() - 4;
    }
    void Close(std::vector<uint8_t>& b, size_t at)
    {
        const uint32_t n = uint32_t(b.size() - at - 4);
        std::memcpy(&b[at], &n, 4);
    }

    // A grid of n x n quads (2 n^2 triangles) in the plane z = 0 over [0, 1]^2, one chunk per 50 x 50 block.
    std::vector<uint8_t> GridMesh(int n)
    {
        const int block = 50;
        const int blocks = (n + block - 1) / block;
        std::vector<uint8_t> b;
        const size_t form = Open(b, "QIRF");
        for (char c : std::string("IDXM"))
            b.push_back(uint8_t(c));
        size_t at = Open(b, "INFO");
        PutWord(b, 102);
        for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f})
            PutFloat(b, f);
        PutWord(b, uint32_t(blocks * blocks));
        PutWord(b, 0);
        PutWord(b, 0);
        Close(b, at);
        for (int by = 0; by < blocks; ++by)
            for (int bx = 0; bx < blocks; ++bx)
            {
                const int w = std::min(block, n - bx * block), h = std::min(block, n - by * block);
                const size_t chunk = Open(b, "CHNK");
                PutWord(b, 100);
                PutWord(b, uint32_t(by * blocks + bx));
                at = Open(b, "MATL");
                PutWord(b, 102);
                WriteChunkString(b, "grid.notex");
                PutWord(b, 0);
                PutWord(b, 0);
                PutFloat(b, 1);
                for (int i = 0; i < 13; ++i)
                    PutFloat(b, 1);
                PutWord(b, 0);
                Close(b, at);
                at = Open(b, "GEOM");
                const uint32_t V = uint32_t((w + 1) * (h + 1)), F = uint32_t(2 * w * h);
                for (uint32_t v : {104u, 4u, 0u, V, F, 3 * F, F, 1u, 0u})
                    PutWord(b, v);
                for (int y = 0; y <= h; ++y)
                    for (int x = 0; x <= w; ++x)
                    {
                        PutFloat(b, float(bx * block + x) / float(n));
                        PutFloat(b, float(by * block + y) / float(n));
                        PutFloat(b, 0);
                        PutFloat(b, 0);
                        PutFloat(b, 0);
                    }
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                    {
                        const uint16_t a = uint16_t(y * (w + 1) + x), c = uint16_t(a + w + 1);
                        for (uint16_t i : {a, uint16_t(a + 1), uint16_t(c + 1), a, uint16_t(c + 1), c})
                        {
                            b.push_back(uint8_t(i));
                            b.push_back(uint8_t(i >> 8));
                        }
                    }
                for (uint32_t v = 0; v < V; ++v)
                {
                    PutFloat(b, 0);
                    PutFloat(b, 0);
                    PutFloat(b, 1);
                }
                for (uint32_t v = 0; v < V; ++v)
                    PutWord(b, 0xFFFFFFFFu);
                for (uint32_t f = 0; f < F; ++f)
                {
                    PutFloat(b, 0);
                    PutFloat(b, 0);
                    PutFloat(b, 1);
                }
                Close(b, at);
                Close(b, chunk);
            }
        Close(b, form);
        return b;
    }

    // Triangles: 2 n^2 with n = 71 gives 10,082.
    constexpr int kBenchGrid = 71;

    struct BenchMeshFile
    {
        BenchMeshFile()
        {
            bytes = GridMesh(kBenchGrid);
            path = (std::filesystem::temp_directory_path() / "qov-mesh-bench.im").string();
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        ~BenchMeshFile() { std::filesystem::remove(path); }
        std::vector<uint8_t> bytes;
        std::string path;
    };

    BenchMeshFile& MeshFile()
    {
        static BenchMeshFile file;
        return file;
    }
}

static void BM_MeshPlainRead(benchmark::State& state)
{
    BenchMeshFile& file = MeshFile();
    std::vector<uint8_t> buffer(file.bytes.size());
    for (auto _ : state)
    {
        std::FILE* f = std::fopen(file.path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes.size()));
}
BENCHMARK(BM_MeshPlainRead);

static void BM_MeshLoad(benchmark::State& state)
{
    BenchMeshFile& file = MeshFile();
    MaterialManager* materials = BenchMaterials();
    for (auto _ : state)
    {
        IndexedMeshDefinition mesh;
        if (mesh.Load(nullptr, materials, nullptr, file.path.c_str(), ~0u) != kMeshOk)
            state.SkipWithError("the mesh did not load");
        benchmark::DoNotOptimize(mesh.GetTotalTriangleCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes.size()));
}
BENCHMARK(BM_MeshLoad);

namespace
{
    // The rays of the picking benchmarks, by kind: 1 straight down onto the grid (hits), 0 below it pointing
    // away (a miss still passes the bounding sphere, the line being infinite), 2 slanted from a camera above
    // one corner towards points of the grid (hits, as the editor's mouse picks).
    Line BenchRay(int kind, uint32_t i)
    {
        const float u = float(i % 97) / 97.0f, v = float(i % 89) / 89.0f;
        if (kind == 2)
        {
            const Vector3 camera(-0.5f, -0.5f, 1.0f);
            return Line(Vector3(u, v, 0) - camera, camera);
        }
        return Line(Vector3(0, 0, -1), Vector3(u, v, kind == 1 ? 2.0f : -1.0f));
    }

    // The plain loop the tree is measured against: every triangle of a flat copy of the positions, the
    // Moller-Trumbore test, the nearest hit in front kept.
    struct PlainTriangles
    {
        explicit PlainTriangles(IndexedMeshInstance& instance)
        {
            for (uint32_t k = 0; k < instance.GetChunkCount(); ++k)
                for (uint32_t f = 0; f < instance.GetChunk(k)->GetPrimitiveCount(); ++f)
                {
                    Vector3 c[3];
                    if (instance.GetFaceVertexPositions(k, f, c))
                        corners.insert(corners.end(), {c[0], c[1], c[2]});
                }
        }
        bool Nearest(const Line& ray, float& bestT) const
        {
            const Vector3& o = ray.GetOrigin();
            const Vector3& d = ray.GetDirection();
            bool hit = false;
            for (size_t i = 0; i + 2 < corners.size(); i += 3)
            {
                const Vector3 e1 = corners[i + 1] - corners[i], e2 = corners[i + 2] - corners[i];
                const Vector3 p = d.Cross(e2);
                const float det = e1.Dot(p);
                if (det > -1e-9f && det < 1e-9f)
                    continue;
                const float inv = 1.0f / det;
                const Vector3 t = o - corners[i];
                const float u = t.Dot(p) * inv;
                if (u < 0.0f || u > 1.0f)
                    continue;
                const Vector3 q = t.Cross(e1);
                const float v = d.Dot(q) * inv;
                if (v < 0.0f || u + v > 1.0f)
                    continue;
                const float along = e2.Dot(q) * inv;
                if (along > 0.0f && along < bestT)
                {
                    bestT = along;
                    hit = true;
                }
            }
            return hit;
        }
        std::vector<Vector3> corners;
    };

    void LoadBenchMesh(benchmark::State& state, IndexedMeshDefinition& mesh)
    {
        const std::vector<uint8_t>& bytes = MeshFile().bytes;
        if (mesh.LoadFromMemory(nullptr, BenchMaterials(), nullptr, bytes.data(), bytes.size(), ~0u) != kMeshOk)
            state.SkipWithError("the mesh did not load");
    }

    // 0 through the definition's shared tree, 1 face by face (every chunk the instance's own copy).
    IndexedMeshInstance* BenchInstance(IndexedMeshDefinition& mesh, bool everyFace)
    {
        auto* instance = new IndexedMeshInstance(nullptr);
        instance->Attach(nullptr, &mesh);
        if (everyFace)
            for (uint32_t k = 0; k < instance->GetChunkCount(); ++k)
                instance->ReplaceChunkByCopy(k);
        return instance;
    }

    void PickRays(benchmark::State& state, bool everyFace)
    {
        IndexedMeshDefinition mesh;
        LoadBenchMesh(state, mesh);
        IndexedMeshInstance* instance = BenchInstance(mesh, everyFace);
        const int kind = int(state.range(0));
        uint32_t i = 0, found = 0;
        for (auto _ : state)
        {
            CollisionResult result;
            found += instance->TestCollision(BenchRay(kind, i++), result, nullptr) ? 1 : 0;
            benchmark::DoNotOptimize(result);
        }
        // The count is used below and must not go through DoNotOptimize: g++ 12 miscompiles the library's in-out
        // operand ("+m,r") on this accumulator and read the loop counter in its place, so misses showed as hits.
        state.counters["triangles"] = double(instance->GetTriangleCount());
        state.counters["hit rate"] = state.iterations() ? double(found) / double(state.iterations()) : 0.0;
        state.SetItemsProcessed(int64_t(state.iterations()));
        instance->Release();
    }
}

// state.range(0): the ray kind of BenchRay.
static void BM_MeshPick(benchmark::State& state) { PickRays(state, false); }
BENCHMARK(BM_MeshPick)->Arg(1)->Arg(0)->Arg(2);

// The instance's own test of every face, as a mesh whose chunks are its own copies is picked.
static void BM_MeshPickEveryFace(benchmark::State& state) { PickRays(state, true); }
BENCHMARK(BM_MeshPickEveryFace)->Arg(1)->Arg(0)->Arg(2);

static void BM_MeshPickPlainLoop(benchmark::State& state)
{
    IndexedMeshDefinition mesh;
    LoadBenchMesh(state, mesh);
    IndexedMeshInstance* instance = BenchInstance(mesh, false);
    const PlainTriangles plain(*instance);
    const int kind = int(state.range(0));
    uint32_t i = 0, found = 0;
    for (auto _ : state)
    {
        float t = 1e30f;
        found += plain.Nearest(BenchRay(kind, i++), t) ? 1 : 0;
        benchmark::DoNotOptimize(t);
    }
    state.counters["triangles"] = double(plain.corners.size() / 3);
    state.counters["hit rate"] = state.iterations() ? double(found) / double(state.iterations()) : 0.0;
    state.SetItemsProcessed(int64_t(state.iterations()));
    instance->Release();
}
BENCHMARK(BM_MeshPickPlainLoop)->Arg(1)->Arg(0)->Arg(2);

// Building the tree of every chunk of the 10,000-triangle mesh, which the first pick of a mesh pays once.
static void BM_MeshPickTreeBuild(benchmark::State& state)
{
    IndexedMeshDefinition mesh;
    LoadBenchMesh(state, mesh);
    for (auto _ : state)
        for (uint32_t k = 0; k < mesh.GetChunkCount(); ++k)
            benchmark::DoNotOptimize(MeshPickTree::Build(mesh.GetChunk(k)));
}
BENCHMARK(BM_MeshPickTreeBuild);
BENCHMARK_MAIN();
