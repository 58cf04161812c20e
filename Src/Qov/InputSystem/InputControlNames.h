#pragma once
// The interned names of keys, buttons, axes and hat switches through which controls are named in text. A key's
// KeyCode is its 1-based place in the key group; a button, axis or hat number is its place in its group.
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>

namespace Qov
{
    using KeyCode = uint8_t;

    class InputControlNames
    {
    public:
        static constexpr int kKeySlots = 256;
        static constexpr int kButtons = 37;
        static constexpr int kAxes = 8;
        static constexpr int kHats = 4;
        static constexpr int kHatDirections = 9;
        static constexpr int kEntries = kKeySlots + kButtons + kAxes + kHats + kHatDirections;
        static constexpr int kNamedKeys = 107;

        // The table, built on first use and released at process exit.
        static const InputControlNames& Get();

        const PooledString& Key(int code) const { return m_entries[code & 0xFF]; }
        const PooledString& Button(int n) const { return m_entries[kKeySlots + n]; }
        const PooledString& Axis(int n) const { return m_entries[kKeySlots + kButtons + n]; }
        const PooledString& Hat(int n) const { return m_entries[kKeySlots + kButtons + kAxes + n]; }
        const PooledString& HatDirection(int n) const { return m_entries[kKeySlots + kButtons + kAxes + kHats + n]; }
        const PooledString& Entry(int n) const { return m_entries[n]; }

        // Searches each group for the identical interned name: the KeyCode (0 when not a key), the button number
        // ("BC_1".."BC_32" are 0-31; "BC_Left".."BC_X2" are other names of 0-4), the axis, hat or direction
        // number; -1 when the name is not in the group.
        KeyCode FindKey(const PooledString& name) const;
        int FindButton(const PooledString& name) const;
        int FindAxis(const PooledString& name) const;
        int FindHat(const PooledString& name) const;
        int FindHatDirection(const PooledString& name) const;

    private:
        InputControlNames();
        int FindIn(int first, int count, const PooledString& name) const;

        PooledString m_entries[kEntries];
    };

    // Fixed KeyCodes the input code names directly.
    namespace KeyCodes
    {
        enum : KeyCode
        {
            kEsc = 1, kBack = 15, kTab = 16, kEnter = 29, kLeftCtrl = 30, kA = 31, kLeftShift = 43, kRightShift = 55,
            kLeftAlt = 57, kSpace = 58, kCapsLock = 59, kF1 = 60, kNumLock = 70, kScrollLock = 71, kF11 = 85,
            kF13 = 87, kKeypadEnter = 90, kRightCtrl = 92, kRightAlt = 93, kSysRq = 107,
        };
    }
}
