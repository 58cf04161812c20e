#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/KernelStandard/Memory/SharedRef.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Qov::ReferenceCount;
using Qov::SharedRef;

namespace
{
    // Records the last release instead of deleting, so tests can watch it.
    struct Probe : ReferenceCount
    {
        int lastReleased = 0;

    protected:
        void LastReleased() override { ++lastReleased; }
    };

    // Keeps the default last release, which destroys the object.
    struct Doomed : ReferenceCount
    {
        int* destroyed = nullptr;
        explicit Doomed(int* d) : destroyed(d) {}
        ~Doomed() override { ++*destroyed; }
    };
}

TEST(ReferenceCount, LastReleaseCallsLastReleasedOnce)
{
    Probe p;
    EXPECT_EQ(p.RefCount(), 1);
    p.AddRef();
    EXPECT_FALSE(p.Release());
    EXPECT_EQ(p.lastReleased, 0);
    EXPECT_TRUE(p.Release());
    EXPECT_EQ(p.lastReleased, 1);
    EXPECT_EQ(p.RefCount(), 0);
}

TEST(ReferenceCount, DefaultLastReleaseDestroysAndCopiesStartFresh)
{
    int destroyed = 0;
    auto* p = new Doomed(&destroyed);
    p->AddRef();
    p->AddRef();
    auto* copy = new Doomed(*p);  // a copy made from a shared object belongs to its maker alone
    EXPECT_EQ(copy->RefCount(), 1);
    EXPECT_TRUE(copy->Release());
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(p->Release());
    EXPECT_FALSE(p->Release());
    EXPECT_TRUE(p->Release());
    EXPECT_EQ(destroyed, 2);
}

TEST(ReferenceCount, ConcurrentAddAndReleaseKeepTheCount)
{
    Probe p;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&p] {
            for (int i = 0; i < 20000; ++i)
            {
                p.AddRef();
                p.Release();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(p.RefCount(), 1);
    EXPECT_EQ(p.lastReleased, 0);
}

TEST(SharedRef, CopiesAssignmentsAndReleases)
{
    Probe p;  // the creator's reference stays with the test
    {
        SharedRef<Probe> a(&p);
        EXPECT_EQ(p.RefCount(), 2);
        SharedRef<Probe> b = a;
        EXPECT_EQ(p.RefCount(), 3);
        b = a;  // another handle of the same object
        a = a;  // self-assignment
        EXPECT_EQ(p.RefCount(), 3);
        b.Release();
        EXPECT_EQ(b.Get(), nullptr);
        b.Release();  // a second release of a cleared handle drops nothing
        EXPECT_EQ(p.RefCount(), 2);
        SharedRef<Probe> c = std::move(a);
        EXPECT_EQ(a.Get(), nullptr);
        EXPECT_EQ(p.RefCount(), 2);
    }
    EXPECT_EQ(p.RefCount(), 1);
    EXPECT_EQ(p.lastReleased, 0);
}

TEST(SharedRef, SelfAssignmentOfTheLastReferenceKeepsTheObject)
{
    int destroyed = 0;
    auto* p = new Doomed(&destroyed);
    auto ref = SharedRef<Doomed>::Adopt(p);
    EXPECT_EQ(p->RefCount(), 1);
    ref.Assign(ref.Get());
    ref = ref;
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(p->RefCount(), 1);
    ref = nullptr;
    EXPECT_EQ(destroyed, 1);
}

namespace
{
    // Diamond over a virtual counted base: both paths share one count.
    struct Left : virtual ReferenceCount {};
    struct Right : virtual ReferenceCount {};
    struct Both : Left, Right
    {
        int* destroyed = nullptr;
        ~Both() override { ++*destroyed; }
    };
}

TEST(SharedRef, VirtualBaseSharesOneCount)
{
    int destroyed = 0;
    auto* both = new Both;
    both->destroyed = &destroyed;
    {
        auto owner = SharedRef<Both>::Adopt(both);
        SharedRef<Left> l(both);
        SharedRef<Right> r(both);
        EXPECT_EQ(both->RefCount(), 3);
        l = SharedRef<Left>();
        EXPECT_EQ(both->RefCount(), 2);
    }
    EXPECT_EQ(destroyed, 1);
}
