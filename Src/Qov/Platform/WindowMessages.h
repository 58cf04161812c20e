#pragma once
#include <cstdint>

// Window messages as the engine's input and display code see them: the numbers and parameter packing follow
// the classic desktop window-message conventions, so code written against those numbers works unchanged.
namespace Qov::Platform
{
    struct WindowMessage
    {
        uint32_t message = 0;
        uint64_t first = 0;    // first parameter (key code, button state, size kind, active flag)
        int64_t second = 0;    // second parameter (packed position or size, key flags)
        uint64_t time = 0;     // when it happened: milliseconds of the monotonic clock (MonotonicClock.h)
    };

    enum : uint32_t
    {
        kMsgDestroy = 0x0002,
        kMsgMove = 0x0003,
        kMsgSize = 0x0005,
        kMsgActivate = 0x0006,
        kMsgPaint = 0x000F,
        kMsgClose = 0x0010,
        kMsgQuit = 0x0012,
        kMsgActivateApp = 0x001C,
        kMsgKeyDown = 0x0100,
        kMsgKeyUp = 0x0101,
        kMsgChar = 0x0102,
        kMsgSysKeyDown = 0x0104,
        kMsgSysKeyUp = 0x0105,
        kMsgSysCommand = 0x0112,
        kMsgMouseMove = 0x0200,
        kMsgLButtonDown = 0x0201,
        kMsgLButtonUp = 0x0202,
        kMsgLButtonDblClk = 0x0203,
        kMsgRButtonDown = 0x0204,
        kMsgRButtonUp = 0x0205,
        kMsgRButtonDblClk = 0x0206,
        kMsgMButtonDown = 0x0207,
        kMsgMButtonUp = 0x0208,
        kMsgMButtonDblClk = 0x0209,
        kMsgMouseWheel = 0x020A,
        kMsgXButtonDown = 0x020B,
        kMsgXButtonUp = 0x020C,
        kMsgImeChar = 0x0286,
        kMsgUser = 0x0400,
    };

    // The system command of a close request (first parameter of kMsgSysCommand, low four bits ignored).
    constexpr uint32_t kSysCommandClose = 0xF060;

    // Activation states in the low word of kMsgActivate's first parameter; the high word is 1 when minimised.
    enum : uint32_t { kActivateInactive = 0, kActivateActive = 1 };

    // kMsgActivate's first parameter: low word 1 active, 0 inactive; high word 1 while minimised.
    constexpr uint64_t PackActivate(bool active, bool minimised)
    {
        return (active ? 1u : 0u) | (minimised ? 0x10000u : 0u);
    }

    // Size kinds carried in the first parameter of kMsgSize.
    enum : uint32_t { kSizeRestored = 0, kSizeMinimised = 1, kSizeMaximised = 2 };

    // Button and modifier bits carried in the first parameter of mouse messages.
    enum : uint32_t { kMouseLeft = 0x01, kMouseRight = 0x02, kMouseShift = 0x04, kMouseControl = 0x08, kMouseMiddle = 0x10,
                      kMouseX1 = 0x20, kMouseX2 = 0x40 };

    // Extra-button numbers in the high word of the X-button messages' first parameter.
    enum : uint32_t { kXButton1 = 1, kXButton2 = 2 };

    // One wheel notch.
    constexpr int kWheelDelta = 120;

    // Packs two 16-bit values the way position and size parameters carry them (low word first).
    constexpr int64_t PackWords(int low, int high)
    {
        return static_cast<int64_t>((static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF));
    }
    constexpr int LowWordSigned(int64_t v) { return static_cast<int16_t>(v & 0xFFFF); }
    constexpr int HighWordSigned(int64_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }
}
