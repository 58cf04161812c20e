// Tangents of an indexed grid whose seam vertices are duplicated (as meshes split by texture coordinates are):
// the hashed weld against the all-pairs scan.
#include "Qov/Render3DCore/MultiPassBumpChunk.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Qov;

namespace
{
    // Builds a square grid in one chunk, which the caller must release. The side is the square
    // root cut to a whole number, so the chunk can hold fewer vertices than asked for: 1000 gives
    // 31 x 31 = 961, while 10000 gives exactly 100 x 100. Indices are stored in 16 bits, so the
    // grid must not exceed 65536 vertices.
    MultiPassBumpChunkT* BumpGrid(int vertices)
    {
        const int side = int(std::sqrt(double(vertices)));
        const int n = side * side;
        std::vector<uint16_t> indices;
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x)
            {
                const int b = y * side + x;
                // Two triangles with the same winding share the diagonal. With a side of 31, the
                // first cell gives 0, 1, 31 and 1, 32, 31.
                for (int i : {b, b + 1, b + side, b + 1, b + side + 1, b + side})
                    indices.push_back(uint16_t(i));
            }
        auto* chunk = new MultiPassBumpChunkT(uint32_t(n), uint32_t(indices.size() / 3), uint32_t(indices.size()), 0, 4);
        PackedVertexPNTA* r = chunk->GetRecordsForWrite();
        for (int i = 0; i < n; ++i)
        {
            const int x = i % side, y = i / side;
            // Every eighth column repeats its neighbour's position: a texture seam.
            const float px = float(x % 8 == 0 && x ? x - 1 : x);
            // The texture coordinate follows the true column while the position follows px:
            // columns 7 and 8 both lie at 7, but with u of 0.7 and 0.8.
            r[i] = PackedVertexPNTA{{px, float(y), std::sin(px * 0.3f)}, {0, 0, 1}, {float(x) * 0.1f, float(y) * 0.1f},
                                    {0, 0, 0}};
        }
        std::copy(indices.begin(), indices.end(), chunk->GetIndicesForWrite());
        return chunk;
    }

    void BM_TangentsHashed(benchmark::State& state)
    {
        MultiPassBumpChunkT* chunk = BumpGrid(int(state.range(0)));
        for (auto _ : state)
            CalculateChunkTangents(*chunk, 0, 0, false);
        // Uses the chunk's own count, because the argument may be larger than the grid.
        state.SetItemsProcessed(state.iterations() * chunk->GetVertexCount());
        chunk->Release();
    }

    void BM_TangentsPairwise(benchmark::State& state)
    {
        MultiPassBumpChunkT* chunk = BumpGrid(int(state.range(0)));
        for (auto _ : state)
            CalculateChunkTangents(*chunk, 0, 0, true);
        state.SetItemsProcessed(state.iterations() * chunk->GetVertexCount());
        chunk->Release();
    }
}

BENCHMARK(BM_TangentsHashed)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TangentsPairwise)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
