#pragma once
// A square beam along x from 0 to `length`, cut into `segments` slices: four sides of their own vertices (hard
// edges), u running 0 to 1 along the beam and v 0 to 1 across each side, and a cap at each end. Every triangle's
// per-triangle record is its outward normal. Rigid pieces, or bending ones when asked.
#include "Game/Render/BridgeChunks.h"

#include <cstring>
#include <vector>

namespace Trellan::Test {

template <class Chunk>
Qov::GeometryChunk* MakeBeam(float length, int segments, float half = 0.1f)
{
    struct V {
        float x, y, z, u, v;
    };
    std::vector<V> vertices;
    std::vector<uint16_t> indices;
    std::vector<float> faces;
    // The four sides: corners (y, z) in turn, outward normals.
    const float cy[5] = {-half, half, half, -half, -half};
    const float cz[5] = {-half, -half, half, half, -half};
    const float ny[4] = {0, 1, 0, -1}, nz[4] = {-1, 0, 1, 0};
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t c, float fx, float fy, float fz) {
        indices.insert(indices.end(), {uint16_t(a), uint16_t(b), uint16_t(c)});
        faces.insert(faces.end(), {fx, fy, fz});
    };
    for (int side = 0; side < 4; ++side) {
        const uint32_t first = uint32_t(vertices.size());
        for (int s = 0; s <= segments; ++s) {
            const float x = length * float(s) / float(segments);
            vertices.push_back({x, cy[side], cz[side], x / length, 0.0f});
            vertices.push_back({x, cy[side + 1], cz[side + 1], x / length, 1.0f});
        }
        for (int s = 0; s < segments; ++s) {
            const uint32_t a0 = first + 2 * s, b0 = a0 + 1, a1 = a0 + 2, b1 = a0 + 3;
            // Counter-clockwise seen from outside.
            triangle(a0, b1, a1, 0, ny[side], nz[side]);
            triangle(a0, b0, b1, 0, ny[side], nz[side]);
        }
    }
    for (int end = 0; end < 2; ++end) {
        const float x = end ? length : 0.0f;
        const uint32_t first = uint32_t(vertices.size());
        for (int k = 0; k < 4; ++k)
            vertices.push_back({x, cy[k], cz[k], float(end), float(k & 1)});
        if (end)
            triangle(first, first + 1, first + 2, 1, 0, 0), triangle(first, first + 2, first + 3, 1, 0, 0);
        else
            triangle(first, first + 2, first + 1, -1, 0, 0), triangle(first, first + 3, first + 2, -1, 0, 0);
    }
    const uint32_t triangles = uint32_t(indices.size() / 3);
    auto* chunk = new Chunk(uint32_t(vertices.size()), triangles, uint32_t(indices.size()), triangles,
                            Qov::GeometryChunk::PrimitiveFlag(Qov::kPrimTriangles));
    const int32_t position = chunk->FindComponent(Qov::kVcPosition);
    const int32_t uv = chunk->FindComponent(Qov::kVcTexCoord0);
    uint8_t* data = chunk->GetVertexDataForWrite();
    for (size_t i = 0; i < vertices.size(); ++i) {
        uint8_t* record = data + i * chunk->GetStride();
        std::memcpy(record + position, &vertices[i].x, 12);
        std::memcpy(record + uv, &vertices[i].u, 8);
    }
    std::memcpy(chunk->GetIndicesForWrite(), indices.data(), indices.size() * 2);
    chunk->MakeFaceNormalsUnique();
    std::memcpy(chunk->GetFaceNormals(), faces.data(), faces.size() * 4);
    return chunk;
}

} // namespace Trellan::Test
