/*
 * Exercises the thread object through three small thread functions: one blocks on an event, one
 * waits on its own thread object and one polls for a stop request. A test and its thread
 * communicate through a struct on the test's stack, declared before the Thread so that the Thread
 * is destroyed first. A function that needs its own Thread object must be created suspended, given
 * the pointer, and only then resumed. The return value of the function comes back through
 * GetExitCode and Stop, which is how the tests tell why a thread ended.
 */
#include "Qov/KernelStandard/Threads/MultiWait.h"
#include "Qov/KernelStandard/Threads/Thread.h"
#include "Qov/KernelStandard/Threads/WEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace Qov;

namespace
{
    struct Shared
    {
        // Set before the thread is resumed: the functions that use it read it without a lock or a
        // null check.
        Thread* self = nullptr;
        WEvent release{true, false};
        std::atomic<bool> ran{false};
        std::atomic<bool> finished{false};
        // -1 means the second question was never asked; 0 and 1 are its answers.
        std::atomic<int> secondAnswer{-1};
    };

    int ReturnsWhenReleased(void* data)
    {
        auto* shared = static_cast<Shared*>(data);
        shared->ran = true;
        shared->release.Lock();
        shared->finished = true;
        return 42;
    }

    // Watches its stop request the way the engine's worker threads do, through a wait on itself.
    int WaitsForStop(void* data)
    {
        auto* shared = static_cast<Shared*>(data);
        // The order matters: the thread's own object is at index 1, so a stop request is expected
        // back as kSignalled + 1, while a wake by release would give a different value.
        SyncObject* objects[] = {&shared->release, shared->self};
        MultiWait wait(objects, 2);
        return static_cast<int>(wait.Wait(SyncObject::kInfinite, false));
    }

    // Asks once per pass, as a worker loop does.
    int PollsStopRequest(void* data)
    {
        auto* shared = static_cast<Shared*>(data);
        while (!shared->self->StopRequested())
            std::this_thread::yield();
        // Asked straight after the loop saw true, so a request that stayed set would give 1 here.
        shared->secondAnswer = shared->self->StopRequested() ? 1 : 0;
        return 7;
    }
}

TEST(Thread, ExitCodeIsTheFunctionsResultAfterItEnds)
{
    Shared shared;
    Thread thread(&ReturnsWhenReleased, &shared);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.GetExitCode(), Thread::kStillActive);
    EXPECT_FALSE(thread.Lock(0)) << "a wait on a thread waits for its end";
    EXPECT_TRUE(thread.IsBusy());
    shared.release.Set();
    EXPECT_TRUE(thread.Lock());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetExitCode(), 42);
    // Stop on a thread that has already ended returns the same exit code again.
    EXPECT_EQ(thread.Stop(), 42);
    EXPECT_FALSE(thread.Release(1));
    EXPECT_FALSE(thread.Unlock());
}

TEST(Thread, StopWaitsForAThreadThatIgnoresTheRequest)
{
    Shared shared;
    Thread thread(&ReturnsWhenReleased, &shared);
    std::atomic<int> stopResult{0};
    std::atomic<bool> finishedWhenStopReturned{false};
    // Stop blocks until the thread ends, and this function ends only after release is set, so Stop
    // needs a thread of its own. Called directly here, it would never reach the Set below.
    std::thread stopper([&] {
        stopResult = thread.Stop();
        // The function sets finished just before it returns, so a false here would mean that Stop
        // came back too early.
        finishedWhenStopReturned = shared.finished.load();
    });
    shared.release.Set();
    stopper.join();
    EXPECT_EQ(stopResult.load(), 42);
    EXPECT_TRUE(finishedWhenStopReturned.load());
}

TEST(Thread, StopWakesAMultiWaitThatIncludesTheThread)
{
    Shared shared;
    Thread thread(&WaitsForStop, &shared, false);
    shared.self = &thread;
    ASSERT_TRUE(thread.Resume());
    EXPECT_TRUE(thread.Resume()) << "resuming a running thread succeeds";
    // Nothing sets release in this test, so only the stop request can end the wait.
    EXPECT_EQ(static_cast<uint32_t>(thread.Stop()), MultiWait::kSignalled + 1);
}

TEST(Thread, StopRequestIsConsumedByTheFirstQuestion)
{
    Shared shared;
    Thread thread(&PollsStopRequest, &shared, false);
    shared.self = &thread;
    thread.Resume();
    // The request makes the first question true and ends the loop; the function's second question
    // then gets 0, and 7 shows that it returned by itself.
    EXPECT_EQ(thread.Stop(), 7);
    EXPECT_EQ(shared.secondAnswer.load(), 0);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume)
{
    Shared shared;
    Thread thread(&ReturnsWhenReleased, &shared, false);
    EXPECT_TRUE(thread.IsRunning()) << "a suspended thread has not ended";
    EXPECT_FALSE(thread.Lock(0));
    EXPECT_FALSE(shared.ran.load());
    // Set before the thread starts: the event keeps its state, so the function passes its wait
    // once it is resumed.
    shared.release.Set();
    ASSERT_TRUE(thread.Resume());
    EXPECT_TRUE(thread.Lock());
    EXPECT_TRUE(shared.ran.load());
    EXPECT_EQ(thread.GetExitCode(), 42);
}

TEST(Thread, StoppingANeverResumedThreadEndsItWithoutRunningIt)
{
    Shared shared;
    // Set in advance so that a thread that did start would run to its end and leave ran true,
    // rather than hang the test.
    shared.release.Set();
    {
        Thread thread(&ReturnsWhenReleased, &shared, false);
        EXPECT_EQ(thread.Stop(), 0);
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_FALSE(thread.Resume()) << "it does not start any more";
        EXPECT_TRUE(thread.Lock(0));
    }
    {
        // Neither resumed nor stopped: the destructor alone has to end it.
        Thread destroyedSuspended(&ReturnsWhenReleased, &shared, false);
    }
    EXPECT_FALSE(shared.ran.load());
}

TEST(Thread, DestructorStopsAThreadThatWatchesTheRequest)
{
    Shared shared;
    auto thread = std::make_unique<Thread>(&WaitsForStop, &shared, false);
    shared.self = thread.get();
    thread->SetPriority(Thread::kPriorityBelowNormal);
    EXPECT_EQ(thread->GetPriority(), Thread::kPriorityBelowNormal);
    ASSERT_TRUE(thread->Resume());
    thread.reset();  // returns only once the thread has ended
}

TEST(Thread, ThreadMayDestroyItsOwnObject)
{
    struct Owner
    {
        std::unique_ptr<Thread> thread;
        WEvent done{true, false};

        static int Run(void* data)
        {
            auto* owner = static_cast<Owner*>(data);
            owner->thread.reset();  // must neither wait for itself nor leave the thread touching freed memory
            owner->done.Set();
            return 0;
        }
    };
    Owner owner;
    owner.thread = std::make_unique<Thread>(&Owner::Run, &owner, false);
    ASSERT_TRUE(owner.thread->Resume());
    // The wait is on the event because the Thread object is already gone when the function sets
    // it. The owner must stay alive until then, as the function still uses it after the reset.
    EXPECT_TRUE(owner.done.Lock());
}
