/*
 * Pushes SDL events and window messages through a host window and compares the raw events that the
 * keyboard and mouse devices pass to their observers. All tests but the last call Start, which
 * opens the window, initialises the input system and attaches one recorder to each device. The
 * recorders only grow, so a test clears them before the step it wants to see alone. Device state
 * is a second view of the same input, brought up to date by Update.
 */
#include "InputFixture.h"

using namespace InputTest;
namespace Bits = Qov::InputEventBits;

namespace
{
    // Events are compared as text so that a failure prints readable fields. A move to 330 by 10 on
    // axis 0 ends in "0 0 330 10". The longest possible text is 54 characters, well inside the
    // buffer.
    std::string RawText(const InputEvent& e)
    {
        char text[96];
        std::snprintf(text, sizeof text, "%08X %u %u %d %d", e.code, e.index, e.digital, e.value, e.delta);
        return text;
    }

    // Keeps the order of arrival, so comparing two lists checks number, order and content at once.
    std::vector<std::string> Texts(const std::vector<InputEvent>& events)
    {
        std::vector<std::string> out;
        for (const InputEvent& e : events)
            out.push_back(RawText(e));
        return out;
    }

}

namespace InputTest
{
    class HookFixture : public InputFixture
    {
    protected:
        // Called by the tests themselves, not from SetUp, because the last test builds its own
        // mouse. A failing ASSERT leaves Start only, not the test that called it.
        void Start()
        {
            OpenWindow();
            ASSERT_TRUE(input.Init(core));
            keyboard = input.GetDevice(InputDeviceIds::kSystemKeyboard);
            mouse = input.GetDevice(InputDeviceIds::kSystemMouse);
            ASSERT_TRUE(keyboard && mouse);
            keyboard->AddObserver(&keys, 0);
            mouse->AddObserver(&pointer, 0);
        }
        // The devices are released before the base fixture shuts down. The pointers are still null
        // in a test that did not call Start. Letting an open mouse go still sends an event, so the
        // recorders have to be alive here; as members they are.
        void TearDown() override
        {
            if (keyboard)
                keyboard->Release();
            if (mouse)
                mouse->Release();
            InputFixture::TearDown();
        }
        // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        int32_t MousePosition(int axis)
        {
            InputProperty p(kPropAxisPosition, static_cast<uint8_t>(axis));
            EXPECT_TRUE(mouse->GetProperty(p));
            return p.first;
        }

        InputDevice* keyboard = nullptr;
        InputDevice* mouse = nullptr;
        RawRecorder keys, pointer;
    };

    // Only queues the event; the caller has to Pump before it is seen. Text longer than SDL's
    // fixed buffer is cut, and the window id ties the event to this window.
    void PushText(HostWindow* window, const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window->GetNative().Id();
        std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
        SDL_PushEvent(&e);
    }
}

TEST_F(HookFixture, KeyMessagesBecomeKeyEventsWithTheStateOfTheirMoment)
{
    Start();
    const uint32_t down = Bits::kControl | Bits::kPressed | kInputKeyboard;
    const uint32_t up = Bits::kControl | Bits::kReleased | kInputKeyboard;
    // Rows run on one keyboard and build on each other: right shift is never released, so the caps
    // lock row expects kShift as well. The field mod is the modifier state that SDL reports along
    // with the key.
    struct Step
    {
        bool press;
        SDL_Keycode sym;
        SDL_Scancode scan;
        uint16_t mod;
        bool repeat;
        std::vector<std::string> expected;
    } steps[] = {
        {true, SDLK_a, SDL_SCANCODE_A, 0, false, {RawText({down, 31, 0xFF})}},
        // A press of a key already down, with or without the repeat flag, goes out: the extension filters.
        {true, SDLK_a, SDL_SCANCODE_A, 0, true, {RawText({down | Bits::kRepeated, 31, 0xFF})}},
        {true, SDLK_a, SDL_SCANCODE_A, 0, false, {RawText({down, 31, 0xFF})}},
        {false, SDLK_a, SDL_SCANCODE_A, 0, false, {RawText({up, 31, 0})}},
        {false, SDLK_b, SDL_SCANCODE_B, 0, false, {RawText({up, 49, 0})}},
        // Print screen reports only its release: a press comes first.
        {true, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, 0, false, {}},
        {false, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, 0, false, {RawText({down, 107, 0xFF}), RawText({up, 107, 0})}},
        {true, SDLK_F13, SDL_SCANCODE_F13, 0, false, {RawText({down, 87, 0xFF})}},
        {true, SDLK_KP_3, SDL_SCANCODE_KP_3, 0, false, {RawText({down, 82, 0xFF})}},
        {true, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, false,
         {RawText({down, 29, 0xFF}), RawText({Bits::kCharacter | kInputKeyboard, 13, 0})}},
        {true, SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, 0, false, {}},
        // Modifiers: the key's own message already counts it as down.
        {true, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, false, {RawText({down | Bits::kAlt, 57, 0xFF})}},
        {true, SDLK_f, SDL_SCANCODE_F, KMOD_LALT, false, {RawText({down | Bits::kAlt, 34, 0xFF})}},
        {false, SDLK_f, SDL_SCANCODE_F, KMOD_LALT, false, {RawText({up | Bits::kAlt, 34, 0})}},
        {false, SDLK_LALT, SDL_SCANCODE_LALT, 0, false, {RawText({up, 57, 0})}},
        {true, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, false, {RawText({down | Bits::kShift, 43, 0xFF})}},
        {true, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, KMOD_RSHIFT, false,
         {RawText({down | Bits::kShift | Bits::kCapsLock, 59, 0xFF})}},
    };
    int n = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(n++);
        keys.events.clear();
        PushKey(s.press, s.sym, s.scan, s.mod, s.repeat);
        EXPECT_EQ(Texts(keys.events), s.expected);
    }
    // The whole-keyboard read tells the two shift keys apart; the state byte masks the lock's on bit.
    keyboard->Update(0.0f);
    // Right shift and caps lock are still held from the last two rows. Caps lock reads 0x81, which
    // is down (0x80) together with on (0x01).
    EXPECT_EQ(keyboard->State().bytes[KeyCodes::kRightShift], 0x80);
    EXPECT_EQ(keyboard->State().bytes[KeyCodes::kLeftShift], 0x00);
    EXPECT_EQ(keyboard->State().bytes[KeyCodes::kCapsLock], 0x81);
    EXPECT_EQ(keyboard->State().bytes[KeyCodes::kA], 0x00);
    EXPECT_EQ(keyboard->PreviousState().kind, kInputKeyboard);
}

TEST_F(HookFixture, CharactersCarryTheirCodeRepeatAndModifiers)
{
    Start();
    const uint32_t typed = Bits::kCharacter | kInputKeyboard;
    // A row is either typed text or a key press. Plain c as a key gives no character, since
    // letters come from text events, while Ctrl with a letter gives its place in the alphabet: c
    // is 3, z is 26. The two UTF-8 bytes C3 A9 become the single character 0xE9.
    struct Case
    {
        const char* text;           // typed text, or null for a key
        SDL_Keycode sym;
        uint16_t mod;
        std::vector<uint16_t> characters;
    } cases[] = {
        {"a\xC3\xA9", 0, 0, {'a', 0xE9}},
        {"\xE2\x82\xAC", 0, 0, {0x80}},      // the euro sign in the engine's character set
        {"\xD0\x96", 0, 0, {}},              // a letter it does not have is dropped
        {nullptr, SDLK_RETURN, 0, {13}},
        {nullptr, SDLK_BACKSPACE, 0, {8}},
        {nullptr, SDLK_c, KMOD_LCTRL, {3}},
        {nullptr, SDLK_z, KMOD_RCTRL, {26}},
        {nullptr, SDLK_BACKSPACE, KMOD_LCTRL, {127}},
        {nullptr, SDLK_c, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : SDL_GetKeyName(c.sym));
        keys.events.clear();
        if (c.text)
        {
            PushText(window, c.text);
            Pump();
        }
        else
            PushKey(true, c.sym, SDL_GetScancodeFromKey(c.sym), c.mod);
        std::vector<uint16_t> got;
        // Key presses also record control events, so only the characters are picked out. Their
        // modifier bits are masked off here and checked separately at the end.
        for (const InputEvent& e : keys.events)
            if (e.Type() == Bits::kCharacter)
            {
                got.push_back(e.Character());
                EXPECT_EQ(e.code & ~Bits::kModifierMask, typed);
            }
        EXPECT_EQ(got, c.characters);
        // The key goes up again because c and backspace each appear in two rows, and a later row
        // should start from a key that is up.
        if (!c.text)
            PushKey(false, c.sym, SDL_GetScancodeFromKey(c.sym), c.mod);
    }
    // Ctrl held through its own key message sets the modifier bit of the character.
    PushKey(true, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    keys.events.clear();
    PushKey(true, SDLK_d, SDL_SCANCODE_D, KMOD_LCTRL, true);
    // The key event comes first and its character second; 4 is the place of d in the alphabet.
    ASSERT_EQ(keys.events.size(), 2u);
    EXPECT_EQ(keys.events[1].code, typed | Bits::kCtrl | Bits::kRepeated);
    EXPECT_EQ(keys.events[1].Character(), 4);
}

TEST_F(HookFixture, TheMouseCentresWhenItsWindowBecomesActiveAndFollowsThePointer)
{
    Start();
    EXPECT_EQ(MousePosition(0), 0);   // the window was not active when the mouse was made
    // Gaining the focus puts the mouse at the window's centre, (320, 240), and tells both devices'
    // observers once.
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(window->IsActive());
    EXPECT_EQ(MousePosition(0), 320);
    EXPECT_EQ(MousePosition(1), 240);
    EXPECT_EQ(pointer.Count(Bits::kActivated), 1);
    EXPECT_EQ(keys.Count(Bits::kActivated), 1);

    const uint32_t axis = Bits::kAxis | kInputMouse;
    // Each row starts where the last one left the pointer, at first the centre: 330 - 320 gives
    // 10, then 200 - 250 gives -50. An axis that did not move posts nothing. The move to -5
    // reports the full -335 although the position stops at 0.
    struct Step
    {
        int x, y;
        std::vector<std::string> expected;
    } steps[] = {
        {330, 250, {RawText({axis, 0, 0, 330, 10}), RawText({axis, 1, 0, 250, 10})}},
        {330, 200, {RawText({axis, 1, 0, 200, -50})}},
        {330, 200, {}},
        {-5, 200, {RawText({axis, 0, 0, 0, -335})}},   // the default range starts at 0
    };
    for (const Step& s : steps)
    {
        pointer.events.clear();
        PushMove(s.x, s.y);
        EXPECT_EQ(Texts(pointer.events), s.expected) << s.x << "," << s.y;
    }
    mouse->Update(0.0f);
    // Update hands over the sum of the moves since the one before: 10 - 335 = -325 across and 10 -
    // 50 = -40 down. The second Update finds nothing new and reads 0.
    EXPECT_EQ(mouse->State().Word(MouseState::kDeltas), -325);
    EXPECT_EQ(mouse->State().Word(MouseState::kDeltas + 4), -40);
    mouse->Update(0.0f);
    EXPECT_EQ(mouse->State().Word(MouseState::kDeltas), 0);

    // Clamping to a range: the position stops at its ends, the delta is the pointer's own.
    ASSERT_TRUE(mouse->SetProperty(InputProperty(kPropAxisRange, 0, 0, 100)));
    pointer.events.clear();
    // The pointer was last at -5, not at the clamped 0, so the delta is 405 while the position
    // stops at 100. Going on to -100 counts from 400 and gives -500.
    PushMove(400, 200);
    EXPECT_EQ(Texts(pointer.events), std::vector<std::string>{RawText({axis, 0, 0, 100, 405})});
    pointer.events.clear();
    PushMove(-100, 200);
    EXPECT_EQ(Texts(pointer.events), std::vector<std::string>{RawText({axis, 0, 0, 0, -500})});
    InputProperty range(kPropAxisRange, 0);
    ASSERT_TRUE(mouse->GetProperty(range));
    EXPECT_EQ(range.first, 0);
    EXPECT_EQ(range.second, 100);

    // Moving, resizing and the style change re-centre and post the new position of each axis that changed (the
    // pointer stood elsewhere) as a move of no distance; a second one finds the mouse at the centre already and
    // posts nothing.
    for (uint32_t message : {uint32_t(HostWindow::kMsgStyleChanged), uint32_t(Platform::kMsgMove), uint32_t(Platform::kMsgSize)})
    {
        // With the range still at 0 to 100 the centre's 320 could not be reached. The write posts
        // an event of its own, so the recorder is cleared after it.
        ASSERT_TRUE(mouse->SetProperty(InputProperty(kPropAxisRange, 0, 0, 65535)));
        pointer.events.clear();
        window->SendMessage(message, 0, 0);
        EXPECT_EQ(MousePosition(0), 320) << message;
        EXPECT_EQ(MousePosition(1), 240) << message;
        EXPECT_EQ(Texts(pointer.events), (std::vector<std::string>{RawText({axis, 0, 0, 320, 0}), RawText({axis, 1, 0, 240, 0})}))
            << message;
        pointer.events.clear();
        window->SendMessage(message, 0, 0);
        EXPECT_TRUE(pointer.events.empty()) << message;
        // Takes the pointer off the centre on both axes, so that the next message has something to
        // change.
        PushMove(0, 0);
    }

    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(window->IsActive());
    EXPECT_EQ(pointer.Count(Bits::kDeactivated), 1);
    // The keyboard's recorder was not cleared in this test, so this counts over the whole of it.
    EXPECT_EQ(keys.Count(Bits::kDeactivated), 1);
}

TEST_F(HookFixture, ButtonsWheelAndTheRollMessage)
{
    Start();
    const uint32_t down = Bits::kControl | Bits::kPressed | kInputMouse;
    const uint32_t up = Bits::kControl | Bits::kReleased | kInputMouse;
    const uint32_t axis = Bits::kAxis | kInputMouse;
    // Buttons stay down from row to row unless a row releases them. The index order is left,
    // right, middle, then the two extra ones.
    struct Step
    {
        bool press;
        uint8_t button;
        std::string expected;
        uint8_t stateByte;   // the button's state byte after the next update
    } steps[] = {{true, SDL_BUTTON_LEFT, RawText({down, 0, 0xFF}), 0x80},  {false, SDL_BUTTON_LEFT, RawText({up, 0, 0}), 0},
                 {true, SDL_BUTTON_RIGHT, RawText({down, 1, 0xFF}), 0x80}, {true, SDL_BUTTON_MIDDLE, RawText({down, 2, 0xFF}), 0x80},
                 {true, SDL_BUTTON_X1, RawText({down, 3, 0xFF}), 0x80},    {true, SDL_BUTTON_X2, RawText({down, 4, 0xFF}), 0x80},
                 {false, SDL_BUTTON_X2, RawText({up, 4, 0}), 0}};
    for (const Step& s : steps)
    {
        pointer.events.clear();
        PushButton(s.press, s.button);
        EXPECT_EQ(Texts(pointer.events), std::vector<std::string>{s.expected}) << int(s.button);
        mouse->Update(0.0f);
        // SDL numbers the buttons left 1, middle 2, right 3, X1 4 and X2 5. Right and middle
        // therefore trade places, and the extra ones are their number less one: X1 is 4 - 1 = 3.
        const int index = s.button == SDL_BUTTON_LEFT ? 0 : s.button == SDL_BUTTON_MIDDLE ? 2 : s.button == SDL_BUTTON_RIGHT ? 1 : s.button - 1;
        EXPECT_EQ(mouse->State().bytes[MouseState::kButtons + size_t(index)], s.stateByte) << int(s.button);
    }
    // Unknown buttons post nothing.
    pointer.events.clear();
    PushButton(true, 9);
    EXPECT_TRUE(pointer.events.empty());

    // One notch is 120, and the position runs on between rows. From 120, two notches back would
    // give -120, so it stops at 0 while the delta stays -240. With a threshold of 200 a single
    // notch is dropped altogether: the last row reaches 240, not 360.
    struct Wheel
    {
        int notches;
        int threshold;
        std::vector<std::string> expected;
    } wheels[] = {{1, 0, {RawText({axis, 2, 0, 120, 120})}},
                  {-2, 0, {RawText({axis, 2, 0, 0, -240})}},
                  {1, 200, {}},
                  {2, 200, {RawText({axis, 2, 0, 240, 240})}}};
    for (const Wheel& w : wheels)
    {
        ASSERT_TRUE(mouse->SetProperty(InputProperty(kPropAxisThreshold, 2, w.threshold)));
        pointer.events.clear();
        PushWheel(w.notches);
        EXPECT_EQ(Texts(pointer.events), w.expected) << w.notches << " over " << w.threshold;
    }
    const uint32_t roll = Win32Mouse::RollMessage();
    // Message numbers registered by name with Windows start at 0xC000.
    ASSERT_GE(roll, 0xC000u);
    pointer.events.clear();
    window->SendMessage(roll, 0, 0);
    // The distance is a signed number in the low 32 bits; casting to uint32_t first keeps the sign
    // from spreading into the upper half. The threshold of 200 from the last wheel row still
    // holds.
    window->SendMessage(roll, uint64_t(uint32_t(-100)), 0);   // smaller than the threshold
    EXPECT_TRUE(pointer.events.empty());
    window->SendMessage(roll, 300, 0);
    // Adds to the position the wheel left behind: 240 + 300 = 540.
    EXPECT_EQ(Texts(pointer.events), std::vector<std::string>{RawText({axis, 2, 0, 540, 300})});
}

TEST_F(HookFixture, PositionWritesMoveTheVirtualPointerAndAreReported)
{
    Start();
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    pointer.events.clear();
    ASSERT_TRUE(mouse->SetProperty(InputProperty(kPropAxisPosition, 0, 50)));
    ASSERT_TRUE(mouse->SetProperty(InputProperty(kPropAxisPosition, 1, 60)));
    EXPECT_EQ(MousePosition(0), 50);
    EXPECT_EQ(MousePosition(1), 60);
    // One event for each write; the reads in between post nothing. Its index holds the property's
    // code, not the axis.
    ASSERT_EQ(pointer.events.size(), 2u);
    EXPECT_EQ(pointer.events[0].code, Bits::kPropertyChanged | kInputMouse);
    EXPECT_EQ(pointer.events[0].index, kPropAxisPosition);
    // The last pointer coordinate moved too: the next move counts from it.
    pointer.events.clear();
    // 55 - 50 gives 5, and the vertical axis already stands at 60, so only one event is expected.
    // Counting from the centre would give -265.
    PushMove(55, 60);
    EXPECT_EQ(Texts(pointer.events), std::vector<std::string>{RawText({Bits::kAxis | kInputMouse, 0, 0, 55, 5})});
    // Axes beyond the wheel and unknown codes are not the mouse's.
    EXPECT_FALSE(mouse->SetProperty(InputProperty(kPropAxisPosition, 3, 1)));
    EXPECT_FALSE(mouse->SetProperty(InputProperty(kPropAutoRepeat, 0, 1)));
    InputProperty lock(kPropLockState, 0);
    EXPECT_FALSE(mouse->GetProperty(lock));
    // A closed mouse refuses both writes and reads, even of a property it served while open.
    mouse->Close();
    EXPECT_FALSE(mouse->SetProperty(InputProperty(kPropAxisPosition, 0, 1)));
    InputProperty position(kPropAxisPosition, 0);
    EXPECT_FALSE(mouse->GetProperty(position));
}

TEST_F(HookFixture, LockWritesChangeTheStateThroughAKeyPressOfTheLock)
{
    Start();
    struct Row
    {
        uint8_t code;
        uint32_t vk;
        SDL_Keymod mod;
    } rows[] = {{KeyCodes::kCapsLock, 0x14, KMOD_CAPS}, {KeyCodes::kNumLock, 0x90, KMOD_NUM},
                {KeyCodes::kScrollLock, 0x91, KMOD_SCROLL}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(int(r.code));
        InputProperty p(kPropLockState, r.code);
        ASSERT_TRUE(keyboard->GetProperty(p));
        EXPECT_EQ(p.control.value, 0);
        keys.events.clear();
        p.control.value = 1;
        // The write changes SDL's modifier and reports itself at once, but the lock key's press
        // and release wait in the queue. Hence one event before Pump and three after it.
        ASSERT_TRUE(keyboard->SetProperty(p));
        EXPECT_NE(SDL_GetModState() & r.mod, 0);
        ASSERT_EQ(keys.events.size(), 1u);
        EXPECT_EQ(keys.events[0].code, Bits::kPropertyChanged | kInputKeyboard);
        Pump();
        ASSERT_EQ(keys.events.size(), 3u);   // the lock key's press and release
        EXPECT_EQ(keys.events[1].index, r.code);
        EXPECT_NE(keys.events[1].code & Bits::kPressed, 0u);
        EXPECT_NE(keys.events[2].code & Bits::kReleased, 0u);
        InputProperty read(kPropLockState, r.code);
        ASSERT_TRUE(keyboard->GetProperty(read));
        EXPECT_EQ(read.control.value, 1);
        // The lowest bit is the lock's on state; the press has to pass through the key table
        // before it shows here.
        EXPECT_EQ(Platform::KeyState::Get(r.vk) & 1, 1);
        // Writing the state it already has presses nothing.
        keys.events.clear();
        // Still reported as a property change, which is the one event expected, but no key press
        // follows it.
        ASSERT_TRUE(keyboard->SetProperty(read));
        Pump();
        EXPECT_EQ(keys.events.size(), 1u);
        // Switched off again, so that the modifiers do not carry over into the next row.
        p.control.value = 0;
        ASSERT_TRUE(keyboard->SetProperty(p));
        Pump();
        EXPECT_EQ(SDL_GetModState() & r.mod, 0);
        EXPECT_EQ(Platform::KeyState::Get(r.vk) & 1, 0);
    }
    InputProperty other(kPropLockState, KeyCodes::kA);
    EXPECT_FALSE(keyboard->SetProperty(other));
    EXPECT_FALSE(keyboard->GetProperty(other));
}

TEST_F(HookFixture, CloseRequestsAreTheCloseCommand)
{
    Start();
    struct Probe
    {
        int closes = 0;
        // Adds one for a close message and returns false for every message, so counting does not
        // keep the window from closing.
        static bool Hook(void* data, const HostMessage& m, int64_t&)
        {
            static_cast<Probe*>(data)->closes += m.message == Platform::kMsgClose;
            return false;
        }
    } probe;
    window->AddMessageHook(&Probe::Hook, &probe);
    PushWindow(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(probe.closes, 1);
    EXPECT_FALSE(window->Exists());
    // The probe is a local variable, so its hook is taken off before it goes out of scope. The
    // same pointer that was given when adding the hook identifies it here.
    window->RemoveMessageHook(&probe);
}

TEST_F(HookFixture, AMouseLetGoWhileOpenReportsItsDeactivationAndUnhooks)
{
    OpenWindow();
    ASSERT_TRUE(input.Init(core));
    // Made straight from the driver and kept out of the fixture's mouse member, so TearDown does
    // not release it a second time.
    InputDevice* own = input.GetDriver(1)->CreateDevice(InputDeviceIds::kSystemMouse);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(window->GetHookCount(), 1);
    own->AddObserver(&pointer, 0);
    // Letting go without Close first still has to send the deactivation to the observer and take
    // the mouse's hook off the window.
    own->Release();
    ASSERT_EQ(pointer.events.size(), 1u);
    EXPECT_EQ(pointer.events[0].code, Bits::kDeactivated | kInputMouse);
    EXPECT_EQ(window->GetHookCount(), 0);
    // An id the driver does not know yields null.
    EXPECT_EQ(input.GetDriver(1)->CreateDevice(Guid{9, 9, 9}), nullptr);
}
