/*
 * Translates SDL events into the engine's window messages, one event at a time and without keeping
 * state between calls. TranslateSdlEvent checks the event's window, then writes message records in
 * the order the engine should see them. Key numbers come from VirtualKeyFromSdl, control
 * characters from the key event itself and printable text from SDL's separate text events. Button
 * and modifier state is partly asked from SDL during translation, so it reflects that moment
 * rather than the time the event was queued.
 */
#include "Qov/Platform/SdlEventTable.h"

namespace Qov::Platform
{
    namespace
    {
        struct KeyRow
        {
            SDL_Keycode key;
            uint32_t virtualKey;
        };

        // Keys whose virtual number is not simply their upper-case character.
        constexpr KeyRow kKeys[] = {
            {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09}, {SDLK_RETURN, 0x0D}, {SDLK_KP_ENTER, 0x0D},
            {SDLK_LSHIFT, 0x10}, {SDLK_RSHIFT, 0x10}, {SDLK_LCTRL, 0x11}, {SDLK_RCTRL, 0x11},
            {SDLK_LALT, 0x12}, {SDLK_RALT, 0x12}, {SDLK_PAUSE, 0x13}, {SDLK_CAPSLOCK, 0x14},
            {SDLK_ESCAPE, 0x1B}, {SDLK_SPACE, 0x20}, {SDLK_PAGEUP, 0x21}, {SDLK_PAGEDOWN, 0x22},
            {SDLK_END, 0x23}, {SDLK_HOME, 0x24}, {SDLK_LEFT, 0x25}, {SDLK_UP, 0x26}, {SDLK_RIGHT, 0x27},
            {SDLK_DOWN, 0x28}, {SDLK_PRINTSCREEN, 0x2C}, {SDLK_INSERT, 0x2D}, {SDLK_DELETE, 0x2E},
            {SDLK_LGUI, 0x5B}, {SDLK_RGUI, 0x5C}, {SDLK_APPLICATION, 0x5D},
            {SDLK_KP_0, 0x60}, {SDLK_KP_1, 0x61}, {SDLK_KP_2, 0x62}, {SDLK_KP_3, 0x63}, {SDLK_KP_4, 0x64},
            {SDLK_KP_5, 0x65}, {SDLK_KP_6, 0x66}, {SDLK_KP_7, 0x67}, {SDLK_KP_8, 0x68}, {SDLK_KP_9, 0x69},
            {SDLK_KP_MULTIPLY, 0x6A}, {SDLK_KP_PLUS, 0x6B}, {SDLK_KP_MINUS, 0x6D}, {SDLK_KP_PERIOD, 0x6E},
            {SDLK_KP_DIVIDE, 0x6F},
            {SDLK_F1, 0x70}, {SDLK_F2, 0x71}, {SDLK_F3, 0x72}, {SDLK_F4, 0x73}, {SDLK_F5, 0x74},
            {SDLK_F6, 0x75}, {SDLK_F7, 0x76}, {SDLK_F8, 0x77}, {SDLK_F9, 0x78}, {SDLK_F10, 0x79},
            {SDLK_F11, 0x7A}, {SDLK_F12, 0x7B}, {SDLK_F13, 0x7C}, {SDLK_F14, 0x7D}, {SDLK_F15, 0x7E},
            {SDLK_NUMLOCKCLEAR, 0x90}, {SDLK_SCROLLLOCK, 0x91},
            {SDLK_SEMICOLON, 0xBA}, {SDLK_EQUALS, 0xBB}, {SDLK_COMMA, 0xBC}, {SDLK_MINUS, 0xBD},
            {SDLK_PERIOD, 0xBE}, {SDLK_SLASH, 0xBF}, {SDLK_BACKQUOTE, 0xC0}, {SDLK_LEFTBRACKET, 0xDB},
            {SDLK_BACKSLASH, 0xDC}, {SDLK_RIGHTBRACKET, 0xDD}, {SDLK_QUOTE, 0xDE},
        };

        // Control characters that the desktop's key translation types for these keys: with Ctrl, a letter types
        // its place in the alphabet (1-26) and Backspace types DEL.
        uint32_t TypedControlChar(SDL_Keycode key, uint32_t virtualKey, bool control)
        {
            // Ctrl+C has virtual key 0x43, so it types 0x43 - 0x41 + 1 = 3. The range test finds
            // letters alone, since no row of kKeys has a number between 'A' and 'Z'.
            if (control && virtualKey >= 'A' && virtualKey <= 'Z')
                return virtualKey - 'A' + 1;
            switch (key)
            {
            case SDLK_BACKSPACE: return control ? 0x7F : 0x08;
            case SDLK_TAB: return 0x09;
            case SDLK_RETURN:
            case SDLK_KP_ENTER: return 0x0D;
            case SDLK_ESCAPE: return 0x1B;
            default: return 0;
            }
        }

        uint64_t MouseKeyState(uint32_t buttons)
        {
            uint64_t state = 0;
            if (buttons & SDL_BUTTON_LMASK) state |= kMouseLeft;
            if (buttons & SDL_BUTTON_RMASK) state |= kMouseRight;
            if (buttons & SDL_BUTTON_MMASK) state |= kMouseMiddle;
            // Shift and Ctrl are not part of SDL's button mask, so they come from the current
            // keyboard modifiers.
            SDL_Keymod mods = SDL_GetModState();
            if (mods & KMOD_SHIFT) state |= kMouseShift;
            if (mods & KMOD_CTRL) state |= kMouseControl;
            if (buttons & SDL_BUTTON_X1MASK) state |= kMouseX1;
            if (buttons & SDL_BUTTON_X2MASK) state |= kMouseX2;
            return state;
        }

        // Decodes one UTF-8 sequence; returns its length (at least 1), with 0xFFFD for a malformed one.
        size_t DecodeUtf8(const unsigned char* s, uint32_t& cp)
        {
            unsigned char c = s[0];
            // The lead byte's high bits give the length; 0 marks a byte that cannot start a
            // sequence, such as a stray continuation byte.
            size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            if (n == 0)
            {
                cp = 0xFFFD;
                return 1;
            }
            // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four. C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
            cp = n == 1 ? c : c & (0x7F >> n);
            for (size_t i = 1; i < n; ++i)
            {
                // The terminating zero is no continuation byte either, so a sequence cut short
                // stops here and is not read past the end. Returning i leaves the offending byte
                // for the next call: C3 41 gives 0xFFFD and then 'A'.
                if ((s[i] & 0xC0) != 0x80)
                {
                    cp = 0xFFFD;
                    return i;
                }
                cp = (cp << 6) | (s[i] & 0x3F);
            }
            return n;
        }
    }

    uint32_t VirtualKeyFromSdl(SDL_Keycode key)
    {
        // SDL names letter keys by their lower-case character, while the virtual number is the
        // upper-case one: SDLK_c becomes 'A' + 2 = 0x43. Digits below keep their character code.
        if (key >= SDLK_a && key <= SDLK_z)
            return static_cast<uint32_t>('A' + (key - SDLK_a));
        if (key >= SDLK_0 && key <= SDLK_9)
            return static_cast<uint32_t>(key);
        for (const KeyRow& row : kKeys)
            if (row.key == key)
                return row.virtualKey;
        return 0;
    }

    size_t TranslateSdlEvent(const SDL_Event& event, uint32_t windowId, WindowMessage* out, size_t capacity)
    {
        // n counts the records written, and emit drops whatever no longer fits. One text event can
        // need a record for each of its bytes, so the caller's capacity decides whether long text
        // arrives whole.
        size_t n = 0;
        auto emit = [&](uint32_t message, uint64_t first, int64_t second) {
            if (n < capacity)
                out[n++] = WindowMessage{message, first, second};
        };
        auto ours = [&](uint32_t id) { return windowId == 0 || id == windowId; };

        switch (event.type)
        {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            if (!ours(event.key.windowID))
                break;
            const SDL_Keysym& sym = event.key.keysym;
            uint32_t vk = VirtualKeyFromSdl(sym.sym);
            // A key without a virtual number yields no key message; a character it types still
            // arrives through SDL_TEXTINPUT.
            if (vk == 0)
                break;
            bool down = event.type == SDL_KEYDOWN;
            // The print-screen key reports only its release on the desktop.
            if (down && vk == 0x2C)
                break;
            // Key flags: repeat count 1, the key's scan number, context bit with Alt, previous-state bit for
            // repeats and releases, transition bit for releases.
            int64_t flags = 1 | (static_cast<int64_t>(sym.scancode & 0xFF) << 16);
            // The Alt key itself counts as well, because its own release may arrive with the
            // modifier already cleared.
            bool alt = (sym.mod & KMOD_ALT) != 0 || vk == 0x12;
            if (alt)
                flags |= int64_t(1) << 29;
            // With scan number 4, a first press has the flags 0x00040001, a repeat 0x40040001 and
            // a release 0xC0040001. The 64-bit type keeps the value positive when bit 31 is set.
            if (!down || event.key.repeat)
                flags |= int64_t(1) << 30;
            if (!down)
                flags |= int64_t(1) << 31;
            // Alt combinations and F10 are system keys on the desktop.
            bool system = alt || vk == 0x79;
            emit(down ? (system ? kMsgSysKeyDown : kMsgKeyDown) : (system ? kMsgSysKeyUp : kMsgKeyUp), vk, flags);
            // Limited to control characters, since printable ones come as SDL_TEXTINPUT and would
            // otherwise arrive twice. The system test below keeps Alt+Enter from typing a carriage
            // return.
            uint32_t typed = down ? TypedControlChar(sym.sym, vk, (sym.mod & KMOD_CTRL) != 0) : 0;
            if (typed && !system)
                emit(kMsgChar, typed, flags);
            break;
        }
        case SDL_TEXTINPUT:
        {
            if (!ours(event.text.windowID))
                break;
            const unsigned char* s = reinterpret_cast<const unsigned char*>(event.text.text);
            // DecodeUtf8 advances at least one byte, so malformed text still reaches the
            // terminating zero. The flags are a bare repeat count of 1, as a text event names no
            // key.
            while (*s)
            {
                uint32_t cp = 0;
                s += DecodeUtf8(s, cp);
                emit(kMsgChar, cp, 1);
            }
            break;
        }
        case SDL_MOUSEMOTION:
            // SDL also makes mouse events out of touches and marks them with this id; they are
            // left out here, as they are for buttons and the wheel.
            if (!ours(event.motion.windowID) || event.motion.which == SDL_TOUCH_MOUSEID)
                break;
            emit(kMsgMouseMove, MouseKeyState(event.motion.state), PackWords(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            if (!ours(event.button.windowID) || event.button.which == SDL_TOUCH_MOUSEID)
                break;
            bool down = event.type == SDL_MOUSEBUTTONDOWN;
            // A button event names just the button that changed, so the full set of held buttons
            // is asked from SDL.
            uint64_t state = MouseKeyState(SDL_GetMouseState(nullptr, nullptr));
            int64_t where = PackWords(event.button.x, event.button.y);
            // Every press is a plain button-down, whatever its click count: the input code makes its own double
            // clicks, and a double-click message in place of the second press would lose that press.
            switch (event.button.button)
            {
            case SDL_BUTTON_LEFT: emit(down ? kMsgLButtonDown : kMsgLButtonUp, state, where); break;
            case SDL_BUTTON_RIGHT: emit(down ? kMsgRButtonDown : kMsgRButtonUp, state, where); break;
            case SDL_BUTTON_MIDDLE: emit(down ? kMsgMButtonDown : kMsgMButtonUp, state, where); break;
            case SDL_BUTTON_X1:
            case SDL_BUTTON_X2:
            {
                uint64_t which = event.button.button == SDL_BUTTON_X1 ? kXButton1 : kXButton2;
                // The upper half tells which extra button changed, the lower 16 bits hold the
                // buttons and modifiers that are down.
                emit(down ? kMsgXButtonDown : kMsgXButtonUp, (which << 16) | (state & 0xFFFF), where);
                break;
            }
            default: break;
            }
            break;
        }
        case SDL_MOUSEWHEEL:
        {
            // A purely horizontal turn has y 0 and gives no message.
            if (!ours(event.wheel.windowID) || event.wheel.which == SDL_TOUCH_MOUSEID || event.wheel.y == 0)
                break;
            // A flipped device reports the opposite sign, so it is negated back; widening first
            // keeps the negation from overflowing.
            int64_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -int64_t(event.wheel.y) : event.wheel.y;
            // The delta travels in 16 bits: a turn beyond it is the largest delta of whole notches.
            const int64_t most = 0x7FFF / kWheelDelta;
            notches = notches > most ? most : notches < -most ? -most : notches;
            int delta = static_cast<int>(notches) * kWheelDelta;
            // The cast to 16 bits comes before the widening, so a negative delta does not spread
            // ones over the upper bits: -120 travels as 0xFF88.
            uint64_t first = (static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16) |
                             (MouseKeyState(SDL_GetMouseState(nullptr, nullptr)) & 0xFFFF);
            // The wheel message carries the pointer's screen position.
            int gx = 0, gy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            emit(kMsgMouseWheel, first, PackWords(gx, gy));
            break;
        }
        case SDL_WINDOWEVENT:
        {
            if (!ours(event.window.windowID))
                break;
            // The window may already be gone when its event is translated; the size then stays 0 x
            // 0 and it counts as not minimised.
            SDL_Window* window = SDL_GetWindowFromID(event.window.windowID);
            int w = 0, h = 0;
            if (window)
                SDL_GetWindowSize(window, &w, &h);
            switch (event.window.event)
            {
            // SDL sends this for every size change, and SDL_WINDOWEVENT_RESIZED only in addition
            // to it, so the latter falls to the default and a resize is reported once.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                emit(kMsgSize, kSizeRestored, PackWords(event.window.data1, event.window.data2));
                break;
            case SDL_WINDOWEVENT_MOVED: emit(kMsgMove, 0, PackWords(event.window.data1, event.window.data2)); break;
            case SDL_WINDOWEVENT_MINIMIZED:
                emit(kMsgSize, kSizeMinimised, 0);
                // Bit 16 marks the window as minimised, beside the inactive state in the low half.
                emit(kMsgActivate, kActivateInactive | (uint64_t(1) << 16), 0);
                break;
            // Maximise and restore events carry no size of their own, hence the one asked from the
            // window above.
            case SDL_WINDOWEVENT_MAXIMIZED: emit(kMsgSize, kSizeMaximised, PackWords(w, h)); break;
            case SDL_WINDOWEVENT_RESTORED:
                emit(kMsgSize, kSizeRestored, PackWords(w, h));
                emit(kMsgActivate, PackActivate(true, false), 0);
                break;
            // The application's activation comes first, as on the desktop: the window's activation handlers
            // read the active flag that it sets.
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST:
            {
                const bool gained = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                const uint64_t minimised = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) ? 1 : 0;
                emit(kMsgActivateApp, gained ? 1 : 0, 0);
                emit(kMsgActivate, (gained ? kActivateActive : kActivateInactive) | (minimised << 16), 0);
                break;
            }
            // A close request is the close system command; the window procedure answers it with kMsgClose.
            case SDL_WINDOWEVENT_CLOSE: emit(kMsgSysCommand, kSysCommandClose, 0); break;
            default: break;
            }
            break;
        }
        default:
            break;
        }
        return n;
    }
}
