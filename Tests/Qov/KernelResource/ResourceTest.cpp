// The resource object: locking, loading, parameters, observers, redirects and counted uses.
#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

using namespace Qov;
using namespace QovTest;

namespace
{
    // The default options switch caching off, so lookups queue nothing and each load happens
    // inside Lock, on the test's own thread.
    class ResourceTest : public ::testing::Test
    {
    protected:
        ResourceFixture f;
    };

    TEST_F(ResourceTest, LockLoadsOnceCountsLocksAndStaysAvailable)
    {
        f.Write("a.dat", "alpha");
        Resource* r = f.Use("a.dat");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetState(), ResourceState::Ready); // no background loading here
        EXPECT_EQ(r->Lock(), RES_OK);
        EXPECT_EQ(r->Lock(), RES_OK);
        // Locks nest: the second Lock only raises the count, and each one needs its own Unlock.
        EXPECT_EQ(r->GetLockCount(), 2);
        EXPECT_EQ(AsTest(r)->content, "alpha");
        r->Unlock();
        r->Unlock();
        EXPECT_EQ(r->GetLockCount(), 0);
        EXPECT_EQ(r->GetState(), ResourceState::Available);
        EXPECT_EQ(LoadLog::Get().Records().size(), 1u);
        // The five bytes of "alpha", as reported by TestResource::GetDataSize.
        EXPECT_EQ(f.system.GetDataTotal(), 5);
    }

    TEST_F(ResourceTest, AFailedLoadIsInvalidAndNeverRetried)
    {
        f.Write("gone.dat", "x");
        Resource* r = f.Use("gone.dat");
        ASSERT_NE(r, nullptr);
        // The file exists for the lookup and is gone before the lock, so it is the open in
        // LoadBinary that fails.
        std::filesystem::remove(f.folder.Path("data/gone.dat"));
        EXPECT_EQ(r->Lock(), RES_FAILED_TO_LOAD);
        EXPECT_EQ(r->GetState(), ResourceState::Invalid);
        EXPECT_EQ(r->Lock(), RES_INVALID);
        // A failed Lock leaves the count alone, so the caller owes no Unlock.
        EXPECT_EQ(r->GetLockCount(), 0);
        // LoadBinary records itself before it opens the file, so the failed attempt counts as one.
        // The second Lock returned without reaching it.
        EXPECT_EQ(LoadLog::Get().Records().size(), 1u);
        // Lookups of an Invalid resource hand out nothing.
        EXPECT_EQ(f.Use("gone.dat"), nullptr);
    }

    TEST_F(ResourceTest, LoadPathLosesItsParametersAndDescriptorsGetTxt)
    {
        f.Write("sub/pic.dat", "p");
        f.Write("conf.cfg.txt", "Name=x\n");
        // The part in angle brackets belongs to the resource's name but not to its file: the load
        // goes to sub/pic.dat, and "256,256" is kept as the parameters.
        Resource* pic = f.Use("sub/pic<256,256>.dat");
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->Lock(), RES_OK);
        EXPECT_STREQ(pic->GetParameters().Text(), "256,256");
        Resource* conf = f.Use("conf.cfg");
        ASSERT_NE(conf, nullptr);
        EXPECT_TRUE(conf->HasFlag(Resource::kLoadDescriptor));
        EXPECT_EQ(conf->Lock(), RES_OK);
        auto records = LoadLog::Get().Records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].path, "sub/pic.dat");
        EXPECT_EQ(records[1].path, "conf.cfg.txt");
        // SetKey joins key and value with "=", which gives the same text as the line in the file.
        EXPECT_EQ(AsTest(conf)->keys, std::vector<std::string>{"Name=x"});
    }

    TEST_F(ResourceTest, ObserversAreToldNewestFirstAndRemovedOnesNotAtAll)
    {
        struct Recorder : ResourceObserver
        {
            std::vector<int>* order;
            int id;
            void ResourceLoaded(Resource*) override { order->push_back(id); }
        };
        std::vector<int> order;
        Recorder a, b, c;
        a.order = b.order = c.order = &order;
        a.id = 1, b.id = 2, c.id = 3;
        f.Write("o.dat", "o");
        Resource* r = f.Use("o.dat");
        r->AddObserver(&a);
        r->AddObserver(&b);
        r->AddObserver(&c);
        r->RemoveObserver(&b);
        ASSERT_EQ(r->Lock(), RES_OK);
        // Added as 1, 2, 3, so newest first would be 3, 2, 1; with 2 removed, 3 and 1 remain.
        EXPECT_EQ(order, (std::vector<int>{3, 1}));
    }

    TEST_F(ResourceTest, RedirectsFollowTheirTargetAndDieWithIt)
    {
        auto* target = new TestResource(PooledString("t"), nullptr);
        auto* one = new RedirResource(PooledString("r1"), nullptr, target);
        auto* two = new RedirResource(PooledString("r2"), nullptr, target);
        target->AddRedirect(one);
        target->AddRedirect(two);
        EXPECT_EQ(one->GetTarget(), target);
        EXPECT_TRUE(one->IsRedirect());
        two->Release(); // destroying a redirect takes it off the target's list
        EXPECT_EQ(target->GetRedirects(), std::vector<RedirResource*>{one});
        // This second reference keeps the redirect alive when the target gives up its own, so the
        // count and the cleared target can be checked afterwards.
        one->AddRef();
        target->Release(); // the target releases its redirects
        EXPECT_EQ(one->GetRefCount(), 1);
        // The target clears the back pointer as it goes, so a surviving redirect does not point to
        // a destroyed object.
        EXPECT_EQ(one->GetTarget(), nullptr);
        one->Release();
    }

    TEST_F(ResourceTest, ReferencesCountUsesAndAnEmptyNameHoldsNothing)
    {
        f.Write("a.dat", "a");
        f.Write("b.dat", "b");
        ResourceRef ref;
        ref.Assign(&f.Db(), "a.dat");
        Resource* a = ref.resource;
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetUseCount(), 1);
        // Assigning a new name gives up the use of the old resource, so the count of a falls to 0
        // although nothing released it explicitly.
        ref.Assign(&f.Db(), "b.dat");
        EXPECT_EQ(a->GetUseCount(), 0);
        EXPECT_EQ(a->GetDatabase(), &f.Db()); // a database's resource stays registered
        Resource* b = ref.resource;
        ref.Assign(&f.Db(), "");
        EXPECT_EQ(ref.resource, nullptr);
        // An empty name clears the database pointer along with the resource.
        EXPECT_EQ(ref.database, nullptr);
        EXPECT_EQ(b->GetUseCount(), 0);
        ref.AssignWithFlag(&f.Db(), "b.dat", false); // flags 1: still queued and counted
        // The same object comes back although its use count had dropped to 0, because the database
        // still had it registered.
        EXPECT_EQ(ref.resource, b);
    }

    TEST_F(ResourceTest, AFreeStandingResourceIsReadyAndLoadsWithoutADatabase)
    {
        f.Write("free.dat", "free");
        // The full path serves as the name, since without a database LoadBinary opens the load
        // path as it stands.
        auto* r = new TestResource(PooledString((f.folder.Path("data/free.dat")).c_str()), nullptr);
        EXPECT_EQ(r->GetState(), ResourceState::Ready);
        EXPECT_EQ(r->Lock(), RES_OK);
        EXPECT_EQ(r->content, "free");
        r->Retire(); // nothing to retire into without a database
        EXPECT_EQ(r->GetState(), ResourceState::Available);
        r->Unlock();
        r->Release();
    }

    TEST_F(ResourceTest, ALoadPathThatDoesNotFitFailsInsteadOfBeingCut)
    {
        // The name is 10 characters over the limit before ".dat" is added, so the path cannot fit
        // whatever the terminator takes.
        const std::string longName(Resource::kMaxLoadPath + 10, 'n');
        auto* r = new TestResource(PooledString((longName + ".dat").c_str()), nullptr);
        EXPECT_EQ(r->Lock(), RES_FAILED_TO_LOAD);
        // LoadBinary records before doing anything with the path, so an empty log means the
        // failure came before it was called.
        EXPECT_TRUE(LoadLog::Get().Records().empty());
        r->Release();
    }
}
