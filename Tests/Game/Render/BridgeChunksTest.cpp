/*
 * Checks the mesh chunks of bridge pieces in three steps: their vertex layouts and copying, the
 * shader constants they write, and the matrices that bend a flexible piece. The constants go to a
 * recording program that keeps each register's value and the order of writing, so the tests read
 * results back by register number. Those numbers depend on a register map shared by all tests, and
 * each test that writes constants therefore sets the 256-register layout first. A piece's own
 * registers are found from a base plus its slot, with four registers a slot for the matrix and
 * three for each bending matrix.
 */
#include "BridgeTestSupport.h"

#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Trellan;
using BridgeTest::RecordingProgram;

namespace {

// Takes over the reference that came with the pointer and releases it at the end of the scope,
// also when a failed assertion leaves the test early. It may hold null, for a creation that was
// refused. Copying is off because two holders would release the same reference twice.
template <class T>
struct Held {
    explicit Held(T* p) : ptr(p) {}
    ~Held()
    {
        if (ptr)
            ptr->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    T* ptr;
};

Qov::Matrix4 Translation(float x, float y, float z)
{
    // Relies on a default matrix being the identity. The offset goes in the last column, so a
    // point is transformed as a column vector.
    Qov::Matrix4 m;
    m.At(0, 3) = x;
    m.At(1, 3) = y;
    m.At(2, 3) = z;
    return m;
}

void ExpectNear4(const std::array<float, 4>& got, std::array<float, 4> expected, const char* what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-5f) << what << " component " << i;
}

// The angle of a rotation matrix's 3 x 3 part, in degrees.
float TurnDegrees(const Qov::Matrix4& m)
{
    // The diagonal of a rotation sums to 1 + 2 cos(angle). A quarter turn about z has the diagonal
    // 0, 0, 1, which gives c = 0 and 90 degrees. Rounding can push c slightly past 1, where acos
    // would return NaN, hence the clamp below.
    const float c = (m.At(0, 0) + m.At(1, 1) + m.At(2, 2) - 1.0f) / 2.0f;
    return std::acos(std::clamp(c, -1.0f, 1.0f)) * 180.0f / std::numbers::pi_v<float>;
}

bool IsIdentity(const Qov::Matrix4& m)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m.m[i] - Qov::Matrix4().m[i]) > 1e-6f)
            return false;
    return true;
}

} // namespace

// ---- chunk layouts and their lifecycle ----

TEST(BridgeChunks, LayoutsStridesAndAttributeOffsets)
{
    Held<BridgeStdChunk> rigid(new BridgeStdChunk(3, 1, 3, 0, 0));
    Held<BridgeFlexChunk> bending(new BridgeFlexChunk(3, 1, 3, 0, 0));
    EXPECT_EQ(rigid->GetStride(), 48u);
    EXPECT_EQ(rigid->GetLayout(), 41);
    EXPECT_EQ(rigid->pieceKind, 1);
    EXPECT_EQ(bending->GetStride(), 52u);
    EXPECT_EQ(bending->GetLayout(), 42);
    EXPECT_EQ(bending->pieceKind, 2);
    struct Case {
        // An offset of -1 means that the layout has no such component.
        int32_t kind, rigidOffset, bendingOffset;
    };
    // Kind 5 exists only in the bending layout, where it takes the four bytes at offset 12.
    // Everything after it moves up by four, so 12 becomes 16 and 44 becomes 48, and the stride
    // grows from 48 to 52.
    const Case cases[] = {{1, 0, 0}, {4, 12, 16}, {5, -1, 12}, {15, 24, 28}, {26, 32, 36}, {29, 44, 48},
                          {2, -1, -1}, {16, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(rigid->FindComponent(c.kind), c.rigidOffset) << c.kind;
        EXPECT_EQ(bending->FindComponent(c.kind), c.bendingOffset) << c.kind;
    }
}

// A request for a skinned chunk is refused with null. Otherwise the two settings are independent
// flags, and with no creation info both are off.
TEST(BridgeChunks, CreationRules)
{
    Qov::ChunkCreateInfo skinned;
    skinned.valid = 1;
    skinned.flags = Qov::ChunkCreateInfo::kSkinned;
    EXPECT_EQ(CreateBridgeChunk<BridgeStdChunk>(4, 2, 6, 0, 0, &skinned), nullptr);

    Qov::ChunkCreateInfo clientAndStatic;
    clientAndStatic.bufferMode = 1;
    clientAndStatic.memoryIndices = 1;
    Held<BridgeStdChunk> made(CreateBridgeChunk<BridgeStdChunk>(4, 2, 6, 0, 0, &clientAndStatic));
    ASSERT_NE(made.ptr, nullptr);
    EXPECT_TRUE(made->UsesClientArrays());
    EXPECT_TRUE(made->IsStatic());
    Held<BridgeFlexChunk> plain(CreateBridgeChunk<BridgeFlexChunk>(4, 2, 6, 0, 0, nullptr));
    ASSERT_NE(plain.ptr, nullptr);
    EXPECT_FALSE(plain->UsesClientArrays());
    EXPECT_FALSE(plain->IsStatic());
    // Every vertex starts in slot 0.
    Qov::PackedVertexPWNTAI* records = plain->GetRecordsForWrite();
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(records[v].indexBytes, 0u);
}

// A clone shares the vertex array until MakeVerticesUnique gives it one of its own. Stress values,
// colours and selection are carried over, while the bending points and the scale go back to their
// defaults.
TEST(BridgeChunks, CloneSharesVerticesAndCopiesTheDisplayStateMakeUniqueAndResize)
{
    Held<BridgeFlexChunk> chunk(new BridgeFlexChunk(4, 2, 6, 0, 0));
    chunk->stress = 0.25f;
    chunk->maxStress = 0.75f;
    chunk->stressColour = 1;
    chunk->maxStressColour = 1;
    chunk->selected = 1;
    chunk->p1 = {1, 2, 3};
    chunk->scale = 2.0f;
    Held<BridgeFlexChunk> copy(chunk->Clone());
    EXPECT_EQ(copy->GetVertexData(), chunk->GetVertexData());
    EXPECT_EQ(copy->stress, 0.25f);
    EXPECT_EQ(copy->maxStress, 0.75f);
    EXPECT_EQ(copy->stressColour, 1);
    EXPECT_EQ(copy->maxStressColour, 1);
    EXPECT_EQ(copy->selected, 1);
    EXPECT_EQ(copy->pieceKind, 2);
    // A copy's member sets its own points.
    EXPECT_EQ(copy->p1, Qov::Vector3());
    EXPECT_EQ(copy->scale, 1.0f);

    copy->MakeVerticesUnique();
    EXPECT_NE(copy->GetVertexData(), chunk->GetVertexData());

    // Written only after the arrays were separated, so the original chunk is not changed.
    copy->GetRecordsForWrite()[1].position[0] = 7.0f;
    // Shrinking from four vertices to two keeps the leading records, so vertex 1 still holds the
    // 7.
    copy->SetVertexCount(2);
    EXPECT_EQ(copy->GetVertexCount(), 2u);
    EXPECT_EQ(copy->GetRecords()[1].position[0], 7.0f);
    copy->SetVertexCount(0);
    EXPECT_EQ(copy->GetVertexCount(), 0u);
    ASSERT_NE(copy->GetVertexData(), nullptr); // one record stays
}

TEST(BridgeChunks, SetBatchTakesTheIndicesAndCountsTriangles)
{
    Held<BridgeStdChunk> chunk(new BridgeStdChunk(4, 2, 6, 0, 0));
    BatchList list(2);
    // Seven indices make two whole triangles, 7 / 3 rounded down, and the one left over is not
    // drawn as a primitive.
    const auto seven = Qov::SharedArray<uint16_t>::Create(7);
    chunk->SetBatch(seven, &list);
    EXPECT_EQ(chunk->GetIndexCount(), 7u);
    EXPECT_EQ(chunk->GetPrimitiveCount(), 2u);
    // The chunk keeps the address of the list, not a copy, so the caller must keep the list alive
    // while it is set. The index data is shared in the same way.
    EXPECT_EQ(chunk->GetBatch(), &list);
    EXPECT_EQ(chunk->IndexArray().Data(), seven.Data());
    chunk->SetBatch(Qov::SharedArray<uint16_t>(), nullptr);
    EXPECT_EQ(chunk->GetIndexCount(), 0u);
    EXPECT_EQ(chunk->GetPrimitiveCount(), 0u);
    EXPECT_EQ(chunk->GetBatch(), nullptr);
}

// ---- the constants a piece writes ----

TEST(BridgeConstants, StressColoursByModeAndSlot)
{
    BridgeTest::UseLayout256();
    struct Case {
        int32_t mode;
        float stress, maxStress;
        int32_t colour, maxColour;
        int32_t slot;
        std::array<float, 4> expected;
    };
    const Case cases[] = {
        {1, 0.0f, 1.0f, 0, 0, 0, {0, 1, 0, 0.5f}},     // no stress: green
        {1, 1.0f, 0.0f, 0, 1, 3, {1, 0, 0, 0.5f}},     // full stress, colour 0: red
        {1, 1.0f, 0.0f, 1, 0, 5, {0, 0, 1, 0.5f}},     // colour 1: blue
        {1, 0.5f, 0.0f, 0, 0, 1, {0.5f, 0.5f, 0, 0.5f}},
        {2, 0.0f, 1.0f, 0, 1, 2, {0, 0, 1, 0.5f}},     // the maximum values
        {3, 0.0f, 1.0f, 1, 0, 2, {1, 0, 0, 0.5f}},     // any other mode reads them too
    };
    for (const Case& c : cases) {
        Held<BridgeStdChunk> chunk(new BridgeStdChunk(3, 1, 3, 0, 0));
        chunk->stress = c.stress;
        chunk->maxStress = c.maxStress;
        chunk->stressColour = c.colour;
        chunk->maxStressColour = c.maxColour;
        Held<RecordingProgram> program(new RecordingProgram());
        PieceConstantFrame frame;
        frame.kind = 0;
        frame.stressMode = c.mode;
        chunk->WritePieceConstants(c.slot, *program, frame, Qov::Matrix4());
        ASSERT_TRUE(program->Has(66 + c.slot)) << c.mode;
        ExpectNear4(program->At(66 + c.slot), c.expected, "vcolor");
        // The matrix at 4 registers a slot; nothing else.
        for (int r = 0; r < 4; ++r)
            EXPECT_TRUE(program->Has(10 + 4 * c.slot + r));
        // Four matrix rows and one colour. A larger count would mean that the piece had written
        // outside its slot.
        EXPECT_EQ(program->registers.size(), 5u);
    }
}

TEST(BridgeConstants, SelectedPiecesKeepTheirStressColourAndAbsentRegistersAreSkipped)
{
    BridgeTest::UseLayout256();
    Held<BridgeStdChunk> chunk(new BridgeStdChunk(3, 1, 3, 0, 0));
    chunk->selected = 1;
    chunk->stress = 1.0f;
    Held<RecordingProgram> program(new RecordingProgram());
    PieceConstantFrame frame;
    frame.stressMode = 1;
    chunk->WritePieceConstants(2, *program, frame, Qov::Matrix4());
    ASSERT_TRUE(program->Has(68));
    ExpectNear4(program->At(68), {1, 0, 0, 0.5f}, "selected vcolor");

    // A register of -1 stands for a constant the program lacks, and the write is left out. This
    // changes the shared map, which is why the next test sets the layout again.
    BridgeRegisterMap::Current().vcolor = -1;
    BridgeRegisterMap::Current().mvp = -1;
    Held<RecordingProgram> none(new RecordingProgram());
    chunk->WritePieceConstants(2, *none, frame, Qov::Matrix4());
    EXPECT_TRUE(none->registers.empty());
}

TEST(BridgeConstants, SimpleLightingWritesTheEyeMatrixProjectionClipAndColours)
{
    BridgeTest::UseLayout256();
    Held<BridgeStdChunk> chunk(new BridgeStdChunk(3, 1, 3, 0, 0));
    Held<RecordingProgram> program(new RecordingProgram());
    PieceConstantFrame frame;
    frame.kind = 1;
    frame.view = Translation(0, 0, -10);
    frame.contextMatrix = Translation(0, 0, 10);
    // With the rest left as the identity, row 3 becomes (0, 0, -1, 1). It is expected at register
    // 7, the last of the four that start at 4.
    frame.projection.At(3, 2) = -1.0f;
    frame.lightDirection = {0, 0, -1};
    frame.ambient = {0.1f, 0.2f, 0.3f, 1};
    frame.diffuse = {0.4f, 0.5f, 0.6f, 0.7f};
    for (int i = 0; i < 4; ++i)
        frame.clipPlane[i] = float(i + 1);
    // The piece turned a quarter about z and moved along x.
    Qov::Matrix4 piece = Translation(5, 0, 0);
    // The turn's first row is (0, -1, 0) and the move adds 5. The view changes only z, so row 0 of
    // the product stays (0, -1, 0, 5) and row 2 picks up the -10.
    piece.At(0, 0) = 0;
    piece.At(0, 1) = -1;
    piece.At(1, 0) = 1;
    piece.At(1, 1) = 0;
    chunk->WritePieceConstants(1, *program, frame, piece);
    // mv rows at 10 + 4: the view times the piece.
    ExpectNear4(program->At(14), {0, -1, 0, 5}, "mv row 0");
    ExpectNear4(program->At(17), {0, 0, 0, 1}, "mv row 3");
    ExpectNear4(program->At(16), {0, 0, 1, -10}, "mv row 2");
    ExpectNear4(program->At(7), {0, 0, -1, 1}, "proj row 3");
    ExpectNear4(program->At(3), {1, 2, 3, 4}, "clip plane");
    ExpectNear4(program->At(0), {0.1f, 0.2f, 0.3f, 1}, "ambient");
    ExpectNear4(program->At(1), {0.4f, 0.5f, 0.6f, 0.7f}, "diffuse");
    // The light direction in the piece's frame, w = 1, written last.
    ExpectNear4(program->At(67), {0, 0, -1, 1}, "light direction");
    EXPECT_EQ(program->order.back(), 67);
    EXPECT_FALSE(program->Has(10)); // no mvp in simple lighting
}

TEST(BridgeConstants, BumpLightingWritesTheMatrixCameraAndLightOfTheSlot)
{
    BridgeTest::UseLayout256();
    Held<BridgeStdChunk> chunk(new BridgeStdChunk(3, 1, 3, 0, 0));
    Held<RecordingProgram> program(new RecordingProgram());
    PieceConstantFrame frame;
    frame.kind = 2;
    frame.view = Translation(0, 0, -10);
    frame.contextMatrix = Translation(0, 0, 10); // the camera at z = 10
    frame.lightDirection = {1, 0, 0};
    chunk->WritePieceConstants(4, *program, frame, Translation(3, 0, 0));
    ExpectNear4(program->At(10 + 16), {1, 0, 0, 3}, "mvp row 0");
    // The camera stands at (0, 0, 10) and the piece at (3, 0, 0), so seen from the piece the
    // camera is at (-3, 0, 10). The light is a direction, and the move leaves it alone.
    ExpectNear4(program->At(94 + 4), {-3, 0, 10, 1}, "camera in the piece's frame");
    ExpectNear4(program->At(66 + 4), {1, 0, 0, 1}, "light direction");
    EXPECT_FALSE(program->Has(0));
    EXPECT_FALSE(program->Has(3));
}

TEST(BridgeConstants, SpotConstantsAxisSidesPositionAndRange)
{
    BridgeTest::UseLayout256();
    Held<BridgeStdChunk> chunk(new BridgeStdChunk(3, 1, 3, 0, 0));
    Held<RecordingProgram> program(new RecordingProgram());
    Qov::DisplayLight spot(Qov::DisplayLight::kSpot);
    spot.direction = {0, 0, -1};
    spot.position = {1, 2, 3};
    spot.spotCutoff = 30.0f;
    spot.range = 4.0f;
    // The matrix takes the light into the piece's frame: position x goes from 1 to 0. The axis is
    // written against the light's direction, so (0, 0, -1) becomes (0, 0, 1).
    chunk->WriteSpotConstants(2, *program, spot, Translation(-1, 0, 0));
    ExpectNear4(program->At(108 + 6), {0, 0, 1, 0}, "axis");
    const float spread = std::tan(60.0f * std::numbers::pi_v<float> / 180.0f);
    // Side vectors across the axis, scaled by tan(90 - cut-off).
    for (int r : {115, 116}) {
        const auto v = program->At(r);
        EXPECT_NEAR(v[2], 0.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(v[0], v[1]), spread, 1e-4f);
    }
    const auto s1 = program->At(116), s2 = program->At(115);
    // The two side vectors must also stand at right angles to each other, so their dot product is
    // zero.
    EXPECT_NEAR(s1[0] * s2[0] + s1[1] * s2[1], 0.0f, 1e-4f);
    ExpectNear4(program->At(80 + 2), {0, 2, 3, 1}, "light position");
    // One over the range of 4. This register has no slot added, so all pieces share it.
    ExpectNear4(program->At(2), {0.25f, 0, 0, 0}, "inverse range");
}

TEST(BridgeConstants, ABatchWritesEveryEntryInOrderWithItsSlotAndMatrix)
{
    BridgeTest::UseLayout256();
    Held<BridgeStdChunk> owner(new BridgeStdChunk(3, 1, 3, 0, 0));
    Held<BridgeStdChunk> a(new BridgeStdChunk(3, 1, 3, 0, 0));
    Held<BridgeStdChunk> b(new BridgeStdChunk(3, 1, 3, 0, 0));
    a->stress = 1.0f;
    // Each entry holds a matrix, a piece and a slot. The slots run against the list order here, so
    // writing by position instead of by slot would be noticed.
    BatchList list = {{Translation(1, 0, 0), a.ptr, 2}, {Translation(2, 0, 0), b.ptr, 0}};
    owner->SetBatch(Qov::SharedArray<uint16_t>::Create(6), &list);
    Held<Qov::RecordingDisplay> display(new Qov::RecordingDisplay());
    display->Open(nullptr);
    Held<RecordingProgram> program(new RecordingProgram());
    PieceConstantFrame frame;
    frame.stressMode = 1;
    owner->SetupPieceConstants(*program, *display, frame, Translation(9, 9, 9));
    ASSERT_TRUE(program->Has(66 + 2));
    ExpectNear4(program->At(66 + 2), {1, 0, 0, 0.5f}, "slot 2 is piece a");
    ExpectNear4(program->At(66), {0, 1, 0, 0.5f}, "slot 0 is piece b");
    // Piece a's matrix first, at slot 2, then piece b's at slot 0.
    ASSERT_GE(program->order.size(), 10u);
    // Piece a starts at 10 + 4 * 2 = 18. It writes five registers, so the sixth write is the first
    // row of piece b, at 10.
    EXPECT_EQ(program->order[0], 18);
    EXPECT_EQ(program->order[5], 10);
    EXPECT_EQ(program->registers.size(), 10u);

    // Without a batch the chunk writes slot 0 with its own matrix; an empty batch writes nothing.
    Held<RecordingProgram> alone(new RecordingProgram());
    owner->SetBatch(Qov::SharedArray<uint16_t>(), nullptr);
    owner->SetupPieceConstants(*alone, *display, frame, Translation(9, 9, 9));
    EXPECT_TRUE(alone->Has(10) && alone->Has(66));
    // An empty list is not the same as no list: the chunk is still batched, but with nothing in
    // it.
    BatchList empty;
    owner->SetBatch(Qov::SharedArray<uint16_t>(), &empty);
    Held<RecordingProgram> nothing(new RecordingProgram());
    owner->SetupPieceConstants(*nothing, *display, frame, Translation(9, 9, 9));
    EXPECT_TRUE(nothing->registers.empty());
}

// ---- bending ----

TEST(BridgeBending, StraightAndOpenEndsGiveIdentity)
{
    struct Case {
        Qov::Vector3 p0, p1, p2, p3;
    };
    const Case cases[] = {
        {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}},    // a straight chain
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}},     // a lone segment: both neighbours coincide
        {{0, 0, -5}, {0, 0, -5}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Qov::Matrix4 m0, m1;
        ComputeBendMatrices(c.p0, c.p1, c.p2, c.p3, m0, m1);
        EXPECT_TRUE(IsIdentity(m0));
        EXPECT_TRUE(IsIdentity(m1));
    }
}

TEST(BridgeBending, ARightAngleTurnsEachEndByAQuarterOfIt)
{
    // Coming up along z into p1, the segment runs along x to p2, then turns up along z again.
    Qov::Matrix4 m0, m1;
    ComputeBendMatrices({0, 0, -1}, {0, 0, 0}, {2, 0, 0}, {2, 0, 1}, m0, m1);
    // The corner is 90 degrees. Half of it, 45, falls to each of the two segments that meet there,
    // and the matrix turns by half of that again.
    EXPECT_NEAR(TurnDegrees(m0), 22.5f, 1e-3f);
    EXPECT_NEAR(TurnDegrees(m1), 22.5f, 1e-3f);
    // Both turns are about y, the axis across the bend.
    EXPECT_NEAR(m0.At(1, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(m1.At(1, 1), 1.0f, 1e-6f);
    // model0 turns about the origin; model1 keeps the far end (L, 0, 0) in place.
    EXPECT_EQ(m0.At(0, 3), 0.0f);
    Qov::Vector4 end;
    m1.Transform(Qov::Vector4(2, 0, 0, 1), end);
    EXPECT_NEAR(end.x, 2.0f, 1e-5f);
    EXPECT_NEAR(end.y, 0.0f, 1e-5f);
    EXPECT_NEAR(end.z, 0.0f, 1e-5f);
    // A first segment of a chain (p0 = p1) bends only at its far end.
    ComputeBendMatrices({0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 0, 1}, m0, m1);
    // The matrix still held the turn from the call above, so the identity must have been written
    // and not merely left in place.
    EXPECT_TRUE(IsIdentity(m0));
    EXPECT_NEAR(TurnDegrees(m1), 22.5f, 1e-3f);
}

TEST(BridgeBending, TheBendingPieceWritesItsTurnsAndScale)
{
    BridgeTest::UseLayout256();
    Held<BridgeFlexChunk> chunk(new BridgeFlexChunk(3, 1, 3, 0, 0));
    // Leaves p1 at its default, the origin, so the four points form the same corner as in the test
    // before.
    chunk->p0 = {0, 0, -1};
    chunk->p2 = {2, 0, 0};
    chunk->p3 = {2, 0, 1};
    chunk->scale = 3.0f;
    Held<RecordingProgram> program(new RecordingProgram());
    PieceConstantFrame frame;
    frame.kind = 0;
    chunk->WritePieceConstants(1, *program, frame, Qov::Matrix4());
    // Only x carries the scale, which lies along the segment. The other three components stay 1.
    ExpectNear4(program->At(150 + 1), {3, 1, 1, 1}, "scale");
    for (int r = 0; r < 3; ++r) {
        EXPECT_TRUE(program->Has(164 + 3 + r));
        EXPECT_TRUE(program->Has(206 + 3 + r));
    }
    // Three rows are written for a slot, so the register where slot 2 begins must be untouched.
    EXPECT_FALSE(program->Has(164 + 6));
    // The piece keeps the matrix it computed, and its turn matches the one ComputeBendMatrices
    // gave for these points.
    EXPECT_NEAR(TurnDegrees(chunk->model0), 22.5f, 1e-3f);
    EXPECT_TRUE(program->Has(10 + 4)); // the piece's own matrix first
}
