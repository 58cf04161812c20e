// The "ARB", "NVidiaBasic" and "NVidiaExcal" vertex-buffer managers on the scripted driver: the dynamic ring and
// its exact fit, the budgets and their options, static buffers and their release, compaction, the size classes,
// and the fences set and waited on.
#include "ScriptedDisplayFixture.h"

#include "Qov/RenderOpenGL/ExVertexBufferManagerOpenGL.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGLARB.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGLNV.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Qov;

namespace
{
    // A manager made directly (not through the plugin system) and initialised on an opened scripted display.
    template <class M>
    struct Managed
    {
        QovTest::ScriptedDisplay d;
        Options options;
        M* manager = new M();
        bool initialised = false;

        explicit Managed(const std::string& words, const std::string& extensions = "")
        {
            d.driver.extensions += " GL_ARB_vertex_buffer_object GL_NV_vertex_array_range GL_NV_fence " + extensions;
            d.core.options->Parse(" -VBO -noHwTnL");   // the display keeps "NoHardware" for itself
            if (!d.Open())
                return;
            options.Parse(words.c_str());
            d.driver.ClearCalls();
            d.driver.layerCalls.clear();
            initialised = manager->Initialise(d.display, &options);
        }

        ~Managed()
        {
            manager->PluginInstance::Release();
        }

        M* operator->() const { return manager; }
    };

    std::vector<uint8_t> Bytes(size_t n) { return std::vector<uint8_t>(n, 7); }
}

TEST(ArbBufferManager, DynamicRingCountAndExactFit)
{
    {
        Managed<VertexBufferManagerOpenGLARB> m(" -NumDynamicVertexBuffers=9");
        ASSERT_TRUE(m.initialised);
        EXPECT_EQ(m->GetDynamicBufferCount(), 4u);
        EXPECT_EQ(m.d.driver.CountCalls("glBufferDataARB(GL_ARRAY_BUFFER_ARB, 1081344, null, GL_DYNAMIC_DRAW_ARB)"), 4u);
        EXPECT_EQ(m->GetBudgetLeft(), 10485760u - 4 * 1081344u);
        EXPECT_EQ(m->GetStatistics().staticCapacity, m->GetBudgetLeft());
        EXPECT_EQ(m->GetDynamicBuffer(3).next, 0u);
        EXPECT_EQ(m->GetUsedMemory(), 4 * 1081344u);
    }
    {
        Managed<VertexBufferManagerOpenGLARB> m(" -NumDynamicVertexBuffers=0");
        ASSERT_TRUE(m.initialised);
        VertexType* type = m.d->GetVertexType(3);
        auto data = Bytes(16);
        int out = 1;
        EXPECT_FALSE(m->SetDynamicVertices(type, data.data(), 1, out, true));
        EXPECT_EQ(m.d.driver.CallsStartingWith("glBufferSubDataARB").size(), 0u);
    }
    Managed<VertexBufferManagerOpenGLARB> m(" -DynamicVertexBufferSize=96");
    ASSERT_TRUE(m.initialised);
    VertexType* type = m.d->GetVertexType(3);   // "PC", 16 bytes
    auto data = Bytes(16 * 7);
    int out = 1;
    m.d.driver.ClearCalls();
    ASSERT_TRUE(m->SetDynamicVertices(type, data.data(), 4, out, true));
    EXPECT_EQ(out, 0);
    EXPECT_EQ(m.d.driver.CountCalls("glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, 64, ptr)"), 1u);
    EXPECT_EQ(m.d.driver.CountCalls("glVertexPointer(3, GL_FLOAT, 16, 0)"), 1u);
    // 32 more bytes fill the buffer exactly: the write moves to the next one.
    ASSERT_TRUE(m->SetDynamicVertices(type, data.data(), 2, out, true));
    EXPECT_EQ(m->GetCurrentDynamic(), 1u);
    EXPECT_EQ(m->GetDynamicBuffer(1).offset, 32u);
    EXPECT_EQ(m.d.driver.CountCalls("glBindBufferARB(GL_ARRAY_BUFFER_ARB, " +
                                    std::to_string(m->GetDynamicBuffer(1).name) + ")"),
              1u);
    EXPECT_EQ(m.d.driver.CountCalls("glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, 32, ptr)"), 1u);
    EXPECT_EQ(m->GetStatistics().dynamicSwaps, 1u);
    // Longer than a dynamic buffer: refused, never split.
    EXPECT_FALSE(m->SetDynamicVertices(type, data.data(), 7, out, true));
    const VertexBufferStatistics& s = m->GetStatistics();
    EXPECT_EQ(s.dynamicUploads, 2u);
    EXPECT_EQ(s.dynamicBytes, 96u);
    EXPECT_EQ(s.smallestUpload, 32u);
    EXPECT_EQ(s.largestUpload, 0u);   // the first upload set only the smallest; the second was smaller still
    m->DiscardDynamic();
    ASSERT_TRUE(m->SetDynamicVertices(type, data.data(), 1, out, false));
    EXPECT_EQ(m->GetCurrentDynamic(), 0u);
    m->EndFrame();
    EXPECT_EQ(m->GetStatistics().lastDynamicUploads, 3u);
    EXPECT_EQ(m->GetStatistics().lastDynamicSwaps, 2u);
}

TEST(ArbBufferManager, BudgetStaticBuffersAndIndices)
{
    {
        Managed<VertexBufferManagerOpenGLARB> m(" -MaxAGPVertexBufferSize=99999999 -MaxAGP=2.5");
        ASSERT_TRUE(m.initialised);
        EXPECT_EQ(m->GetBudget(), 2621440u);
    }
    {
        // Not even the dynamic buffers fit: the manager cannot be used.
        Managed<VertexBufferManagerOpenGLARB> m(" -MaxAGPVertexBufferSize=1000000");
        EXPECT_FALSE(m.initialised);
    }
    Managed<VertexBufferManagerOpenGLARB> m(" -MaxAGPVertexBufferSize=2200000");
    ASSERT_TRUE(m.initialised);
    uint32_t left = m->GetBudgetLeft();
    ASSERT_EQ(left, 2200000u - 2 * 1081344u);
    EXPECT_EQ(m->CreateVertexBuffer(left / 16 + 1, 16), nullptr);   // beyond the budget
    StaticVertexBuffer* vertices = m->CreateVertexBuffer(100, 16);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(m->GetBudgetLeft(), left - 1600);
    EXPECT_EQ(m->GetStatistics().staticInUse, 1600u);
    // A GL error as the storage is made: no buffer, its name deleted, the budget untouched.
    m.d.driver.errors = {GL::GL_NO_ERROR, 0x0505};
    EXPECT_EQ(m->CreateVertexBuffer(10, 16), nullptr);
    EXPECT_EQ(m.d.driver.CallsStartingWith("glDeleteBuffersARB").size(), 1u);
    EXPECT_EQ(m->GetBudgetLeft(), left - 1600);

    VertexType* type = m.d->GetVertexType(3);
    auto data = Bytes(1600);
    int out = 0;
    m.d.driver.ClearCalls();
    ASSERT_TRUE(m->SetVertices(type, vertices, data.data(), 100, false, out, true));   // not loaded: filled
    ASSERT_TRUE(m->SetVertices(type, vertices, data.data(), 100, false, out, true));   // loaded: not again
    EXPECT_EQ(m.d.driver.CallsStartingWith("glBufferSubDataARB").size(), 1u);
    EXPECT_EQ(m.d.driver.CountCalls("glVertexPointer(3, GL_FLOAT, 16, 0)"), 2u);
    EXPECT_FALSE(m->SetVertices(type, vertices, data.data(), 101, true, out, true));   // does not fit
    EXPECT_TRUE(m->FillBuffer(type, vertices, data.data(), 100));
    EXPECT_EQ(m->GetStatistics().staticUploads, 2u);

    StaticVertexBuffer* indices = m->CreateIndexBuffer(6, false);
    ASSERT_NE(indices, nullptr);
    const uint16_t list[7] = {0, 1, 2, 2, 1, 3, 4};
    EXPECT_EQ(m->BindIndices(indices, list, 6, false, out), 0);
    EXPECT_EQ(m->BindIndices(indices, list, 7, false, out), -1);   // more indices than the buffer holds
    EXPECT_EQ(m->UnbindIndices(5), 5);
    EXPECT_EQ(m.d.driver.CallsStartingWith("glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0)").size(), 1u);

    vertices->AddRef();
    StaticVertexBuffer* copy = vertices;
    m->ReleaseVertexBuffer(copy);   // one of two references
    EXPECT_EQ(copy, vertices);
    EXPECT_EQ(m->GetStaticBufferCount(), 2u);
    m->ReleaseVertexBuffer(vertices);
    EXPECT_EQ(vertices, nullptr);
    m->ReleaseIndexBuffer(indices);
    EXPECT_EQ(m->GetStaticBufferCount(), 0u);
    EXPECT_EQ(m->GetBudgetLeft(), left);
    EXPECT_EQ(m->GetStatistics().staticInUse, 0u);
}

TEST(NvBufferManager, RangeAllocationBudgetAndMinimum)
{
    {
        Managed<VertexBufferManagerOpenGLNV> m("");
        m.d.driver.vertexMemoryLimit = 7 * 1048576;
        m.d.driver.layerCalls.clear();
        m.d.driver.ClearCalls();
        auto* late = new VertexBufferManagerOpenGLNV();
        ASSERT_TRUE(late->Initialise(m.d.display, &m.options));
        EXPECT_EQ(m.d.driver.layerCalls,
                  (std::vector<std::string>{"AllocateVertexMemory 10485760", "AllocateVertexMemory 9437184",
                                            "AllocateVertexMemory 8388608", "AllocateVertexMemory 7340032"}));
        EXPECT_EQ(late->GetBudget(), 7340032u);
        EXPECT_EQ(m.d.driver.CallsStartingWith("glVertexArrayRangeNV(7340032,").size(), 1u) << m.d.driver.calls[0];
        EXPECT_EQ(late->GetStatistics().staticCapacity, 7340032u - 2 * 1081344u);
        // Two dynamic buffers with a fence each; only the second starts set.
        EXPECT_EQ(m.d.driver.CallsStartingWith("glGenFencesNV").size(), 2u);
        EXPECT_EQ(m.d.driver.CallsStartingWith("glSetFenceNV").size(), 1u);
        late->PluginInstance::Release();
        EXPECT_EQ(m.d.driver.layerCalls.back(), "FreeVertexMemory");
    }
    {
        Managed<VertexBufferManagerOpenGLNV> m(" -MinAGP=12");
        EXPECT_FALSE(m.initialised);
        EXPECT_EQ(m->GetMinimum(), 12u * 1048576u);
        EXPECT_TRUE(m.d.driver.layerCalls.empty());   // nothing was even asked for
    }
    {
        // Every size down to the minimum fails: no budget at all.
        Managed<VertexBufferManagerOpenGLNV> m("");
        m.d.driver.vertexMemoryLimit = 100;
        auto* late = new VertexBufferManagerOpenGLNV();
        EXPECT_FALSE(late->Initialise(m.d.display, &m.options));
        EXPECT_EQ(late->GetBudget(), 0u);
        late->PluginInstance::Release();
    }
}

TEST(NvBufferManager, ReleaseNewestAndOlderAndCompaction)
{
    Managed<VertexBufferManagerOpenGLNV> m(" -MaxAGP=4");
    ASSERT_TRUE(m.initialised);
    uint8_t* start = m->GetCursor();
    StaticVertexBuffer* a = m->CreateVertexBuffer(100, 10);
    StaticVertexBuffer* b = m->CreateVertexBuffer(200, 10);
    StaticVertexBuffer* c = m->CreateVertexBuffer(300, 10);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(m->GetStaticStart(), start);
    EXPECT_EQ(m->GetCursor(), start + 6000);
    uint32_t freeBefore = m->GetFreeBytes();

    // An older buffer: only the fragmentation grows.
    m->ReleaseVertexBuffer(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(m->GetStatistics().fragmentation, 2000u);
    EXPECT_EQ(m->GetCursor(), start + 6000);
    // The newest: its memory and the hole before it come back at once.
    m->ReleaseVertexBuffer(c);
    EXPECT_EQ(m->GetStatistics().fragmentation, 0u);
    EXPECT_EQ(m->GetCursor(), start + 1000);
    EXPECT_EQ(m->GetFreeBytes(), freeBefore + 5000);
    m->ReleaseVertexBuffer(a);
    EXPECT_EQ(m->GetCursor(), start);
    EXPECT_EQ(m->GetStatistics().staticInUse, 0u);

    // Compaction: one buffer per frame, then all at once.
    auto data = Bytes(3000);
    VertexType* type = m.d->GetVertexType(3);
    int out = 0;
    StaticVertexBuffer* list[4];
    for (uint32_t i = 0; i < 4; ++i)
    {
        list[i] = m->CreateVertexBuffer(10 * (i + 1), 16);
        ASSERT_TRUE(m->SetVertices(type, list[i], data.data(), 10 * (i + 1), false, out, false));
    }
    m->ReleaseVertexBuffer(list[0]);
    EXPECT_EQ(m->GetStatistics().fragmentation, 160u);
    auto record = [](StaticVertexBuffer* buffer) { return static_cast<VertexBufferManagerOpenGLNV::StaticBufferData*>(buffer); };
    m->EndFrame();   // one step: the first that moves, and no further
    EXPECT_EQ(record(list[1])->address, start);
    EXPECT_EQ(record(list[1])->notLoaded, 1);
    EXPECT_EQ(record(list[2])->notLoaded, 0);
    EXPECT_EQ(m->GetStatistics().bufferMoves, 1u);
    EXPECT_EQ(m->GetStatistics().fragmentation, 160u);
    m->Compact();
    EXPECT_EQ(record(list[2])->address, start + 320);
    EXPECT_EQ(record(list[3])->address, start + 320 + 480);
    EXPECT_EQ(m->GetCursor(), start + 320 + 480 + 640);
    EXPECT_EQ(m->GetStatistics().fragmentation, 0u);
    EXPECT_EQ(m->GetStatistics().bufferMoves, 3u);
    EXPECT_EQ(record(list[3])->notLoaded, 1);
    // A moved buffer is filled again at its next use.
    m.d.driver.ClearCalls();
    uint32_t uploads = m->GetStatistics().staticUploads;
    ASSERT_TRUE(m->SetVertices(type, list[3], data.data(), 40, false, out, true));
    EXPECT_EQ(m->GetStatistics().staticUploads, uploads + 1);
    EXPECT_EQ(record(list[3])->notLoaded, 0);
    m->Compact();   // nothing moved since: no work
    EXPECT_EQ(m->GetStatistics().bufferMoves, 3u);
    for (int i = 1; i < 4; ++i)
        m->ReleaseVertexBuffer(list[i]);
}

TEST(NvBufferManager, FencesIndicesAndThreads)
{
    Managed<VertexBufferManagerOpenGLNV> m(" -DynamicVertexBufferSize=64");
    ASSERT_TRUE(m.initialised);
    VertexType* type = m.d->GetVertexType(3);
    auto data = Bytes(64);
    int out = 0;
    // The second dynamic buffer is still busy when the writer comes to it.
    m.d.driver.busyFences.insert(m->GetDynamicBuffer(1).fence);
    m.d.driver.ClearCalls();
    ASSERT_TRUE(m->SetDynamicVertices(type, data.data(), 4, out, true));   // exactly full: moves on
    EXPECT_EQ(m.d.driver.calls.front(),
              "glSetFenceNV(" + std::to_string(m->GetDynamicBuffer(0).fence) + ", GL_ALL_COMPLETED_NV)");
    EXPECT_EQ(m.d.driver.CountCalls("glFinishFenceNV(" + std::to_string(m->GetDynamicBuffer(1).fence) + ")"), 1u);
    EXPECT_EQ(m->GetStatistics().dynamicWaits, 1u);
    EXPECT_EQ(m->GetStatistics().dynamicSwaps, 1u);
    EXPECT_EQ(std::memcmp(m->GetDynamicBuffer(1).address, data.data(), 64), 0);

    StaticVertexBuffer* buffer = m->CreateVertexBuffer(4, 16);
    auto* record = static_cast<VertexBufferManagerOpenGLNV::StaticBufferData*>(buffer);
    m.d.driver.busyFences.insert(record->fence);
    ASSERT_TRUE(m->SetVertices(type, buffer, data.data(), 4, false, out, true));
    EXPECT_EQ(m->GetStatistics().staticWaits, 1u);
    EXPECT_EQ(record->waitCount, 1u);
    EXPECT_EQ(std::memcmp(record->address, data.data(), 64), 0);
    m.d.driver.ClearCalls();
    m->DrawCompleteStatic(buffer);
    m->DrawCompleteStatic(nullptr);
    m->DrawCompleteDynamic(type);
    EXPECT_EQ(m.d.driver.calls,
              std::vector<std::string>{"glSetFenceNV(" + std::to_string(record->fence) + ", GL_ALL_COMPLETED_NV)"});

    // Indices stay in the caller's memory, forced or not; index buffers are one shared placeholder.
    const uint16_t list[3] = {0, 1, 2};
    StaticVertexBuffer* i1 = m->CreateIndexBuffer(3, false);
    StaticVertexBuffer* i2 = m->CreateIndexBuffer(30, true);
    EXPECT_EQ(i1, i2);
    EXPECT_EQ(m->BindIndices(i1, list, 3, true, out), reinterpret_cast<intptr_t>(list));
    EXPECT_EQ(m->BindIndices(i1, list, 3, false, out), reinterpret_cast<intptr_t>(list));
    m->ReleaseIndexBuffer(i1);
    m->ReleaseIndexBuffer(i2);
    EXPECT_EQ(i1, nullptr);

    // Released on another thread: its fence is left alone.
    m.d.driver.ClearCalls();
    std::thread([&] { m->ReleaseVertexBuffer(buffer); }).join();
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(m.d.driver.CallsStartingWith("glDeleteFencesNV").size(), 0u);
}

TEST(ExBufferManager, SizeClassesSplitMergeAndTheCursor)
{
    Managed<ExVertexBufferManagerOpenGL> m(" -MaxAGP=4");
    ASSERT_TRUE(m.initialised);
    EXPECT_EQ(m->GetSpare().Count(), ExVertexBufferManagerOpenGL::kSpareRecords);
    EXPECT_EQ(m->GetSizeClass(16).GetBlockSize(), 16777216u);
    EXPECT_EQ(m->Allocate(16777217), nullptr);

    AllocatorBlock* small = m->Allocate(300);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->blockSize, 512u);
    EXPECT_EQ(small->sizeClass, 1u);
    EXPECT_EQ(small->requestedSize, 300u);
    // The most recently carved block goes back to the never-used part.
    uint8_t* cursor = m->GetCursor();
    m->Free(small, true);
    EXPECT_EQ(m->GetCursor(), cursor - 512);
    EXPECT_EQ(m->GetFreeByAddress().Count(), 0u);

    // Two adjacent free 256-byte blocks merge; a 256-byte block beside a free 512-byte one does not.
    AllocatorBlock* a = m->Allocate(256);
    AllocatorBlock* b = m->Allocate(256);
    AllocatorBlock* c = m->Allocate(512);
    AllocatorBlock* d = m->Allocate(256);
    AllocatorBlock* end = m->Allocate(256);   // keeps the others off the cursor
    uint8_t* base = a->address;
    m->Free(a, true);
    m->Free(b, true);
    ASSERT_EQ(m->GetFreeByAddress().Count(), 1u);
    EXPECT_EQ(m->GetFreeByAddress().First()->blockSize, 512u);
    EXPECT_EQ(m->GetFreeByAddress().First()->sizeClass, 1u);
    EXPECT_EQ(m->GetSizeClass(1).Count(), 1u);
    m->Free(d, true);   // 256 after the allocated 512: alone
    EXPECT_EQ(m->GetFreeByAddress().Count(), 2u);
    m->Free(c, true);   // 512 between a free 512 and a free 256: merges to 1024 at the base, the 256 stays
    ASSERT_EQ(m->GetFreeByAddress().Count(), 2u);
    EXPECT_EQ(m->GetFreeByAddress().First()->address, base);
    EXPECT_EQ(m->GetFreeByAddress().First()->blockSize, 1024u);
    EXPECT_EQ(m->GetSizeClass(2).Count(), 1u);
    EXPECT_EQ(m->GetSizeClass(1).Count(), 0u);
    EXPECT_EQ(m->GetSizeClass(0).Count(), 1u);
    m->Free(end, true);   // at the cursor: back to the never-used part; the free 256 before it stays listed
    EXPECT_EQ(m->GetFreeByAddress().Count(), 2u);
}

TEST(ExBufferManager, SplittingAFreeBlockLeavesPiecesInAddressOrder)
{
    Managed<ExVertexBufferManagerOpenGL> m(" -MaxAGP=4");
    ASSERT_TRUE(m.initialised);
    AllocatorBlock* big = m->Allocate(4096);
    AllocatorBlock* after = m->Allocate(256);
    ASSERT_TRUE(big && after);
    uint8_t* base = big->address;
    m->Free(big, true);
    EXPECT_EQ(m->GetLargestFreeClass(), 4u);
    AllocatorBlock* piece = m->Allocate(256);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->address, base);
    EXPECT_EQ(piece->blockSize, 256u);
    std::vector<std::pair<long, uint32_t>> free;
    for (AllocatorBlock* f = m->GetFreeByAddress().First(); f; f = m->GetFreeByAddress().Next(f))
        free.emplace_back(f->address - base, f->blockSize);
    EXPECT_EQ(free, (std::vector<std::pair<long, uint32_t>>{{256, 2048}, {2304, 1024}, {3328, 512}, {3840, 256}}));
    EXPECT_EQ(m->GetFreeByAddress().TotalSize(), 3840u);
    // A 1,000-byte request now takes the free 1,024-byte block.
    AllocatorBlock* kilo = m->Allocate(1000);
    EXPECT_EQ(kilo->address - base, 2304);
}

TEST(ExBufferManager, RangeStaticBuffersAndFences)
{
    Managed<ExVertexBufferManagerOpenGL> probe("");
    probe.d.driver.vertexMemoryLimit = 10485760 - 524288;
    probe.d.driver.extensions += " GL_NV_vertex_array_range2";
    probe.d.driver.layerCalls.clear();
    auto* m = new ExVertexBufferManagerOpenGL();
    ASSERT_TRUE(m->Initialise(probe.d.display, &probe.options));
    EXPECT_EQ(probe.d.driver.layerCalls.size(), 3u);
    EXPECT_EQ(m->GetBudget(), 10485760u - 524288u);
    EXPECT_EQ(probe.d.driver.CallsStartingWith("glVertexArrayRangeNV(9961472,").size(), 1u);
    EXPECT_EQ(probe->GetRangeForm(), GL::GL_VERTEX_ARRAY_RANGE_NV);
    EXPECT_EQ(m->GetRangeForm(), GL::GL_VERTEX_ARRAY_RANGE_WITHOUT_FLUSH_NV);

    VertexType* type = probe.d->GetVertexType(3);
    auto data = Bytes(64);
    int out = 0;
    StaticVertexBuffer* buffer = m->CreateVertexBuffer(4, 16);
    auto* record = static_cast<ExVertexBufferManagerOpenGL::StaticBufferData*>(buffer);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->block->blockSize, 256u);
    probe.d.driver.ClearCalls();
    ASSERT_TRUE(m->SetVertices(type, buffer, data.data(), 4, false, out, true));
    EXPECT_EQ(probe.d.driver.CountCalls("glFinishFenceNV(" + std::to_string(record->fence) + ")"), 1u);
    EXPECT_EQ(std::memcmp(record->address, data.data(), 64), 0);
    EXPECT_FALSE(m->SetVertices(type, buffer, data.data(), 5, true, out, true));   // beyond the requested size
    EXPECT_EQ(m->GetStatistics().staticUploads, 0u);   // static uploads are not counted here

    // Fences come from the draw-complete operations: the buffer's, or the current dynamic buffer's.
    probe.d.driver.ClearCalls();
    m->DrawCompleteStatic(buffer);
    m->DrawCompleteStatic(nullptr);
    m->DrawCompleteDynamic(type);
    std::string dynamicFence = "glSetFenceNV(" + std::to_string(m->GetDynamicBuffer(0).fence) + ", GL_ALL_COMPLETED_NV)";
    EXPECT_EQ(probe.d.driver.calls,
              (std::vector<std::string>{"glSetFenceNV(" + std::to_string(record->fence) + ", GL_ALL_COMPLETED_NV)",
                                        dynamicFence, dynamicFence}));
    m->ReleaseVertexBuffer(buffer);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(m->GetAllocated().Count(), 0u);
    m->PluginInstance::Release();
    EXPECT_EQ(probe.d.driver.layerCalls.back(), "FreeVertexMemory");
}
