#pragma once
#include "Qov/Platform/NativeWindow.h"
#include "Qov/Platform/WindowMessages.h"

#include <cstdint>

namespace Qov
{
    class HostWindow;
    class Options;
    struct ShutdownHandlerNode;

    // One window message as the hooks see it. Character messages carry Windows-1252 characters.
    struct HostMessage
    {
        HostWindow* window;
        uint32_t message;
        uint64_t first;
        int64_t second;
        // When it happened, in milliseconds of the platform's monotonic clock (Platform/MonotonicClock.h); 0 for
        // now.
        uint64_t time = 0;
    };

    // A message hook: answers true when it handled the message (result then holds the procedure's result).
    using MessageHook = bool (*)(void* data, const HostMessage& message, int64_t& result);

    // The top-level window that hosts the display, with its message pump and the ring of message hooks through
    // which the input and display code see its messages. The first one constructed is the process's host window.
    class HostWindow
    {
    public:
        static constexpr int kTitleCapacity = 256;
        static constexpr uint32_t kMsgPumpTick = Platform::kMsgUser + 1;     // posted once per pump
        static constexpr uint32_t kMsgStyleChanged = Platform::kMsgUser + 2; // first parameter 1: now windowed

        explicit HostWindow(void* parent = nullptr);
        ~HostWindow();
        HostWindow(const HostWindow&) = delete;
        HostWindow& operator=(const HostWindow&) = delete;

        // The process's host window, or null.
        static HostWindow* Get();

        bool Init(const char* title, const Options* options);
        bool CreateWindowed(int x, int y, int width, int height, void* creationParameter = nullptr);
        bool CreateFullscreen(int width, int height, void* creationParameter = nullptr);
        bool SetFullscreen(bool on);
        void Show(bool visible);
        bool Move(int x, int y, int width, int height, bool repaint);
        void GetFrameSize(int clientWidth, int clientHeight, bool windowed, int& frameWidth, int& frameHeight) const;
        bool SetTitle(const char* text);
        const char* GetTitle() const { return m_title; }

        int AddMessageHook(MessageHook callback, void* data);
        void RemoveMessageHook(void* data);
        int GetHookCount() const { return m_hookCount; }
        void SetQuietClose(bool on);

        void GetClientRect(int& x, int& y, int& width, int& height) const;
        void GetWindowRect(int& x, int& y, int& width, int& height) const;
        bool ClientToScreen(int& x, int& y) const;
        bool IsMinimised() const;
        bool IsActive() const { return m_active; }
        bool IsFullscreen() const { return (m_flags & kFullscreen) != 0; }
        bool IsVisible() const { return (m_flags & kVisible) != 0; }
        bool Exists() const { return m_native.Exists(); }
        void* GetParent() const { return m_parent; }

        // Handles every waiting message; false once the quit message arrived (the window was closed).
        bool Pump();

        // Runs a message through the window procedure at once (hooks first), as the desktop's send does.
        int64_t SendMessage(uint32_t message, uint64_t first, int64_t second);
        // Queues a message for the next pump.
        void PostMessage(uint32_t message, uint64_t first, int64_t second);

        void Destroy();

        // The last frame rate shown in the caption ("title  (rate)"), 0 until one was shown.
        float GetFrameRate() const { return m_lastRate; }
        const Platform::NativeWindow& GetNative() const { return m_native; }
        Platform::NativeWindow& GetNative() { return m_native; }

    private:
        enum : uint8_t { kShowFrameRate = 1, kVisible = 2, kFullscreen = 4, kQuietClose = 8 };

        struct Hook
        {
            Hook* next;
            MessageHook callback;
            void* data;
        };

        int64_t WindowProcedure(uint32_t message, uint64_t first, int64_t second, uint64_t time = 0);
        bool DispatchToHooks(const HostMessage& message, int64_t& result);
        void LinkHook(Hook* hook);
        void PurgeDeadHooks();
        void DestroyNative();
        void Fail(const char* what) const;
        void UpdateFrameRate();
        void ApplyCaption(const char* text);

        Platform::NativeWindow m_native;
        char m_title[kTitleCapacity + 1];
        bool m_active = false;
        Hook* m_lastHook = nullptr;   // the ring: m_lastHook->next is the first hook
        int m_hookCount = 0;
        int m_dispatchDepth = 0;
        bool m_deadHooks = false;
        void* m_parent;
        uint8_t m_flags;
        uint32_t m_frames = 0;
        float m_lastRate = 0.0f;
        uint32_t m_lastRateTime = 0;
        ShutdownHandlerNode* m_shutdownNode = nullptr;
    };
}
