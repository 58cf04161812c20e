#include "TrellanStage.h"

#include "Game/Level/Level.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Screens/MessageScreen.h"
#include "Game/Screens/SimulateScreen.h"
#include "Game/Screens/SpriteUI.h"
#include "Game/Sim/Sim.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Group.h"
#include "Qov/Interface/IconResource.h"
#include "Qov/Interface/Range.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

using Qov::UI::Region;
using namespace Trellan;
namespace fs = std::filesystem;

namespace {

const fs::path kSolutions = fs::path(QOV_TEST_DATA) / ".." / "TestData" / "Solutions";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The editor's page as the load test reaches it: its undo history cleared is counted.
class HistoryScreen : public AppTest::RecordingScreen, public EditorHistory {
public:
    using RecordingScreen::RecordingScreen;
    void ClearUndoHistory() override { ++cleared; }
    int cleared = 0;
};

// The file browser stands in: it records how it was opened.
class FilesStandIn : public StandInScreen, public FilesScreenSetup {
public:
    using StandInScreen::StandInScreen;
    bool Setup(const char* kind, uint32_t mode) override
    {
        ++opened;
        lastKind = kind ? kind : "";
        lastMode = mode;
        return true;
    }
    int opened = 0;
    std::string lastKind;
    uint32_t lastMode = 99;
};

class SimulateApp : public AppTest::RecordingTrellan {
public:
    using RecordingTrellan::RecordingTrellan;
    void PlayInterfaceSound(const char* name) override
    {
        sounds.push_back(name);
        RecordingTrellan::PlayInterfaceSound(name);
    }
    std::vector<std::string> sounds;
    Screen* CreateScreen(int32_t id) override
    {
        switch (id)
        {
        case kEditorScreen: return new HistoryScreen(id, "EditModeFull");
        case kFilesScreen: return new FilesStandIn(id, "Files");
        case kEndingScreen: return new StandInScreen(id, "ViewEnding");
        default: return RecordingTrellan::CreateScreen(id);
        }
    }
};

// The game started on the load test of Easy1 (its reference design in the Default profile, or a level text of
// the check's own), one frame a step.
class SimulateFixture : public ::testing::Test {
protected:
    void SetUp() override { Qov::Log::SetTap(&SimulateFixture::Tap, &log); }
    void TearDown() override
    {
        Qov::Log::SetTap(nullptr, nullptr);
        if (app)
            app->Stop();
        stage.reset();
    }
    void Start(const std::string& levelText = "", const std::string& options = "")
    {
        stage = std::make_unique<AppTest::Stage>("-Profile=Default -Pack=Easy -Level=Easy1 "
                                                 "-Simulate -SaveAsText " +
                                                 options);
        stage->app = std::make_unique<SimulateApp>("");
        stage->app->SetSettingsFilePath(stage->data.folder.Path("Spanwright.cfg"));
        root = stage->data.folder.Path();
        fs::create_directories(Saved().parent_path());
        if (levelText.empty())
            fs::copy_file(kSolutions / "Easy" / "Easy1.level", Saved());
        else
            std::ofstream(Saved(), std::ios::binary) << levelText;
        app = stage->app.get();
        ASSERT_TRUE(app->Start(stage->core.get()));
        page = dynamic_cast<SimulateScreen*>(app->GetCurrentScreen());
        ASSERT_NE(page, nullptr) << app->GetCurrentId() << " " << (level() ? "level" : "no level");
    }
    fs::path Saved() const { return root / "Profiles" / "Default" / "Easy" / "Easy1.level"; }
    Level* level() const { return app->GetCurrentLevel(); }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            app->Update(0.02f);
    }
    // Frames until the test ends; the number of frames it took.
    int RunToEnd()
    {
        int n = 0;
        while (!page->HasEnded() && n < 40000)
        {
            app->Update(0.02f);
            ++n;
        }
        return n;
    }
    Region* Control(const char* name) const { return page->FindControl(name); }
    std::string Text(const char* name) const
    {
        auto* box = dynamic_cast<Qov::UI::EditBox*>(Control(name));
        return box && !box->GetTextValue().IsNull() ? box->GetTextValue().Text() : "<none>";
    }
    bool On(const char* name) const
    {
        auto* box = dynamic_cast<Qov::UI::Switch*>(Control(name));
        return box && box->IsOn();
    }
    bool Disabled(const char* name) const
    {
        Region* r = Control(name);
        return r && r->HasFlag(Qov::UI::RegionFlag::kDisabled);
    }
    bool Visible(const char* name) const
    {
        Region* r = Control(name);
        return r && r->HasFlag(Qov::UI::RegionFlag::kVisible);
    }
    bool Press(const char* key) { return page->GetDialog()->InvokeBinding(Screen::HotKey(key)); }
    // What the player does: a click on a button, a switch's release over it (its change), a slider moved.
    bool Click(const char* name) { return Act(name, false); }
    bool Toggle(const char* name) { return Act(name, true); }
    bool Act(const char* name, bool release)
    {
        Region* r = Control(name);
        if (!r)
            return false;
        Qov::UI::FocusChain chain;
        chain.entries[1] = r;
        if (release)
            r->OnLeftUp(chain, 1, true);
        else
            r->OnLeftClick(chain, 1);
        return true;
    }
    bool Slide(const char* name, int32_t position)
    {
        auto* slider = dynamic_cast<Qov::UI::Slider*>(Control(name));
        if (!slider)
            return false;
        // One step onto the position, which fires the slider's change.
        slider->SetCurrent(position > 0 ? position - 1 : position + 1);
        if (position > 0)
            slider->Increment();
        else
            slider->Decrement();
        return slider->GetCurrent() == position;
    }
    int View() const
    {
        auto* group = dynamic_cast<Qov::UI::Group*>(Control("grView"));
        return group ? group->GetInt() : -1;
    }
    std::string PlayOffIcon() const
    {
        auto* play = dynamic_cast<Qov::UI::Switch*>(Control("Play"));
        const Qov::PooledString& name = play->GetOffIcon(0).name;
        return name.IsNull() ? "" : name.Text();
    }
    // The log's lines since the start.
    std::string Log() const { return log; }
    static void Tap(const char* line, void* context) { *static_cast<std::string*>(context) += line; }

    std::unique_ptr<AppTest::Stage> stage;
    AppTest::RecordingTrellan* app = nullptr;
    SimulateScreen* page = nullptr;
    fs::path root;
    std::string log;
};

// A vehicle the camera can follow, as the solver's mirrors make them.
struct Vehicle {
    explicit Vehicle(const char* sprite = "car")
    {
        object = new TrxSimObject;
        object->SpriteRoot = sprite;
    }
    ~Vehicle() { object->Release(); }
    TrxSimObject* object;
};

TEST(SimulateTexts, RunTimeAndClockTexts)
{
    const struct {
        int32_t tenths;
        const char* text;
    } times[] = {{7543, "12:34.3"}, {50, "0:05.0"}, {0, "0:00.0"}, {599, "0:59.9"}, {600, "1:00.0"}};
    for (const auto& t : times)
        EXPECT_EQ(SimulateScreen::RunTimeText(t.tenths), t.text) << t.tenths;
    const struct {
        int32_t position;
        const char* text;
    } clocks[] = {{0, "06:30"}, {1, "07:00"}, {11, "12:00"}, {32, "22:30"}};
    for (const auto& c : clocks)
        EXPECT_EQ(SimulateScreen::ClockText(c.position), c.text) << c.position;
}

TEST_F(SimulateFixture, TheRunStartsPausesResumesAndResets)
{
    Start();
    // Set up, not started, not paused; the speed slider centred on its 21 positions.
    EXPECT_EQ(Sim_GetPhase(), 0);
    EXPECT_FALSE(On("Play"));
    EXPECT_FALSE(On("swPause"));
    EXPECT_TRUE(Disabled("Next"));
    EXPECT_EQ(Text("Next"), "Exit Level");
    auto* speed = dynamic_cast<Qov::UI::Slider*>(Control("slSpeed"));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->GetCurrent(), 10);
    EXPECT_FLOAT_EQ(Sim_GetSpeedFactor(), 1.0f);
    ASSERT_TRUE(Slide("slSpeed", 20));
    EXPECT_GT(Sim_GetSpeedFactor(), 1.0f);
    ASSERT_TRUE(Slide("slSpeed", 10));
    // The structure settles before Play: the clock runs, one step a frame.
    Frames(5);
    EXPECT_EQ(Sim_GetTimeMs(), 100);
    EXPECT_EQ(Text("stTime"), "0:00.1");

    // P twice: paused, then running again, the switch as it was.
    ASSERT_TRUE(Press("KC_P"));
    EXPECT_TRUE(Sim_IsPaused());
    EXPECT_TRUE(On("swPause"));
    Frames(3);
    EXPECT_EQ(Sim_GetTimeMs(), 100);
    ASSERT_TRUE(Press("KC_P"));
    EXPECT_FALSE(Sim_IsPaused());
    EXPECT_FALSE(On("swPause"));

    // Play starts the first phase; paused, Play resumes.
    ASSERT_TRUE(Press("KC_T"));
    EXPECT_EQ(Sim_GetPhase(), 1);
    EXPECT_TRUE(On("Play"));
    EXPECT_NE(Log().find("Test started: Easy1 after 100 ms"), std::string::npos);
    Frames(5);
    EXPECT_EQ(Text("stStatus"), "Phase 1/" + std::to_string(Sim_GetPhaseCount()));
    ASSERT_TRUE(Press("KC_Pause"));
    EXPECT_TRUE(Sim_IsPaused());
    ASSERT_TRUE(Click("Play"));
    EXPECT_FALSE(Sim_IsPaused());
    EXPECT_FALSE(On("swPause"));
    EXPECT_EQ(Sim_GetPhase(), 1);

    // Reset: a new run, not started.
    ASSERT_TRUE(Press("KC_B"));
    EXPECT_EQ(Sim_GetPhase(), 0);
    EXPECT_EQ(Sim_GetTimeMs(), 0);
    EXPECT_FALSE(On("Play"));
    EXPECT_EQ(Text("stStatus"), "");
    EXPECT_EQ(Text("stTime"), "0:00.0");
}

TEST_F(SimulateFixture, PlayBlinksUntilPressed)
{
    Start();
    // Bright in the first half of each second, plain in the second.
    const struct {
        int frames;
        const char* icon;
    } steps[] = {{10, "/Interface/ButtonPlay,focus.icon"}, {20, "/Interface/ButtonPlay.icon"},
                 {20, "/Interface/ButtonPlay,focus.icon"}, {25, "/Interface/ButtonPlay.icon"}};
    for (const auto& s : steps)
    {
        Frames(s.frames);
        EXPECT_EQ(PlayOffIcon(), s.icon) << page->GetBlinkTimer();
    }
    Frames(2);
    ASSERT_TRUE(Press("KC_T"));
    EXPECT_EQ(PlayOffIcon(), "/Interface/ButtonPlay.icon");
    Frames(30);
    EXPECT_EQ(PlayOffIcon(), "/Interface/ButtonPlay.icon");
}

TEST_F(SimulateFixture, APassedTestIsScoredOnceAlternatesItsScoreAndEndsAgainAfterReset)
{
    Start();
    Frames(3);
    ASSERT_TRUE(Press("KC_T"));
    // The earthquake is the player's only before Play.
    for (const char* name : {"chkQuake", "sEQS", "sEQF", "slEQS"})
        EXPECT_TRUE(Disabled(name)) << name;
    RunToEnd();
    ASSERT_TRUE(page->HasEnded());
    EXPECT_EQ(Text("stStatus"), "Test passed");
    EXPECT_FALSE(Disabled("Next"));
    const int32_t score = level()->Score;
    EXPECT_GT(score, 0);
    EXPECT_EQ(level()->tutorial->GetState(), Qov::PooledString("SimEnd"));
    EXPECT_TRUE(app->IsLevelUnlocked(2));
    std::ostringstream line;
    // The log names the last phase as the page showed it ("Phase n/n"), not the simulation's count past it.
    ASSERT_EQ(Sim_GetPhase(), Sim_GetPhaseCount() + 1);
    line << "Test passed: Easy1 phase " << Sim_GetPhaseCount() << "/" << Sim_GetPhaseCount() << " time "
         << Sim_GetTimeMs() << " ms broken " << Sim_GetBrokenCount();
    EXPECT_NE(Log().find(line.str()), std::string::npos) << line.str() << "\n" << Log();

    // The end's actions run once: the tutorial is not told again, not even after a display change lays the page
    // out anew. The texts alternate every 2 s from 2 s on.
    level()->SetTutorialState("Watched");
    app->ApplyDisplaySize();
    const std::string scoreText = "Score " + std::to_string(score);
    const struct {
        int frames;
        std::string status;
    } alternation[] = {{99, "Test passed"}, {1, scoreText}, {99, scoreText}, {1, "Test passed"}, {100, scoreText}};
    for (const auto& a : alternation)
    {
        Frames(a.frames);
        EXPECT_EQ(Text("stStatus"), a.status);
    }
    EXPECT_EQ(level()->tutorial->GetState(), Qov::PooledString("Watched"));
    EXPECT_EQ(level()->Score, score);
    EXPECT_EQ(Log().find(line.str()), Log().rfind(line.str())) << "the end was logged twice:\n" << Log();

    // Reset and a new run end again.
    ASSERT_TRUE(Click("Reset"));
    EXPECT_FALSE(page->HasEnded());
    EXPECT_TRUE(Disabled("Next"));
    EXPECT_EQ(Text("stStatus"), "");
    ASSERT_TRUE(Press("KC_T"));
    RunToEnd();
    EXPECT_TRUE(page->HasEnded());
    EXPECT_EQ(Text("stStatus"), "Test passed");
    EXPECT_EQ(level()->tutorial->GetState(), Qov::PooledString("SimEnd"));
}

TEST_F(SimulateFixture, ATestWithoutVehiclesFailsWithoutScoreOrUnlock)
{
    // The reference design with its vehicles taken out: the phases run out at once and nothing crossed.
    std::string text = ReadFile(kSolutions / "Easy" / "Easy1.level");
    const size_t objects = text.find("\tObjects\n");
    const size_t scene = text.find("}\nScene");
    ASSERT_NE(objects, std::string::npos);
    ASSERT_NE(scene, std::string::npos);
    text.erase(objects, scene - objects);
    Start(text);
    ASSERT_TRUE(Press("KC_T"));
    RunToEnd();
    ASSERT_TRUE(page->HasEnded());
    EXPECT_EQ(Text("stStatus"), "Test failed");
    EXPECT_TRUE(Disabled("Next"));
    EXPECT_EQ(level()->Score, 0);
    EXPECT_FALSE(app->IsLevelUnlocked(2));
    EXPECT_NE(Log().find("Test failed: Easy1 no vehicle crossed"), std::string::npos);
    Frames(250);
    EXPECT_EQ(Text("stStatus"), "Test failed");
}

TEST_F(SimulateFixture, TheEarthquakeControlsFollowTheSwitchAndALayoutMayLackThem)
{
    Start();
    EXPECT_FALSE(Disabled("chkQuake"));
    EXPECT_FALSE(Disabled("slEQS"));
    ASSERT_TRUE(Slide("slEQS", 5));
    EXPECT_EQ(Sim_GetQuakeMagnitude(), 5);
    EXPECT_EQ(Text("sEQF"), "6");
    ASSERT_TRUE(Toggle("chkQuake"));
    EXPECT_TRUE(Sim_IsQuaking());
    for (const char* name : {"sEQS", "sEQF", "slEQS"})
        EXPECT_TRUE(Disabled(name)) << name;
    ASSERT_TRUE(Toggle("chkQuake"));
    EXPECT_FALSE(Sim_IsQuaking());
    EXPECT_FALSE(Disabled("slEQS"));
    // Play takes the player's earthquake away.
    ASSERT_TRUE(Toggle("chkQuake"));
    ASSERT_TRUE(Press("KC_T"));
    EXPECT_FALSE(Sim_IsQuaking());
    EXPECT_TRUE(Disabled("chkQuake"));
    // The end disables them too, after a Reset gave them back.
    ASSERT_TRUE(Press("KC_B"));
    EXPECT_FALSE(Disabled("chkQuake"));
    EXPECT_FALSE(On("chkQuake"));
    Sim_StartRun();
    RunToEnd();
    for (const char* name : {"chkQuake", "sEQS", "sEQF", "slEQS"})
        EXPECT_TRUE(Disabled(name)) << name;
}

// What the panel's boxes show: their labels whether ticked or not, and a box that cannot be changed shows no tick.
TEST_F(SimulateFixture, TheBoxesKeepTheirLabelsAndADisabledBoxShowsNoTick)
{
    Start();
    for (const char* name : {"chkQuake", "chkStress", "chkMax", "chkReflect", "chkShadows", "chkLightning", "chkHaze",
                             "chkGrassWind"})
    {
        auto* box = dynamic_cast<Qov::UI::Switch*>(Control(name));
        ASSERT_NE(box, nullptr) << name;
        EXPECT_FALSE(box->GetOffText().IsEmpty()) << name;
        EXPECT_EQ(std::string(box->GetOffText().Text()), box->GetOnText().Text()) << name;
    }
    auto* quake = dynamic_cast<Qov::UI::Switch*>(Control("chkQuake"));
    ASSERT_NE(quake, nullptr);
    Qov::Resource* ticked = quake->GetIcon(0).Get();
    Qov::Resource* empty = quake->GetOffIcon(0).Get();
    ASSERT_NE(ticked, nullptr);
    EXPECT_EQ(quake->GetCurrentIconResource(), empty);
    ASSERT_TRUE(Press("KC_T"));
    ASSERT_TRUE(Disabled("chkQuake"));
    EXPECT_FALSE(On("chkQuake"));
    EXPECT_NE(quake->GetCurrentIconResource(), ticked);
    EXPECT_NE(quake->GetCurrentIconResource(), nullptr);
}

// The sliders of the panel are drawn: a groove and a thumb.
TEST_F(SimulateFixture, TheSlidersHaveAGrooveAndAThumb)
{
    Start();
    for (const char* name : {"slSpeed", "slEQS", "slDayTime"})
    {
        auto* slider = dynamic_cast<Qov::UI::Slider*>(Control(name));
        ASSERT_NE(slider, nullptr) << name;
        EXPECT_NE(slider->GetCurrentBorderResource(), nullptr) << name;
        EXPECT_NE(slider->GetBarBorder().Get(), nullptr) << name;
        EXPECT_GT(slider->BarRect().width, 0) << name;
    }
}

TEST_F(SimulateFixture, ALayoutWithoutTheEarthquakeCreates)
{
    // A layout of the check's own: the shipped one without its earthquake controls.
    std::string layout = ReadFile(fs::path(QOV_TEST_DATA) / "Interface" / "Simulate.dialog.txt");
    for (const char* name : {"\"chkQuake\"", "\"slEQS\""})
    {
        const size_t at = layout.find(name);
        ASSERT_NE(at, std::string::npos);
        const size_t begin = layout.rfind("Node(", at);
        const size_t end = layout.find("}\n", at) + 2;
        layout.erase(begin, end - begin);
    }
    stage = std::make_unique<AppTest::Stage>("-Profile=Default -Pack=Easy -Level=Easy1 -Simulate");
    root = stage->data.folder.Path();
    fs::remove(root / "Interface");
    fs::create_directory(root / "Interface");
    for (const auto& entry : fs::directory_iterator(fs::path(QOV_TEST_DATA) / "Interface"))
        if (entry.path().filename() != "Simulate.dialog.txt")
            fs::create_symlink(fs::absolute(entry.path()), root / "Interface" / entry.path().filename());
    std::ofstream(root / "Interface" / "Simulate.dialog.txt", std::ios::binary) << layout;
    fs::create_directories(Saved().parent_path());
    fs::copy_file(kSolutions / "Easy" / "Easy1.level", Saved());
    app = stage->app.get();
    ASSERT_TRUE(app->Start(stage->core.get()));
    page = dynamic_cast<SimulateScreen*>(app->GetCurrentScreen());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Control("chkQuake"), nullptr);
    EXPECT_NE(Control("sEQS"), nullptr);
    ASSERT_TRUE(Press("KC_T"));
    RunToEnd();
    EXPECT_EQ(Text("stStatus"), "Test passed");
}

// Each label of the page holds its text whole: its text, from where its look starts it, ends inside it, so no
// letter loses its last columns at the label's edge ("Strength" its "h").
TEST_F(SimulateFixture, EveryLabelHoldsItsTextWhole)
{
    Start();
    std::vector<Region*> regions{page->GetDialog()};
    int labels = 0;
    for (size_t i = 0; i < regions.size(); ++i)
    {
        for (Region* child = regions[i]->GetFirstChild(); child; child = child->GetNext())
            regions.push_back(child);
        auto* label = dynamic_cast<Qov::UI::Static*>(regions[i]);
        const std::string text = AppTest::TextOf(label);
        if (!label || text.empty() || text == "<none>")
            continue;
        auto* icon = dynamic_cast<Qov::IconResource*>(label->GetCurrentIconResource());
        if (!icon || icon->Lock(0) != Qov::RES_OK)
            continue;
        ++labels;
        const int32_t reach = icon->GetTextOffset().x + icon->GetFont().TextWidth(text.c_str());
        icon->Unlock();
        EXPECT_LE(reach, label->GetWidth()) << label->GetName().Text() << " \"" << text << "\"";
    }
    EXPECT_GT(labels, 0);
}

TEST_F(SimulateFixture, NextFromThePickerSavesClearsTheHistoryAndShowsTheEndingOnce)
{
    Start();
    // The player came by the picker: main menu, picker, editor, load test. The pack has one level.
    Qov::ConfigNode pack;
    pack.AddChild(Qov::PooledString("Level0").Handle())->SetString(Qov::PooledString("Creek").Handle());
    app->SetCurrentPack("Easy", pack);
    ASSERT_TRUE(app->Back(kMainMenuScreen));
    ASSERT_TRUE(app->SwitchScreen(kLevelScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kEditorScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kSimulateScreen, true, true));
    EXPECT_EQ(Text("Next"), "Next Level");
    const std::string before = ReadFile(Saved());
    ASSERT_TRUE(Press("KC_T"));
    RunToEnd();
    ASSERT_TRUE(page->IsPackCompleted());
    ASSERT_TRUE(Click("Next"));
    EXPECT_EQ(app->GetCurrentId(), kEndingScreen);
    EXPECT_EQ(dynamic_cast<HistoryScreen*>(app->GetSlot(kEditorScreen))->cleared, 1);
    EXPECT_NE(ReadFile(Saved()), before);
    EXPECT_NE(ReadFile(Saved()).find("Score"), std::string::npos);

    // Passed again: the next level was unlocked already, so back to the picker.
    ASSERT_TRUE(app->SwitchScreen(kLevelScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kEditorScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kSimulateScreen, true, true));
    ASSERT_TRUE(Press("KC_T"));
    RunToEnd();
    EXPECT_FALSE(page->IsPackCompleted());
    ASSERT_TRUE(Click("Next"));
    EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
    EXPECT_EQ(dynamic_cast<HistoryScreen*>(app->GetSlot(kEditorScreen))->cleared, 2);
}

TEST_F(SimulateFixture, NextInTheTutorialPackSavesNothing)
{
    Start();
    app->SetCurrentPack("Tutorial");
    ASSERT_TRUE(app->Back(kMainMenuScreen));
    ASSERT_TRUE(app->SwitchScreen(kLevelScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kSimulateScreen, true, true));
    const auto stamp = fs::last_write_time(Saved());
    ASSERT_TRUE(Press("KC_T"));
    RunToEnd();
    ASSERT_TRUE(Click("Next"));
    EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
    EXPECT_EQ(fs::last_write_time(Saved()), stamp);
}

TEST_F(SimulateFixture, AFreeLevelAsksToSaveAChangedDesignAndCancelKeepsThePassedRun)
{
    Start();
    ASSERT_TRUE(Press("KC_T"));
    RunToEnd();
    const int32_t score = level()->Score;
    // The new score is a change; saved since, the design is unchanged: the file browser at once.
    EXPECT_FALSE(level()->IsUnchangedSinceSave());
    level()->savedChecksum = level()->ComputeChecksum();
    ASSERT_TRUE(Click("Next"));
    auto* files = dynamic_cast<FilesStandIn*>(app->GetSlot(kFilesScreen));
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->opened, 1);
    EXPECT_EQ(files->lastMode, 0u);
    EXPECT_EQ(app->GetCurrentId(), kFilesScreen);

    // Changed: the question; Cancel keeps the passed run, its score and "Next".
    ASSERT_TRUE(app->SwitchScreen(kSimulateScreen, true, true));
    ASSERT_TRUE(Press("KC_T"));
    RunToEnd();
    level()->savedChecksum ^= 1; // as an edit since the save would
    ASSERT_TRUE(Click("Next"));
    ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
    auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
    EXPECT_EQ(message->FindControl("Message") ? dynamic_cast<Qov::UI::EditBox*>(message->FindControl("Message"))
                                                    ->GetTextValue()
                                              : Qov::PooledString(),
              Qov::PooledString("Save bridge?"));
    EXPECT_TRUE(page->IsVisible());
    Frames(3);
    ASSERT_TRUE(message->AnswerCancel());
    EXPECT_EQ(app->GetCurrentId(), kSimulateScreen);
    EXPECT_TRUE(page->HasEnded());
    EXPECT_FALSE(Disabled("Next"));
    EXPECT_EQ(level()->Score, score);
    Frames(250);
    EXPECT_TRUE(Text("stStatus") == "Test passed" || Text("stStatus") == "Score " + std::to_string(score))
        << Text("stStatus");
    EXPECT_EQ(files->opened, 1);

    // Yes saves the design with its score, then the file browser.
    fs::remove(Saved());
    ASSERT_TRUE(Click("Next"));
    ASSERT_TRUE(dynamic_cast<MessageScreen*>(app->GetCurrentScreen())->AnswerYes());
    EXPECT_EQ(files->opened, 2);
    EXPECT_NE(ReadFile(Saved()).find("Score = " + std::to_string(score)), std::string::npos) << ReadFile(Saved());
}

TEST_F(SimulateFixture, AFailedSaveIsToldAndThePageKeepsItsRun)
{
    Start();
    Qov::ConfigNode pack;
    app->SetCurrentPack("Easy", pack);
    ASSERT_TRUE(app->Back(kMainMenuScreen));
    ASSERT_TRUE(app->SwitchScreen(kLevelScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kSimulateScreen, true, true));
    ASSERT_TRUE(Press("KC_T"));
    RunToEnd();
    // The profile's pack folder cannot be written; where permissions do not bind (root), a folder stands where
    // the design's file goes, which no file can replace.
    const fs::path folder = Saved().parent_path();
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const bool writable = std::ofstream(folder / "probe").good();
    if (writable)
    {
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove(folder / "probe");
        fs::remove(Saved());
        fs::create_directories(Saved() / "in the way");
    }
    ASSERT_TRUE(Click("Next"));
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
    auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
    EXPECT_EQ(dynamic_cast<Qov::UI::EditBox*>(message->FindControl("Message"))->GetTextValue(),
              Qov::PooledString("The bridge could not be saved."));
    EXPECT_NE(Log().find("The bridge could not be saved: "), std::string::npos);
    ASSERT_TRUE(message->AnswerYes());
    EXPECT_EQ(app->GetCurrentId(), kSimulateScreen);
    EXPECT_TRUE(page->HasEnded());
    EXPECT_FALSE(Disabled("Next"));
    EXPECT_EQ(dynamic_cast<HistoryScreen*>(app->GetSlot(kEditorScreen)), nullptr);
}

// A passed test whose unlock could not be written (a full disk, a profile that cannot be written) says so as a
// failed design save does, rather than looking kept; the design's save on "Next" writes the progress too.
TEST_F(SimulateFixture, AnUnlockThatCouldNotBeSavedIsToldAndWrittenAtTheNextSave)
{
    Start();
    Qov::ConfigNode pack;
    for (const char* key : {"Level0", "Level1", "Level2"})
        pack.AddChild(Qov::PooledString(key).Handle())->SetString(Qov::PooledString("Title").Handle());
    app->SetCurrentPack("Easy", pack);
    ASSERT_TRUE(app->Back(kMainMenuScreen));
    ASSERT_TRUE(app->SwitchScreen(kLevelScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kSimulateScreen, true, true));
    // The profile file stays as it was read, so only its write fails: a file size limit stops the new file as a
    // full disk would, and binds root as well (a folder in the file's place would stop its read first).
    const fs::path profileFile = root / "Profiles" / "Default" / "Default.cfg";
    ProfileSettings before;
    std::string why;
    ASSERT_EQ(ReadProfileFile(profileFile.c_str(), "Default", before, why), ProfileFileRead::kRead) << why;
    ASSERT_TRUE(Press("KC_T"));
    struct rlimit usual;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &usual), 0);
    auto* handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = usual;
    limited.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    RunToEnd();
    setrlimit(RLIMIT_FSIZE, &usual);
    std::signal(SIGXFSZ, handler);
    ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
    auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
    EXPECT_EQ(dynamic_cast<Qov::UI::EditBox*>(message->FindControl("Message"))->GetTextValue(),
              Qov::PooledString("Your progress could not be saved."));
    EXPECT_NE(Log().find("Default.cfg\" could not be written"), std::string::npos) << Log();
    ASSERT_TRUE(message->AnswerYes());
    EXPECT_EQ(app->GetCurrentId(), kSimulateScreen);
    EXPECT_TRUE(page->HasEnded());
    EXPECT_TRUE(app->IsLevelUnlocked(2));

    ProfileSettings kept;
    ASSERT_EQ(ReadProfileFile(profileFile.c_str(), "Default", kept, why), ProfileFileRead::kRead) << why;
    EXPECT_FALSE(kept.progress.Contains(102)) << "the failed write left the old file";
    ASSERT_TRUE(Click("Next"));
    EXPECT_EQ(app->GetCurrentId(), kLevelScreen);
    EXPECT_FALSE(app->IsProfileUnsaved());
    ProfileSettings saved;
    std::string problem;
    ASSERT_EQ(ReadProfileFile(profileFile.c_str(), "Default", saved, problem), ProfileFileRead::kRead) << problem;
    EXPECT_TRUE(saved.progress.Contains(102));
}

TEST_F(SimulateFixture, ViewsFollowVehiclesInFourSlots)
{
    Start();
    Vehicle vehicles[5];
    vehicles[3].object->SpriteRoot = Qov::PooledString();
    // The page takes vehicles only while it is active.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(app->FollowVehicle(vehicles[i].object, true)) << i;
    EXPECT_FALSE(app->FollowVehicle(vehicles[4].object, true));
    Region* popup = Control("PopupView");
    Region* group = Control("grView");
    const int32_t g = group->GetY();
    // The popup's label stands over its lowest part; the six views' radios stand above the label, not under it.
    Region* label = Control("PopupHeaderView");
    const int32_t l = label->GetHeight();
    EXPECT_EQ(popup->GetHeight(), 55 * 4 + 110 + g + l);
    EXPECT_EQ(group->GetHeight(), popup->GetHeight() - g - l);
    EXPECT_EQ(popup->GetY(), 768 - popup->GetHeight() - 116);
    EXPECT_EQ(label->GetY() + l, popup->GetY() + popup->GetHeight());
    for (const char* radio : {"rdExternal", "rdCinematic", "rdObject1", "rdObject2", "rdObject3", "rdObject4"})
        EXPECT_LE(Control(radio)->GetScreenPosition().y + Control(radio)->GetHeight(), label->GetScreenPosition().y)
            << radio;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(page->GetSlot(i), vehicles[i].object);
    // A radio shows its vehicle's icon; a vehicle without one leaves its radio bare.
    EXPECT_NE(dynamic_cast<SpriteUIItem*>(Control("rdObject2"))->GetSprite(SpriteUIItem::kForeground), nullptr);
    EXPECT_EQ(dynamic_cast<SpriteUIItem*>(Control("rdObject4"))->GetSprite(SpriteUIItem::kForeground), nullptr);

    // The view table: free camera, fly-through, vehicles.
    const struct {
        int view;
        int followed; // slot, or -1
        bool flying;
    } views[] = {{2, 0, false}, {1, -1, true}, {5, 3, false}, {0, -1, false}};
    for (const auto& v : views)
    {
        page->SelectView(v.view);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(vehicles[i].object->followed, i == v.followed) << v.view << " " << i;
        EXPECT_EQ(level()->IsFlyThroughRunning(), v.flying && level()->flyThrough != nullptr) << v.view;
    }

    // The player picks the second vehicle; it leaves: the free camera, the others keep their slots.
    static_cast<Qov::UI::Group*>(group)->SetInt(3);
    ASSERT_TRUE(Click("rdObject2"));
    EXPECT_EQ(page->GetRequestedCamera(), 1);
    EXPECT_TRUE(vehicles[1].object->followed);
    app->FollowVehicle(vehicles[1].object, false);
    EXPECT_EQ(View(), 0);
    EXPECT_FALSE(vehicles[1].object->followed);
    EXPECT_EQ(page->GetSlot(1), nullptr);
    EXPECT_EQ(page->GetSlot(2), vehicles[2].object);
    EXPECT_EQ(popup->GetHeight(), 55 * 3 + 110 + g + l);
    // F4 with the slot empty: nothing, not even the click.
    auto& sounds = static_cast<SimulateApp*>(app)->sounds;
    sounds.clear();
    ASSERT_TRUE(Press("KC_F4"));
    EXPECT_EQ(View(), 0);
    EXPECT_TRUE(sounds.empty());
    // A later vehicle takes the empty slot and is followed at once: the player asked for that camera.
    Vehicle later("truck");
    EXPECT_TRUE(app->FollowVehicle(later.object, true));
    EXPECT_EQ(page->GetSlot(1), later.object);
    EXPECT_EQ(View(), 3);
    EXPECT_TRUE(later.object->followed);
    // The keys choose too, with the click; the free camera forgets the request.
    ASSERT_TRUE(Press("KC_F1"));
    EXPECT_EQ(sounds, std::vector<std::string>{"OnClick"});
    EXPECT_EQ(View(), 0);
    EXPECT_EQ(page->GetRequestedCamera(), -1);
    EXPECT_FALSE(later.object->followed);
    ASSERT_TRUE(Press("KC_F6"));
    EXPECT_EQ(View(), 5);
    EXPECT_TRUE(vehicles[3].object->followed);
    // Leaving the page lets every vehicle go.
    ASSERT_TRUE(app->Back(kNoScreen));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(page->GetSlot(i), nullptr);
    EXPECT_FALSE(app->FollowVehicle(vehicles[4].object, true));
}

TEST_F(SimulateFixture, TheRunsVehicleListsItselfAndTheStressKeysExcludeEachOther)
{
    Start();
    ASSERT_TRUE(Press("KC_T"));
    for (int i = 0; i < 2000 && !page->GetSlot(0); ++i)
        Frames(1);
    ASSERT_NE(page->GetSlot(0), nullptr);
    EXPECT_TRUE(page->GetSlot(0)->hasCamera);

    // Stress keys and boxes: one mode at a time, handed to the application.
    const struct {
        const char* action; // a key or a box
        bool stress, max;
        int32_t mode;
    } steps[] = {{"KC_R", true, false, 1}, {"KC_M", false, true, 2}, {"chkStress", true, false, 1},
                 {"chkStress", false, false, 0}, {"chkMax", false, true, 2}, {"KC_M", false, false, 0}};
    for (const auto& s : steps)
    {
        if (s.action[0] == 'K')
            ASSERT_TRUE(Press(s.action));
        else
            ASSERT_TRUE(Toggle(s.action));
        EXPECT_EQ(On("chkStress"), s.stress) << s.action;
        EXPECT_EQ(On("chkMax"), s.max) << s.action;
        EXPECT_EQ(page->GetStressMode(), s.mode) << s.action;
        EXPECT_EQ(app->stressDisplayMode, s.mode) << s.action;
    }
    ASSERT_TRUE(Press("KC_R"));
    ASSERT_TRUE(app->Back(kNoScreen));
    EXPECT_EQ(app->stressDisplayMode, 0);
    ASSERT_TRUE(app->SwitchScreen(kSimulateScreen, true, true));
    EXPECT_EQ(app->stressDisplayMode, 1);
    EXPECT_TRUE(On("chkStress"));
}

TEST_F(SimulateFixture, TheEffectBoxesMirrorTheSettings)
{
    Start();
    // The null display draws neither reflections nor haze: their boxes stay disabled and unbound.
    for (const char* name : {"chkReflect", "chkHaze"})
    {
        EXPECT_TRUE(Disabled(name)) << name;
        EXPECT_EQ(Control(name)->GetCallback(Qov::PooledString("OnUpdate")), nullptr) << name;
    }
    EXPECT_EQ(On("chkShadows"), app->GetSettings().shadows);
    EXPECT_EQ(On("chkLightning"), app->IsLightingOn());
    EXPECT_EQ(On("chkGrassWind"), app->GetGrassWind());
    const bool shadows = app->GetSettings().shadows, lighting = app->IsLightingOn(), wind = app->GetGrassWind();
    ASSERT_TRUE(Toggle("chkShadows"));
    ASSERT_TRUE(Toggle("chkLightning"));
    ASSERT_TRUE(Toggle("chkGrassWind"));
    EXPECT_EQ(app->GetSettings().shadows, !shadows);
    EXPECT_EQ(app->IsLightingOn(), !lighting);
    EXPECT_EQ(app->GetGrassWind(), !wind);
    // The effects popup opens and closes with its buttons; a press on the page closes the view popup.
    EXPECT_FALSE(Visible("PopupEffects"));
    ASSERT_TRUE(Click("btnUpEffects"));
    EXPECT_TRUE(Visible("PopupEffects"));
    ASSERT_TRUE(Click("btnDnEffects"));
    EXPECT_FALSE(Visible("PopupEffects"));
    ASSERT_TRUE(Click("btnCurrent"));
    EXPECT_TRUE(Visible("PopupView"));
    Qov::UIMouseEvent press{};
    press.id = Qov::UI::MakeEventId(Qov::UI::EventBits::kDown, 1, 1);
    EXPECT_EQ(page->MouseHook(press), 0);
    EXPECT_FALSE(Visible("PopupView"));
}

TEST_F(SimulateFixture, TheTimeOfDayFollowsTheSliderAtATenthADay)
{
    // Easy1 without its sky, whose limits would narrow the range.
    std::string text = ReadFile(kSolutions / "Easy" / "Easy1.level");
    const std::string sky = "\tSky = \"day\";\n";
    ASSERT_NE(text.find(sky), std::string::npos);
    text.erase(text.find(sky), sky.size());
    Start(text);
    // The shipped slider has 33 positions; without a sky limit the range is the whole day.
    EXPECT_EQ(page->GetDaySliderMax(), 32);
    EXPECT_FLOAT_EQ(page->GetDayTimeStart(), 0.0f);
    EXPECT_FLOAT_EQ(page->GetDayTimeEnd(), 1.0f);
    EXPECT_FLOAT_EQ(page->DayTimeOfPosition(16), 0.5f);
    // Out-of-range positions give the middle of the range.
    EXPECT_FLOAT_EQ(page->DayTimeOfPosition(33), 0.5f);
    EXPECT_FLOAT_EQ(page->DayTimeOfPosition(-1), 0.5f);
    // Easy1's day time 0.45 stands at position 14 (13:30).
    EXPECT_FLOAT_EQ(page->GetDayTime(), 0.45f);
    EXPECT_EQ(dynamic_cast<Qov::UI::Slider*>(Control("slDayTime"))->GetCurrent(), 14);
    EXPECT_EQ(Text("sTime"), "13:30");

    // A slider of eleven positions steps a tenth of the day.
    auto* daySlider = dynamic_cast<Qov::UI::Slider*>(Control("slDayTime"));
    daySlider->SetTotal(daySlider->GetDisplayed() + 10);
    ASSERT_TRUE(app->Back(kNoScreen));
    ASSERT_TRUE(app->SwitchScreen(kSimulateScreen, true, true));
    ASSERT_EQ(page->GetDaySliderMax(), 10);
    ASSERT_TRUE(Slide("slDayTime", 0));
    EXPECT_EQ(Text("sTime"), "06:30");
    Frames(230);
    ASSERT_FLOAT_EQ(page->GetDayTime(), 0.0f);
    // 0.6 away: reached after 6 s of frames, not before, and never passed.
    ASSERT_TRUE(Slide("slDayTime", 6));
    EXPECT_EQ(Text("sTime"), "09:30");
    Frames(290);
    EXPECT_NEAR(page->GetDayTime(), 0.58f, 1e-4f);
    EXPECT_NEAR(level()->DayTime, page->GetDayTime(), 1e-6f);
    Frames(10);
    EXPECT_NEAR(page->GetDayTime(), 0.6f, 1e-4f);
    Frames(2);
    EXPECT_FLOAT_EQ(page->GetDayTime(), 0.6f);
    EXPECT_FLOAT_EQ(level()->DayTime, 0.6f);
    // And back down.
    ASSERT_TRUE(Slide("slDayTime", 5));
    Frames(60);
    EXPECT_FLOAT_EQ(page->GetDayTime(), 0.5f);
}

TEST_F(SimulateFixture, ASkyLimitNarrowsTheDay)
{
    Start();
    struct LimitedSky : Sky {
        void GetDayTimeLimit(float& start, float& end) const override
        {
            start = 0.2f;
            end = 0.8f;
        }
    };
    std::unique_ptr<Sky> own = std::move(level()->sky);
    level()->sky = std::make_unique<LimitedSky>();
    auto* slider = dynamic_cast<Qov::UI::Slider*>(Control("slDayTime"));
    slider->SetTotal(slider->GetDisplayed() + 24);
    ASSERT_TRUE(app->Back(kNoScreen));
    ASSERT_TRUE(app->SwitchScreen(kSimulateScreen, true, true));
    EXPECT_EQ(page->GetDaySliderMax(), 24);
    EXPECT_FLOAT_EQ(page->DayTimeOfPosition(12), 0.5f);
    EXPECT_EQ(page->PositionOfDayTime(0.5f), 12);
    const struct {
        float time;
        int32_t position;
    } rows[] = {{0.1f, 0}, {0.2f, 0}, {0.8f, 24}, {0.95f, 24}, {0.35f, 6}};
    for (const auto& r : rows)
        EXPECT_EQ(page->PositionOfDayTime(r.time), r.position) << r.time;
    ASSERT_TRUE(app->Back(kNoScreen));
    level()->sky = std::move(own);
}

TEST_F(SimulateFixture, EdgeScrollingSparesTheCornersAndTheStatusBar)
{
    Start();
    const struct {
        int32_t x, y;
        bool top, bottom, right, left;
    } rows[] = {{2, 100, true, true, true, true},      {100, 100, true, false, true, true},
                {500, 100, true, true, true, true},    {900, 100, true, false, true, true},
                {1022, 100, true, true, true, true},   {500, 740, true, true, false, false},
                {500, 732, true, true, true, true},    {180, 100, true, false, true, true},
                {181, 100, true, true, true, true},    {844, 100, true, false, true, true}};
    for (const auto& r : rows)
    {
        bool top = true, bottom = true, right = true, left = true;
        page->EdgeScrollPermission({r.x, r.y}, top, bottom, right, left);
        EXPECT_EQ(top, r.top) << r.x << "," << r.y;
        EXPECT_EQ(bottom, r.bottom) << r.x << "," << r.y;
        EXPECT_EQ(right, r.right) << r.x << "," << r.y;
        EXPECT_EQ(left, r.left) << r.x << "," << r.y;
    }
    // A flag that was clear stays clear.
    bool top = false, bottom = false, right = false, left = false;
    page->EdgeScrollPermission({500, 100}, top, bottom, right, left);
    EXPECT_FALSE(top || bottom || right || left);
}

} // namespace
