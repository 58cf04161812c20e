#pragma once
// Chunks of the per-pixel lit bump materials: packed records that carry a tangent (the direction in which the
// first texture coordinate s grows), computed from positions, normals, the first texture set and the triangles
// when the creator reports the vertex data complete (IsReady). The computation is a mix-in so that other chunk
// classes over tangent-carrying records can share it.
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/PackedVertex.h"

#include <cstdint>

namespace Qov
{
    class MultiPassBumpChunkBase
    {
    public:
        // Recomputes the tangents of vertices firstVertex.. from primitives firstPrimitive.. of any chunk whose
        // format has positions, normals, texture set 0 and a tangent (component kinds 1, 4, 15, 26). A chunk with
        // flags 0 is left alone. Primitives whose indices leave the index block or the vertices are skipped.
        virtual void CalculateTangents(GeometryChunk& chunk, uint32_t firstVertex, uint32_t firstPrimitive,
                                       uint32_t reserved);

    protected:
        ~MultiPassBumpChunkBase() = default;
    };

    // The tangent computation itself. Coincident vertices (exactly equal position and normal) pool their
    // tangents; pairwiseWeld selects the quadratic all-pairs scan instead of the hashed grouping (same result,
    // kept as the reference for tests and benchmarks).
    void CalculateChunkTangents(GeometryChunk& chunk, uint32_t firstVertex, uint32_t firstPrimitive,
                                bool pairwiseWeld = false);

    template <class Record>
    class MultiPassBumpChunkTemplate : public GeometryChunkTemplate<Record>, public MultiPassBumpChunkBase
    {
    public:
        MultiPassBumpChunkTemplate(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                   uint32_t faceCount, uint32_t flags)
            : GeometryChunkTemplate<Record>(vertexCount, primitiveCount, indexCount, faceCount, flags)
        {
        }

        // The first argument (the display's slot) is not needed; the tangents are always complete afterwards.
        bool IsReady(uint32_t, uint32_t firstVertex, uint32_t firstPrimitive, uint32_t reserved) override
        {
            CalculateTangents(*this, firstVertex, firstPrimitive, reserved);
            return true;
        }

    protected:
        ~MultiPassBumpChunkTemplate() override = default;
    };

    // One texture set (PackedVertexPNTA) and two texture sets (PackedVertexPNTTA). Create and Clone are the
    // plain template's: a clone keeps the computed tangents but no longer recomputes them.
    class MultiPassBumpChunkT final : public MultiPassBumpChunkTemplate<PackedVertexPNTA>
    {
    public:
        using MultiPassBumpChunkTemplate::MultiPassBumpChunkTemplate;

    protected:
        ~MultiPassBumpChunkT() override = default;
    };

    class MultiPassBumpChunkT2 final : public MultiPassBumpChunkTemplate<PackedVertexPNTTA>
    {
    public:
        using MultiPassBumpChunkTemplate::MultiPassBumpChunkTemplate;

    protected:
        ~MultiPassBumpChunkT2() override = default;
    };
}
