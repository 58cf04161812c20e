#pragma once
#include <SDL.h>

namespace Qov::Platform
{
    // A scripted run shares its display with whatever else runs there: on one X server the pointer and the focus
    // move with other programs, and those moves reach every window. While scripted input is on, the user's input
    // events (keys, text, the mouse, focus and pointer entering or leaving) come from PushScriptedEvent alone; the
    // display's own are dropped as they are read. Window events of other kinds still pass.
    void SetScriptedInput(bool on);
    bool ScriptedInputOn();

    // Queues an event as the script's own; false (SDL_GetError says why) when the queue refused it.
    bool PushScriptedEvent(SDL_Event& event);
}
