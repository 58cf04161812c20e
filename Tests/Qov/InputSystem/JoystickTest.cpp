/*
 * Tests the joystick device against a virtual SDL joystick whose axes, buttons and hat are set by
 * hand. A test sets raw values on the SDL side, then runs one Frame, in which the input system
 * polls the joystick, updates the device's state and posts an event for each change. Results are
 * read both from the recorded events and from the state block. Raw values have no effect on the
 * device until a Frame has run.
 */
#include "InputFixture.h"

#include "Qov/Platform/SystemInput.h"

using namespace InputTest;
namespace Bits = Qov::InputEventBits;

namespace InputTest
{
    // A virtual joystick of six axes, eight buttons and one hat, as the first joystick.
    class JoystickFixture : public InputFixture
    {
    protected:
        // The joystick is attached before the input system starts, so it is there when devices are
        // looked up. A failed assertion skips the test body but still runs TearDown, which
        // therefore checks its pointers.
        void SetUp() override
        {
            InputFixture::SetUp();
            ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
            index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 8, 1);
            // Has to be the first index, since the tests ask for kJoystick1; another joystick on
            // the machine would take that place.
            ASSERT_EQ(index, 0) << SDL_GetError();
            // The fixture's own handle, needed by the SDL calls that set virtual axes, buttons and
            // hats.
            stick = SDL_JoystickOpen(index);
            ASSERT_NE(stick, nullptr);
            OpenWindow();
            ASSERT_TRUE(input.Init(core));
            joystick = input.GetDevice(InputDeviceIds::kJoystick1);
            ASSERT_NE(joystick, nullptr);
            joystick->AddObserver(&events, 0);
        }

        // Gives the device back before the input system shuts down, and keeps SDL's joystick part
        // running until the device, the input system and the virtual joystick are gone.
        void TearDown() override
        {
            if (joystick)
                joystick->Release();
            InputFixture::TearDown();
            Detach();
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        }

        // A test may call this early to simulate unplugging; the cleared handle turns the call in
        // TearDown into a no-op.
        void Detach()
        {
            if (stick)
            {
                SDL_JoystickClose(stick);
                stick = nullptr;
                SDL_JoystickDetachVirtual(index);
            }
        }

        // Clears first, so the recorder holds the events of this update alone. The seconds drive
        // the button repeat.
        void Frame(float seconds)
        {
            events.events.clear();
            input.Update(seconds);
        }

        // Each axis takes four bytes, so axis 7 is read 28 bytes after the start of the positions.
        int32_t Position(int axis) { return joystick->State().Word(JoystickState::kPositions + 4 * size_t(axis)); }

        int index = -1;
        SDL_Joystick* stick = nullptr;
        InputDevice* joystick = nullptr;
        RawRecorder events;
    };
}

TEST_F(JoystickFixture, ItIsDescribedFromTheSystemsCapabilities)
{
    InputDeviceInfo info;
    joystick->GetInfo(info);
    EXPECT_EQ(info.kind, kInputJoystick);
    EXPECT_EQ(std::string(info.name.Text()), "Joystick1");
    EXPECT_EQ(std::string(info.description.Text()), SDL_JoystickName(stick));
    EXPECT_EQ(info.capabilities, 0x7C003E01u);
    EXPECT_EQ(info.buttonCount, 8);
    EXPECT_EQ(info.buttonMask, 0xFFu);
    EXPECT_EQ(info.axisCount, 6);
    // 0xE7 is binary 11100111: bits 3 and 4 are clear, so the six axes do not have consecutive
    // numbers.
    EXPECT_EQ(info.axisMask, 0xE7u);   // X, Y, Z, RZ, U, V
    EXPECT_EQ(info.hatCount, 1);
    EXPECT_EQ(input.GetDevice(InputDeviceIds::kJoystick2), nullptr);
    EXPECT_EQ(input.FindDeviceKind(InputDeviceIds::kJoystick1), kInputJoystick);
}

TEST_F(JoystickFixture, AxesAreScaledIntoTheirRangeAndRounded)
{
    // The raw range of 65536 values is stretched over the axis range and rounded to the nearest
    // step. For 0..1000, raw 100 lies 32868 steps above the bottom, and 32868 * 1000 / 65535 is
    // about 501.5, giving 502. For -1..1, raw 16000 gives about 1.49 steps and stays at 0, while
    // 16500 gives about 1.50 and just reaches 1. In the symmetric range raw -1 maps to 0 and raw 0
    // to 1.
    struct Row
    {
        int32_t minimum, maximum;
        int16_t raw;
        int32_t expected;
    } rows[] = {{-32767, 32767, -32768, -32767}, {-32767, 32767, 32767, 32767}, {-32767, 32767, 0, 1},
                {-32767, 32767, -1, 0},          {0, 1000, -32768, 0},          {0, 1000, 0, 500},
                {0, 1000, 100, 502},             {0, 1000, 32767, 1000},        {-1, 1, 16000, 0},
                {-1, 1, 16500, 1}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.minimum) + ".." + std::to_string(r.maximum) + " raw " + std::to_string(r.raw));
        // These are the device's axis numbers; the loop below uses SDL's numbers for the same
        // three axes.
        for (uint8_t axis : {0, 5, 7})
            ASSERT_TRUE(joystick->SetProperty(InputProperty(kPropAxisRange, axis, r.minimum, r.maximum)));
        // System axes X, R (our RZ, 5) and V (7).
        for (int system : {0, 3, 5})
            SDL_JoystickSetVirtualAxis(stick, system, r.raw);
        Frame(0.01f);
        EXPECT_EQ(Position(0), r.expected);
        EXPECT_EQ(Position(5), r.expected);
        EXPECT_EQ(Position(7), r.expected);
        EXPECT_EQ(Position(3), 0);   // not in the axis mask
        EXPECT_EQ(Position(4), 0);
    }
    // Each moved axis posts its position and delta, in axis order.
    for (uint8_t axis : {0, 5, 7})
        ASSERT_TRUE(joystick->SetProperty(InputProperty(kPropAxisRange, axis, -32767, 32767)));
    SDL_JoystickSetVirtualAxis(stick, 0, 0);
    SDL_JoystickSetVirtualAxis(stick, 3, 0);
    SDL_JoystickSetVirtualAxis(stick, 5, 0);
    // Settles every axis at raw 0, which is position 1 in this range, so the next frame reports
    // just the two new moves.
    Frame(0.01f);
    SDL_JoystickSetVirtualAxis(stick, 1, 32767);
    SDL_JoystickSetVirtualAxis(stick, 5, -32768);
    Frame(0.01f);
    // Fatal, because the lines below index both events.
    ASSERT_EQ(events.events.size(), 2u);
    EXPECT_EQ(events.events[0].code, Bits::kAxis | kInputJoystick);
    EXPECT_EQ(events.events[0].index, 1);
    EXPECT_EQ(events.events[0].value, 32767);
    // From the resting position 1 to 32767 is 32766, not 32767. Axis 7 likewise falls from 1 to
    // -32767, a change of -32768.
    EXPECT_EQ(events.events[0].delta, 32766);
    EXPECT_EQ(events.events[1].index, 7);
    EXPECT_EQ(events.events[1].value, -32767);
    EXPECT_EQ(events.events[1].delta, -32768);
    // The state keeps the last change as well; offset 4 is the slot of axis 1.
    EXPECT_EQ(joystick->State().Word(JoystickState::kDeltas + 4), 32766);
}

TEST_F(JoystickFixture, HatAnglesAndCentre)
{
    Frame(0.01f);
    // Centred is -1 because 0 already means up.
    EXPECT_EQ(joystick->State().Word(JoystickState::kHats), -1);
    // Angles are hundredths of a degree, clockwise from up: right is 90 degrees, so 9000. Each row
    // differs from the one before, so each frame must post exactly one event.
    struct Row
    {
        uint8_t hat;
        int32_t angle;
    } rows[] = {{SDL_HAT_UP, 0},           {SDL_HAT_RIGHTUP, 4500},  {SDL_HAT_RIGHT, 9000}, {SDL_HAT_RIGHTDOWN, 13500},
                {SDL_HAT_DOWN, 18000},     {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000}, {SDL_HAT_LEFTUP, 31500},
                {SDL_HAT_CENTERED, -1}};
    for (const Row& r : rows)
    {
        SDL_JoystickSetVirtualHat(stick, 0, r.hat);
        Frame(0.01f);
        ASSERT_EQ(events.events.size(), 1u) << int(r.hat);
        EXPECT_EQ(events.events[0].code, Bits::kHat | kInputJoystick);
        EXPECT_EQ(events.events[0].value, r.angle);
        EXPECT_EQ(joystick->State().Word(JoystickState::kHats), r.angle);
    }
    // The hat has not moved since the last row, so nothing is posted.
    Frame(0.01f);
    EXPECT_TRUE(events.events.empty());
}

TEST_F(JoystickFixture, ButtonsPressReleaseAndRepeatOnFrameTime)
{
    // The interval is in milliseconds while frames are in seconds: 100 is reached by frames adding
    // up to 0.1.
    ASSERT_TRUE(joystick->SetProperty([] {
        InputProperty p;
        p.code = kPropRepeatInterval;
        p.direct = 100;
        return p;
    }()));
    // Time gathers only while repeat is on: the 0.5 frame counts for nothing, then 0.06 and 0.05
    // pass 0.1 and give one repeat. The timer starts over, gathers 0.06, and the release in a
    // frame of 0.3 posts the release alone.
    struct Step
    {
        int button;        // -1: leave the buttons as they are
        bool down;
        float frame;
        bool autoRepeat;
        std::vector<uint32_t> codes;   // the events' codes without the kind
    } steps[] = {
        {2, true, 0.05f, false, {Bits::kControl | Bits::kPressed}},
        {-1, false, 0.5f, false, {}},                                       // repeat off: nothing
        {-1, false, 0.06f, true, {}},
        {-1, false, 0.05f, true, {Bits::kControl | Bits::kPressed | Bits::kRepeated}},
        {-1, false, 0.06f, true, {}},
        {2, false, 0.3f, true, {Bits::kControl | Bits::kReleased}},
        // A new press does not restart the timer: 0.06 was left on it.
        {2, true, 0.01f, true, {Bits::kControl | Bits::kPressed}},
        {-1, false, 0.05f, true, {Bits::kControl | Bits::kPressed | Bits::kRepeated}},
    };
    int n = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(n++);
        InputProperty repeat;
        repeat.code = kPropAutoRepeat;
        repeat.direct = s.autoRepeat ? 1 : 0;
        // Set before the frame, so the step's own time already falls under the new setting.
        ASSERT_TRUE(joystick->SetProperty(repeat));
        if (s.button >= 0)
            SDL_JoystickSetVirtualButton(stick, s.button, s.down ? SDL_PRESSED : SDL_RELEASED);
        Frame(s.frame);
        std::vector<uint32_t> codes;
        for (const InputEvent& e : events.events)
        {
            // Takes the device kind out of the code, so the table can list the action bits alone.
            codes.push_back(e.code & ~Bits::kKindMask);
            EXPECT_EQ(e.index, 2);
        }
        EXPECT_EQ(codes, s.codes);
    }
    // A held button is stored as 0x80 in its own byte; the last steps left button 2 down.
    EXPECT_EQ(joystick->State().bytes[JoystickState::kButtons + 2], 0x80);
}

TEST_F(JoystickFixture, PropertiesAndAFailedQuery)
{
    // The values before anything is set: an interval of 330 and repeat off.
    InputProperty interval;
    interval.code = kPropRepeatInterval;
    ASSERT_TRUE(joystick->GetProperty(interval));
    EXPECT_EQ(interval.direct, 330);
    InputProperty repeat;
    repeat.code = kPropAutoRepeat;
    ASSERT_TRUE(joystick->GetProperty(repeat));
    EXPECT_EQ(repeat.direct, 0);
    InputProperty range(kPropAxisRange, 6);
    ASSERT_TRUE(joystick->GetProperty(range));
    EXPECT_EQ(range.first, -32767);
    EXPECT_EQ(range.second, 32767);
    // Axis numbers run from 0 to 7, so 8 is the first one refused.
    InputProperty beyond(kPropAxisRange, 8);
    EXPECT_FALSE(joystick->GetProperty(beyond));

    events.events.clear();
    ASSERT_TRUE(joystick->SetProperty(InputProperty(kPropAxisThreshold, 0, 1200)));
    InputProperty zone(kPropAxisThreshold, 0);
    ASSERT_TRUE(joystick->GetProperty(zone));
    EXPECT_EQ(zone.first, 1200);
    ASSERT_TRUE(joystick->SetProperty(InputProperty(kPropAxisPosition, 2, 77)));
    // Writing a position changes the state at once, with no Frame in between.
    EXPECT_EQ(Position(2), 77);
    EXPECT_EQ(events.events.size(), 2u);   // dead zone and position each report their change
    // A joystick refuses these two properties and says so by returning false.
    EXPECT_FALSE(joystick->SetProperty(InputProperty(kPropReturnToCentre, 0, 1)));
    EXPECT_FALSE(joystick->SetProperty(InputProperty(kPropLockState, KeyCodes::kCapsLock, 1)));

    // Detached: the query fails, the state stays and nothing is posted; the dead zone can no longer be written.
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    Frame(0.01f);
    // Taken after the last successful poll, to compare with the state once the joystick is gone.
    const int32_t before = Position(0);
    Detach();
    Frame(0.01f);
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(Position(0), before);
    EXPECT_FALSE(joystick->SetProperty(InputProperty(kPropAxisThreshold, 0, 5)));
    InputDeviceInfo info;
    joystick->GetInfo(info);
    // The lowest capability bit follows the connection: it is set in the 0x7C003E01 of an attached
    // joystick and clear here.
    EXPECT_EQ(info.capabilities & 1, 0u);
}
