// The running game's profile: the files it reads and writes at start and stop, the switches it applies, the
// current level and its unlocking, previews, the typed words and the help texts.
#include "TrellanStage.h"

#include "Game/Support/Unprivileged.h"
#include "Qov/Interface/LogTap.h"

#include "Game/Level/Level.h"
#include "Game/Render/GrassWind.h"
#include "Game/Render/LightingSystem.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/Screens/MessageScreen.h"
#include "Qov/Interface/OSDConsole.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DExtension/HazeMaterials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using AppTest::Stage;

namespace {

// The capabilities the game needs, with or without the two that haze needs (11 and 16).
std::string Capabilities(bool haze)
{
    uint32_t mask = 0;
    for (int capability : Trellan::TrxRenderKernel::kRequiredCapabilities)
        mask |= 1u << capability;
    if (haze)
        mask |= (1u << 11) | (1u << 16);
    return "-NoTitleBackground -NullRenderCapabilities=" + std::to_string(mask);
}

// Reads a profile file as the game does, outside the game.
Trellan::ProfileSettings ReadBack(const std::string& path, const char* profile, Trellan::ProfileFileRead expected)
{
    Trellan::ProfileSettings settings;
    std::string problem;
    EXPECT_EQ(Trellan::ReadProfileFile(path.c_str(), profile, settings, problem), expected) << problem;
    return settings;
}

Qov::ConfigNode PackOf(int levels)
{
    Qov::ConfigNode pack;
    for (int i = 0; i < levels; ++i)
        pack.AddChild(Qov::PooledString(("Level" + std::to_string(i)).c_str()).Handle())
            ->SetString(Qov::PooledString("Title").Handle());
    return pack;
}

// Easy1 passed in the pack of five levels the tests give: the unlock of Easy2, stored and saved as after a load test.
bool PassEasy1(Stage& stage)
{
    stage.app->SetCurrentPack("Easy", PackOf(5));
    auto* level = new Trellan::Level(stage.app.get());
    level->headerValue = 101;
    stage.app->SetLevel(level);
    return stage.app->UnlockNextLevel();
}

} // namespace

TEST(TrellanProfile, AFirstRunWritesTheDefaultProfileAtOnceAndAgainAtStopButNeverChoosesForThePlayer)
{
    Stage stage("-NoTitleBackground");
    const std::string profileFile = stage.data.folder.Path("Profiles/Default/Default.cfg");
    const std::string settingsFile = stage.data.folder.Path("Spanwright.cfg");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    EXPECT_STREQ(stage.app->GetProfileName(), "Default");
    ASSERT_TRUE(std::filesystem::exists(profileFile));
    Trellan::ProfileProgress reset;
    EXPECT_TRUE(ReadBack(profileFile, "Default", Trellan::ProfileFileRead::kRead).progress == reset);
    EXPECT_TRUE(stage.app->GetProgress() == reset);
    std::filesystem::remove(settingsFile);

    stage.app->GetSettings().architect = "Ada";
    stage.app->GetSettings().progress.codes[5] = 102;
    stage.app->Stop();
    const Trellan::ProfileSettings saved = ReadBack(profileFile, "Default", Trellan::ProfileFileRead::kRead);
    EXPECT_TRUE(saved.progress.Contains(102));
    EXPECT_STREQ(saved.architect.Text(), "Ada");
    // Only the player's choice on the profiles page names a profile in the settings file.
    EXPECT_FALSE(std::filesystem::exists(settingsFile));
}

TEST(TrellanProfile, TheNamedProfileIsReadAndItsSwitchesApplied)
{
    struct Case {
        bool hazeSupported;
        bool hazeSwitch;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}})
    {
        SCOPED_TRACE(std::to_string(c.hazeSupported) + " " + std::to_string(c.hazeSwitch));
        Stage stage(Capabilities(c.hazeSupported));
        Trellan::ProfileSettings written;
        written.lighting = false;
        written.grassWind = false;
        written.shadows = false;
        written.haze = c.hazeSwitch;
        written.architect = "Ann Lee";
        written.progress.codes[5] = 202;
        ASSERT_TRUE(Trellan::WriteSettingsFile(stage.data.folder.Path("Spanwright.cfg").c_str(), "Ann Lee"));
        ASSERT_TRUE(Trellan::WriteProfileFile(stage.data.folder.Path("Profiles/Ann Lee/Ann Lee.cfg").c_str(),
                                              "Ann Lee", written));
        Trellan::g_grassWind = 1;
        ASSERT_TRUE(stage.app->Start(stage.core.get()));
        EXPECT_STREQ(stage.app->GetProfileName(), "Ann Lee");
        EXPECT_STREQ(stage.app->GetPlayerName(), "Ann Lee");
        EXPECT_TRUE(stage.app->GetProgress().Contains(202));
        EXPECT_FALSE(stage.app->AreShadowsOn());
        EXPECT_FALSE(stage.app->GetGrassWind());
        EXPECT_EQ(Trellan::g_grassWind, 0);
        ASSERT_NE(stage.app->GetLightingSystem(), nullptr);
        EXPECT_FALSE(stage.app->GetLightingSystem()->IsEnabled());
        // The haze cache exists only on a display that can draw haze, and follows the switch.
        Qov::RenderingCache* cache =
            stage.app->GetRenderKernel()->FindCache(Qov::PooledString(Qov::HazeChunkCache::kName));
        if (c.hazeSupported)
        {
            ASSERT_NE(cache, nullptr);
            EXPECT_EQ(cache, stage.app->GetHazeCache());
            EXPECT_EQ(stage.app->GetHazeCache()->IsEnabled(), c.hazeSwitch);
            EXPECT_EQ(stage.app->GetSettings().haze, c.hazeSwitch);
        }
        else
        {
            EXPECT_EQ(cache, nullptr);
            EXPECT_FALSE(stage.app->GetSettings().haze);
        }
        // What the level objects ask: haze objects the switch, the level's haze sheets the display.
        const Trellan::ApplicationServices& services = *stage.app;
        EXPECT_EQ(services.IsHazeOn(), c.hazeSupported && c.hazeSwitch);
        EXPECT_EQ(services.CanDrawHazeBands(), c.hazeSupported);
        stage.app->Stop();
        EXPECT_EQ(stage.app->GetRenderKernel(), nullptr);
        Trellan::g_grassWind = 1;
    }
}

TEST(TrellanProfile, ARefusedProfileNameOrDamagedFileFallsBackWithoutLosingTheRun)
{
    struct Case {
        const char* what;
        const char* settings;   // the settings file's text
        const char* profile;    // the profile the run ends up with
        const char* damaged;    // a damaged profile file written first, relative to the data folder, or null
    };
    const Case cases[] = {
        {"climbing name", "version 1.00\nProfile = \"../x\";\n", "Default", nullptr},
        {"broken settings", "version 1.00\nProfile = {\n", "Default", nullptr},
        {"tampered block", "version 1.00\nProfile = \"Bo\";\n", "Bo", "Profiles/Bo/Bo.cfg"},
        // Not a configuration at all (cut off before its version line): said so, not read as naming nothing.
        {"settings without version", "Profile = \"Bo\";\n", "Default", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stage stage("-NoTitleBackground");
        stage.data.folder.Write("Spanwright.cfg", c.settings);
        if (c.damaged)
            stage.data.folder.Write(c.damaged, "version 1.00\nArchitect = \"Bo\";\nProgress = 1,2,3,4;\n");
        ASSERT_TRUE(stage.app->Start(stage.core.get()));
        EXPECT_STREQ(stage.app->GetProfileName(), c.profile);
        EXPECT_TRUE(stage.app->GetProgress() == Trellan::ProfileProgress());
        EXPECT_FALSE(std::filesystem::exists(stage.data.folder.Path("x")));
        if (c.damaged)
        {
            EXPECT_STREQ(stage.app->GetPlayerName(), "Bo");
            // The damaged file is kept aside whole, and a whole one takes its place.
            EXPECT_NE(stage.data.folder.Read(std::string(c.damaged) + ".damaged").find("1,2,3,4"),
                      std::string::npos);
            EXPECT_EQ(stage.data.folder.Read(c.damaged).find("1,2,3,4"), std::string::npos);
        }
        stage.app->Stop();
        const std::string path = stage.data.folder.Path("Profiles/") + c.profile + "/" + c.profile + ".cfg";
        ReadBack(path, c.profile, Trellan::ProfileFileRead::kRead);
    }
}

// A profile file that is there but cannot be read may hold all the player's progress: it is left as it is and
// never replaced by a fresh one. The named profile gives way to the default one; the default profile's own file
// is only not written over. A file past the size bound is read no further than that and kept aside as a damaged
// one is, whole (here two gigabytes with holes, as a file of zeros after its text looks to the reader).
TEST(TrellanProfile, AProfileFileThatCannotBeReadIsNeverReplaced)
{
    enum Obstacle { kFolder, kHuge };
    struct Case {
        const char* what;
        const char* profile; // named by the settings file
        Obstacle obstacle;
        const char* played;
        bool keptAside;
    };
    const Case cases[] = {
        {"the named profile's file is a folder", "Bob", kFolder, "Default", false},
        {"the default profile's file is a folder", "Default", kFolder, "Default", false},
        {"the named profile's file is two gigabytes", "Bob", kHuge, "Bob", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stage stage("-NoTitleBackground");
        const std::string file = std::string("Profiles/") + c.profile + "/" + c.profile + ".cfg";
        const std::string path = stage.data.folder.Path(file);
        Trellan::ProfileSettings written;
        written.progress.codes[5] = 102;
        ASSERT_TRUE(Trellan::WriteProfileFile(path.c_str(), c.profile, written));
        const std::string text = stage.data.folder.Read(file);
        if (c.obstacle == kFolder)
        {
            std::filesystem::remove(path);
            stage.data.folder.Write(file + "/keep", text);
        }
        else
            std::filesystem::resize_file(path, (uint64_t(1) << 31) + text.size());
        stage.data.folder.Write("Spanwright.cfg", std::string("version 1.00\nProfile = \"") + c.profile + "\";\n");
        ASSERT_TRUE(stage.app->Start(stage.core.get()));
        EXPECT_STREQ(stage.app->GetProfileName(), c.played);
        EXPECT_FALSE(stage.app->GetProgress().Contains(102));
        stage.app->Stop();
        if (c.obstacle == kFolder)
        {
            EXPECT_EQ(stage.data.folder.Read(file + "/keep"), text);
        }
        if (c.keptAside)
        {
            EXPECT_EQ(std::filesystem::file_size(path + ".damaged"), (uint64_t(1) << 31) + text.size());
            // A whole profile file in its place, for the progress from now on.
            ReadBack(path, c.profile, Trellan::ProfileFileRead::kRead);
        }
        // The settings file still names the player's profile for the next start.
        EXPECT_NE(stage.data.folder.Read("Spanwright.cfg").find(c.profile), std::string::npos);
    }
}

// The default profile's file could not be read, so it is left as it is; a profile the player makes then (as the
// profiles page does: a new name, the progress reset, a save, with no read before it) is a file of its own, which
// is written at once and with each unlock, and read back at the next start.
TEST(TrellanProfile, AProfileMadeWhileTheDefaultFileIsUnreadableIsWritten)
{
    QovTest::TempFolder saved; // what the run leaves for the next start
    {
        Stage stage("-NoTitleBackground");
        stage.data.folder.Write("Profiles/Default/Default.cfg/keep", "kept");
        ASSERT_TRUE(stage.app->Start(stage.core.get()));
        ASSERT_STREQ(stage.app->GetProfileName(), "Default");
        EXPECT_FALSE(stage.app->SaveSettings()); // the default profile's file stays as it was found
        stage.app->SetProfileName("Ann");
        stage.app->SetPlayerName("Ann");
        stage.app->ResetProgress();
        EXPECT_TRUE(stage.app->SaveSettings());
        EXPECT_TRUE(stage.app->SaveChosenProfile());
        const std::string annFile = stage.data.folder.Path("Profiles/Ann/Ann.cfg");
        EXPECT_TRUE(ReadBack(annFile, "Ann", Trellan::ProfileFileRead::kRead).progress == Trellan::ProfileProgress());
        PassEasy1(stage);
        EXPECT_TRUE(ReadBack(annFile, "Ann", Trellan::ProfileFileRead::kRead).progress.Contains(102));
        EXPECT_FALSE(stage.app->IsProfileUnsaved());
        stage.app->Stop();
        EXPECT_EQ(stage.data.folder.Read("Profiles/Default/Default.cfg/keep"), "kept");
        std::filesystem::copy(stage.data.folder.Path("Profiles"), saved.Path("Profiles"),
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(stage.data.folder.Path("Spanwright.cfg"), saved.Path("Spanwright.cfg"));
    }
    // The next start plays Ann, with the level unlocked.
    Stage again("-NoTitleBackground");
    std::filesystem::copy(saved.Path(), again.data.folder.Path(), std::filesystem::copy_options::recursive);
    ASSERT_TRUE(again.app->Start(again.core.get()));
    EXPECT_STREQ(again.app->GetProfileName(), "Ann");
    again.app->SetCurrentPack("Easy", PackOf(5));
    EXPECT_TRUE(again.app->IsLevelUnlocked(2));
    again.app->Stop();
}

// The profile file was whole when the game read it and is damaged when it next saves (a disk fault, a file copied
// over it by hand): it is kept aside as at the start, and the run's progress goes into a whole file. When no name
// aside is free, nothing is written over it.
TEST(TrellanProfile, AFileDamagedAfterItWasReadIsKeptAsideAtTheNextSave)
{
    struct Case {
        const char* what;
        bool cut;            // the file cut in half, else its progress changed
        bool asideTaken;     // every name it could go aside under is taken
    };
    const Case cases[] = {
        {"cut in half", true, false},
        {"progress tampered with", false, false},
        {"nowhere to put it aside", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stage stage("-NoTitleBackground");
        const std::string file = "Profiles/Default/Default.cfg";
        ASSERT_TRUE(stage.app->Start(stage.core.get()));
        std::string text = stage.data.folder.Read(file);
        if (c.cut)
            text.resize(text.size() / 2);
        else
        {
            const size_t progress = text.find("Progress");
            ASSERT_NE(progress, std::string::npos);
            const size_t digit = text.find_first_of("123456789", text.find(',', progress));
            ASSERT_NE(digit, std::string::npos);
            text[digit] = text[digit] == '9' ? '8' : char(text[digit] + 1);
        }
        stage.data.folder.Write(file, text);
        if (c.asideTaken)
            for (int n = 1; n <= 99; ++n)
                stage.data.folder.Write(file + ".damaged" + (n > 1 ? std::to_string(n) : ""), "taken");
        PassEasy1(stage);
        EXPECT_TRUE(stage.app->GetProgress().Contains(102));
        if (c.asideTaken)
        {
            EXPECT_EQ(stage.data.folder.Read(file), text);
            EXPECT_TRUE(stage.app->IsProfileUnsaved());
        }
        else
        {
            EXPECT_EQ(stage.data.folder.Read(file + ".damaged"), text);
            EXPECT_TRUE(ReadBack(stage.data.folder.Path(file), "Default", Trellan::ProfileFileRead::kRead)
                            .progress.Contains(102));
            EXPECT_FALSE(stage.app->IsProfileUnsaved());
        }
        stage.app->Stop();
    }
}

// A profile file read as another profile's (copied into this one's folder) holds junk codes: none is kept, the
// log says so, and the player's next unlock is stored and written. The file is whole, so it is not put aside.
TEST(TrellanProfile, AnotherProfilesFileLeavesRoomForUnlocks)
{
    Stage stage("-NoTitleBackground");
    Trellan::ProfileSettings ann;
    ann.progress.codes[5] = 102;
    const std::string bobFile = stage.data.folder.Path("Profiles/Bob/Bob.cfg");
    ASSERT_TRUE(Trellan::WriteProfileFile(bobFile.c_str(), "Ann", ann));
    stage.data.folder.Write("Spanwright.cfg", "version 1.00\nProfile = \"Bob\";\n");
    QovTest::LogTap log;
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    EXPECT_TRUE(log.Names({"Profiles/Bob/Bob.cfg", "progress codes that are no level of the packs"})) << log.Text();
    EXPECT_FALSE(std::filesystem::exists(bobFile + ".damaged"));
    ASSERT_STREQ(stage.app->GetProfileName(), "Bob");
    stage.app->SetCurrentPack("Easy", PackOf(5));
    EXPECT_TRUE(stage.app->IsLevelUnlocked(1));
    PassEasy1(stage);
    EXPECT_TRUE(stage.app->IsLevelUnlocked(2));
    EXPECT_TRUE(ReadBack(bobFile, "Bob", Trellan::ProfileFileRead::kRead).progress.Contains(102));
    stage.app->Stop();
    EXPECT_FALSE(std::filesystem::exists(bobFile + ".damaged"));
}

// A named profile's file that its mode forbids reading is left as it is, and the default profile is played. As
// root, who reads it anyway, the game runs as "nobody", over a data folder of that account's own.
TEST(TrellanProfile, AProfileFileThatMayNotBeReadIsNeverReplaced)
{
    std::string why;
    const std::optional<std::string> seen = QovTest::RunUnprivileged(
        [] {
            if (::access(QOV_TEST_DATA, R_OK | X_OK) != 0)
                return std::string("skip: the build's data folder may not be read by this account");
            Stage stage("-NoTitleBackground");
            const std::string file = "Profiles/Bob/Bob.cfg";
            const std::string path = stage.data.folder.Path(file);
            Trellan::ProfileSettings written;
            written.progress.codes[5] = 102;
            std::filesystem::create_directories(stage.data.folder.Path("Profiles/Bob"));
            if (!Trellan::WriteProfileFile(path.c_str(), "Bob", written))
                return std::string("the profile file could not be written");
            const std::string text = stage.data.folder.Read(file);
            std::filesystem::permissions(path, std::filesystem::perms::none);
            stage.data.folder.Write("Spanwright.cfg", "version 1.00\nProfile = \"Bob\";\n");
            if (!stage.app->Start(stage.core.get()))
                return std::string("the game did not start");
            std::string out = std::string("played ") + stage.app->GetProfileName() +
                              (stage.app->GetProgress().Contains(102) ? ", progress read" : ", no progress");
            stage.app->Stop();
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            out += stage.data.folder.Read(file) == text ? ", file kept" : ", file replaced";
            out += stage.data.folder.Read("Spanwright.cfg").find("Bob") != std::string::npos ? ", Bob named"
                                                                                                : ", Bob forgotten";
            return out;
        },
        why);
    if (!seen)
    {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(*seen, "played Default, no progress, file kept, Bob named");
}

// The profile file was read at the start and cannot be read when the game saves (its mode changed while the game
// ran; a pipe in its place, whose open fails as a read error would): another game may have unlocked levels in it
// since, so it is left as it is, the progress stays unsaved (which the player is told at a pass) and a log line
// names the file. As root, who reads it anyway, the game runs as "nobody": the helper runs one test, so each case is
// a test of its own.
struct UnreadableAtTheSave {
    const char* name;
    bool pipe; // a pipe in the file's place, else the file's mode forbids reading
};

void PrintTo(const UnreadableAtTheSave& c, std::ostream* out) { *out << c.name; }

class TrellanProfileUnreadableAtTheSave : public ::testing::TestWithParam<UnreadableAtTheSave> {};

TEST_P(TrellanProfileUnreadableAtTheSave, IsLeftAndTheProgressStaysUnsaved)
{
    const bool pipe = GetParam().pipe;
    std::string why;
    const std::optional<std::string> seen = QovTest::RunUnprivileged(
        [pipe] {
            if (::access(QOV_TEST_DATA, R_OK | X_OK) != 0)
                return std::string("skip: the build's data folder may not be read by this account");
            std::string log;
            Qov::Log::SetTap([](const char* line, void* to) { *static_cast<std::string*>(to) += line; }, &log);
            std::string out;
            {
                Stage stage("-NoTitleBackground");
                const std::string file = "Profiles/Default/Default.cfg";
                const std::string path = stage.data.folder.Path(file);
                if (!stage.app->Start(stage.core.get()))
                    out = "the game did not start";
                else
                {
                    // Another game on the profile unlocked Medium2 since this one read the file.
                    Trellan::ProfileSettings other;
                    other.progress.codes[5] = 202;
                    Trellan::WriteProfileFile(path.c_str(), "Default", other);
                    const std::string text = stage.data.folder.Read(file);
                    if (pipe)
                    {
                        std::filesystem::remove(path);
                        ::mkfifo(path.c_str(), 0600);
                    }
                    else
                        std::filesystem::permissions(path, std::filesystem::perms::none);
                    PassEasy1(stage);
                    out = stage.app->IsProfileUnsaved() ? "unsaved" : "saved";
                    stage.app->Stop();
                    if (pipe)
                        out += std::filesystem::is_fifo(path) ? ", left" : ", replaced";
                    else
                    {
                        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
                        out += stage.data.folder.Read(file) == text ? ", left" : ", replaced";
                    }
                    out += log.find("Default.cfg\" is there but could not be") != std::string::npos
                               ? ", named in the log"
                               : ", not named in the log";
                }
            }
            Qov::Log::SetTap(nullptr, nullptr);
            return out;
        },
        why);
    if (!seen)
    {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(*seen, "unsaved, left, named in the log");
}

INSTANTIATE_TEST_SUITE_P(TrellanProfile, TrellanProfileUnreadableAtTheSave,
                         ::testing::Values(UnreadableAtTheSave{"ItsModeForbidsReading", false},
                                           UnreadableAtTheSave{"APipeInItsPlace", true}),
                         [](const ::testing::TestParamInfo<UnreadableAtTheSave>& info) { return info.param.name; });

// A profile file that cannot be read at the start (a folder in its place, which keeps out root too) is told in
// the game once, over the first page the player meets (the main menu, after the title when one plays): what is
// wrong, that the file is left as it is and keeps none of this session's progress, and where another profile is
// chosen. A readable one says nothing.
TEST(TrellanProfile, AProfileFileUnreadableAtTheStartIsToldOverTheFirstPage)
{
    struct Case {
        const char* what;
        const char* named;    // by the settings file; null for none
        const char* unreadable; // the profile whose file is a folder; null for none
        bool title;
        std::string told;     // the message; empty for none
    };
    const std::string defaultTold = "The profile file Default.cfg could not be read (Is a directory).\nIt is left as "
                                    "it is, and the progress of this session\nis not kept in it. Another profile can "
                                    "be chosen\non the Profiles page.";
    const Case cases[] = {
        {"the default profile's", nullptr, "Default", false, defaultTold},
        {"the default profile's, after the title", nullptr, "Default", true, defaultTold},
        {"a named profile's", "Bob", "Bob", false,
         "The profile file Bob.cfg could not be read (Is a directory).\nIt is left as it is; this session plays the "
         "profile Default,\nand its progress is not kept in Bob.cfg.\nAnother profile can be chosen on the Profiles "
         "page."},
        {"none", "Bob", nullptr, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stage stage(c.title ? "" : "-NoTitleBackground");
        if (c.named)
            stage.data.folder.Write("Spanwright.cfg", std::string("version 1.00\nProfile = \"") + c.named + "\";\n");
        if (c.unreadable)
            stage.data.folder.Write(std::string("Profiles/") + c.unreadable + "/" + c.unreadable + ".cfg/in the way",
                                    "kept");
        ASSERT_TRUE(stage.app->Start(stage.core.get()));
        if (c.title)
        {
            ASSERT_NE(stage.app->GetTitle(), nullptr);
            EXPECT_EQ(stage.app->GetCurrentId(), Trellan::kMainMenuScreen);
            stage.app->EndTitle();
        }
        if (c.told.empty())
        {
            EXPECT_EQ(stage.app->GetCurrentId(), Trellan::kMainMenuScreen);
            stage.app->Stop();
            continue;
        }
        ASSERT_EQ(stage.app->GetCurrentId(), Trellan::kMessageScreen);
        auto* message = dynamic_cast<Trellan::MessageScreen*>(stage.app->GetCurrentScreen());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(AppTest::TextOf(message->FindControl("Message")), c.told);
        message->AnswerYes();
        EXPECT_EQ(stage.app->GetCurrentId(), Trellan::kMainMenuScreen);
        // Once: the profiles page's switch back to the default profile reads it again and says nothing here.
        stage.app->LoadSettings(false);
        for (int i = 0; i < 3; ++i)
            stage.app->Update(0.02f);
        EXPECT_EQ(stage.app->GetCurrentId(), Trellan::kMainMenuScreen);
        stage.app->Stop();
    }
}

// A second game on the same profile (game A) saves an unlock while this one (game B) runs: B's own saves, an
// unlock's and the one at its end, keep A's unlock rather than writing back the progress B read at its start.
TEST(TrellanProfile, ASaveKeepsWhatAnotherGameUnlockedMeanwhile)
{
    Stage stage("-NoTitleBackground");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    const std::string profileFile = stage.data.folder.Path("Profiles/Default/Default.cfg");
    Trellan::ProfileSettings otherGame = ReadBack(profileFile, "Default", Trellan::ProfileFileRead::kRead);
    ASSERT_FALSE(Trellan::UnlockNextLevel(otherGame.progress, 101, 5));
    ASSERT_TRUE(Trellan::WriteProfileFile(profileFile.c_str(), "Default", otherGame));

    stage.app->SetCurrentPack("Medium", PackOf(5));
    auto* level = new Trellan::Level(stage.app.get());
    level->headerValue = 201;
    stage.app->SetLevel(level);
    auto Saved = [&] { return ReadBack(profileFile, "Default", Trellan::ProfileFileRead::kRead).progress; };
    stage.app->UnlockNextLevel();
    EXPECT_TRUE(Saved().Contains(102));
    EXPECT_TRUE(Saved().Contains(202));
    EXPECT_TRUE(stage.app->GetProgress().Contains(102));
    stage.app->Stop();
    EXPECT_TRUE(Saved().Contains(102));
    EXPECT_TRUE(Saved().Contains(202));
}

// An unlock whose write failed is not forgotten: the game knows its progress is not on disk and writes it at its
// end, once the disk takes it.
TEST(TrellanProfile, AnUnlockThatCouldNotBeWrittenIsWrittenAtTheEnd)
{
    Stage stage("-NoTitleBackground");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    EXPECT_FALSE(stage.app->IsProfileUnsaved());
    const std::string profileFile = stage.data.folder.Path("Profiles/Default/Default.cfg");
    // Where permissions do not bind (root), a folder in the file's place stops the write as a full disk would.
    std::filesystem::remove(profileFile);
    stage.data.folder.Write("Profiles/Default/Default.cfg/keep", "kept");
    PassEasy1(stage);
    EXPECT_TRUE(stage.app->GetProgress().Contains(102));
    EXPECT_TRUE(stage.app->IsProfileUnsaved());
    std::filesystem::remove_all(profileFile);
    stage.app->Stop();
    EXPECT_TRUE(ReadBack(profileFile, "Default", Trellan::ProfileFileRead::kRead).progress.Contains(102));
}

// Saves killed before their rename leave their temporaries beside the profile file and the score table; the
// start removes those of processes that are gone which nothing has written for minutes, and nothing else: not a
// fresh one (a save under way in another process namespace), nor a link of that name whose target is missing.
TEST(TrellanProfile, TheStartRemovesStaleTemporariesBesideTheProfile)
{
    Stage stage("-NoTitleBackground");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    char stale[32];
    std::snprintf(stale, sizeof stale, ".%08X.%08X.T%02X", unsigned(child), 0x1234ABCDu, 7u);
    const std::string kept[] = {"Profiles/Default/Default.cfg.damaged", "Profiles/Default/" + std::string(stale) + ".txt",
                                "Profiles/Default/Easy/" + std::string(stale)};
    const std::string removed[] = {"Profiles/Default/" + std::string(stale), "Profiles/" + std::string(stale)};
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * Qov::kStaleTemporarySeconds, 0}};
    for (const std::string& name : kept)
        stage.data.folder.Write(name, "kept");
    for (const std::string& name : removed)
    {
        stage.data.folder.Write(name, "half a save");
        ASSERT_EQ(::utimensat(AT_FDCWD, stage.data.folder.Path(name).c_str(), old, 0), 0) << name;
    }
    stale[10] = '0'; // another run's, still being written
    const std::string fresh = "Profiles/Default/" + std::string(stale);
    stage.data.folder.Write(fresh, "kept");
    stale[10] = '2';
    const std::string link = "Profiles/" + std::string(stale);
    ASSERT_EQ(::symlink(stage.data.folder.Path("gone").c_str(), stage.data.folder.Path(link).c_str()), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, stage.data.folder.Path(link).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    for (const std::string& name : kept)
        EXPECT_EQ(stage.data.folder.Read(name), "kept") << name;
    EXPECT_EQ(stage.data.folder.Read(fresh), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(stage.data.folder.Path(link)));
    for (const std::string& name : removed)
        EXPECT_FALSE(std::filesystem::exists(stage.data.folder.Path(name))) << name;
    stage.app->Stop();
}

TEST(TrellanProfile, AFailedSaveSaysSoAndLeavesTheOldFiles)
{
    Stage stage("-NoTitleBackground");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    const std::string profileFile = stage.data.folder.Path("Profiles/Default/Default.cfg");
    const std::string before = stage.data.folder.Read("Profiles/Default/Default.cfg");
    // The settings file's place is taken by a folder: that write fails, the profile file is still written.
    std::filesystem::remove(stage.data.folder.Path("Spanwright.cfg"));
    stage.data.folder.Write("Spanwright.cfg/keep", "kept");
    stage.app->GetSettings().progress.codes[5] = 103;
    EXPECT_FALSE(stage.app->SaveChosenProfile());
    EXPECT_TRUE(stage.app->SaveSettings());
    EXPECT_EQ(stage.data.folder.Read("Spanwright.cfg/keep"), "kept");
    EXPECT_TRUE(ReadBack(profileFile, "Default", Trellan::ProfileFileRead::kRead).progress.Contains(103));
    EXPECT_NE(stage.data.folder.Read("Profiles/Default/Default.cfg"), before);
    // The profile file's place taken by a folder: the save says so.
    std::filesystem::remove(profileFile);
    stage.data.folder.Write("Profiles/Default/Default.cfg/keep", "kept");
    EXPECT_FALSE(stage.app->SaveSettings());
    EXPECT_EQ(stage.data.folder.Read("Profiles/Default/Default.cfg/keep"), "kept");
    stage.app->Stop();
}

TEST(TrellanProfile, PassingALevelUnlocksTheNextOfItsPack)
{
    Stage stage("-NoTitleBackground");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    EXPECT_FALSE(stage.app->UnlockNextLevel()); // no level
    stage.app->SetCurrentPack("Medium", PackOf(5));
    EXPECT_FALSE(stage.app->IsLevelUnlocked(2));
    auto* level = new Trellan::Level(stage.app.get());
    level->headerValue = 201;
    stage.app->SetLevel(level);
    EXPECT_EQ(stage.app->GetCurrentLevel(), level);
    EXPECT_FALSE(stage.app->UnlockNextLevel());
    EXPECT_TRUE(stage.app->IsLevelUnlocked(2));
    EXPECT_FALSE(stage.app->IsLevelUnlocked(3));
    // Setting the current level again keeps it.
    stage.app->SetLevel(level);
    EXPECT_EQ(stage.app->GetCurrentLevel(), level);
    // The unlock is in the profile file at once: a run killed now keeps it.
    const std::string profileFile = stage.data.folder.Path("Profiles/Default/Default.cfg");
    EXPECT_TRUE(ReadBack(profileFile, "Default", Trellan::ProfileFileRead::kRead).progress.Contains(202));
    auto* last = new Trellan::Level(stage.app.get());
    last->headerValue = 205;
    stage.app->SetLevel(last);
    EXPECT_TRUE(stage.app->UnlockNextLevel());
    EXPECT_TRUE(stage.app->GetProgress().Contains(206));
    EXPECT_TRUE(ReadBack(profileFile, "Default", Trellan::ProfileFileRead::kRead).progress.Contains(206));
    stage.app->SetCurrentPack("Tutorial", PackOf(4));
    EXPECT_TRUE(stage.app->IsLevelUnlocked(4));
    stage.app->DropLevel();
    EXPECT_EQ(stage.app->GetCurrentLevel(), nullptr);
    stage.app->Stop();
}

// Profile names are one profile whatever their case: the settings file's "bob" is the folder "Bob", whose
// progress it reads and whose file it writes; no second folder appears.
TEST(TrellanProfile, ANameInAnotherCaseIsTheProfileOfThatFolder)
{
    Stage stage("-NoTitleBackground");
    Trellan::ProfileSettings written;
    written.progress.codes[5] = 102;
    ASSERT_TRUE(Trellan::WriteProfileFile(stage.data.folder.Path("Profiles/Bob/Bob.cfg").c_str(), "Bob", written));
    stage.data.folder.Write("Spanwright.cfg", "version 1.00\nProfile = \"bob\";\n");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    EXPECT_STREQ(stage.app->GetProfileName(), "Bob");
    EXPECT_TRUE(stage.app->GetProgress().Contains(102));
    stage.app->SetProfileName("BOB");
    EXPECT_STREQ(stage.app->GetProfileName(), "Bob");
    stage.app->Stop();
    EXPECT_FALSE(std::filesystem::exists(stage.data.folder.Path("Profiles/bob")));
    EXPECT_FALSE(std::filesystem::exists(stage.data.folder.Path("Profiles/BOB")));
}

// The settings file, written by hand or by another tool, names a profile as a typed name does: blanks at either
// end are not part of the name, so no look-alike of an existing profile appears beside it with a fresh progress;
// blanks alone name the default profile.
TEST(TrellanProfile, BlanksAroundTheSettingsFilesNameAreNotPartOfIt)
{
    struct Case {
        const char* named;
        const char* played;
        std::vector<std::string> folders; // under Profiles afterwards
    };
    const Case cases[] = {
        {"Bob ", "Bob", {"Bob"}},
        {" Bob", "Bob", {"Bob"}},
        {"  bob  ", "Bob", {"Bob"}},
        {"   ", "Default", {"Bob", "Default"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.named + "\"");
        Stage stage("-NoTitleBackground");
        Trellan::ProfileSettings written;
        written.progress.codes[5] = 102;
        ASSERT_TRUE(Trellan::WriteProfileFile(stage.data.folder.Path("Profiles/Bob/Bob.cfg").c_str(), "Bob", written));
        stage.data.folder.Write("Spanwright.cfg", std::string("version 1.00\nProfile = \"") + c.named + "\";\n");
        ASSERT_TRUE(stage.app->Start(stage.core.get()));
        EXPECT_STREQ(stage.app->GetProfileName(), c.played);
        EXPECT_EQ(stage.app->GetProgress().Contains(102), std::string(c.played) == "Bob");
        stage.app->Stop();
        std::vector<std::string> folders;
        for (const auto& entry : std::filesystem::directory_iterator(stage.data.folder.Path("Profiles")))
            if (entry.is_directory())
                folders.push_back(entry.path().filename().string());
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(folders, c.folders);
    }
}

TEST(TrellanProfile, TypedWordsChangeOnlyTheCurrentLevel)
{
    Stage stage("-NoTitleBackground");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    auto Type = [&](const char* text) {
        for (const char* p = text; *p; ++p)
            EXPECT_EQ(stage.app->OnChar(Qov::UICharEvent{Qov::UI::EventId{}, uint16_t(uint8_t(*p))}), 0);
    };
    // Without a level a completed word does nothing.
    Type("margoltplonk");
    auto* level = new Trellan::Level(stage.app.get());
    level->Budget = 5000;
    for (int32_t& stock : level->MaxMaterials)
        stock = 3;
    stage.app->SetLevel(level);
    Type("margxolt plonx");
    EXPECT_EQ(level->Budget, 5000);
    EXPECT_EQ(level->MaxMaterials[5], 3);
    Type("margolt");
    EXPECT_EQ(level->Budget, 1000000);
    EXPECT_EQ(level->MaxMaterials[0], 3);
    Type("plonk");
    for (int32_t stock : level->MaxMaterials)
        EXPECT_EQ(stock, 10000);
    stage.app->Stop();
}

TEST(TrellanProfile, APreviewIsDrawnFromThePreviewCameraIntoTheProfile)
{
    Stage stage("-NoTitleBackground");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    auto* level = new Trellan::Level(stage.app.get());
    level->headerValue = 102;
    level->hasPreview = true;
    level->PreviewPosition = Qov::Vector3(6.0f, -62.0f, 16.0f);
    level->PreviewFocus = Qov::Vector3(24.0f, 0.0f, 2.0f);
    level->cameraRig.position = Qov::Vector3(-30.0f, -80.0f, 40.0f);
    level->cameraRig.focus = Qov::Vector3(0.0f, 5.0f, -5.0f);
    stage.app->SetLevel(level);

    // Outside the five packs nothing is drawn.
    for (const char* pack : {"Samples", "", "easy"})
    {
        stage.app->SetCurrentPack(pack, Qov::ConfigNode());
        stage.app->SavePreview();
    }
    EXPECT_TRUE(stage.app->previewCameras.empty());

    stage.app->SetCurrentPack("Easy", PackOf(5));
    stage.app->SavePreview();
    ASSERT_EQ(stage.app->previewCameras.size(), 1u);
    EXPECT_FLOAT_EQ(stage.app->previewCameras[0].x, 6.0f);
    EXPECT_FLOAT_EQ(stage.app->previewCameras[0].y, -62.0f);
    EXPECT_FLOAT_EQ(stage.app->previewCameras[0].z, 16.0f);
    const Qov::Vector3 after = stage.app->GetCamera()->GetPosition();
    EXPECT_FLOAT_EQ(after.x, -30.0f);
    EXPECT_FLOAT_EQ(after.z, 40.0f);
    EXPECT_STREQ(stage.app->GetRenderKernel()->GetPreviewTarget().Text(), "Data:Profiles/Default/Easy/Preview2.tga");
    EXPECT_EQ(stage.app->GetRenderKernel()->GetPreviewWidth(), 330);
    EXPECT_EQ(stage.app->GetRenderKernel()->GetPreviewHeight(), 224);
    EXPECT_EQ(std::filesystem::exists(stage.data.folder.Path("Profiles/Default/Easy/Preview2.tga")),
              stage.app->GetRenderKernel()->WasPreviewSaved());

    // A level without a preview camera is drawn from where the camera is.
    level->hasPreview = false;
    stage.app->SetCurrentPack("Tutorial", PackOf(4));
    stage.app->SavePreview();
    ASSERT_EQ(stage.app->previewCameras.size(), 2u);
    EXPECT_FLOAT_EQ(stage.app->previewCameras[1].x, -30.0f);
    EXPECT_STREQ(stage.app->GetRenderKernel()->GetPreviewTarget().Text(),
                 "Data:Profiles/Default/Tutorial/Preview2.tga");

    // The editor is left for the load test once that page has set up its run: the picture is still of the
    // design, and the load test's objects are back in the view afterwards.
    using Trellan::Level;
    constexpr int kBoth = Level::kDesign | Level::kSimulation;
    level->SetViewMode(4);
    ASSERT_EQ(level->GetShownScenes() & kBoth, Level::kSimulation);
    stage.app->SavePreview();
    ASSERT_EQ(stage.app->previewScenes.size(), 3u);
    EXPECT_EQ(stage.app->previewScenes[1] & kBoth, Level::kDesign) << "the editor's own view";
    EXPECT_EQ(stage.app->previewScenes[2] & kBoth, Level::kDesign);
    EXPECT_EQ(level->GetShownScenes() & kBoth, Level::kSimulation);
    stage.app->Stop();
}

TEST(TrellanProfile, TheHelpTextsGoToTheConsoleUnchanged)
{
    Stage stage("-NoTitleBackground");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    Qov::OSDConsole* console = stage.app->GetConsole();
    ASSERT_NE(console, nullptr);
    auto Line = [&](int age) {
        std::string line(console->GetLine(age), size_t(console->GetWidth()));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\0'))
            line.pop_back();
        return line;
    };
    stage.app->PrintMouseHelp();
    EXPECT_EQ(Line(0), "Ctrl + Left ... Move Camera");
    EXPECT_EQ(Line(2), "Ctrl + Left + Right ... Zoom Camera");
    stage.app->PrintKeyHelp();
    EXPECT_EQ(Line(3), "Ctrl + F10 .. Toggle Render Stats");
    EXPECT_EQ(Line(5), "Alt + Enter ... Toggle Windowed/Fullscreen Mode");
    EXPECT_EQ(Line(6), "");
    EXPECT_EQ(Line(13), "Q/Z ... Zoom Camera In/Out");
    EXPECT_EQ(Line(14), "");
    stage.app->Stop();
}

TEST(TrellanProfile, ACommandLineProfileThatIsNoNameOpensTheLevelForDefault)
{
    // Refused, the name would make the level's own loader refuse the level; as "Default" it opens.
    Stage stage("-Pack=Samples -Level=Crossing -Profile=../x");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    EXPECT_EQ(stage.app->GetCurrentId(), Trellan::kEditorScreen);
    ASSERT_NE(stage.app->GetCurrentLevel(), nullptr);
    EXPECT_STREQ(stage.app->GetCurrentPackName(), "Samples");
    stage.app->Stop();
}

TEST(TrellanProfile, TheLevelResetEmptiesTheDefaultProfileWhicheverIsCurrent)
{
    Stage stage("-NoTitleBackground");
    stage.data.folder.Write("Spanwright.cfg", "version 1.00\nProfile = \"Ann\";\n");
    stage.data.folder.Write("Profiles/Default/Easy/Easy1.level", "x");
    stage.data.folder.Write("Profiles/Default/Medium/Old.level.txt", "x");
    stage.data.folder.Write("Profiles/Ann/Easy/Easy1.level", "x");
    stage.data.folder.Write("Profiles/Default/Default.cfg", "version 1.00\n");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    ASSERT_STREQ(stage.app->GetProfileName(), "Ann");
    EXPECT_EQ(stage.app->ResetDefaultProfileLevels(), 2);
    EXPECT_FALSE(std::filesystem::exists(stage.data.folder.Path("Profiles/Default/Easy/Easy1.level")));
    EXPECT_TRUE(std::filesystem::exists(stage.data.folder.Path("Profiles/Ann/Easy/Easy1.level")));
    EXPECT_TRUE(std::filesystem::exists(stage.data.folder.Path("Profiles/Default/Default.cfg")));
    stage.app->Stop();
}
