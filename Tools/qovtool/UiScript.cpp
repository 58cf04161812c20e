/*
 * Carries out the click and rect lines of a script on the running interface. Execute recognises
 * the words, FindRegion follows the path one name at a time through Below, and ScreenRect gives
 * the place on the screen. Click turns that place into mouse events, which Push queues and pumps
 * into the window. ScriptPointer keeps the position and held buttons between events, so Click sets
 * them before Push reads them.
 */
#include "UiScript.h"

#include "InputReplay.h"

#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/Platform/ScriptedInput.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Pre-order below `from` (or over the top-level regions from the top), internal parts included.
        Qov::UI::Region* Below(Qov::UI::Region* from, const Qov::PooledString& name, Qov::UI::Desktop* d)
        {
            // A stack replaces recursion. Children go on from last to first, so the first child is
            // popped first and its whole subtree is searched before its next sibling. The region
            // `from` itself is not tested.
            std::vector<Qov::UI::Region*> pending;
            if (from)
            {
                for (Qov::UI::Region* c = from->GetLastChild(); c; c = c->GetPrevious())
                    pending.push_back(c);
            }
            else
                for (Qov::UI::Region* t = d->GetTopLevelList().first; t; t = t->GetNext())
                    pending.push_back(t);
            while (!pending.empty())
            {
                Qov::UI::Region* r = pending.back();
                pending.pop_back();
                if (r->GetName() == name)
                    return r;
                for (Qov::UI::Region* c = r->GetLastChild(); c; c = c->GetPrevious())
                    pending.push_back(c);
            }
            return nullptr;
        }
    }

    Qov::UI::Region* FindRegion(Qov::UI::Desktop* desktop, Qov::UI::Region* last, const std::string& path)
    {
        if (path == ".")
        {
            if (!last)
                ThrowScriptError("no dialog was opened");
            return last;
        }
        Qov::UI::Region* at = nullptr;
        size_t start = 0;
        // "A/B" gives "A" from 0 to 1, then "B" from 2 to 3, and start 4 ends the loop. The `<=`
        // lets an empty path or a trailing slash through as an empty part, which is reported as a
        // miss.
        while (start <= path.size())
        {
            // Without the clamp, a last part would leave end at npos, and end + 1 would wrap to 0
            // and start the path again.
            const size_t end = std::min(path.find('/', start), path.size());
            const std::string part = path.substr(start, end - start);
            // A leading "." is the dialog opened last.
            Qov::UI::Region* next = nullptr;
            if (start == 0 && part == ".")
                next = last;
            else if (!part.empty())
                next = Below(at, Qov::PooledString(part.c_str()), desktop);
            if (!next)
                ThrowScriptError("no region " + path);
            at = next;
            start = end + 1;
        }
        return at;
    }

    Qov::Rect ScreenRect(Qov::UI::Region* r)
    {
        const Qov::Point p = r->GetScreenPosition();
        return {p.x, p.y, r->GetWidth(), r->GetHeight()};
    }

    void ScriptPointer::Push(Qov::AppCore& core, uint32_t type, uint8_t button)
    {
        // Zeroed first, so fields not set below, such as the relative motion, are 0.
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION)
        {
            e.motion.windowID = core.hostWindow->GetNative().Id();
            e.motion.state = m_buttons;
            e.motion.x = m_x;
            e.motion.y = m_y;
        }
        else
        {
            e.button.windowID = core.hostWindow->GetNative().Id();
            e.button.button = button;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            // One click each time, so two script clicks in a row do not carry a double click's
            // count.
            e.button.clicks = 1;
            e.button.x = m_x;
            e.button.y = m_y;
        }
        if (!Qov::Platform::PushScriptedEvent(e))
            ThrowScriptError(std::string("the event was not queued: ") + SDL_GetError());
        // Pumped at once, so the window takes the event before the caller runs its frame.
        core.hostWindow->Pump();
    }

    void ScriptPointer::Click(Qov::AppCore& core, Qov::UI::Region* region, bool right, const std::function<void()>& frame)
    {
        // Measured once, before any frame runs; region is not used again, so a frame may move or
        // close it. A region at x 100 with width 41 is clicked at 100 + 41 / 2 = 120.
        const Qov::Rect r = ScreenRect(region);
        m_x = r.x + r.width / 2;
        m_y = r.y + r.height / 2;
        const uint8_t button = right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
        // The motion comes first, with its own frame, so the interface can react to the pointer's
        // new place before the press.
        Push(core, SDL_MOUSEMOTION, 0);
        frame();
        m_buttons |= SDL_BUTTON(button);
        Push(core, SDL_MOUSEBUTTONDOWN, button);
        frame();
        m_buttons &= ~SDL_BUTTON(button);
        Push(core, SDL_MOUSEBUTTONUP, button);
        frame();
    }

    bool ScriptPointer::Execute(const std::vector<std::string>& w, Qov::UI::Desktop* desktop, Qov::UI::Region* last,
                                Qov::AppCore& core, const std::function<void()>& frame)
    {
        // False means the line is not one of these, so the caller can try it elsewhere; "click A
        // middle" ends that way too. A known line with a missing region is a script error instead.
        if (w.empty())
            return false;
        if (w[0] == "click" && (w.size() == 2 || (w.size() == 3 && (w[2] == "left" || w[2] == "right"))))
            Click(core, FindRegion(desktop, last, w[1]), w.size() == 3 && w[2] == "right", frame);
        else if (w[0] == "rect" && w.size() == 2)
        {
            const Qov::Rect r = ScreenRect(FindRegion(desktop, last, w[1]));
            std::printf("rect %s %d %d %d %d\n", w[1].c_str(), r.x, r.y, r.width, r.height);
        }
        else
            return false;
        return true;
    }
}
