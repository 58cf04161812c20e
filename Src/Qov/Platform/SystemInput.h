#pragma once
#include <cstdint>

// The system services the input devices need beyond the window's messages: pointer and cursor, mouse presence
// and version facts, registered message numbers, and the joysticks (SDL's first two, in the multimedia layout:
// axes X, Y, Z, R, U, V from -32768 to 32767, buttons as bits, the hat in hundredths of a degree).
namespace Qov::Platform::SystemInput
{
    // Cursor and pointer.
    void SetArrowCursor();
    void ShowCursor(bool visible);
    // A cursor made by the program; null stands for none.
    using CursorHandle = void*;
    // A colour cursor from width x height pixels 0xAARRGGBB, row 0 at the top, with its hot spot; null when the
    // video system is not running or refuses it.
    CursorHandle CreateColourCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY);
    // The system's pointing-hand cursor; null when there is none.
    CursorHandle CreateHandCursor();
    // Makes the cursor the current one; null sets the system's default arrow.
    void SetCursor(CursorHandle cursor);
    void FreeCursor(CursorHandle cursor);
    void ReleaseMouseCapture();
    // Moves the pointer to a point of the screen.
    void WarpPointer(int screenX, int screenY);

    // A mouse and a wheel are taken to be present on this desktop.
    bool MousePresent();
    bool WheelPresent();
    // The version the mouse code checks for five-button support (5.1); false when unknown.
    bool GetSystemVersion(uint32_t& major, uint32_t& minor);
    // True on the old consumer family, where generic modifiers stand for both sides: never here.
    bool IsLegacyConsumerFamily();

    // The double-click time in milliseconds: the hint "SDL_MOUSE_DOUBLE_CLICK_TIME" when set, else 500.
    uint32_t GetDoubleClickTime();

    // A process-wide number for a message name (0xC000 and up, the same number for the same name).
    uint32_t RegisterMessage(const char* name);
    // The number of a name already registered, 0 when it is not.
    uint32_t FindRegisteredMessage(const char* name);

    constexpr uint32_t kHatCentred = 0xFFFF;
    constexpr int kJoystickCount = 2;

    struct JoystickCaps
    {
        char productName[64];
        uint32_t buttonCount;
        uint32_t axisCount;
        // Per axis X, Y, Z, R, U, V.
        int32_t minimum[6];
        int32_t maximum[6];
        bool hasZ, hasR, hasU, hasV, hasHat;
    };

    struct JoystickPosition
    {
        int32_t axis[6];   // X, Y, Z, R, U, V
        uint32_t buttons;  // bit n: button n down
        uint32_t hat;      // hundredths of a degree clockwise from north, kHatCentred when centred
    };

    // False when there is no joystick at that index (0 or 1) or it is detached.
    bool GetJoystickCaps(int index, JoystickCaps& out);
    bool GetJoystickPosition(int index, JoystickPosition& out);
    // The dead zone kept for each joystick; writing fails for a joystick that is not there.
    bool GetJoystickThreshold(int index, uint32_t& out);
    bool SetJoystickThreshold(int index, uint32_t value);
}
