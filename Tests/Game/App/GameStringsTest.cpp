/*
 * Checks the game's table of pooled strings over its life, from Create to Destroy. The tests walk
 * the table by index, compare handles to see which entries share one text, and watch the pool's
 * reference counts to see that Destroy gives back exactly what Create took.
 */
#include "Game/App/GameStrings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

using Qov::PooledString;
using Trellan::GameStrings;
using Trellan::Strings;

namespace {
int32_t References(const PooledString& s) { return s.Handle()->references.load(); }
} // namespace

TEST(GameStrings, EveryTextIsInternedOnceAndTheSharedOnesShareTheirHandle)
{
    GameStrings::Create();
    GameStrings::Create(); // a second call makes nothing new
    const GameStrings& s = Strings();
    EXPECT_EQ(GameStrings::Count(), 316);
    std::map<std::string, int> uses;
    for (int i = 0; i < GameStrings::Count(); ++i)
    {
        ASSERT_FALSE(s.At(i).IsNull());
        // Pooling the same text anew must give a string equal to the table's entry.
        EXPECT_EQ(s.At(i), PooledString(s.At(i).Text()));
        ++uses[s.At(i).Text()];
    }
    std::map<std::string, int> shared;
    // Keeps only the texts held by more than one entry, so that a new accidental duplicate shows
    // up in the comparison.
    for (const auto& [text, count] : uses)
        if (count > 1)
            shared[text] = count;
    EXPECT_EQ(shared, (std::map<std::string, int>{
                          {"Levels:", 2}, {"Objects", 2}, {"Sound", 2}, {"Tutorial", 2}, {"joint", 2}, {"point", 2}}));
    EXPECT_EQ(s.typePoint.Handle(), s.typePoint2.Handle());
    EXPECT_EQ(s.listLevels.Handle(), s.listLevelsOfPack.Handle());
    EXPECT_EQ(s.folderObjects.Handle(), s.levelObjects.Handle());
    EXPECT_NE(s.typePoint.Handle(), s.designPoint.Handle());
    // Shown to the player exactly as written, and the first and last made.
    EXPECT_STREQ(s.notImplemented.Text(), "Sorry. Not emplemented yet.");
    EXPECT_STREQ(s.settingsFile.Text(), "Spanwright.cfg");
    EXPECT_STREQ(s.At(0).Text(), "YellowParallel");
    EXPECT_STREQ(s.At(GameStrings::Count() - 1).Text(), "Anim");
    GameStrings::Destroy();
    EXPECT_FALSE(GameStrings::Exists());
}

TEST(GameStrings, DestroyReleasesEachReferenceOnce)
{
    // These two strings keep their texts in the pool, so the counts can still be read after the
    // table is gone.
    const PooledString point("point"), cfg("Spanwright.cfg");
    const int32_t pointBefore = References(point), cfgBefore = References(cfg);
    GameStrings::Create();
    // Two entries hold "point", so its count rises by 2; the settings file's name has one entry.
    EXPECT_EQ(References(point), pointBefore + 2);
    EXPECT_EQ(References(cfg), cfgBefore + 1);
    GameStrings::Destroy();
    GameStrings::Destroy(); // nothing left to release
    EXPECT_EQ(References(point), pointBefore);
    EXPECT_EQ(References(cfg), cfgBefore);
}

// The body runs in a child process, so destroying the pool there leaves the other tests' strings
// alone. Exit code 0 means that the table is gone too.
TEST(GameStringsDeathTest, NothingIsReleasedAfterThePoolIsGone)
{
    // At exit the pool may go first: the table's handles then belong to nobody and are left alone.
    EXPECT_EXIT(
        {
            GameStrings::Create();
            Qov::StringPool::Destroy();
            GameStrings::Destroy();
            std::exit(GameStrings::Exists() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}
