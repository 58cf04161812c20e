#pragma once
#include "Qov/Platform/WindowMessages.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct SDL_Window;

namespace Qov::Platform
{
    class EventTimes;

    // The desktop window that hosts the display, on SDL2. It knows nothing of hooks or the engine's text: it
    // creates and restyles the window, and turns the desktop's events into window messages (see SdlEventTable.h)
    // that it queues together with messages posted by the engine. Titles are UTF-8 here.
    class NativeWindow
    {
    public:
        NativeWindow();
        ~NativeWindow();
        NativeWindow(const NativeWindow&) = delete;
        NativeWindow& operator=(const NativeWindow&) = delete;

        // Starts the video subsystem once; false (with LastError) when there is no display to open.
        static bool InitVideo();
        static const char* LastError();

        bool CreateWindowed(const char* title, int x, int y, int width, int height, bool visible);
        bool CreateFullscreen(const char* title, int width, int height, bool visible);
        bool SetFullscreen(bool on);
        void Destroy();
        bool Exists() const { return m_window != nullptr; }
        uint32_t Id() const { return m_id; }
        SDL_Window* Handle() const { return m_window; }

        // X fixes a window's visual when it is made: a window records the GL attribute set in force then (a key
        // the GL layer chooses), and Recreate makes it again under the current set, keeping place, size, title,
        // visibility and full-screen state. Messages already queued stay.
        static uint32_t CurrentGLAttributes();
        static void SetCurrentGLAttributes(uint32_t key);
        uint32_t GLAttributes() const { return m_glAttributes; }
        bool Recreate();

        void SetTitle(const char* title);
        // The icon the desktop shows for the window, from 32-bit ARGB pixels (row by row, top first); SDL keeps its
        // own copy. False without a window or for an empty picture.
        bool SetIcon(const uint32_t* pixels, int width, int height);
        void Show(bool visible);
        // Moves the window to x, y and gives its client area width x height.
        bool Move(int x, int y, int width, int height);

        bool GetClientRect(int& x, int& y, int& width, int& height) const;
        bool GetWindowRect(int& x, int& y, int& width, int& height) const;
        bool ClientToScreen(int& x, int& y) const;
        bool IsMinimised() const;
        // Border widths that the window manager adds around the client area of a windowed window (0 when unknown).
        void GetBorders(int& top, int& left, int& bottom, int& right) const;

        // Queues a message behind those already waiting; one without a time happens now.
        void Post(const WindowMessage& message);
        // Takes the next waiting message: posted and translated ones first, then newly arrived desktop events.
        // The process's key state (KeyState.h) follows each key and button message as it is taken.
        bool PollMessage(WindowMessage& out);

    private:
        bool Fill();

        SDL_Window* m_window = nullptr;
        uint32_t m_id = 0;
        uint32_t m_glAttributes = 0;
        static constexpr size_t kQueueSize = 256;
        WindowMessage m_queue[kQueueSize];
        size_t m_head = 0;
        size_t m_count = 0;
        std::unique_ptr<EventTimes> m_times;
    };
}
