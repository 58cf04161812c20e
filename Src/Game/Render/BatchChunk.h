#pragma once
// Bridge pieces drawn many to a draw call. A BatchChunk can stand for a whole batch of pieces: their vertices lie in
// one vertex stream, every vertex carries its piece's slot in the first of its four index bytes, and before the one
// draw every piece writes its constants (matrices, colour, light vectors) into the vertex-program registers of its
// slot. BridgeBaseChunk adds what every bridge piece needs: tangents for bump lighting and the piece's display state
// (stress, colours, selection).
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/MultiPassBumpChunk.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"

#include <cstdint>
#include <vector>

namespace Qov {
class VertexProgram;
struct DisplayLight;
} // namespace Qov

namespace Trellan {

class BatchChunk;

// Pieces one batch may hold: 1 until the first bridge program set has compiled, then sized to the display's
// vertex-program constants (BridgeCapacityFor).
inline int32_t bridgeBatchCapacity = 1;

// The stress colours: blended from the base colour (green) towards entry 0 (red) or entry 1 (blue).
struct StressColourTable {
    static constexpr Qov::Colour kBase{0.0f, 1.0f, 0.0f, 1.0f};
    static constexpr Qov::Colour kEntries[2] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
};

// The registers of the named constants in the bridge programs, filled by the bridge materials (the last one made
// wins; every bridge program shares one layout). -1: the constant is absent and is not written.
struct BridgeRegisterMap {
    int32_t mvp = -1, mv = -1, proj = -1, clipPlane0 = -1;
    int32_t vcolor = -1, lightDir = -1, lightPos = -1, cameraPos = -1, spotParams = -1, invLightRadius = -1;
    int32_t ambientCol = -1, diffuseCol = -1;                 // vertex-program registers
    int32_t combinerAmbientCol = -1, combinerDiffuseCol = -1; // lit and spot combiner registers
    int32_t scale = -1, model0 = -1, model1 = -1;             // bending pieces (the cable materials fill these)

    static BridgeRegisterMap& Current();
};

// One piece of a batch, in drawing order.
struct BatchEntry {
    Qov::Matrix4 pieceMatrix;          // object to world for this frame
    BatchChunk* pieceChunk = nullptr;  // writes the constants its program needs
    int32_t pieceSlot = 0;             // the number the piece's vertices carry in their first index byte
};
using BatchList = std::vector<BatchEntry>;

// What one constant write is given besides the piece: the frame of the drawing context (the camera's node; the
// light direction is in that frame), the projection, the colours the material prepared, the program kind (0
// position only, 1 simple lighting, 2 bump lighting) and the stress display mode.
struct PieceConstantFrame {
    Qov::Matrix4 view;          // world to eye
    Qov::Matrix4 contextMatrix; // the context node's matrix: eye to world
    Qov::Matrix4 projection;
    Qov::Vector3 lightDirection{0.0f, 0.0f, -1.0f};
    Qov::Colour ambient{0, 0, 0, 0};
    Qov::Colour diffuse{0, 0, 0, 0};
    float clipPlane[4] = {0, 0, 0, 0};
    int32_t kind = 0;
    int32_t stressMode = 0;
};

class BatchChunk : public Qov::GeometryChunkPacked {
public:
    BatchChunk(int32_t layout, uint32_t stride, uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
               uint32_t faceCount, uint32_t flags)
        : GeometryChunkPacked(layout, stride, vertexCount, primitiveCount, indexCount, faceCount, flags)
    {
    }

    // Takes a share of the batch's index array (each piece's triangles already offset to its vertices in the
    // shared stream) and the list; the index count becomes the array's length, the triangles a third of it.
    virtual void SetBatch(const Qov::SharedArray<uint16_t>& indices, const BatchList* batch);
    // Every piece of the batch writes its constants, in list order; without a batch this chunk writes slot 0
    // with the given piece matrix. The projection is asked of the display.
    virtual void SetupPieceConstants(Qov::VertexProgram& program, Qov::Display& display, PieceConstantFrame frame,
                                     const Qov::Matrix4& pieceMatrix);
    virtual void WriteSpotConstants(int32_t slot, Qov::VertexProgram& program, const Qov::DisplayLight& spot,
                                    const Qov::Matrix4& objectMatrix);
    // The spot light is in the context frame; each piece's object matrix is the inverse of its piece matrix
    // times the context matrix (objectMatrix for this chunk without a batch).
    virtual void SetupSpotConstants(Qov::VertexProgram& program, const Qov::DisplayLight& spot,
                                    const Qov::Matrix4& contextMatrix, const Qov::Matrix4& objectMatrix);
    virtual void WritePieceConstants(int32_t slot, Qov::VertexProgram& program, const PieceConstantFrame& frame,
                                     const Qov::Matrix4& pieceMatrix);

    const BatchList* GetBatch() const { return m_batch; }

protected:
    ~BatchChunk() override = default;

    const BatchList* m_batch = nullptr;
};

class BridgeBaseChunk : public BatchChunk, public Qov::MultiPassBumpChunkBase {
public:
    using BatchChunk::BatchChunk;

    // Tangents are computed whenever the creator reports the vertices complete.
    bool IsReady(uint32_t, uint32_t firstVertex, uint32_t firstPrimitive, uint32_t reserved) override;
    // Recomputes every tangent (after a member rebuilt the chunk).
    bool UpdateTangents(Qov::Display* display, uint32_t vertexCount, uint32_t triangleCount, uint32_t indexCount);
    // Sets the index bytes of every vertex to 0 (slot 0, unbatched).
    void ClearIndexBytes();
    // PrepareDraw through the program's vertex type, the program being already begun (a list of pieces drawn
    // with one program begins it once).
    bool PrepareDrawThrough(Qov::Display& display, Qov::VertexProgram& program);

    float stress = 0.0f;
    float maxStress = 0.0f;
    int32_t stressColour = 0;
    int32_t maxStressColour = 0;
    uint8_t selected = 0;
    int32_t pieceKind = 0; // 1 rigid piece, 2 bending piece

protected:
    ~BridgeBaseChunk() override = default;
    // The packed chunk's share of vertices and buffers, and the display state.
    void ShareInto(BridgeBaseChunk& copy) const;
};

// The rows of a matrix (the programs take matrices row by row, four registers each).
void MatrixRows(const Qov::Matrix4& m, float rows[16]);

} // namespace Trellan
