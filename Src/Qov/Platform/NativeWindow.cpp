/*
 * Wraps one SDL window and turns SDL's events into a queue of WindowMessage values. The video
 * subsystem is started by the first window creation and shared by the process, as is the key of GL
 * attributes that each new window records. PollMessage serves the queue and calls Fill when it is
 * empty; Fill translates SDL events until one yields a message, and Post stamps and stores it.
 * Other code can Post messages of its own, which wait in the same order. Most methods do nothing
 * or return false while there is no window.
 */
#include "Qov/Platform/NativeWindow.h"
#include "Qov/Platform/EventTimes.h"
#include "Qov/Platform/GLContext.h"
#include "Qov/Platform/KeyState.h"
#include "Qov/Platform/MonotonicClock.h"
#include "Qov/Platform/SdlEventTable.h"

#include <SDL.h>
#include <cstdlib>

namespace Qov::Platform
{
    namespace
    {
        // Set once SDL's video subsystem has started; later windows then skip the set-up, and Fill
        // does not poll before it.
        bool g_videoUp = false;
        // Copied into m_glAttributes whenever a window is created, so it must be set before the
        // window it is meant for.
        uint32_t g_glAttributes = 0;

        // Shared by both ways of creating a window and by Recreate, so a recreated window gets the
        // same kind of flags as the first.
        uint32_t StyleFlags(bool fullscreen, bool visible)
        {
            uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
            flags |= visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
            if (fullscreen)
                flags |= SDL_WINDOW_FULLSCREEN | SDL_WINDOW_ALWAYS_ON_TOP;
            return flags;
        }
    }

    bool NativeWindow::InitVideo()
    {
        if (g_videoUp)
            return true;
        // The engine handles SIGINT and SIGTERM itself and decides when to quit.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Keeps a fullscreen window on the screen when it loses the focus, where SDL might
        // otherwise minimise it.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        g_videoUp = true;
        ReceiveServerEvents();
        // The desktop connection is closed with the process, after every window is gone.
        std::atexit([] { SDL_QuitSubSystem(SDL_INIT_VIDEO); });
        return true;
    }

    const char* NativeWindow::LastError() { return SDL_GetError(); }

    NativeWindow::NativeWindow() : m_times(std::make_unique<EventTimes>()) {}

    NativeWindow::~NativeWindow() { Destroy(); }

    // Starts video if needed. Fails when this object already has a window, which must be destroyed
    // first; a null title becomes an empty one.
    bool NativeWindow::CreateWindowed(const char* title, int x, int y, int width, int height, bool visible)
    {
        if (m_window || !InitVideo())
            return false;
        m_window = SDL_CreateWindow(title ? title : "", x, y, width, height, StyleFlags(false, visible));
        if (!m_window)
            return false;
        KeepGLDriversLoaded();
        m_id = SDL_GetWindowID(m_window);
        m_glAttributes = g_glAttributes;
        return true;
    }

    bool NativeWindow::CreateFullscreen(const char* title, int width, int height, bool visible)
    {
        if (m_window || !InitVideo())
            return false;
        m_window = SDL_CreateWindow(title ? title : "", 0, 0, width, height, StyleFlags(true, visible));
        if (!m_window)
            return false;
        KeepGLDriversLoaded();
        m_id = SDL_GetWindowID(m_window);
        m_glAttributes = g_glAttributes;
        return true;
    }

    bool NativeWindow::SetFullscreen(bool on)
    {
        if (!m_window)
            return false;
        // Staying on top belongs to fullscreen alone. It is dropped before leaving and set only
        // after entering has succeeded, so a failed switch to fullscreen leaves the stacking as it
        // was.
        if (!on)
            SDL_SetWindowAlwaysOnTop(m_window, SDL_FALSE);
        if (SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN : 0) != 0)
            return false;
        if (on)
            SDL_SetWindowAlwaysOnTop(m_window, SDL_TRUE);
        return true;
    }

    uint32_t NativeWindow::CurrentGLAttributes() { return g_glAttributes; }
    void NativeWindow::SetCurrentGLAttributes(uint32_t key) { g_glAttributes = key; }

    // Replaces the window by a new one with the same place, size, title and state, recording the
    // current GL attributes. The new window is made before the old one is destroyed, so a failure
    // leaves the old one in use. The window's id changes, and SDL pointers to the old window
    // become invalid.
    bool NativeWindow::Recreate()
    {
        if (!m_window)
            return false;
        uint32_t flags = SDL_GetWindowFlags(m_window);
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(m_window, &x, &y);
        SDL_GetWindowSize(m_window, &width, &height);
        const char* title = SDL_GetWindowTitle(m_window);
        char kept[1024];
        // Keeps at most 1023 bytes; a longer title is cut and still ends in a zero.
        SDL_strlcpy(kept, title ? title : "", sizeof kept);
        bool fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
        bool visible = (flags & SDL_WINDOW_SHOWN) != 0;
        SDL_Window* fresh = SDL_CreateWindow(kept, fullscreen ? 0 : x, fullscreen ? 0 : y, width, height,
                                             StyleFlags(fullscreen, visible));
        if (!fresh)
            return false;
        KeepGLDriversLoaded();
        // StyleFlags does not carry the minimised state, so it is applied afterwards.
        if (flags & SDL_WINDOW_MINIMIZED)
            SDL_MinimizeWindow(fresh);
        SDL_DestroyWindow(m_window);
        m_window = fresh;
        m_id = SDL_GetWindowID(fresh);
        m_glAttributes = g_glAttributes;
        return true;
    }

    // May be called repeatedly, and the destructor calls it too.
    void NativeWindow::Destroy()
    {
        if (m_window)
        {
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
            m_id = 0;
        }
        // Messages already posted stay queued: the quit message follows the window's destruction.
    }

    void NativeWindow::SetTitle(const char* title)
    {
        if (m_window)
            SDL_SetWindowTitle(m_window, title ? title : "");
    }

    bool NativeWindow::SetIcon(const uint32_t* pixels, int width, int height)
    {
        if (!m_window || !pixels || width <= 0 || height <= 0)
            return false;
        // Pixels are 32-bit ARGB in rows without padding, hence the pitch of width * 4. The
        // surface borrows the caller's array, so freeing it below leaves the pixels alone.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                                  width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface)
            return false;
        SDL_SetWindowIcon(m_window, surface);
        SDL_FreeSurface(surface);
        return true;
    }

    void NativeWindow::Show(bool visible)
    {
        if (!m_window)
            return;
        if (visible)
            SDL_ShowWindow(m_window);
        else
            SDL_HideWindow(m_window);
    }

    // SDL takes position and size for the client area, without borders, so a rectangle from
    // GetWindowRect must have its borders taken off before it is passed here.
    bool NativeWindow::Move(int x, int y, int width, int height)
    {
        if (!m_window || width <= 0 || height <= 0)
            return false;
        SDL_SetWindowPosition(m_window, x, y);
        SDL_SetWindowSize(m_window, width, height);
        return true;
    }

    bool NativeWindow::GetClientRect(int& x, int& y, int& width, int& height) const
    {
        if (!m_window)
            return false;
        // The client area is its own origin; ClientToScreen gives its place on the screen.
        x = y = 0;
        SDL_GetWindowSize(m_window, &width, &height);
        return true;
    }

    bool NativeWindow::GetWindowRect(int& x, int& y, int& width, int& height) const
    {
        if (!m_window)
            return false;
        int top = 0, left = 0, bottom = 0, right = 0;
        GetBorders(top, left, bottom, right);
        SDL_GetWindowPosition(m_window, &x, &y);
        SDL_GetWindowSize(m_window, &width, &height);
        // Grows the client area by the borders: 800 by 600 at (100, 100) with a top border of 30
        // and 1 on the other sides becomes 802 by 631 at (99, 70).
        x -= left;
        y -= top;
        width += left + right;
        height += top + bottom;
        return true;
    }

    bool NativeWindow::ClientToScreen(int& x, int& y) const
    {
        if (!m_window)
            return false;
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(m_window, &wx, &wy);
        x += wx;
        y += wy;
        return true;
    }

    bool NativeWindow::IsMinimised() const
    {
        return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0;
    }

    void NativeWindow::GetBorders(int& top, int& left, int& bottom, int& right) const
    {
        top = left = bottom = right = 0;
        // Borders count as zero when SDL cannot tell them, so GetWindowRect then equals the client
        // area.
        if (m_window && SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0)
            top = left = bottom = right = 0;
    }

    void NativeWindow::Post(const WindowMessage& message)
    {
        if (m_count == kQueueSize)
            return;   // a full queue drops the newest message rather than overwrite waiting ones
        // The queue is a ring: with 8 slots, head 6 and 3 waiting, the next message goes to slot
        // (6 + 3) % 8 = 1.
        WindowMessage& queued = m_queue[(m_head + m_count) % kQueueSize];
        queued = message;
        // A time of 0 means the sender gave none.
        if (queued.time == 0)
            queued.time = MonotonicMillisecondCount();
        ++m_count;
    }

    // Stops at the first event that yields a message, leaving later events with SDL until the
    // queue is empty again. Events that translate to nothing are passed over. Returns whether a
    // message is waiting.
    bool NativeWindow::Fill()
    {
        if (!g_videoUp || !m_window)
            return false;
        SDL_Event event;
        while (m_count == 0 && SDL_PollEvent(&event))
        {
            // Taken once per event, so all messages made from one event carry the same time.
            const uint64_t time = m_times->TimeOf(event, MonotonicMillisecondCount(), SDL_GetTicks());
            WindowMessage batch[16];
            size_t n = TranslateSdlEvent(event, m_id, batch, 16);
            for (size_t i = 0; i < n; ++i)
            {
                batch[i].time = time;
                Post(batch[i]);
            }
        }
        return m_count != 0;
    }

    // Hands out the oldest message; when there is none it returns false and leaves out untouched.
    // Messages still queued after Destroy are delivered, as the queue is looked at before Fill
    // asks for a window.
    bool NativeWindow::PollMessage(WindowMessage& out)
    {
        if (m_count == 0 && !Fill())
            return false;
        out = m_queue[m_head];
        m_head = (m_head + 1) % kQueueSize;
        --m_count;
        // The key state is told of a message when it is taken and not when it is queued, so it
        // keeps step with what the caller has seen.
        KeyState::Apply(out);
        return true;
    }
}
