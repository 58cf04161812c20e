/*
 * Follows the system keyboard in two ways. Window messages, received through a hook that lives as
 * long as the object, become key, character and activation events, while Update copies the whole
 * key table into m_state and posts no key events itself. Both paths translate virtual keys through
 * Win32VirtualKeyTable and keep the same two bits per key, so they can write the same state. The
 * lock keys are also open to reading and setting as a property.
 */
#include "Qov/InputSystem/InputClock.h"
#include "Qov/InputSystem/InputDriverWin32.h"

#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/Platform/KeyState.h"
#include "Qov/Platform/SystemInput.h"

namespace Qov
{
    using namespace Platform;
    namespace Bits = InputEventBits;

    namespace
    {
        constexpr uint32_t kKeyboardPrintScreen = 0x2C;

        // The lock key behind a KeyCode, 0 for other keys.
        uint32_t LockVirtualKey(uint8_t code)
        {
            switch (code)
            {
            case KeyCodes::kCapsLock: return 0x14;
            case KeyCodes::kNumLock: return 0x90;
            case KeyCodes::kScrollLock: return 0x91;
            default: return 0;
            }
        }
    }

    Win32Keyboard::Win32Keyboard(InputDriver* driver, HostWindow* window)
        : InputDeviceWin32(InputDeviceIds::kSystemKeyboard, kInputKeyboard, driver, window),
          m_legacyFamily(SystemInput::IsLegacyConsumerFamily())
    {
        if (m_window)
        {
            // The hook holds a raw pointer to this object, so it has to be removed before the
            // object goes away; m_hooked records that there is something to remove.
            m_window->AddMessageHook(&Win32Keyboard::OnMessage, this);
            m_hooked = true;
        }
    }

    Win32Keyboard::~Win32Keyboard() { EmergencyRelease(); }

    // Clearing the flag makes a second call harmless, which matters because the destructor calls
    // this again after any earlier release.
    void Win32Keyboard::EmergencyRelease()
    {
        if (m_hooked && m_window)
            m_window->RemoveMessageHook(this);
        m_hooked = false;
    }

    void Win32Keyboard::Describe(InputDeviceInfo& info)
    {
        info.kind = kInputKeyboard;
        info.identifier = InputDeviceIds::kSystemKeyboard;
        info.name.Assign("Keyboard");
        info.description.Assign("System keyboard");
        info.capabilities = 0xDC000101;
        info.buttonCount = 256;
        info.buttonMask = 0xFFFFFFFF;
        info.axisCount = info.hatCount = 0;
        info.axisMask = info.hatMask = 0;
    }

    void Win32Keyboard::GetInfo(InputDeviceInfo& info) const { Describe(info); }

    void Win32Keyboard::Update(float)
    {
        if (!m_open)
            return;
        BeginUpdate();
        uint8_t keys[256];
        KeyState::GetAll(keys);
        // These are the virtual keys of the five mouse buttons, which the system's table lists
        // among the keys. Code 0x03 is skipped because it is not a button.
        for (uint32_t button : {0x01u, 0x02u, 0x04u, 0x05u, 0x06u})
            keys[button] = 0;
        if (m_legacyFamily)
            for (uint32_t side = 0; side < 6; ++side)
                keys[0xA0 + side] = keys[0x10 + side / 2];
        const Win32VirtualKeyTable& table = Win32VirtualKeyTable::Get();
        for (uint32_t vk = 0; vk < 256; ++vk)
        {
            uint8_t code = table[vk];
            // Bit 7 says the key is held and bit 0 that it is toggled; the remaining bits are
            // dropped. A table entry of 0xFF marks a virtual key without a KeyCode.
            if (code != 0xFF)
                m_state.bytes[code] = keys[vk] & 0x81;
        }
    }

    // Locks are read from the toggle bit and the modifiers from the held bit, so Caps Lock counts
    // while its light is on, not while its key is pressed.
    uint32_t Win32Keyboard::ModifierBits() const
    {
        uint32_t bits = 0;
        if (KeyState::Get(0x14) & 0x01) bits |= Bits::kCapsLock;
        if (KeyState::Get(0x90) & 0x01) bits |= Bits::kNumLock;
        if (KeyState::Get(0x91) & 0x01) bits |= Bits::kScrollLock;
        if (KeyState::Get(0x10) & 0x80) bits |= Bits::kShift;
        if (KeyState::Get(0x11) & 0x80) bits |= Bits::kCtrl;
        if (KeyState::Get(0x12) & 0x80) bits |= Bits::kAlt;
        return bits;
    }

    void Win32Keyboard::PostKey(uint32_t virtualKey, bool pressed, bool repeat)
    {
        const uint8_t code = Win32VirtualKeyTable::Get()[virtualKey];
        if (code == 0xFF)
            return;
        // The state is written before the event is posted, so a receiver that looks up the key
        // finds it already changed.
        m_state.bytes[code] = KeyState::Get(virtualKey) & 0x81;
        if (m_legacyFamily && virtualKey >= 0x10 && virtualKey <= 0x12)
        {
            const Win32VirtualKeyTable& table = Win32VirtualKeyTable::Get();
            // Mirrors the common modifier onto its two sides as Update does: for 0x11 these are
            // 0xA2 and 0xA3.
            m_state.bytes[table[0xA0 + 2 * (virtualKey - 0x10)]] = m_state.bytes[code];
            m_state.bytes[table[0xA1 + 2 * (virtualKey - 0x10)]] = m_state.bytes[code];
        }
        InputEvent event;
        event.code = Bits::kControl | (pressed ? Bits::kPressed : Bits::kReleased) | (repeat ? Bits::kRepeated : 0) |
                     ModifierBits();
        event.index = code;
        event.digital = pressed ? 0xFF : 0;
        event.time = GetInputTime();
        PostEvent(event);
    }

    bool Win32Keyboard::OnMessage(void* data, const HostMessage& message, int64_t&)
    {
        return static_cast<Win32Keyboard*>(data)->HandleMessage(message);
    }

    bool Win32Keyboard::HandleMessage(const HostMessage& m)
    {
        // Keeps eight bits for the table lookup. The key cases below check the full value against
        // 256 first, or 0x141 would pass for key 0x41.
        const uint32_t vk = static_cast<uint32_t>(m.first & 0xFF);
        // Bit 30 tells whether the key was already down before the message, which marks a key-down
        // or character as an auto-repeat.
        const bool wasDown = ((m.second >> 30) & 1) != 0;
        switch (m.message)
        {
        case kMsgActivate:
        {
            InputEvent event;
            event.time = GetInputTime();
            if ((m.first & 0xFFFF) != kActivateInactive)
            {
                // Keys may have changed while another window had the input, so the state is
                // refreshed before the activation is announced.
                Update(0.0f);
                event.code = Bits::kActivated;
            }
            else
                event.code = Bits::kDeactivated;
            PostEvent(event);
            return false;
        }
        case kMsgKeyDown:
        case kMsgSysKeyDown:
            if (m.first < 256)
                PostKey(vk, true, wasDown);
            return false;
        case kMsgKeyUp:
            if (m.first >= 256)
                return false;
            // The print-screen key reports only its release: its press comes first.
            if (vk == kKeyboardPrintScreen)
                PostKey(vk, true, false);
            PostKey(vk, false, false);
            return false;
        case kMsgSysKeyUp:
            if (m.first < 256)
                PostKey(vk, false, false);
            return false;
        case kMsgChar:
        case kMsgImeChar:
        {
            InputEvent event;
            event.code = Bits::kCharacter | (wasDown ? Bits::kRepeated : 0) | ModifierBits();
            event.SetCharacter(static_cast<uint16_t>(m.first & 0xFFFF));
            event.time = GetInputTime();
            PostEvent(event);
            // Only character messages answer true; key and activation messages answer false even
            // after an event was posted.
            return true;
        }
        default:
            return false;
        }
    }

    bool Win32Keyboard::GetProperty(InputProperty& property) const
    {
        if (!m_open || property.code != kPropLockState)
            return false;
        const uint32_t vk = LockVirtualKey(property.control.index);
        if (!vk)
            return false;
        // Asks the system for the toggle bit rather than using m_state, so the answer does not
        // depend on the last Update. It is 0 or 1.
        property.control.value = KeyState::Get(vk) & 0x01;
        return true;
    }

    bool Win32Keyboard::SetProperty(const InputProperty& property)
    {
        if (!m_open || property.code != kPropLockState)
            return false;
        const uint32_t vk = LockVirtualKey(property.control.index);
        if (!vk)
            return false;
        const bool on = property.control.value != 0;
        // A lock that already has the wanted state causes no key messages, though the change
        // notice below is still posted.
        if (((KeyState::Get(vk) & 0x01) != 0) != on)
        {
            // The lock changes as a press and release of its key, which the window's queue delivers.
            KeyState::SetLockModifier(vk, on);
            if (m_window)
            {
                // The last argument imitates a real key message. The value 1 is a repeat count of
                // one with bit 30 clear, so HandleMessage sees a fresh press; the release adds
                // bits 30 and 31, for a key that was down and is going up. The shift is done in 64
                // bits because 3 << 30 does not fit a signed 32-bit integer.
                m_window->PostMessage(kMsgKeyDown, vk, 1);
                m_window->PostMessage(kMsgKeyUp, vk, 1 | (int64_t(3) << 30));
            }
        }
        PostPropertyChanged(property.code);
        return true;
    }
}
