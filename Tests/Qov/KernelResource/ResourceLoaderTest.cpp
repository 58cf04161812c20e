// Background loading: queue order, expedite, removal, shutdown, and a stress run of both threads at once.
#include "ResourceTestSupport.h"

#include "Qov/KernelResource/ResourceLoader.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qov;
using namespace QovTest;

namespace
{
    double g_fakeNow = 1000.0;
    double FakeNow() { return g_fakeNow; }

    class ResourceLoaderTest : public ::testing::Test
    {
    protected:
        ResourceLoaderTest() : f("ResourceCaching=on") {}
        ~ResourceLoaderTest() override { Resource::SetTimeSource(nullptr); }

        ResourceLoader& Loader() { return *f.system.GetLoader(); }

        // Waits (without a time limit the test runner does not impose) until the loader has done n loads.
        void WaitForLoads(std::uint64_t n)
        {
            while (Loader().GetLoadCount() < n)
                std::this_thread::yield();
        }

        ResourceFixture f;
    };

    TEST_F(ResourceLoaderTest, ALookupQueuesOnceAndTheLoadCompletesOnTheMainThread)
    {
        f.Write("a.dat", "a");
        f.system.LockLoader();
        Resource* r = f.Use("a.dat");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetState(), ResourceState::Cached);
        EXPECT_EQ(r->GetRefCount(), 2); // the queue's reference
        EXPECT_EQ(f.Use("a.dat"), r);
        EXPECT_EQ(Loader().GetCount(), 1u);
        EXPECT_EQ(f.Db().Get("b.dat", ResourceDatabase::kNoQueue), nullptr);
        f.system.UnlockLoader();
        WaitForLoads(1);
        EXPECT_EQ(r->GetState(), ResourceState::Loaded);
        EXPECT_EQ(r->GetRefCount(), 1);
        EXPECT_NE(LoadLog::Get().Records()[0].thread, std::this_thread::get_id());
        f.system.Update(0.01f);
        EXPECT_EQ(r->GetState(), ResourceState::Available);
        EXPECT_EQ(AsTest(r)->content, "a");
    }

    TEST_F(ResourceLoaderTest, OlderResourcesLoadFirstUnlessATimeValueMovesOneForward)
    {
        Resource::SetTimeSource(&FakeNow);
        for (const std::string name : {"old.dat", "mid.dat", "new.dat", "pushed.dat"})
            f.Write(name, name);
        f.system.LockLoader();
        std::vector<Resource*> list;
        for (const char* name : {"old.dat", "mid.dat", "new.dat", "pushed.dat"})
        {
            list.push_back(f.Use(name));
            g_fakeNow += 1.0;
        }
        // pushed.dat was created 3 s after old.dat; a time value above that moves it to the front.
        list[3]->SetTimeValue(3.5f);
        f.system.UnlockLoader();
        WaitForLoads(4);
        std::vector<std::string> order;
        for (const LoadRecord& record : LoadLog::Get().Records())
            order.push_back(record.name);
        EXPECT_EQ(order, (std::vector<std::string>{"pushed.dat", "old.dat", "mid.dat", "new.dat"}));
    }

    TEST_F(ResourceLoaderTest, LockingAQueuedResourceLoadsItHereAndLeavesTheQueue)
    {
        f.Write("a.dat", "a");
        f.Write("b.dat", "b");
        f.system.LockLoader();
        Resource* a = f.Use("a.dat");
        Resource* b = f.Db().Get("b.dat");
        EXPECT_EQ(a->Lock(), RES_OK);
        EXPECT_FALSE(Loader().IsQueued(a));
        EXPECT_TRUE(Loader().IsQueued(b));
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(LoadLog::Get().Records()[0].thread, std::this_thread::get_id());
        // Retiring a queued resource takes it out too and makes it Ready again.
        ReleaseResourceUse(b);
        b->Retire();
        EXPECT_EQ(b->GetState(), ResourceState::Ready);
        EXPECT_EQ(Loader().GetCount(), 0u);
        f.system.UnlockLoader();
        a->Unlock();
    }

    TEST_F(ResourceLoaderTest, LockingTheResourceBeingLoadedWaitsForThatLoad)
    {
        f.Write("slow.dat", "slow");
        Resource* r = f.Use("slow.dat");
        LoadGate::Get().WaitUntilHeld();
        EXPECT_EQ(Loader().GetCurrent(), r);
        EXPECT_EQ(r->GetState(), ResourceState::Loading);
        std::thread opener([] { LoadGate::Get().Open(); });
        EXPECT_EQ(r->Lock(), RES_OK);
        opener.join();
        // Loaded once, by the loader, and completed by the lock.
        const auto records = LoadLog::Get().Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0].thread, std::this_thread::get_id());
        EXPECT_EQ(r->GetState(), ResourceState::Available);
        EXPECT_EQ(f.system.GetCompletedCount(), 0);
        r->Unlock();
    }

    TEST_F(ResourceLoaderTest, AFullQueueIgnoresFurtherRequests)
    {
        f.system.LockLoader();
        std::vector<TestResource*> list;
        for (std::uint32_t i = 0; i < ResourceLoader::kCapacity + 3; ++i)
        {
            auto* r = new TestResource(PooledString(("q" + std::to_string(i)).c_str()), nullptr);
            f.system.QueueLoad(r);
            list.push_back(r);
        }
        EXPECT_EQ(Loader().GetCount(), ResourceLoader::kCapacity);
        EXPECT_EQ(list.back()->GetState(), ResourceState::Ready);
        EXPECT_EQ(list.back()->GetRefCount(), 1);
        EXPECT_TRUE(Loader().Remove(list[7]));
        EXPECT_FALSE(Loader().Remove(list[7]));
        EXPECT_EQ(list[7]->GetRefCount(), 1);
        for (TestResource* r : list)
            r->AddRef();
        f.system.UnlockLoader();
        // Shutdown with a full queue: the loader stops after at most the load in progress and gives back the
        // queue's references.
        f.Shutdown();
        for (TestResource* r : list)
        {
            EXPECT_EQ(r->GetRefCount(), 2) << r->GetName().Text();
            r->Release();
            r->Release();
        }
    }

    // Many lookups, locks of queued and loading resources, a database destroyed while the loader works and a
    // shutdown with a full queue; every resource is loaded exactly once.
    TEST_F(ResourceLoaderTest, StressBothThreadsLoadEachResourceOnce)
    {
        constexpr int kFiles = 400;
        for (int i = 0; i < kFiles; ++i)
            f.Write("s" + std::to_string(i) + ".dat", std::string(std::size_t(100 + i), char('a' + i % 26)));
        f.folder.Write("other/o.dat", "other");

        std::mt19937 random(7);
        std::vector<Resource*> handedOut;
        auto* other = new ResourceDatabase("other", f.folder.Path().c_str());
        HeldUses otherUses;
        for (int i = 0; i < 20; ++i)
            otherUses.Get(*other, "o.dat");
        for (int round = 0; round < kFiles; ++round)
        {
            Resource* r = f.Db().Get(("s" + std::to_string(round) + ".dat").c_str());
            ASSERT_NE(r, nullptr);
            handedOut.push_back(r);
            // Lock a random earlier one: queued, being loaded, loaded or available.
            Resource* pick = handedOut[random() % handedOut.size()];
            ASSERT_EQ(pick->Lock(), RES_OK);
            EXPECT_EQ(AsTest(pick)->content.size(), std::size_t(100 + std::stoi(std::string(pick->GetName().Text()).substr(1))));
            pick->Unlock();
            if (round == kFiles / 2)
            {
                delete other; // while the loader works on the other database's queue
                other = nullptr;
                otherUses.ReleaseAll(); // uses that outlived their database
            }
            if (round % 16 == 0)
                f.system.Update(0.01f);
        }
        for (int i = 0; i < 50; ++i)
            f.system.Update(0.01f);
        // Shut down with work still queued.
        for (Resource* r : handedOut)
            ReleaseResourceUse(r);
        f.Shutdown();
        for (const auto& [name, count] : LoadLog::Get().CountByName())
            EXPECT_EQ(count, 1) << name;
    }
}
