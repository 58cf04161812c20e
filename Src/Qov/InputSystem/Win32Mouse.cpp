/*
 * Turns window messages into input events for the system mouse and keeps a polled state beside
 * them. A hook on the host window passes messages to a handler, which measures client coordinates
 * against m_last, moves the clamped axis positions and posts axis or button events. Moves and
 * wheel turns also add up in m_accumulated until Update copies the sums into the state and clears
 * them. Activation and window changes set m_last and the positions to the centre of the client
 * rectangle. The hook holds a plain pointer to this object, so it has to be removed before the
 * object goes.
 */
#include "Qov/InputSystem/InputClock.h"
#include "Qov/InputSystem/InputDriverWin32.h"

#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/Platform/KeyState.h"
#include "Qov/Platform/SystemInput.h"

#include <cstdlib>

namespace Qov
{
    using namespace Platform;
    namespace Bits = InputEventBits;

    namespace
    {
        // The value comes in as 64 bits so that callers can add a position and a delta without
        // overflow: 2147483647 plus 10 arrives as 2147483657 and leaves as the maximum. Once both
        // tests have passed, the value fits the narrowing cast.
        int32_t ClampMouseAxis(int64_t value, int32_t minimum, int32_t maximum)
        {
            if (value < minimum)
                return minimum;
            if (value > maximum)
                return maximum;
            return static_cast<int32_t>(value);
        }
    }

    // The number of a registered message is known only at run time, so HandleMessage compares it
    // in the default branch and not in a case label.
    uint32_t Win32Mouse::RollMessage() { return SystemInput::RegisterMessage("MSWHEEL_ROLLMSG"); }

    Win32Mouse::Win32Mouse(InputDriver* driver, HostWindow* window)
        : InputDeviceWin32(InputDeviceIds::kSystemMouse, kInputMouse, driver, window)
    {
        InputDeviceInfo info;
        Describe(info);
        // Both flags come from the description that GetInfo also hands out: three axes mean a
        // wheel, and a count of five buttons passes the test where three does not.
        m_hasWheel = info.axisCount >= 3;
        m_hasExtraButtons = info.buttonCount >= 4;
        SetDoubleClickTime(SystemInput::GetDoubleClickTime());
        if (m_window)
        {
            m_window->AddMessageHook(&Win32Mouse::OnMessage, this);
            m_hooked = true;
        }
        // The window may be active already, so activation is tried here without waiting for a
        // message. Activate does nothing if the window is absent, inactive or minimised.
        Activate(GetHandTime());
    }

    Win32Mouse::~Win32Mouse()
    {
        // The deactivation event goes out first; then the hook is removed, so that no later
        // message reaches a destroyed object.
        Deactivate(GetHandTime());
        EmergencyRelease();
    }

    // Removes the hook and nothing else. Clearing m_hooked makes a second call harmless, which
    // matters because the destructor calls this too.
    void Win32Mouse::EmergencyRelease()
    {
        if (m_hooked && m_window)
            m_window->RemoveMessageHook(this);
        m_hooked = false;
    }

    void Win32Mouse::Describe(InputDeviceInfo& info)
    {
        info.kind = kInputMouse;
        info.identifier = InputDeviceIds::kSystemMouse;
        info.name.Assign("Mouse");
        info.description.Assign("System mouse");
        // The lowest bit follows the presence of a mouse; the other bits are fixed.
        info.capabilities = 0xDC000000u | (SystemInput::MousePresent() ? 1u : 0u);
        uint32_t major = 0, minor = 0;
        // A failed version query counts as an older system and gives three buttons. The masks hold
        // one bit per button or axis, so 0x1F goes with five and 0x07 with three.
        const bool fiveButtons = SystemInput::GetSystemVersion(major, minor) && major >= 5;
        info.buttonCount = fiveButtons ? 5 : 3;
        info.buttonMask = fiveButtons ? 0x1F : 0x07;
        const bool wheel = SystemInput::WheelPresent();
        info.axisCount = wheel ? 3 : 2;
        info.axisMask = wheel ? 0x7 : 0x3;
        info.hatCount = 0;
        info.hatMask = 0;
    }

    void Win32Mouse::GetInfo(InputDeviceInfo& info) const { Describe(info); }

    // Takes the middle of the client rectangle as the new place and returns a mask of the axes
    // whose position changed, bit 0 for x and bit 1 for y. With an 800 by 600 client area at 0, 0
    // and a position of 400, 120, the place becomes 400, 300 and the result is 2. Nothing is
    // posted here: the caller hands the mask to PostCentre when the event may go out.
    uint32_t Win32Mouse::Centre()
    {
        if (!m_window)
            return 0;
        int x = 0, y = 0, w = 0, h = 0;
        m_window->GetClientRect(x, y, w, h);
        m_last[0] = x + w / 2;
        m_last[1] = y + h / 2;
        uint32_t changed = 0;
        for (int axis = 0; axis < 2; ++axis)
        {
            if (Position(axis) != m_last[axis])
                changed |= 1u << axis;
            SetPosition(axis, m_last[axis]);
        }
        return changed;
    }

    void Win32Mouse::PostCentre(uint32_t axes, uint64_t time)
    {
        // Whoever follows the pointer takes the new place now, in order with the moves and clicks around it: an
        // axis the pointer does not move afterwards would otherwise keep the old one, and the next click would land
        // there. The pointer itself did not move, so the event moves nothing (no delta): the title and the menus,
        // which wake at a move, stay as they are.
        for (int axis = 0; axis < 2; ++axis)
            if (axes & (1u << axis))
                PostAxis(axis, 0, time);
    }

    void Win32Mouse::Activate(uint64_t time)
    {
        if (!m_window || !m_window->IsActive() || m_window->IsMinimised())
            return;
        // The centre's place goes out after the activation, when its followers listen again.
        const uint32_t changed = Centre();
        // Refreshes the polled buttons and empties the gathered deltas before listeners hear of
        // the activation.
        Update(0.0f);
        InputEvent event;
        event.code = Bits::kActivated;
        event.time = time;
        PostEvent(event);
        PostCentre(changed, time);
    }

    // Unlike Activate, this does not look at the window, so it also works while the window is
    // being destroyed. Listeners can receive the event more than once, for instance at the loss of
    // activation and again at the destroy message.
    void Win32Mouse::Deactivate(uint64_t time)
    {
        SystemInput::SetArrowCursor();
        SystemInput::ShowCursor(true);
        InputEvent event;
        event.code = Bits::kDeactivated;
        event.time = time;
        PostEvent(event);
    }

    // The position is clamped but the delta is passed on whole, so motion can still be felt at the
    // edge: with a maximum of 799, a position of 795 and a delta of 10, the event carries position
    // 799 and delta 10. The position is set first because PostAxis reads it back.
    void Win32Mouse::MoveAxis(int axis, int32_t delta, uint64_t time)
    {
        const int32_t position = ClampMouseAxis(int64_t(Position(axis)) + delta, m_minimum[axis], m_maximum[axis]);
        SetPosition(axis, position);
        PostAxis(axis, delta, time);
        // The sum is made in unsigned arithmetic, where overflow wraps; signed overflow would be
        // undefined.
        m_accumulated[axis] = static_cast<int32_t>(static_cast<uint32_t>(m_accumulated[axis]) + static_cast<uint32_t>(delta));
    }

    void Win32Mouse::PostAxis(int axis, int32_t delta, uint64_t time)
    {
        InputEvent event;
        event.code = Bits::kAxis;
        event.index = static_cast<uint8_t>(axis);
        event.value = Position(axis);
        event.delta = delta;
        event.time = time;
        PostEvent(event);
    }

    // The delta is widened before its absolute value is taken, since that of the smallest 32-bit
    // number does not fit 32 bits. Dropped deltas are not saved up: with a threshold of 120, two
    // turns of 60 move nothing.
    void Win32Mouse::Wheel(int32_t delta, uint64_t time)
    {
        // Deltas smaller than the wheel's threshold are dropped.
        if (delta == 0 || std::llabs(int64_t(delta)) < m_threshold[2])
            return;
        MoveAxis(2, delta, time);
    }

    void Win32Mouse::Button(int button, bool pressed, int64_t place, uint64_t time)
    {
        // The button changed where the pointer stands, which is not always where the last move left it: the window
        // may have taken its centre since (an activation, a move, a resize) while the pointer stayed put. The mouse
        // goes there without a move of its own (the hand did not move it) and the event says where.
        const int32_t at[2] = {LowWordSigned(place), HighWordSigned(place)};
        for (int axis = 0; axis < 2; ++axis)
        {
            // If the window took its centre at 400 and the click comes at 410, the position shifts
            // by 10 with no axis event and nothing added to m_accumulated. Storing the place in
            // m_last keeps the next move from counting those 10 again.
            const int32_t delta = at[axis] - m_last[axis];
            if (delta != 0)
                SetPosition(axis, ClampMouseAxis(int64_t(Position(axis)) + delta, m_minimum[axis], m_maximum[axis]));
            m_last[axis] = at[axis];
        }
        InputEvent event;
        event.code = Bits::kControl | (pressed ? Bits::kPressed : Bits::kReleased);
        event.index = static_cast<uint8_t>(button);
        event.digital = pressed ? 0xFF : 0;
        // The event carries the clamped axis positions, not the raw coordinates of the message.
        event.SetPointer(Position(0), Position(1));
        event.time = time;
        PostEvent(event);
    }

    // Static entry point for the hook; data is the object pointer given to AddMessageHook.
    bool Win32Mouse::OnMessage(void* data, const HostMessage& message, int64_t& result)
    {
        return static_cast<Win32Mouse*>(data)->HandleMessage(message, result);
    }

    // Returns true where the mouse answers the message itself, as for the close command, the extra
    // buttons and the registered wheel message, and false where it merely observes.
    bool Win32Mouse::HandleMessage(const HostMessage& m, int64_t& result)
    {
        // Everything the message brings happened when the message did: a click is timed as it was made, not as
        // the frame that read it ran.
        const uint64_t t = GetHandTimeAt(m.time);
        switch (m.message)
        {
        case kMsgActivate:
            // The activation state is in the low word, so the high word is masked off before the
            // comparison.
            if ((m.first & 0xFFFF) != kActivateInactive)
                Activate(t);
            else
                Deactivate(t);
            return false;
        case kMsgDestroy:
            Deactivate(t);
            return false;
        case kMsgMove:
        case kMsgSize:
        case HostWindow::kMsgStyleChanged:
            // Moving, resizing or restyling can shift the client centre, so it is taken anew; axes
            // whose position stayed the same get no event.
            PostCentre(Centre(), t);
            return false;
        case kMsgSysCommand:
            // Windows uses the low four bits of a system command itself, so they are masked off
            // before the comparison.
            if ((m.first & 0xFFF0) != kSysCommandClose)
                return false;
            if (m_window)
                m_window->SendMessage(kMsgClose, 0, 0);
            result = 0;
            return true;
        case kMsgMouseMove:
        {
            // The words are read as signed because a captured pointer can leave the client area:
            // 0xFFFF means -1, not 65535.
            const int32_t at[2] = {LowWordSigned(m.second), HighWordSigned(m.second)};
            for (int axis = 0; axis < 2; ++axis)
            {
                const int32_t delta = at[axis] - m_last[axis];
                // A diagonal move gives two events with the same time, x before y; an axis that
                // stood still gives none.
                if (delta != 0)
                    MoveAxis(axis, delta, t);
                m_last[axis] = at[axis];
            }
            return false;
        }
        case kMsgLButtonDown: Button(0, true, m.second, t); return false;
        case kMsgLButtonUp: Button(0, false, m.second, t); return false;
        case kMsgRButtonDown: Button(1, true, m.second, t); return false;
        case kMsgRButtonUp: Button(1, false, m.second, t); return false;
        case kMsgMButtonDown: Button(2, true, m.second, t); return false;
        case kMsgMButtonUp: Button(2, false, m.second, t); return false;
        case kMsgXButtonDown:
        case kMsgXButtonUp:
        {
            if (!m_hasExtraButtons)
                return false;
            const uint32_t which = static_cast<uint32_t>((m.first >> 16) & 0xFFFF);
            // The extra buttons are numbered 1 and 2 in the message and become indexes 3 and 4,
            // after left, right and middle. Other values post nothing but are still answered.
            if (which == kXButton1 || which == kXButton2)
                Button(static_cast<int>(2 + which), m.message == kMsgXButtonDown, m.second, t);
            result = 1;
            return true;
        }
        case kMsgMouseWheel:
            // The delta is the signed high word, so 0xFF88 is -120.
            Wheel(static_cast<int16_t>((m.first >> 16) & 0xFFFF), t);
            return false;
        default:
            if (m.message == RollMessage())
            {
                // Here the whole parameter is the delta, not its high word.
                Wheel(static_cast<int32_t>(static_cast<uint32_t>(m.first)), t);
                return true;
            }
            return false;
        }
    }

    // The deltas in the state cover the time since the previous update: moves of 3 and 4 read as
    // 7, and as 0 the next time if the mouse rests. While the device is closed nothing is copied
    // or cleared.
    void Win32Mouse::Update(float)
    {
        if (!m_open)
            return;
        BeginUpdate();
        for (int axis = 0; axis < 3; ++axis)
        {
            m_state.SetWord(MouseState::kDeltas + 4 * size_t(axis), m_accumulated[axis]);
            m_accumulated[axis] = 0;
        }
        // Windows virtual-key codes in the order of the event indexes: left, right, middle and the
        // two extra buttons. 0x03 is left out because it is not a mouse button.
        const uint32_t buttons[5] = {0x01, 0x02, 0x04, 0x05, 0x06};
        const int count = m_hasExtraButtons ? 5 : 3;
        for (int b = 0; b < count; ++b)
            m_state.bytes[MouseState::kButtons + size_t(b)] = (KeyState::Get(buttons[b]) & 0x80) ? 0x80 : 0;
    }

    // A closed device, an axis above 2 or an unknown code gives false and leaves p unchanged.
    bool Win32Mouse::GetProperty(InputProperty& p) const
    {
        const int axis = p.control.index;
        if (!m_open || axis > 2)
            return false;
        switch (p.code)
        {
        case kPropAxisRange: p.first = m_minimum[axis]; p.second = m_maximum[axis]; return true;
        case kPropAxisThreshold: p.first = m_threshold[axis]; return true;
        case kPropAxisPosition: p.first = Position(axis); return true;
        default: return false;
        }
    }

    bool Win32Mouse::SetProperty(const InputProperty& p)
    {
        const int axis = p.control.index;
        if (!m_open || axis > 2)
            return false;
        switch (p.code)
        {
        case kPropAxisRange:
            // The new range does not touch the current position; it takes effect when the axis
            // next moves.
            m_minimum[axis] = p.first;
            m_maximum[axis] = p.second;
            break;
        case kPropAxisThreshold:
            m_threshold[axis] = p.first;
            break;
        case kPropAxisPosition:
            SetPosition(axis, p.first);
            if (axis < 2)
            {
                // Moving m_last along keeps the move message that follows the warp from being
                // counted as motion on this axis: both sides are then p.first and the delta is 0.
                m_last[axis] = p.first;
                if (m_window && !m_window->IsMinimised())
                {
                    int x = Position(0), y = Position(1);
                    // Positions are in client coordinates and the pointer is moved in screen
                    // coordinates. If the conversion fails, the stored position still holds but
                    // the pointer stays.
                    if (m_window->ClientToScreen(x, y))
                        SystemInput::WarpPointer(x, y);
                }
            }
            break;
        default:
            return false;
        }
        PostPropertyChanged(p.code);
        return true;
    }
}
