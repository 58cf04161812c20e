/*
 * Exercises the manager that keeps vertex and index buffers in system memory. Initialise turns the
 * options into a memory budget and buffer sizes. Buffers are then created, filled through
 * SetVertices, BindIndices or FillBuffer, and given back through the release calls until no live
 * buffer is left. Successful loads feed upload statistics that EndFrame closes off frame by frame.
 * One test reaches the manager through an opened display, to check how geometry chunks share a
 * buffer.
 */
#include "RenderTestSupport.h"

#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/VertexBufferManager.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Qov;

TEST(VertexBufferManager, BudgetAndSizesFromTheOptions)
{
    // MaxAGP counts megabytes and MaxAGPVertexBufferSize counts bytes, so 2.5 becomes 2.5 *
    // 1048576 = 2621440. Negative values and nan end at 0. Large values stop at 4095 megabytes,
    // because 4096 would be 2^32 bytes and no longer fit the 32-bit budget.
    struct Row
    {
        const char* options;
        uint32_t budget;
        uint32_t dynamicSize;
    } rows[] = {
        {"", 10485760, 1081344},
        {"MaxAGPVertexBufferSize=5000 DynamicVertexBufferSize=4096", 5000, 4096},
        {"MaxAGP=2.5 MaxAGPVertexBufferSize=5000", 2621440, 1081344},   // the megabytes win
        {"MaxAGP=-1", 0, 1081344},
        {"MaxAGP=nan", 0, 1081344},
        {"MaxAGP=1e30", 4095u * 1048576u, 1081344},
        {"MaxAGP=inf", 4095u * 1048576u, 1081344},
        {"MaxAGP=4095", 4095u * 1048576u, 1081344},
        {"MaxAGPVertexBufferSize=-7", 0, 1081344},
    };
    for (const Row& r : rows)
    {
        Options options;
        QovTest::ParseOptions(options, r.options);
        SystemMemoryVertexBufferManager manager;
        ASSERT_TRUE(manager.Initialise(nullptr, &options));
        EXPECT_EQ(manager.GetBudget(), r.budget) << r.options;
        EXPECT_EQ(manager.GetDynamicBufferSize(), r.dynamicSize) << r.options;
        // These sizes are the same in each row, so none of the options above may change them.
        EXPECT_EQ(manager.GetStaticBufferSize(), 450560u);
        EXPECT_EQ(manager.GetDynamicIndexBufferSize(), 65535u);
        EXPECT_EQ(manager.GetStaticIndexBufferSize(), 30000u);
        EXPECT_EQ(manager.GetUsedMemory(), 0u);
    }
}

TEST(VertexBufferManager, UploadStatisticsAndFrames)
{
    SystemMemoryVertexBufferManager manager;
    ASSERT_TRUE(manager.Initialise(nullptr, nullptr));
    // Held by reference, so the checks below see each later upload without fetching the statistics
    // again.
    const VertexBufferStatistics& s = manager.GetStatistics();
    // The smallest size starts at the highest 32-bit value, so whatever comes first is smaller and
    // replaces it.
    EXPECT_EQ(s.smallestUpload, 0xFFFFFFFFu);
    manager.CountUpload(false, 100);   // the first upload sets only the smallest
    EXPECT_EQ(s.smallestUpload, 100u);
    EXPECT_EQ(s.largestUpload, 0u);
    manager.CountUpload(true, 400);
    manager.CountUpload(true, 50);
    EXPECT_EQ(s.largestUpload, 400u);
    EXPECT_EQ(s.smallestUpload, 50u);
    EXPECT_EQ(s.dynamicUploads, 2u);
    EXPECT_EQ(s.dynamicBytes, 450u);
    EXPECT_EQ(s.staticUploads, 1u);
    manager.EndFrame();
    EXPECT_EQ(s.lastDynamicUploads, 2u);
    EXPECT_EQ(s.lastDynamicBytes, 450u);
    EXPECT_EQ(s.lastStaticBytes, 100u);
    // EndFrame moves the frame's counts into the "last" fields and starts new ones, while the
    // totals run on. After this upload the last frame has one static and no dynamic upload, but
    // the static total is 100 + 8 = 108 bytes.
    manager.CountUpload(false, 8);
    manager.EndFrame();
    EXPECT_EQ(s.lastDynamicUploads, 0u);
    EXPECT_EQ(s.lastStaticUploads, 1u);
    EXPECT_EQ(s.staticBytes, 108u);
    EXPECT_EQ(manager.GetFrames(), 2u);
}

TEST(VertexBufferManager, StaticBuffersAreCountedAndLoadOnce)
{
    SystemMemoryVertexBufferManager manager;
    StaticVertexBuffer* buffer = manager.CreateVertexBuffer(4, 12);
    ASSERT_NE(buffer, nullptr);
    // The byte size, 0x7FFFFFFF * 64, is far beyond 32 bits. Creation has to refuse it instead of
    // making a small buffer from a wrapped product.
    EXPECT_EQ(manager.CreateVertexBuffer(0x7FFFFFFF, 64), nullptr);
    EXPECT_EQ(manager.CreateVertexBuffer(4, 0), nullptr);
    float first[12] = {1, 2, 3}, second[12] = {7, 8, 9};
    // Starts at a value other than 0, so the check after the call proves that SetVertices wrote
    // it.
    int out = 5;
    ASSERT_TRUE(manager.SetVertices(nullptr, buffer, first, 4, false, out, false));
    EXPECT_EQ(out, 0);
    ASSERT_TRUE(manager.SetVertices(nullptr, buffer, second, 4, false, out, false));   // loaded: kept
    EXPECT_EQ(static_cast<const float*>(SystemMemoryVertexBufferManager::DataOf(buffer))[0], 1.0f);
    ASSERT_TRUE(manager.SetVertices(nullptr, buffer, second, 4, true, out, false));    // forced
    EXPECT_EQ(static_cast<const float*>(SystemMemoryVertexBufferManager::DataOf(buffer))[0], 7.0f);
    // Three calls but two uploads: the call that kept the loaded data does not count.
    EXPECT_EQ(manager.GetStatistics().staticUploads, 2u);

    StaticVertexBuffer* indices = manager.CreateIndexBuffer(3, false);
    const uint16_t list[3] = {0, 1, 2};
    // The result is an address: the buffer's own storage when the indices were loaded, the
    // caller's list when there is no buffer, and -1 when the list is too long.
    intptr_t where = manager.BindIndices(indices, list, 3, true, out);
    EXPECT_EQ(where, reinterpret_cast<intptr_t>(SystemMemoryVertexBufferManager::DataOf(indices)));
    EXPECT_EQ(manager.BindIndices(indices, list, 4, true, out), -1);   // does not fit
    EXPECT_EQ(manager.BindIndices(nullptr, list, 3, true, out), reinterpret_cast<intptr_t>(list));

    buffer->AddRef();
    StaticVertexBuffer* held = buffer;
    // Each call drops one reference, and the handle is cleared only with the last one. The live
    // count goes by buffers, not references, so it is still two with the index buffer.
    manager.ReleaseVertexBuffer(buffer);   // one of two references: the handle stays
    EXPECT_EQ(buffer, held);
    EXPECT_EQ(manager.GetLiveBuffers(), 2u);
    manager.ReleaseVertexBuffer(buffer);
    EXPECT_EQ(buffer, nullptr);
    manager.ReleaseIndexBuffer(indices);
    EXPECT_EQ(manager.GetLiveBuffers(), 0u);
}

TEST(VertexBufferManager, ChunkCopiesHoldTheirOwnReferences)
{
    // A copy that outlives its original still draws from live buffers.
    QovTest::OpenedDisplay d;
    auto* original = new GeometryChunkPacked(18, 3, 1, 3, 1, GeometryChunk::PrimitiveFlag(kPrimTriangles));
    ASSERT_TRUE(original->Upload(*d.display));
    GeometryChunkPacked* copy = original->Clone();
    ASSERT_EQ(copy->GetVertexBuffer(), original->GetVertexBuffer());
    StaticVertexBuffer* shared = copy->GetVertexBuffer();
    // Clone shares the vertex buffer and takes a reference of its own, so releasing the original
    // lowers the count from 2 to 1 and frees nothing the copy needs.
    EXPECT_EQ(shared->RefCount(), 2);
    original->Release();
    EXPECT_EQ(shared->RefCount(), 1);
    EXPECT_NE(SystemMemoryVertexBufferManager::DataOf(copy->GetVertexBuffer()), nullptr);
    copy->Release();
    EXPECT_EQ(static_cast<SystemMemoryVertexBufferManager*>(d->GetVertexBufferManager())->GetLiveBuffers(), 0u);
}

TEST(VertexBufferManager, FillBufferLoadsVerticesOrIndicesForcedAndRefusesWhatDoesNotFit)
{
    SystemMemoryVertexBufferManager manager;
    VertexType* type = NewPredefinedVertexType(0);
    StaticVertexBuffer* vertices = manager.CreateVertexBuffer(2, 12);
    StaticVertexBuffer* indices = manager.CreateIndexBuffer(3, false);
    const float first[6] = {1, 2, 3, 4, 5, 6}, second[6] = {9};
    const uint16_t list[4] = {2, 1, 0, 3};
    // A vertex type marks the data as vertices, and a null type marks it as indices.
    ASSERT_TRUE(manager.FillBuffer(type, vertices, first, 2));
    ASSERT_TRUE(manager.FillBuffer(type, vertices, second, 2));   // forced, though loaded
    EXPECT_EQ(static_cast<const float*>(SystemMemoryVertexBufferManager::DataOf(vertices))[0], 9.0f);
    ASSERT_TRUE(manager.FillBuffer(nullptr, indices, list, 3));
    EXPECT_EQ(static_cast<const uint16_t*>(SystemMemoryVertexBufferManager::DataOf(indices))[0], 2u);
    // The buffer has room for two vertices and the array holds just two, so the refusal must come
    // before any copying. Refused calls are left out of the upload count below.
    EXPECT_FALSE(manager.FillBuffer(type, vertices, first, 3));
    EXPECT_FALSE(manager.FillBuffer(nullptr, indices, list, 4));
    EXPECT_EQ(manager.GetStatistics().staticUploads, 3u);
    manager.ReleaseVertexBuffer(vertices);
    manager.ReleaseIndexBuffer(indices);
    type->Release();
}
