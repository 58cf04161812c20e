/*
 * Answers the engine's cursor, pointer, message-number and joystick requests, mostly through SDL.
 * Cursor and pointer calls do nothing or return null until SDL's video subsystem runs, and they
 * are not replayed once it starts. Joystick queries all pass through one helper that starts the
 * joystick subsystem on demand, refreshes its state and replaces detached devices, so no set-up
 * call is needed. Message names, open joysticks and thresholds are process-wide state kept without
 * a lock.
 */
#include "Qov/Platform/SystemInput.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Qov::Platform::SystemInput
{
    namespace
    {
        // Built on first use, so a name can be registered even while other static objects are
        // being set up. A name's position gives its number, so entries must not be removed or
        // reordered.
        std::vector<std::string>& RegisteredNames()
        {
            static std::vector<std::string> names;
            return names;
        }

        bool g_joysticksUp = false;
        SDL_Joystick* g_joysticks[kJoystickCount] = {};
        // Kept by index rather than by device, so a value outlives a detach. It is only stored and
        // handed back: GetJoystickPosition reports raw axes.
        uint32_t g_thresholds[kJoystickCount] = {};

        // A failed start is not remembered, so the next query tries again. After a success the
        // flag keeps the hint, the start and the exit handler from being repeated.
        bool JoysticksUp()
        {
            if (g_joysticksUp)
                return true;
            // Joysticks are polled whether or not a window of ours has the focus, as the multimedia calls are.
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
            if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
                return false;
            g_joysticksUp = true;
            // The joysticks are closed before their subsystem is shut down, since the handles
            // belong to it.
            std::atexit([] {
                for (SDL_Joystick*& j : g_joysticks)
                    if (j)
                    {
                        SDL_JoystickClose(j);
                        j = nullptr;
                    }
                SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
            });
            return true;
        }

        // The open joystick at an index, opened on first use; null when absent or detached.
        SDL_Joystick* Joystick(int index)
        {
            if (index < 0 || index >= kJoystickCount || !JoysticksUp())
                return nullptr;
            // Brings attachment, axes and buttons up to date here, so the queries do not depend on
            // an event loop having run.
            SDL_JoystickUpdate();
            // A reference to the table's slot, so closing and opening below update the table
            // itself. A detached device is closed first, which lets the same call open whatever
            // joystick now has that index.
            SDL_Joystick*& j = g_joysticks[index];
            if (j && !SDL_JoystickGetAttached(j))
            {
                SDL_JoystickClose(j);
                j = nullptr;
            }
            if (!j && index < SDL_NumJoysticks())
                j = SDL_JoystickOpen(index);
            return j;
        }

        // SDL gives the hat as direction bits, with diagonals as two bits together: right and down
        // give 13500. A combination that is no direction counts as centred.
        uint32_t HatAngle(uint8_t hat)
        {
            switch (hat)
            {
            case SDL_HAT_UP: return 0;
            case SDL_HAT_RIGHTUP: return 4500;
            case SDL_HAT_RIGHT: return 9000;
            case SDL_HAT_RIGHTDOWN: return 13500;
            case SDL_HAT_DOWN: return 18000;
            case SDL_HAT_LEFTDOWN: return 22500;
            case SDL_HAT_LEFT: return 27000;
            case SDL_HAT_LEFTUP: return 31500;
            default: return kHatCentred;
            }
        }
    }

    // The arrow is created once and kept for later calls, so calling this often makes no new
    // cursors.
    void SetArrowCursor()
    {
        static SDL_Cursor* arrow = nullptr;
        if (!SDL_WasInit(SDL_INIT_VIDEO))
            return;
        if (!arrow)
            arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        if (arrow)
            SDL_SetCursor(arrow);
    }

    // The caller owns the result and gives it back through FreeCursor. Rows must be packed without
    // padding, as the pitch is taken to be width * 4 bytes.
    CursorHandle CreateColourCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY)
    {
        if (!SDL_WasInit(SDL_INIT_VIDEO) || !pixels || width <= 0 || height <= 0)
            return nullptr;
        // SDL copies the pixels: the surface only lends them for the call.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                                  width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface)
            return nullptr;
        SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
        SDL_FreeSurface(surface);
        return cursor;
    }

    CursorHandle CreateHandCursor()
    {
        return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND) : nullptr;
    }

    void SetCursor(CursorHandle cursor)
    {
        if (!SDL_WasInit(SDL_INIT_VIDEO))
            return;
        // Null has to be turned into the default cursor here, because SDL_SetCursor(nullptr) only
        // redraws the current one.
        SDL_SetCursor(cursor ? static_cast<SDL_Cursor*>(cursor) : SDL_GetDefaultCursor());
    }

    void FreeCursor(CursorHandle cursor)
    {
        if (cursor && SDL_WasInit(SDL_INIT_VIDEO))
            SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
    }

    void ShowCursor(bool visible)
    {
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }

    void ReleaseMouseCapture()
    {
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_CaptureMouse(SDL_FALSE);
    }

    void WarpPointer(int screenX, int screenY)
    {
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_WarpMouseGlobal(screenX, screenY);
    }

    bool MousePresent() { return true; }
    bool WheelPresent() { return true; }

    bool GetSystemVersion(uint32_t& major, uint32_t& minor)
    {
        major = 5;
        minor = 1;
        return true;
    }

    bool IsLegacyConsumerFamily() { return false; }

    uint32_t GetDoubleClickTime()
    {
        // The hint counts only when its whole text is a number: "250" gives 250, while "250ms" or
        // an empty text gives 500.
        const char* hint = SDL_GetHint("SDL_MOUSE_DOUBLE_CLICK_TIME");
        if (hint && *hint)
        {
            char* end = nullptr;
            unsigned long value = std::strtoul(hint, &end, 10);
            if (end != hint && *end == '\0' && value <= 0xFFFFFFFFul)
                return static_cast<uint32_t>(value);
        }
        return 500;
    }

    // The first name gets 0xC000, the third 0xC002, and the limit of 0x4000 names keeps the last
    // at 0xFFFF. Returns 0 for a null or empty name, or when the range is full.
    uint32_t RegisterMessage(const char* name)
    {
        if (!name || !*name)
            return 0;
        if (uint32_t found = FindRegisteredMessage(name))
            return found;
        auto& names = RegisteredNames();
        if (names.size() >= 0x4000)
            return 0;
        names.emplace_back(name);
        return 0xC000 + static_cast<uint32_t>(names.size() - 1);
    }

    // The comparison is exact, so names that differ in case have different numbers.
    uint32_t FindRegisteredMessage(const char* name)
    {
        if (!name)
            return 0;
        const auto& names = RegisteredNames();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return 0xC000 + static_cast<uint32_t>(i);
        return 0;
    }

    bool GetJoystickCaps(int index, JoystickCaps& out)
    {
        SDL_Joystick* j = Joystick(index);
        if (!j)
            return false;
        std::memset(&out, 0, sizeof out);
        const char* name = SDL_JoystickName(j);
        std::snprintf(out.productName, sizeof out.productName, "%s", name ? name : "");
        int buttons = SDL_JoystickNumButtons(j);
        int axes = SDL_JoystickNumAxes(j);
        // A negative count, SDL's sign of an error, becomes 0. The upper limits match what
        // JoystickPosition can carry: 32 button bits and six axes.
        out.buttonCount = static_cast<uint32_t>(buttons < 0 ? 0 : buttons > 32 ? 32 : buttons);
        out.axisCount = static_cast<uint32_t>(axes < 0 ? 0 : axes > 6 ? 6 : axes);
        for (int a = 0; a < 6; ++a)
        {
            out.minimum[a] = -32768;
            out.maximum[a] = 32767;
        }
        // The flags follow from the number of axes alone: a device with four has Z and R but
        // neither U nor V.
        out.hasZ = out.axisCount > 2;
        out.hasR = out.axisCount > 3;
        out.hasU = out.axisCount > 4;
        out.hasV = out.axisCount > 5;
        out.hasHat = SDL_JoystickNumHats(j) > 0;
        return true;
    }

    bool GetJoystickPosition(int index, JoystickPosition& out)
    {
        SDL_Joystick* j = Joystick(index);
        if (!j)
            return false;
        // Axes the device does not have stay at 0 through this clearing.
        std::memset(&out, 0, sizeof out);
        int axes = SDL_JoystickNumAxes(j);
        for (int a = 0; a < 6 && a < axes; ++a)
            out.axis[a] = SDL_JoystickGetAxis(j, a);
        int buttons = SDL_JoystickNumButtons(j);
        // Stopping at 32 keeps the shift inside the word. Buttons 0 and 3 held together give 9.
        for (int b = 0; b < 32 && b < buttons; ++b)
            if (SDL_JoystickGetButton(j, b))
                out.buttons |= 1u << b;
        out.hat = SDL_JoystickNumHats(j) > 0 ? HatAngle(SDL_JoystickGetHat(j, 0)) : kHatCentred;
        return true;
    }

    // Joystick() also rejects an index outside the table, so the array access after it stays in
    // range.
    bool GetJoystickThreshold(int index, uint32_t& out)
    {
        if (!Joystick(index))
            return false;
        out = g_thresholds[index];
        return true;
    }

    bool SetJoystickThreshold(int index, uint32_t value)
    {
        if (!Joystick(index))
            return false;
        g_thresholds[index] = value;
        return true;
    }
}
