#pragma once
#include <SDL.h>
#include <cstdint>

// When the desktop's events happened, in milliseconds of the monotonic clock (MonotonicClock.h): a double click is
// timed by its clicks, not by the frames that read them. The window is read once a frame, and SDL stamps an event as
// it reads it from the desktop (on X, in that same read), so a slow frame between two quick clicks parts them by
// the frame's length. The X server stamps its pointer events as they happen; SDL hands each of its events on, just
// before the event SDL makes of it, when asked to (ReceiveServerEvents).
namespace Qov::Platform
{
    // Asks SDL for the display's own events beside its own, where the display is an X server. Once the video
    // system runs.
    void ReceiveServerEvents();

    // The pointer event of the display's own that SDL hands on; kind none for any other event.
    struct ServerPointerEvent
    {
        enum Kind : uint8_t { kNone, kMotion, kPress, kRelease } kind = kNone;
        uint32_t time = 0;   // the server's milliseconds (32 bits, wrapping)
    };
    ServerPointerEvent ServerPointerEventOf(const SDL_Event& event);

    // The server's clock carried onto ours. The server counts from its own start, so the distance between the two
    // is learnt from the events: none is read before it happened, and the one read soonest after it gives the
    // smallest distance, which stands from then on. Until one is read promptly an event counts as read at once.
    class ServerClock
    {
    public:
        uint64_t Local(uint32_t serverTime, uint64_t now);

    private:
        bool m_started = false;
        uint32_t m_last = 0;
        int64_t m_server = 0;   // the server's time carried on past its 32-bit wrap
        int64_t m_distance = 0; // ours minus the server's
    };

    // The times of the events as a window reads them, in order.
    class EventTimes
    {
    public:
        // The event's time, given the monotonic clock's and SDL's tick count's readings now.
        uint64_t TimeOf(const SDL_Event& event, uint64_t now, uint32_t ticks);

    private:
        ServerPointerEvent m_pending;
        ServerClock m_server;
    };
}
