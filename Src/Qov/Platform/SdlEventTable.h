#pragma once
#include "Qov/Platform/WindowMessages.h"

#include <SDL.h>
#include <cstddef>

namespace Qov::Platform
{
    // Turns one SDL event into the window messages it stands for, writing at most capacity records to out;
    // returns how many were written (0 for events the engine does not see). windowId filters window events;
    // 0 accepts any window. Text input yields one kMsgChar per Unicode code point (the caller maps those to
    // its own character set); keys that type a control character (Enter, Backspace, Tab, Escape, and with Ctrl a
    // letter or Backspace) also yield their kMsgChar after the key-down message, as the desktop's key translation
    // does. Focus changes give kMsgActivateApp and then kMsgActivate; a close request gives the close system
    // command; every mouse press is a plain button-down.
    size_t TranslateSdlEvent(const SDL_Event& event, uint32_t windowId, WindowMessage* out, size_t capacity);

    // The virtual-key number of an SDL key (0 when it has none).
    uint32_t VirtualKeyFromSdl(SDL_Keycode key);
}
