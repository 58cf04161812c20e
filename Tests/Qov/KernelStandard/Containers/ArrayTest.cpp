#include "Qov/KernelStandard/Containers/Array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Qov::Array;

namespace
{
    // Appends in the given batch sizes and records the capacity after each batch.
    template <uint32_t N>
    std::vector<uint32_t> CapacitiesAfter(const std::vector<uint32_t>& batches)
    {
        Array<int, N> a;
        std::vector<uint32_t> caps;
        int next = 0;
        for (uint32_t n : batches)
        {
            std::vector<int> items(n);
            for (int& v : items)
                v = next++;
            a.Append(items.data(), n);
            caps.push_back(a.Capacity());
        }
        for (int i = 0; i < next; ++i)
            EXPECT_EQ(a[uint32_t(i)], i) << "element " << i << " lost in growth";
        EXPECT_EQ(a.Count(), uint32_t(next));
        return caps;
    }
}

TEST(Array, GrowsToNextMultipleOfStepStrictlyAboveNeed)
{
    // 128 elements fill capacity 128 exactly; the 129th moves to 256, not to 129 or 384.
    std::vector<uint32_t> ones(129, 1);
    auto caps = CapacitiesAfter<128>(ones);
    EXPECT_EQ(caps.front(), 128u);
    EXPECT_EQ(caps[127], 128u);
    EXPECT_EQ(caps[128], 256u);

    // A batch whose end lands exactly on a multiple still gets a full step of headroom.
    EXPECT_EQ(CapacitiesAfter<3>({3}), (std::vector<uint32_t>{6}));
    EXPECT_EQ(CapacitiesAfter<3>({1, 1, 1, 1}), (std::vector<uint32_t>{3, 3, 3, 6}));
    EXPECT_EQ(CapacitiesAfter<20>({0, 19, 1, 25}), (std::vector<uint32_t>{0, 20, 20, 60}));
    EXPECT_EQ(CapacitiesAfter<4>({9}), (std::vector<uint32_t>{12}));
}

TEST(Array, ReserveAddsExactlyAndKeepsElements)
{
    Array<int, 10> a;
    a.Reserve(0);
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
    const int values[] = {7, 8, 9};
    a.Append(values, 3);
    EXPECT_EQ(a.Capacity(), 10u);
    a.Reserve(5);
    EXPECT_EQ(a.Capacity(), 15u);
    ASSERT_EQ(a.Count(), 3u);
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(a[2], 9);
}

// g++ 12 sees the moved strings' short-buffer copies as reaching past a string once the growth path is inlined
// here (a false alarm: the test runs clean under AddressSanitizer).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
TEST(Array, ElementsWithConstructorsSurviveGrowth)
{
    // Strings that own heap memory must be moved, not duplicated as raw bytes, when the storage grows.
    Array<std::string, 3> a;
    for (int i = 0; i < 10; ++i)
        a.Append(std::string(40, char('a' + i)));
    ASSERT_EQ(a.Count(), 10u);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(a[i], std::string(40, char('a' + i)));
    a.ClearDestroying();
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Capacity(), 0u);
}
#pragma GCC diagnostic pop

namespace
{
    struct Tracked
    {
        static inline int destroyed = 0;
        int id = 0;
        Tracked(int i) : id(i) {}
        Tracked(const Tracked&) = default;
        virtual ~Tracked() { ++destroyed; }
    };

    struct Counted : Qov::ReferenceCount
    {
        static inline int freed = 0;
        ~Counted() override { ++freed; }
    };
}

TEST(Array, ClearDestroyingAndClearDeleting)
{
    {
        Tracked::destroyed = 0;
        Array<Tracked, 4> a;
        for (int i = 0; i < 5; ++i)
            a.Append(Tracked(i));
        Tracked::destroyed = 0;  // the temporaries above
        a.ClearDestroying();
        EXPECT_EQ(Tracked::destroyed, 5);
        EXPECT_EQ(a.Count(), 0u);
    }
    {
        Counted::freed = 0;
        auto* shared = new Counted;
        shared->AddRef();  // a second holder keeps it alive
        auto* sole = new Counted;
        Array<Counted*, 4> a;
        Counted* items[] = {shared, nullptr, sole};
        a.Append(items, 3);
        a.ClearDeleting();
        EXPECT_EQ(Counted::freed, 1) << "only the object whose last reference the array held goes";
        EXPECT_EQ(shared->RefCount(), 1);
        EXPECT_EQ(a.Count(), 0u);
        EXPECT_EQ(a.Capacity(), 0u);
        shared->Release();
        EXPECT_EQ(Counted::freed, 2);
    }
    {
        Counted::freed = 0;
        Array<Qov::OwnedObject<Counted>, 4> a;
        a.Append(Qov::OwnedObject<Counted>(new Counted));
        EXPECT_EQ(Counted::freed, 0);
        a.ClearDeleting();
        EXPECT_EQ(Counted::freed, 1);
    }
}

TEST(Array, IteratorWalksByIndexAndEndsAtNull)
{
    Array<int, 4> a;
    EXPECT_TRUE(a.Begin().IsEnd());
    const int values[] = {3, 1, 4};
    a.Append(values, 3);
    std::vector<int> seen;
    auto it = a.Begin();
    for (; !it.IsEnd(); it.Next())
        seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<int>{3, 1, 4}));
    EXPECT_EQ(it, (Array<int, 4>::Iterator()));
    EXPECT_EQ(it.Index(), 0u);
}
