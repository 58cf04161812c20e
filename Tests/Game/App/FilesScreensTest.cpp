// The file browser, the profiles page and the details page, in the game over a data folder of their own: the
// packs are links to the built ones (a check removes or adds some), the profiles a fresh folder.
#include "TrellanStage.h"

#include "Game/Level/Level.h"
#include "Game/Screens/BridgeEditorScreen.h"
#include "Game/Screens/DetailsScreen.h"
#include "Game/Screens/FilesScreen.h"
#include "Game/Screens/MessageScreen.h"
#include "Game/Screens/ProfilesScreen.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Scroller.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using Qov::UI::Region;
using namespace Trellan;
namespace fs = std::filesystem;

// Named: the checks of this folder build as one unit.
namespace FilesPagesTest {

using AppTest::TextOf;
using AppTest::WriteFile;

class FilesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = std::make_unique<AppTest::Stage>("-NoTitleBackground");
        root = stage->data.folder.Path();
        stage->data.OwnFolder("Levels");
        app = stage->app.get();
        ASSERT_TRUE(app->Start(stage->core.get()));
    }
    void TearDown() override
    {
        if (app)
            app->Stop();
        stage.reset();
    }
    static Qov::UI::EventId Key(const char* name) { return Screen::HotKey(name); }
    bool Press(Screen* screen, const char* key) { return screen->GetDialog()->InvokeBinding(Key(key)); }
    fs::path Profile(const char* name = "Default") const { return root / "Profiles" / name; }

    Qov::UI::Scroller* List(Screen* screen, const char* name)
    {
        return dynamic_cast<Qov::UI::Scroller*>(screen->FindControl(name));
    }
    // The open entries of a list, in order.
    std::vector<std::string> Entries(Screen* screen, const char* name)
    {
        std::vector<Region*> items;
        if (Qov::UI::Scroller* list = List(screen, name))
            list->CollectItems(items);
        std::vector<std::string> names;
        for (Region* item : items)
            if (!item->HasFlag(Qov::UI::RegionFlag::kClosed))
                names.push_back(TextOf(item));
        return names;
    }
    std::string Selected(Screen* screen, const char* name)
    {
        Qov::UI::Scroller* list = List(screen, name);
        Region* item = list ? list->GetCurrentItem() : nullptr;
        return item ? TextOf(item) : "<none>";
    }
    Qov::UI::Switch* Entry(Screen* screen, const char* list, const std::string& text)
    {
        std::vector<Region*> items;
        List(screen, list)->CollectItems(items);
        for (Region* item : items)
            if (!item->HasFlag(Qov::UI::RegionFlag::kClosed) && TextOf(item) == text)
                return static_cast<Qov::UI::Switch*>(item);
        return nullptr;
    }
    // Chooses the open entry of that text as a click would; false when there is none.
    bool Choose(Screen* screen, const char* list, const std::string& text)
    {
        Qov::UI::Switch* entry = Entry(screen, list, text);
        if (!entry)
            return false;
        Qov::UI::FocusChain chain;
        chain.entries[1] = entry;
        entry->OnLeftUp(chain, 1, true);
        return true;
    }
    FilesScreen* OpenFiles(const char* kind, uint32_t mode)
    {
        // The editor opens the browser to save as its "F9" does: over itself.
        EXPECT_TRUE(app->ShowFiles(kind, mode, false));
        return dynamic_cast<FilesScreen*>(app->GetCurrentScreen());
    }
    // Easy1 loaded as the current level with the editor over the main menu.
    Level* OpenEditor()
    {
        Level* level = app->NewLevel();
        EXPECT_TRUE(level->Load(app->GetProfileName(), "Easy", "Easy1")) << level->GetLastError();
        app->SetLevel(level);
        app->SetCurrentPack("Easy");
        EXPECT_TRUE(app->SwitchScreen(kEditorScreen, true, true));
        return level;
    }
    void CopyShipped(const char* level, const fs::path& to)
    {
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::path(QOV_TEST_DATA) / "Levels" / "Easy" / level, to);
    }

    std::unique_ptr<AppTest::Stage> stage;
    AppTest::RecordingTrellan* app = nullptr;
    fs::path root;
};

TEST(FilesNames, EntryAndDisplayNamesDropTheirExtensions)
{
    const struct {
        const char* file;
        const char* entry;
        const char* shown;
    } rows[] = {
        {"Easy.pack.txt", "Easy", "Easy"},
        {"My.bridge.level", "My", "My.bridge"},
        {"Foo.level", "Foo", "Foo"},
        {"Foo.level.txt", "Foo", "Foo"},
        {"Foo.level.TXT", "Foo", "Foo"},
        {"Profiles/Default/Easy/My Bridge.level", "Profiles/Default/Easy/My Bridge", "Profiles/Default/Easy/My Bridge"},
        {"Levels/v1.2/Plain", "Levels/v1", "Levels/v1.2/Plain"},
        {"NoDot", "NoDot", "NoDot"},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.file);
        EXPECT_EQ(FilesScreen::EntryName(r.file), r.entry);
        EXPECT_EQ(DetailsScreen::DisplayFileName(r.file), r.shown);
    }
}

TEST_F(FilesFixture, TheFolderListIsThePacksAndRemembersTheLastChoice)
{
    // A pack file that does not parse still names a folder; a folder named like a pack file does not.
    WriteFile(root / "Levels" / "Zed.pack.txt", "version 1.0\nMapPack {\n");
    fs::create_directories(root / "Levels" / "Odd.pack.txt");
    WriteFile(Profile() / "Medium" / "My.bridge.level", "version 1.0\nLevel { }\n");
    FilesScreen* files = OpenFiles("Bridges:", 0);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(app->DescribeBackStack(), "0");
    EXPECT_EQ(Entries(files, "FolderList"), (std::vector<std::string>{"Complex", "Easy", "Hard", "Medium", "Tutorial", "Zed"}));
    // Stacked one below the other: the template's list keeps its arrangement once the template is out.
    std::vector<Region*> items;
    List(files, "FolderList")->CollectItems(items);
    ASSERT_EQ(items.size(), 6u);
    for (size_t i = 1; i < items.size(); ++i)
        EXPECT_GE(items[i]->GetY(), items[i - 1]->GetY() + items[i - 1]->GetHeight());
    // The first folder is chosen and its (empty) files listed.
    EXPECT_EQ(Selected(files, "FolderList"), "Complex");
    EXPECT_STREQ(files->GetSelectedFolder().Text(), "Complex");
    EXPECT_EQ(TextOf(files->FindControl("Folder")), "Complex");
    EXPECT_EQ(TextOf(files->FindControl("FileTitle")), "Bridges:");
    EXPECT_TRUE(Entries(files, "FileList").empty());
    ASSERT_TRUE(Choose(files, "FolderList", "Medium"));
    EXPECT_EQ(Entries(files, "FileList"), (std::vector<std::string>{"My"}));
    EXPECT_EQ(Selected(files, "FileList"), "My");
    EXPECT_EQ(TextOf(files->FindControl("FileName")), "My");

    // Reopened, the browser chooses Medium again; once Medium's pack is gone, the first pack.
    ASSERT_TRUE(Press(files, "KC_Esc"));
    EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
    files = OpenFiles("Levels:", 0);
    EXPECT_EQ(Selected(files, "FolderList"), "Medium");
    EXPECT_EQ(Entries(files, "FileList").size(), 6u);
    ASSERT_TRUE(Press(files, "KC_Esc"));
    fs::remove(root / "Levels" / "Medium.pack.txt");
    files = OpenFiles("Levels:", 0);
    EXPECT_EQ(Selected(files, "FolderList"), "Complex");
    EXPECT_STREQ(files->GetRememberedFolder().Text(), "Complex");
}

TEST_F(FilesFixture, WithoutPacksBridgesComeFromTheProfileFolderAndLevelsFromNowhere)
{
    for (const char* pack : {"Tutorial", "Easy", "Medium", "Hard", "Complex"})
        fs::remove(root / "Levels" / (std::string(pack) + ".pack.txt"));
    WriteFile(Profile() / "Loose.level", "version 1.0\nLevel { Description = \"On its own\"; }\n");
    WriteFile(Profile() / "Easy" / "Packed.level", "version 1.0\nLevel { }\n");
    FilesScreen* files = OpenFiles("Bridges:", 0);
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(Entries(files, "FolderList").empty());
    EXPECT_EQ(Entries(files, "FileList"), (std::vector<std::string>{"Loose"}));
    EXPECT_EQ(TextOf(files->FindControl("Desc")), "On its own");
    ASSERT_TRUE(Press(files, "KC_Esc"));
    files = OpenFiles("Levels:", 0);
    EXPECT_TRUE(Entries(files, "FileList").empty());
}

TEST_F(FilesFixture, TheNameBoxIsReadOnlyToLoadAndTakesThirtyLettersDigitsAndBlanksToSave)
{
    FilesScreen* files = OpenFiles("Bridges:", 0);
    auto* name = dynamic_cast<Qov::UI::EditBox*>(files->FindControl("FileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_NE(name->GetEditFlags() & Qov::UI::EditBox::kReadOnly, 0);
    EXPECT_EQ(TextOf(files->FindControl("Load")), "Load");
    ASSERT_TRUE(Press(files, "KC_Esc"));

    OpenEditor();
    files = OpenFiles("Levels:", 1);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(TextOf(files->FindControl("Load")), "Save");
    EXPECT_EQ(name->GetEditFlags() & Qov::UI::EditBox::kReadOnly, 0);
    EXPECT_EQ(name->GetMaxLength(), 30);
    app->GetDesktop()->SetKeyFocus(name);
    ASSERT_TRUE(name->IsEditing());
    for (char c : std::string("My.Bridge/2 _x"))
        name->OnChar(uint16_t(c), 0);
    EXPECT_EQ(name->GetEditText(), "MyBridge2 x");
    for (int i = 0; i < 40; ++i)
        name->OnChar('z', 0);
    EXPECT_EQ(name->GetEditText().size(), 30u);
}

// Keys as the window delivers them: through the desktop to whatever has the key focus.
TEST_F(FilesFixture, SavingTakesTypingInTheNameBoxAtOnceAndEscapeStillLeaves)
{
    Qov::UI::Desktop* desktop = app->GetDesktop();
    auto type = [&](const std::string& text) {
        for (char c : text)
            desktop->OnChar(Qov::UICharEvent{0, uint16_t(c)});
    };
    // To load the box is read-only and keeps no focus: typing changes nothing.
    FilesScreen* files = OpenFiles("Bridges:", 0);
    auto* name = dynamic_cast<Qov::UI::EditBox*>(files->FindControl("FileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_NE(desktop->GetKeyFocus(), name);
    type("x");
    EXPECT_EQ(name->GetEditText(), "");
    desktop->OnKey(Key("KC_Esc"));
    EXPECT_NE(app->GetCurrentId(), kFilesScreen);

    OpenEditor();
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening);
        files = OpenFiles("Levels:", 1);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(desktop->GetKeyFocus(), name);
        type("My Bridge 2");
        EXPECT_EQ(name->GetEditText(), "My Bridge 2");
        // One Esc leaves the page, typed name or not.
        desktop->OnKey(Key("KC_Esc"));
        EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
    }
}

// With a bridge saved for the level, the list proposes its name. The first letter typed takes its place; a key that
// moves the caret first keeps it to be changed, and Back or Del first empty the box.
TEST_F(FilesFixture, TypingReplacesTheProposedNameUnlessTheCaretMovesFirst)
{
    Qov::UI::Desktop* desktop = app->GetDesktop();
    OpenEditor();
    FilesScreen* files = OpenFiles("Levels:", 1);
    ASSERT_NE(files, nullptr);
    auto* name = dynamic_cast<Qov::UI::EditBox*>(files->FindControl("FileName"));
    ASSERT_NE(name, nullptr);
    name->SetTextValue(Qov::PooledString("Easy1"));
    ASSERT_TRUE(files->LoadOrSave());
    ASSERT_TRUE(fs::exists(Profile() / "Easy" / "Easy1.level"));
    const struct {
        const char* key; // sent before the letters, or none
        const char* typed;
        const char* name;
    } rows[] = {
        {nullptr, "myspan", "myspan"},  {"KC_End", "myspan", "Easy1myspan"}, {"KC_Right", "x", "Easy1x"},
        {"KC_Left", "x", "Easyx1"},     {"KC_Home", "x", "xEasy1"},          {"KC_Back", "x", "x"},
        {"KC_Del", "x", "x"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.key ? row.key : "no key");
        files = OpenFiles("Levels:", 1);
        ASSERT_NE(files, nullptr);
        ASSERT_EQ(desktop->GetKeyFocus(), name);
        EXPECT_EQ(name->GetEditText(), "Easy1");
        if (row.key)
            desktop->OnKey(Key(row.key));
        for (char c : std::string(row.typed))
            desktop->OnChar(Qov::UICharEvent{0, uint16_t(c)});
        EXPECT_EQ(name->GetEditText(), row.name);
        desktop->OnKey(Key("KC_Esc"));
        ASSERT_EQ(app->GetCurrentId(), kEditorScreen);
    }
}

TEST_F(FilesFixture, ALevelShowsItsDescriptionAndLoadsThroughTheLoadingPage)
{
    FilesScreen* files = OpenFiles("Levels:", 0);
    ASSERT_TRUE(Choose(files, "FolderList", "Easy"));
    EXPECT_EQ(Entries(files, "FileList"), (std::vector<std::string>{"Easy1", "Easy2", "Easy3", "Easy4", "Easy5"}));
    ASSERT_TRUE(Choose(files, "FileList", "Easy2"));
    EXPECT_EQ(TextOf(files->FindControl("FileName")), "Easy2");
    EXPECT_STREQ(files->GetFilePath().Text(), "Data:Levels/Easy/Easy2.level");
    Level expected(app);
    ASSERT_TRUE(expected.Load("", "Easy", "Easy2"));
    EXPECT_EQ(TextOf(files->FindControl("Desc")), expected.Description.Text());
    ASSERT_TRUE(files->LoadOrSave());
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
    // The browser is no longer in the way back.
    EXPECT_EQ(app->DescribeBackStack(), "0");
    ASSERT_NE(app->GetCurrentLevel(), nullptr);
    EXPECT_STREQ(app->GetCurrentLevel()->name.Text(), "Easy2");
    EXPECT_STREQ(app->GetCurrentPackName(), "Easy");
    EXPECT_STREQ(app->GetCurrentLevelName(), "Easy2");

    // A double click loads at once: the list's own event.
    ASSERT_TRUE(app->Back(kNoScreen));
    files = OpenFiles("Levels:", 0);
    EXPECT_EQ(Selected(files, "FolderList"), "Easy");
    Qov::UI::Switch* entry = Entry(files, "FileList", "Easy3");
    ASSERT_NE(entry, nullptr);
    Qov::UI::FocusChain chain;
    chain.entries[1] = entry;
    entry->OnLeftDoubleClick(chain, 1);
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
    EXPECT_STREQ(app->GetCurrentLevel()->name.Text(), "Easy3");
}

TEST_F(FilesFixture, AFileThatIsNotALevelListsWithoutDescriptionLoadsNothingAndGoesAside)
{
    CopyShipped("Easy1.level", Profile() / "Easy" / "Good.level");
    // Named like the page's own description: the entry stays an entry.
    CopyShipped("Easy1.level", Profile() / "Easy" / "Desc.level");
    WriteFile(Profile() / "Easy" / "Text.level", "version 1.0\nLevel { Description = \"broken\";\n");
    WriteFile(Profile() / "Easy" / "Zbinary.level", std::string("CD\x01\x01\x05\x00", 6));
    app->SetCurrentPack("Easy");
    FilesScreen* files = OpenFiles("Bridges:", 0);
    EXPECT_EQ(Entries(files, "FileList"), (std::vector<std::string>{"Desc", "Good", "Text", "Zbinary"}));
    EXPECT_EQ(Selected(files, "FileList"), "Desc");
    EXPECT_EQ(TextOf(files->FindControl("FileName")), "Desc");
    // Each entry spans its list, whichever list the template came from.
    EXPECT_EQ(Entry(files, "FileList", "Good")->GetWidth(), List(files, "FileList")->GetWidth() - 24);
    ASSERT_TRUE(Choose(files, "FileList", "Good"));
    EXPECT_EQ(Entries(files, "FileList"), (std::vector<std::string>{"Desc", "Good", "Text", "Zbinary"}));
    for (const char* name : {"Text", "Zbinary"})
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Choose(files, "FileList", "Good"));
        ASSERT_TRUE(Choose(files, "FileList", name));
        EXPECT_EQ(TextOf(files->GetControl("Desc")), "");
        // The good file's tree is not kept for this name: nothing is loaded under it. No level of the pack has
        // the name, so the damaged bridge only goes aside, and the browser says so.
        files->LoadOrSave();
        EXPECT_EQ(app->GetCurrentId(), kMessageScreen);
        EXPECT_EQ(app->GetCurrentLevel(), nullptr);
        EXPECT_EQ(TextOf(app->GetCurrentScreen()->FindControl("Message")),
                  std::string("The saved bridge \"") + name + "\" could not be read.\nIt is kept as " + name +
                      ".level.damaged.");
        EXPECT_TRUE(fs::exists(Profile() / "Easy" / (std::string(name) + ".level.damaged")));
        ASSERT_TRUE(app->Back(kNoScreen));
        EXPECT_EQ(app->GetCurrentId(), kFilesScreen);
    }
    EXPECT_EQ(Entries(files, "FileList"), (std::vector<std::string>{"Desc", "Good"}));
}

// A bridge of the player's that does not load through the browser: when the file is at fault it goes aside and
// the level of its name, when the pack has one, opens as a new one; a file that reads as a level tree stays
// where it is unless the level opens without it. Each time a message says what happened, and for a level that
// does not build, why.
TEST_F(FilesFixture, ADamagedBridgeGoesAsideAndItsLevelOpensWithoutIt)
{
    const std::string garbled = "version 1.0\nLevel { Description = \"broken\";\n";
    // Reads as a tree, but names no level of a pack: it does not build.
    const std::string foreign = "version 1.0\nLevel(\"999\")\n{\n}\n";
    const std::string keptAside = "\nIt is kept as Easy1.level.damaged,\nand the level opens without it.";
    const std::string notOfAPack = "could not be opened:\nthe level code \"999\" is not one of a pack's levels (101 to "
                                   "408) nor 100 or less.";
    const struct {
        const char* name;
        const std::string& bytes;
        bool opened, aside;
        std::string message;
    } cases[] = {
        {"Easy1", garbled, true, true, "The saved bridge \"Easy1\" could not be read." + keptAside},
        {"Easy1", foreign, true, true, "The saved bridge \"Easy1\" " + notOfAPack + keptAside},
        {"Custom", garbled, false, true,
         "The saved bridge \"Custom\" could not be read.\nIt is kept as Custom.level.damaged."},
        {"Custom", foreign, false, false, "The saved bridge \"Custom\" " + notOfAPack},
    };
    Level shipped(app);
    ASSERT_TRUE(shipped.Load("", "Easy", "Easy1")) << shipped.GetLastError();
    app->SetCurrentPack("Easy");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (&c.bytes == &garbled ? " garbled" : " foreign"));
        const fs::path saved = Profile() / "Easy" / (std::string(c.name) + ".level");
        const fs::path aside = Profile() / "Easy" / (std::string(c.name) + ".level.damaged");
        fs::remove(aside);
        WriteFile(saved, c.bytes);
        FilesScreen* files = OpenFiles("Bridges:", 0);
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(Choose(files, "FileList", c.name));
        EXPECT_EQ(files->LoadOrSave(), c.opened);
        ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
        EXPECT_EQ(TextOf(app->GetCurrentScreen()->FindControl("Message")), c.message);
        EXPECT_EQ(fs::exists(aside), c.aside);
        EXPECT_EQ(fs::exists(saved), !c.aside);
        if (c.aside)
        {
            std::ifstream kept(aside, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), c.bytes);
        }
        ASSERT_TRUE(app->Back(kNoScreen));
        if (c.opened)
        {
            // The browser is no longer in the way back, as after any bridge it opens.
            EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
            EXPECT_EQ(app->DescribeBackStack(), "0");
            ASSERT_NE(app->GetCurrentLevel(), nullptr);
            EXPECT_EQ(app->GetCurrentLevel()->headerValue, 101u);
            EXPECT_EQ(app->GetCurrentLevel()->links.Count(), shipped.links.Count());
        }
        else
        {
            EXPECT_EQ(app->GetCurrentId(), kFilesScreen);
            EXPECT_EQ(app->GetCurrentLevel(), nullptr);
        }
        ASSERT_TRUE(app->Back(kNoScreen));
        fs::remove(saved);
    }
}

TEST_F(FilesFixture, SavingWritesIntoThePlayedPackAndAsksBeforeOverwriting)
{
    Level* level = OpenEditor();
    FilesScreen* files = OpenFiles("Levels:", 1);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(app->DescribeBackStack(), "0,3");
    EXPECT_EQ(Selected(files, "FolderList"), "Easy");
    EXPECT_EQ(TextOf(files->FindControl("Desc")), level->Description.Text());
    auto* name = dynamic_cast<Qov::UI::EditBox*>(files->FindControl("FileName"));
    // No name: no file, and the browser stays.
    name->SetTextValue(Qov::PooledString(""));
    files->LoadOrSave();
    EXPECT_EQ(app->GetCurrentId(), kFilesScreen);
    EXPECT_FALSE(fs::exists(Profile() / "Easy" / ".level"));

    name->SetTextValue(Qov::PooledString("My Bridge"));
    ASSERT_TRUE(files->LoadOrSave());
    const fs::path saved = Profile() / "Easy" / "My Bridge.level";
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
    EXPECT_EQ(app->DescribeBackStack(), "0");

    // The same name again: the question; No keeps the browser and the file, Yes writes and returns.
    files = OpenFiles("Levels:", 1);
    EXPECT_EQ(Entries(files, "FileList"), (std::vector<std::string>{"My Bridge"}));
    name->SetTextValue(Qov::PooledString("My Bridge"));
    fs::last_write_time(saved, fs::last_write_time(saved) - std::chrono::hours(1));
    const auto before = fs::last_write_time(saved);
    ASSERT_TRUE(files->LoadOrSave());
    ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
    auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
    EXPECT_EQ(TextOf(message->FindControl("Message")), "File already exists. Overwrite?");
    message->AnswerNo();
    EXPECT_EQ(app->GetCurrentId(), kFilesScreen);
    EXPECT_EQ(fs::last_write_time(saved), before);
    ASSERT_TRUE(files->LoadOrSave());
    dynamic_cast<MessageScreen*>(app->GetCurrentScreen())->AnswerYes();
    EXPECT_NE(fs::last_write_time(saved), before);
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
}

TEST_F(FilesFixture, EscapeLeavesToTheEditorWhenSavingAndAFailedSaveReturnsThereToo)
{
    OpenEditor();
    FilesScreen* files = OpenFiles("Levels:", 1);
    ASSERT_TRUE(Press(files, "KC_Esc"));
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);

    // A folder in the file's place: the save fails, the folder stays, the browser still returns.
    fs::create_directories(Profile() / "Easy" / "Blocked.level" / "inside");
    files = OpenFiles("Levels:", 1);
    auto* name = dynamic_cast<Qov::UI::EditBox*>(files->FindControl("FileName"));
    name->SetTextValue(Qov::PooledString("Blocked"));
    ASSERT_TRUE(files->LoadOrSave());
    dynamic_cast<MessageScreen*>(app->GetCurrentScreen())->AnswerYes();
    // Said as every failed save is, over the editor.
    auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(TextOf(message->FindControl("Message")), "The bridge could not be saved.");
    message->AnswerYes();
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
    EXPECT_TRUE(fs::is_directory(Profile() / "Easy" / "Blocked.level" / "inside"));
}

// An unlock the profile's file could not take (a folder in its place) is written by the next design the disk
// takes, whichever page saves it: Save as, or the editor's own save as it is left.
TEST_F(FilesFixture, ADesignSavedWritesTheProgressTheProfileFileRefusedBefore)
{
    enum Saver { kSaveAs, kEditorLeaving };
    struct Case {
        const char* what;
        Saver saver;
    };
    for (const Case& c : {Case{"Save as", kSaveAs}, Case{"the editor left with Yes to Save bridge?", kEditorLeaving}})
    {
        SCOPED_TRACE(c.what);
        const fs::path file = Profile() / "Default.cfg";
        fs::remove_all(file);
        fs::create_directories(file / "in the way");
        Level* level = OpenEditor();
        ASSERT_NE(level, nullptr);
        app->GetSettings().progress.codes[5] = 102;
        ASSERT_FALSE(app->SaveSettings());
        ASSERT_TRUE(app->IsProfileUnsaved());
        fs::remove_all(file);
        if (c.saver == kSaveAs)
        {
            FilesScreen* files = OpenFiles("Levels:", 1);
            ASSERT_NE(files, nullptr);
            dynamic_cast<Qov::UI::EditBox*>(files->FindControl("FileName"))->SetTextValue(Qov::PooledString("Mine"));
            ASSERT_TRUE(files->LoadOrSave());
        }
        else
        {
            level->Score = level->Score + 1; // a change to save
            auto* editor = dynamic_cast<BridgeEditorScreen*>(app->GetCurrentScreen());
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(editor->Exit());
            auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
            ASSERT_NE(message, nullptr);
            ASSERT_TRUE(message->AnswerYes());
        }
        EXPECT_FALSE(app->IsProfileUnsaved());
        ProfileSettings saved;
        std::string problem;
        EXPECT_EQ(ReadProfileFile(file.c_str(), "Default", saved, problem), ProfileFileRead::kRead) << problem;
        EXPECT_TRUE(saved.progress.Contains(102));
        app->SwitchScreen(kMainMenuScreen, false, true);
    }
}

// ---- profiles

class ProfilesFixture : public FilesFixture {
protected:
    ProfilesScreen* OpenProfiles()
    {
        EXPECT_TRUE(app->SwitchScreen(kProfilesScreen, true, true));
        return dynamic_cast<ProfilesScreen*>(app->GetCurrentScreen());
    }
};

TEST_F(ProfilesFixture, WithoutFoldersOnlyTheDefaultIsListedAndChosenInAnyCase)
{
    fs::remove_all(root / "Profiles");
    app->SetProfileName("dEFAULT");
    ProfilesScreen* profiles = OpenProfiles();
    ASSERT_NE(profiles, nullptr);
    EXPECT_EQ(Entries(profiles, "profileList"), (std::vector<std::string>{"Default"}));
    EXPECT_EQ(Selected(profiles, "profileList"), "Default");
    EXPECT_EQ(TextOf(profiles->FindControl("Profile")), "Default");
    EXPECT_STREQ(app->GetProfileName(), "Default");
}

TEST_F(ProfilesFixture, FoldersAreListedByNameAndOnlyValidNamesCount)
{
    for (const char* folder : {"DEFAULT", "bob", "Ann", "a.b", "x-y", "Profile"})
        fs::create_directories(root / "Profiles" / folder);
    WriteFile(root / "Profiles" / "Carl", "a file, not a profile");
    app->SetProfileName("Default");
    ProfilesScreen* profiles = OpenProfiles();
    EXPECT_EQ(Entries(profiles, "profileList"), (std::vector<std::string>{"Ann", "bob", "DEFAULT", "Profile"}));
    EXPECT_EQ(Selected(profiles, "profileList"), "DEFAULT");
    // The page's "Profile" shows the choice; the entry of that name keeps its own.
    EXPECT_EQ(TextOf(profiles->GetControl("Profile")), "DEFAULT");

    // A current profile whose folder went stays current, with nothing chosen.
    app->SetProfileName("Gone");
    ASSERT_TRUE(app->Back(kNoScreen));
    profiles = OpenProfiles();
    EXPECT_EQ(Selected(profiles, "profileList"), "<none>");
    EXPECT_STREQ(app->GetProfileName(), "Gone");
}

TEST_F(ProfilesFixture, ChoosingAProfileSavesTheOneLeftSoSwitchingLosesNothing)
{
    fs::create_directories(root / "Profiles" / "Ann");
    app->SetProfileName("Default");
    const fs::path settings = fs::path(app->GetSettingsFilePath());
    fs::remove(settings);
    ProfilesScreen* profiles = OpenProfiles();
    // Showing the current profile as chosen is no choice of the player's: the settings file is not written.
    EXPECT_FALSE(fs::exists(settings));
    UnlockNextLevel(app->GetSettings().progress, 101, 5);
    ASSERT_TRUE(app->GetSettings().progress.Contains(102));
    app->GetSettings().architect = "Dee";
    const ProfileProgress progressed = app->GetSettings().progress;
    ASSERT_TRUE(Choose(profiles, "profileList", "Ann"));
    EXPECT_STREQ(app->GetProfileName(), "Ann");
    EXPECT_EQ(TextOf(profiles->FindControl("Profile")), "Ann");
    EXPECT_TRUE(fs::exists(root / "Profiles" / "Ann" / "Ann.cfg"));
    EXPECT_TRUE(app->GetSettings().progress == ProfileProgress());
    // The choice is in the settings file at once, so a run that ends without its stop starts in "Ann".
    Qov::PooledString named;
    std::string problem;
    EXPECT_TRUE(ReadSettingsFile(settings.c_str(), named, problem)) << problem;
    EXPECT_STREQ(named.Text(), "Ann");
    ASSERT_TRUE(Choose(profiles, "profileList", "Default"));
    EXPECT_TRUE(app->GetSettings().progress == progressed);
    EXPECT_STREQ(app->GetSettings().architect.Text(), "Dee");
}

TEST_F(ProfilesFixture, EnterInTheNameBoxCreatesAsCreateDoesAndANameInUseChoosesThatProfile)
{
    app->SetProfileName("Default");
    ProfilesScreen* profiles = OpenProfiles();
    auto* name = dynamic_cast<Qov::UI::EditBox*>(profiles->FindControl("ProfileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetMaxLength(), 30);
    app->GetDesktop()->SetKeyFocus(name);
    for (char c : std::string("Ann 2"))
        name->OnChar(uint16_t(c), 0);
    ASSERT_TRUE(name->OnKeyDown(Key("KC_Enter") | Qov::UI::EventBits::kDown));
    EXPECT_STREQ(app->GetProfileName(), "Ann 2");
    EXPECT_TRUE(fs::exists(root / "Profiles" / "Ann 2" / "Ann 2.cfg"));
    EXPECT_EQ(Entries(profiles, "profileList"), (std::vector<std::string>{"Ann 2", "Default"}));
    EXPECT_EQ(Selected(profiles, "profileList"), "Ann 2");
    EXPECT_STREQ(app->GetSettings().architect.Text(), "Ann 2");

    // A name in use, in any case, through "Create" (after a switch to "Default"): that profile becomes current
    // with its progress and architect, and no second folder is made.
    UnlockNextLevel(app->GetSettings().progress, 101, 5);
    ASSERT_TRUE(app->GetSettings().progress.Contains(102));
    app->GetSettings().architect = "Someone";
    ASSERT_TRUE(Choose(profiles, "profileList", "Default"));
    ASSERT_TRUE(app->GetSettings().progress == ProfileProgress());
    name->SetTextValue(Qov::PooledString("ann 2"));
    Qov::UI::FocusChain chain;
    chain.entries[1] = profiles->FindControl("Create");
    chain.entries[1]->OnLeftClick(chain, 1);
    EXPECT_STREQ(app->GetProfileName(), "Ann 2");
    EXPECT_TRUE(app->GetSettings().progress.Contains(102));
    EXPECT_STREQ(app->GetSettings().architect.Text(), "Someone");
    EXPECT_FALSE(fs::exists(root / "Profiles" / "ann 2"));
    EXPECT_EQ(Entries(profiles, "profileList"), (std::vector<std::string>{"Ann 2", "Default"}));
    // An empty name only reads the list again.
    name->SetTextValue(Qov::PooledString(""));
    chain.entries[1]->OnLeftClick(chain, 1);
    EXPECT_STREQ(app->GetProfileName(), "Ann 2");
}

// Blanks at either end of a typed name are not part of it: the name of a profile there is chooses that profile
// and no look-alike folder appears beside it; blanks alone name nothing.
TEST_F(ProfilesFixture, BlanksAroundATypedNameAreNotPartOfItAndBlanksAloneNameNothing)
{
    fs::create_directories(root / "Profiles" / "Bob");
    app->SetProfileName("Default");
    ProfilesScreen* profiles = OpenProfiles();
    auto* name = dynamic_cast<Qov::UI::EditBox*>(profiles->FindControl("ProfileName"));
    ASSERT_NE(name, nullptr);
    struct Case {
        const char* typed;
        const char* current; // the profile afterwards
    };
    const Case cases[] = {{" Ann Lee ", "Ann Lee"}, {"Bob ", "Bob"}, {"   ", "Bob"},
                          {" ann lee", "Ann Lee"}, {"  bob  ", "Bob"},  {" ", "Bob"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        name->SetTextValue(Qov::PooledString(c.typed));
        Qov::UI::FocusChain chain;
        chain.entries[1] = profiles->FindControl("Create");
        chain.entries[1]->OnLeftClick(chain, 1);
        EXPECT_STREQ(app->GetProfileName(), c.current);
        EXPECT_EQ(Entries(profiles, "profileList"), (std::vector<std::string>{"Ann Lee", "Bob", "Default"}))
            << "after " << c.typed;
    }
}

// A listed profile whose file cannot be read is not made current with a fresh file over the old one: the
// default profile stays current, the list shows it chosen, and a message says why.
TEST_F(ProfilesFixture, ChoosingAProfileThatCannotBeReadKeepsTheDefaultAndSaysSo)
{
    // Where permissions do not bind (root), a folder in the file's place cannot be read as the file.
    fs::create_directories(root / "Profiles" / "Bob" / "Bob.cfg" / "in the way");
    app->SetProfileName("Default");
    ProfilesScreen* profiles = OpenProfiles();
    ASSERT_TRUE(Choose(profiles, "profileList", "Bob"));
    EXPECT_STREQ(app->GetProfileName(), "Default");
    ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
    auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
    EXPECT_EQ(TextOf(message->FindControl("Message")), "This profile could not be read; Default is played.");
    message->AnswerYes();
    EXPECT_EQ(app->GetCurrentId(), kProfilesScreen);
    EXPECT_EQ(Selected(profiles, "profileList"), "Default");
    EXPECT_EQ(TextOf(profiles->GetControl("Profile")), "Default");
    EXPECT_TRUE(fs::is_directory(root / "Profiles" / "Bob" / "Bob.cfg" / "in the way"));
}

// The name box has the keys whenever the page opens: a name typed at once goes into it, without a click, and Esc
// still leaves the page. The character of the key that opened the page does not land in it.
TEST_F(ProfilesFixture, TheNameBoxTakesTypingAsThePageOpensAndEscapeStillLeaves)
{
    Qov::UI::Desktop* desktop = app->GetDesktop();
    auto type = [&](const std::string& text) {
        for (char c : text)
            desktop->OnChar(Qov::UICharEvent{0, uint16_t(c)});
    };
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening);
        ASSERT_EQ(app->GetCurrentId(), kMainMenuScreen);
        ASSERT_TRUE(Press(app->GetCurrentScreen(), "KC_P"));
        type("p");
        app->Update(0.02f);
        ASSERT_EQ(app->GetCurrentId(), kProfilesScreen);
        auto* profiles = dynamic_cast<ProfilesScreen*>(app->GetCurrentScreen());
        auto* name = dynamic_cast<Qov::UI::EditBox*>(profiles->GetControl("ProfileName"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(desktop->GetKeyFocus(), name);
        EXPECT_EQ(name->GetEditText(), "");
        type("Ann");
        EXPECT_EQ(name->GetEditText(), "Ann");
        name->SetTextValue(Qov::PooledString(""));
        desktop->OnKey(Key("KC_Esc"));
        app->Update(0.02f);
    }
    EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
}

// Levels unlocked while the current profile's file cannot be read (here a folder in its place, which keeps out
// root too) are held by the game until the file takes them. The page opened and left keeps them; a switch to
// another profile saves first and, while the file still refuses them, asks: No stays, Yes drops them for the other
// profile, which has none of the first one's trouble. Afterwards the file reads again and the game ends: the
// profile's file holds the unlock unless it was dropped.
TEST_F(ProfilesFixture, LevelsUnlockedButNotSavedAreNotDroppedWithoutAWord)
{
    enum Step { kOpenAndLeave, kChooseBob, kCreateCy };
    enum Reply { kNone, kYes, kNo };
    struct Case {
        const char* what;
        Step step;
        bool readsAgainFirst; // the file takes the save again before the step
        Reply reply;          // to the question, kNone when none is to come
        const char* current;  // afterwards
        bool kept;            // Default's file holds the unlock at the end
    };
    const Case cases[] = {
        {"the page opened and left", kOpenAndLeave, false, kNone, "Default", true},
        {"another profile chosen, and No", kChooseBob, false, kNo, "Default", true},
        {"another profile chosen, and Yes", kChooseBob, false, kYes, "Bob", false},
        {"a new profile made, and Yes", kCreateCy, false, kYes, "Cy", false},
        {"another profile chosen once the file reads", kChooseBob, true, kNone, "Bob", true},
        {"a new profile made once the file reads", kCreateCy, true, kNone, "Cy", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!app)
        {
            SetUp();
            if (HasFatalFailure())
                return;
        }
        ASSERT_TRUE(WriteProfileFile((Profile("Bob") / "Bob.cfg").c_str(), "Bob", ProfileSettings()));
        app->SetProfileName("Default");
        const fs::path file = Profile() / "Default.cfg";
        fs::remove_all(file);
        fs::create_directories(file / "in the way");
        Qov::ConfigNode pack;
        for (int i = 0; i < 5; ++i)
            pack.AddChild(Qov::PooledString(("Level" + std::to_string(i)).c_str()).Handle())
                ->SetString(Qov::PooledString("Title").Handle());
        app->SetCurrentPack("Easy", pack);
        Level* level = app->NewLevel();
        level->headerValue = 101;
        app->SetLevel(level);
        app->UnlockNextLevel();
        ASSERT_TRUE(app->IsProfileUnsaved());
        if (c.readsAgainFirst)
            fs::remove_all(file);

        ProfilesScreen* profiles = OpenProfiles();
        ASSERT_NE(profiles, nullptr);
        if (c.step == kOpenAndLeave)
            ASSERT_TRUE(Press(profiles, "KC_Esc"));
        else if (c.step == kChooseBob)
            ASSERT_TRUE(Choose(profiles, "profileList", "Bob"));
        else
        {
            dynamic_cast<Qov::UI::EditBox*>(profiles->GetControl("ProfileName"))->SetTextValue(Qov::PooledString("Cy"));
            ASSERT_TRUE(profiles->CreateProfile());
        }
        if (c.reply == kNone)
            EXPECT_NE(app->GetCurrentId(), kMessageScreen);
        else
        {
            ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
            auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
            EXPECT_EQ(TextOf(message->FindControl("Message")),
                      std::string("The progress of Default could not be saved:\nEasy 2 unlocked.\nSwitch to ") +
                          (c.step == kChooseBob ? "Bob" : "Cy") + " and drop it?");
            if (c.reply == kYes)
                message->AnswerYes();
            else
                message->AnswerNo();
            EXPECT_EQ(app->GetCurrentId(), kProfilesScreen);
        }
        EXPECT_STREQ(app->GetProfileName(), c.current);
        // The unsaved state is the profile's own: the one switched to has none.
        EXPECT_EQ(app->IsProfileUnsaved(), !c.readsAgainFirst && std::string(c.current) == "Default");
        EXPECT_EQ(app->GetProgress().Contains(102), std::string(c.current) == "Default");
        if (app->GetCurrentId() == kProfilesScreen)
        {
            EXPECT_EQ(Selected(profiles, "profileList"), c.current);
            EXPECT_EQ(TextOf(profiles->GetControl("Profile")), c.current);
        }
        if (fs::is_directory(file))
            fs::remove_all(file);
        app->Stop();
        app = nullptr;
        ProfileSettings saved;
        std::string problem;
        ReadProfileFile(file.c_str(), "Default", saved, problem);
        EXPECT_EQ(saved.progress.Contains(102), c.kept) << problem;
        if (c.step == kCreateCy && c.reply != kNo)
        {
            EXPECT_TRUE(fs::exists(Profile("Cy") / "Cy.cfg"));
        }
        stage.reset();
    }
}

// ---- details

class DetailsFixture : public FilesFixture {
protected:
    DetailsScreen* OpenDetails()
    {
        EXPECT_TRUE(app->SwitchScreen(kDetailsScreen, true, true));
        return dynamic_cast<DetailsScreen*>(app->GetCurrentScreen());
    }
    std::vector<std::string> Row(Screen* screen, int i)
    {
        std::vector<std::string> texts;
        for (const char* pattern : {"stTopScore", "stTopFile", "stTopName"})
            texts.push_back(TextOf(screen->FindControl((pattern + std::to_string(i)).c_str())));
        return texts;
    }
};

TEST_F(DetailsFixture, AnUntestedLevelShowsNoScoreAndTheRecordsFillTheirLines)
{
    Level* level = OpenEditor();
    level->Architect = "Ann";
    DetailsScreen* details = OpenDetails();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(app->DescribeBackStack(), "0,3");
    EXPECT_EQ(TextOf(details->FindControl("Title")), "Levels/Easy/Easy1");
    EXPECT_EQ(TextOf(details->FindControl("Desc")), level->Description.Text());
    EXPECT_EQ(TextOf(details->FindControl("eArchitect")), "Ann");
    EXPECT_EQ(TextOf(details->FindControl("stScore")), "Not available");
    EXPECT_TRUE(details->FindControl("stScore")->HasFlag(Qov::UI::RegionFlag::kDisabled));
    // The page keeps the keys.
    EXPECT_TRUE(details->GetDialog()->HasFlag(Qov::UI::RegionFlag::kInput));
    EXPECT_EQ(app->GetDesktop()->GetKeyFocus(), details->GetDialog());
    ASSERT_TRUE(Press(details, "KC_Esc"));

    // One record of this level, without an architect: line 1 only, "noname".
    ScoreRecord record;
    record.UId = level->UId;
    record.fileName = "Profiles/Default/Easy/My Bridge.level.txt";
    record.score = 4321;
    app->GetScoreTable()->Append(record);
    level->Score = 4321;
    details = OpenDetails();
    EXPECT_EQ(TextOf(details->FindControl("stScore")), "4321");
    EXPECT_FALSE(details->FindControl("stScore")->HasFlag(Qov::UI::RegionFlag::kDisabled));
    EXPECT_EQ(Row(details, 1), (std::vector<std::string>{"4321", "Profiles/Default/Easy/My Bridge", "noname"}));
    EXPECT_EQ(Row(details, 2), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(Row(details, 3), (std::vector<std::string>{"", "", ""}));
}

TEST_F(DetailsFixture, LeavingWritesTheArchitectBackAndAChangedOneToTheProfile)
{
    Level* level = OpenEditor();
    level->Architect = "Ann";
    app->GetSettings().architect = "Player";
    const struct {
        const char* typed;
        const char* key; // null: the Back button
        const char* player;
    } rows[] = {{"Ann", "KC_Esc", "Player"}, {"Bea", nullptr, "Bea"}, {"", "KC_Esc", ""}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.typed);
        DetailsScreen* details = OpenDetails();
        auto* box = dynamic_cast<Qov::UI::EditBox*>(details->FindControl("eArchitect"));
        ASSERT_NE(box, nullptr);
        box->SetTextValue(Qov::PooledString(r.typed));
        if (r.key)
            ASSERT_TRUE(Press(details, r.key));
        else
        {
            Qov::UI::FocusChain chain;
            chain.entries[1] = details->FindControl("Back");
            chain.entries[1]->OnLeftClick(chain, 1);
        }
        EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
        EXPECT_STREQ(level->Architect.Text(), r.typed);
        EXPECT_STREQ(app->GetSettings().architect.Text(), r.player);
    }
}

} // namespace FilesPagesTest
