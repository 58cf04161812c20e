// Shadow volumes: building the shared geometry of a closed mesh of 1,000 and 10,000 triangles (welding, face
// normals, edges), and what one change of the light costs: the program path's silhouette and index list against
// the CPU path's extrusion of the same mesh.
#include "Qov/Render3DFoundation/ShadowVolumeGeom.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Qov;

namespace
{
    // A sphere of rings x segments quads, four positions a quad as a faceted mesh file holds them (welding joins
    // them), two triangles a quad.
    void ShadowBenchSphere(int rings, int segments, std::vector<float>& positions, std::vector<uint16_t>& indices)
    {
        positions.clear();
        indices.clear();
        auto point = [&](int ring, int segment) {
            const float theta = 3.14159265f * float(ring) / float(rings);
            const float phi = 2.0f * 3.14159265f * float(segment % segments) / float(segments);
            positions.push_back(std::sin(theta) * std::cos(phi));
            positions.push_back(std::sin(theta) * std::sin(phi));
            positions.push_back(std::cos(theta));
        };
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s)
            {
                const uint16_t base = uint16_t(positions.size() / 3);
                point(r, s);
                point(r + 1, s);
                point(r + 1, s + 1);
                point(r, s + 1);
                for (uint16_t k : {0, 1, 2, 2, 3, 0})
                    indices.push_back(uint16_t(base + k));
            }
    }

    // rings x segments for about the given triangle count.
    void ShadowBenchShape(int64_t triangles, int& rings, int& segments)
    {
        rings = triangles >= 10000 ? 50 : 20;
        segments = int(triangles / (2 * rings));
    }

    void BM_ShadowGeometryBuild(benchmark::State& state)
    {
        int rings, segments;
        ShadowBenchShape(state.range(0), rings, segments);
        std::vector<float> positions;
        std::vector<uint16_t> indices;
        ShadowBenchSphere(rings, segments, positions, indices);
        for (auto _ : state)
        {
            auto* geometry = new ShadowVolumeGeom();
            benchmark::DoNotOptimize(geometry->Build(nullptr, positions, indices, true));
            geometry->Release();
        }
        state.SetItemsProcessed(state.iterations() * int64_t(indices.size() / 3));
        state.counters["triangles"] = double(indices.size() / 3);
    }

    // One light change: facing, then either the program path's z-pass list or the CPU path's extruded mesh.
    void ShadowBenchLightChanges(benchmark::State& state, bool programs)
    {
        int rings, segments;
        ShadowBenchShape(state.range(0), rings, segments);
        std::vector<float> positions;
        std::vector<uint16_t> indices;
        ShadowBenchSphere(rings, segments, positions, indices);
        auto* geometry = new ShadowVolumeGeom();
        geometry->Build(nullptr, positions, indices, true);
        ShadowVolumeRenderData data(nullptr, 3);
        float angle = 0.0f;
        for (auto _ : state)
        {
            angle += 0.01f;
            const Vector3 light(std::cos(angle), std::sin(angle), -1.0f);
            geometry->ComputeFacing(true, light);
            if (programs)
                geometry->BuildProgramIndices(data, true, true);
            else
                geometry->BuildExtrudedMesh(data, true, light, 200.0f);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations());
        geometry->Release();
    }

    void BM_ShadowProgramLists(benchmark::State& state) { ShadowBenchLightChanges(state, true); }
    void BM_ShadowCpuExtrusion(benchmark::State& state) { ShadowBenchLightChanges(state, false); }
}

BENCHMARK(BM_ShadowGeometryBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowProgramLists)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowCpuExtrusion)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
