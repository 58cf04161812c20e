// The player's camera control, the application's input observers, the game's cursor and the window hook, on
// the game's application over the null display.
#include "TrellanStage.h"

#include "Game/Level/Level.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/OSDConsole.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/Platform/WindowMessages.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/RenderStatsConsole.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using AppTest::RecordingScreen;
using AppTest::RecordingTrellan;
using AppTest::Stage;
using Qov::UI::MakeEventId;
namespace Bits = Qov::UI::EventBits;
using CameraCalls = std::vector<RecordingTrellan::CameraCall>;

// KeyCodes and the virtual keys that press them through the window.
// Named apart from the event bits (EventBits::kDown): test files share a unity batch.
enum : uint8_t {
    // These codes go into the event ids given to OnKey. CameraStage::Key takes virtual keys
    // instead, so W is 18 here but 'W' there, and the two sets must not be mixed.
    kQ = 17, kW = 18, kEnter = 29, kLeftCtrl = 30, kA = 31, kS = 32, kD = 33, kZ = 45, kKeypadMinus = 75,
    kKeypadPlus = 79, kHome = 94, kUp = 95, kLeft = 97, kRight = 98, kDownArrow = 100, kF1 = 60,
};

// A press carries the kDown bit and a release is the same id without it, so Release(kF1) differs
// from Press(kF1) in that bit alone.
Qov::UI::EventId Press(uint8_t code, uint32_t modifiers = 0) { return MakeEventId(Bits::kDown | modifiers, code); }
Qov::UI::EventId Release(uint8_t code, uint32_t modifiers = 0) { return MakeEventId(modifiers, code); }

// The kind takes the place of the key code in the id, and the modifiers are always 0. A mouse
// event made here therefore says nothing of Ctrl: a test that wants a Ctrl drag must first send
// the key press to the camera control.
Qov::UIMouseEvent Mouse(uint32_t kind, uint32_t button = 0, int32_t x = 0, int32_t y = 0, int32_t dx = 0,
                        int32_t dy = 0, int32_t wheelDelta = 0)
{
    Qov::UIMouseEvent event{};
    event.id = MakeEventId(0, kind, button);
    event.x = x;
    event.y = y;
    event.dx = dx;
    event.dy = dy;
    event.wheelDelta = wheelDelta;
    return event;
}

// The application started on the editor's recording page, its window active.
struct CameraStage : Stage {
    // Start's result is kept in started and a failure returns early, so each test has to assert
    // started before it touches the window or the page. Passing false for active leaves the window
    // inactive, which makes the camera control unavailable.
    explicit CameraStage(const std::string& options = "-NoTitleBackground", bool active = true) : Stage(options)
    {
        // This is set before Start so that the editor page reached below is the recording one that
        // Screen() hands out.
        app->recordingEditor = true;
        started = app->Start(core.get());
        if (!started)
            return;
        if (app->GetCurrentId() != Trellan::kEditorScreen)
            app->SwitchScreen(Trellan::kEditorScreen, true, true);
        Window()->SendMessage(Qov::Platform::kMsgActivateApp, active ? 1 : 0, 0);
        // Camera calls made while starting and switching pages are dropped, so a test compares
        // only those it caused itself.
        app->cameraCalls.clear();
    }
    ~CameraStage()
    {
        // A test that stops the application itself must set started to false, as the window hook
        // test does, or it would be stopped a second time here.
        if (started)
            app->Stop();
    }
    Qov::HostWindow* Window() const { return core->hostWindow; }
    RecordingScreen* Screen() const { return app->Recording(); }
    // Holds (or lets go of) a key as the window hears it.
    void Key(uint32_t virtualKey, bool down)
    {
        // PostMessage only queues the message. The Pump that follows delivers it, so the key
        // counts as held or released by the time Key returns and the next UpdateCameraKeys sees
        // it.
        Window()->PostMessage(down ? Qov::Platform::kMsgKeyDown : Qov::Platform::kMsgKeyUp, virtualKey, 0);
        Window()->Pump();
    }
    bool started = false;
};

// Compares the recorded calls with the expected ones in order: the kind exactly, the three numbers
// within 1e-5. An empty expected list demands that no call was made at all, not even one that
// moves by zero.
void ExpectCalls(const CameraCalls& calls, const CameraCalls& expected)
{
    // The size check guards the indexing below. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].kind, expected[i].kind);
        EXPECT_NEAR(calls[i].a, expected[i].a, 1e-5f);
        EXPECT_NEAR(calls[i].b, expected[i].b, 1e-5f);
        EXPECT_NEAR(calls[i].c, expected[i].c, 1e-5f);
    }
}

TEST(TrellanInput, EventsReachTheOverriderTheCameraControlTheDesktopAndTheApplicationInThatOrder)
{
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    std::vector<Qov::InputUIExtensionObserver*> order;
    // Walks the registrations in the order the extension holds them and keeps the active ones.
    // Comparing addresses with the expected list catches a missing or an extra observer as well as
    // a wrong order.
    for (auto it = stage.app->GetInputExtension()->Registrations().Begin(); !it.IsEnd(); it.Next())
        if (it->active)
            order.push_back(it->observer);
    const std::vector<Qov::InputUIExtensionObserver*> expected = {
        &stage.app->GetInputOverrider(), &stage.app->GetCameraControl(), stage.app->GetDesktop(), stage.app.get()};
    EXPECT_EQ(order, expected);
}

TEST(TrellanInput, TheTitleEndsOnAKeyPressOrAnyMouseEventAndNothingElseSeesIt)
{
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    Trellan::Trellan::InputOverrider& overrider = stage.app->GetInputOverrider();
    // The answer is what the overrider returns, and titleAfter tells whether the title still runs
    // afterwards. A key release is the one case here that is answered with 0 and leaves the title
    // running.
    struct Case {
        const char* name;
        bool key;
        Qov::UI::EventId id;
        int32_t answer;
        bool titleAfter;
    };
    const Case cases[] = {
        {"key press", true, Press(kF1), 255, false},
        {"key release", true, Release(kF1), 0, true},
        {"mouse motion", false, MakeEventId(0, Qov::UI::kMouseMotion), 255, false},
        {"mouse press", false, MakeEventId(0, Qov::UI::kMousePress, 1), 255, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Ending the title loads the menus' background level and leaves for the main menu: back to the page.
        if (stage.app->GetCurrentId() != Trellan::kEditorScreen)
        {
            ASSERT_TRUE(stage.app->SwitchScreen(Trellan::kEditorScreen, true, true));
        }
        stage.app->SetTitleRunning(true);
        // The page is looked up again in each round, because a switch of screens may lie between
        // two cases.
        RecordingScreen* screen = stage.Screen();
        ASSERT_NE(screen, nullptr);
        // With its record cleared here, an empty record after the event proves that the overrider
        // kept the event from the page.
        screen->calls.clear();
        Qov::UIMouseEvent mouse{};
        mouse.id = c.id;
        EXPECT_EQ(c.key ? overrider.OnKey(c.id) : overrider.OnMouse(mouse), c.answer);
        EXPECT_EQ(stage.app->IsTitleRunning(), c.titleAfter);
        EXPECT_TRUE(screen->calls.empty());
    }
    // The last case ends the title too, so the application may have left the page that the checks
    // below need.
    if (stage.app->GetCurrentId() != Trellan::kEditorScreen)
    {
        ASSERT_TRUE(stage.app->SwitchScreen(Trellan::kEditorScreen, true, true));
    }
    // Without the title the current page answers.
    stage.app->SetTitleRunning(false);
    // An answer of 7 is neither 0 nor 255, so getting it back shows that the overrider passes on
    // the page's own answer and doesn't make one up.
    stage.Screen()->answer = 7;
    stage.Screen()->calls.clear();
    EXPECT_EQ(overrider.OnKey(Press(kF1)), 7);
    EXPECT_EQ(overrider.OnMouse(Mouse(Qov::UI::kMouseMotion)), 7);
    // A key reaches the page through OnKey and a mouse event through EventHook, once each. These
    // differ from the KeyHook and MouseHook that the application's own OnKey and OnMouse call.
    EXPECT_EQ(stage.Screen()->calls, (std::vector<std::string>{"OnKey", "EventHook"}));
}

TEST(TrellanInput, TheCameraControlTakesItsKeysOnlyWithControlAndNeverARepeat)
{
    struct Case {
        uint8_t code;
        bool consumed;
    };
    // D is answered with 0 although holding it pans the camera, as the key rates test shows.
    // Taking a key event and moving by held keys are separate matters, so this table doesn't list
    // which keys move the camera.
    const Case keys[] = {{kQ, true},   {kW, true},    {kA, true},     {kS, true},  {kZ, true},
                         {kUp, true},  {kDownArrow, true}, {kLeft, true},  {kRight, true}, {kD, false}, {kF1, false}};
    for (bool control : {true, false})
    {
        // The window's activation is what turns the control on or off, and it is set in the
        // constructor, so each value of control needs its own stage.
        CameraStage stage("-NoTitleBackground", control);
        ASSERT_TRUE(stage.started);
        Trellan::Trellan::CameraControl& camera = stage.app->GetCameraControl();
        EXPECT_EQ(stage.app->IsCameraControlAvailable(), control);
        for (const Case& c : keys)
        {
            SCOPED_TRACE(testing::Message() << "control " << control << " key " << int(c.code));
            // The condition groups as (consumed and control): only a listed key while control is
            // available gives 255, for the press and for the release alike.
            EXPECT_EQ(camera.OnKey(Press(c.code)), c.consumed && control ? 255 : 0);
            EXPECT_EQ(camera.OnKey(Release(c.code)), c.consumed && control ? 255 : 0);
            // The same press with the repeat bit gives 0 even for Q or W with control available,
            // so the bit alone decides here.
            EXPECT_EQ(camera.OnKey(Press(c.code, Bits::kRepeat)), 0);
        }
    }
}

TEST(TrellanInput, HomeAndAltEnterActOnReleaseAndCtrlKeypadChangesTheResolution)
{
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    Trellan::Trellan::CameraControl& camera = stage.app->GetCameraControl();
    // A frame of zero length clears the dirty flag without moving time on. Otherwise the flag
    // checked below could be left over from the start and not come from Home.
    stage.app->UpdateCamera(0.0f);
    ASSERT_FALSE(stage.app->IsCameraDirty());
    // Home: the press does nothing, the release sends the camera home.
    EXPECT_EQ(camera.OnKey(Press(kHome)), 0);
    EXPECT_FALSE(stage.app->IsCameraDirty());
    EXPECT_EQ(camera.OnKey(Release(kHome)), 255);
    EXPECT_TRUE(stage.app->IsCameraDirty());
    // Alt + Enter switches on the release; the null display has no mode to go to, and stays as it is.
    EXPECT_EQ(camera.OnKey(Press(kEnter, Bits::kAlt)), 0);
    EXPECT_EQ(camera.OnKey(Release(kEnter, Bits::kAlt)), 255);
    // The same release without the Alt bit is left alone, so plain Enter stays free for others.
    EXPECT_EQ(camera.OnKey(Release(kEnter)), 0);
    // Keypad plus or minus need a Ctrl key down, which the control follows from its own events.
    EXPECT_EQ(camera.OnKey(Release(kKeypadPlus)), 0);
    EXPECT_EQ(camera.OnKey(Press(kLeftCtrl)), 0);
    // Bit 0x80 of the input state stands for a held Ctrl key. The control sets it from the key
    // event but still answers 0, so the press of Ctrl itself goes on to the other observers.
    EXPECT_EQ(stage.app->GetInputState() & 0x80, 0x80);
    // As with Home, the press is passed on and the release does the work.
    EXPECT_EQ(camera.OnKey(Press(kKeypadPlus)), 0);
    EXPECT_EQ(camera.OnKey(Release(kKeypadPlus)), 255);
    EXPECT_EQ(camera.OnKey(Release(kKeypadMinus)), 255);
    EXPECT_EQ(camera.OnKey(Release(kLeftCtrl)), 0);
    EXPECT_EQ(stage.app->GetInputState() & 0x80, 0);
    // With Ctrl let go, the same release that gave 255 above now gives 0.
    EXPECT_EQ(camera.OnKey(Release(kKeypadMinus)), 0);
    int32_t w = 0, h = 0;
    // One plus and one minus were taken, and the size reads 1024 x 768, the size on which the edge
    // scrolling cases below are built.
    stage.app->GetDisplaySize(w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
}

TEST(TrellanInput, TheApplicationTakesEveryKeyAndPassesOnlyTheMouseHooksTwoHundredFiftyFive)
{
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    RecordingScreen* screen = stage.Screen();
    // The page's answer to a key doesn't matter: OnKey gives 255 for 0, 1 and 255 alike. For the
    // mouse 1 is turned into 0 and only 255 comes through, so a page must answer exactly 255 to
    // take a mouse event.
    for (int32_t answer : {0, 1, 255})
    {
        SCOPED_TRACE(answer);
        screen->answer = answer;
        screen->calls.clear();
        EXPECT_EQ(stage.app->OnKey(Press(kF1)), 255);
        EXPECT_EQ(stage.app->OnMouse(Mouse(Qov::UI::kMouseClick)), answer == 255 ? 255 : 0);
        EXPECT_EQ(stage.app->OnChar(Qov::UICharEvent{0, 'a'}), 0);
        // The list holds no entry for OnChar, so a character is answered with 0 without any call
        // recorded by the page.
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"KeyHook", "MouseHook"}));
    }
    // Losing the input forgets the buttons and Ctrl and tells the page.
    stage.app->GetCameraControl().OnKey(Press(kLeftCtrl));
    stage.app->GetCameraControl().OnMouse(Mouse(Qov::UI::kMousePress, 0));
    // The state has to be nonzero first, or finding 0 after OnDeactivated would prove nothing.
    ASSERT_NE(stage.app->GetInputState(), 0);
    screen->calls.clear();
    stage.app->OnDeactivated();
    EXPECT_EQ(stage.app->GetInputState(), 0);
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"FocusHook"}));
}

TEST(MouseCamera, CtrlDragsChooseTheModeAndCaptureTheMouse)
{
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    Trellan::Trellan::CameraControl& camera = stage.app->GetCameraControl();
    using Mode = Trellan::Trellan::MouseCameraMode;
    struct Case {
        bool ctrl, left, right;
        Mode mode;
    };
    // Button 0 is the left one and button 1 the right one. With Ctrl, left pans, right rotates and
    // both together zoom; without a button or without Ctrl the mode is null.
    const Case cases[] = {
        {true, true, false, &Trellan::Trellan::PanByMouse},  {true, false, true, &Trellan::Trellan::RotateByMouse},
        {true, true, true, &Trellan::Trellan::ZoomByMouse},  {true, false, false, nullptr},
        {false, true, false, nullptr},                       {false, true, true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ctrl << c.left << c.right);
        stage.app->OnDeactivated();
        // OnDeactivated empties the buttons and Ctrl. The capturing field is reset by hand as
        // well, so that no case starts with the capture of the one before.
        camera.capturing = 0;
        if (c.ctrl)
            camera.OnKey(Press(kLeftCtrl));
        // Each press overwrites the answer, so with both buttons the second press is the one
        // checked. With no button it stays 0, which is also what is expected without a capture.
        int32_t answer = 0;
        if (c.left)
            answer = camera.OnMouse(Mouse(Qov::UI::kMousePress, 0, 100, 200));
        if (c.right)
            answer = camera.OnMouse(Mouse(Qov::UI::kMousePress, 1, 110, 210));
        EXPECT_TRUE(stage.app->GetMouseCameraMode() == c.mode);
        const bool capture = c.ctrl && (c.left || c.right);
        EXPECT_EQ(stage.app->IsCapturing(), capture);
        EXPECT_EQ(answer, capture ? 255 : 0);
        if (capture)
        {
            int32_t x = 0, y = 0;
            stage.app->GetCaptureStart(x, y);
            // The start is the point of the press that began the capture. With both buttons the
            // right press at 110 comes second and doesn't move it, so x stays 100.
            EXPECT_EQ(x, c.left ? 100 : 110);
        }
    }
    // The capture lasts while a drag button and Ctrl are down.
    stage.app->OnDeactivated();
    camera.capturing = 0;
    // Ctrl must go down before the buttons: a mouse press is taken only if the control already
    // knows of a held Ctrl key.
    camera.OnKey(Press(kLeftCtrl));
    EXPECT_EQ(camera.OnMouse(Mouse(Qov::UI::kMousePress, 0)), 255);
    EXPECT_EQ(camera.OnMouse(Mouse(Qov::UI::kMousePress, 1)), 255);
    // The right button is still down, so the release of the left one is still taken. The release
    // of the last button ends the capture and is answered with 0.
    EXPECT_EQ(camera.OnMouse(Mouse(Qov::UI::kMouseRelease, 0)), 255);
    EXPECT_EQ(camera.OnMouse(Mouse(Qov::UI::kMouseRelease, 1)), 0);
    EXPECT_FALSE(stage.app->IsCapturing());
    EXPECT_EQ(camera.OnMouse(Mouse(Qov::UI::kMousePress, 0)), 255);
    // Letting go of Ctrl ends the capture although the left button is still down, and the motion
    // that follows is no longer taken.
    EXPECT_EQ(camera.OnKey(Release(kLeftCtrl)), 0);
    EXPECT_FALSE(stage.app->IsCapturing());
    EXPECT_EQ(camera.OnMouse(Mouse(Qov::UI::kMouseMotion)), 0);
}

TEST(MouseCamera, MotionDrivesTheModeAndTheWheelZoomsByATenthPerUnit)
{
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    Qov::Camera* node = stage.app->GetMainCameraNode();
    ASSERT_NE(node, nullptr);
    // A camera 50 from the origin, turned so that its elements 0, 2, 3 and 5 are 0, -1, 1 and 0.
    node->SetPosition(Qov::Vector3(30.0f, 40.0f, 0.0f));
    Qov::Matrix3 turned;
    // The rows given here are stored column by column: m[2] is the last number of the first
    // column, -1, and m[3] the first of the second column, 1. The two checks below hold this
    // layout fixed, since the expected pan depends on it.
    turned.SetRows(0, 1, 0, 0, 0, -1, -1, 0, 0);
    node->SetOrientation(turned);
    ASSERT_NEAR(node->GetOrientation().m[2], -1.0f, 1e-6f);
    ASSERT_NEAR(node->GetOrientation().m[3], 1.0f, 1e-6f);

    // By hand: D = 50, so dx 12 is 0.5 sideways and dy 10 is 0.5 forward: (0.5, 0, 0.5). Zoom dy 8: 8 / (400 / 50).
    stage.app->PanByMouse(12, 10);
    // The sideways 3 has no share in the zoom: only dy counts, and 8 / (400 / 50) gives the 1.0
    // expected below.
    stage.app->ZoomByMouse(3, 8);
    // Both angles are the motion times -0.005: 100 gives -0.5 and -40 gives 0.2.
    stage.app->RotateByMouse(100, -40);
    ExpectCalls(stage.app->cameraCalls, {{'p', 0.5f, 0.0f, 0.5f}, {'z', 1.0f, 0, 0}, {'r', -0.5f, 0.2f, 0}});

    Trellan::Trellan::CameraControl& camera = stage.app->GetCameraControl();
    // The round with Ctrl comes last and leaves the key down, which the drag after the loop relies
    // on.
    for (bool ctrl : {false, true})
    {
        SCOPED_TRACE(ctrl);
        stage.app->cameraCalls.clear();
        camera.OnKey(ctrl ? Press(kLeftCtrl) : Release(kLeftCtrl));
        // A wheel delta of 3 gives a zoom of -0.3: a tenth per unit with the sign turned, the same
        // with and without Ctrl.
        camera.OnMouse(Mouse(Qov::UI::kMouseMotion, 0, 0, 0, 0, 0, 3));
        ExpectCalls(stage.app->cameraCalls, {{'z', -0.3f, 0, 0}});
    }
    // Ctrl and both buttons: vertical motion zooms.
    camera.OnMouse(Mouse(Qov::UI::kMousePress, 0));
    camera.OnMouse(Mouse(Qov::UI::kMousePress, 1));
    stage.app->cameraCalls.clear();
    // This is the motion by 8 from the direct ZoomByMouse call above, now sent as an event, and it
    // must give the same 1.0.
    camera.OnMouse(Mouse(Qov::UI::kMouseMotion, 0, 0, 0, 0, 8));
    ExpectCalls(stage.app->cameraCalls, {{'z', 1.0f, 0, 0}});
}

TEST(EdgeScrolling, TheEdgesScrollInFullScreenWhereThePageAllowsAndChooseTheCursor)
{
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    // The edge band is 4 pixels wide: 3 scrolls and 4 doesn't, 1020 (1024 - 4) scrolls and 1019
    // doesn't, 764 (768 - 4) scrolls and 763 doesn't. A corner adds the pans of its two edges into
    // one call.
    struct Case {
        int32_t x, y;
        CameraCalls calls;
        // Cursors 1 to 8 go clockwise around the screen from the left edge: 2 is the top left
        // corner, 5 the right edge, 8 the bottom left corner. 0 is the default away from the
        // edges.
        int32_t cursor;
    };
    // 1024 x 768 at dt 0.5: 20 per edge.
    const Case cases[] = {
        {500, 300, {}, 0},
        {3, 300, {{'p', -20, 0, 0}}, 1},
        {3, 3, {{'p', -20, 0, 20}}, 2},
        {500, 3, {{'p', 0, 0, 20}}, 3},
        {1020, 3, {{'p', 20, 0, 20}}, 4},
        {1020, 300, {{'p', 20, 0, 0}}, 5},
        {1020, 764, {{'p', 20, 0, -20}}, 6},
        {500, 764, {{'p', 0, 0, -20}}, 7},
        {3, 764, {{'p', -20, 0, -20}}, 8},
        {4, 4, {}, 0},
        {1019, 763, {}, 0},
    };
    for (bool windowed : {false, true})
        for (bool forbid : {false, true})
            for (const Case& c : cases)
            {
                SCOPED_TRACE(testing::Message() << "windowed " << windowed << " forbidden " << forbid << " at "
                                                << c.x << "," << c.y);
                // Only the flag is set and no display mode is changed, which is enough for the
                // edge check to tell a window from full screen.
                stage.app->windowed = windowed;
                stage.Screen()->forbidEdges = forbid;
                // The pointer's place is told to the desktop, not to the camera control;
                // UpdateCameraKeys then goes by that place.
                stage.app->GetDesktop()->OnMouse(Mouse(Qov::UI::kMouseMotion, 0, c.x, c.y));
                stage.app->cameraCalls.clear();
                stage.app->UpdateCameraKeys(0.5f);
                // Scrolling needs both full screen and the page's permission. In the other three
                // combinations even a pointer in a corner gives no call and cursor 0.
                const bool scrolls = !windowed && !forbid;
                ExpectCalls(stage.app->cameraCalls, scrolls ? c.calls : CameraCalls{});
                EXPECT_EQ(stage.app->GetWantedCursor(), scrolls ? c.cursor : 0);
            }
    // The mouse modes choose their own cursors over the edges.
    stage.app->windowed = false;
    stage.Screen()->forbidEdges = false;
    Trellan::Trellan::CameraControl& camera = stage.app->GetCameraControl();
    camera.OnKey(Press(kLeftCtrl));
    // Both buttons zoom with cursor 9, the right one rotates with 10 and the left one pans with
    // 11.
    const struct {
        std::vector<uint32_t> buttons;
        int32_t cursor;
    } modes[] = {{{0, 1}, 9}, {{1}, 10}, {{0}, 11}};
    for (const auto& m : modes)
    {
        // Both buttons are let go before each mode, since the mode depends on all that are held.
        // Ctrl stays down throughout.
        for (uint32_t b : {0u, 1u})
            camera.OnMouse(Mouse(Qov::UI::kMouseRelease, b));
        for (uint32_t b : m.buttons)
            camera.OnMouse(Mouse(Qov::UI::kMousePress, b));
        // At 3, 3 the edges alone would choose cursor 2, so 9, 10 or 11 shows that the mouse mode
        // wins.
        stage.app->GetDesktop()->OnMouse(Mouse(Qov::UI::kMouseMotion, 0, 3, 3));
        stage.app->UpdateCameraKeys(0.5f);
        EXPECT_EQ(stage.app->GetWantedCursor(), m.cursor);
    }
}

TEST(EdgeScrolling, KeysPanZoomAndTurnAtTheirRates)
{
    // Virtual keys as the window hears them.
    enum : uint32_t { W = 'W', S = 'S', A = 'A', D = 'D', Q = 'Q', Z = 'Z', Up = 0x26, Down = 0x28, Left = 0x25,
                      Right = 0x27, Ctrl = 0xA2, Shift = 0xA0, Alt = 0xA4 };
    struct Case {
        const char* name;
        std::vector<uint32_t> keys;
        // Copied to the rig's limitsEnabled, which decides what Alt with the arrows does: without
        // limits Up raises the camera and Left does nothing, with them Up turns it.
        bool loadedRig;
        CameraCalls calls;
    };
    // The amounts are for half a second: a pan or zoom of 20 is 40 per second, and turns of 0.6
    // and 0.4 are 1.2 and 0.8 per second. Ctrl doubles them, so S gives 40 and Left 1.2. Opposite
    // keys still make a call, with a pan of zero. Zooming in is negative: Q gives -40 with Ctrl, Z
    // gives 20.
    const Case cases[] = {
        {"W", {W}, false, {{'p', 0, 0, 20}}},
        {"fast S", {Ctrl, S}, false, {{'p', 0, 0, -40}}},
        {"A and D cancel", {A, D}, false, {{'p', 0, 0, 0}}},
        {"Z", {Z}, false, {{'z', 20, 0, 0}}},
        {"fast Q", {Ctrl, Q}, false, {{'z', -40, 0, 0}}},
        {"Right and Up", {Right, Up}, false, {{'r', 0.6f, -0.4f, 0}}},
        {"fast Left and Down", {Ctrl, Left, Down}, false, {{'r', -1.2f, 0.8f, 0}}},
        {"Shift with D turns", {Shift, D}, false, {{'p', 10 * 2, 0, 0}, {'r', 0.6f, 0, 0}}},
        {"Shift and Up zoom in", {Shift, Up}, false, {{'z', -20, 0, 0}}},
        {"Alt and Up rise without a level's limits", {Alt, Up}, false, {{'p', 0, 20, 0}}},
        {"Alt and Left do nothing without them", {Alt, Left}, false, {}},
        {"Alt and Up turn with them", {Alt, Up}, true, {{'r', 0, -0.4f, 0}}},
    };
    // One start for every case: the keys of each are let go before the next, and a start costs more than the rest
    // of the test (many times more under the sanitizers).
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        stage.app->GetCameraRig().limitsEnabled = c.loadedRig;
        // The pointer is put away from the edges, or an edge pan could mix with the calls made by
        // the keys.
        stage.app->GetDesktop()->OnMouse(Mouse(Qov::UI::kMouseMotion, 0, 500, 300));
        for (uint32_t key : c.keys)
            stage.Key(key, true);
        stage.app->cameraCalls.clear();
        stage.app->UpdateCameraKeys(0.5f);
        ExpectCalls(stage.app->cameraCalls, c.calls);
        // The stage is shared, so a key left down here would add its movement to the next case.
        for (uint32_t key : c.keys)
            stage.Key(key, false);
    }
}

TEST(KeyHelp, EveryKeyTheKeyHelpListsHasAHandler)
{
    // Each help line with the keys it names: key events the camera control must take (its answer 255), and
    // keys whose holding must move the camera in the next frame, as virtual keys the window hears.
    enum : uint8_t { kF10 = 69 };
    enum : uint32_t { W = 'W', S = 'S', A = 'A', D = 'D', Q = 'Q', Z = 'Z', Up = 0x26, Down = 0x28, Left = 0x25,
                      Right = 0x27, Shift = 0xA0 };
    using Events = std::vector<Qov::UI::EventId>;
    // Keys held together, and the kinds of the camera calls one frame makes of them, in order: p pan, r rotate
    // (pitch or yaw), z zoom.
    struct Held {
        std::vector<uint32_t> keys;
        const char* kinds;
    };
    struct HelpKeys {
        const char* line;
        // Each inner list is one sequence sent in order, and only its last event must be answered
        // with 255. The Ctrl press in front is there for its effect on the input state and is
        // itself answered with 0.
        std::vector<Events> events;
        std::vector<Held> held;
    };
    // The line texts are compared with the printed help letter by letter and in order, so a change
    // to the help needs the same change here, along with the keys that prove the new line.
    const HelpKeys table[] = {
        {"Ctrl + F10 .. Toggle Render Stats", {{Press(kLeftCtrl), Press(kF10)}}, {}},
        {"Ctrl + Keypad Plus/Minus ... Change Resolution",
         {{Press(kLeftCtrl), Release(kKeypadPlus)}, {Press(kLeftCtrl), Release(kKeypadMinus)}},
         {}},
        {"Alt + Enter ... Toggle Windowed/Fullscreen Mode", {{Release(kEnter, Bits::kAlt)}}, {}},
        {"Home ... Reset Camera", {{Release(kHome)}}, {}},
        {"Up/Down ... Pitch Camera", {}, {{{Up}, "r"}, {{Down}, "r"}}},
        {"Left/Right ... Rotate Camera", {}, {{{Left}, "r"}, {{Right}, "r"}}},
        {"Shift + Up/Down ... Zoom Camera", {}, {{{Shift, Up}, "z"}, {{Shift, Down}, "z"}}},
        {"W, S, A, D ... Panning Camera", {}, {{{W}, "p"}, {{S}, "p"}, {{A}, "p"}, {{D}, "p"}}},
        {"Shift + W, S, A, D ... Pan and Pitch/Rotate Camera",
         {},
         {{{Shift, W}, "pr"}, {{Shift, S}, "pr"}, {{Shift, A}, "pr"}, {{Shift, D}, "pr"}}},
        {"Q/Z ... Zoom Camera In/Out", {}, {{{Q}, "z"}, {{Z}, "z"}}},
    };
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    Qov::OSDConsole* console = stage.app->GetConsole();
    ASSERT_NE(console, nullptr);
    // Clearing first leaves only the help in the console; text from the start would otherwise be
    // taken for help lines.
    console->Clear();
    stage.app->PrintKeyHelp();
    std::vector<std::string> lines;
    for (int age = 0; age < console->GetHeight(); ++age)
    {
        // The line is built with the console's full width, so the loop below has to cut the
        // trailing spaces and zeros before the texts can be compared. A line that ends up empty is
        // left out.
        std::string line(console->GetLine(age), size_t(console->GetWidth()));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\0'))
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    // The help and the table name the same keys, so no listed key goes unchecked.
    std::vector<std::string> tabled;
    for (const HelpKeys& keys : table)
        tabled.push_back(keys.line);
    EXPECT_EQ(lines, tabled);

    Trellan::Trellan::CameraControl& camera = stage.app->GetCameraControl();
    stage.app->GetDesktop()->OnMouse(Mouse(Qov::UI::kMouseMotion, 0, 500, 300));
    for (const HelpKeys& keys : table)
    {
        SCOPED_TRACE(keys.line);
        for (const Events& events : keys.events)
        {
            int32_t answer = 0;
            // The answer is overwritten by each event, so after the loop it belongs to the last
            // one.
            for (Qov::UI::EventId event : events)
                answer = camera.OnKey(event);
            EXPECT_EQ(answer, 255) << "the last of " << events.size() << " events";
            stage.app->OnDeactivated(); // lets go of Ctrl
        }
        for (const Held& held : keys.held)
        {
            // The keys go down one after the other and stay down together, so the single frame
            // below sees the whole combination.
            for (uint32_t key : held.keys)
                stage.Key(key, true);
            stage.app->cameraCalls.clear();
            stage.app->UpdateCameraKeys(0.5f);
            // One letter per call, in the order of the calls: Shift with W must give "pr", a pan
            // followed by a turn. The amounts are left to the key rates test.
            std::string kinds;
            for (const auto& call : stage.app->cameraCalls)
                kinds += call.kind;
            EXPECT_EQ(kinds, held.kinds) << "holding " << held.keys.size() << " keys, the last " << held.keys.back();
            for (uint32_t key : held.keys)
                stage.Key(key, false);
        }
    }
    // Ctrl + F10 was pressed once: the statistics show.
    ASSERT_NE(stage.app->GetStatsConsole(), nullptr);
    EXPECT_TRUE(stage.app->GetStatsConsole()->IsVisible());
}

TEST(GameCursor, ApplyingFollowsTheWantedIndexTheBusyFlagAndTheShownFlag)
{
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    stage.app->ShowGameCursor(true);
    EXPECT_EQ(stage.app->GetLastCursor(), 0);
    stage.app->SetBusy(true);
    stage.app->ApplyCursor();
    EXPECT_EQ(stage.app->GetLastCursor(), 12);
    // Applying while busy writes 12 to the wanted cursor too, so the busy flag overrides what the
    // edges or mouse modes asked for.
    EXPECT_EQ(stage.app->GetWantedCursor(), 12);
    stage.app->SetBusy(false);
    // Hidden: nothing is applied, whatever is wanted.
    stage.app->ShowGameCursor(false);
    stage.app->GetDesktop()->OnMouse(Mouse(Qov::UI::kMouseMotion, 0, 500, 300));
    // The pointer is away from the edges, so this frame wants cursor 0. That the last cursor is
    // still 12 after ApplyCursor shows that nothing is applied while hidden.
    stage.app->UpdateCameraKeys(0.1f);
    stage.app->ApplyCursor();
    EXPECT_EQ(stage.app->GetLastCursor(), 12);
    // Shown again: the arrow, at once.
    stage.app->ShowGameCursor(true);
    EXPECT_EQ(stage.app->GetLastCursor(), 0);
    // A frame applies what the edges want; without camera control it wants the default cursor.
    stage.app->windowed = false;
    // x = 2 lies within the left edge band, so the wanted cursor is 1.
    stage.app->GetDesktop()->OnMouse(Mouse(Qov::UI::kMouseMotion, 0, 2, 300));
    stage.app->Update(0.02f);
    EXPECT_EQ(stage.app->GetLastCursor(), 1);
    stage.Window()->SendMessage(Qov::Platform::kMsgActivateApp, 0, 0);
    // The pointer is still on the left edge, but the inactive window takes the camera control
    // away, so the frame falls back to cursor 0.
    stage.app->Update(0.02f);
    EXPECT_EQ(stage.app->GetLastCursor(), 0);
}

TEST(WindowHook, ActivationAppliesTheCursorAgainAndClosingQuits)
{
    CameraStage stage;
    ASSERT_TRUE(stage.started);
    Qov::HostWindow* window = stage.Window();
    stage.app->SetBusy(true);
    // The busy cursor is applied and the flag cleared without applying again. The last cursor
    // stays at 12 until someone calls ApplyCursor, which would make it 0, so it shows whether a
    // message made the hook apply the cursor.
    stage.app->ApplyCursor();
    stage.app->SetBusy(false);
    ASSERT_EQ(stage.app->GetLastCursor(), 12);
    struct Case {
        uint32_t message;
        uint64_t first;
        bool quits;
        int32_t cursorAfter;
    };
    // The order counts: the cursor stays at 12 until the activating message and is 0 from then on.
    // Deactivation and a system command other than the close one are passed on without effect.
    const Case cases[] = {
        {Qov::Platform::kMsgMouseMove, 0, false, 12},
        {Qov::Platform::kMsgActivate, Qov::Platform::PackActivate(false, false), false, 12},
        {Qov::Platform::kMsgActivate, Qov::Platform::PackActivate(true, false), false, 0},
        {Qov::Platform::kMsgSysCommand, 0xF010, false, 0},
        {Qov::Platform::kMsgSysCommand, Qov::Platform::kSysCommandClose, true, 0},
        {Qov::Platform::kMsgClose, 0, true, 0},
    };
    bool quitting = false;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.message << " " << c.first);
        int64_t result = -1;
        const Qov::HostMessage message{window, c.message, c.first, 0};
        const bool consumed = Trellan::Trellan::WindowHook(stage.app.get(), message, result);
        // Quitting isn't taken back by later messages, so the expected value stays true from the
        // first case that quits.
        quitting = quitting || c.quits;
        // The hook consumes just the messages that quit; the others go on to the window's normal
        // handling.
        EXPECT_EQ(consumed, c.quits);
        EXPECT_EQ(stage.app->IsQuitting(), quitting);
        EXPECT_EQ(stage.app->GetLastCursor(), c.cursorAfter);
    }
    // The hook is on the window from the start: closing the window reaches it, and the next frame ends the run.
    // One application runs at a time, so the first stops before the second starts.
    stage.app->Stop();
    // Keeps the destructor of the first stage from stopping the application again.
    stage.started = false;
    // A plain Stage has none of CameraStage's starting and stopping, so both are done by hand
    // here.
    Stage other("-NoTitleBackground");
    ASSERT_TRUE(other.app->Start(other.core.get()));
    other.core->hostWindow->SendMessage(Qov::Platform::kMsgClose, 0, 0);
    EXPECT_TRUE(other.app->IsQuitting());
    EXPECT_EQ(other.app->Update(0.02f), Qov::Task::kQuit);
    other.app->Stop();
}

TEST(CameraControl, HoldingWForASecondOfGameTimeMovesTheFocusByFortyAndTheWheelZooms)
{
    CameraStage stage("-Pack=Samples -Level=Crossing");
    ASSERT_TRUE(stage.started);
    ASSERT_NE(stage.app->GetCurrentLevel(), nullptr);
    ASSERT_TRUE(stage.app->IsUserCameraControlOn());
    ASSERT_TRUE(stage.app->IsCameraControlAvailable());
    stage.app->GetDesktop()->OnMouse(Mouse(Qov::UI::kMouseMotion, 0, 500, 300));
    // One frame with the pointer away from the edges runs before the focus and distance are noted,
    // so that they are a settled starting point.
    stage.app->Update(0.02f);
    const Qov::Vector3 focus = stage.app->GetCameraRig().focus;
    const float distance = stage.app->GetCameraRig().distance;
    stage.Key('W', true);
    // Four frames of 0.25 make one second, and W pans at 40 per second: 4 * 10 = 40. Only the
    // length of the way is checked below, not its direction.
    for (int frame = 0; frame < 4; ++frame)
        stage.app->Update(0.25f);
    stage.Key('W', false);
    EXPECT_NEAR((stage.app->GetCameraRig().focus - focus).Length(), 40.0f, 1e-3f);
    // The camera follows the rig.
    EXPECT_NEAR((stage.app->GetMainCameraNode()->GetPosition() - stage.app->GetCameraRig().position).Length(), 0.0f,
                1e-3f);
    // Ten units of the wheel backwards are a zoom of -10 * -0.1 = +1, which moves the camera away
    // from the focus by 1.
    stage.app->GetCameraControl().OnMouse(Mouse(Qov::UI::kMouseMotion, 0, 500, 300, 0, 0, -10));
    EXPECT_NEAR(stage.app->GetCameraRig().distance, distance + 1.0f, 1e-4f);
}

} // namespace
