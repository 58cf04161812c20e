// The only source that reads the X server's own events: Xlib's names stay out of the others (no unity batch).
#include "Qov/Platform/EventTimes.h"

#include <SDL_syswm.h>
#include <cstring>

namespace Qov::Platform
{
    // SDL leaves these events off by default. The driver's name is null until video is
    // initialised, so this has an effect only after that, and only on X11.
    void ReceiveServerEvents()
    {
#if defined(SDL_VIDEO_DRIVER_X11)
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && std::strcmp(driver, "x11") == 0)
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
    }

    // Copies the kind and the server's time out of a raw pointer event; other events return the
    // default-constructed record.
    ServerPointerEvent ServerPointerEventOf(const SDL_Event& event)
    {
        ServerPointerEvent out;
#if defined(SDL_VIDEO_DRIVER_X11)
        // The subsystem is checked before the X11 member is read, as msg is a union shared by
        // SDL's window systems.
        if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
            return out;
        const XEvent& x = event.syswm.msg->msg.x11.event;
        switch (x.type)
        {
        case MotionNotify:
            out.kind = ServerPointerEvent::kMotion;
            out.time = static_cast<uint32_t>(x.xmotion.time);
            break;
        case ButtonPress:
        case ButtonRelease:
            out.kind = x.type == ButtonPress ? ServerPointerEvent::kPress : ServerPointerEvent::kRelease;
            out.time = static_cast<uint32_t>(x.xbutton.time);
            break;
        default: break;
        }
#else
        (void)event;
#endif
        return out;
    }
}
