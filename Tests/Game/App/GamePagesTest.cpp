#include "TrellanStage.h"

#include "Game/Support/StandInScreen.h"
#include "Game/Level/Level.h"
#include "Game/Screens/LoadingScreen.h"
#include "Game/Screens/MainMenuScreen.h"
#include "Game/Screens/MessageScreen.h"
#include "Qov/Interface/Controls.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/Window.h"
#include "Qov/InputSystem/InputDevice.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/RenderSystem/Display.h"
#include "Game/Render/TrxRenderKernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using Qov::UI::Region;
using namespace Trellan;

namespace {

// The file browser as the main menu meets it: a page that takes its set-up.
class FilesStandIn : public StandInScreen, public FilesScreenSetup {
public:
    FilesStandIn() : StandInScreen(kFilesScreen, "Files") {}
    // Accepts whatever kind it is given, so opening the file browser from the menu cannot fail
    // here.
    bool Setup(const char* kind, uint32_t) override
    {
        lastKind = kind;
        return true;
    }
    std::string lastKind;
};

// The game with stand-ins for the pages the main menu opens.
class PagesTrellan : public AppTest::RecordingTrellan {
public:
    PagesTrellan() : RecordingTrellan("") {}
    // Ids that are not listed, the menu, message and loading pages among them, go to the game's
    // own CreateScreen, so those pages are the real ones under test.
    Screen* CreateScreen(int32_t id) override
    {
        switch (id)
        {
        case kMapPackScreen: return new StandInScreen(id, "MapPack");
        case kProfilesScreen: return new StandInScreen(id, "Profiles");
        case kCreditsScreen: return new StandInScreen(id, "Credits");
        case kFilesScreen: return new FilesStandIn();
        default: return Trellan::Trellan::CreateScreen(id);
        }
    }
};

// A callback that keeps one entry for each call. The length of the list tells how often it was
// called, and the values tell whether the page had already changed by then.
struct Counter : Qov::CallBackBase {
    std::vector<int32_t> seen; // the current page at each call
    bool Invoke() override
    {
        seen.push_back(Trellan::Trellan::Get()->GetCurrentId());
        return true;
    }
    // Both forms of the call are recorded alike, so a test need not know which one the caller
    // uses.
    bool Invoke(int32_t) override { return Invoke(); }
};

class PagesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = std::make_unique<AppTest::Stage>("-NoTitleBackground");
        // The stage's application is replaced before Start, so that the pages made from then on
        // come from the CreateScreen above.
        stage->app = std::make_unique<PagesTrellan>();
        ASSERT_TRUE(stage->app->Start(stage->core.get()));
        app = stage->app.get();
        // The first page after the start has to be the main menu; the tests use this pointer
        // without checking it again.
        menu = dynamic_cast<MainMenuScreen*>(app->GetCurrentScreen());
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override
    {
        // The application is stopped while the stage, which owns both it and the core, still
        // exists. After the reset, app and menu point to nothing.
        app->Stop();
        stage.reset();
    }
    // Gives null when the slot holds no message page, so callers check the result or show a
    // message first.
    MessageScreen* Message() { return dynamic_cast<MessageScreen*>(app->GetSlot(kMessageScreen)); }
    static Qov::UI::EventId Key(const char* name) { return Screen::HotKey(name); }

    std::unique_ptr<AppTest::Stage> stage;
    AppTest::RecordingTrellan* app = nullptr;
    MainMenuScreen* menu = nullptr;
};

// The kernel's clock, moved by hand.
struct HandClock : Qov::KernelClock {
    double now = 100.0;
    double Now() override { return now; }
    // Waiting takes no time here: only a change to now moves the clock.
    void Sleep(uint32_t) override {}
};

// The kernel reads the clock while the object lives.
struct KernelReads {
    // Declare it after the clock it uses. Locals are destroyed in reverse order, so the kernel
    // lets go of the clock before the clock itself is gone, and before TearDown stops the game.
    explicit KernelReads(Qov::KernelClock* clock) { Qov::GetKernel()->SetClock(clock); }
    ~KernelReads() { Qov::GetKernel()->SetClock(nullptr); }
};

TEST_F(PagesFixture, TheMenuHidesAfterActivationAndIdleTimeAndWakesOnInput)
{
    HandClock clock;
    const KernelReads reads(&clock);
    // Activation alone does not show the menu, though the frame around the pages is already
    // visible.
    EXPECT_FALSE(menu->IsMenuShown());
    EXPECT_FALSE(menu->IsVisible());
    ASSERT_NE(Screen::GetFrameDialog(), nullptr);
    EXPECT_TRUE(Screen::GetFrameDialog()->HasFlag(Qov::UI::RegionFlag::kVisible));
    // The menu window keeps its left edge 364 from the right side of the view, here at 660.
    EXPECT_EQ(menu->FindControl("wMainMenu")->GetX(), 1024 - 364);
    EXPECT_EQ(menu->FindControl("wMainMenu")->GetY(), 129);
    // A key or mouse event through the application's observer wakes it; the application, the last observer,
    // keeps the key.
    EXPECT_EQ(app->OnKey(Key("KC_A")), 255);
    EXPECT_TRUE(menu->IsMenuShown());
    EXPECT_TRUE(menu->IsVisible());
    EXPECT_FLOAT_EQ(menu->GetCountdown(), 25.0f);
    // The countdown runs by the real time between frames, whatever step a frame is given (a locked frame rate
    // gives each frame its fixed step however fast frames are drawn); a stall counts for one second at most.
    const struct {
        const char* what;
        double real;
        float step;
        int frames;
        float countdown;
    } frames[] = {{"a stall of 3 s", 3.0, 3.0f, 1, 24.0f},
                  {"half a second", 0.5, 0.5f, 1, 23.5f},
                  {"locked tenths drawn at once", 0.0, 0.1f, 400, 23.5f},
                  {"locked tenths drawn at 100 a second", 0.01, 0.1f, 100, 22.5f},
                  {"locked steps slower than real time", 1.0, 0.1f, 2, 20.5f}};
    // The rows run on from one another, so their order matters. From 25 the stall takes 1 and
    // leaves 24, then 0.5 leaves 23.5. The 400 frames without real time take nothing, 100 frames
    // of 0.01 s take 1, and two frames of 1 s take 2, which leaves 20.5.
    for (const auto& f : frames)
    {
        SCOPED_TRACE(f.what);
        for (int i = 0; i < f.frames; ++i)
        {
            // The clock moves before the update, because the menu measures the time since its
            // previous frame.
            clock.now += f.real;
            menu->Update(f.step);
        }
        // Many small float steps add up to a rounding error, so the match is not exact.
        EXPECT_NEAR(menu->GetCountdown(), f.countdown, 1e-3);
        EXPECT_TRUE(menu->IsMenuShown());
    }
    Qov::UIMouseEvent motion{};
    // Mouse motion restarts the countdown but is not kept: 0 lets the event go on, where the key
    // above gave 255.
    EXPECT_EQ(app->OnMouse(motion), 0);
    EXPECT_FLOAT_EQ(menu->GetCountdown(), 25.0f);
    // Steps of one second are the longest that count in full, so 25 of them use up the 25 seconds
    // exactly. The menu hides only once the countdown falls below zero, which the next 0.02 s
    // brings about.
    for (int i = 0; i < 25; ++i)
    {
        clock.now += 1.0;
        menu->Update(0.1f);
    }
    EXPECT_TRUE(menu->IsMenuShown()); // exactly 0 left
    clock.now += 0.02;
    menu->Update(0.1f);
    EXPECT_FALSE(menu->IsMenuShown());
    EXPECT_FALSE(menu->IsVisible());
    // Time spent hidden does not count against the next wake.
    clock.now += 60.0;
    app->OnKey(Key("KC_A"));
    clock.now += 0.5;
    menu->Update(0.1f);
    // Only the half second since the wake is taken off, not the 60 seconds before it.
    EXPECT_NEAR(menu->GetCountdown(), 24.5f, 1e-3);
    // Back on the menu from another page: hidden until the next input.
    ASSERT_TRUE(app->SwitchScreen(kCreditsScreen, true, true));
    ASSERT_TRUE(app->Back(kNoScreen));
    EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
    EXPECT_FALSE(menu->IsMenuShown());
}

// A window manager resizes the window when it likes: the next frame lays the 3-D view, the interface and the
// pages out for the new size, and the pointer reaches every pixel of it. A minimised window keeps its layout.
TEST_F(PagesFixture, AResizedWindowHasTheViewAndThePagesFollowItsSize)
{
    Qov::Display* display = app->GetRenderKernel()->GetDisplay();
    ASSERT_NE(display, nullptr);
    Qov::UI::Desktop* desktop = app->GetDesktop();
    Qov::InputDevice* mouse = app->GetInputExtension()->GetMouse();
    ASSERT_NE(mouse, nullptr);
    // The rows run in order: the 0 x 0 of a minimised window expects the 800 x 600 left by the row
    // before it.
    const struct {
        int32_t width, height; // the window's new client size
        int32_t laidOutWidth, laidOutHeight;
    } sizes[] = {{1280, 960, 1280, 960}, {800, 600, 800, 600}, {0, 0, 800, 600}, {1024, 768, 1024, 768}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        display->SetClientSize(s.width, s.height);
        // The new size is taken up by a frame, so the checks need this update first.
        app->Update(0.02f);
        EXPECT_EQ(desktop->GetWidth(), s.laidOutWidth);
        EXPECT_EQ(desktop->GetHeight(), s.laidOutHeight);
        int32_t w = 0, h = 0;
        app->GetViewSize(w, h);
        EXPECT_EQ(w, s.laidOutWidth);
        EXPECT_EQ(h, s.laidOutHeight);
        const Qov::Rect frame = Screen::GetFrameDialog()->GetRect();
        EXPECT_EQ(frame.width, s.laidOutWidth);
        EXPECT_EQ(frame.height, s.laidOutHeight);
        // The menu follows the right edge: its x is 916 at a width of 1280 and 436 at 800.
        EXPECT_EQ(menu->FindControl("wMainMenu")->GetX(), s.laidOutWidth - 364);
        for (uint8_t axis : {uint8_t(0), uint8_t(1)})
        {
            Qov::InputProperty range(Qov::kPropAxisRange, axis);
            ASSERT_TRUE(mouse->GetProperty(range));
            EXPECT_EQ(range.first, 0);
            // The range includes both ends, so it stops one short of the size: 0 to 1279 for a
            // width of 1280.
            EXPECT_EQ(range.second, (axis == 0 ? s.laidOutWidth : s.laidOutHeight) - 1);
        }
    }
}

TEST_F(PagesFixture, TheSixButtonsAndSevenHotKeysOpenTheirPages)
{
    // Exit has two keys, Esc and X, which makes seven keys for six buttons. A kind is given only
    // for the rows that open the file browser.
    const struct {
        const char* key;
        uint8_t code;
        const char* button;
        int32_t page;
        const char* kind;
    } rows[] = {
        {"KC_S", 32, "StartGame", kMapPackScreen, ""}, {"KC_C", 47, "Credits", kCreditsScreen, ""},
        {"KC_B", 49, "LoadBridge", kFilesScreen, "Bridges:"}, {"KC_L", 39, "LoadLevel", kFilesScreen, "Levels:"},
        {"KC_P", 26, "Profiles", kProfilesScreen, ""}, {"KC_Esc", 1, "Exit", kMessageScreen, ""},
        {"KC_X", 46, "Exit", kMessageScreen, ""},
    };
    Qov::UI::Dialog* dialog = menu->GetDialog();
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.key);
        // Checks the key name's translation by itself, so that a wrong code can be told from a
        // missing binding.
        EXPECT_EQ(Key(r.key), Qov::UI::MakeEventId(0x80, r.code));
        // Each row is run twice, by its key and by a click on its button, and both must lead to
        // the same page.
        for (bool byKey : {true, false})
        {
            if (byKey)
                ASSERT_TRUE(dialog->InvokeBinding(Key(r.key)));
            else
            {
                Qov::UI::FocusChain chain;
                chain.entries[1] = menu->FindControl(r.button);
                ASSERT_NE(chain.entries[1], nullptr);
                // The index passed must be that of the chain entry filled above, since the click
                // is given straight to the button without a pointer position.
                chain.entries[1]->OnLeftClick(chain, 1);
            }
            EXPECT_EQ(app->GetCurrentId(), r.page);
            // Only the menu lies behind the opened page, so one step back returns to it.
            EXPECT_EQ(app->DescribeBackStack(), "0");
            if (*r.kind)
            {
                EXPECT_STREQ(app->GetLastFileKind().Text(), r.kind);
            }
            // Every round has to start from the menu, otherwise the back stack would grow from row
            // to row.
            ASSERT_TRUE(app->Back(kNoScreen));
            ASSERT_EQ(app->GetCurrentId(), kMainMenuScreen);
        }
    }
    // Exit only asks: leaving its question by going back must not quit the game.
    EXPECT_FALSE(app->IsQuitting());
}

TEST_F(PagesFixture, CtrlShiftHomeReplaysTheTitleOnlyOverTheMenu)
{
    using namespace Qov::UI::EventBits;
    const Qov::UI::EventId home = Qov::UI::MakeEventId(kDown | kCtrl | kShift, 94);
    // The menu is woken first, so that finding it hidden afterwards is the key's doing and not its
    // starting state.
    menu->Wake();
    EXPECT_EQ(menu->OnKey(home), 255);
    EXPECT_FALSE(menu->IsMenuShown());
    // The key is passed on when Shift is missing here, and when the event is not a key press in
    // the line after.
    EXPECT_EQ(menu->OnKey(Qov::UI::MakeEventId(kDown | kCtrl, 94)), 0);
    EXPECT_EQ(menu->OnKey(Qov::UI::MakeEventId(kCtrl | kShift, 94)), 0);
    // The back stack's top another page: nothing, the key goes on; the menu on top: the title again.
    ASSERT_TRUE(app->SwitchScreen(kCreditsScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kMainMenuScreen, true, true));
    EXPECT_EQ(app->TopOfHistory(), kCreditsScreen);
    EXPECT_EQ(menu->OnKey(home), 0);
    ASSERT_TRUE(app->SwitchScreen(kProfilesScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kMainMenuScreen, true, true));
    ASSERT_TRUE(app->Back(kNoPendingScreen));
    ASSERT_TRUE(app->SwitchScreen(kMainMenuScreen, true, true));
    EXPECT_EQ(app->TopOfHistory(), kMainMenuScreen);
    EXPECT_EQ(menu->OnKey(home), 255);
}

TEST_F(PagesFixture, TheQuitQuestionQuitsOnYesAndReturnsOnNoOrEscape)
{
    // The order matters: KC_Y comes last because quitting, once set, stays set, and the other
    // answers must find it unset.
    for (const char* answer : {"KC_N", "KC_Esc", "No", "KC_Y"})
    {
        SCOPED_TRACE(answer);
        // Asking hides the menu, so it is woken in each round; otherwise the check after AskQuit
        // would prove nothing.
        menu->Wake();
        ASSERT_TRUE(menu->AskQuit());
        EXPECT_FALSE(menu->IsMenuShown());
        ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
        MessageScreen* message = Message();
        ASSERT_NE(message, nullptr);
        if (std::string(answer) == "No")
            message->AnswerNo();
        else
            ASSERT_TRUE(message->GetDialog()->InvokeBinding(Key(answer)));
        EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
        EXPECT_EQ(app->IsQuitting(), std::string(answer) == "KC_Y");
    }
    // The answer only marks the game as quitting; the next frame reports it to the caller.
    EXPECT_EQ(app->Update(0.02f), Qov::Task::kQuit);
}

TEST_F(PagesFixture, TheMessageLaysOutItsButtonsByTheFlags)
{
    // Shown once through the application so that the page and its controls exist; the later
    // layouts call SetupMessage directly on the open page.
    ASSERT_TRUE(app->ShowMessage(" ", 2, nullptr, nullptr, nullptr));
    MessageScreen* message = Message();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetDialog()->GetDialogDepth(), 2000);
    EXPECT_TRUE(message->GetDialog()->HasFlag(Qov::UI::RegionFlag::kInput));
    Region* window = message->FindControl("wMessage");
    Region* yes = message->FindControl("Yes");
    Region* no = message->FindControl("No");
    Region* cancel = message->FindControl("Cancel");
    auto text = [](Region* r) { return std::string(dynamic_cast<Qov::UI::Value*>(r)->GetTextValue().Text()); };
    auto shown = [](Region* r) { return r->HasFlag(Qov::UI::RegionFlag::kVisible); };
    // The window's frame around its client area (the view below the title, or the whole window).
    auto frameExtra = [window] {
        Qov::Rect client{0, 0, window->GetWidth(), window->GetHeight()};
        if (auto* w = dynamic_cast<Qov::UI::Window*>(window))
            if (Region* view = w->GetView())
                client = view->GetRect();
        return window->GetWidth() - client.width + client.x;
    };
    // The client area is as wide as the buttons' row and 16 more, but never narrower than 200.
    for (const auto& c : {std::pair<int32_t, int32_t>{40, 200}, {90, 3 * 90 + 8 + 16}})
    {
        SCOPED_TRACE(c.first);
        // The sizes are set before SetupMessage, which works out the window's width from them.
        for (Region* b : {yes, no, cancel})
            b->SetSize({c.first, 28});
        // Measured before the new layout changes the window, as the frame's share does not depend
        // on the message.
        const int32_t extra = frameExtra();
        ASSERT_TRUE(message->SetupMessage(".", 2, nullptr, nullptr, nullptr));
        EXPECT_EQ(window->GetWidth(), c.second + extra);
        EXPECT_EQ(window->GetX(), (1024 - window->GetWidth()) / 2);
    }
    // Flags 2: one "Ok" at the right edge.
    EXPECT_TRUE(shown(yes));
    EXPECT_FALSE(shown(no));
    EXPECT_FALSE(shown(cancel));
    EXPECT_EQ(text(yes), "Ok");
    // Only the visible button is placed, with a margin of 8 to its right.
    EXPECT_EQ(yes->GetX() + yes->GetWidth(), yes->GetParent()->GetWidth() - 8);
    // Flags 261: "Yes" left of "No", the row centred; 277 adds "Cancel" on the right.
    for (uint32_t flags : {261u, 277u})
    {
        SCOPED_TRACE(flags);
        ASSERT_TRUE(message->SetupMessage("Do you want to quit?", flags, nullptr, nullptr, nullptr));
        EXPECT_EQ(text(yes), "Yes");
        EXPECT_TRUE(shown(yes) && shown(no));
        EXPECT_EQ(shown(cancel), flags == 277u);
        EXPECT_EQ(no->GetX(), yes->GetX() + yes->GetWidth() + 4);
        Region* last = flags == 277u ? cancel : no;
        if (flags == 277u)
        {
            EXPECT_EQ(cancel->GetX(), no->GetX() + no->GetWidth() + 4);
        }
        // In a centred row the left margin equals the right one, so the row's start and end add up
        // to the parent's width. Halving an odd remainder may cost 1: a row of 184 in a width of
        // 295 starts at 55 and ends at 239, which makes 294.
        EXPECT_LE(std::abs(yes->GetX() + (last->GetX() + last->GetWidth()) - yes->GetParent()->GetWidth()), 1);
        EXPECT_EQ(yes->GetY(), no->GetY());
    }
    ASSERT_TRUE(app->Back(kNoScreen));
}

TEST_F(PagesFixture, AnswersGoBackFirstAndHotKeysWorkOnHiddenButtons)
{
    // The counters are reference counted. The test keeps its own reference from new until the
    // Release calls at the end, so seen can still be read after the message has let go of them.
    auto* yes = new Counter;
    auto* no = new Counter;
    auto* cancel = new Counter;
    // Flags 2 show only the Ok button, yet the keys of No and Cancel still answer; under 261 Esc
    // answers Cancel, which is not shown either.
    const struct {
        uint32_t flags;
        const char* key;
        Counter* called;
    } rows[] = {{2, "KC_N", no}, {2, "KC_C", cancel}, {261, "KC_Esc", cancel}, {261, "KC_Space", yes},
                {261, "KC_Enter", yes}, {4, "KC_Y", yes}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.key);
        for (Counter* c : {yes, no, cancel})
            c->seen.clear();
        ASSERT_TRUE(app->ShowMessage("?", r.flags, yes, no, cancel));
        ASSERT_TRUE(Message()->GetDialog()->InvokeBinding(Key(r.key)));
        EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
        // Exactly one callback runs, exactly once, and it already finds the menu as the current
        // page; the other two stay silent.
        for (Counter* c : {yes, no, cancel})
            EXPECT_EQ(c->seen, c == r.called ? std::vector<int32_t>{kMainMenuScreen} : std::vector<int32_t>{});
    }
    // Leaving the question answers Cancel, without the click.
    ASSERT_TRUE(app->ShowMessage("?", 261, yes, no, cancel));
    cancel->seen.clear();
    // The hook is called by hand, and the callback must again find the menu current, so the page
    // change comes first on this way out too.
    Message()->LeaveHook();
    EXPECT_EQ(cancel->seen, std::vector<int32_t>{kMainMenuScreen});
    yes->Release();
    no->Release();
    cancel->Release();
}

TEST_F(PagesFixture, AHostPlacesTheMessageWindow)
{
    // Keeps the size it was asked about and answers with a fixed place that centring would not
    // give.
    struct Host : MessageScreenHost {
        Qov::Size asked{};
        Qov::Point PlaceMessage(const Qov::Size& size) override
        {
            asked = size;
            return {40, 600};
        }
    } host;
    // The first showing, without a host, makes the page, so that its window can be found and the
    // host set before the second showing.
    ASSERT_TRUE(app->ShowMessage("?", 261, nullptr, nullptr, nullptr));
    Region* window = Message()->FindControl("wMessage");
    app->Back(kNoScreen);
    Message()->SetHost(&host);
    ASSERT_TRUE(app->ShowMessage("?", 261, nullptr, nullptr, nullptr));
    // The host's point is used in place of the centred position.
    EXPECT_EQ(window->GetX(), 40);
    EXPECT_EQ(window->GetY(), 600);
    EXPECT_EQ(host.asked.width, window->GetWidth());
    // The host is a local object, so it is taken off the page before the test ends and the page
    // outlives it.
    Message()->SetHost(nullptr);
    app->Back(kNoScreen);
}

TEST_F(PagesFixture, TheLoadingBarMapsEachPhaseToItsShare)
{
    auto* loading = dynamic_cast<LoadingScreen*>(app->GetScreen(kLoadingScreen));
    ASSERT_NE(loading, nullptr);
    auto* text = dynamic_cast<Qov::UI::Value*>(loading->FindControl("LoadingProgress"));
    auto* bar = dynamic_cast<Qov::UI::Value*>(loading->FindControl("LoadingBar"));
    ASSERT_TRUE(text && bar);
    // The shown number is base + range * percent / 100, cut to a whole number: 20 * 95 / 100 gives
    // 19, and 20 + 80 * 101 / 100 gives 100. The text is hidden once that number reaches 100, the
    // bar only when it goes above 100, as in the last row.
    const struct {
        uint32_t base, range;
        int percent;
        int32_t shown;
        bool textShown, barShown;
    } rows[] = {
        {0, 20, 0, 0, true, true},       {0, 20, 95, 19, true, true},     {20, 80, 50, 60, true, true},
        {20, 80, 101, 100, false, true}, {0, 100, 100, 100, false, true}, {0, 100, 101, 101, false, false},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.base) + "+" + std::to_string(r.range) + "*" + std::to_string(r.percent));
        loading->SetRange(r.base, r.range);
        loading->SetProgress(r.percent);
        EXPECT_EQ(text->HasFlag(Qov::UI::RegionFlag::kVisible), r.textShown);
        EXPECT_EQ(bar->HasFlag(Qov::UI::RegionFlag::kVisible), r.barShown);
        // The text is brought up to date even when it is hidden.
        EXPECT_EQ(std::string(text->GetTextValue().Text()), "Loading ... " + std::to_string(r.shown) + "%");
        if (r.barShown)
        {
            EXPECT_EQ(bar->GetInt(), r.shown);
        }
    }
}

TEST_F(PagesFixture, LevelsLoadBehindTheLoadingPage)
{
    auto* loading = dynamic_cast<LoadingScreen*>(app->GetScreen(kLoadingScreen));
    ASSERT_NE(loading, nullptr);
    static_cast<Trellan::Trellan*>(app)->SetCurrentPack("Samples");
    // The flag is static and outlives a page or a game, so it is cleared here to make the next
    // load count as the first one.
    LoadingScreen::SetPrototypesPreloaded(false);
    auto* done = new Counter;
    // The first load: the prototypes take the bar's first fifth; the level the rest.
    ASSERT_TRUE(app->SwitchScreen(kCreditsScreen, true, true));
    // The false drops the credits page from the back stack, and done is called once, when the
    // editor is already current.
    ASSERT_TRUE(loading->LoadLevel("Crossing", kEditorScreen, false, done));
    EXPECT_TRUE(LoadingScreen::ArePrototypesPreloaded());
    EXPECT_EQ(loading->GetBase(), 20u);
    EXPECT_EQ(loading->GetRange(), 80u);
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
    EXPECT_EQ(app->DescribeBackStack(), "0"); // the page that asked is dropped
    EXPECT_NE(app->GetCurrentLevel(), nullptr);
    EXPECT_EQ(done->seen, std::vector<int32_t>{kEditorScreen});
    // A later load uses the whole bar; the page that asked stays behind the target.
    ASSERT_TRUE(app->Back(kNoScreen));
    ASSERT_TRUE(app->SwitchScreen(kCreditsScreen, true, true));
    ASSERT_TRUE(loading->LoadLevel("Crossing", kEditorScreen, true, nullptr));
    EXPECT_EQ(loading->GetBase(), 0u);
    EXPECT_EQ(loading->GetRange(), 100u);
    // Passing true keeps the credits page, so it stands between the menu and the editor.
    EXPECT_EQ(app->DescribeBackStack(), "0,6");
    // A level that does not load: back on the page that asked, with no level.
    ASSERT_TRUE(app->Back(kNoScreen));
    EXPECT_EQ(app->GetCurrentId(), kCreditsScreen);
    done->seen.clear();
    // The failed load leaves the page and the back stack as they were and never calls done, but
    // the level loaded earlier is gone.
    EXPECT_FALSE(loading->LoadLevel("Nowhere", kEditorScreen, false, done));
    EXPECT_EQ(app->GetCurrentId(), kCreditsScreen);
    EXPECT_EQ(app->DescribeBackStack(), "0");
    EXPECT_EQ(app->GetCurrentLevel(), nullptr);
    EXPECT_TRUE(done->seen.empty());
    // From a tree already read, without keeping the page that asked.
    Qov::ConfigParser parser;
    const std::string path = stage->data.folder.Path("Levels/Samples/Crossing.level");
    ASSERT_EQ(parser.Load(path.c_str()), Qov::ConfigParser::kLoaded);
    // The tree belongs to the parser, which therefore has to live until the call returns. The
    // credits page is dropped again, and the prototypes are still loaded, so the level has the
    // whole bar.
    ASSERT_TRUE(loading->LoadFromTree(*parser.GetRoot(), "Crossing", path.c_str(), kSimulateScreen, false, done));
    EXPECT_EQ(app->GetCurrentId(), kSimulateScreen);
    EXPECT_EQ(app->DescribeBackStack(), "0");
    EXPECT_EQ(loading->GetRange(), 100u);
    EXPECT_NE(app->GetCurrentLevel(), nullptr);
    EXPECT_EQ(done->seen, std::vector<int32_t>{kSimulateScreen});
    done->Release();
}

} // namespace
