// Vertices per second of the processor's reflection coordinates and of the haze's screen bounds, each against a
// plain loop over the same vertices that does only the matrix products.
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/MoreMaterials.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

using namespace Qov;

namespace
{
    // Not a multiple of three: the 3,333 triangles take 9,999 vertices, and the last vertex is
    // filled and counted but belongs to no triangle.
    constexpr uint32_t kHazeBenchVertices = 10000;

    // A triangle list of 10,000 vertices (3,333 triangles) spread over the view, with unit normals.
    GeometryChunkPacked* HazeBenchChunk(int32_t layout)
    {
        // Whole-number division, which drops the incomplete last triangle.
        const uint32_t triangles = kHazeBenchVertices / 3;
        GeometryChunkPacked* chunk = CreatePackedChunk(layout, false, kHazeBenchVertices, triangles, 0, 0,
                                                       GeometryChunk::PrimitiveFlag(kPrimTriangles));
        // Both accesses give a byte pointer and a stride, so the loop below works for whichever
        // layout the caller picked. The caller releases the chunk.
        ComponentAccess p = chunk->GetComponentForWrite(kVcPosition);
        ComponentAccess n = chunk->GetComponentForWrite(kVcNormal);
        for (uint32_t v = 0; v < kHazeBenchVertices; ++v)
        {
            const float a = float(v) * 0.0137f;
            // Different frequencies for x and y spread the points over a square from -0.9 to 0.9
            // instead of a single circle, all at one depth.
            const float position[3] = {std::sin(a) * 0.9f, std::cos(a * 1.3f) * 0.9f, -0.5f};
            // The length is one for every angle: 0.36 from the sine and cosine parts together,
            // plus 0.8 squared, 0.64.
            const float normal[3] = {std::sin(a) * 0.6f, std::cos(a) * 0.6f, 0.8f};
            std::memcpy(p.data + size_t(v) * p.stride, position, 12);
            // A layout without normals leaves this pointer null. The test lets the same builder
            // serve the benchmarks that need positions only.
            if (n.data)
                std::memcpy(n.data + size_t(v) * n.stride, normal, 12);
        }
        return chunk;
    }

    // A rotation in the x-y plane, since 0.8 squared plus 0.6 squared is 1, with a small shift
    // added. Elements not set here keep what the default constructor of Matrix4 gives them.
    Matrix4 HazeBenchMatrix()
    {
        Matrix4 m;
        m.At(0, 0) = 0.8f;
        m.At(0, 1) = -0.6f;
        m.At(1, 0) = 0.6f;
        m.At(1, 1) = 0.8f;
        m.m[14] = 0.1f;
        return m;
    }

    void BM_SphereMapCoordinates(benchmark::State& state)
    {
        GeometryChunkPacked* chunk = HazeBenchChunk(PackedVertexTraits<PackedVertexPNTT>::kLayout);
        const Matrix4 m = HazeBenchMatrix();
        for (auto _ : state)
        {
            ReflectiveMaterial::ComputeSphereMapCoordinates(chunk, m);
            // Makes the compiler assume that the memory is read here, so the coordinates written
            // in one pass cannot be dropped because the next pass overwrites them.
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kHazeBenchVertices);
        chunk->Release();
    }
    BENCHMARK(BM_SphereMapCoordinates);

    // The normals through the matrix's rotation part, nothing else.
    void BM_PlainNormalTransform(benchmark::State& state)
    {
        GeometryChunkPacked* chunk = HazeBenchChunk(PackedVertexTraits<PackedVertexPNTT>::kLayout);
        const ComponentAccess n = chunk->GetComponent(kVcNormal);
        // The results go to the second texture coordinate set, so the normals being read stay the
        // same from pass to pass.
        const ComponentAccess out = chunk->GetComponentForWrite(kVcTexCoord0 + 1);
        const float* m = HazeBenchMatrix().m;
        for (auto _ : state)
        {
            for (uint32_t v = 0; v < kHazeBenchVertices; ++v)
            {
                float normal[3];
                std::memcpy(normal, n.data + size_t(v) * n.stride, 12);
                const float uv[2] = {m[0] * normal[0] + m[4] * normal[1] + m[8] * normal[2],
                                     m[1] * normal[0] + m[5] * normal[1] + m[9] * normal[2]};
                std::memcpy(out.data + size_t(v) * out.stride, uv, 8);
            }
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kHazeBenchVertices);
        chunk->Release();
    }
    BENCHMARK(BM_PlainNormalTransform);

    // Uses the layout with position and texture coordinate, as the plain position loop does, so
    // both step through vertices of the same size.
    void BM_HazeScreenBounds(benchmark::State& state)
    {
        GeometryChunkPacked* chunk = HazeBenchChunk(PackedVertexTraits<PackedVertexPT>::kLayout);
        const Matrix4 clip = HazeBenchMatrix();
        for (auto _ : state)
        {
            Rect r = HazeChunkCache::GetScreenBounds(*chunk, clip, 0, 0, 1280, 1024, 1024);
            // The call only yields a rectangle, so keeping that value is enough to stop the work
            // from being optimised away.
            benchmark::DoNotOptimize(r);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kHazeBenchVertices);
        chunk->Release();
    }
    BENCHMARK(BM_HazeScreenBounds);

    // The positions through the full matrix, summed so that the loop is kept.
    void BM_PlainPositionTransform(benchmark::State& state)
    {
        GeometryChunkPacked* chunk = HazeBenchChunk(PackedVertexTraits<PackedVertexPT>::kLayout);
        const ComponentAccess p = chunk->GetComponent(kVcPosition);
        const Matrix4 clip = HazeBenchMatrix();
        for (auto _ : state)
        {
            // Restarts in each pass, so the sum stays bounded and every pass does the same work.
            float sum = 0;
            for (uint32_t v = 0; v < kHazeBenchVertices; ++v)
            {
                float position[3];
                std::memcpy(position, p.data + size_t(v) * p.stride, 12);
                Vector4 q;
                // A w of 1 makes the matrix's translation count, as it must for positions.
                clip.Transform(Vector4(position[0], position[1], position[2], 1.0f), q);
                // z is left out, so the loop asks only for the terms that a screen position needs:
                // x, y and the divisor w.
                sum += q.x + q.y + q.w;
            }
            benchmark::DoNotOptimize(sum);
        }
        // Counted per vertex like the bounds benchmark, so the two rates can be compared directly.
        state.SetItemsProcessed(int64_t(state.iterations()) * kHazeBenchVertices);
        chunk->Release();
    }
    BENCHMARK(BM_PlainPositionTransform);
}
BENCHMARK_MAIN();
