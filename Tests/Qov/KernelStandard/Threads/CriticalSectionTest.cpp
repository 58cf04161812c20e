/*
 * Checks CriticalSection and its holder ScopedLock, mostly by asking from a second thread whether
 * the lock is free. The owner can't answer that itself, because a recursive lock lets it in again.
 * The tests cover recursion depth, giving up after a time limit, exclusion under contention, and
 * release by scope or by hand.
 */
#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Threads/ScopedLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qov;

namespace
{
    // Whether another thread could take the lock right now.
    bool OtherThreadCanLock(SyncObject& lock)
    {
        bool taken = false;
        // Joining at once keeps the captured references valid and makes the result readable
        // without further synchronisation. The probing thread gives back what it took, so the
        // state is as before.
        std::thread([&] {
            taken = lock.Lock(0);
            if (taken)
                lock.Unlock();
        }).join();
        return taken;
    }
}

TEST(CriticalSection, IsRecursiveForItsOwnerAndClosedToOthersUntilFullyLeft)
{
    CriticalSection section("ignored name");
    ASSERT_TRUE(section.Lock());
    // A second level on the same thread, which needs its own Unlock before others can enter.
    ASSERT_TRUE(section.Lock(0));
    EXPECT_FALSE(section.IsBusy()) << "the owner may enter again";
    EXPECT_FALSE(OtherThreadCanLock(section));

    EXPECT_TRUE(section.Unlock());
    EXPECT_FALSE(OtherThreadCanLock(section)) << "one level is still held";
    EXPECT_TRUE(section.Unlock());
    EXPECT_TRUE(OtherThreadCanLock(section));
}

TEST(CriticalSection, TimedLockGivesUpWhileAnotherThreadHoldsIt)
{
    CriticalSection section;
    section.Enter();
    // Starts as true so that a false can come only from the timed Lock.
    bool got = true;
    std::thread([&] { got = section.Lock(5); }).join();
    EXPECT_FALSE(got);
    section.Leave();
}

TEST(CriticalSection, HasNoWaitHandleAndNoRelease)
{
    CriticalSection section;
    EXPECT_EQ(section.GetHandle(), nullptr);
    EXPECT_FALSE(section.Release(1));
}

TEST(CriticalSection, KeepsThreadsOutOfEachOthersBlock)
{
    CriticalSection section;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    long total = 0;  // plain on purpose: only the lock protects it
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
            {
                ScopedLock lock(section);
                // A previous value other than 0 means that another thread was inside the block at
                // the same time.
                if (inside.fetch_add(1) != 0)
                    overlaps.fetch_add(1);
                ScopedLock nested(&section);  // recursion inside the block
                ++total;
                // Runs before the two holders are destroyed at the end of the round, so the count
                // is back to 0 while the section is still held.
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    // A lost update would leave the sum below 4 * 20000 = 80000.
    EXPECT_EQ(total, long(kThreads) * kRounds);
}

TEST(ScopedLock, HoldsForTheBlockAndCanLetGoEarly)
{
    CriticalSection section;
    {
        ScopedLock lock(section);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_FALSE(OtherThreadCanLock(section));
        EXPECT_TRUE(lock.Unlock());
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_TRUE(OtherThreadCanLock(section));
        EXPECT_TRUE(lock.Unlock()) << "unlocking a released holder is harmless";
        // A released holder can lock again, and its destructor then releases the section at the
        // end of the block.
        EXPECT_TRUE(lock.Lock());
        EXPECT_FALSE(OtherThreadCanLock(section));
    }
    EXPECT_TRUE(OtherThreadCanLock(section));

    {
        // Passing false binds the section without entering it.
        ScopedLock deferred(section, false);
        EXPECT_FALSE(deferred.IsLocked());
        EXPECT_TRUE(OtherThreadCanLock(section));
    }
    // With no object there is nothing to hold, yet Unlock still reports success.
    ScopedLock none(nullptr);
    EXPECT_FALSE(none.IsLocked());
    EXPECT_TRUE(none.Unlock());
}
