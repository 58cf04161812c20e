#pragma once
// The records shared by every input device, driver and observer: device kinds and identifiers, the device
// description, the raw event and the property record.
#include "Qov/KernelStandard/Plugins/Guid.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>

namespace Qov
{
    // Device kinds are bits: drivers enumerate one kind at a time, and raw event codes carry the kind in bits 0-3.
    enum InputDeviceKind : int32_t
    {
        kInputKeyboard = 1,
        kInputMouse = 2,
        kInputJoystick = 4,
    };

    // The fixed device identifiers.
    namespace InputDeviceIds
    {
        inline constexpr Guid kSystemKeyboard{0x6F1D3C01, 0x5A2B, 0x4E17, 0x9C, 0x41, 0x2D, 0x8E, 0x70, 0x11, 0xA5, 0x01};
        inline constexpr Guid kSystemMouse{0x6F1D3C02, 0x5A2B, 0x4E17, 0x9C, 0x41, 0x2D, 0x8E, 0x70, 0x11, 0xA5, 0x02};
        inline constexpr Guid kJoystick1{0x6F1D3C03, 0x5A2B, 0x4E17, 0x9C, 0x41, 0x2D, 0x8E, 0x70, 0x11, 0xA5, 0x03};
        inline constexpr Guid kJoystick2{0x6F1D3C04, 0x5A2B, 0x4E17, 0x9C, 0x41, 0x2D, 0x8E, 0x70, 0x11, 0xA5, 0x04};
        inline constexpr Guid kMouseEmulator{0x6F1D3C05, 0x5A2B, 0x4E17, 0x9C, 0x41, 0x2D, 0x8E, 0x70, 0x11, 0xA5, 0x05};
        inline constexpr Guid kJoystickEmulator{0x6F1D3C06, 0x5A2B, 0x4E17, 0x9C, 0x41, 0x2D, 0x8E, 0x70, 0x11, 0xA5, 0x06};
        inline constexpr Guid kUnsetEmulator{0x6F1D3C07, 0x5A2B, 0x4E17, 0x9C, 0x41, 0x2D, 0x8E, 0x70, 0x11, 0xA5, 0x07};
    }

    struct InputDeviceInfo
    {
        int32_t kind = 0;
        Guid identifier;
        PooledString name;
        PooledString description;
        uint32_t capabilities = 0;   // bit 0: present
        int32_t buttonCount = 0;
        uint32_t buttonMask = 0;
        int32_t axisCount = 0;
        uint32_t axisMask = 0;
        int32_t hatCount = 0;
        uint32_t hatMask = 0;
    };

    // Raw event code: bits 0-3 kind, 4-7 type, 16 pressed, 17 released, 20 repeated, 24-29 locks and modifiers.
    namespace InputEventBits
    {
        constexpr uint32_t kKindMask = 0x0000000F;
        constexpr uint32_t kTypeMask = 0x000000F0;
        constexpr uint32_t kDeactivated = 0x10;
        constexpr uint32_t kActivated = 0x20;
        constexpr uint32_t kControl = 0x30;
        constexpr uint32_t kCharacter = 0x40;
        constexpr uint32_t kAxis = 0x50;
        constexpr uint32_t kHat = 0x60;
        constexpr uint32_t kPropertyChanged = 0x70;
        constexpr uint32_t kPressed = 1u << 16;
        constexpr uint32_t kReleased = 1u << 17;
        constexpr uint32_t kRepeated = 1u << 20;
        constexpr uint32_t kCapsLock = 1u << 24;
        constexpr uint32_t kNumLock = 1u << 25;
        constexpr uint32_t kScrollLock = 1u << 26;
        constexpr uint32_t kShift = 1u << 27;
        constexpr uint32_t kCtrl = 1u << 28;
        constexpr uint32_t kAlt = 1u << 29;
        constexpr uint32_t kModifierMask = 0x3Fu << 24;
    }

    struct InputEvent
    {
        uint32_t code = 0;
        uint8_t index = 0;     // KeyCode, button, axis or hat number, property code; a character's low byte
        uint8_t digital = 0;   // 0xFF down, 0 up; a character's high byte
        int32_t value = 0;
        int32_t delta = 0;
        uint64_t time = 0; // milliseconds of the input clock (InputClock.h)

        uint32_t Type() const { return code & InputEventBits::kTypeMask; }
        uint16_t Character() const { return static_cast<uint16_t>(index | (digital << 8)); }
        // A mouse button's event says where the pointer stood as the button changed: x in value, y in delta.
        int32_t PointerX() const { return value; }
        int32_t PointerY() const { return delta; }
        void SetPointer(int32_t x, int32_t y)
        {
            value = x;
            delta = y;
        }
        void SetCharacter(uint16_t c)
        {
            index = static_cast<uint8_t>(c & 0xFF);
            digital = static_cast<uint8_t>(c >> 8);
        }
    };

    // Property codes.
    enum InputPropertyCode : int32_t
    {
        kPropLockState = 0,
        kPropAutoRepeat = 1,
        kPropRepeatInterval = 2,
        kPropAxisRange = 3,
        kPropAxisThreshold = 4,
        kPropAxisPosition = 5,
        kPropReturnToCentre = 8,
    };

    // A property to read or write. Codes 1, 2 and 8 keep their single value right after the code (`direct`; the
    // auto-repeat switch in its low byte); the others name a control and use first and second.
    struct InputProperty
    {
        int32_t code = 0;
        union
        {
            struct
            {
                uint8_t index;
                uint8_t value;   // the keyboard's lock state
            } control;
            int32_t direct;
        };
        int32_t first = 0;
        int32_t second = 0;

        InputProperty() : direct(0) {}
        InputProperty(int32_t c, uint8_t index, int32_t a = 0, int32_t b = 0) : code(c), direct(0), first(a), second(b)
        {
            control.index = index;
        }
    };
    static_assert(sizeof(InputProperty) == 16, "the property record is four words");

    // Who posted an event: the device's identifier and kind.
    struct InputDeviceIdentity
    {
        Guid identifier;
        int32_t kind = 0;
    };
}
