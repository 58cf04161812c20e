#pragma once
// The chunks of bridge pieces. Rigid pieces (beams, deck sections) move as a whole: only their piece matrix changes
// each frame. Bending pieces (cable segments and members that bend) blend each vertex between a start-end and a
// far-end turn by its weight, so that a chain of segments follows a curve without seams. Both can share a batch.
#include "Game/Render/BatchChunk.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/Material.h"

namespace Trellan {

class BridgeStdBase : public BridgeBaseChunk {
public:
    BridgeStdBase(int32_t layout, uint32_t stride, uint32_t vertexCount, uint32_t primitiveCount,
                  uint32_t indexCount, uint32_t faceCount, uint32_t flags)
        : BridgeBaseChunk(layout, stride, vertexCount, primitiveCount, indexCount, faceCount, flags)
    {
        pieceKind = 1;
    }

protected:
    ~BridgeStdBase() override = default;
};

class BridgeFlexBase : public BridgeBaseChunk {
public:
    BridgeFlexBase(int32_t layout, uint32_t stride, uint32_t vertexCount, uint32_t primitiveCount,
                   uint32_t indexCount, uint32_t faceCount, uint32_t flags)
        : BridgeBaseChunk(layout, stride, vertexCount, primitiveCount, indexCount, faceCount, flags)
    {
        pieceKind = 2;
    }

    // The piece's constants, then the bending ones: the two end turns and the stretch.
    void WritePieceConstants(int32_t slot, Qov::VertexProgram& program, const PieceConstantFrame& frame,
                             const Qov::Matrix4& pieceMatrix) override;
    // model0 and model1 from the four points (ComputeBendMatrices).
    void UpdateBendMatrices();

    // The previous point, the start, the end and the next point of the member, world space.
    Qov::Vector3 p0, p1, p2, p3;
    float scale = 1.0f;
    Qov::Matrix4 model0, model1;

protected:
    ~BridgeFlexBase() override = default;
    // A copy starts unbent: its points are set by its own member.
    void ShareInto(BridgeFlexBase& copy) const { BridgeBaseChunk::ShareInto(copy); }
};

// The start end turns about the local origin by a quarter of the angle between the previous segment and this one;
// the far end about (L, 0, 0), L = |p2 - p1|, by a quarter of the angle to the next segment. Identity where a
// neighbour coincides or the chain runs straight.
void ComputeBendMatrices(const Qov::Vector3& p0, const Qov::Vector3& p1, const Qov::Vector3& p2,
                         const Qov::Vector3& p3, Qov::Matrix4& model0, Qov::Matrix4& model1);

using BridgeStdChunk = Qov::GeometryChunkTemplate<Qov::PackedVertexPNTAI, BridgeStdBase>;
using BridgeFlexChunk = Qov::GeometryChunkTemplate<Qov::PackedVertexPWNTAI, BridgeFlexBase>;

// A chunk of n vertices for a mesh chunk's creation values, its index bytes 0; null for a skinned mesh (bridge
// pieces are never skinned) or a usage that makes no triangles.
template <class Chunk>
Chunk* CreateBridgeChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t faceCount,
                         int32_t usage, const Qov::ChunkCreateInfo* info)
{
    if (info && info->IsValid() && (info->flags & Qov::ChunkCreateInfo::kSkinned))
        return nullptr;
    uint32_t flags = 0;
    if (!Qov::GetMaterialPassFlags(usage, info, flags))
        return nullptr;
    auto* chunk = new Chunk(vertexCount, primitiveCount, indexCount, faceCount, flags);
    if (info) {
        if (info->bufferMode == 1)
            chunk->SetClientArrays(true);
        if (info->memoryIndices == 1)
            chunk->SetStatic();
    }
    chunk->ClearIndexBytes();
    return chunk;
}

} // namespace Trellan
