/*
 * Builds window messages by hand, applies them to the shared key table of KeyState and checks the
 * byte kept for a virtual key: 0x80 while it is down, plus 0x01 for a lock that is on. Reset seeds
 * the table from SDL's modifiers, Apply moves it on one message at a time, and Get or GetAll reads
 * it. The table outlives a test, so each test sets SDL's modifiers and then calls Reset before it
 * checks anything.
 */
#include "Qov/Platform/KeyState.h"

#include <SDL.h>
#include <gtest/gtest.h>

using namespace Qov::Platform;

namespace
{
    // The scan number goes in from bit 16 up: SDL_SCANCODE_RSHIFT is 229, so the last field
    // becomes 0xE50000.
    WindowMessage KeyMessage(uint32_t message, uint32_t vk, SDL_Scancode scan = SDL_SCANCODE_UNKNOWN)
    {
        return WindowMessage{message, vk, static_cast<int64_t>(scan) << 16};
    }
}

TEST(KeyState, SeedsFromTheDesktopsModifiersAndFollowsMessages)
{
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_CAPS | KMOD_SCROLL | KMOD_RSHIFT));
    KeyState::Reset();
    EXPECT_EQ(KeyState::Get(0x14), 0x01);
    EXPECT_EQ(KeyState::Get(0x90), 0x00);
    EXPECT_EQ(KeyState::Get(0x91), 0x01);
    EXPECT_EQ(KeyState::Get(0xA1), 0x80);
    EXPECT_EQ(KeyState::Get(0x10), 0x80);
    EXPECT_EQ(KeyState::Get(0xA0), 0x00);
    // Cleared before Reset, which reads the modifiers again; caps lock left on would turn the lock
    // steps below around.
    SDL_SetModState(KMOD_NONE);
    KeyState::Reset();

    // Steps share one table, so their order matters, and vk may name another key than the message
    // does. Releasing the right shift leaves 0x10 at 0x80 because the left one is still down.
    struct Step
    {
        WindowMessage message;
        uint32_t vk;
        uint8_t expected;
    } steps[] = {
        // Sided modifiers from the scan number; the generic key is down while either side is.
        {KeyMessage(kMsgKeyDown, 0x10, SDL_SCANCODE_RSHIFT), 0xA1, 0x80},
        {KeyMessage(kMsgKeyDown, 0x10, SDL_SCANCODE_LSHIFT), 0xA0, 0x80},
        {KeyMessage(kMsgKeyUp, 0x10, SDL_SCANCODE_RSHIFT), 0x10, 0x80},
        {KeyMessage(kMsgKeyUp, 0x10, SDL_SCANCODE_LSHIFT), 0x10, 0x00},
        {KeyMessage(kMsgSysKeyDown, 0x12, SDL_SCANCODE_RALT), 0x12, 0x80},
        {KeyMessage(kMsgSysKeyUp, 0x12, SDL_SCANCODE_RALT), 0xA5, 0x00},
        {KeyMessage(kMsgKeyDown, 0x11, SDL_SCANCODE_LCTRL), 0xA2, 0x80},
        // Locks turn over on fresh presses only; other keys have no on state.
        {KeyMessage(kMsgKeyDown, 0x14), 0x14, 0x81},
        {KeyMessage(kMsgKeyDown, 0x14), 0x14, 0x81},
        {KeyMessage(kMsgKeyUp, 0x14), 0x14, 0x01},
        {KeyMessage(kMsgKeyDown, 0x14), 0x14, 0x80},
        {KeyMessage(kMsgKeyDown, 'A'), 'A', 0x80},
        {KeyMessage(kMsgKeyUp, 'A'), 'A', 0x00},
        {KeyMessage(kMsgKeyDown, 'A'), 'A', 0x80},
        // Mouse buttons, the extra ones by their number in the high word.
        {WindowMessage{kMsgLButtonDown, 0, 0}, 0x01, 0x80},
        {WindowMessage{kMsgMButtonDown, 0, 0}, 0x04, 0x80},
        {WindowMessage{kMsgXButtonDown, uint64_t(kXButton2) << 16, 0}, 0x06, 0x80},
        {WindowMessage{kMsgXButtonDown, uint64_t(7) << 16, 0}, 0x05, 0x00},
        {WindowMessage{kMsgXButtonUp, uint64_t(kXButton2) << 16, 0}, 0x06, 0x00},
        {WindowMessage{kMsgLButtonUp, 0, 0}, 0x01, 0x00},
        {WindowMessage{kMsgMouseMove, 0, 0}, 0x04, 0x80},
    };
    int n = 0;
    for (const Step& s : steps)
    {
        KeyState::Apply(s.message);
        EXPECT_EQ(KeyState::Get(s.vk), s.expected) << "step " << n;
        ++n;
    }
    // 256 is one past the last key and reads as up.
    EXPECT_EQ(KeyState::Get(256), 0);
    uint8_t all[256];
    KeyState::GetAll(all);
    // Control was pressed in the steps and not released, so the bulk copy must show the generic
    // key down.
    EXPECT_EQ(all[0x11], 0x80);
    KeyState::Reset();
}

TEST(KeyState, LockWritesSetTheDesktopsModifiers)
{
    SDL_SetModState(KMOD_NONE);
    KeyState::Reset();
    KeyState::SetLockModifier(0x90, true);
    EXPECT_NE(SDL_GetModState() & KMOD_NUM, 0);
    // The state here waits for the lock key's press.
    EXPECT_EQ(KeyState::Get(0x90), 0x00);
    KeyState::SetLockModifier(0x90, false);
    EXPECT_EQ(SDL_GetModState() & KMOD_NUM, 0);
    // 'A' is no lock key, so SDL's modifiers stay as they were.
    KeyState::SetLockModifier('A', true);
    EXPECT_EQ(SDL_GetModState(), KMOD_NONE);
}
