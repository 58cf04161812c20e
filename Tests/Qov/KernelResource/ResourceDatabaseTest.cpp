// Lookups: folders and archives, descriptors, aliases, alternatives, placeholders, creation by type, searches,
// memory release and destruction.
#include "ResourceTestSupport.h"
#include "../Interface/LogTap.h"

#include "Qov/KernelResource/ResourceBin.h"
#include "Qov/KernelStandard/Files/FileFind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace Qov;
using namespace QovTest;

namespace
{
    class ResourceDatabaseTest : public ::testing::Test
    {
    protected:
        // Sets the modification time of a file in the data folder, in seconds from now.
        void SetTime(const std::string& name, int seconds)
        {
            const auto path = f.folder.Path("data/" + name);
            std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() +
                                                       std::chrono::seconds(seconds));
        }

        // Writes entries into root/data.qa through a writable substitution of the file layer.
        void WriteArchive(const std::vector<std::pair<std::string, std::string>>& entries)
        {
            const std::string path = f.folder.Path("data.qa");
            File::SetSubst("mkarchive", path.c_str(), true);
            for (const auto& [name, content] : entries)
            {
                File file;
                ASSERT_EQ(file.OpenIn("mkarchive", name.c_str(), kFileWrite | kFileCreate), kFileOk);
                file.Write(content.data(), int(content.size()), 1);
                file.Close();
            }
            File::SetSubst("mkarchive", nullptr, false);
        }

        ResourceFixture f;
    };

    TEST_F(ResourceDatabaseTest, AGetCountsAUseAndAnswersWithTheSameResource)
    {
        f.Write("a.dat", "a");
        Resource* first = f.Use("a.dat");
        Resource* second = f.Use("a.dat");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, second);
        EXPECT_EQ(first->GetUseCount(), 2);
        EXPECT_EQ(f.Db().GetEntryCount(), 1u);
        EXPECT_STREQ(first->GetLoadName().Text(), "a.dat");
        EXPECT_EQ(f.system.GetObjectTotal(), 100);
        EXPECT_EQ(f.Use(""), nullptr);
    }

    TEST_F(ResourceDatabaseTest, TheDescriptorWinsOnlyWhenItIsNewer)
    {
        struct Case
        {
            int plainAge, descriptorAge;
            bool descriptor;
        };
        const Case cases[] = {{-100, -10, true}, {-10, -100, false}, {-50, -50, false}};
        int n = 0;
        for (const Case& c : cases)
        {
            const std::string name = "v" + std::to_string(n++) + ".cfg";
            f.Write(name, "plain");
            f.Write(name + ".txt", "Name=descriptor\n");
            SetTime(name, c.plainAge);
            SetTime(name + ".txt", c.descriptorAge);
            Resource* r = f.Use(name.c_str());
            // A "cfg" without descriptor has no type of its own: only the descriptor makes one.
            if (c.descriptor)
            {
                ASSERT_NE(r, nullptr) << name;
                EXPECT_TRUE(r->HasFlag(Resource::kLoadDescriptor));
            }
            else
                EXPECT_EQ(r, nullptr) << name;
        }
        // Only the descriptor present: it is used.
        f.Write("only.cfg.txt", "Name=x\n");
        EXPECT_NE(f.Use("only.cfg"), nullptr);
    }

    TEST_F(ResourceDatabaseTest, AnAliasRedirectsAndCountsOneUseOnItsTarget)
    {
        f.Write("real.dat", "real");
        f.Write("nick.dat.alias", "; the real one\r\nreal.dat\r\n");
        Resource* r = f.Use("nick.dat");
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->GetName().Text(), "real.dat");
        Resource* entry = f.Db().FindEntry(PooledString("nick.dat"));
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->IsRedirect());
        EXPECT_TRUE(entry->HasFlag(Resource::kFromAlias));
        EXPECT_EQ(entry->GetTarget(), r);
        // One lookup, one use: released once, the target is free to retire.
        EXPECT_EQ(r->GetUseCount(), 1);
        EXPECT_EQ(f.Use("nick.dat"), r);
        EXPECT_EQ(r->GetUseCount(), 2);
        // An alias whose target is missing yields nothing (and a placeholder under its own name).
        f.Write("dangling.dat.alias", "missing.dat\n");
        EXPECT_EQ(f.Use("dangling.dat"), nullptr);
        EXPECT_FALSE(f.Db().Exists("dangling.dat"));
    }

    TEST_F(ResourceDatabaseTest, AliasesThatLoopOrRunTooDeepFailTheLookup)
    {
        f.Write("end.dat", "end");
        // A chain of n aliases: c<n>.dat -> c<n-1>.dat -> ... -> c1.dat -> end.dat.
        auto chain = [&](const std::string& prefix, int n) {
            for (int i = 1; i <= n; ++i)
                f.Write(prefix + std::to_string(i) + ".dat.alias",
                        i == 1 ? std::string("end.dat\n") : prefix + std::to_string(i - 1) + ".dat\n");
            return prefix + std::to_string(n) + ".dat";
        };
        f.Write("self.dat.alias", "self.dat\n");
        f.Write("ping.dat.alias", "pong.dat\n");
        f.Write("pong.dat.alias", "ping.dat\n");
        const std::string shortChain = chain("s", 8);
        const std::string longChain = chain("l", 40);
        struct Case
        {
            std::string name;
            bool found;
        };
        const Case cases[] = {{"self.dat", false}, {"ping.dat", false}, {longChain, false}, {shortChain, true}};
        for (const Case& c : cases)
        {
            Resource* r = f.Use(c.name.c_str());
            EXPECT_EQ(r != nullptr, c.found) << c.name;
            if (r)
            {
                EXPECT_STREQ(r->GetName().Text(), "end.dat");
            }
        }
    }

    TEST_F(ResourceDatabaseTest, AnAliasAmongItsOwnAlternativesEndsAtItsFirstReturn)
    {
        f.Write("end.dat", "end");
        // Each lookup of twice.dat through its alias meets twice.dat twice more: bounded by depth alone, the lookup
        // read the alias 2^16 times. An alternative after the loop is still found.
        f.Write("twice.dat.alias", "twice.dat;twice.dat\n");
        f.Write("either.dat.alias", "either.dat;either.dat;end.dat\n");
        struct Case
        {
            const char* name;
            bool found;
        };
        for (const Case& c : {Case{"twice.dat", false}, Case{"either.dat", true}})
        {
            LogTap log;
            Resource* r = f.Use(c.name);
            EXPECT_EQ(r != nullptr, c.found) << c.name;
            if (r)
            {
                EXPECT_STREQ(r->GetName().Text(), "end.dat");
            }
            std::size_t aliasLines = 0;
            for (const std::string& line : log.lines)
                aliasLines += line.find("Alias ") != std::string::npos;
            EXPECT_LE(aliasLines, 2u) << c.name << ": " << log.First();
            EXPECT_TRUE(log.Names({"Alias ", c.name, "leads back to itself"})) << c.name << ": " << log.First();
        }
    }

    TEST_F(ResourceDatabaseTest, ADamagedCompressedAliasIsAFailedLookupThatLeavesTheTableFree)
    {
        // A compressed header stating 100 bytes, then a stored block claiming more than that.
        std::string damaged("CFIL\x01\x01\x00\x00\x64\x00\x00\x00\xC8\x80", 14);
        damaged += std::string(20, 'x');
        f.Write("broken.dat.alias", damaged);
        f.Write("real.dat", "real");
        EXPECT_EQ(f.Use("broken.dat"), nullptr);
        EXPECT_FALSE(f.Db().Exists("broken.dat"));

        // Another thread must get the table: a lock left held by the failed lookup would keep it waiting.
        std::atomic<bool> done{false};
        std::thread other([&] {
            f.Db().Lock();
            f.Db().Unlock();
            done = true;
        });
        for (int i = 0; i < 500 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool free = done;
        if (!free)
            f.Db().Unlock(); // the held lock, given back so the thread can end
        other.join();
        EXPECT_TRUE(free) << "the failed lookup kept the table locked";
        EXPECT_NE(f.Use("real.dat"), nullptr);
    }

    TEST_F(ResourceDatabaseTest, MissingNamesLeaveAPlaceholderUnlessToldNot)
    {
        const std::uint32_t before = f.Db().GetEntryCount();
        EXPECT_EQ(f.Db().Get("late.dat", ResourceDatabase::kNoPlaceholder), nullptr);
        EXPECT_EQ(f.Db().GetEntryCount(), before);
        EXPECT_FALSE(f.Db().Exists("late.dat"));
        EXPECT_EQ(f.Db().GetEntryCount(), before);
        EXPECT_EQ(f.Db().Get("late.dat"), nullptr);
        EXPECT_EQ(f.Db().GetEntryCount(), before + 1);
        // The file appears now; the placeholder answers without looking.
        f.Write("late.dat", "late");
        EXPECT_EQ(f.Db().Get("late.dat"), nullptr);
        EXPECT_FALSE(f.Db().Exists("late.dat"));
        EXPECT_EQ(f.Db().GetEntryCount(), before + 1);
    }

    TEST_F(ResourceDatabaseTest, AlternativesResolveLeftToRight)
    {
        f.Write("second.dat", "2");
        f.Write("third.dat", "3");
        Resource* r = f.Use("first.dat;second.dat;third.dat");
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->GetName().Text(), "second.dat");
        // A known-missing alternative does not hide a later one.
        EXPECT_EQ(f.Use("first.dat"), nullptr);
        EXPECT_EQ(f.Use("first.dat;third.dat"), f.Use("third.dat"));
        // None found: one placeholder under the whole name, answered without a search next time.
        EXPECT_EQ(f.Use("x.dat;y.dat"), nullptr);
        const std::uint32_t calls = f.Db().m_findOneCalls;
        EXPECT_EQ(f.Use("x.dat;y.dat"), nullptr);
        EXPECT_EQ(f.Db().m_findOneCalls, calls);
    }

    TEST_F(ResourceDatabaseTest, TheFolderIsAskedBeforeTheArchive)
    {
        WriteArchive({{"packed.dat", "from archive"}, {"both.dat", "archive copy"}});
        f.Write("both.dat", "folder copy");
        f.Db();
        Resource* packed = f.Use("packed.dat");
        Resource* both = f.Use("both.dat");
        ASSERT_NE(packed, nullptr);
        ASSERT_NE(both, nullptr);
        ASSERT_EQ(packed->Lock(), RES_OK);
        ASSERT_EQ(both->Lock(), RES_OK);
        EXPECT_EQ(AsTest(packed)->content, "from archive");
        EXPECT_EQ(AsTest(both)->content, "folder copy");

        ResourceSearch search;
        std::vector<std::string> names;
        for (bool ok = search.First("*.dat", &f.Db()); ok; ok = search.Next())
            names.push_back(search.entry.name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"both.dat", "packed.dat"}));
        EXPECT_FALSE(search.First("*.none", &f.Db()));
    }

    TEST_F(ResourceDatabaseTest, ATypeMakesResourcesWithoutAFileAndUnknownExtensionsMakeNone)
    {
        f.Write("upper.DAT", "U");
        Resource* made = f.Use("anything.gen");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetState(), ResourceState::Ready);
        EXPECT_NE(made->GetType(), nullptr);
        f.Write("file.unknown", "?");
        EXPECT_EQ(f.Use("file.unknown"), nullptr);
        f.Write("noextension", "?");
        EXPECT_EQ(f.Use("noextension"), nullptr);
        // The extension is matched without regard to case.
        EXPECT_NE(f.Use("upper.DAT"), nullptr);
    }

    TEST_F(ResourceDatabaseTest, FreeMemoryRetiresAtMostFiveRecentlyUsedOnes)
    {
        std::vector<Resource*> all;
        for (int i = 0; i < 8; ++i)
        {
            const std::string name = "m" + std::to_string(i) + ".dat";
            f.Write(name, std::string(1000, 'x'));
            ResourceRef ref;
            ref.Assign(&f.Db(), name.c_str());
            ASSERT_EQ(ref.resource->Lock(), RES_OK);
            ref.resource->Unlock();
            f.system.Update(1.0f); // later ones are used later
            all.push_back(ref.resource);
        }
        for (Resource* r : all)
            r->Touch(), f.system.Update(0.01f);
        std::int64_t amount = 0;
        f.Db().FreeMemory(amount);
        for (Resource* r : all)
            EXPECT_EQ(r->GetState(), ResourceState::Available);
        amount = 1'000'000;
        f.Db().FreeMemory(amount);
        int inactive = 0;
        for (Resource* r : all)
            inactive += r->GetState() == ResourceState::Inactive;
        EXPECT_EQ(inactive, 5);
        EXPECT_EQ(all[0]->GetState(), ResourceState::Available); // the least recently used stay
        EXPECT_EQ(all[7]->GetState(), ResourceState::Inactive);
        EXPECT_EQ(amount, 1'000'000 - 5 * 1100);
    }

    TEST_F(ResourceDatabaseTest, DestroyingTheDatabaseFreesUnusedResourcesAndDetachesUsedOnes)
    {
        f.Write("kept.dat", "k");
        f.Write("dropped.dat", "d");
        f.Write("nick.dat.alias", "dropped.dat\n");
        ResourceRef kept;
        kept.Assign(&f.Db(), "kept.dat");
        ASSERT_EQ(kept.resource->Lock(), RES_OK);
        kept.resource->Unlock();
        Resource* dropped = f.Db().Get("nick.dat");
        ASSERT_NE(dropped, nullptr);
        ReleaseResourceUse(dropped);
        delete f.database;
        f.database = nullptr;
        EXPECT_EQ(f.system.GetObjectCount(), 1);
        EXPECT_EQ(kept.resource->GetDatabase(), nullptr);
        EXPECT_EQ(kept.resource->GetState(), ResourceState::Available);
        EXPECT_EQ(AsTest(kept.resource)->content, "k");
        kept.Clear(); // the last use of a detached resource destroys it
        EXPECT_EQ(f.system.GetObjectCount(), 0);
        EXPECT_EQ(FindSubstOfPath("data:x"), nullptr);
    }

    TEST_F(ResourceDatabaseTest, DestroyingTheDatabaseFreesResourcesWhoseLastUseGoesWithAnother)
    {
        for (const char* name : {"a.gen", "b.gen", "c.gen"})
            ReleaseResourceUse(f.Db().Get(name));
        // Each holds a use of the one before it in table order, so every use is given back only after the table
        // has passed its resource by.
        const std::vector<Resource*> entries = f.Db().Entries();
        ASSERT_EQ(entries.size(), 3u);
        for (std::size_t i = 1; i < entries.size(); ++i)
            AsTest(entries[i])->held.Assign(&f.Db(), entries[i - 1]->GetName().Text());
        EXPECT_EQ(f.system.GetObjectCount(), 3);
        delete f.database;
        f.database = nullptr;
        EXPECT_EQ(f.system.GetObjectCount(), 0);
    }
}
