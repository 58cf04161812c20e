/*
 * Holds one 256-byte key table that messages keep up to date. Whichever of Get, GetAll, Apply or
 * SetLockModifier comes first after start-up or Reset fills it through Seed; from then on only
 * Apply changes it. Apply sends key messages to ApplyKey, which keeps sided and generic modifiers
 * in step, and mouse buttons straight to SetDown. The table has no lock, so its users must not run
 * at the same time on different threads.
 */
#include "Qov/Platform/KeyState.h"

#include <SDL.h>
#include <cstring>

namespace Qov::Platform::KeyState
{
    namespace
    {
        uint8_t g_keys[256];
        bool g_seeded = false;

        constexpr uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
        constexpr uint32_t kVkCapital = 0x14, kVkNumLock = 0x90, kVkScroll = 0x91;

        // KMOD_NONE doubles as the answer "not a lock key", which ApplyKey and SetLockModifier
        // test for.
        SDL_Keymod LockBit(uint32_t vk)
        {
            switch (vk)
            {
            case kVkCapital: return KMOD_CAPS;
            case kVkNumLock: return KMOD_NUM;
            case kVkScroll: return KMOD_SCROLL;
            default: return KMOD_NONE;
            }
        }

        // The generic modifier follows its two sides.
        void JoinSides(uint32_t generic, uint32_t left)
        {
            // The right-hand key always follows its left one, as 0xA1 follows 0xA0.
            bool down = ((g_keys[left] | g_keys[left + 1]) & 0x80) != 0;
            g_keys[generic] = static_cast<uint8_t>((g_keys[generic] & 0x7F) | (down ? 0x80 : 0));
        }

        // SDL's modifier state covers only locks and sided modifiers, so any other key already
        // held reads as up until its next message.
        void Seed()
        {
            if (g_seeded)
                return;
            g_seeded = true;
            std::memset(g_keys, 0, sizeof g_keys);
            SDL_Keymod mods = SDL_GetModState();
            const struct
            {
                SDL_Keymod mod;
                uint32_t vk;
                uint8_t bit;
            } rows[] = {{KMOD_CAPS, kVkCapital, 0x01}, {KMOD_NUM, kVkNumLock, 0x01}, {KMOD_SCROLL, kVkScroll, 0x01},
                        {KMOD_LSHIFT, 0xA0, 0x80},     {KMOD_RSHIFT, 0xA1, 0x80},    {KMOD_LCTRL, 0xA2, 0x80},
                        {KMOD_RCTRL, 0xA3, 0x80},      {KMOD_LALT, 0xA4, 0x80},      {KMOD_RALT, 0xA5, 0x80}};
            for (const auto& row : rows)
                if (mods & row.mod)
                    g_keys[row.vk] |= row.bit;
            // Must follow the loop, since the generic keys are derived from the sides it has just
            // set.
            JoinSides(kVkShift, 0xA0);
            JoinSides(kVkControl, 0xA2);
            JoinSides(kVkMenu, 0xA4);
        }

        // Changes bit 7 alone, so releasing a lock key doesn't switch its lock off.
        void SetDown(uint32_t vk, bool down)
        {
            g_keys[vk & 0xFF] = static_cast<uint8_t>((g_keys[vk & 0xFF] & 0x7F) | (down ? 0x80 : 0));
        }

        // The sided key of a generic modifier message, from the scan number the message carries.
        uint32_t SidedModifier(uint32_t vk, int64_t flags)
        {
            // Bits 16-23 are compared with SDL scancodes: 0x00E50000 gives 229, right Shift, hence
            // 0xA1. Any other scan number counts as the left side.
            const uint32_t scan = static_cast<uint32_t>((flags >> 16) & 0xFF);
            switch (vk)
            {
            case kVkShift: return scan == SDL_SCANCODE_RSHIFT ? 0xA1 : 0xA0;
            case kVkControl: return scan == SDL_SCANCODE_RCTRL ? 0xA3 : 0xA2;
            case kVkMenu: return scan == SDL_SCANCODE_RALT ? 0xA5 : 0xA4;
            default: return vk;
            }
        }

        void ApplyKey(uint32_t vk, int64_t flags, bool down)
        {
            vk &= 0xFF;
            // Read before SetDown changes the bit, or a fresh press could not be told from a
            // repeat.
            const bool wasDown = (g_keys[vk] & 0x80) != 0;
            if (vk == kVkShift || vk == kVkControl || vk == kVkMenu)
            {
                SetDown(SidedModifier(vk, flags), down);
                // The generic key is recomputed, not copied from the message: with both Shifts
                // held, releasing one leaves 0x10 down.
                JoinSides(vk, vk == kVkShift ? 0xA0 : vk == kVkControl ? 0xA2 : 0xA4);
                return;
            }
            if (vk >= 0xA0 && vk <= 0xA5)
            {
                SetDown(vk, down);
                // Left keys have even numbers, so clearing bit 0 turns 0xA3 into 0xA2 and leaves
                // 0xA2 as it is.
                const uint32_t left = vk & ~1u;
                JoinSides(left == 0xA0 ? kVkShift : left == 0xA2 ? kVkControl : kVkMenu, left);
                return;
            }
            // A lock turns over on each fresh press, not on the auto-repeats of a held key.
            if (down && !wasDown && LockBit(vk) != KMOD_NONE)
                g_keys[vk] ^= 0x01;
            SetDown(vk, down);
        }
    }

    uint8_t Get(uint32_t virtualKey)
    {
        Seed();
        return virtualKey < 256 ? g_keys[virtualKey] : 0;
    }

    void GetAll(uint8_t out[256])
    {
        Seed();
        std::memcpy(out, g_keys, sizeof g_keys);
    }

    void Apply(const WindowMessage& m)
    {
        Seed();
        switch (m.message)
        {
        case kMsgKeyDown:
        case kMsgSysKeyDown: ApplyKey(static_cast<uint32_t>(m.first), m.second, true); break;
        case kMsgKeyUp:
        case kMsgSysKeyUp: ApplyKey(static_cast<uint32_t>(m.first), m.second, false); break;
        case kMsgLButtonDown: SetDown(0x01, true); break;
        case kMsgLButtonUp: SetDown(0x01, false); break;
        case kMsgRButtonDown: SetDown(0x02, true); break;
        case kMsgRButtonUp: SetDown(0x02, false); break;
        case kMsgMButtonDown: SetDown(0x04, true); break;
        case kMsgMButtonUp: SetDown(0x04, false); break;
        case kMsgXButtonDown:
        case kMsgXButtonUp:
        {
            // The button number is in the upper half of the low 32 bits; a number that is neither
            // of the two changes nothing.
            const uint32_t which = static_cast<uint32_t>((m.first >> 16) & 0xFFFF);
            if (which == kXButton1 || which == kXButton2)
                SetDown(which == kXButton1 ? 0x05 : 0x06, m.message == kMsgXButtonDown);
            break;
        }
        default: break;
        }
    }

    void SetLockModifier(uint32_t virtualKey, bool on)
    {
        // Seeding must come before SDL's state changes. Otherwise a later first read would pick up
        // the new lock state, and the key's press message would turn it back again.
        Seed();
        const SDL_Keymod bit = LockBit(virtualKey);
        if (bit == KMOD_NONE)
            return;
        const int mods = SDL_GetModState();
        SDL_SetModState(static_cast<SDL_Keymod>(on ? (mods | bit) : (mods & ~bit)));
    }

    // Keys and mouse buttons held now, modifiers apart, read as up until their next down message.
    void Reset()
    {
        g_seeded = false;
        std::memset(g_keys, 0, sizeof g_keys);
    }
}
