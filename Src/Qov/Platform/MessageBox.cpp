#include "Qov/Platform/MessageBox.h"

#include <SDL.h>
#include <cstdlib>

namespace Qov::Platform
{
    bool DialogsPossible()
    {
        const char* ci = std::getenv("CI");
        if (ci && *ci)
            return false;
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0))
            return false;
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return (x && *x) || (wayland && *wayland);
    }

    int ShowMessageBox(const char* title, const char* text, const char* const* buttons, int buttonCount, bool error)
    {
        if (buttonCount < 1 || buttonCount > 2)
            return -1;
        SDL_MessageBoxButtonData data[2]{};
        for (int i = 0; i < buttonCount; ++i)
        {
            data[i].buttonid = i;
            data[i].text = buttons[i];
            data[i].flags = 0;
        }
        data[0].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        data[buttonCount - 1].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        SDL_MessageBoxData box{};
        box.flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        box.title = title;
        box.message = text;
        box.numbuttons = buttonCount;
        box.buttons = data;
        int chosen = -1;
        if (SDL_ShowMessageBox(&box, &chosen) != 0)
            return -1;
        // Closing the box without a button counts as the escape button.
        return chosen < 0 ? buttonCount - 1 : chosen;
    }
}
