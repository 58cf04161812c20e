/*
 * Tests the mouse and joystick emulators, which turn keyboard events into device events through
 * bindings, and the lexer that reads the words of a binding. A test opens an emulator through the
 * fixture, queues key events, calls Update with a time step and compares what the recorder has
 * noted. Queued keys take effect in Update, so the order is Key, Update, Take. A moving axis
 * covers half its acceleration times the square of the held time, which gives the exact numbers
 * expected below. Bindings come from built-in defaults, from emulation files named in an option,
 * or from text loaded directly.
 */
#include "InputFixture.h"

#include "Qov/InputSystem/EmuDevice.h"
#include "Qov/InputSystem/InputLex.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <sstream>

#include <string>
#include <vector>

using namespace InputTest;
namespace Bits = Qov::InputEventBits;
namespace B = Qov::EmuBindings;

namespace
{
    // FindKey gives 0 for an unknown name, so a misspelt key in a test becomes key code 0 and not
    // an error.
    KeyCode Key(const char* name) { return InputControlNames::Get().FindKey(PooledString(name)); }

    // An emulator's events as "button 0 down", "axis 0 3 3", "hat 0 4500", "activated", "property 5".
    struct EmuRecorder : InputObserver
    {
        std::vector<std::string> lines;
        int32_t OnInputEvent(const InputDeviceIdentity&, const InputEvent& e) override
        {
            switch (e.Type())
            {
            case Bits::kActivated: lines.push_back("activated"); break;
            case Bits::kDeactivated: lines.push_back("deactivated"); break;
            case Bits::kControl:
                lines.push_back("button " + std::to_string(e.index) + ((e.code & Bits::kPressed) ? " down" : " up"));
                break;
            case Bits::kAxis:
                lines.push_back("axis " + std::to_string(e.index) + " " + std::to_string(e.value) + " " +
                                std::to_string(e.delta));
                break;
            // The value is an angle in hundredths of a degree, 4500 for NE, or -1 once the hat is
            // centred.
            case Bits::kHat: lines.push_back("hat " + std::to_string(e.index) + " " + std::to_string(e.value)); break;
            case Bits::kPropertyChanged: lines.push_back("property " + std::to_string(e.index)); break;
            default: lines.push_back("other"); break;
            }
            return 0;
        }
        std::vector<std::string> Take()
        {
            std::vector<std::string> out;
            // The swap leaves `lines` empty, so an expectation sees just the events posted since
            // the previous Take.
            out.swap(lines);
            return out;
        }
    };

    using Lines = std::vector<std::string>;
}

namespace InputTest
{
    // Keeps the emulators a test opens and hands them all the same recorder. With two devices
    // open, their events land mixed in one list that does not tell which device posted them.
    class EmuFixture : public InputFixture
    {
    protected:
        void TearDown() override
        {
            // The emulators came from the base fixture's input system, so they are released before
            // the base is torn down, and each loses its observer before it is released.
            for (InputDevice* device : emulators)
            {
                device->RemoveObserver(&events);
                device->Release();
            }
            emulators.clear();
            InputFixture::TearDown();
        }

        // An emulator of the running input system, observed by `events`; the options are parsed first.
        EmuDevice* Open(const Guid& identifier, const std::string& options = "")
        {
            // The first call in a test opens the window and starts the input system; later calls
            // share both. Options that Init needs must therefore be parsed before the first Open,
            // while `options` is parsed after Init but ahead of GetDevice, in time for the new
            // emulator.
            if (!window)
            {
                OpenWindow();
                if (!input.Init(core))
                    return nullptr;
            }
            if (!options.empty())
                core->options->Parse(options.c_str());
            InputDevice* device = input.GetDevice(identifier);
            if (!device)
                return nullptr;
            // Stored before the cast, so TearDown releases the device even if it is no EmuDevice
            // and the caller gets null.
            emulators.push_back(device);
            device->AddObserver(&events, 0);
            return dynamic_cast<EmuDevice*>(device);
        }

        // A keyboard event as the system keyboard posts it.
        static void Key(EmuDevice* emu, const char* name, bool press, uint32_t modifiers = 0, bool repeat = false)
        {
            // `modifiers` says which modifier keys are held at this moment. A binding is matched
            // against the bits in this event, so a test needs no separate press of Ctrl or Shift.
            InputEvent e;
            e.code = kInputKeyboard | Bits::kControl | (press ? Bits::kPressed : Bits::kReleased) | modifiers |
                     (repeat ? Bits::kRepeated : 0);
            // The :: is needed because this member function hides the free helper of the same
            // name.
            e.index = ::Key(name);
            e.digital = press ? 0xFF : 0;
            InputDeviceIdentity keyboard{InputDeviceIds::kSystemKeyboard, kInputKeyboard};
            emu->QueueKeyEvent(keyboard, e);
        }

        std::string WriteFile(const std::string& name, const std::string& text)
        {
            folder.Write(name, text);
            return folder.Path(name);
        }

        std::vector<InputDevice*> emulators;
        EmuRecorder events;
        QovTest::TempFolder folder;
    };

    // Binds the left button and both directions of X and Y, which completes a set without BC_Right
    // or AC_Z. A number sets the acceleration of the whole axis, so AC_X gives 300 once, beside
    // KC_A, and KC_D uses it too.
    const char* const kCompleteMouse = "version 1.00\n"
                                       "MouseEmulator\n{\n"
                                       "  BC_Left = \"KC_Space\";\n"
                                       "  AC_X = \"KC_A dec 300\";\n"
                                       "  AC_X = \"KC_D inc\";\n"
                                       "  AC_Y = \"KC_W dec 300\";\n"
                                       "  AC_Y = \"KC_S increased\";\n"
                                       "}\n";
}

TEST(InputLexTest, EveryTokenOfTheTableLongestMatchFirst)
{
    // The texts probe where a match must stop or give way. "0x" without a hex digit yields the
    // integer 0 and the x is skipped; "3." yields 3 and the point is skipped. A broken name falls
    // apart in the same way: in "PC_5" the P and the underscore are skipped, which leaves the
    // direction C and the integer 5.
    struct Row
    {
        const char* text;
        std::vector<std::pair<InputToken, std::string>> tokens;
    } rows[] = {
        {"12 -7 +0", {{InputToken::Integer, "12"}, {InputToken::Integer, "-7"}, {InputToken::Integer, "+0"}}},
        {"0x1F 0x 0xg", {{InputToken::HexInteger, "0x1F"}, {InputToken::Integer, "0"}, {InputToken::Integer, "0"}}},
        {"1.5 -2.25 3.", {{InputToken::Real, "1.5"}, {InputToken::Real, "-2.25"}, {InputToken::Integer, "3"}}},
        {"true false", {{InputToken::True, "true"}, {InputToken::False, "false"}}},
        {"inc increased dec decreased",
         {{InputToken::Increase, "inc"}, {InputToken::Increase, "increased"}, {InputToken::Decrease, "dec"},
          {InputToken::Decrease, "decreased"}}},
        {"pressed released changed",
         {{InputToken::Pressed, "pressed"}, {InputToken::Released, "released"}, {InputToken::Changed, "changed"}}},
        {"pos positive neg negative",
         {{InputToken::Positive, "pos"}, {InputToken::Positive, "positive"}, {InputToken::Negative, "neg"},
          {InputToken::Negative, "negative"}}},
        {"C N NE E SE S SW W NW",
         {{InputToken::HatDirection, "C"}, {InputToken::HatDirection, "N"}, {InputToken::HatDirection, "NE"},
          {InputToken::HatDirection, "E"}, {InputToken::HatDirection, "SE"}, {InputToken::HatDirection, "S"},
          {InputToken::HatDirection, "SW"}, {InputToken::HatDirection, "W"}, {InputToken::HatDirection, "NW"}}},
        {"+shift+ctrl +alt", {{InputToken::Shift, "+shift"}, {InputToken::Ctrl, "+ctrl"}, {InputToken::Alt, "+alt"}}},
        {"KC_Enter KC_F12,KC_", {{InputToken::KeyName, "KC_Enter"}, {InputToken::KeyName, "KC_F12"},
                                  {InputToken::HatDirection, "C"}}},
        {"BC_1 BC_32 BC_Left BC_Right BC_Middle BC_X1 BC_X2",
         {{InputToken::ButtonName, "BC_1"}, {InputToken::ButtonName, "BC_32"}, {InputToken::ButtonName, "BC_Left"},
          {InputToken::ButtonName, "BC_Right"}, {InputToken::ButtonName, "BC_Middle"},
          {InputToken::ButtonName, "BC_X1"}, {InputToken::ButtonName, "BC_X2"}}},
        {"AC_X AC_Y AC_Z AC_RX AC_RY AC_RZ AC_U AC_V",
         {{InputToken::AxisName, "AC_X"}, {InputToken::AxisName, "AC_Y"}, {InputToken::AxisName, "AC_Z"},
          {InputToken::AxisName, "AC_RX"}, {InputToken::AxisName, "AC_RY"}, {InputToken::AxisName, "AC_RZ"},
          {InputToken::AxisName, "AC_U"}, {InputToken::AxisName, "AC_V"}}},
        {"PC_1 PC_2 PC_3 PC_4 PC_5", {{InputToken::HatName, "PC_1"}, {InputToken::HatName, "PC_2"},
                                      {InputToken::HatName, "PC_3"}, {InputToken::HatName, "PC_4"},
                                      {InputToken::HatDirection, "C"}, {InputToken::Integer, "5"}}},
        // Case matters; other characters are skipped one by one.
        {"Inc kc_A ?inc!", {{InputToken::Increase, "inc"}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        InputLex lex(row.text, std::strlen(row.text));
        std::vector<std::pair<InputToken, std::string>> got;
        for (InputToken t; (t = lex.Next()) != InputToken::End;)
            got.emplace_back(t, std::string(lex.Text(), lex.Length()));
        EXPECT_EQ(got, row.tokens);
    }
}

TEST(InputLexTest, LinesSkippedTextAndNumbersOf32Bits)
{
    const char text[] = "KC_A\n\n ? KC_B\r\n";
    InputLex lex(text, sizeof text - 1);
    EXPECT_EQ(lex.Next(), InputToken::KeyName);
    EXPECT_EQ(lex.Line(), 1);
    EXPECT_EQ(lex.Next(), InputToken::KeyName);
    EXPECT_EQ(lex.Line(), 3);
    EXPECT_EQ(lex.Next(), InputToken::End);
    EXPECT_EQ(lex.Skipped(), 1u);

    // Hex digits are taken as a 32-bit pattern, so 0xFFFFFFFF fits and reads as -1, while decimal
    // 2147483648 is one above INT32_MAX and does not fit. Leading zeros do not count against the
    // size.
    struct Row
    {
        const char* text;
        bool fits;
        int32_t value;
    } rows[] = {{"2147483647", true, INT32_MAX},   {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0},
                {"99999999999", false, 0},         {"0x7FFFFFFF", true, INT32_MAX},  {"0xFFFFFFFF", true, -1},
                {"0x100000000", false, 0},         {"+000000000000000000042", true, 42}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        InputLex number(row.text, std::strlen(row.text));
        ASSERT_NE(number.Next(), InputToken::End);
        // A number that is too large is still one token over its full length, so its digits are
        // not split into two numbers.
        EXPECT_EQ(number.Length(), std::strlen(row.text));
        int32_t value = 0;
        EXPECT_EQ(number.IntegerValue(value), row.fits);
        if (row.fits)
        {
            EXPECT_EQ(value, row.value);
        }
    }
}

TEST_F(EmuFixture, EmulatorsOpenOverTheKeyboardAndDescribeTheirBindings)
{
    EmuDevice* mouse = Open(InputDeviceIds::kMouseEmulator);
    EmuDevice* joystick = Open(InputDeviceIds::kJoystickEmulator);
    EmuDevice* second = Open(InputDeviceIds::kMouseEmulator);
    ASSERT_TRUE(mouse && joystick && second);
    EXPECT_NE(mouse, second);   // every request makes a new emulator
    // The mouse starts at 0 and the joystick at its centre, 65535 / 2 = 32767. The joystick's axis
    // 2 has the full range as well, although the mask 0x3 leaves it out.
    struct Row
    {
        EmuDevice* device;
        int32_t kind;
        Guid identifier;
        const char* name;
        int32_t buttons, axes, hats;
        uint32_t buttonMask, axisMask;
        int32_t value;
    } rows[] = {{mouse, 2, InputDeviceIds::kMouseEmulator, "Mouse emulator", 2, 3, 0, 0x3, 0x7, 0},
                {joystick, 4, InputDeviceIds::kJoystickEmulator, "Joystick emulator", 2, 2, 0, 0x3, 0x3, 32767}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        InputDeviceInfo info;
        r.device->GetInfo(info);
        EXPECT_EQ(info.kind, r.kind);
        EXPECT_EQ(info.identifier, r.identifier);
        EXPECT_STREQ(info.name.Text(), r.name);
        EXPECT_STREQ(info.description.Text(), r.name);
        EXPECT_EQ(info.capabilities, 0xCC002801u);
        EXPECT_EQ(info.buttonCount, r.buttons);
        EXPECT_EQ(info.axisCount, r.axes);
        EXPECT_EQ(info.hatCount, r.hats);
        EXPECT_EQ(info.buttonMask, r.buttonMask);
        EXPECT_EQ(info.axisMask, r.axisMask);
        for (int axis = 0; axis < 3; ++axis)
        {
            InputProperty range(kPropAxisRange, static_cast<uint8_t>(axis));
            ASSERT_TRUE(r.device->GetProperty(range));
            EXPECT_EQ(range.first, 0);
            EXPECT_EQ(range.second, 65535);
            EXPECT_EQ(r.device->AxisValue(axis), r.value);
        }
    }
    // The built-in bindings, sorted by key.
    const std::vector<EmuBinding>& bindings = mouse->Bindings();
    // Two buttons and two directions for each of three axes make 8. Sorting brings the bindings of
    // one key together, and equal neighbours are allowed: KC_Enter serves both buttons, one with
    // Ctrl and one with Alt.
    ASSERT_EQ(bindings.size(), 8u);
    for (size_t i = 1; i < bindings.size(); ++i)
        EXPECT_LE(B::Key(bindings[i - 1]), B::Key(bindings[i]));
    EXPECT_EQ(mouse->Acceleration(0), 600);
    EXPECT_EQ(mouse->Acceleration(1), 400);
    EXPECT_EQ(mouse->Acceleration(2), 120);
    EXPECT_EQ(joystick->Acceleration(0), 500);

    // Closed, an emulator is of no kind and takes no properties.
    second->Close();
    InputDeviceInfo info;
    second->GetInfo(info);
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(info.identifier, InputDeviceIds::kUnsetEmulator);
    EXPECT_STREQ(info.name.Text(), "");
    EXPECT_EQ(info.buttonCount + info.axisCount + info.hatCount, 0);
    EXPECT_TRUE(second->Bindings().empty());
    InputProperty p(kPropAxisRange, 0);
    EXPECT_FALSE(second->GetProperty(p));
    // The identifier of a system device is refused, even though the input system is running.
    EXPECT_FALSE(second->Init(&input, InputDeviceIds::kSystemMouse, nullptr));
}

TEST_F(EmuFixture, NoKeyboardNoEmulator)
{
    // Parsed ahead of the first Open, because that call starts the input system.
    core->options->Parse("-InputKeyboard=Nothing");
    EXPECT_EQ(Open(InputDeviceIds::kMouseEmulator), nullptr);
    EXPECT_EQ(Open(InputDeviceIds::kJoystickEmulator), nullptr);
    EXPECT_TRUE(input.GetDevices().empty());
    // This Input was not started, so the emulator finds no keyboard in it. After a failed Init the
    // object is still its creator's to release.
    Input stopped;
    EmuDevice* emu = new EmuDevice;
    EXPECT_FALSE(emu->Init(&stopped, InputDeviceIds::kMouseEmulator, nullptr));
    emu->Release();
}

TEST_F(EmuFixture, HeldArrowsAccelerateAndStopAtTheRangeEnds)
{
    EmuDevice* emu = Open(InputDeviceIds::kMouseEmulator);
    ASSERT_TRUE(emu);
    Key(emu, "KC_Right", true);
    for (int i = 0; i < 5; ++i)
        emu->Update(0.1f);
    // At 600 units/s² the distance after t seconds is 300 t²: 3 at 0.1 s, 12 at 0.2 s, 27 at 0.3
    // s, 48 at 0.4 s and 75 at 0.5 s. The last number of an event is the step since the one before
    // it.
    EXPECT_EQ(events.Take(), (Lines{"axis 0 3 3", "axis 0 12 9", "axis 0 27 15", "axis 0 48 21", "axis 0 75 27"}));
    EXPECT_EQ(emu->State().Word(MouseState::kPositions), 75);
    EXPECT_EQ(emu->State().Word(MouseState::kDeltas), 27);
    // 600 units/s² reach 65535 after 14.8 s; then nothing moves and nothing is posted.
    for (int i = 0; i < 20; ++i)
        emu->Update(1.0f);
    Lines rest = events.Take();
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back().rfind("axis 0 65535 ", 0), 0u) << rest.back();
    // The held time goes on from 0.5 s. At 14.5 s the position is 63075; the fifteenth update, at
    // 15.5 s, would give 72075 and is cut to 65535. The five updates after it post nothing, and
    // the delta in the state drops to 0.
    EXPECT_EQ(rest.size(), 15u);
    EXPECT_EQ(emu->State().Word(MouseState::kDeltas), 0);
    Key(emu, "KC_Right", false);
    // The mouse does not return to a centre, so the position stays at 65535 after the release and
    // the next movement starts from there.
    emu->Update(0.1f);
    EXPECT_TRUE(events.Take().empty());

    // Back the same way: the decreasing direction advances its time as the increasing one does.
    Key(emu, "KC_Left", true);
    for (int i = 0; i < 5; ++i)
        emu->Update(0.1f);
    // A new press starts its time at 0, so the first step is 3 again: 65535 - 3 = 65532.
    EXPECT_EQ(events.Take(), (Lines{"axis 0 65532 -3", "axis 0 65523 -9", "axis 0 65508 -15", "axis 0 65487 -21",
                                     "axis 0 65460 -27"}));
    for (int i = 0; i < 20; ++i)
        emu->Update(1.0f);
    EXPECT_EQ(events.Take().back().rfind("axis 0 0 -", 0), 0u);
    EXPECT_EQ(emu->AxisValue(0), 0);
}

TEST_F(EmuFixture, ButtonsNeedTheirModifiersToPressButNoneToRelease)
{
    EmuDevice* emu = Open(InputDeviceIds::kMouseEmulator);
    ASSERT_TRUE(emu);
    // The steps build on each other, as a button stays down from one row to the next. Modifiers
    // must match the binding exactly on a press and are ignored on a release; otherwise letting go
    // of Ctrl before Enter would leave button 0 stuck. `button0` is the state byte of button 0
    // alone, 0x80 while down, so it stays 0 in the rows for button 1.
    struct Step
    {
        const char* key;
        bool press;
        uint32_t modifiers;
        Lines expected;
        uint8_t button0;
    } steps[] = {
        {"KC_Enter", true, Bits::kShift, {}, 0},                         // Shift is not Ctrl
        {"KC_Enter", true, Bits::kCtrl | Bits::kShift, {}, 0},           // nor is Ctrl with Shift
        {"KC_Enter", false, 0, {}, 0},                                    // never pressed
        {"KC_Enter", true, Bits::kCtrl, {"button 0 down"}, 0x80},
        {"KC_Enter", true, Bits::kCtrl, {}, 0x80},                       // already down
        {"KC_LeftCtrl", false, 0, {}, 0x80},
        {"KC_Enter", false, 0, {"button 0 up"}, 0},                      // Ctrl was let go first
        {"KC_Enter", true, Bits::kAlt, {"button 1 down"}, 0},
        {"KC_Enter", false, Bits::kAlt, {"button 1 up"}, 0},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(std::string(s.key) + (s.press ? " down" : " up"));
        Key(emu, s.key, s.press, s.modifiers);
        // A step of 0 seconds handles the queue without moving an axis.
        emu->Update(0.0f);
        EXPECT_EQ(events.Take(), s.expected);
        EXPECT_EQ(emu->State().bytes[MouseState::kButtons], s.button0);
    }
}

TEST_F(EmuFixture, RepeatsNeverReachTheBindings)
{
    EmuDevice* emu = Open(InputDeviceIds::kMouseEmulator);
    ASSERT_TRUE(emu);
    // Both events would act but for the repeat flag: the arrow would have moved 300 * 0.25 = 75
    // units in the first half second, and KC_Enter comes with the Ctrl it needs.
    Key(emu, "KC_Right", true, 0, true);
    Key(emu, "KC_Enter", true, Bits::kCtrl, true);
    emu->Update(0.5f);
    emu->Update(0.5f);
    EXPECT_TRUE(events.Take().empty());
    EXPECT_EQ(emu->ButtonMask(), 0u);
}

TEST_F(EmuFixture, AFullQueueStartsOverFromACleanState)
{
    EmuDevice* emu = Open(InputDeviceIds::kMouseEmulator);
    ASSERT_TRUE(emu);
    // Puts one button down and one axis in motion, so that the reset has something to clear.
    Key(emu, "KC_Enter", true, Bits::kCtrl);
    Key(emu, "KC_Right", true);
    emu->Update(0.1f);
    EXPECT_EQ(events.Take(), (Lines{"button 0 down", "axis 0 3 3"}));
    // 254 more events fit; the next one empties the queue and leads it with a deactivation and an activation.
    for (int i = 0; i < EmuDevice::kQueueSize; ++i)
        Key(emu, "KC_Z", i % 2 == 0);
    // KC_Z has no built-in binding, so the loop fills the queue without events of its own. This
    // press is queued after the restart and must survive it.
    Key(emu, "KC_Enter", true, Bits::kAlt);
    emu->Update(0.1f);
    // The arrow moves once more, from 3 to 12, ahead of the deactivation. Button 0 is cleared
    // without a "button 0 up", so the deactivation is the one sign an observer gets that it is no
    // longer held.
    EXPECT_EQ(events.Take(), (Lines{"axis 0 12 9", "deactivated", "activated", "button 1 down"}));
    EXPECT_EQ(emu->ButtonMask(), 0x2u);
    EXPECT_EQ(emu->State().bytes[MouseState::kButtons], 0);
    // The reset clears buttons and directions but keeps the position, so the axis does not jump.
    EXPECT_EQ(emu->State().Word(MouseState::kPositions), 12);
    EXPECT_EQ(emu->State().Word(MouseState::kDeltas), 9);
    // The held arrow lost its direction: x stays.
    emu->Update(0.1f);
    EXPECT_TRUE(events.Take().empty());
}

TEST_F(EmuFixture, PropertiesOfRangePositionAndReturnToCentre)
{
    EmuDevice* mouse = Open(InputDeviceIds::kMouseEmulator);
    EmuDevice* joystick = Open(InputDeviceIds::kJoystickEmulator);
    ASSERT_TRUE(mouse && joystick);
    // The rows run in order on the same two devices, so later ones start from earlier results: the
    // mouse's 65535 is cut to 1000 by its new range, and -5 is then raised to 10. A new range
    // clamps the mouse's value but puts the joystick's at the centre, 500 for 0 to 1000. For
    // -32768 to 32767 the ends add up to -1, and half of that is cut to 0.
    struct Row
    {
        EmuDevice* device;
        InputProperty property;
        bool accepted;
        int axis;
        int32_t value;
    } rows[] = {
        {mouse, InputProperty(kPropAxisPosition, 0, 70000), true, 0, 65535},    // clamped into the range
        {mouse, InputProperty(kPropAxisRange, 0, 10, 1000), true, 0, 1000},     // the value clamped too
        {mouse, InputProperty(kPropAxisPosition, 0, -5), true, 0, 10},
        {mouse, InputProperty(kPropAxisPosition, 3, 5), false, 3, 0},           // the mouse has three positions
        {mouse, InputProperty(kPropAxisRange, 8, 0, 1), false, 0, 10},
        {joystick, InputProperty(kPropAxisRange, 1, 0, 1000), true, 1, 500},    // the value goes to the centre
        {joystick, InputProperty(kPropAxisPosition, 5, 7), true, 5, 0},         // axes 3-7 range 0 to 0
        {joystick, InputProperty(kPropAxisRange, 5, -100, 100), true, 5, 0},    // the middle of the range
        {joystick, InputProperty(kPropAxisRange, 6, -32768, 32767), true, 6, 0},
        {joystick, InputProperty(kPropAxisPosition, 5, 7), true, 5, 7},
        {joystick, InputProperty(kPropAutoRepeat, 0), false, 0, 32767},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.property.code) + " " + std::to_string(r.property.control.index));
        EXPECT_EQ(r.device->SetProperty(r.property), r.accepted);
        EXPECT_EQ(r.device->AxisValue(r.axis), r.value);
        // An accepted property is announced by one event with its code; a refused one must leave
        // the record empty.
        Lines expected;
        if (r.accepted)
            expected.push_back("property " + std::to_string(r.property.code));
        EXPECT_EQ(events.Take(), expected);
        // Where the position can be read back as a property, it has to agree with AxisValue.
        InputProperty position(kPropAxisPosition, static_cast<uint8_t>(r.axis));
        if (r.device->GetProperty(position))
        {
            EXPECT_EQ(position.first, r.value);
        }
    }
    // Positions take 4 bytes each, so axis 5 lies 20 bytes into them.
    EXPECT_EQ(joystick->State().Word(JoystickState::kPositions + 4 * 5), 7);
    ASSERT_TRUE(joystick->SetProperty(InputProperty(kPropAxisPosition, 5, 0)));   // its centre
    events.Take();

    // Released, the joystick's stick returns to the centre without passing it, unless property 8 is off.
    InputProperty centring;
    centring.code = kPropReturnToCentre;
    ASSERT_TRUE(joystick->GetProperty(centring));
    EXPECT_EQ(centring.direct, 1);
    Key(joystick, "KC_Right", true);
    joystick->Update(0.5f);
    joystick->Update(0.5f);
    Key(joystick, "KC_Right", false);
    joystick->Update(0.5f);
    // At 500 units/s² the distance is 250 t²: 62.5, 250 and 562.5, rounded to 63, 250 and 563 from
    // the centre 32767. The third update handles the release: the stick first goes out to 33330
    // and then turns back within the same update. The time runs on for the way back, from 1.5 s to
    // 2 s, which makes 250 * (4 - 2.25) = 437.5, hence -438.
    EXPECT_EQ(events.Take(), (Lines{"axis 0 32830 63", "axis 0 33017 187", "axis 0 33330 313", "axis 0 32892 -438"}));
    joystick->Update(0.5f);
    // From 2 s to 2.5 s the way back would be 562.5 units, but just 125 are left, so the stick
    // stops at the centre.
    EXPECT_EQ(events.Take(), (Lines{"axis 0 32767 -125"}));
    joystick->Update(0.5f);
    EXPECT_TRUE(events.Take().empty());

    // A range around 0 has its centre at 0.
    ASSERT_TRUE(joystick->SetProperty(InputProperty(kPropAxisRange, 1, -1000, 1000)));
    Key(joystick, "KC_Down", true);
    joystick->Update(0.5f);
    Key(joystick, "KC_Down", false);
    for (int i = 0; i < 4; ++i)
        joystick->Update(0.5f);
    // The release is handled after the stick has reached 250. The step back would be 250 * (1.5² -
    // 1²) = 312.5, which would pass 0, so it is cut to -250 and the remaining updates post
    // nothing.
    EXPECT_EQ(events.Take(), (Lines{"property 3", "axis 1 63 63", "axis 1 250 187", "axis 1 0 -250"}));

    centring.direct = 0;
    ASSERT_TRUE(joystick->SetProperty(centring));
    events.Take();
    Key(joystick, "KC_Left", true);
    joystick->Update(0.5f);
    Key(joystick, "KC_Left", false);
    joystick->Update(0.5f);
    joystick->Update(0.5f);
    // With the return off, the update that handles the release still brings the last outward step,
    // to 250 units from the centre, and the stick then stays at 32517.
    EXPECT_EQ(events.Take(), (Lines{"axis 0 32704 -63", "axis 0 32517 -187"}));
}

TEST_F(EmuFixture, EmulationFilesAreReadUntilOneIsComplete)
{
    // One file leaves the set incomplete, one completes it, one must stay unread after that, and
    // one has no section for the mouse.
    const std::string onlyButton = WriteFile("button.txt", "version 1.00\nMouseEmulator\n{\n  BC_1 = \"KC_B +ctrl\";\n}\n");
    const std::string complete = WriteFile("complete.txt", kCompleteMouse);
    const std::string unused = WriteFile("unused.txt", "version 1.00\nMouseEmulator\n{\n  BC_2 = \"KC_U\";\n}\n");
    const std::string joystickOnly = WriteFile("joystick.txt", "version 1.00\nJoystickEmulator\n{\n  BC_2 = \"KC_J\";\n}\n");
    struct Row
    {
        // The files are read in the order of the list. In the first row BC_1 alone is not enough
        // and the second file completes the set, so the third is not read and built-in bindings
        // such as KC_Left are not added.
        std::string files;
        std::vector<const char*> bound;
        std::vector<const char*> unbound;
    } rows[] = {
        {onlyButton + "," + complete + "," + unused, {"KC_B", "KC_Space", "KC_A", "KC_D", "KC_W", "KC_S"},
         {"KC_U", "KC_Left", "KC_Enter"}},
        // An incomplete file keeps its bindings beside the built-in ones; missing files and files without the
        // section count as incomplete.
        {onlyButton, {"KC_B", "KC_Enter", "KC_Left"}, {}},
        {folder.Path("missing.txt") + "," + joystickOnly, {"KC_Enter", "KC_Left"}, {"KC_J"}},
        {"", {"KC_Enter", "KC_Left"}, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.files);
        // A row needs a new emulator, because the files are read when one is made. The option
        // given here replaces the one from the row before.
        EmuDevice* emu = Open(InputDeviceIds::kMouseEmulator, "-InputEmulation=" + row.files);
        ASSERT_TRUE(emu);
        // Compares key codes alone, so modifiers and the bound button or axis play no part.
        auto bound = [&](const char* key) {
            for (EmuBinding b : emu->Bindings())
                if (B::Key(b) == ::Key(key))
                    return true;
            return false;
        };
        for (const char* key : row.bound)
            EXPECT_TRUE(bound(key)) << key;
        for (const char* key : row.unbound)
            EXPECT_FALSE(bound(key)) << key;
    }
    // The bindings of both files are in force.
    EmuDevice* emu = Open(InputDeviceIds::kMouseEmulator, "-InputEmulation=" + onlyButton + "," + complete);
    ASSERT_TRUE(emu);
    EXPECT_EQ(emu->Acceleration(0), 300);
    Key(emu, "KC_B", true, Bits::kCtrl);
    Key(emu, "KC_D", true);
    Key(emu, "KC_Space", true);
    emu->Update(0.2f);
    // In 0.2 s at 300 units/s² the axis moves 150 * 0.04 = 6. KC_B with Ctrl and KC_Space both
    // press button 0, and the second press posts nothing because the button is already down.
    EXPECT_EQ(events.Take(), (Lines{"button 0 down", "axis 0 6 6"}));
}

TEST_F(EmuFixture, BadItemsAreSkippedAndTheOthersStand)
{
    EmuDevice* emu = Open(InputDeviceIds::kJoystickEmulator);
    ASSERT_TRUE(emu);
    const size_t builtIn = emu->Bindings().size();
    const std::string longKey = "KC_" + std::string(300, 'Q');
    struct Row
    {
        std::string item;
        bool added;
    } rows[] = {
        {"BC_3 = \"KC_B\";", true},
        {"BC_3 = \"KC_B junk ?\";", true},              // stray text is skipped, the binding stands
        {"BC_40 = \"KC_B\";", false},                    // no such button
        {"BC_3 = \"" + longKey + "\";", false},          // no such key
        {"BC_3 = \"+ctrl\";", false},                    // no key at all
        {"AC_9 = \"KC_B inc 10\";", false},              // no axis named
        {"AC_Z = \"KC_B inc 99999999999\";", true},      // the number is dropped
        {"PC_1 = \"KC_B -1\";", false},                  // a hat angle below 0
        {"PC_1 = \"KC_B 99999\";", false},
        {"PC_1 = \"KC_B 36000\";", false},
        {"PC_1 = \"KC_B\";", false},                      // no angle
        {"PC_1 = \"KC_B 35999\";", true},
        {"PC_2 = \"KC_B SW\";", true},
        {"PC_5 = \"KC_B N\";", false},
        {"AC_X = \"KC_B inc 10\";", true},
    };
    // The count runs on from row to row, because a load adds to the bindings that are there. The
    // same binding loaded twice counts twice, as the first two rows show.
    size_t expected = builtIn;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.item.substr(0, 40));
        const std::string text = "version 1.00\nJoystickEmulator\n{\n  " + row.item + "\n}\n";
        // The result is false even for rows that add a binding, so it does not tell whether the
        // item was taken; the count does.
        EXPECT_FALSE(emu->LoadBindingsFromText(text.data(), text.size(), "bad.txt"));
        expected += row.added ? 1 : 0;
        EXPECT_EQ(emu->Bindings().size(), expected);
    }
    // Broken files and files without the section add nothing.
    for (const char* text : {"version 1.00\nJoystickEmulator\n{\n BC_1 = \"KC_A\"", "version 1.00\nMouseEmulator\n{\n}\n", ""})
    {
        // In the first text the BC_1 item is well formed, but without the closing bracket the
        // section adds nothing at all.
        EXPECT_FALSE(emu->LoadBindingsFromText(text, std::strlen(text), "broken.txt"));
        EXPECT_EQ(emu->Bindings().size(), expected);
    }
    // Multiple names in one item, children as the value; the mouse takes buttons 0-4 and axes 0-2 only.
    EmuDevice* mouse = Open(InputDeviceIds::kMouseEmulator);
    ASSERT_TRUE(mouse);
    const size_t mouseBuiltIn = mouse->Bindings().size();
    // Three bindings come of this text: the quoted pair of names gives one for each button, and
    // the AC_Z item, its value spread over children, gives the third. BC_6, AC_RX and PC_1 name
    // controls the mouse does not have.
    const char text[] = "version 1.00\nMouseEmulator\n{\n"
                        "  \"BC_Middle BC_X2\" = \"KC_M\";\n"
                        "  BC_6 = \"KC_M\";\n"
                        "  AC_RX = \"KC_M inc\";\n"
                        "  PC_1 = \"KC_M N\";\n"
                        "  AC_Z { Key = \"KC_M\"; Way = inc; Speed = 50; }\n"
                        "}\n";
    EXPECT_FALSE(mouse->LoadBindingsFromText(text, sizeof text - 1, "mouse.txt"));
    EXPECT_EQ(mouse->Bindings().size(), mouseBuiltIn + 3);
    // The 50 given by Speed replaces the built-in 120 of this axis.
    EXPECT_EQ(mouse->Acceleration(2), 50);
}

TEST_F(EmuFixture, HatsTakeAnglesOnPressAndCentreOnRelease)
{
    // The direction may stand before the key or after it. PC_3 and PC_4 share one item, so a
    // single press of KC_J with Shift turns both hats.
    const std::string file = WriteFile("hat.txt", "version 1.00\nJoystickEmulator\n{\n"
                                                  "  PC_1 = \"NE KC_H\";\n"
                                                  "  PC_2 = \"KC_G 35999\";\n"
                                                  "  \"PC_3 PC_4\" = \"KC_J W +shift\";\n"
                                                  "}\n");
    EmuDevice* emu = Open(InputDeviceIds::kJoystickEmulator, "-InputEmulation=" + file);
    ASSERT_TRUE(emu);
    Key(emu, "KC_H", true);
    emu->Update(0.0f);
    EXPECT_EQ(events.Take(), (Lines{"hat 0 4500"}));
    EXPECT_EQ(emu->State().Word(JoystickState::kHats), 4500);
    // Three events wait in the queue and one update handles them in order, so hat 0 is centred
    // before the others turn. W is six steps of 45 degrees from N, 6 * 4500 = 27000. Of the two
    // hats on KC_J, hat 3 is posted before hat 2.
    Key(emu, "KC_H", false);
    Key(emu, "KC_G", true);
    Key(emu, "KC_J", true, Bits::kShift);
    emu->Update(0.0f);
    // Angles are kept in whole degrees.
    EXPECT_EQ(events.Take(), (Lines{"hat 0 -1", "hat 1 35900", "hat 3 27000", "hat 2 27000"}));
    InputDeviceInfo info;
    emu->GetInfo(info);
    // The joystick reports no hats with its built-in bindings; the four bound by the file appear
    // as bits 0 to 3.
    EXPECT_EQ(info.hatMask, 0xFu);
    EXPECT_EQ(info.hatCount, 4);
}

TEST_F(EmuFixture, HugeAccelerationsStayInTheRange)
{
    // 0x7FFFFFFF is the largest acceleration a signed 32-bit number holds. AC_RX stands for an
    // axis whose range starts as 0 to 0.
    const std::string file = WriteFile("fast.txt", "version 1.00\nJoystickEmulator\n{\n"
                                                   "  AC_X = \"KC_D inc 0x7FFFFFFF\";\n"
                                                   "  AC_X = \"KC_A dec\";\n"
                                                   "  AC_RX = \"KC_R inc 0x7FFFFFFF\";\n"
                                                   "  BC_1 = \"KC_Space\";\n"
                                                   "  AC_Y = \"KC_W dec\";\n"
                                                   "  AC_Y = \"KC_S inc\";\n"
                                                   "}\n");
    EmuDevice* emu = Open(InputDeviceIds::kJoystickEmulator, "-InputEmulation=" + file);
    ASSERT_TRUE(emu);
    EXPECT_EQ(emu->Acceleration(0), INT32_MAX);
    Key(emu, "KC_D", true);
    Key(emu, "KC_R", true);   // axis 3 has no range until one is written
    emu->Update(0.1f);
    for (int i = 0; i < 5; ++i)
        emu->Update(3.0f);
    // After 0.1 s the distance is already about 10.7 million units, so the first update takes the
    // axis to the end of its range, 65535 - 32767 = 32768 away, and the later ones post nothing.
    EXPECT_EQ(events.Take(), (Lines{"axis 0 65535 32768"}));
    Key(emu, "KC_D", false);
    Key(emu, "KC_A", true);
    // The release of KC_D and the press of KC_A fall in the same update, so one event takes the
    // axis across the whole range without a stop at the centre.
    emu->Update(0.1f);
    for (int i = 0; i < 5; ++i)
        emu->Update(3.0f);
    EXPECT_EQ(events.Take(), (Lines{"axis 0 0 -65535"}));
    // The new range puts axis 3 at its centre, 2147483647 / 2 = 1073741823.
    InputProperty range(kPropAxisRange, 3, 0, INT32_MAX);
    ASSERT_TRUE(emu->SetProperty(range));
    // Letting go and pressing again starts the movement anew. After 3 s the distance would be
    // about 9.66 thousand million units, more than 32 bits hold, so it has to be limited to the
    // range before it becomes a 32-bit integer. The step is then 2147483647 - 1073741823 =
    // 1073741824.
    Key(emu, "KC_R", false);
    Key(emu, "KC_R", true);
    for (int i = 0; i < 5; ++i)
        emu->Update(3.0f);
    EXPECT_EQ(events.Take(), (Lines{"property 3", "axis 3 2147483647 1073741824"}));
}

TEST_F(EmuFixture, EachBadItemLogsOneLineNamingTheFileAndTheItem)
{
    EmuDevice* emu = Open(InputDeviceIds::kJoystickEmulator);
    ASSERT_TRUE(emu);
    const std::string text = "version 1.00\nJoystickEmulator\n{\n"
                             "  BC_3 = \"KC_B\";\n"                                 // good: no line
                             "  BC_40 = \"KC_B\";\n"
                             "  BC_4 = \"KC_" + std::string(300, 'Q') + "\";\n"
                             "  AC_Z = \"KC_B inc 99999999999 0x100000000\";\n"    // two faults, one line
                             "  PC_1 = \"KC_B -1\";\n"
                             "  PC_2 = \"KC_B 99999\";\n"
                             "  BC_5 = \"KC_B ? !\";\n"
                             "}\n";
    const std::string log = folder.Path("emulation.log");
    // EXPECT_EXIT runs this block in a child process, so the log started there and the bindings
    // loaded there do not touch this process. The test can check just the exit code and the log
    // file that the child leaves behind.
    EXPECT_EXIT(
        {
            Options options;
            options.Parse(Options::kDefaultOptions);
            options.Parse(("-LogFile=" + log).c_str());
            Log::Start(options);
            emu->LoadBindingsFromText(text.data(), text.size(), "bad.emulation.txt");
            emu->LoadBindings(folder.Path("missing.txt").c_str());
            Log::End();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> lines;
    std::istringstream in(folder.Read("emulation.log"));
    // Cuts a matching line down to its message. The search for ": " starts at the InputEmulation
    // tag, so a colon before the tag is not taken for the separator, and the ": " inside a message
    // comes too late to matter.
    for (std::string line; std::getline(in, line);)
        if (line.find("emulation file") != std::string::npos)
            lines.push_back(line.substr(line.find(": ", line.find("InputEmulation")) + 2));
    // getline stops at \n, so the \r of a Windows line end is still there and would spoil the
    // comparison.
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    // A faulty item gives one line however many faults it has: AC_Z has two numbers that do not
    // fit and names the first, and BC_5 has two stray characters. The unknown key is cut to 48
    // characters, KC_ and 45 of its 300 Qs, before the dots. The file that cannot be read is
    // reported without an item.
    EXPECT_EQ(lines, (Lines{
                         "The emulation file \"bad.emulation.txt\", item \"BC_40\": no button \"BC_40\" on this emulator",
                         "The emulation file \"bad.emulation.txt\", item \"BC_4\": unknown key \"KC_" +
                             std::string(45, 'Q') + "...\"",
                         "The emulation file \"bad.emulation.txt\", item \"AC_Z\": the number \"99999999999\" does not fit 32 bits",
                         "The emulation file \"bad.emulation.txt\", item \"PC_1\": a hat angle outside 0 to 35999",
                         "The emulation file \"bad.emulation.txt\", item \"PC_2\": a hat angle outside 0 to 35999",
                         "The emulation file \"bad.emulation.txt\", item \"BC_5\": text that is no binding word in its value",
                         "Cannot read the emulation file \"" + folder.Path("missing.txt") + "\"",
                     }));
}
