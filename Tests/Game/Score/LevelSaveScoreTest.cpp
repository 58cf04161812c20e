// Saving a level: the change checksum is taken from what was written, and the score table records the file.
#include "DesignFixture.h"

#include "Game/Level/ScoreTable.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"

#include "Qov/KernelStandard/TempFolder.h"

namespace Trellan::Test {
namespace {

struct ScoringHost : ApplicationServices {
    ScoreTable* table = nullptr;
    ScoreTable* GetScoreTable() override { return table; }
};

TEST_F(DesignFixture, SavingRecordsTheScoreOfALevelWithAnIdentity)
{
    QovTest::TempFolder dir;
    Qov::File::SetSubst("Data", dir.Path().c_str(), true);
    ScoringHost scoring;
    ScoreTable table;
    table.Load();
    scoring.table = &table;
    // The level talks to its host while it is destroyed: it must go before the host and table above.
    struct LevelFirst {
        std::unique_ptr<Level>& level;
        ~LevelFirst() { level.reset(); }
    } levelFirst{level};
    level = std::make_unique<Level>(&scoring);
    Load(P(0, 0, 0, "Anchor") + P(4, 0, 0), L(1, 2));
    level->Architect = "Ann";
    level->Score = 6250;

    EXPECT_FALSE(level->IsUnchangedSinceSave());
    ASSERT_TRUE(level->Save("Bridge", "Pack")) << level->GetLastError();
    EXPECT_TRUE(level->IsUnchangedSinceSave());
    EXPECT_EQ(table.Count(), 0u) << "a level without an identity is not recorded";

    level->UId.Parse("11111111-2222-3333-4444-555555555555");
    ASSERT_TRUE(level->Save("Bridge", "Pack"));
    ASSERT_EQ(table.Count(), 1u);
    const ScoreRecord& r = *table.Records().begin();
    EXPECT_STREQ(r.fileName.Text(), "Levels/Pack/Bridge.level");
    EXPECT_STREQ(r.architect.Text(), "Ann");
    EXPECT_EQ(r.score, 6250);
    std::vector<ScoreRecord> best;
    EXPECT_EQ(table.GetTopScores(level->UId, best, 3), 1);

    // Loading the saved file gives a level that has not changed since.
    Level again(&scoring);
    ASSERT_TRUE(again.LoadFile("Data:Levels/Pack/Bridge.level", "Pack", "Bridge")) << again.GetLastError();
    EXPECT_TRUE(again.IsUnchangedSinceSave());
    again.PointAt(2)->SetPosition({4, 0, 1});
    EXPECT_FALSE(again.IsUnchangedSinceSave());
    Qov::FileSubstList::RemoveAll();
}

} // namespace
} // namespace Trellan::Test
