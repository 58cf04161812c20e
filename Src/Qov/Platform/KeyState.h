#pragma once
#include "Qov/Platform/WindowMessages.h"

#include <cstdint>

// The process's virtual-key state, as the input code reads it: one byte per virtual key, bit 7 while the key or
// mouse button is down, bit 0 while a lock key (Caps, Num, Scroll Lock) is on. Generic modifiers (0x10-0x12) are
// down while either side (0xA0-0xA5) is. The state is seeded from SDL's modifier state on first use and then
// follows the key and button messages as the host window takes them from its queue, so a hook reading it sees
// the state of the message it is handling. It outlives any one window.
namespace Qov::Platform::KeyState
{
    // The state byte of one virtual key (0 for numbers beyond 255).
    uint8_t Get(uint32_t virtualKey);
    // All 256 state bytes.
    void GetAll(uint8_t out[256]);

    // Applies one key or mouse-button message; others are ignored.
    void Apply(const WindowMessage& message);

    // Sets or clears a lock key's on state (0x14, 0x90, 0x91) in SDL's modifier state. The state here turns over
    // with the key's next press message, which the caller posts to the window.
    void SetLockModifier(uint32_t virtualKey, bool on);

    // Forgets everything and seeds again from SDL's modifier state at the next read.
    void Reset();
}
