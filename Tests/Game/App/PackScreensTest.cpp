#include "TrellanStage.h"

#include "Game/Level/Level.h"
#include "Game/Screens/LevelScreen.h"
#include "Game/Screens/MapPackScreen.h"
#include "Game/Screens/MessageScreen.h"
#include "Game/Render/Preview.h"
#include "Game/Screens/SpriteUI.h"
#include "Qov/Render3DCore/SpriteInstance.h"
#include "Qov/Interface/Controls.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/InputSystem/InputClock.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/Platform/MonotonicClock.h"
#include "Qov/Platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Qov::UI::Region;
using namespace Trellan;
namespace fs = std::filesystem;

namespace {

using AppTest::TextOf;
using AppTest::WriteFile;

// An uncompressed true-colour TGA of one colour, read back as a preview picture.
void WriteTga(const fs::path& path, int width, int height, uint8_t shade)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    bytes.append(size_t(width * height * 3), char(shade));
    WriteFile(path, bytes);
}

// The game over the build's data, with a level folder of its own: the packs are links to the built ones, so a
// check can remove or rewrite one.
class PackScreensFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = std::make_unique<AppTest::Stage>("-NoTitleBackground");
        root = stage->data.folder.Path();
        stage->data.OwnFolder("Levels");
        fs::remove(root / "Levels" / "Hard.pack.txt");
        app = stage->app.get();
        ASSERT_TRUE(app->Start(stage->core.get()));
    }
    void TearDown() override
    {
        app->Stop();
        stage.reset();
    }
    static Qov::UI::EventId Key(const char* name) { return Screen::HotKey(name); }
    bool Press(Screen* screen, const char* key) { return screen->GetDialog()->InvokeBinding(Key(key)); }
    MapPackScreen* OpenPacks()
    {
        EXPECT_TRUE(app->SwitchScreen(kMapPackScreen, true, true));
        return dynamic_cast<MapPackScreen*>(app->GetCurrentScreen());
    }
    LevelScreen* OpenPack(const char* key)
    {
        MapPackScreen* packs = OpenPacks();
        if (!packs || !Press(packs, key))
            return nullptr;
        return dynamic_cast<LevelScreen*>(app->GetCurrentScreen());
    }
    // The Easy pack's picker, and a click on its first level's button.
    bool ChooseEasy1()
    {
        LevelScreen* picker = OpenPack("KC_E");
        if (!picker)
            return false;
        Qov::UI::FocusChain chain;
        chain.entries[1] = picker->FindControl("Level0");
        chain.entries[1]->OnLeftClick(chain, 1);
        return true;
    }
    fs::path DefaultProfile() const { return root / "Profiles" / "Default"; }

    std::unique_ptr<AppTest::Stage> stage;
    AppTest::RecordingTrellan* app = nullptr;
    fs::path root;
};

TEST_F(PackScreensFixture, ThePackPageReadsTheFivePackFilesOnEveryActivation)
{
    MapPackScreen* packs = OpenPacks();
    ASSERT_NE(packs, nullptr);
    // Hard has no file here: it shows no description and no levels.
    const struct {
        const char* name;
        const char* firstTitle;
    } rows[] = {{"Tutorial", "First Span"}, {"Easy", "Creek"}, {"Medium", "Twin Trucks"}, {"Hard", ""}, {"Complex", "Quake Line"}};
    for (int i = 0; i < MapPackScreen::kPacks; ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(MapPackScreen::kPackTable[i].name, rows[i].name);
        const Qov::ConfigNode* title = packs->GetPackNode(i).FindChild(Qov::PooledString("Level0").Handle());
        EXPECT_EQ(title ? std::string(title->ToString().Text()) : "", rows[i].firstTitle);
        packs->ShowPack(i);
        EXPECT_EQ(TextOf(packs->FindControl("Desc")).empty(), !*rows[i].firstTitle);
    }
    packs->ShowPack(1);
    EXPECT_EQ(TextOf(packs->FindControl("Desc")).rfind("Five short crossings", 0), 0u);
    // An edited pack file shows at the next activation; a pack file that breaks keeps what was read.
    fs::remove(root / "Levels" / "Easy.pack.txt");
    WriteFile(root / "Levels" / "Easy.pack.txt",
              "version 1.0\nMapPack\n{\n\tDescription = \"Rewritten\";\n\tLevel0 = \"Only\";\n}\n");
    WriteFile(root / "Levels" / "Hard.pack.txt", "version 1.0\nMapPack\n{\n\tDescription = \"Back again\";\n}\n");
    ASSERT_TRUE(app->Back(kNoScreen));
    packs = OpenPacks();
    EXPECT_EQ(TextOf(packs->FindControl("Desc")).rfind("Learn to build", 0), 0u); // pack 0 shown first
    packs->ShowPack(1);
    EXPECT_EQ(TextOf(packs->FindControl("Desc")), "Rewritten");
    packs->ShowPack(3);
    EXPECT_EQ(TextOf(packs->FindControl("Desc")), "Back again");
    WriteFile(root / "Levels" / "Hard.pack.txt", "version 1.0\nMapPack\n{\n\tDescription = \"unterminated\n");
    ASSERT_TRUE(app->Back(kNoScreen));
    packs = OpenPacks();
    packs->ShowPack(3);
    EXPECT_EQ(TextOf(packs->FindControl("Desc")), "Back again");
}

TEST_F(PackScreensFixture, FocusShowsEachPacksPreviewAndKeysChooseOrLeave)
{
    MapPackScreen* packs = OpenPacks();
    ASSERT_NE(packs, nullptr);
    auto* preview = dynamic_cast<Qov::UI::Base*>(packs->FindControl("PreviewImage"));
    ASSERT_NE(preview, nullptr);
    const int numbers[] = {4, 0, 1, 2, 3};
    for (int i = 0; i < MapPackScreen::kPacks; ++i)
    {
        SCOPED_TRACE(i);
        // Focus reaches the page through the button's own event.
        Region* button = packs->FindControl(MapPackScreen::kPackTable[i].button);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->GetFocusCallback(true), nullptr);
        button->GetFocusCallback(true)->Invoke();
        const std::string name = "/Interface/Pack" + std::to_string(numbers[i]) + "Preview";
        EXPECT_EQ(MapPackScreen::PreviewName(i), name);
        EXPECT_STREQ(preview->GetBorder(Qov::UI::Base::kBorderNormal).name.Text(), (name + ".bmborder").c_str());
        EXPECT_NE(preview->GetCurrentBorderResource(), nullptr);
    }
    // Each pack's key opens the picker over this page with that pack; Esc goes back.
    for (int i = 0; i < MapPackScreen::kPacks; ++i)
    {
        SCOPED_TRACE(MapPackScreen::kPackTable[i].name);
        ASSERT_TRUE(Press(packs, MapPackScreen::kPackTable[i].key));
        EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
        EXPECT_EQ(app->DescribeBackStack(), "0,1");
        EXPECT_STREQ(app->GetCurrentPackName(), MapPackScreen::kPackTable[i].name);
        EXPECT_EQ(app->GetCurrentPackDescription().CountChildren(nullptr),
                  packs->GetPackNode(i).CountChildren(nullptr));
        ASSERT_TRUE(Press(app->GetCurrentScreen(), "KC_Esc"));
        EXPECT_EQ(app->GetCurrentId(), kMapPackScreen);
    }
    ASSERT_TRUE(Press(packs, "KC_Esc"));
    EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
    EXPECT_EQ(app->DescribeBackStack(), "-");
}

TEST_F(PackScreensFixture, ThePickerStacksTheTitledLevelsAndDisablesLockedOnes)
{
    const struct {
        const char* key;
        int levels;
        int32_t top;
        bool lessons; // the Tutorial's lessons are all open
    } rows[] = {{"KC_E", 5, 140, false}, {"KC_T", 4, 160, true}, {"KC_M", 6, 120, false}, {"KC_H", 0, 240, false},
                {"KC_T", 4, 160, true}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.key);
        LevelScreen* picker = OpenPack(r.key);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(TextOf(picker->FindControl("PackName")), std::string("Current map pack: ") + app->GetCurrentPackName());
        int32_t y = r.top;
        for (int i = 0; i < LevelScreen::kLevels; ++i)
        {
            SCOPED_TRACE(i);
            Region* button = picker->FindControl(("Level" + std::to_string(i)).c_str());
            ASSERT_NE(button, nullptr);
            const bool shown = i < r.levels;
            EXPECT_EQ(button->HasFlag(Qov::UI::RegionFlag::kVisible), shown);
            EXPECT_EQ(picker->GetTitle(i).IsNull(), !shown);
            if (!shown)
                continue;
            EXPECT_EQ(button->GetX(), 10);
            EXPECT_EQ(button->GetY(), y);
            y += 40;
            // A fresh profile holds the first level of each pack.
            EXPECT_EQ(button->HasFlag(Qov::UI::RegionFlag::kDisabled), i != 0 && !r.lessons);
            auto* item = dynamic_cast<SpriteUIItem*>(button);
            ASSERT_NE(item, nullptr);
            Qov::SpriteInstance* sprite = item->GetSprite(SpriteUIItem::kForeground);
            ASSERT_NE(sprite, nullptr);
            ASSERT_NE(sprite->GetResource(), nullptr);
            // The pack's own picture of its level, not one left from the pack shown before.
            const std::string own = std::string(app->GetCurrentPackName()) + std::to_string(i);
            EXPECT_NE(std::string(sprite->GetResource()->GetName().Text()).find(own), std::string::npos)
                << sprite->GetResource()->GetName().Text();
        }
        EXPECT_EQ(picker->GetUId(0).IsZero(), r.levels == 0);
        // Leaving shows every button again, ready for the next pack.
        ASSERT_TRUE(app->Back(kNoScreen));
        EXPECT_TRUE(picker->FindControl("Level7")->HasFlag(Qov::UI::RegionFlag::kVisible));
        ASSERT_TRUE(app->Back(kNoScreen));
    }
}

TEST_F(PackScreensFixture, TheFocusedLevelShowsTitlePreviewAndTopScoreOfUnlockedLevels)
{
    WriteTga(DefaultProfile() / "Easy" / "Preview1.tga", 6, 4, 200);
    LevelScreen* picker = OpenPack("KC_E");
    ASSERT_NE(picker, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        ScoreRecord record;
        record.UId = picker->GetUId(i);
        record.fileName = "Profiles/Default/Easy/Mine.level";
        record.score = 700 + i;
        app->GetScoreTable()->Append(record);
        // Another profile's better design of the level is not this player's score.
        record.fileName = "Profiles/Second/Easy/Easy1.level";
        record.score = 900;
        app->GetScoreTable()->Append(record);
    }
    auto* preview = dynamic_cast<Preview*>(picker->FindControl("PreviewImage"));
    ASSERT_NE(preview, nullptr);
    const struct {
        int index;
        const char* title;
        bool picture;
        const char* score; // level 2 has a record but is locked
    } rows[] = {{0, "Creek", true, "Top Score : 700"}, {1, "Gully", false, ""}, {2, "River Bend", false, ""}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.title);
        picker->FindControl(("Level" + std::to_string(r.index)).c_str())
            ->GetFocusCallback(true)
            ->Invoke();
        EXPECT_EQ(TextOf(picker->FindControl("Desc")), r.title);
        EXPECT_EQ(preview->picture != nullptr, r.picture);
        if (preview->picture)
        {
            EXPECT_EQ(preview->picture->GetWidth(), 6);
        }
        EXPECT_EQ(TextOf(picker->FindControl("TopScore")), r.score);
    }
    // Leaving clears the picture; coming back reads the previews again.
    ASSERT_TRUE(app->Back(kNoScreen));
    EXPECT_EQ(preview->picture, nullptr);
    EXPECT_EQ(picker->GetPreview(0).GetData(), nullptr);
    WriteTga(DefaultProfile() / "Easy" / "Preview1.tga", 9, 5, 40);
    WriteTga(DefaultProfile() / "Easy" / "Preview2.tga", 3, 3, 90);
    ASSERT_TRUE(Press(app->GetCurrentScreen(), "KC_E"));
    ASSERT_NE(preview->picture, nullptr);
    EXPECT_EQ(preview->picture->GetWidth(), 9);
    EXPECT_EQ(picker->GetPreview(1).GetWidth(), 3);
}

TEST_F(PackScreensFixture, DelAsksUnderTheTitleAndYesDeletesTheDefaultProfilesDesigns)
{
    const fs::path def = DefaultProfile();
    const std::vector<fs::path> designs = {def / "Mine.level", def / "Old.LEVEL.txt", def / "Easy" / "Creek.level",
                                           def / "Easy" / "Deep" / "More" / "x.Level.Txt"};
    const std::vector<fs::path> kept = {def / "notes.txt",           def / "Easy" / "Preview1.tga",
                                        def / "Easy" / "a.levels",   def / "b.level.bak",
                                        def / "Easy" / "level.txt2", root / "Profiles" / "Other" / "Theirs.level"};
    for (const auto& list : {designs, kept})
        for (const fs::path& p : list)
            WriteFile(p, "x");
    LevelScreen* picker = OpenPack("KC_E");
    ASSERT_NE(picker, nullptr);
    for (bool yes : {false, true})
    {
        SCOPED_TRACE(yes ? "Yes" : "No");
        ASSERT_TRUE(Press(picker, "KC_Del"));
        ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
        auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(TextOf(message->FindControl("Message")), "Do you want reset levels for default profile?");
        EXPECT_TRUE(message->FindControl("No")->HasFlag(Qov::UI::RegionFlag::kVisible));
        EXPECT_FALSE(message->FindControl("Cancel")->HasFlag(Qov::UI::RegionFlag::kVisible));
        // Centred under the level's title.
        Region* box = message->FindControl("wMessage");
        Region* window = picker->FindControl("wLevel");
        Region* desc = picker->FindControl("Desc");
        EXPECT_EQ(box->GetX(), window->GetX() + (window->GetWidth() - box->GetWidth()) / 2);
        EXPECT_EQ(box->GetY(), window->GetY() + desc->GetY() + desc->GetHeight());
        ASSERT_TRUE(yes ? message->AnswerYes() : message->AnswerNo());
        EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
        for (const fs::path& p : designs)
            EXPECT_EQ(fs::exists(p), !yes) << p;
        for (const fs::path& p : kept)
            EXPECT_TRUE(fs::exists(p)) << p;
    }
    // Elsewhere the message is centred again.
    ASSERT_TRUE(app->Back(kNoScreen));
    auto* message = dynamic_cast<MessageScreen*>(app->GetSlot(kMessageScreen));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetHost(), nullptr);
}

TEST_F(PackScreensFixture, ChoosingALevelLoadsItAndOpensTheEditorOverThePicker)
{
    // No load has happened yet: the loading page is made on demand.
    ASSERT_EQ(app->GetSlot(kLoadingScreen), nullptr);
    ASSERT_TRUE(ChooseEasy1());
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
    EXPECT_EQ(app->DescribeBackStack(), "0,1,2");
    ASSERT_NE(app->GetCurrentLevel(), nullptr);
    EXPECT_EQ(app->GetCurrentLevel()->headerValue, 101u);
    ASSERT_TRUE(app->Back(kNoScreen));
    EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
}


// A design saved for Easy1 that does not load: it goes aside whole, the level opens as a new one over the picker
// and a message says so; a whole design still opens as saved.
TEST_F(PackScreensFixture, ADamagedSavedDesignGoesAsideAndItsLevelOpensWithoutIt)
{
    const fs::path solution = fs::path(QOV_TEST_DATA) / ".." / "TestData" / "Solutions" / "Easy" / "Easy1.level";
    std::ifstream in(solution, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 100u) << solution;
    Level shipped(app);
    ASSERT_TRUE(shipped.Load("", "Easy", "Easy1")) << shipped.GetLastError();
    const struct {
        const char* kind;
        std::string bytes;
        bool damaged;
    } cases[] = {
        {"whole", whole, false},
        {"empty", "", true},
        {"cut in half", whole.substr(0, whole.size() / 2), true},
        {"garbled text", "version 1.0\nLevel { Description = \"broken\";\n", true},
        {"binary header only", std::string("CD\x01\x01\x05\x00", 6), true},
    };
    const fs::path saved = DefaultProfile() / "Easy" / "Easy1.level";
    const fs::path aside = DefaultProfile() / "Easy" / "Easy1.level.damaged";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        fs::remove(aside);
        WriteFile(saved, c.bytes);
        ASSERT_TRUE(ChooseEasy1());
        Level* level = app->GetCurrentLevel();
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->headerValue, 101u);
        if (!c.damaged)
        {
            EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
            EXPECT_GT(level->links.Count(), shipped.links.Count());
            EXPECT_TRUE(fs::exists(saved));
            EXPECT_FALSE(fs::exists(aside));
        }
        else
        {
            // The message stands over the editor, which holds the level as it ships.
            ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
            EXPECT_EQ(app->DescribeBackStack(), "0,1,2,3");
            EXPECT_EQ(level->links.Count(), shipped.links.Count());
            auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(TextOf(message->FindControl("Message")),
                      "The saved bridge \"Easy1\" could not be read.\nIt is kept as Easy1.level.damaged,\nand the "
                      "level opens without it.");
            EXPECT_FALSE(fs::exists(saved));
            std::ifstream kept(aside, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), c.bytes);
            ASSERT_TRUE(app->Back(kNoScreen));
            EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
        }
        // Leaving the editor returns to the picker, as after any level.
        ASSERT_TRUE(app->Back(kNoScreen));
        EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
        ASSERT_TRUE(app->Back(kNoScreen));
        ASSERT_TRUE(app->Back(kNoScreen));
    }
}

// A saved design judged by why it did not load. One that could not be read now (its permissions, a read error)
// may be whole: it stays where it is, the level stays closed so that no save replaces it, and the message names
// the reason. One read whole whose level does not build (it names scenery the data lacks, as a design saved with
// other data does) goes aside, and the level opens without it under a message that says it could not be opened
// and why.
TEST_F(PackScreensFixture, ASavedDesignGoesAsideOnlyWhenItWasReadAndDoesNotBuild)
{
    const fs::path solution = fs::path(QOV_TEST_DATA) / ".." / "TestData" / "Solutions" / "Easy" / "Easy1.level";
    std::ifstream in(solution, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string otherScenery = whole;
    const std::string pine = "Node(bankpine)";
    ASSERT_NE(otherScenery.find(pine), std::string::npos) << solution;
    otherScenery.replace(otherScenery.find(pine), pine.size(), "Node(bankpalm)");
    const fs::path saved = DefaultProfile() / "Easy" / "Easy1.level";
    const fs::path aside = DefaultProfile() / "Easy" / "Easy1.level.damaged";
    const struct {
        const char* kind;
        std::function<void()> make;
        bool opened;
        std::string message;
    } cases[] = {
        {"names scenery the data lacks", [&] { WriteFile(saved, otherScenery); }, true,
         "The saved bridge \"Easy1\" could not be opened:\nno object definition \"bankpalm\" loads.\nIt is kept as "
         "Easy1.level.damaged,\nand the level opens without it."},
        // Its bytes cannot be had: the read at the start of the process's memory fails (EIO) however often it
        // is tried.
        {"a read error", [&] { fs::create_symlink("/proc/self/mem", saved); }, false,
         "The saved bridge \"Easy1\"\ncould not be read (Input/output error).\nIt is left as it is; the level stays "
         "closed."},
        {"a folder in its place", [&] { fs::create_directories(saved); }, false,
         "The saved bridge \"Easy1\"\ncould not be opened (Is a directory).\nIt is left as it is; the level stays "
         "closed."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        fs::remove_all(aside);
        fs::remove_all(saved);
        fs::create_directories(saved.parent_path());
        c.make();
        const bool link = fs::is_symlink(saved);
        auto read = [](const fs::path& path) {
            std::ifstream file(path, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        };
        const std::string before = c.opened ? read(saved) : "";
        ASSERT_TRUE(ChooseEasy1());
        ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
        EXPECT_EQ(TextOf(app->GetCurrentScreen()->FindControl("Message")), c.message);
        if (c.opened)
        {
            EXPECT_EQ(app->DescribeBackStack(), "0,1,2,3");
            ASSERT_NE(app->GetCurrentLevel(), nullptr);
            EXPECT_EQ(app->GetCurrentLevel()->headerValue, 101u);
            EXPECT_FALSE(fs::exists(saved));
            EXPECT_EQ(read(aside), before);
            ASSERT_TRUE(app->Back(kNoScreen));
            EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
            ASSERT_TRUE(app->Back(kNoScreen));
        }
        else
        {
            // Nothing moved, nothing opened: Ok leads back to the picker.
            EXPECT_EQ(app->GetCurrentLevel(), nullptr);
            EXPECT_TRUE(link ? fs::is_symlink(saved) : fs::is_directory(saved));
            EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
            ASSERT_TRUE(app->Back(kNoScreen));
        }
        EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
        ASSERT_TRUE(app->Back(kNoScreen));
        ASSERT_TRUE(app->Back(kNoScreen));
    }
    fs::remove_all(saved);
}

// A number no int32 holds in a file the level reads beside the design is that file's fault: the design stays where
// it is and whole, the level stays closed, and the message names the file and the key. When the level opens without
// the design, the file is one the design alone names; else the level's own load reads it too.
TEST_F(PackScreensFixture, AFaultInAnotherFileTheLevelReadsLeavesTheDesignAndNamesThatFile)
{
    const fs::path solution = fs::path(QOV_TEST_DATA) / ".." / "TestData" / "Solutions" / "Easy" / "Easy1.level";
    auto read = [](const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    const std::string whole = read(solution);
    const std::string grass = read(fs::path(QOV_TEST_DATA) / "Objects" / "valley.grass.txt");
    const std::string budget = "MaxGrassPerChunk = 10000;";
    ASSERT_NE(grass.find(budget), std::string::npos);
    std::string ownWater = whole;
    const std::string block = "WaterGeometry\n";
    ASSERT_NE(ownWater.find(block), std::string::npos) << solution;
    ownWater.replace(ownWater.find(block), block.size(), "WaterGeometryFile = \"Objects/wide.geometry.txt\";\nUnread\n");
    stage->data.OwnFolder("Objects");
    const fs::path objects = root / "Objects";
    WriteFile(objects / "wide.geometry.txt",
              "version 1.0\nWaterGeometry { TileGridSize = (2147483648.0, 16.0); Polygon = (-15.0, -300.0, -15.0, 300.0, "
              "15.0, 300.0, 15.0, -300.0); }\n");
    const std::string range = "outside -2147483648..2147483647.";
    const struct {
        const char* kind;
        std::string design;
        std::string grass;
        std::string message;
    } cases[] = {
        {"the grass both read", whole, std::string(grass).replace(grass.find(budget), budget.size(), "MaxGrassPerChunk = 1.0e30;"),
         "The level \"Easy1\" could not be opened:\nData:Objects/valley.grass.txt:\n\"MaxGrassPerChunk\" 1e+30, " +
             range + "\nThe saved bridge is left as it is."},
        {"the water geometry the design names", ownWater, grass,
         "The saved bridge \"Easy1\" could not be opened:\nData:Objects/wide.geometry.txt:\n\"TileGridSize\" 2.14748e+09, " +
             range + "\nIt is left as it is; the level stays closed."},
    };
    const fs::path saved = DefaultProfile() / "Easy" / "Easy1.level";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        fs::remove(objects / "valley.grass.txt");
        WriteFile(objects / "valley.grass.txt", c.grass);
        WriteFile(saved, c.design);
        ASSERT_TRUE(ChooseEasy1());
        ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
        EXPECT_EQ(TextOf(app->GetCurrentScreen()->FindControl("Message")), c.message);
        EXPECT_EQ(app->GetCurrentLevel(), nullptr);
        EXPECT_TRUE(read(saved) == c.design) << "the design is not as it was";
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(saved.parent_path()))
            kept.push_back(entry.path().filename().string());
        EXPECT_EQ(kept, std::vector<std::string>{"Easy1.level"});
        // Ok leads back to the picker.
        ASSERT_TRUE(app->Back(kNoScreen));
        EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
        ASSERT_TRUE(app->Back(kNoScreen));
        ASSERT_TRUE(app->Back(kNoScreen));
    }
}

// With every name aside taken, the damaged design cannot be kept apart: it stays where it is, and so does the
// level's picker, for no save of a new design may replace the file.
TEST_F(PackScreensFixture, ADamagedDesignThatCannotGoAsideKeepsItsLevelClosedAndSaysSo)
{
    const fs::path folder = DefaultProfile() / "Easy";
    WriteFile(folder / "Easy1.level", "damaged");
    WriteFile(folder / "Easy1.level.damaged", "older");
    for (int n = 2; n <= 99; ++n)
        WriteFile(folder / ("Easy1.level.damaged" + std::to_string(n)), "older");
    ASSERT_TRUE(ChooseEasy1());
    ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
    EXPECT_EQ(app->GetCurrentLevel(), nullptr);
    EXPECT_EQ(TextOf(app->GetCurrentScreen()->FindControl("Message")),
              "The saved bridge \"Easy1\" could not be read,\nnor moved aside; it is left as it is.");
    std::ifstream kept(folder / "Easy1.level", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "damaged");
    EXPECT_FALSE(fs::exists(folder / "Easy1.level.damaged100"));
    ASSERT_TRUE(app->Back(kNoScreen));
    EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
}


// Clicks as the window hears them, at the middle of a control: the left button pressed and released there, once
// or twice, then a frame.
class PackClicksFixture : public PackScreensFixture {
protected:
    void SetUp() override
    {
        PackScreensFixture::SetUp();
        window = stage->core->hostWindow;
        ASSERT_NE(window, nullptr);
        window->SendMessage(Qov::Platform::kMsgActivateApp, 1, 0);
    }
    static Qov::Point Middle(Qov::UI::Region* region)
    {
        const Qov::Point at = region->GetScreenPosition();
        return {at.x + region->GetWidth() / 2, at.y + region->GetHeight() / 2};
    }
    void Clicks(Qov::Point at, int count)
    {
        const int64_t place = (int64_t(at.y) << 16) | at.x;
        window->PostMessage(Qov::Platform::kMsgMouseMove, 0, place);
        window->Pump();
        app->Update(0.02f);
        for (int i = 0; i < count; ++i)
        {
            window->PostMessage(Qov::Platform::kMsgLButtonDown, 1, place);
            window->PostMessage(Qov::Platform::kMsgLButtonUp, 0, place);
        }
        window->Pump();
        app->Update(0.02f);
    }
    Qov::HostWindow* window = nullptr;
};

TEST_F(PackClicksFixture, ADoubleClickOnAPackOpensItsPickerAndItsSecondClickClicksNothingThere)
{
    MapPackScreen* packs = OpenPacks();
    ASSERT_NE(packs, nullptr);
    Qov::UI::Region* easy = packs->FindControl("lEasy");
    ASSERT_NE(easy, nullptr);
    const Qov::Point at = Middle(easy);
    Clicks(at, 2);
    // The picker opened and stays: its first level's button, which stands under the pointer, was not clicked.
    ASSERT_EQ(app->GetCurrentId(), kLevelScreen);
    auto* picker = dynamic_cast<LevelScreen*>(app->GetCurrentScreen());
    ASSERT_NE(picker, nullptr);
    Qov::UI::Region* first = picker->FindControl("Level0");
    ASSERT_NE(first, nullptr);
    const Qov::Point corner = first->GetScreenPosition();
    ASSERT_TRUE(at.x >= corner.x && at.x < corner.x + first->GetWidth() && at.y >= corner.y &&
                at.y < corner.y + first->GetHeight());
    EXPECT_EQ(app->GetCurrentLevel(), nullptr);
    // A click of its own on the picker opens the level.
    Clicks(at, 1);
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
    ASSERT_NE(app->GetCurrentLevel(), nullptr);
}


// A double click on "Easy" as a hand makes it, some milliseconds between its clicks, in a game drawing its frames at
// a locked rate (the fixed-step clock) far quicker than they are shown: a frame every 10 ms of the hand's time. The
// picker opens and the second click, which falls on its first level's button, opens nothing while it comes within
// the desktop's double-click time; later it is a click of its own and opens the level.
class HandClicksFixture : public PackClicksFixture {
protected:
    void SetUp() override
    {
        PackClicksFixture::SetUp();
        savedDoubleClickTime = Qov::GetDoubleClickTime();
        Qov::SetDoubleClickTime(500);
        hand = 1000;
        Qov::SetHandClock([] { return hand; });
    }
    void TearDown() override
    {
        Qov::SetHandClock(nullptr);
        Qov::ClearFixedStep();
        Qov::SetDoubleClickTime(savedDoubleClickTime);
        PackClicksFixture::TearDown();
    }
    // A frame of the locked rate: the fixed-step clock leaps a step, the game updates by it.
    void Frame(int rate)
    {
        Qov::AdvanceFixedClock();
        window->Pump();
        app->Update(1.0f / float(rate));
    }
    // A click read by the next frame; lag ms after it was made when that frame is a slow one.
    void Click(int64_t place, int rate, uint32_t lag = 0)
    {
        hand += lag;
        const uint64_t made = Qov::Platform::MonotonicMillisecondCount() - lag;
        window->GetNative().Post({Qov::Platform::kMsgLButtonDown, 1, place, made});
        window->GetNative().Post({Qov::Platform::kMsgLButtonUp, 0, place, made});
        Frame(rate);
    }
    static inline uint64_t hand = 0;
    uint32_t savedDoubleClickTime = 0;
};

TEST_F(HandClicksFixture, TheSecondClickOfADoubleClickThatOpenedThePickerOpensNothingWhateverTheGapAndFrameRate)
{
    const struct {
        int gap, rate; // milliseconds between the clicks, frames a second
        uint32_t lag;  // milliseconds the frame that reads the second click comes after it
        bool opens;    // the second click opens the level under it
    } cases[] = {
        {50, 10, 0, false},  {120, 10, 0, false}, {250, 10, 0, false}, {400, 10, 0, false}, {50, 50, 0, false},
        {120, 50, 0, false}, {250, 50, 0, false}, {400, 50, 0, false}, {400, 10, 600, false},
        {250, 10, 1000, false}, {50, 50, 800, false},
        // Opening the level ends the cases: the picker is not opened again over a level.
        {700, 10, 300, true}, {700, 50, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.gap) + " ms at " + std::to_string(c.rate) + " frames a second, read " +
                     std::to_string(c.lag) + " ms late");
        Qov::SetFixedStep(1.0 / c.rate);
        MapPackScreen* packs = OpenPacks();
        ASSERT_NE(packs, nullptr);
        Qov::UI::Region* easy = packs->FindControl("lEasy");
        ASSERT_NE(easy, nullptr);
        const Qov::Point at = Middle(easy);
        const int64_t place = (int64_t(at.y) << 16) | at.x;
        window->PostMessage(Qov::Platform::kMsgMouseMove, 0, place);
        Frame(c.rate);
        hand += 1000;
        Click(place, c.rate);
        ASSERT_EQ(app->GetCurrentId(), kLevelScreen);
        for (int t = 10; t < c.gap; t += 10)
        {
            hand += 10;
            Frame(c.rate);
        }
        hand += c.gap % 10 ? c.gap % 10 : 10;
        Click(place, c.rate, c.lag);
        for (int i = 0; i < 3; ++i)
            Frame(c.rate);
        if (c.opens)
        {
            EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
            EXPECT_NE(app->GetCurrentLevel(), nullptr);
        }
        else
        {
            EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
            EXPECT_EQ(app->GetCurrentLevel(), nullptr);
        }
        Qov::ClearFixedStep();
        hand += 1000;
    }
}

} // namespace
