/*
 * Writes the vertex-program constants of bridge pieces, whether drawn alone or as a batch. The
 * Setup methods walk the batch list, or fall back to slot 0 without one, and each piece's Write
 * method turns matrices, light and camera into that piece's frame and stores them at a base
 * register plus an offset for its slot. The bases come from the shared BridgeRegisterMap; until it
 * is filled they are -1 and the writes are skipped. The remaining code keeps index buffers,
 * tangents and display state in step when chunks are batched, rebuilt or shared.
 */
#include "Game/Render/BatchChunk.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"

#include <cmath>
#include <numbers>

namespace Trellan {

namespace {

// R applied to v: the upper-left 3 x 3 part of a matrix.
Qov::Vector3 Turn(const Qov::Matrix4& m, const Qov::Vector3& v)
{
    return {m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z,
            m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z,
            m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z};
}

Qov::Vector3 Place(const Qov::Matrix4& m, const Qov::Vector3& p)
{
    Qov::Vector3 out = Turn(m, p);
    return {out.x + m.At(0, 3), out.y + m.At(1, 3), out.z + m.At(2, 3)};
}

Qov::Vector3 Normalised(const Qov::Vector3& v)
{
    const float length = v.Length();
    // A zero vector comes back unchanged, which avoids dividing by zero.
    return length > 0.0f ? v * (1.0f / length) : v;
}

void WriteRegister(Qov::VertexProgram& program, int32_t reg, float x, float y, float z, float w)
{
    // This test only catches an absent constant when no slot offset has been added, so callers
    // that add one test the base register themselves.
    if (reg < 0)
        return;
    const float v[4] = {x, y, z, w};
    program.SetConstantRegister(reg, v);
}

void WriteMatrix(Qov::VertexProgram& program, int32_t reg, const Qov::Matrix4& m)
{
    if (reg < 0)
        return;
    float rows[16];
    MatrixRows(m, rows);
    program.SetConstantRegisters(reg, rows, 4);
}

} // namespace

BridgeRegisterMap& BridgeRegisterMap::Current()
{
    static BridgeRegisterMap map;
    return map;
}

void MatrixRows(const Qov::Matrix4& m, float rows[16])
{
    // Row r, column c lands at 4 * r + c, so the translation ends up at 3, 7 and 11.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[4 * r + c] = m.At(r, c);
}

void BatchChunk::SetBatch(const Qov::SharedArray<uint16_t>& indices, const BatchList* batch)
{
    // Compares the storage, not the contents: an array already held keeps its device copy.
    if (m_indices.Data() != indices.Data() || m_indices.IsNull() != indices.IsNull()) {
        // The device copy of the old indices no longer matches.
        ReleaseIndexBuffer();
        m_indices = indices;
    }
    m_indexCount = indices.IsNull() ? 0 : uint32_t(indices.Count());
    m_primitiveCount = m_indexCount / 3;
    // The list is kept by pointer, not copied, so it must stay alive as long as the chunk may be
    // drawn with it.
    m_batch = batch;
}

void BatchChunk::SetupPieceConstants(Qov::VertexProgram& program, Qov::Display& display, PieceConstantFrame frame,
                                     const Qov::Matrix4& pieceMatrix)
{
    display.GetProjectionMatrix(frame.projection);
    if (!m_batch) {
        WritePieceConstants(0, program, frame, pieceMatrix);
        return;
    }
    // In a batch the pieceMatrix argument is not used: each entry brings its own matrix and slot.
    // Entries without a chunk are passed over.
    for (const BatchEntry& entry : *m_batch)
        if (entry.pieceChunk)
            entry.pieceChunk->WritePieceConstants(entry.pieceSlot, program, frame, entry.pieceMatrix);
}

void BatchChunk::WritePieceConstants(int32_t slot, Qov::VertexProgram& program, const PieceConstantFrame& frame,
                                     const Qov::Matrix4& pieceMatrix)
{
    const BridgeRegisterMap& map = BridgeRegisterMap::Current();
    Qov::Matrix4 modelView = frame.view;
    modelView.MultiplyInPlace(pieceMatrix);
    // Kind 1 takes model-view and projection separately further down, so the combined matrix is
    // left out for it, except in a stress mode, which returns before that point.
    if (frame.kind != 1 || frame.stressMode != 0) {
        Qov::Matrix4 mvp = frame.projection;
        mvp.MultiplyInPlace(modelView);
        // The base is tested before the offset is added: with -1 and slot 1 the sum is 3, which
        // WriteMatrix would take for a real register.
        if (map.mvp >= 0)
            WriteMatrix(program, map.mvp + 4 * slot, mvp);
    }
    if (frame.stressMode != 0) {
        const auto* piece = dynamic_cast<const BridgeBaseChunk*>(this);
        // A selected piece is written too: drawn within a stress batch it shows its stress, and the selection
        // program ignores the colour.
        if (piece && map.vcolor >= 0) {
            const bool current = frame.stressMode == 1;
            const float t = current ? piece->stress : piece->maxStress;
            const int32_t entry = (current ? piece->stressColour : piece->maxStressColour) != 0 ? 1 : 0;
            const Qov::Colour& base = StressColourTable::kBase;
            const Qov::Colour& to = StressColourTable::kEntries[entry];
            // A linear blend: t = 0 gives the base colour, t = 1 the entry, and t = 0.25 towards
            // entry 0 gives (0.25, 0.75, 0).
            WriteRegister(program, map.vcolor + slot, base.r * (1.0f - t) + to.r * t, base.g * (1.0f - t) + to.g * t,
                          base.b * (1.0f - t) + to.b * t, 0.5f);
        }
        return;
    }
    if (frame.kind == 0)
        return;
    if (frame.kind == 1) {
        if (map.mv >= 0)
            WriteMatrix(program, map.mv + 4 * slot, modelView);
        // The projection and the clip plane have no slot offset: the whole batch shares them, and
        // each piece writes the same values again.
        WriteMatrix(program, map.proj, frame.projection);
        WriteRegister(program, map.clipPlane0, frame.clipPlane[0], frame.clipPlane[1], frame.clipPlane[2],
                      frame.clipPlane[3]);
    }
    // The object-from-context matrix: the light and the camera in the piece's own frame.
    Qov::Matrix4 objectFromContext = pieceMatrix;
    objectFromContext.Invert();
    objectFromContext.MultiplyInPlace(frame.contextMatrix);
    if (frame.kind == 1) {
        WriteRegister(program, map.ambientCol, frame.ambient.r, frame.ambient.g, frame.ambient.b, frame.ambient.a);
        WriteRegister(program, map.diffuseCol, frame.diffuse.r, frame.diffuse.g, frame.diffuse.b, frame.diffuse.a);
    } else {
        // The context node's origin, translation included: the half angle needs the true camera position.
        const Qov::Vector3 camera = Place(objectFromContext, Qov::Vector3(0.0f, 0.0f, 0.0f));
        if (map.cameraPos >= 0)
            WriteRegister(program, map.cameraPos + slot, camera.x, camera.y, camera.z, 1.0f);
    }
    // Only the rotation is applied, because a direction has no position to translate.
    const Qov::Vector3 light = Turn(objectFromContext, frame.lightDirection);
    if (map.lightDir >= 0)
        WriteRegister(program, map.lightDir + slot, light.x, light.y, light.z, 1.0f);
}

void BatchChunk::SetupSpotConstants(Qov::VertexProgram& program, const Qov::DisplayLight& spot,
                                    const Qov::Matrix4& contextMatrix, const Qov::Matrix4& objectMatrix)
{
    if (!m_batch) {
        WriteSpotConstants(0, program, spot, objectMatrix);
        return;
    }
    for (const BatchEntry& entry : *m_batch) {
        if (!entry.pieceChunk)
            continue;
        Qov::Matrix4 object = entry.pieceMatrix;
        object.Invert();
        object.MultiplyInPlace(contextMatrix);
        entry.pieceChunk->WriteSpotConstants(entry.pieceSlot, program, spot, object);
    }
}

void BatchChunk::WriteSpotConstants(int32_t slot, Qov::VertexProgram& program, const Qov::DisplayLight& spot,
                                    const Qov::Matrix4& objectMatrix)
{
    const BridgeRegisterMap& map = BridgeRegisterMap::Current();
    const Qov::Vector3 e = Turn(objectMatrix, spot.direction);
    const Qov::Vector3 position = Place(objectMatrix, spot.position);
    const Qov::Vector3 axis = Normalised(-e);
    // The auxiliary vector serves only to find a direction across the beam: first is perpendicular
    // to e, and second to both e and first.
    const Qov::Vector3 auxiliary = axis + Qov::Vector3(10.0f, -10.0f, 10.0f);
    // The cotangent of the cutoff angle: 45 degrees gives 1, 30 degrees about 1.73. Scaled by it,
    // the side coordinate of a point on the cone's edge grows as large as its distance along the
    // axis.
    const float spread = std::tan((90.0f - spot.spotCutoff) * std::numbers::pi_v<float> / 180.0f);
    const Qov::Vector3 first = Normalised(e.Cross(auxiliary));
    const Qov::Vector3 second = Normalised(e.Cross(first));
    const Qov::Vector3 side1 = first * spread, side2 = second * spread;
    if (map.spotParams >= 0) {
        // Three registers a slot, in the order axis, second side, first side; slot 2 starts six
        // registers after the base.
        const float rows[12] = {axis.x, axis.y, axis.z, 0.0f, side2.x, side2.y, side2.z, 0.0f,
                                side1.x, side1.y, side1.z, 0.0f};
        program.SetConstantRegisters(map.spotParams + 3 * slot, rows, 3);
    }
    if (map.lightPos >= 0)
        WriteRegister(program, map.lightPos + slot, position.x, position.y, position.z, 1.0f);
    // A range of 200 gives 0.005; zero or less gives 0 instead of a division. The register is
    // shared by all slots.
    WriteRegister(program, map.invLightRadius, spot.range > 0.0f ? 1.0f / spot.range : 0.0f, 0.0f, 0.0f, 0.0f);
}

bool BridgeBaseChunk::IsReady(uint32_t, uint32_t firstVertex, uint32_t firstPrimitive, uint32_t reserved)
{
    CalculateTangents(*this, firstVertex, firstPrimitive, reserved);
    return true;
}

bool BridgeBaseChunk::UpdateTangents(Qov::Display*, uint32_t, uint32_t, uint32_t)
{
    CalculateTangents(*this, 0, 0, 0);
    return true;
}

bool BridgeBaseChunk::PrepareDrawThrough(Qov::Display& display, Qov::VertexProgram& program)
{
    // The program's vertex type stands in only during PrepareDraw and the chunk's own is put back
    // whatever the result, so later draws with other programs are not affected.
    Qov::VertexType* own = m_vertexType;
    m_vertexType = program.GetVertexType();
    const bool ok = PrepareDraw(display, nullptr, 0);
    m_vertexType = own;
    return ok;
}

void BridgeBaseChunk::ClearIndexBytes()
{
    const int32_t offset = FindComponent(Qov::kVcGeneric0 + 6);
    if (offset < 0)
        return;
    uint8_t* data = GetVertexDataForWrite();
    const uint32_t stride = GetStride();
    // Runs over the capacity, not just the vertices in use, so spare vertices start in slot 0 too.
    // The offset is computed in 64 bits so that a large chunk does not overflow it.
    for (uint32_t v = 0; v < GetVertexCapacity(); ++v)
        for (int b = 0; b < 4; ++b)
            data[uint64_t(v) * stride + uint32_t(offset) + uint32_t(b)] = 0;
}

void BridgeBaseChunk::ShareInto(BridgeBaseChunk& copy) const
{
    GeometryChunkPacked::ShareInto(copy);
    // The display state is copied by value: a later change of stress or selection on one chunk
    // does not reach the other.
    copy.stress = stress;
    copy.maxStress = maxStress;
    copy.stressColour = stressColour;
    copy.maxStressColour = maxStressColour;
    copy.selected = selected;
    copy.pieceKind = pieceKind;
}

} // namespace Trellan
