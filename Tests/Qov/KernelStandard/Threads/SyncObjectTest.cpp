/*
 * Checks the waitable objects WEvent, Semaphore and Mutex one by one and then together through
 * MultiWait. The objects share the SyncObject calls, so Lock(0) serves throughout as a probe that
 * doesn't block; on success it may consume what it probes. MultiWait reports an outcome code plus
 * an index, flags what it took, and gives semaphore units and mutexes back when destroyed. Threads
 * are ordered by the objects themselves and joined before their results are read.
 */
#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Threads/MultiWait.h"
#include "Qov/KernelStandard/Threads/Mutex.h"
#include "Qov/KernelStandard/Threads/Semaphore.h"
#include "Qov/KernelStandard/Threads/WEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qov;

namespace
{
    bool LockFromOtherThread(SyncObject& object, int milliseconds = 0)
    {
        bool taken = false;
        // The thread ends without unlocking, so a mutex taken here is left abandoned. Tests that
        // expect success therefore make this their last use of the mutex.
        std::thread([&] { taken = object.Lock(milliseconds); }).join();
        return taken;
    }
}

TEST(WEvent, ManualResetStaysSignalledAutomaticLetsOneWaitThrough)
{
    struct Case
    {
        bool manualReset;
        bool secondWaitSucceeds;
    };
    for (const Case c : {Case{true, true}, Case{false, false}})
    {
        SCOPED_TRACE(c.manualReset ? "manual" : "automatic");
        WEvent event(c.manualReset, false);
        EXPECT_FALSE(event.Lock(0));
        EXPECT_TRUE(event.IsBusy());
        EXPECT_TRUE(event.Set());
        EXPECT_TRUE(event.Lock(0));
        // The first wait resets an automatic event, so this second one fails; a manual event stays
        // signalled until Reset.
        EXPECT_EQ(event.Lock(0), c.secondWaitSucceeds);
        event.Set();
        EXPECT_TRUE(event.Reset());
        EXPECT_FALSE(event.Lock(0));
        EXPECT_TRUE(event.Unlock());
        EXPECT_FALSE(event.Release(1));
    }
    WEvent signalled(true, true);
    EXPECT_TRUE(signalled.Lock(0));
}

TEST(WEvent, SetWakesOneWaiterOfAnAutomaticEventAndEveryWaiterOfAManualOne)
{
    for (const bool manualReset : {false, true})
    {
        SCOPED_TRACE(manualReset ? "manual" : "automatic");
        WEvent event(manualReset, false);
        // Counts the waiters that got through, so the test can block on their progress instead of
        // polling.
        Semaphore woken(0, 2);
        std::vector<std::thread> waiters;
        for (int i = 0; i < 2; ++i)
            waiters.emplace_back([&] {
                if (event.Lock())
                    woken.Release(1);
            });
        // The waiters may not be waiting yet. That doesn't matter, because the signal stays until
        // a wait consumes it or Reset clears it.
        event.Set();
        ASSERT_TRUE(woken.Lock());
        // The other waiter is woken only by a manual event.
        EXPECT_EQ(woken.Lock(manualReset ? SyncObject::kInfinite : 20), manualReset);
        // The second waiter of the automatic event is still blocked and needs its own Set, or the
        // join below would hang.
        if (!manualReset)
        {
            event.Set();
            EXPECT_TRUE(woken.Lock());
        }
        for (auto& waiter : waiters)
            waiter.join();
    }
}

TEST(Semaphore, CountsUnitsUpToItsMaximum)
{
    Semaphore semaphore(2, 3);
    EXPECT_TRUE(semaphore.Lock(0));
    EXPECT_TRUE(semaphore.Lock(0));
    EXPECT_FALSE(semaphore.Lock(0));
    EXPECT_TRUE(semaphore.IsBusy());
    // Both units are gone, so releasing 3 fills the semaphore exactly to its maximum.
    EXPECT_TRUE(semaphore.Release(3));
    EXPECT_FALSE(semaphore.Release(1)) << "beyond the maximum";
    EXPECT_FALSE(semaphore.Release(0));
    EXPECT_FALSE(semaphore.IsBusy()) << "the probe gives its unit back";
    // Exactly three units come out, which shows that the refused releases and the IsBusy probe
    // left the count alone.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore.Lock(0));
    EXPECT_FALSE(semaphore.Lock(0));
    EXPECT_TRUE(semaphore.Unlock());
    EXPECT_TRUE(semaphore.Lock(0));
}

TEST(Semaphore, InvalidCountsLeaveNoObject)
{
    struct Case
    {
        int32_t initial, maximum;
    };
    // An initial count above the maximum, a maximum of zero and a negative initial count are each
    // refused. Later calls then fail at once instead of blocking.
    for (const Case c : {Case{3, 2}, Case{0, 0}, Case{-1, 5}})
    {
        Semaphore semaphore(c.initial, c.maximum);
        EXPECT_EQ(semaphore.GetHandle(), nullptr);
        EXPECT_FALSE(semaphore.Lock(0));
        EXPECT_FALSE(semaphore.Release(1));
    }
}

TEST(Semaphore, HandsEveryUnitToAWaitingConsumer)
{
    constexpr int kItems = 1000;
    // The maximum equals the item count because the producer may release all 1000 units before the
    // consumer takes one.
    Semaphore items(0, kItems);
    std::atomic<int> taken{0};
    std::thread consumer([&] {
        for (int i = 0; i < kItems; ++i)
            if (items.Lock())
                taken.fetch_add(1);
    });
    for (int i = 0; i < kItems; ++i)
        ASSERT_TRUE(items.Release(1));
    consumer.join();
    EXPECT_EQ(taken.load(), kItems);
    EXPECT_FALSE(items.Lock(0));
}

TEST(Mutex, IsRecursiveAndOwnedByOneThread)
{
    Mutex mutex(true);
    EXPECT_FALSE(LockFromOtherThread(mutex)) << "initially owned by its creator";
    // The creator already holds one level, so this makes two, and two releases are needed before
    // another thread can enter.
    EXPECT_TRUE(mutex.Lock(0));
    bool otherUnlocked = true;
    std::thread([&] { otherUnlocked = mutex.Unlock(); }).join();
    EXPECT_FALSE(otherUnlocked) << "only the owner can give it back";
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(LockFromOtherThread(mutex, 5)) << "one level is still held";
    // Release(1) gives back a level just as Unlock does. It was the last one, so the Unlock after
    // it fails.
    EXPECT_TRUE(mutex.Release(1));
    EXPECT_FALSE(mutex.Unlock());
    EXPECT_FALSE(mutex.IsBusy());
}

TEST(Mutex, OwnerThatEndsHoldingItAbandonsIt)
{
    Mutex mutex;
    // The thread ends while it owns the mutex, which leaves it abandoned for the next waiter.
    std::thread([&] { ASSERT_TRUE(mutex.Lock()); }).join();

    SyncObject* objects[] = {&mutex};
    {
        MultiWait wait(objects, 1);
        // Abandonment has its own base code, to which the object's index is added. Ownership still
        // passes to the waiter.
        EXPECT_EQ(wait.Wait(0, false), MultiWait::kAbandoned + 0);
        EXPECT_TRUE(wait.IsFlagged(0)) << "the waiter owns it now";
        EXPECT_FALSE(LockFromOtherThread(mutex));
    }
    EXPECT_TRUE(LockFromOtherThread(mutex)) << "the wait gave it back";

    // A plain lock of an abandoned mutex acquires it too.
    Mutex second;
    std::thread([&] { second.Lock(); }).join();
    EXPECT_TRUE(second.Lock(0));
    EXPECT_TRUE(second.Unlock());
}

TEST(MultiWait, AnswersTimeOutSignalledIndexAndFailure)
{
    WEvent first(false, false), second(false, false);
    SyncObject* objects[] = {&first, &second};
    MultiWait wait(objects, 2);
    EXPECT_EQ(wait.Wait(0, false), MultiWait::kTimedOut);
    EXPECT_EQ(wait.Wait(0, true), MultiWait::kTimedOut);
    EXPECT_EQ(wait.Wait(3, false), MultiWait::kTimedOut);

    second.Set();
    // The index of the object that ended the wait is added to the code, so the second event gives
    // kSignalled + 1.
    EXPECT_EQ(wait.Wait(0, false), MultiWait::kSignalled + 1);
    EXPECT_FALSE(wait.IsFlagged(0));
    EXPECT_TRUE(wait.IsFlagged(1));
    EXPECT_FALSE(second.Lock(0)) << "the wait took the automatic event";

    first.Set();
    second.Set();
    // In a wait for all, the index names no single object; success is kSignalled and every object
    // is flagged.
    EXPECT_EQ(wait.Wait(0, true), MultiWait::kSignalled + 0);
    EXPECT_TRUE(wait.IsFlagged(0));
    EXPECT_TRUE(wait.IsFlagged(1));

    CriticalSection section;
    SyncObject* withSection[] = {&first, &section};
    MultiWait noHandle(withSection, 2);
    // One signalled event doesn't rescue the wait: the critical section has no handle, so the
    // whole call fails.
    first.Set();
    EXPECT_EQ(noHandle.Wait(0, false), MultiWait::kFailed);
    // The same object listed twice is refused in a wait for all, as is an empty list below.
    SyncObject* twice[] = {&first, &first};
    MultiWait duplicate(twice, 2);
    EXPECT_EQ(duplicate.Wait(0, true), MultiWait::kFailed);
    MultiWait empty(nullptr, 0);
    EXPECT_EQ(empty.Wait(0, false), MultiWait::kFailed);
}

TEST(MultiWait, WaitForAllTakesNothingUntilItCanTakeEverything)
{
    WEvent event(false, true);
    Semaphore semaphore(1, 1);
    Mutex mutex;
    SyncObject* objects[] = {&event, &semaphore, &mutex};

    // Tells the main thread that the owner really has the mutex; without it the waits below could
    // succeed by chance.
    Semaphore ownerHolds(0, 1);
    WEvent ownerMayGo(true, false);
    std::thread owner([&] {
        mutex.Lock();
        ownerHolds.Release(1);
        ownerMayGo.Lock();
        mutex.Unlock();
    });
    ASSERT_TRUE(ownerHolds.Lock());
    {
        MultiWait wait(objects, 3);
        EXPECT_EQ(wait.Wait(0, true), MultiWait::kTimedOut);
        EXPECT_EQ(wait.Wait(5, true), MultiWait::kTimedOut);
    }
    // This probe consumes the automatic event, so it must be set again for the waiter below.
    EXPECT_TRUE(event.Lock(0)) << "the event was not consumed";
    event.Set();
    EXPECT_FALSE(semaphore.IsBusy()) << "the unit was not taken";

    // A waiter for all blocks while the mutex is held; meanwhile the other objects stay free for others.
    std::atomic<uint32_t> result{0};
    std::thread waiter([&] {
        MultiWait wait(objects, 3);
        result = wait.Wait(SyncObject::kInfinite, true);
    });
    // The waiter can't finish before ownerMayGo is set, so the unit is free here whether or not
    // its wait has begun.
    EXPECT_TRUE(semaphore.Lock(0));
    EXPECT_TRUE(semaphore.Unlock());
    ownerMayGo.Set();
    owner.join();
    waiter.join();
    EXPECT_EQ(result.load(), MultiWait::kSignalled);
    // Destroying the MultiWait doesn't signal the event again, whereas the semaphore unit and the
    // mutex do come back.
    EXPECT_TRUE(event.IsBusy()) << "the automatic event went to the waiter";
    EXPECT_FALSE(semaphore.IsBusy()) << "the waiter's MultiWait gave the unit back";
    EXPECT_TRUE(LockFromOtherThread(mutex)) << "and the mutex";
}

TEST(MultiWait, WaitsAcrossThreadsAndUnlocksWhatItTookOnDestruction)
{
    Mutex mutex(true);
    WEvent never(true, false);
    SyncObject* objects[] = {&never, &mutex};
    std::atomic<uint32_t> result{0};
    std::thread waiter([&] {
        // The wait happens inside the constructor. It can end only through the mutex, as the event
        // is never set.
        MultiWait wait(objects, 2, true);  // waits for ever for any
        result = wait.IsFlagged(1) ? MultiWait::kSignalled + 1 : 0;
        // Leaving the scope unlocks the mutex the wait took.
    });
    // The main thread has owned the mutex since its creation, so this is what lets the waiter
    // through.
    EXPECT_TRUE(mutex.Unlock());
    waiter.join();
    EXPECT_EQ(result.load(), MultiWait::kSignalled + 1);
    EXPECT_TRUE(mutex.Lock(0)) << "the waiter's MultiWait gave the mutex back";
    EXPECT_TRUE(mutex.Unlock());
}
