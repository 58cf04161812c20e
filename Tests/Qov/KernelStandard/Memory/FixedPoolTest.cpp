/*
 * Exercises a pool that hands out equal-sized slots cut from chunks: how it works out the slot
 * size, how it refuses sizes that overflow, which slot it reuses next, when it gives a chunk back,
 * and whether threads can share it. The reuse test is one long sequence in which each expected
 * count rests on the allocations and frees before it, so its steps cannot be reordered.
 */
#include "Qov/KernelStandard/Memory/FixedPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using namespace Qov;

TEST(FixedPool, SlotIsThePointerWordAndTheObjectRoundedToTheAlignment)
{
    struct Case
    {
        size_t objectSize, alignment, slotSize, usedAlignment;
    };
    const Case cases[] = {
        {16, 4, 24, 4},   // 16 + 8
        {16, 0, 24, 8},   // alignment 0 becomes 8
        {16, 6, 24, 8},   // not a power of two
        {16, 16, 32, 16},
        {1, 1, 9, 1},
        {0, 32, 32, 32},  // at least the alignment
        {100, 64, 128, 64},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.objectSize << " aligned " << c.alignment);
        // Five slots to a chunk and twelve objects make the pool cut three chunks, so alignment
        // and distinct addresses are checked across chunk borders too.
        FixedPool pool(c.objectSize, 5, c.alignment);
        EXPECT_EQ(pool.GetSlotSize(), c.slotSize);
        EXPECT_EQ(pool.GetAlignment(), c.usedAlignment);
        std::vector<void*> objects;
        for (int i = 0; i < 12; ++i)
        {
            void* object = pool.Allocate();
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % c.usedAlignment, 0u);
            std::memset(object, 0xAB, c.objectSize);  // the whole object is usable
            objects.push_back(object);
        }
        std::sort(objects.begin(), objects.end());
        // Once sorted, an address handed out twice would sit next to itself.
        EXPECT_EQ(std::adjacent_find(objects.begin(), objects.end()), objects.end());
        for (void* object : objects)
            pool.Free(object);
    }
}

TEST(FixedPool, SizesNoChunkCanHoldFailEveryAllocation)
{
    // With a 64-bit size_t the slot is 2^63 + 8 bytes, and four of them wrap round to 32, so an
    // unchecked product would pass for a tiny chunk.
    FixedPool hugeObjects(SIZE_MAX / 2, 4, 8);
    EXPECT_EQ(hugeObjects.Allocate(), nullptr);
    // Here the slot is a modest 24 bytes and the count alone pushes the product past SIZE_MAX.
    FixedPool hugeChunks(16, SIZE_MAX / 16, 8);
    EXPECT_EQ(hugeChunks.Allocate(), nullptr);
    EXPECT_EQ(hugeChunks.GetChunkCount(), 0u);
}

TEST(FixedPool, FreedSlotsAreReusedAndEmptyChunksReleased)
{
    constexpr size_t kPerChunk = 4;
    FixedPool pool(24, kPerChunk, 8);
    std::vector<void*> first;
    for (size_t i = 0; i < kPerChunk; ++i)
        first.push_back(pool.Allocate());
    pool.Allocate();  // cuts a second chunk, which becomes current
    EXPECT_EQ(pool.GetChunkCount(), 2u);

    // A slot freed in the full chunk is taken once the current chunk's never-used slots are gone.
    pool.Free(first[2]);
    EXPECT_EQ(pool.GetFreeCount(), 1u);
    std::vector<void*> rest;
    // Starts at 1 because the unnamed allocation above already took one of the second chunk's four
    // slots.
    for (size_t i = 1; i < kPerChunk; ++i)
    {
        rest.push_back(pool.Allocate());
        EXPECT_NE(rest.back(), first[2]);
    }
    EXPECT_EQ(pool.Allocate(), first[2]);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    EXPECT_EQ(pool.GetChunkCount(), 2u);

    // Freeing every object of a chunk releases it.
    for (void* object : first)
        pool.Free(object);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    // The slots freed in the released chunk must leave the free count with it, or a later
    // allocation could return memory that is gone.
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    pool.Free(nullptr);

    pool.Free(rest[0]);
    pool.Free(rest[1]);
    EXPECT_EQ(pool.Allocate(), rest[1]) << "the most recently freed slot comes first";
    EXPECT_EQ(pool.Allocate(), rest[0]);
    // Objects are still live in the remaining chunk; Clear drops it regardless, so the pointers in
    // rest must not be used or freed afterwards.
    pool.Clear();
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    EXPECT_NE(pool.Allocate(), nullptr) << "a cleared pool starts again";
}

TEST(FixedPool, ThreadsNeverShareALiveObject)
{
    FixedPool pool(sizeof(uint64_t) * 3, 16, 8);
    constexpr int kThreads = 4;
    constexpr int kRounds = 4000;
    std::vector<std::thread> threads;
    // One counter per thread, each written only by its own thread and read after the joins, so no
    // lock is needed.
    std::vector<int> corrupted(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            std::vector<uint64_t*> held;
            uint32_t state = 12345u + static_cast<uint32_t>(t);
            for (int round = 0; round < kRounds; ++round)
            {
                state = state * 1103515245u + 12345u;
                // An empty list forces an allocation, which keeps the modulo below from dividing
                // by zero; 40 held objects force a free.
                if (held.size() < 40 && (held.empty() || (state >> 16) % 3 != 0))
                {
                    auto* object = static_cast<uint64_t*>(pool.Allocate());
                    // Thread number in the high half, round in the low half: a foreign write shows
                    // in the high half, a torn one as three unequal words.
                    const uint64_t mark = (uint64_t(t) << 32) | uint64_t(round);
                    object[0] = object[1] = object[2] = mark;
                    held.push_back(object);
                }
                else
                {
                    const size_t index = (state >> 8) % held.size();
                    uint64_t* object = held[index];
                    if (object[0] != object[1] || object[1] != object[2] || (object[0] >> 32) != uint64_t(t))
                        ++corrupted[static_cast<size_t>(t)];
                    held[index] = held.back();
                    held.pop_back();
                    pool.Free(object);
                }
            }
            for (uint64_t* object : held)
            {
                if ((object[0] >> 32) != uint64_t(t))
                    ++corrupted[static_cast<size_t>(t)];
                pool.Free(object);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(corrupted[static_cast<size_t>(t)], 0) << "thread " << t;
    // Everything was freed: at most the chunk still being cut remains.
    EXPECT_LE(pool.GetChunkCount(), 1u);
}
