/*
 * Builds one table of interned control names, laid out as consecutive groups for keys, buttons,
 * axes, hats and hat directions, and finds a name's number by searching its group. The constructor
 * fills the groups in the order that the offsets in the lookups and accessors assume, so the name
 * arrays, the group sizes and that order must change together.
 */
#include "Qov/InputSystem/InputControlNames.h"

#include <cstdio>

namespace Qov
{
    namespace
    {
        // The position of a name decides its KeyCode, so inserting or reordering entries shifts
        // the codes after it away from the constants in KeyCodes. "KC_Esc" comes first and is 1;
        // "KC_SysRq" is the last and is 107.
        const char* const kControlKeyNames[InputControlNames::kNamedKeys] = {
            "KC_Esc", "KC_Pause", "KC_1", "KC_2", "KC_3", "KC_4", "KC_5", "KC_6", "KC_7", "KC_8", "KC_9", "KC_0",
            "KC_Minus", "KC_Equals", "KC_Back", "KC_Tab", "KC_Q", "KC_W", "KC_E", "KC_R", "KC_T", "KC_Y", "KC_U",
            "KC_I", "KC_O", "KC_P", "KC_OpenBracket", "KC_CloseBracket", "KC_Enter", "KC_LeftCtrl", "KC_A", "KC_S",
            "KC_D", "KC_F", "KC_G", "KC_H", "KC_J", "KC_K", "KC_L", "KC_Semicolon", "KC_Apostrophe", "KC_Tilde",
            "KC_LeftShift", "KC_BackSlash", "KC_Z", "KC_X", "KC_C", "KC_V", "KC_B", "KC_N", "KC_M", "KC_Comma",
            "KC_Dot", "KC_Slash", "KC_RightShift", "KC_KeypadStar", "KC_LeftAlt", "KC_Space", "KC_CapsLock", "KC_F1",
            "KC_F2", "KC_F3", "KC_F4", "KC_F5", "KC_F6", "KC_F7", "KC_F8", "KC_F9", "KC_F10", "KC_NumLock",
            "KC_ScrollLock", "KC_Keypad7", "KC_Keypad8", "KC_Keypad9", "KC_KeypadMinus", "KC_Keypad4", "KC_Keypad5",
            "KC_Keypad6", "KC_KeypadPlus", "KC_Keypad1", "KC_Keypad2", "KC_Keypad3", "KC_Keypad0", "KC_KeypadDot",
            "KC_F11", "KC_F12", "KC_F13", "KC_F14", "KC_F15", "KC_KeypadEnter", "KC_KeypadSlash", "KC_RightCtrl",
            "KC_RightAlt", "KC_Home", "KC_Up", "KC_PgUp", "KC_Left", "KC_Right", "KC_End", "KC_Down", "KC_PgDn",
            "KC_Ins", "KC_Del", "KC_LeftWin", "KC_RightWin", "KC_AppMenu", "KC_SysRq"};

        // These must keep the order of buttons 0 to 4, because FindButton maps each alias to a
        // number by its place.
        const char* const kControlButtonAliases[] = {"BC_Left", "BC_Right", "BC_Middle", "BC_X1", "BC_X2"};
        const char* const kControlAxisNames[] = {"AC_X", "AC_Y", "AC_Z", "AC_RX", "AC_RY", "AC_RZ", "AC_U", "AC_V"};
        const char* const kControlHatDirections[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW", "C"};
    }

    InputControlNames::InputControlNames()
    {
        // Slot 0 stays unnamed, since KeyCode 0 means no key.
        int at = 1;
        for (const char* name : kControlKeyNames)
            m_entries[at++].Assign(name);
        // Jumps over the unnamed key slots 108 to 255. Buttons then take 256 to 287, their aliases
        // 288 to 292, axes 293 to 300, hats 301 to 304 and directions 305 to 313, which fills all
        // 314 entries.
        at = kKeySlots;
        char text[16];
        for (int n = 1; n <= 32; ++n)
        {
            std::snprintf(text, sizeof text, "BC_%d", n);
            m_entries[at++].Assign(text);
        }
        for (const char* name : kControlButtonAliases)
            m_entries[at++].Assign(name);
        for (const char* name : kControlAxisNames)
            m_entries[at++].Assign(name);
        for (int n = 1; n <= kHats; ++n)
        {
            std::snprintf(text, sizeof text, "PC_%d", n);
            m_entries[at++].Assign(text);
        }
        for (const char* name : kControlHatDirections)
            m_entries[at++].Assign(name);
    }

    const InputControlNames& InputControlNames::Get()
    {
        // A function-local static: built on first use, its names released at process exit.
        static const InputControlNames table;
        return table;
    }

    // Returns the place relative to the start of the group, not the index in the table.
    int InputControlNames::FindIn(int first, int count, const PooledString& name) const
    {
        // Without this test a null name could match an unnamed key slot and pass for a key.
        if (name.IsNull())
            return -1;
        for (int i = 0; i < count; ++i)
            if (m_entries[first + i] == name)
                return i;
        return -1;
    }

    KeyCode InputControlNames::FindKey(const PooledString& name) const
    {
        int at = FindIn(0, kKeySlots, name);
        // KeyCode is unsigned, so the -1 of a failed search is turned into 0 before the cast.
        return at < 0 ? 0 : static_cast<KeyCode>(at);
    }

    int InputControlNames::FindButton(const PooledString& name) const
    {
        int at = FindIn(kKeySlots, kButtons, name);
        // "BC_Left" is found at 32 and becomes 0, "BC_X2" at 36 becomes 4; a miss stays -1 because
        // it is below 32.
        return at < 32 ? at : at - 32;
    }

    int InputControlNames::FindAxis(const PooledString& name) const { return FindIn(kKeySlots + kButtons, kAxes, name); }

    int InputControlNames::FindHat(const PooledString& name) const
    {
        return FindIn(kKeySlots + kButtons + kAxes, kHats, name);
    }

    int InputControlNames::FindHatDirection(const PooledString& name) const
    {
        return FindIn(kKeySlots + kButtons + kAxes + kHats, kHatDirections, name);
    }
}
