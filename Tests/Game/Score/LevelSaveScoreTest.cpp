// Saving a level: the change checksum is taken from what was written, and the score table records the file.
#include "DesignFixture.h"

#include "Game/Level/ScoreTable.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"

#include "Qov/KernelStandard/TempFolder.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A save killed before its rename leaves its temporary beside the design it was replacing; the start never looks
// there. Saving a design into the folder sweeps it, by the start's rules: only a plain file whose process is gone
// and that nothing has written for minutes; a fresh one (a save under way in another process namespace) and a link
// (even one whose target is missing) stay.
TEST_F(DesignFixture, SavingADesignSweepsItsFolderOfStaleTemporaries)
{
    QovTest::TempFolder dir;
    Qov::File::SetSubst("Data", dir.Path().c_str(), true);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    auto Temporary = [&](unsigned word) {
        char name[32];
        std::snprintf(name, sizeof name, ".%08X.%08X.T%02X", unsigned(child), word, 3u);
        return "Levels/Pack/" + std::string(name);
    };
    enum Kind { kOldFile, kFreshFile, kDanglingLink };
    const struct {
        std::string path;
        Kind kind;
        bool removed;
    } cases[] = {
        {Temporary(0x1234ABCD), kOldFile, true},
        {Temporary(0x1234ABCE), kFreshFile, false},
        {Temporary(0x1234ABCF), kDanglingLink, false},
        {"Levels/Other/" + Temporary(0x1234ABCD).substr(12), kOldFile, false}, // no design saved there
    };
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * Qov::kStaleTemporarySeconds, 0}};
    for (const auto& c : cases)
    {
        if (c.kind == kDanglingLink)
        {
            std::filesystem::create_directories(std::filesystem::path(dir.Path(c.path)).parent_path());
            ASSERT_EQ(::symlink(dir.Path("gone").c_str(), dir.Path(c.path).c_str()), 0);
        }
        else
            dir.Write(c.path, "half a save");
        if (c.kind != kFreshFile)
        {
            ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path(c.path).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << c.path;
        }
    }
    ApplicationServices host;
    struct LevelFirst {
        std::unique_ptr<Level>& level;
        ~LevelFirst() { level.reset(); }
    } levelFirst{level};
    level = std::make_unique<Level>(&host);
    Load(P(0, 0, 0, "Anchor") + P(4, 0, 0), L(1, 2));
    ASSERT_TRUE(level->Save("Bridge", "Pack")) << level->GetLastError();
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::symlink_status(dir.Path(c.path)).type() == std::filesystem::file_type::not_found,
                  c.removed)
            << c.path;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("Levels/Pack/Bridge.level")));
    Qov::FileSubstList::RemoveAll();
}

} // namespace
} // namespace Trellan::Test
