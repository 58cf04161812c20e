/*
 * These tests check how a chunk of vertices and indices reaches the display and how its vertex
 * data is shared, changed and derived from other chunks. The drawing tests upload and draw through
 * a display that logs its calls, then compare the log and the recorded draws with the chunk's own
 * pointers, counts and flags. The others need no drawing: they write components through strided
 * pointers, run a transfer from a source chunk into a target, and read the target back. Chunks are
 * reference counted, and those that own device buffers are released while the display still
 * exists.
 */
#include "RenderTestSupport.h"

#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/VertexBufferManager.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Qov;

namespace
{
    // The sizes used below follow from this layout: 12 bytes of position, 4 of packed colour and 8
    // of texture coordinates.
    constexpr int kPCT = 18; // position, colour, texture coordinates: 24 bytes

    // Makes one indexed triangle. The flags passed in are joined with the primitive kind, so a
    // test can start with change flags already set. The vertex values are left as constructed, and
    // the projection tests rely on those being zero.
    GeometryChunkPacked* Triangles(uint32_t flags = 0)
    {
        auto* chunk = new GeometryChunkPacked(kPCT, 3, 1, 3, 1, GeometryChunk::PrimitiveFlag(kPrimTriangles) | flags);
        uint16_t* idx = chunk->GetIndicesForWrite();
        idx[0] = 0;
        idx[1] = 1;
        idx[2] = 2;
        return chunk;
    }

    // Steps to a vertex by the component's stride, as positions lie interleaved with the other
    // components. It asks for write access, so on a chunk that shares its array with a clone even
    // a read through this pointer separates the two.
    float* Position(GeometryChunk& chunk, uint32_t v)
    {
        ComponentAccess a = chunk.GetComponentForWrite(kVcPosition);
        return reinterpret_cast<float*>(a.data + v * a.stride);
    }
}

TEST(GeometryChunk, UploadAndDrawSendTheRecordsAndClearTheChangeFlags)
{
    QovTest::OpenedDisplay d;
    GeometryChunkPacked* chunk = Triangles(GeometryChunk::kVerticesChanged | GeometryChunk::kIndicesChanged |
                                           GeometryChunk::kCreatorBit);
    EXPECT_EQ(chunk->GetStride(), 24u);
    ASSERT_TRUE(chunk->Upload(*d.display));
    // The vertex buffer is made for 3 records of 24 bytes, and the index buffer for 3 indices.
    EXPECT_EQ(d->calls, (std::vector<std::string>{"AllocateVertexBuffer 3 24", "AllocateIndexBuffer 3 0"}));
    chunk->Draw(*d.display);
    ASSERT_EQ(d->indexedDraws.size(), 1u);
    const DrawIndexedRecord& r = d->indexedDraws[0];
    EXPECT_EQ(r.vertexType, d->GetVertexType(kPCT));
    EXPECT_EQ(r.primitiveKind, kPrimTriangles);
    EXPECT_EQ(r.primitiveCount, 1u);
    EXPECT_EQ(r.vertexCount, 3u);
    EXPECT_EQ(r.indexCount, 3u);
    EXPECT_EQ(r.vertexBuffer, chunk->GetVertexBuffer());
    EXPECT_EQ(r.indexBuffer, chunk->GetIndexBuffer());
    EXPECT_EQ(r.vertexBufferFlags, 1u | 1u << 8);
    // Bits 17 and 25 of the flags at the time of the draw, moved down by 17 into bits 8 and up.
    EXPECT_EQ(r.indexBufferFlags, 1u | 0x101u << 8);
    // Both flags were set at construction and must read false once the data has gone out with the
    // draw.
    EXPECT_FALSE(chunk->IsChanged());
    EXPECT_FALSE(chunk->AreIndicesChanged());
    // Empties the log so that the comparison below sees just the calls made by the release.
    d->ClearLog();
    chunk->Release(); // frees its buffers through the display that made them
    EXPECT_EQ(d->calls, (std::vector<std::string>{"FreeVertexBuffer", "FreeIndexBuffer"}));
    // The calls alone would not show a leak, so the manager's own count of live buffers is checked
    // too. The cast relies on the test display using the heap manager.
    EXPECT_EQ(static_cast<HeapVertexBufferManager*>(d->GetVertexBufferManager())->GetLiveBuffers(), 0u);
}

// With client arrays the display reads the chunk's own memory, so Upload succeeds without creating
// a buffer and the draw record holds the chunk's pointers. Nothing was sent to a buffer, so the
// change flag stays set.
TEST(GeometryChunk, ClientStaticChunksDrawFromMemoryAndKeepTheirFlags)
{
    QovTest::OpenedDisplay d;
    GeometryChunkPacked* chunk = Triangles(GeometryChunk::kVerticesChanged);
    chunk->SetStatic();
    chunk->SetClientArrays(false);
    EXPECT_FALSE(chunk->IsDeviceDataValid());
    ASSERT_TRUE(chunk->Upload(*d.display));
    EXPECT_TRUE(d->calls.empty()); // neither a vertex nor an index buffer
    chunk->Draw(*d.display);
    ASSERT_EQ(d->clientDraws.size(), 1u);
    EXPECT_EQ(d->clientDraws[0].vertexData, chunk->GetVertexData());
    EXPECT_EQ(d->clientDraws[0].indexData, chunk->GetIndices());
    EXPECT_TRUE(chunk->IsChanged());

    // A chunk without vertices or indices must not reach the display at all.
    auto* empty = new GeometryChunkPacked(kPCT, 0, 0, 0, 0, 0);
    d->ClearLog();
    empty->Draw(*d.display);
    EXPECT_TRUE(d->calls.empty());
    empty->Release();

    // Prepared draws: bound once, drawn as often as wanted.
    chunk->SetVertexType(d->GetVertexType(kPCT));
    ASSERT_TRUE(chunk->PrepareDraw(*d.display, nullptr, 0));
    chunk->DrawPrepared(*d.display);
    // Replaces the chunk's own count and kind for this one draw: the log shows 7 lines here after
    // the 1 triangle of the plain prepared draw.
    chunk->DrawPreparedWith(*d.display, 7, kPrimLines);
    EXPECT_TRUE(chunk->EndPrepared(*d.display));
    EXPECT_EQ(d->preparedDraws, (std::vector<std::pair<int32_t, uint32_t>>{{kPrimTriangles, 1}, {kPrimLines, 7}}));
    chunk->Release();
}

TEST(GeometryChunk, ClonesShareArraysUntilWritten)
{
    GeometryChunkPacked* first = Triangles();
    Position(*first, 1)[0] = 5.0f;
    GeometryChunkPacked* clone = first->Clone();
    // Compared through the reading getters, because asking for write access would already end the
    // sharing.
    EXPECT_EQ(clone->GetVertexData(), first->GetVertexData());
    EXPECT_EQ(clone->GetIndices(), first->GetIndices());
    // Writing to the clone gives it arrays of its own first, vertices and indices separately, so
    // the first chunk keeps 5 and index 0.
    Position(*clone, 1)[0] = 9.0f;
    clone->GetIndicesForWrite()[0] = 2;
    EXPECT_EQ(Position(*first, 1)[0], 5.0f);
    EXPECT_EQ(first->GetIndices()[0], 0);
    EXPECT_EQ(clone->GetIndices()[0], 2);
    clone->SetIndexCount(0);
    EXPECT_EQ(clone->GetIndexCount(), 0u);
    // An index count of 0 still leaves one element in the array behind it, so the array's size
    // must not be taken for the index count.
    EXPECT_EQ(clone->IndexArray().Count(), 1u);
    EXPECT_EQ(clone->FindOrAddUserData(7), 0);
    // Asking again for the same id returns the slot made the first time, not a second one.
    EXPECT_EQ(clone->FindOrAddUserData(7), 0);
    float m[16] = {1};
    EXPECT_TRUE(clone->SetUserData(7, m, 16));
    // SetUserData fills a slot that exists and does not add one: id 8 was never added, so the call
    // fails.
    EXPECT_FALSE(clone->SetUserData(8, m, 16));
    first->Release();
    clone->Release();
}

TEST(GeometryChunk, AlphaAndTransfers)
{
    QovTest::OpenedDisplay d;
    GeometryChunkPacked* chunk = Triangles();
    ComponentAccess colour = chunk->GetComponentForWrite(kVcColour);
    ASSERT_NE(colour.data, nullptr);
    uint32_t packed = 0xFF336699u;
    for (int v = 0; v < 3; ++v)
        std::memcpy(colour.data + v * colour.stride, &packed, 4);
    chunk->SetVertexAlpha(*d.display, 0.5f);
    // Vertex 1 is read to show that the change goes beyond the first record. 0.5 * 255 is cut to
    // 127, so the top byte becomes 0x7F while the colour below it stays 0x336699.
    std::memcpy(&packed, colour.data + colour.stride, 4);
    EXPECT_EQ(packed, 0x7F336699u);
    EXPECT_TRUE(chunk->IsChanged());

    float* a = Position(*chunk, 0);
    float* b = Position(*chunk, 1);
    a[0] = 0.1f, a[1] = 0.2f, a[2] = 0.3f;
    // These decimals have no exact binary form, so blending all the way from a to b could miss b
    // by a rounding step. The bytewise comparison below therefore demands that the end of the edge
    // gives b itself.
    b[0] = 1.7f, b[1] = -2.3f, b[2] = 0.9f;
    auto* target = new GeometryChunkPacked(kPCT, 2, 0, 0, 0, 0);
    // The chunks have no normals, so that entry must be passed over without disturbing the kinds
    // after it.
    std::vector<int32_t> kinds = {kVcPosition, kVcNormal, kVcTexCoord0};
    float at[3] = {b[0], b[1], b[2]};
    target->InterpolateAlongEdge(*chunk, 0, 1, 0, at, kinds);
    EXPECT_EQ(std::memcmp(Position(*target, 0), b, 12), 0); // exactly b
    float mid[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    target->InterpolateAlongEdge(*chunk, 0, 1, 1, mid, kinds);
    EXPECT_NEAR(Position(*target, 1)[0], mid[0], 1e-5f);
    target->CopyVertices(*chunk, 0, 1, 1, kinds);
    EXPECT_EQ(std::memcmp(Position(*target, 1), a, 12), 0);
    // All the weight lies on the third corner, so the target must take over vertex 2 unchanged.
    float weights[3] = {0, 0, 1};
    target->InterpolateInTriangleRange(*chunk, 0, 1, 2, weights, 0, 1, kinds);
    EXPECT_EQ(Position(*target, 0)[0], Position(*chunk, 2)[0]);
    // Source vertex 1 is scaled into target vertex 0: -2.3 * 2 = -4.6. Doubling a float is exact,
    // so no tolerance is needed.
    float factor = 2.0f;
    target->ScaleVertexRange(*chunk, 1, &factor, 0, 1, kinds);
    EXPECT_EQ(Position(*target, 0)[1], -4.6f);
    // A kind only one side has is left alone; vertices out of range change nothing.
    target->CopyVertices(*chunk, 5, 0, 1, kinds);
    EXPECT_EQ(Position(*target, 0)[1], -4.6f);
    target->Release();
    chunk->Release();
}

TEST(GeometryChunk, DebugDrawingDrawsLinesOnlyWhenSwitchedOn)
{
    QovTest::OpenedDisplay d;
    GeometryChunkPacked* chunk = Triangles();
    chunk->DrawDebug(*d.display);
    EXPECT_TRUE(d->calls.empty());
    d->SetDebugSwitches(1 | 8);
    // Lighting is switched on first so that the debug drawing has a state to turn off. The log is
    // then cleared, which makes its first and last entries those of DrawDebug: lighting off before
    // the lines, texturing back on after them.
    d->EnableLightingCached(true);
    d->ClearLog();
    chunk->DrawDebug(*d.display);
    // One draw for the triangle's edges and one for the axes, each with 3 lines of 2 vertices.
    ASSERT_EQ(d->arrayDraws.size(), 2u);
    EXPECT_EQ(d->arrayDraws[0].primitiveKind, kPrimLines);
    EXPECT_EQ(d->arrayDraws[0].vertexCount, 6u); // three edges of one triangle
    EXPECT_EQ(d->arrayDraws[0].vertexType, d->GetVertexType(3));
    EXPECT_EQ(d->arrayDraws[1].vertexCount, 6u); // three axes
    EXPECT_EQ(d->calls.front(), "EnableLighting 0");
    EXPECT_EQ(d->calls.back(), "EnableTexture 1");
    chunk->Release();
}

// The edge runs from x = 0 to x = 4 and the coordinate u from 0 to 1. A target at x = 1 lies a
// quarter of the way along and gets u = 0.25; one at x = 4 must get exactly the end value.
TEST(GeometryChunk, ProjectOntoEdgePlacesTargetsByTheirPositions)
{
    GeometryChunkPacked* source = Triangles();
    float* a = Position(*source, 0);
    float* b = Position(*source, 1);
    b[0] = 4.0f;
    ComponentAccess tex = source->GetComponentForWrite(kVcTexCoord0);
    reinterpret_cast<float*>(tex.data + tex.stride)[0] = 1.0f; // u of b
    auto* target = new GeometryChunkPacked(kPCT, 2, 0, 0, 0, 0);
    Position(*target, 0)[0] = 1.0f;
    Position(*target, 1)[0] = 4.0f;
    target->ProjectOntoEdge(*source, 0, 1, {kVcTexCoord0});
    ComponentAccess out = target->GetComponent(kVcTexCoord0);
    EXPECT_FLOAT_EQ(reinterpret_cast<float*>(out.data)[0], 0.25f);
    EXPECT_EQ(reinterpret_cast<float*>(out.data + out.stride)[0], 1.0f);
    EXPECT_EQ(a[0], 0.0f);
    target->Release();
    source->Release();
}

// The corners are (0,0,0), (4,0,0) and (0,4,0). The point (1,2,5) has its foot at (1,2,0), which
// gives b the weight 1/4, c the weight 2/4 and a the remaining 1/4, hence u = 0.25 and v = 0.5.
TEST(GeometryChunk, ProjectIntoTriangleTakesWeightsFromTheFootOfTheNormal)
{
    GeometryChunkPacked* source = Triangles();
    Position(*source, 1)[0] = 4.0f;
    Position(*source, 2)[1] = 4.0f;
    ComponentAccess tex = source->GetComponentForWrite(kVcTexCoord0);
    reinterpret_cast<float*>(tex.data + tex.stride)[0] = 1.0f;         // u of b
    reinterpret_cast<float*>(tex.data + 2 * tex.stride)[1] = 1.0f;     // v of c
    auto* target = new GeometryChunkPacked(kPCT, 1, 0, 0, 0, 0);
    float* p = Position(*target, 0);
    p[0] = 1.0f;
    p[1] = 2.0f;
    p[2] = 5.0f; // off the plane: only its foot on the plane counts
    target->ProjectIntoTriangle(*source, 0, 1, 2, {kVcTexCoord0});
    ComponentAccess out = target->GetComponent(kVcTexCoord0);
    EXPECT_FLOAT_EQ(reinterpret_cast<float*>(out.data)[0], 0.25f);
    EXPECT_FLOAT_EQ(reinterpret_cast<float*>(out.data)[1], 0.5f);

    // A triangle without area has no normal: the target keeps its values.
    reinterpret_cast<float*>(target->GetComponentForWrite(kVcTexCoord0).data)[0] = 9.0f;
    // Naming vertex 1 twice makes two corners coincide, so the area is zero and the weights would
    // need a division by zero.
    target->ProjectIntoTriangle(*source, 0, 1, 1, {kVcTexCoord0});
    EXPECT_EQ(reinterpret_cast<float*>(target->GetComponent(kVcTexCoord0).data)[0], 9.0f);
    target->Release();
    source->Release();
}
