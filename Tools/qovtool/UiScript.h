#pragma once
// The interface lines that "ui run" and "game run" share: finding a region by a path of names, its rectangle on
// the screen, and a scripted click through the window's event queue.
#include "Qov/KernelResources/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qov
{
    struct AppCore;
    namespace UI
    {
        class Desktop;
        class Region;
    }
}

namespace QovTool
{
    // "." is `last` (an error without one); "A/B" is B below A, each found in pre-order among the top-level
    // regions or below the previous one. A miss is a script error.
    Qov::UI::Region* FindRegion(Qov::UI::Desktop* desktop, Qov::UI::Region* last, const std::string& path);
    Qov::Rect ScreenRect(Qov::UI::Region* region);

    // The scripted pointer: moves to the middle of a region and clicks there, one frame after each event.
    class ScriptPointer
    {
    public:
        void Click(Qov::AppCore& core, Qov::UI::Region* region, bool right, const std::function<void()>& frame);
        // The region lines: "click PATH [left|right]" and "rect PATH" (prints "rect PATH X Y W H"); false for
        // any other line.
        bool Execute(const std::vector<std::string>& words, Qov::UI::Desktop* desktop, Qov::UI::Region* last,
                     Qov::AppCore& core, const std::function<void()>& frame);

    private:
        void Push(Qov::AppCore& core, uint32_t type, uint8_t button);

        uint32_t m_buttons = 0;
        int32_t m_x = 0, m_y = 0;
    };
}
