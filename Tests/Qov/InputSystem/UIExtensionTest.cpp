#include "InputFixture.h"

using namespace InputTest;

namespace
{
}

namespace InputTest
{
    class UIFixture : public InputFixture
    {
    protected:
        void SetUp() override
        {
            InputFixture::SetUp();
            StartWithExtension();
            ui.lines.clear();
        }

        // Presses or releases the left button at the pointer's place, the clock at t.
        void Left(bool down, uint32_t t)
        {
            g_now = t;
            PushButton(down, SDL_BUTTON_LEFT);
        }

        void MoveAt(int x, int y, uint32_t t)
        {
            g_now = t;
            PushMove(x, y);
        }

        std::vector<std::string> Take()
        {
            std::vector<std::string> out;
            out.swap(ui.lines);
            return out;
        }
    };

    using Lines = std::vector<std::string>;
}

TEST_F(UIFixture, PressAndReleaseInPlaceIsAClickAndASecondOneADoubleClick)
{
    MoveAt(10, 10, 1000);
    input.Update(0.01f);
    EXPECT_EQ(Take(), Lines{"mouse 00050000 00000000 10 10 10 10 0 0"});
    Left(true, 1010);
    Left(false, 1050);
    EXPECT_EQ(Take(), (Lines{"mouse 00010080 00000001 10 10 0 0 0 0", "mouse 00020000 00000001 10 10 0 0 0 0",
                             "mouse 00030000 00000001 10 10 0 0 0 0"}));
    // Within the double-click time and closer than 8 pixels: no click for the second release.
    MoveAt(12, 13, 1100);
    Left(true, 1200);
    Left(false, 1300);
    EXPECT_EQ(Take(), (Lines{"mouse 00010080 00000001 12 13 2 3 0 0", "mouse 00020000 00000001 12 13 0 0 0 0",
                             "mouse 00040000 00000001 10 10 2 3 0 0"}));
    // A third quick click starts a new click.
    Left(true, 1350);
    Left(false, 1400);
    EXPECT_EQ(Take(), (Lines{"mouse 00010080 00000001 12 13 0 0 0 0", "mouse 00020000 00000001 12 13 0 0 0 0",
                             "mouse 00030000 00000001 12 13 0 0 0 0"}));
    // Too late for a double click: another click.
    Left(true, 2000);
    Left(false, 2010);
    EXPECT_EQ(Take().back(), "mouse 00030000 00000001 12 13 0 0 0 0");
}

TEST_F(UIFixture, AReleaseEightPixelsAwayIsANewPendingClick)
{
    MoveAt(10, 10, 1000);
    Left(true, 1000);
    Left(false, 1010);
    MoveAt(18, 10, 1020);
    Take();
    Left(true, 1030);
    Left(false, 1040);
    EXPECT_EQ(Take().back(), "mouse 00030000 00000001 18 10 0 0 0 0");
    Left(true, 1050);
    Left(false, 1060);
    EXPECT_EQ(Take().back(), "mouse 00040000 00000001 18 10 0 0 0 0");
}

TEST_F(UIFixture, DragsStartFarAtOnceOrNearAfterAWhileAndEndWithoutAClick)
{
    struct Case
    {
        int x, y;
        uint32_t moveTime;
        bool startsAtFirstMove;
    } cases[] = {{13, 10, 1100, false}, {61, 10, 1000, true}, {11, 11, 1300, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        MoveAt(10, 10, 900);
        input.Update(0.01f);
        Left(true, 1000);
        Take();
        MoveAt(c.x, c.y, c.moveTime);
        Lines lines = Take();
        char start[96];
        std::snprintf(start, sizeof start, "mouse 00060000 00000001 10 10 %d %d 0 0", c.x - 10, c.y - 10);
        if (c.startsAtFirstMove)
            EXPECT_EQ(lines, Lines{start});
        else
        {
            EXPECT_TRUE(lines.empty());
            // One more pixel after 200 ms: the distance is over 2 now for every case.
            MoveAt(c.x + 2, c.y, 1201);
            std::snprintf(start, sizeof start, "mouse 00060000 00000001 10 10 %d %d 0 0", c.x - 8, c.y - 10);
            EXPECT_EQ(Take(), Lines{start});
        }
        // Moving on while dragging starts nothing more.
        MoveAt(c.x + 30, c.y, 1250);
        EXPECT_TRUE(Take().empty());
        Left(false, 1300);
        char end[96];
        std::snprintf(end, sizeof end, "mouse 00070000 00000000 %d %d %d %d 0 0", c.x + 30, c.y, c.x + 20, c.y - 10);
        Lines released = Take();
        ASSERT_EQ(released.size(), 2u);
        EXPECT_EQ(released[0].substr(0, 15), "mouse 00020000 ");
        EXPECT_EQ(released[1], end);
        input.Update(0.01f);
        g_now = 5000;
    }
}

TEST_F(UIFixture, KeysPassTheDuplicateFilter)
{
    struct Step
    {
        bool press;
        SDL_Keycode sym;
        bool repeat;
        Lines expected;
    } steps[] = {
        {false, SDLK_b, false, {}},                     // a release of a key never pressed
        {true, SDLK_b, true, {}},                       // a repeat of a key not down
        {true, SDLK_b, false, {"key 00310080"}},
        {true, SDLK_b, false, {}},                      // pressed again without the repeat flag
        {true, SDLK_b, true, {"key 003100C0"}},
        {true, SDLK_b, true, {"key 003100C0"}},
        {false, SDLK_b, false, {"key 00310000"}},
        {false, SDLK_b, false, {}},
        {true, SDLK_ESCAPE, false, {"key 00010080", "char 00000080 27"}},
    };
    for (const Step& s : steps)
    {
        PushKey(s.press, s.sym, SDL_GetScancodeFromKey(s.sym), 0, s.repeat);
        EXPECT_EQ(Take(), s.expected);
    }
    EXPECT_TRUE(extension->IsKeyDown(KeyCodes::kEsc));
}

TEST_F(UIFixture, ModifiersReachKeysAtOnceAndMouseEventsAfterTheNextFrame)
{
    PushKey(true, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    EXPECT_EQ(Take(), Lines{"key 002B0084"});
    PushKey(true, SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_LSHIFT | KMOD_RCTRL);
    EXPECT_EQ(Take(), Lines{"key 001E0086"});   // the right Ctrl message arrives as the generic control key
    Left(true, 1000);
    EXPECT_EQ(Take().front(), "mouse 00010080 00000001 0 0 0 0 0 0");
    input.Update(0.01f);
    Left(false, 1010);
    EXPECT_EQ(Take().front(), "mouse 00020006 00000001 0 0 0 0 0 0");
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = window->GetNative().Id();
    std::snprintf(text.text.text, sizeof text.text.text, "X");
    Push(text);
    EXPECT_EQ(Take(), Lines{"char 00000086 88"});
}

TEST_F(UIFixture, FocusChangesResetTheStateAndAnnounceOnce)
{
    PushKey(true, SDLK_a, SDL_SCANCODE_A);
    Left(true, 1000);
    Take();
    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(Take(), Lines{"deactivated"});
    EXPECT_EQ(extension->GetActivation(), 0x00);
    EXPECT_EQ(extension->GetButtonMask(), 0u);
    EXPECT_FALSE(extension->IsKeyDown(KeyCodes::kA));
    // Nothing goes out while inactive.
    PushKey(true, SDLK_c, SDL_SCANCODE_C);
    EXPECT_TRUE(Take().empty());
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(Take(), Lines{"activated"});
    EXPECT_EQ(extension->GetActivation(), InputUIExtension::kBothActive);
    // The button that was down before is up for the extension now: its release is dropped.
    Left(false, 1100);
    EXPECT_TRUE(Take().empty());
}

TEST_F(UIFixture, SwitchedOffOnlyActivationAndPositionChangesCount)
{
    extension->SetActive(false);
    extension->SetActive(false);
    EXPECT_EQ(Take(), Lines{"deactivated"});
    EXPECT_EQ(extension->GetActivation(), 0x83);
    PushKey(true, SDLK_a, SDL_SCANCODE_A);
    MoveAt(30, 40, 1000);
    Left(true, 1000);
    EXPECT_TRUE(Take().empty());
    InputDevice* mouse = extension->GetMouse();
    ASSERT_TRUE(mouse->SetProperty(InputProperty(kPropAxisPosition, 0, 100)));
    EXPECT_EQ(Take(), Lines{"mouse 00050000 00000000 100 40 100 40 0 0"});
    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(Take().empty());   // no announcements while switched off
    extension->SetActive(true);
    EXPECT_EQ(Take(), Lines{"activated"});
}

TEST_F(UIFixture, AnObserverAnswering255KeepsLowerOnesFromTheEvent)
{
    RecordingUIObserver top;
    top.mouseAnswer = 255;
    extension->Add(&top, 10);
    Left(true, 1000);
    PushKey(true, SDLK_a, SDL_SCANCODE_A);
    EXPECT_EQ(top.lines.size(), 2u);
    EXPECT_EQ(Take(), Lines{"key 001F0080"});
    extension->Remove(&top);
    Left(false, 1010);
    EXPECT_EQ(Take().size(), 2u);
}

TEST_F(UIFixture, MotionIsFlushedOncePerFrame)
{
    MoveAt(5, 5, 1000);
    MoveAt(8, 9, 1001);
    PushWheel(1);
    EXPECT_TRUE(Take().empty());
    input.Update(0.01f);
    EXPECT_EQ(Take(), Lines{"mouse 00050000 00000000 8 9 8 9 120 120"});
    input.Update(0.01f);
    EXPECT_TRUE(Take().empty());
    // Motion accumulated before a press goes out with the press and not again.
    MoveAt(10, 9, 1002);
    Left(true, 1003);
    EXPECT_EQ(Take(), Lines{"mouse 00010080 00000001 10 9 2 0 120 0"});
    input.Update(0.01f);
    EXPECT_TRUE(Take().empty());
}

// The mouse takes the window's centre when the window becomes active, moves or changes size; a click after that
// lands where the pointer is, also when the pointer then moves along one axis only (the other one is the centre's).
TEST_F(UIFixture, AClickAfterTheMouseWasCentredLandsWhereThePointerIs)
{
    const struct
    {
        const char* what;
        bool focus;
        uint32_t message;
    } cases[] = {
        {"focus gained", true, 0},
        {"window moved", false, uint32_t(Platform::kMsgMove)},
        {"window resized", false, uint32_t(Platform::kMsgSize)},
        {"style changed", false, uint32_t(HostWindow::kMsgStyleChanged)},
    };
    uint32_t t = 1000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The pointer stands away from the centre (320, 240) on both axes.
        MoveAt(600, 400, t += 1000);
        input.Update(0.01f);
        if (c.focus)
        {
            PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
            PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
        }
        else
            window->SendMessage(c.message, 0, 0);
        input.Update(0.01f);
        Take();
        // Straight up to the centre's column: only the vertical axis moves.
        MoveAt(320, 100, t += 10);
        Left(true, t += 10);
        Left(false, t += 10);
        std::string click;
        for (const std::string& line : Take())
            if (line.rfind("mouse 00030000", 0) == 0)
                click = line;
        EXPECT_EQ(click, "mouse 00030000 00000001 320 100 0 0 0 0");
    }
}

// The pointer stays put while the window takes its centre (the focus comes back, the window moves or changes size,
// also in the middle of a drag): the button's next change counts where the pointer stands, with no move before it.
TEST_F(UIFixture, AButtonCountsWhereThePointerStandsAfterTheMouseWasCentred)
{
    const struct
    {
        const char* what;
        bool focus;        // the focus goes to another window and comes back, the pointer moving meanwhile
        uint32_t message;  // else the window's message that centres the mouse
        bool dragging;     // the button is held and dragged from (100, 100) before the centring
        const char* expected;
    } cases[] = {
        {"focus round trip", true, 0, false, "mouse 00030000 00000001 600 400 0 0 0 0"},
        {"window moved", false, uint32_t(Platform::kMsgMove), false, "mouse 00030000 00000001 600 400 0 0 0 0"},
        {"window resized", false, uint32_t(Platform::kMsgSize), false, "mouse 00030000 00000001 600 400 0 0 0 0"},
        {"style changed", false, uint32_t(HostWindow::kMsgStyleChanged), false, "mouse 00030000 00000001 600 400 0 0 0 0"},
        {"drag across a resize", false, uint32_t(Platform::kMsgSize), true, "mouse 00070000 00000000 600 400 500 300 0 0"},
    };
    uint32_t t = 1000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MoveAt(50, 50, t += 1000);
        if (c.dragging)
        {
            MoveAt(100, 100, t += 10);
            Left(true, t += 10);
        }
        if (c.focus)
        {
            PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
            MoveAt(600, 400, t += 10);
            PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
        }
        else
        {
            MoveAt(600, 400, t += 10);
            input.Update(0.01f);
            window->SendMessage(c.message, 0, 0);
        }
        input.Update(0.01f);
        Take();
        if (!c.dragging)
            Left(true, t += 10);
        Left(false, t += 10);
        const std::string kind = std::string(c.expected).substr(0, 14);
        std::string found;
        for (const std::string& line : Take())
            if (line.rfind(kind, 0) == 0)
                found = line;
        EXPECT_EQ(found, c.expected);
    }
}

// Two clicks on one spot that a frame reads together: they are as far apart as the desktop says they were made,
// not as their reading, so a double click is one only within the double-click time of the clicks themselves.
TEST_F(UIFixture, ClicksAreTimedAsTheDesktopStampedThem)
{
    SetInputClock(nullptr);
    const uint32_t savedTime = GetDoubleClickTime();
    SetDoubleClickTime(500);
    // Stamps lie before the reading: SDL's tick count has to have passed the widest gap.
    while (SDL_GetTicks() < 1000)
        SDL_Delay(10);
    const struct
    {
        uint32_t gap;        // ms between the two clicks as made
        const char* second;  // what the second click's release makes
    } cases[] = {{300, "mouse 00040000"}, {700, "mouse 00030000"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.gap) + " ms apart");
        PushMove(40, 40);
        input.Update(0.01f);
        Take();
        const uint32_t first = SDL_GetTicks() - c.gap;
        const uint32_t stamps[] = {first, first, first + c.gap, first + c.gap};
        for (int i = 0; i < 4; ++i)
        {
            SDL_Event e{};
            e.type = i % 2 == 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.common.timestamp = stamps[i];
            e.button.windowID = window->GetNative().Id();
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = 40;
            e.button.y = 40;
            // Queued as they are, stamps and all (a push stamps them anew).
            ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
        }
        Pump();
        std::vector<std::string> follows;
        for (const std::string& line : Take())
            if (line.rfind("mouse 00030000", 0) == 0 || line.rfind("mouse 00040000", 0) == 0)
                follows.push_back(line.substr(0, 14));
        EXPECT_EQ(follows, (Lines{"mouse 00030000", c.second}));
        // The next case's first click is a new one.
        MoveAt(200, 200, 0);
        input.Update(0.01f);
    }
    SetDoubleClickTime(savedTime);
}
