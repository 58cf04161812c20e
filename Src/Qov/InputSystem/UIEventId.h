#pragma once
#include <cstdint>

// The 32-bit code of an interface input event, and the key under which regions bind handlers to input:
// bits 0-5 modifiers and locks, bit 6 auto-repeat, bit 7 down, bits 16-23 the KeyCode of a key event or the kind
// of a mouse event, bits 24-31 the mouse button.
namespace Qov::UI
{
    using EventId = uint32_t;

    namespace EventBits
    {
        constexpr uint32_t kAlt = 1u << 0;
        constexpr uint32_t kCtrl = 1u << 1;
        constexpr uint32_t kShift = 1u << 2;
        constexpr uint32_t kNumLock = 1u << 3;
        constexpr uint32_t kScrollLock = 1u << 4;
        constexpr uint32_t kCapsLock = 1u << 5;
        constexpr uint32_t kModifierMask = 0x3F;
        constexpr uint32_t kRepeat = 1u << 6;
        constexpr uint32_t kDown = 1u << 7;
    }

    // Mouse event kinds in bits 16-23.
    enum MouseEventKind : uint32_t
    {
        kMousePress = 1,
        kMouseRelease = 2,
        kMouseClick = 3,
        kMouseDoubleClick = 4,
        kMouseMotion = 5,
        kMouseDragStart = 6,
        kMouseDragEnd = 7,
    };

    constexpr EventId MakeEventId(uint32_t modifiers, uint32_t code, uint32_t button = 0)
    {
        return (modifiers & 0xFF) | ((code & 0xFF) << 16) | ((button & 0xFF) << 24);
    }
    constexpr uint32_t EventCode(EventId id) { return (id >> 16) & 0xFF; }
    constexpr uint32_t EventButton(EventId id) { return id >> 24; }
    // The selector of a press of a key (or a code) with no modifier or lock state.
    constexpr EventId KeySelector(uint8_t code) { return MakeEventId(EventBits::kDown, code); }
}
