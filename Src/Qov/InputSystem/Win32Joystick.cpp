/*
 * Polls a system joystick and turns the difference between two readings into input events. The
 * constructor reads the device's capabilities and prepares one scale per axis; Update then reads
 * the position, writes scaled axes, buttons and hat into m_state, and posts events for whatever
 * differs from m_previous. SetProperty changes the output range, which takes effect at the next
 * Update because the scale is applied there. Update and the property calls do nothing unless the
 * device is open.
 */
#include "Qov/InputSystem/InputClock.h"
#include "Qov/InputSystem/InputDriverWin32.h"

#include "Qov/Platform/SystemInput.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace Qov
{
    using namespace Platform;
    namespace Bits = InputEventBits;

    namespace
    {
        constexpr int kAxisZ = 2, kAxisRz = 5, kAxisU = 6, kAxisV = 7;

        uint32_t JoystickAxisMask(const SystemInput::JoystickCaps& caps)
        {
            // X and Y are taken as present on every joystick; the others need their capability
            // flag. A stick with Z and R as well gives 0x3 | 0x4 | 0x20 = 0x27.
            uint32_t mask = 0x3;
            if (caps.hasZ) mask |= 1u << kAxisZ;
            if (caps.hasR) mask |= 1u << kAxisRz;
            if (caps.hasU) mask |= 1u << kAxisU;
            if (caps.hasV) mask |= 1u << kAxisV;
            return mask;
        }

        // Our axis numbers 0-7 as places in the system's X, Y, Z, R, U, V; -1 for the two it lacks.
        constexpr int kSystemAxisOf[8] = {0, 1, 2, -1, -1, 3, 4, 5};

        // Output units per system unit. The differences are taken in 64 bits because the span of
        // two 32-bit limits can exceed 32 bits. An empty system range, as on the axes the system
        // lacks, gives 1 instead of dividing by zero. For -32767 to 32767 over 0 to 65535 the
        // result is 65534 / 65535.
        float AxisScale(int32_t minimum, int32_t maximum, int32_t systemMinimum, int32_t systemMaximum)
        {
            if (systemMaximum == systemMinimum)
                return 1.0f;
            return static_cast<float>(int64_t(maximum) - minimum) /
                   static_cast<float>(int64_t(systemMaximum) - systemMinimum);
        }
    }

    Win32Joystick::Win32Joystick(const Guid& identifier, InputDriver* driver, HostWindow* window)
        : InputDeviceWin32(identifier, kInputJoystick, driver, window),
          m_number(identifier == InputDeviceIds::kJoystick1 ? 0 : 1)
    {
        // Presence is decided once, here: Update returns early for good if this query fails, so a
        // joystick connected later needs a new object.
        SystemInput::JoystickCaps caps{};
        m_present = SystemInput::GetJoystickCaps(m_number, caps);
        if (m_present)
        {
            m_hasHat = caps.hasHat;
            m_axisMask = JoystickAxisMask(caps);
            for (int axis = 0; axis < 8; ++axis)
            {
                const int system = kSystemAxisOf[axis];
                // The two axes without a system counterpart get the range 0 to 0, which AxisScale
                // answers with 1.
                m_systemMinimum[axis] = system < 0 ? 0 : caps.minimum[system];
                m_systemMaximum[axis] = system < 0 ? 0 : caps.maximum[system];
            }
        }
        for (int axis = 0; axis < 8; ++axis)
        {
            m_minimum[axis] = -32767;
            m_maximum[axis] = 32767;
            m_scale[axis] = AxisScale(m_minimum[axis], m_maximum[axis], m_systemMinimum[axis], m_systemMaximum[axis]);
        }
    }

    bool Win32Joystick::Describe(int number, InputDeviceInfo& info)
    {
        SystemInput::JoystickCaps caps{};
        if (!SystemInput::GetJoystickCaps(number, caps))
            return false;
        SystemInput::JoystickPosition position{};
        info.kind = kInputJoystick;
        info.identifier = number == 0 ? InputDeviceIds::kJoystick1 : InputDeviceIds::kJoystick2;
        info.name.Assign(number == 0 ? "Joystick1" : "Joystick2");
        info.description.Assign(caps.productName);
        // The lowest bit is set only if the position can be read at this moment, so it can differ
        // between two calls for the same joystick.
        info.capabilities = 0x7C003E00u | (SystemInput::GetJoystickPosition(number, position) ? 1u : 0u);
        info.buttonCount = static_cast<int32_t>(caps.buttonCount);
        // Shifting a 32-bit value by 32 is undefined, hence the separate case for 32 or more
        // buttons. Ten buttons give (1 << 10) - 1 = 0x3FF.
        info.buttonMask = caps.buttonCount >= 32 ? 0xFFFFFFFFu : (1u << caps.buttonCount) - 1;
        info.axisCount = static_cast<int32_t>(caps.axisCount);
        info.axisMask = JoystickAxisMask(caps);
        info.hatCount = caps.hasHat ? 1 : 0;
        info.hatMask = caps.hasHat ? 1 : 0;
        return true;
    }

    void Win32Joystick::GetInfo(InputDeviceInfo& info) const
    {
        // When the system no longer describes the joystick, the caller still gets its kind and
        // identifier, with everything else reset rather than left over from an earlier use of the
        // structure.
        if (!Describe(m_number, info))
        {
            info = InputDeviceInfo{};
            info.kind = kInputJoystick;
            info.identifier = m_identity.identifier;
        }
    }

    void Win32Joystick::Update(float seconds)
    {
        if (!m_open || !m_present)
            return;
        SystemInput::JoystickPosition position{};
        if (!SystemInput::GetJoystickPosition(m_number, position))
            return;
        // Comes after the early returns, so a failed reading leaves the state as it was and posts
        // nothing. The comparisons below rely on m_previous holding the state of the preceding
        // update.
        BeginUpdate();
        // Reorders the system's six axes into the eight places used here, with zeros in places 3
        // and 4.
        const int32_t raw[8] = {position.axis[0], position.axis[1], position.axis[2], 0, 0,
                                position.axis[3], position.axis[4], position.axis[5]};
        int32_t deltas[8] = {};
        for (int axis = 0; axis < 8; ++axis)
        {
            int32_t value = 0, delta = 0;
            // An absent axis keeps value and delta at 0, so it never posts an event.
            if (m_axisMask & (1u << axis))
            {
                // Moves the reading to the output range and adds a half, so that the floor below
                // rounds to nearest for negative values too, where a plain cast would cut toward
                // zero. With the default range over 0 to 65535, a reading of 0 gives -32766.5 and
                // becomes -32767.
                const float scaled = static_cast<float>(int64_t(raw[axis]) - m_systemMinimum[axis]) * m_scale[axis] +
                                     static_cast<float>(m_minimum[axis]) + 0.5f;
                const float rounded = std::floor(scaled);
                // Converting a float outside the int32_t range is undefined, so the value is
                // clamped first. 2147483520 is the largest float below 2 to the power 31;
                // INT32_MAX itself has no exact float.
                value = rounded >= 2147483520.0f    ? 2147483520
                        : rounded <= -2147483648.0f ? INT32_MIN
                                                    : static_cast<int32_t>(rounded);
                delta = value - m_previous.Word(JoystickState::kPositions + 4 * size_t(axis));
            }
            deltas[axis] = delta;
            m_state.SetWord(JoystickState::kDeltas + 4 * size_t(axis), delta);
            m_state.SetWord(JoystickState::kPositions + 4 * size_t(axis), value);
        }
        for (int b = 0; b < 32; ++b)
        {
            const bool down = (position.buttons >> b) & 1;
            const bool wasDown = m_previous.bytes[JoystickState::kButtons + size_t(b)] & 0x80;
            m_state.bytes[JoystickState::kButtons + size_t(b)] = down ? 0x80 : 0;
            // Marks the change from up to down, so it is 0xFF for a single update and returns to 0
            // while the button stays held.
            m_state.bytes[JoystickState::kPresses + size_t(b)] = down && !wasDown ? 0xFF : 0;
        }
        // Values from kHatCentred upward mean no direction and are stored as -1, which keeps them
        // apart from direction 0.
        const int32_t hat = position.hat < SystemInput::kHatCentred ? static_cast<int32_t>(position.hat) : -1;
        m_state.SetWord(JoystickState::kHats, hat);

        // Events start only after the whole state is written, so a receiver that reads the device
        // during the first event already sees the new axes, buttons and hat. All events of one
        // update share this time.
        const uint64_t now = GetInputTime();
        for (int axis = 0; axis < 8; ++axis)
            if (deltas[axis] != 0)
            {
                InputEvent event;
                event.code = Bits::kAxis;
                event.index = static_cast<uint8_t>(axis);
                event.value = m_state.Word(JoystickState::kPositions + 4 * size_t(axis));
                event.delta = deltas[axis];
                event.time = now;
                PostEvent(event);
            }
        for (int b = 0; b < 32; ++b)
        {
            const uint8_t current = m_state.bytes[JoystickState::kButtons + size_t(b)];
            InputEvent event;
            event.index = static_cast<uint8_t>(b);
            event.time = now;
            if (current != m_previous.bytes[JoystickState::kButtons + size_t(b)])
            {
                event.code = Bits::kControl | (current ? Bits::kPressed : Bits::kReleased);
                event.digital = current ? 0xFF : 0;
                PostEvent(event);
            }
            else if (current && m_autoRepeat)
            {
                // The timers run on from wherever they were: a fresh press does not restart them.
                m_repeatTimers[b] += seconds;
                // The timer restarts from zero and drops the excess, so a button repeats at most
                // once per update. With an interval of 0.25 and steps of 0.1, the repeat comes at
                // the third step, at 0.3. An interval of 0 repeats on every update.
                if (m_repeatTimers[b] >= m_repeatInterval)
                {
                    m_repeatTimers[b] = 0.0f;
                    event.code = Bits::kControl | Bits::kPressed | Bits::kRepeated;
                    event.digital = 0xFF;
                    PostEvent(event);
                }
            }
        }
        if (m_hasHat && hat != m_previous.Word(JoystickState::kHats))
        {
            InputEvent event;
            event.code = Bits::kHat;
            event.index = 0;
            event.value = hat;
            event.time = now;
            PostEvent(event);
        }
    }

    bool Win32Joystick::GetProperty(InputProperty& p) const
    {
        if (!m_open)
            return false;
        switch (p.code)
        {
        case kPropAutoRepeat: p.direct = m_autoRepeat ? 1 : 0; return true;
        // The interval is held in seconds and exchanged in thousandths: 0.25 is reported as 250.
        case kPropRepeatInterval: p.direct = static_cast<int32_t>(m_repeatInterval * 1000.0f); return true;
        case kPropAxisRange:
            if (p.control.index > 7)
                return false;
            p.first = m_minimum[p.control.index];
            p.second = m_maximum[p.control.index];
            return true;
        case kPropAxisThreshold:
        {
            uint32_t threshold = 0;
            // The threshold is kept by the system and not in this object, so it is asked for each
            // time and the request can fail.
            if (!SystemInput::GetJoystickThreshold(m_number, threshold))
                return false;
            p.first = static_cast<int32_t>(threshold);
            return true;
        }
        case kPropAxisPosition:
            if (p.control.index > 7)
                return false;
            p.first = m_state.Word(JoystickState::kPositions + 4 * size_t(p.control.index));
            return true;
        default:
            return false;
        }
    }

    bool Win32Joystick::SetProperty(const InputProperty& p)
    {
        if (!m_open)
            return false;
        switch (p.code)
        {
        case kPropAutoRepeat:
            // Only the low eight bits count, so 0x100 switches auto-repeat off. This property and
            // the interval return directly, without the change notice that the axis properties
            // post at the end.
            m_autoRepeat = (p.direct & 0xFF) != 0;
            return true;
        case kPropRepeatInterval:
            m_repeatInterval = static_cast<float>(p.direct) / 1000.0f;
            return true;
        case kPropAxisRange:
        {
            const int axis = p.control.index;
            if (axis > 7)
                return false;
            m_minimum[axis] = p.first;
            m_maximum[axis] = p.second;
            // The scale depends on both limits and must be renewed with them. A first value above
            // the second gives a negative scale and so a reversed axis. The stored position keeps
            // its old scaling until the next Update.
            m_scale[axis] = AxisScale(p.first, p.second, m_systemMinimum[axis], m_systemMaximum[axis]);
            break;
        }
        case kPropAxisThreshold:
            if (!SystemInput::SetJoystickThreshold(m_number, static_cast<uint32_t>(p.first)))
                return false;
            break;
        case kPropAxisPosition:
            if (p.control.index > 7)
                return false;
            // Overwrites only the stored position; the next successful Update replaces it with the
            // device's reading, or with 0 for an absent axis.
            m_state.SetWord(JoystickState::kPositions + 4 * size_t(p.control.index), p.first);
            break;
        default:
            return false;
        }
        PostPropertyChanged(p.code);
        return true;
    }
}
