// The height map's ground from any heights: the input's bytes as 32-bit floats, repeated to fill the 512 x 512
// grid (NaN and infinities included), built into chunks on the null display. Every chunk stays within 65 x 65
// points, its triangles index only the points it uses, and the water sheets stand.
#include "NullMeshKernel.h"

#include "Game/World/TrxHeightMap.h"
#include "Qov/RenderSystem/GeometryChunk.h"

#include <cstring>
#include <vector>

using namespace Trellan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    HeadlessMeshKernel& meshes = QovFuzz::EnsureNullMeshKernel();

    constexpr size_t kCount = size_t(TrxHeightMap::kGrid) * TrxHeightMap::kGrid;
    std::vector<float> heights(kCount, 0.0f);
    const size_t given = size / 4;
    for (size_t i = 0; given && i < kCount; ++i)
        std::memcpy(&heights[i], data + 4 * (i % given), 4);

    auto* map = new TrxHeightMap;
    if (!map->Build(meshes.GetKernel(), nullptr, heights.data(), given ? heights[0] : 0.0f))
        QovFuzz::Fail("the ground material is missing");
    for (int c = 0; c < TrxHeightMap::kChunkCount; ++c)
    {
        HMapParticle* particle = map->GetChunk(c);
        if (!particle || !particle->GetChunk())
            QovFuzz::Fail("a chunk is missing");
        Qov::GeometryChunk* chunk = particle->GetChunk();
        const uint32_t points = chunk->GetVertexCount();
        QovFuzz::Check(points >= 4 && points <= 65u * 65u, "a chunk holds more points than its block");
        QovFuzz::Check(chunk->GetIndexCount() == 3 * chunk->GetPrimitiveCount(), "indices and triangles disagree");
        const uint16_t* indices = chunk->GetIndices();
        for (uint32_t i = 0; i < chunk->GetIndexCount(); ++i)
            QovFuzz::Check(indices[i] < points, "an index names a point the chunk does not use");
    }
    for (int s = 0; s < TrxHeightMap::kSheetCount; ++s)
        QovFuzz::Check(map->GetSheet(s) != nullptr, "a water sheet is missing");
    map->Release();
    return 0;
}
