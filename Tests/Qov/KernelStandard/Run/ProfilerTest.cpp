/*
 * Checks the scope profiler against a clock that moves only when a test adds to gTicks, so the
 * recorded times can be compared exactly. A test opens ProfileScope blocks, advances the clock
 * inside them, and then reads call count, time and table index from the counters. Mask, clock,
 * nesting flag and counter table are global state, so the fixture sets them before each test and
 * puts them back afterwards. The macro test stands outside the fixture and has to do its own mask
 * change and reset.
 */
#include "Qov/KernelStandard/Run/Profiler.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace Qov;

namespace
{
    // A clock the test moves by hand.
    uint32_t gTicks = 0;
    uint32_t ReadTicks()
    {
        return gTicks;
    }

    class ProfilerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The tests compare absolute table counts, so entries left by earlier code have to go
            // first.
            ResetProfileCounters();
            SetProfileClock(&ReadTicks);
            SetProfileMask(kProfileCategoryEngine);
            SetProfileNesting(true);
            gTicks = 1000;
        }
        void TearDown() override
        {
            SetProfileMask(0);
            SetProfileClock(nullptr);
            SetProfileNesting(true);
            ResetProfileCounters();
        }

        // Members, so they outlive the table entries that TearDown clears.
        ProfileCounter outer{"RenderKernel::Update", __FILE__};
        ProfileCounter inner{"AnimationModifier::Update", __FILE__};
        // The explicit category is one the engine mask does not select. The other two take the
        // default category, which it does.
        ProfileCounter other{"Other", __FILE__, 0x1};
    };
}

TEST_F(ProfilerTest, RecordsNothingWhileTheMaskMissesTheCategory)
{
    SetProfileMask(0);
    {
        ProfileScope scope(outer);
        gTicks += 50;
    }
    SetProfileMask(kProfileCategoryEngine);
    {
        ProfileScope scope(other);
        gTicks += 50;
    }
    for (const ProfileCounter* counter : {&outer, &other})
    {
        // An index of -1 means the counter has no place in the table; a scope the mask rejects
        // must not give it one.
        EXPECT_EQ(counter->index.load(), -1);
        EXPECT_EQ(counter->callCount.load(), 0u);
        EXPECT_EQ(counter->time.load(), 0u);
    }
    EXPECT_EQ(GetProfileCounterCount(), 0);
}

TEST_F(ProfilerTest, NestedTimeCountsOnlyAgainstTheInnerScope)
{
    for (int call = 0; call < 2; ++call)
    {
        ProfileScope outerScope(outer);
        gTicks += 10;
        for (int i = 0; i < 2; ++i)
        {
            ProfileScope innerScope(inner);
            EXPECT_EQ(GetProfileDepth(), 2);
            gTicks += 20;
        }
        gTicks += 5;
    }
    EXPECT_EQ(GetProfileDepth(), 0);
    EXPECT_EQ(outer.callCount.load(), 2u);
    EXPECT_EQ(inner.callCount.load(), 4u);
    // Each outer call keeps 10 + 5 = 15 ticks for itself; the 2 * 20 ticks spent in the inner
    // scopes are taken off its span of 55.
    EXPECT_EQ(outer.time.load(), 2u * 15);
    EXPECT_EQ(inner.time.load(), 4u * 20);
    EXPECT_EQ(GetProfileCounterCount(), 2);
    EXPECT_EQ(GetProfileCounter(outer.index), &outer);
    EXPECT_EQ(GetProfileCounter(inner.index), &inner);
    // Two entries occupy indexes 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(GetProfileCounter(2), nullptr);

    // Without the nesting flag the outer scope keeps the whole span.
    SetProfileNesting(false);
    {
        ProfileScope outerScope(outer);
        ProfileScope innerScope(inner);
        gTicks += 7;
    }
    // The earlier 30 ticks plus the 7 that passed while the inner scope was open as well.
    EXPECT_EQ(outer.time.load(), 2u * 15 + 7);
}

TEST_F(ProfilerTest, ElapsedTimeSurvivesTheCounterWrapping)
{
    gTicks = 0xFFFFFFF0u;
    {
        ProfileScope scope(outer);
        // The clock wraps to 0x10, and the unsigned difference 0x10 - 0xFFFFFFF0 is still 0x20.
        gTicks += 0x20;
    }
    EXPECT_EQ(outer.time.load(), 0x20u);
}

TEST_F(ProfilerTest, MaskChangedInsideAScopeKeepsTheNestingBalanced)
{
    {
        ProfileScope scope(outer);
        // The scope was entered while recording was on, so its end must lower the depth even
        // though the mask is now 0.
        SetProfileMask(0);
    }
    EXPECT_EQ(GetProfileDepth(), 0);
    {
        ProfileScope scope(outer);
        // The reverse case: this scope was never entered, so its end must not lower the depth, and
        // the call count stays at 1.
        SetProfileMask(kProfileCategoryEngine);
    }
    EXPECT_EQ(GetProfileDepth(), 0);
    EXPECT_EQ(outer.callCount.load(), 1u);
}

TEST_F(ProfilerTest, CountersBeyondTheTableAreCountedButNotListed)
{
    auto counters = std::make_unique<std::vector<std::unique_ptr<ProfileCounter>>>();
    // The bound is inclusive, which makes one counter more than the table can hold.
    for (int i = 0; i <= kProfileTableSize; ++i)
        counters->push_back(std::make_unique<ProfileCounter>("Counter", __FILE__));
    for (auto& counter : *counters)
    {
        ProfileScope scope(*counter);
        gTicks += 3;
    }
    EXPECT_EQ(GetProfileCounterCount(), kProfileTableSize);
    const ProfileCounter& last = *counters->back();
    EXPECT_EQ(last.index.load(), -1);
    EXPECT_EQ(last.callCount.load(), 1u);
    EXPECT_EQ(last.time.load(), 3u);
    EXPECT_EQ(GetProfileCounter(kProfileTableSize - 1), (*counters)[kProfileTableSize - 1].get());
    ResetProfileCounters();  // before the counters go away
}

TEST_F(ProfilerTest, EachThreadNestsItsOwnScopes)
{
    SetProfileClock(nullptr);  // the real counter: only the nesting is checked here
    // Stays open while the thread runs. If the depth were shared between threads, the thread would
    // read 2 instead of 1.
    ProfileScope outerScope(outer);
    int depthInThread = -1;
    std::thread([&] {
        ProfileScope scope(outer);
        depthInThread = GetProfileDepth();
    }).join();
    EXPECT_EQ(depthInThread, 1);
    EXPECT_EQ(GetProfileDepth(), 1);
    // outerScope is still open here, so a call is counted when its scope opens, not when it
    // closes.
    EXPECT_EQ(outer.callCount.load(), 2u);
}

TEST(ProfileScopeMacro, DeclaresOneCounterPerPlace)
{
    SetProfileMask(kProfileCategoryEngine);
    for (int i = 0; i < 3; ++i)
    {
        QOV_PROFILE_SCOPE("Input::Update");
    }
    SetProfileMask(0);
    const int count = GetProfileCounterCount();
    ASSERT_GE(count, 1);
    // The newest entry is the last one, which is the macro's counter even if the table already
    // held others.
    const ProfileCounter* counter = GetProfileCounter(count - 1);
    EXPECT_STREQ(counter->name, "Input::Update");
    // All three passes through the loop went to the same counter.
    EXPECT_EQ(counter->callCount.load(), 3u);
    EXPECT_EQ(counter->category, kProfileCategoryEngine);
    ResetProfileCounters();
}
