#include "Qov/Platform/EventTimes.h"
#include "Qov/Platform/ScriptedInput.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
// After the test library: Xlib's macros (None among them) would rename its names.
#include <SDL_syswm.h>

using namespace Qov::Platform;

namespace
{
    // One event as a window reads it: SDL's event (with the X server's own just before it when x is set), the
    // monotonic clock and SDL's ticks at the reading, and the time the event should be given.
    struct Read
    {
        uint32_t type;
        int xType;          // 0: SDL's event alone
        uint32_t xTime;
        uint32_t sdlStamp;
        uint64_t now;
        uint32_t ticks;
        uint64_t expected;
    };

    std::vector<uint64_t> TimesOf(EventTimes& times, const std::vector<Read>& reads)
    {
        std::vector<uint64_t> out;
        for (const Read& r : reads)
        {
            if (r.xType)
            {
                SDL_SysWMmsg message{};
                SDL_VERSION(&message.version);
                message.subsystem = SDL_SYSWM_X11;
                message.msg.x11.event.type = r.xType;
                if (r.xType == MotionNotify)
                    message.msg.x11.event.xmotion.time = r.xTime;
                else
                    message.msg.x11.event.xbutton.time = r.xTime;
                SDL_Event server{};
                server.type = SDL_SYSWMEVENT;
                server.common.timestamp = r.sdlStamp;
                server.syswm.msg = &message;
                times.TimeOf(server, r.now, r.ticks);
            }
            SDL_Event event{};
            event.type = r.type;
            event.common.timestamp = r.sdlStamp;
            out.push_back(times.TimeOf(event, r.now, r.ticks));
        }
        return out;
    }

    std::vector<uint64_t> Expected(const std::vector<Read>& reads)
    {
        std::vector<uint64_t> out;
        for (const Read& r : reads)
            out.push_back(r.expected);
        return out;
    }
}

TEST(EventTimes, EventsAreTimedAsTheyHappenedNotAsTheyWereRead)
{
    constexpr uint32_t down = SDL_MOUSEBUTTONDOWN, up = SDL_MOUSEBUTTONUP, motion = SDL_MOUSEMOTION;
    const struct
    {
        const char* what;
        bool scripted;
        std::vector<Read> reads;
    } cases[] = {
        // SDL's stamps: how long before the reading SDL took the event from the desktop.
        {"SDL's stamps", false,
         {{down, 0, 0, 4700, 90000, 5000, 89700}, {up, 0, 0, 5000, 90000, 5000, 90000}, {SDL_KEYDOWN, 0, 0, 4000, 90000, 5000, 89000},
          // A stamp of 0 (none) or after the reading's ticks is taken as now.
          {down, 0, 0, 0, 90000, 5000, 90000}, {up, 0, 0, 5100, 90010, 5000, 90010}}},
        // The server's stamps: the first event read counts as read at once, a slow frame then reads two quick
        // clicks 500 ms after they were made, and an event read promptly shows that the first one was read late.
        {"the server's stamps", false,
         {{motion, MotionNotify, 7000, 1, 100000, 10, 100000},
          {down, ButtonPress, 7100, 1, 100100, 10, 100100},
          {up, ButtonRelease, 7150, 1, 100150, 10, 100150},
          {down, ButtonPress, 7400, 1, 100900, 10, 100400},
          {up, ButtonRelease, 7450, 1, 100900, 10, 100450},
          {motion, MotionNotify, 8000, 1, 100920, 10, 100920},
          {motion, MotionNotify, 8100, 1, 101500, 10, 101020},
          {SDL_MOUSEWHEEL, ButtonPress, 8200, 1, 101500, 10, 101120}}},
        // The server's millisecond count wraps at 32 bits.
        {"the server's count wraps", false,
         {{down, ButtonPress, 0xFFFFFF00u, 1, 50000, 10, 50000}, {up, ButtonRelease, 0x40u, 1, 50400, 10, 50320}}},
        // The server's event stands only for SDL's event of it, which comes next: not for another kind, not past
        // an event between.
        {"another event", false,
         {{down, ButtonPress, 7000, 1, 100000, 10, 100000}, {motion, ButtonRelease, 7100, 4, 100500, 10, 100494},
          {up, ButtonPress, 7200, 4, 100500, 10, 100494}, {SDL_KEYDOWN, ButtonRelease, 7300, 4, 100500, 10, 100494},
          {up, 0, 0, 4, 100500, 10, 100494}}},
        // A scripted run's events are its own, whatever the server says.
        {"scripted", true, {{down, ButtonPress, 7000, 4, 100000, 10, 99994}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetScriptedInput(c.scripted);
        EventTimes times;
        EXPECT_EQ(TimesOf(times, c.reads), Expected(c.reads));
        SetScriptedInput(false);
    }
}
