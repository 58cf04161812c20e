/*
 * Tests the engine's block allocator, first through its own interface and then through the global
 * new and delete that route to it. Small requests are grouped into size classes with capped free
 * lists, and large or over-aligned blocks are not kept on them. The free lists are shared by the
 * whole process, so tests that expect exact counts or addresses first empty the class they use
 * with DrainedClass. The shutdown test initialises the allocator again before it ends, so that
 * later tests find it ready.
 */
#include "Qov/KernelStandard/Memory/Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

using Qov::MemoryAllocator;

namespace
{
    // Takes every cached block of a class off its free list, so a test sees the list from empty. The blocks are
    // handed back by the destructor (beyond the cap they go to the runtime heap, which is fine).
    class DrainedClass
    {
    public:
        explicit DrainedClass(std::size_t request) : m_request(request)
        {
            // Room for more than the largest cap tested, 1025. Growing the vector in the loop
            // would itself call operator new and could disturb the lists being drained.
            m_held.reserve(2048);
            const unsigned sizeClass = static_cast<unsigned>(MemoryAllocator::ClassOf(request));
            // While the list is not empty, an allocation takes a block from it, so each turn
            // lowers the count by one until it reaches zero.
            while (MemoryAllocator::FreeCount(sizeClass) > 0)
                m_held.push_back(MemoryAllocator::Allocate(request));
        }
        ~DrainedClass()
        {
            for (void* p : m_held)
                MemoryAllocator::Release(p);
        }

    private:
        std::size_t m_request;
        std::vector<void*> m_held;
    };

    bool Aligned(const void* p, std::size_t alignment) { return reinterpret_cast<std::uintptr_t>(p) % alignment == 0; }
}

TEST(MemoryAllocator, SizeClassesAndCaps)
{
    struct Case
    {
        std::size_t request;
        std::uint64_t sizeClass;
    };
    // Class c serves up to 8c - 4 bytes, as four bytes of each block are set aside. A request of
    // 12 fits class 2 (16 - 4), 13 needs class 3, and 0 is served as class 1. The pairs sit on
    // either side of such borders.
    const Case cases[] = {{0, 1}, {1, 1}, {4, 1}, {5, 2}, {12, 2}, {13, 3}, {1004, 126}, {1012, 127}, {1013, 128}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(MemoryAllocator::ClassOf(c.request), c.sizeClass) << c.request;
        void* p = MemoryAllocator::Allocate(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Aligned(p, 16)) << c.request;
        EXPECT_EQ(MemoryAllocator::ClassOfBlock(p), c.sizeClass) << c.request;
        // The whole promised size is writable (the sanitizer builds check this).
        std::memset(p, 0xA5, c.sizeClass * 8 - 4);
        MemoryAllocator::Release(p);
    }
    // The three values fit 1024 / class + 1 in whole numbers: 1024 / 127 is 8, giving 9. Small
    // classes may therefore cache many more blocks than big ones.
    EXPECT_EQ(MemoryAllocator::CapOf(1), 1025u);
    EXPECT_EQ(MemoryAllocator::CapOf(2), 513u);
    EXPECT_EQ(MemoryAllocator::CapOf(127), 9u);
    MemoryAllocator::Release(nullptr);
}

TEST(MemoryAllocator, LargestSmallClassIsCachedAndLargeBlocksAreNot)
{
    // 1012 bytes is the top of class 127, the last cached class; one byte more falls in class 128.
    DrainedClass drained(1012);
    void* small = MemoryAllocator::Allocate(1012);
    MemoryAllocator::Release(small);
    EXPECT_EQ(MemoryAllocator::FreeCount(127), 1u);
    EXPECT_EQ(MemoryAllocator::Allocate(1012), small);
    EXPECT_EQ(MemoryAllocator::FreeCount(127), 0u);
    // Puts the block back so the count is 1 again; the large release below must leave it at 1.
    MemoryAllocator::Release(small);

    void* large = MemoryAllocator::Allocate(1013);
    EXPECT_EQ(MemoryAllocator::ClassOfBlock(large), 128u);
    MemoryAllocator::Release(large);
    EXPECT_EQ(MemoryAllocator::FreeCount(127), 1u);
}

TEST(MemoryAllocator, CapBoundsTheFreeListAndReuseIsLastReleasedFirst)
{
    DrainedClass drained(1);
    const unsigned cap = MemoryAllocator::CapOf(1);
    // One block more than the list can hold. At over 8000 bytes, the vector's own storage lies far
    // outside class 1 and does not upset the count.
    std::vector<void*> blocks(cap + 1);
    for (void*& p : blocks)
        p = MemoryAllocator::Allocate(1);
    for (void* p : blocks)
        MemoryAllocator::Release(p);
    EXPECT_EQ(MemoryAllocator::FreeCount(1), cap);

    // The block released last beyond the cap went back to the heap; the cached ones return newest first, for
    // any request of the class.
    const std::size_t requests[] = {0, 1, 2, 3, 4};
    // With a cap of 1025, blocks[1025] did not fit, so the first allocation returns blocks[1024],
    // the next blocks[1023], and so on down to blocks[1020].
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(MemoryAllocator::Allocate(requests[i]), blocks[cap - 1 - i]) << i;
    for (unsigned i = 0; i < 5; ++i)
        MemoryAllocator::Release(blocks[cap - 5 + i]);
}

TEST(MemoryAllocator, BlocksReleasedOnOneThreadAreReusedOnAnother)
{
    DrainedClass drained(200);
    void* released = nullptr;
    // Joining before the second thread starts puts the release strictly before the allocation. The
    // same address can then come back only if the free list is shared between threads.
    std::thread([&] {
        released = MemoryAllocator::Allocate(200);
        MemoryAllocator::Release(released);
    }).join();
    void* reused = nullptr;
    std::thread([&] { reused = MemoryAllocator::Allocate(200); }).join();
    EXPECT_EQ(reused, released);
    MemoryAllocator::Release(reused);
}

TEST(MemoryAllocator, ConcurrentUseKeepsEveryBlockPrivate)
{
    // Each thread fills its blocks with its own pattern and checks it before release: a block handed to two
    // owners at once, or a corrupted free list, shows up as a foreign byte or a crash.
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::atomic<int> corrupt{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t, &corrupt] {
            std::uint32_t seed = 12345u + static_cast<std::uint32_t>(t);
            std::vector<std::pair<unsigned char*, std::size_t>> live;
            live.reserve(64);
            for (int round = 0; round < kRounds; ++round)
            {
                seed = seed * 1664525u + 1013904223u;
                // Sizes from 0 to 1099 cross the border at 1012, so cached and uncached blocks are
                // mixed.
                const std::size_t size = (seed >> 8) % 1100;
                auto* p = static_cast<unsigned char*>(MemoryAllocator::Allocate(size));
                // Patterns run from 1 to 4, so zeroed memory also counts as foreign.
                std::memset(p, t + 1, size);
                live.emplace_back(p, size);
                // The low two bits of seed are zero in one round of four, so the list grows by
                // three blocks every four rounds. Once it reaches 64, each round releases one,
                // which keeps it within the reserved space.
                if (live.size() == 64 || (seed & 3) == 0)
                {
                    const std::size_t victim = (seed >> 20) % live.size();
                    auto [q, n] = live[victim];
                    for (std::size_t i = 0; i < n; ++i)
                        if (q[i] != t + 1)
                        {
                            ++corrupt;
                            break;
                        }
                    MemoryAllocator::Release(q);
                    // Fills the gap with the last entry, so removal costs the same wherever the
                    // victim sits.
                    live[victim] = live.back();
                    live.pop_back();
                }
            }
            for (auto [q, n] : live)
                MemoryAllocator::Release(q);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(corrupt.load(), 0);
}

TEST(MemoryAllocator, AlignedBlocks)
{
    for (std::size_t alignment : {8u, 16u, 32u, 64u, 4096u})
    {
        void* p = MemoryAllocator::AllocateAligned(100, alignment);
        ASSERT_NE(p, nullptr) << alignment;
        EXPECT_TRUE(Aligned(p, alignment)) << alignment;
        std::memset(p, 0x5A, 100);
        // Aligned blocks go back through the same Release as ordinary ones; the caller does not
        // have to remember which kind it holds.
        MemoryAllocator::Release(p);
    }
    // 48 is not a power of two, so it is refused, not rounded.
    EXPECT_EQ(MemoryAllocator::AllocateAligned(100, 48), nullptr);
}

TEST(MemoryAllocator, FailureYieldsNull)
{
    EXPECT_EQ(MemoryAllocator::Allocate(SIZE_MAX), nullptr);
    // This size is itself representable, but adding the header and rounding up would wrap past
    // SIZE_MAX to a small number and yield a block far too short.
    EXPECT_EQ(MemoryAllocator::Allocate(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(MemoryAllocator::AllocateAligned(SIZE_MAX - 8, 64), nullptr);
}

TEST(MemoryAllocator, WorksAcrossInitAndShutdown)
{
    EXPECT_TRUE(MemoryAllocator::IsInitialised());
    MemoryAllocator::Shutdown();
    // Allocating and releasing must work even after Shutdown, since objects may still be created
    // or destroyed that late.
    void* p = MemoryAllocator::Allocate(24);
    EXPECT_NE(p, nullptr);
    MemoryAllocator::Release(p);
    MemoryAllocator::Init();
    EXPECT_TRUE(MemoryAllocator::IsInitialised());
}

#if !defined(QOV_SANITIZE)
TEST(GlobalOperators, NewAndDeleteGoThroughTheAllocator)
{
    auto* single = new int(7);
    EXPECT_TRUE(MemoryAllocator::CarriesHeader(single));
    EXPECT_EQ(MemoryAllocator::ClassOfBlock(single), MemoryAllocator::ClassOf(sizeof(int)));
    delete single;

    auto* array = new char[2000];
    EXPECT_TRUE(MemoryAllocator::CarriesHeader(array));
    EXPECT_EQ(MemoryAllocator::ClassOfBlock(array), MemoryAllocator::ClassOf(2000));
    delete[] array;

    struct alignas(64) Wide
    {
        char bytes[64];
    };
    // An alignment of 64 exceeds what plain new promises, so the compiler picks the align_val_t
    // overload. Its blocks carry one special class mark in place of a size class.
    auto* wide = new Wide;
    EXPECT_TRUE(Aligned(wide, 64));
    EXPECT_EQ(MemoryAllocator::ClassOfBlock(wide), MemoryAllocator::kAlignedClass);
    delete wide;
}
#endif

TEST(GlobalOperators, FailureThrowsOrYieldsNull)
{
    // Sizes no heap can serve, hidden from the compiler so it does not reason about them.
    volatile std::size_t huge = SIZE_MAX / 2 + 1;
    // The results are kept, or g++ may drop an allocation nobody uses, and with it the throw.
    void* volatile kept = nullptr;
    EXPECT_THROW(kept = ::operator new(huge), std::bad_alloc);
    EXPECT_THROW(kept = ::operator new[](huge), std::bad_alloc);
    EXPECT_THROW(kept = ::operator new(huge, std::align_val_t(64)), std::bad_alloc);
    // Each throw left its assignment undone, so the pointer still holds its initial null.
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new(huge, std::align_val_t(64), std::nothrow), nullptr);
}
