// The resource system: the budget, the bins, completion of finished loads and the memory check, all driven by
// the frame time handed to Update.
#include "ResourceTestSupport.h"

#include "Qov/KernelResource/ResourceBin.h"

#include <gtest/gtest.h>

using namespace Qov;
using namespace QovTest;

namespace
{
    // A database resource, loaded, released by its one user and retired into the bin.
    Resource* LoadedAndRetired(ResourceFixture& f, const char* name)
    {
        // Write comes before Get so that the file is there for the lookup. The returned pointer
        // carries no use of its own, so a caller may touch it only while the bin or the database
        // still keeps the resource.
        f.Write(name, "a");
        // This calls Get directly instead of f.Use, because f.Use would hold the use until
        // shutdown and the resource could not be given up below.
        Resource* r = f.Db().Get(name);
        EXPECT_EQ(r->Lock(), RES_OK);
        r->Unlock();
        ReleaseResourceUse(r);
        r->Retire();
        return r;
    }

    TEST(ResourceSystemBudget, ComesFromResourceMemoryInMillionsWithAFloorOfTen)
    {
        // Without ResourceMemory the budget is 30 million. A value of 3 would give 3,000,000, so
        // the floor of 10,000,000 applies, while 64 is above the floor and is simply multiplied by
        // a million.
        const std::pair<const char*, std::int64_t> cases[] = {
            {"ResourceCaching=off", 30'000'000},
            {"ResourceCaching=off ResourceMemory=3", 10'000'000},
            {"ResourceCaching=off ResourceMemory=64", 64'000'000},
            {"ResourceCaching=off ResourceMemory=5000", 5'000'000'000}, // past 32 bits
        };
        for (const auto& [options, budget] : cases)
        {
            // Each case needs its own fixture, because the options text is parsed and handed to
            // Init in the constructor.
            ResourceFixture f(options);
            EXPECT_EQ(f.system.GetBudget(), budget) << options;
        }
    }

    TEST(ResourceSystemBins, TheOptionChoosesTheBin)
    {
        ResourceFixture cache("ResourceCaching=off ResourceBinOldest=3 ResourceBinMaxDeleted=7");
        auto* bin = dynamic_cast<ResourceBinCache*>(cache.system.GetBin());
        ASSERT_NE(bin, nullptr);
        EXPECT_EQ(bin->GetOldest(), 3.0f);
        EXPECT_EQ(bin->GetMaxDeleted(), 7);
        // No option above sets the interval, so 0.5 s is the default. The CacheBinTest cases
        // choose their time steps around it.
        EXPECT_EQ(bin->GetPassInterval(), 0.5f);
        ResourceFixture instant("ResourceCaching=off ResourceInstantBin");
        EXPECT_NE(dynamic_cast<ResourceBinInstant*>(instant.system.GetBin()), nullptr);
    }

    TEST(ResourceSystemBins, TheInstantBinLeavesARetiredResourceLoaded)
    {
        ResourceFixture f("ResourceCaching=off ResourceInstantBin");
        Resource* r = LoadedAndRetired(f, "a.dat");
        // Retire ran in the helper, yet state and content are unchanged and nothing is counted as
        // binned.
        EXPECT_EQ(r->GetState(), ResourceState::Available);
        EXPECT_EQ(AsTest(r)->content, "a");
        EXPECT_EQ(f.system.GetBinnedCount(), 0);
    }

    // The fixture is built with the default options, which name no bin. Bin() casts without a
    // check and so relies on those options giving the cache bin.
    class CacheBinTest : public ::testing::Test
    {
    protected:
        // The resources made here belong to no database: only the bin's evictions destroy them.
        ~CacheBinTest() override
        {
            // A pass evicts only a limited number, hence the loop. Each step of 1000 s carries the
            // clock past the expiry times set in these tests. This body runs before f is
            // destroyed, so the bin still exists.
            while (Bin().GetCount() > 0)
                Bin().Process(1000.0f);
        }

        // count resources in the bin, expiring at the given times.
        std::vector<Resource*> Fill(int count, float expiry)
        {
            std::vector<Resource*> list;
            for (int i = 0; i < count; ++i)
            {
                // m_next runs on across calls, so several Fill calls in one test still give
                // distinct names.
                auto* r = new TestResource(PooledString(("r" + std::to_string(m_next++)).c_str()), nullptr);
                Bin().Add(r);
                // The expiry is set after Add, so this is the value the next pass sees, whatever
                // the resource held before.
                r->SetTimeValue(expiry);
                list.push_back(r);
            }
            return list;
        }
        ResourceBinCache& Bin() { return *static_cast<ResourceBinCache*>(f.system.GetBin()); }

        ResourceFixture f;
        int m_next = 0;
    };

    TEST_F(CacheBinTest, EvictsFivePerPassOrATenthWithAWiderSlack)
    {
        Fill(30, 0.0f);
        EXPECT_EQ(f.system.GetBinnedCount(), 30);
        Bin().Process(0.4f); // not a pass yet
        EXPECT_EQ(Bin().GetCount(), 30);
        // 0.4 + 0.2 = 0.6 s passes the interval of 0.5 s, so this is the first pass. A tenth of 30
        // is only 3, so the minimum of five applies and 25 remain.
        Bin().Process(0.2f);
        EXPECT_EQ(Bin().GetCount(), 25);
        EXPECT_EQ(f.system.GetBinnedCount(), 25);
        Bin().Process(0.6f);
        EXPECT_EQ(Bin().GetCount(), 20);
        std::vector<Resource*> rest;
        while (Bin().GetCount() > 0)
            Bin().Process(0.6f);

        // 100 entries: a tenth (10) per pass, and the slack 10 / 5 = 2 s takes entries expiring up to 2 s ahead.
        const float clock = Bin().GetClock();
        // The pass runs at clock + 0.6, when these entries are still 1.9 s from expiry: inside the
        // slack of 2 s, but outside the 1 s that a pass of five would allow.
        Fill(50, clock + 0.6f + 1.9f);
        Fill(50, clock + 100.0f);
        Bin().Process(0.6f);
        EXPECT_EQ(Bin().GetCount(), 90);
        // The limit of 20 turns ends the loop even if evictions stall, so a failure shows up as a
        // wrong count rather than a hang.
        for (int i = 0; i < 20 && Bin().GetCount() > 50; ++i)
            Bin().Process(0.6f);
        EXPECT_EQ(Bin().GetCount(), 50);
        Bin().Process(0.6f);
        EXPECT_EQ(Bin().GetCount(), 50); // the far ones stay
    }

    TEST_F(CacheBinTest, TheSlackOfOneSecondTakesAnEntryHalfASecondAhead)
    {
        // The bin clock starts at 0 and the first pass runs at 0.6. This entry expires at 1.1, 0.5
        // s ahead and within the slack; the next one expires at 2.1, 1.5 s ahead, and has to wait.
        Resource* soon = Fill(1, 0.6f + 0.5f)[0];
        Resource* later = Fill(1, 0.6f + 1.5f)[0];
        later->AddUse(); // one still in use is evicted but not destroyed
        Bin().Process(0.6f);
        EXPECT_EQ(Bin().GetCount(), 1);
        (void)soon;
        // The clock is now 1.6, which leaves 0.5 s until 2.1, so the second entry goes as well.
        Bin().Process(1.0f);
        EXPECT_EQ(Bin().GetCount(), 0);
        // Reading the state after eviction is possible only because of the use taken above. The
        // first entry had none, so its pointer must not be followed any more.
        EXPECT_EQ(later->GetState(), ResourceState::Delete);
        ReleaseResourceUse(later);
    }

    TEST_F(CacheBinTest, ALookupTakesABinnedResourceBackForTheNextUpdate)
    {
        Resource* r = LoadedAndRetired(f, "a.dat");
        EXPECT_EQ(r->GetState(), ResourceState::Inactive);
        // 100 for the object, the fixed TestResource size, plus 1 byte of content.
        EXPECT_EQ(f.system.GetBinnedTotal(), 101);
        EXPECT_EQ(f.Use("a.dat"), r); // taken back: Loaded, Available with the next update
        EXPECT_EQ(r->GetState(), ResourceState::Loaded);
        EXPECT_EQ(f.system.GetBinnedTotal(), 0);
        // The count is of loads still waiting for completion, so it drops again once CompleteLoads
        // has handled them.
        EXPECT_EQ(f.system.GetCompletedCount(), 1);
        f.system.CompleteLoads();
        EXPECT_EQ(r->GetState(), ResourceState::Available);
        EXPECT_EQ(f.Use("a.dat"), r);
        // One record for the whole test shows that taking the resource back did not read the file
        // again.
        EXPECT_EQ(LoadLog::Get().Records().size(), 1u);
    }

    TEST_F(CacheBinTest, EvictedResourcesLeaveTheTableAndANewLookupLoadsAFreshOne)
    {
        Resource* r = LoadedAndRetired(f, "a.dat");
        // Expiry 0 lies behind the clock at the next pass (0.6), so the resource is evicted there.
        // From then on r dangles, and the checks below go by name and totals only.
        r->SetTimeValue(0.0f);
        const int objects = f.system.GetObjectCount();
        Bin().Process(0.6f);
        EXPECT_EQ(f.Db().FindEntry(PooledString("a.dat")), nullptr);
        EXPECT_EQ(f.system.GetObjectCount(), objects - 1);
        EXPECT_EQ(f.system.GetDataTotal(), 0);
        Resource* fresh = f.Use("a.dat");
        ASSERT_NE(fresh, nullptr);
        // With caching off a lookup does not queue a load, so a new object stays Ready until
        // someone locks it.
        EXPECT_EQ(fresh->GetState(), ResourceState::Ready);
    }

    TEST(ResourceCompletion, AQuarterOfTheWaitingLoadsCompletePerUpdateButAtLeastFive)
    {
        // 23 / 4 rounds down to 5, which equals the minimum; 24 / 4 = 6 is the first count above
        // it; with 3 waiting, the minimum of five is capped by what is there.
        for (const auto& [waiting, done] : {std::pair{23, 5}, std::pair{24, 6}, std::pair{3, 3}})
        {
            ResourceFixture f;
            std::vector<TestResource*> list;
            for (int i = 0; i < waiting; ++i)
            {
                auto* r = new TestResource(PooledString(("c" + std::to_string(i)).c_str()), nullptr);
                // Setting Loaded by hand stands in for a finished background load, so neither a
                // file nor the loader thread is involved.
                r->SetState(ResourceState::Loaded);
                r->AddUse();
                r->RequestCompletion();
                list.push_back(r);
            }
            f.system.CompleteLoads();
            int available = 0;
            for (TestResource* r : list)
                available += r->GetState() == ResourceState::Available;
            EXPECT_EQ(available, done) << waiting;
            EXPECT_EQ(f.system.GetCompletedCount(), waiting - done);
            // The rest are completed before the references are released, so that none is still
            // waiting at that point.
            while (f.system.GetCompletedCount() > 0)
                f.system.CompleteLoads();
            for (TestResource* r : list)
                r->Release();
        }
    }

    TEST(ResourceCompletion, ResourcesThatBecameReadyOrInactiveAreSkipped)
    {
        ResourceFixture f;
        struct Counter : ResourceObserver
        {
            int told = 0;
            void ResourceLoaded(Resource*) override { ++told; }
        } counter;
        auto* ready = new TestResource(PooledString("ready"), nullptr);
        auto* loaded = new TestResource(PooledString("loaded"), nullptr);
        for (TestResource* r : {ready, loaded})
        {
            r->SetState(ResourceState::Loaded);
            r->AddObserver(&counter);
            r->RequestCompletion();
        }
        // The state changes after the request was queued, so CompleteLoads has to look at the
        // state again when it reaches the entry. Both resources share one counter, and a total of
        // 1 means one of them was passed over.
        ready->SetState(ResourceState::Ready);
        f.system.CompleteLoads();
        EXPECT_EQ(counter.told, 1);
        EXPECT_EQ(ready->GetState(), ResourceState::Ready);
        ready->Release();
        loaded->Release();
    }

    TEST(ResourceMemoryCheck, RetiresUnusedResourcesWhenOverBudgetEveryTenthOfASecond)
    {
        // The budget is 10,000,000, and four files of 4,000,000 bytes bring the data to
        // 16,000,000.
        ResourceFixture f("ResourceCaching=off ResourceMemory=10");
        std::vector<Resource*> all;
        for (int i = 0; i < 4; ++i)
        {
            const std::string name = "big" + std::to_string(i) + ".dat";
            f.Write(name, std::string(4'000'000, 'b'));
            Resource* r = f.Db().Get(name.c_str());
            ASSERT_EQ(r->Lock(), RES_OK);
            r->Unlock();
            all.push_back(r);
        }
        EXPECT_GT(f.system.GetDataTotal(), f.system.GetBudget());
        f.system.Update(0.05f); // first check: every resource still has its user
        for (Resource* r : all)
            ReleaseResourceUse(r);
        f.system.Update(0.05f); // within 0.1 s of the last check: nothing
        for (Resource* r : all)
            EXPECT_EQ(r->GetState(), ResourceState::Available);
        // The clock goes from 0.10 to 0.16, 0.11 s after the check at 0.05, so a new check is due.
        f.system.Update(0.06f);
        int inactive = 0;
        for (Resource* r : all)
            inactive += r->GetState() == ResourceState::Inactive;
        // Each retired resource takes 4,000,100 off the unbinned total of 16,000,400. One leaves
        // 12,000,300, still over the budget; two leave 8,000,200.
        EXPECT_GE(inactive, 2); // enough to get under the budget
        // Binned resources keep their data loaded and stay in the totals, so their share is
        // subtracted before comparing.
        EXPECT_LE(f.system.GetObjectTotal() + f.system.GetDataTotal() - f.system.GetBinnedTotal(),
                  f.system.GetBudget());
    }
}

#include "Qov/KernelResource/ResourceSystemTask.h"

namespace
{
    TEST(ResourceSystemTaskTest, TheTaskRunsTheUpdateWithTheFrameTime)
    {
        ResourceFixture f;
        ResourceSystemTask* task = f.system.GetTask();
        ASSERT_NE(task, nullptr);
        EXPECT_STREQ(task->GetName().Text(), "ResourceSystem");
        EXPECT_EQ(task->GetPriority(), 5.0f);
        EXPECT_TRUE(task->IsEnabled());
        EXPECT_EQ(task->Update(0.25f), Task::kKeep);
        // The clock starts at 0, so one task update must leave exactly the frame time. 0.25 has an
        // exact float value, which makes plain equality fit here.
        EXPECT_EQ(f.system.GetClock(), 0.25f);
    }
}
