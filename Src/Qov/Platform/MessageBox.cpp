#include "Qov/Platform/MessageBox.h"

#include "Qov/Platform/MessageBoxX11.h"

#include <SDL.h>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace Qov::Platform
{
    namespace
    {
        std::atomic<MessageBoxHandler> g_messageBoxHandler{nullptr};
        // What the system's box takes beside its text (title bar, margins, the button row), and one line of its
        // text, in pixels, with room to spare for larger fonts.
        constexpr int kBoxFrameHeight = 160;
        constexpr int kBoxLineHeight = 20;
        std::atomic<FileOpener> g_fileOpener{nullptr};

        // Characters outside the unreserved set and the path separator are written as %XX.
        std::string FileAddress(const std::string& path)
        {
            static const char kHex[] = "0123456789ABCDEF";
            std::string out = "file://";
            for (unsigned char c : path)
            {
                if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                    out += char(c);
                else
                {
                    out += '%';
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                }
            }
            return out;
        }
    }

    std::string FitMessageLines(const std::string& text, int maxLines)
    {
        if (maxLines < 2)
            maxLines = 2;
        std::vector<size_t> starts{0};
        for (size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\n')
                starts.push_back(i + 1);
        const int count = int(starts.size());
        if (count <= maxLines)
            return text;
        const int kept = maxLines - 1;
        return text.substr(0, starts[size_t(kept)]) + "... and " + std::to_string(count - kept) + " more lines";
    }

    void SetMessageBoxHandler(MessageBoxHandler handler) { g_messageBoxHandler = handler; }

    void SetFileOpener(FileOpener opener) { g_fileOpener = opener; }

    bool OpenFileWithDesktop(const char* path)
    {
        if (!path || !*path)
            return false;
        if (FileOpener opener = g_fileOpener.load())
            return opener(path);
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (error)
            return false;
        return SDL_OpenURL(FileAddress(absolute.string()).c_str()) == 0;
    }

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
        if (MessageBoxHandler handler = g_messageBoxHandler.load())
            return handler(title, text, buttons, buttonCount, error);
        // Our own box scrolls a long text; SDL's shows it where there is no X display to draw ours on.
        const int shown = ShowX11MessageBox(title, text, buttons, buttonCount, error);
        if (shown >= 0)
            return shown;
        SDL_MessageBoxButtonData data[2]{};
        for (int i = 0; i < buttonCount; ++i)
        {
            data[i].buttonid = i;
            data[i].text = buttons[i];
            data[i].flags = 0;
        }
        data[0].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        data[buttonCount - 1].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        // SDL's box grows with its text and has no scroll bar: a long report (a call stack) would push its buttons
        // below the screen. Its text keeps as many lines as the display's height leaves room for.
        int maxLines = 40;
        SDL_Rect usable{};
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0)
            maxLines = (usable.h - kBoxFrameHeight) / kBoxLineHeight;
        const std::string fitted = FitMessageLines(text ? text : "", maxLines);
        SDL_MessageBoxData box{};
        box.flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        box.title = title;
        box.message = fitted.c_str();
        box.numbuttons = buttonCount;
        box.buttons = data;
        int chosen = -1;
        if (SDL_ShowMessageBox(&box, &chosen) != 0)
            return -1;
        // Closing the box without a button counts as the escape button.
        return chosen < 0 ? buttonCount - 1 : chosen;
    }
}
