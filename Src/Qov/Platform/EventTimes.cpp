/*
 * Dates SDL events on the caller's monotonic clock, by the display server's own stamp where one
 * came directly before, else by SDL's stamp. TimeOf keeps one server event for the next call, so
 * it must be given the events in order and without gaps; ServerClock then turns that 32-bit stamp
 * into local time.
 */
#include "Qov/Platform/EventTimes.h"

#include "Qov/Platform/ScriptedInput.h"

namespace Qov::Platform
{
    uint64_t ServerClock::Local(uint32_t serverTime, uint64_t now)
    {
        if (!m_started)
        {
            m_started = true;
            m_server = serverTime;
            m_distance = int64_t(now) - m_server;
        }
        else
            m_server += static_cast<int32_t>(serverTime - m_last);
        // The signed step taken above from m_last survives the wrap: 0xFFFFFFF0 to 0x10 adds 32,
        // and an older stamp steps back.
        m_last = serverTime;
        const int64_t distance = int64_t(now) - m_server;
        if (distance < m_distance)
            m_distance = distance;
        return uint64_t(m_server + m_distance);
    }

    uint64_t EventTimes::TimeOf(const SDL_Event& event, uint64_t now, uint32_t ticks)
    {
        const ServerPointerEvent server = m_pending;
        m_pending = ServerPointerEventOf(event);
        if (event.type == SDL_SYSWMEVENT)
            return now;
        // The server's event comes just before SDL's of it; a scripted event is none of the server's.
        bool fromServer = false;
        switch (event.type)
        {
        case SDL_MOUSEMOTION: fromServer = server.kind == ServerPointerEvent::kMotion; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL: fromServer = server.kind == ServerPointerEvent::kPress; break;
        case SDL_MOUSEBUTTONUP: fromServer = server.kind == ServerPointerEvent::kRelease; break;
        default: break;
        }
        if (fromServer && !ScriptedInputOn())
            return m_server.Local(server.time, now);
        // Otherwise SDL's stamp: how long ago SDL read it.
        const uint32_t age = ticks - event.common.timestamp;
        // An age above now would make the unsigned subtraction below wrap.
        if (event.common.timestamp == 0 || age > now)
            return now;
        return now - age;
    }
}
