/*
 * Separates a script's input from the display's with an SDL event filter. While it is installed,
 * user input passes only if the thread-local flag says that PushScriptedEvent is queuing it on
 * this thread; other events pass regardless. Without the filter, pushed events queue like ordinary
 * ones.
 */
#include "Qov/Platform/ScriptedInput.h"

#include <atomic>

namespace Qov::Platform
{
    namespace
    {
        std::atomic<bool> g_on{false};
        // Set only while PushScriptedEvent queues: SDL runs the filter inside SDL_PushEvent, on the same thread.
        thread_local bool t_pushing = false;

        bool IsUserInput(const SDL_Event& event)
        {
            switch (event.type)
            {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
            case SDL_TEXTINPUT:
            case SDL_TEXTEDITING:
            case SDL_MOUSEMOTION:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEWHEEL:
                return true;
            case SDL_WINDOWEVENT:
                switch (event.window.event)
                {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                case SDL_WINDOWEVENT_ENTER:
                case SDL_WINDOWEVENT_LEAVE:
                    return true;
                default:
                    return false;
                }
            default:
                return false;
            }
        }

        int Filter(void*, SDL_Event* event) { return t_pushing || !IsUserInput(*event) ? 1 : 0; }
    }

    void SetScriptedInput(bool on)
    {
        // SDL_SetEventFilter also discards the events already waiting, so a call that changes
        // nothing must return before it.
        if (g_on.exchange(on) == on)
            return;
        if (on)
            SDL_SetEventFilter(&Filter, nullptr);
        else
            SDL_SetEventFilter(nullptr, nullptr);
    }

    bool ScriptedInputOn() { return g_on.load(); }

    bool PushScriptedEvent(SDL_Event& event)
    {
        t_pushing = true;
        const int queued = SDL_PushEvent(&event);
        t_pushing = false;
        // SDL_PushEvent gives 1 when queued, 0 when a filter dropped the event and a negative
        // number on error; the last two both count as refused.
        return queued > 0;
    }
}
