/*
 * Wraps one native top-level window in a message interface: Pump takes queued messages from the
 * native window, SendMessage skips the queue, and both end in WindowProcedure. That offers the
 * message to a ring of hooks and applies its own default when none of them handled it. Title and
 * visibility are kept in m_title and m_flags, so they can be set before the native window exists
 * and are applied when it is created. The expected order is Init, one of the create calls, then
 * repeated Pump calls until one returns false.
 */
#include "Qov/KernelStandard/Run/HostWindow.h"

#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Run/RunGuarded.h"
#include "Qov/KernelStandard/Text/Utf8Text.h"

#include <cstdio>
#include <cstring>

namespace Qov
{
    using namespace Platform;

    namespace
    {
        HostWindow* g_hostWindow = nullptr;

        // A fatal error must not leave a full-screen window over the desktop.
        void CloseOnCriticalShutdown(void* data)
        {
            HostWindow* window = static_cast<HostWindow*>(data);
            // Quiet mode goes on before Destroy, so the destroy message that follows does not post
            // a quit message.
            window->SetQuietClose(true);
            window->Destroy();
        }
    }

    HostWindow::HostWindow(void* parent) : m_parent(parent), m_flags(kVisible)
    {
        std::snprintf(m_title, sizeof m_title, "%s", "QOV");
        // A second window built while the first one lives does not take over the slot. Once the
        // first is destroyed, the slot goes to the next window constructed, not to one that
        // already exists.
        if (!g_hostWindow)
            g_hostWindow = this;
    }

    HostWindow::~HostWindow()
    {
        // This must come before the hooks are freed: it sends kMsgDestroy through the ring, and
        // hooks that call Get() still find this window.
        Destroy();
        if (g_hostWindow == this)
            g_hostWindow = nullptr;
        // Frees the ring from the front. m_lastHook stays as the anchor while its successor is
        // unlinked, and goes when it has become its own successor: a ring A, B, C is freed in that
        // order.
        while (m_lastHook)
        {
            Hook* first = m_lastHook->next;
            if (first == m_lastHook)
                m_lastHook = nullptr;
            else
                m_lastHook->next = first->next;
            delete first;
        }
        m_hookCount = 0;
    }

    HostWindow* HostWindow::Get() { return g_hostWindow; }

    void HostWindow::Fail(const char* what) const
    {
        char line[512];
        std::snprintf(line, sizeof line, "%s: %s\n", what, NativeWindow::LastError());
        DebugOutput(line);
    }

    bool HostWindow::Init(const char* title, const Options* options)
    {
        // The check keeps a repeated Init from registering the handler twice. The handler stays
        // registered when a later step of Init fails, until Destroy takes it off.
        if (!m_shutdownNode)
            m_shutdownNode = PushShutdownHandler(&CloseOnCriticalShutdown, this);
        if (!NativeWindow::InitVideo())
        {
            Fail("Failed to register class");
            return false;
        }
        if (title && !SetTitle(title))
            return false;
        if (options)
        {
            // Only the presence of this option is asked for; its value is not read. The create
            // calls pass the cleared flag on to the native window.
            if (options->Has("HideWindow"))
                m_flags &= static_cast<uint8_t>(~kVisible);
            bool showRate = false;
            options->GetBool("ShowFPS", showRate, false);
            if (showRate)
            {
                m_flags |= kShowFrameRate;
                // Counting starts here, so the first rate covers the time since Init.
                m_frames = 0;
                m_lastRateTime = GetMilliseconds();
            }
        }
        return true;
    }

    void HostWindow::ApplyCaption(const char* text)
    {
        // A Windows-1252 character takes at most 3 bytes in UTF-8, so a full title needs 256 * 3 =
        // 768 bytes. The other 64 hold the ASCII frame rate suffix and the terminator.
        char utf8[kTitleCapacity * 3 + 64];
        Cp1252ToUtf8(text, utf8, sizeof utf8);
        m_native.SetTitle(utf8);
    }

    bool HostWindow::CreateWindowed(int x, int y, int width, int height, void*)
    {
        // A window inside a foreign parent window cannot be made on this desktop.
        if (m_parent)
        {
            Fail("Failed to create window - invalid parent");
            return false;
        }
        char utf8[kTitleCapacity * 3 + 1];
        Cp1252ToUtf8(m_title, utf8, sizeof utf8);
        if (!m_native.CreateWindowed(utf8, x, y, width, height, IsVisible()))
        {
            Fail("Failed to create window");
            return false;
        }
        m_flags &= static_cast<uint8_t>(~kFullscreen);
        // Messages already queued by the creation are handled before the caller goes on, so hooks
        // added before this call see them.
        Pump();
        return true;
    }

    bool HostWindow::CreateFullscreen(int width, int height, void*)
    {
        if (m_parent)
        {
            Fail("Failed to create window - invalid parent");
            return false;
        }
        char utf8[kTitleCapacity * 3 + 1];
        Cp1252ToUtf8(m_title, utf8, sizeof utf8);
        if (!m_native.CreateFullscreen(utf8, width, height, IsVisible()))
        {
            Fail("Failed to create fullscreen window");
            return false;
        }
        m_flags |= kFullscreen;
        Pump();
        return true;
    }

    bool HostWindow::SetFullscreen(bool on)
    {
        if (!m_native.Exists())
            return false;
        if (!m_native.SetFullscreen(on))
        {
            Fail(on ? "Failed to change host state to fullscreen" : "Failed to change host state to windowed");
            return false;
        }
        if (on)
            m_flags |= kFullscreen;
        else
            m_flags &= static_cast<uint8_t>(~kFullscreen);
        // Sent after the flag has changed, so a hook that asks IsFullscreen gets the new state.
        // The parameter is 0 for fullscreen and 1 for windowed.
        SendMessage(kMsgStyleChanged, on ? 0 : 1, 0);
        return true;
    }

    void HostWindow::Show(bool visible)
    {
        if (visible)
            m_flags |= kVisible;
        else
            m_flags &= static_cast<uint8_t>(~kVisible);
        // In quiet mode the wish is recorded in the flag but the native window is left as it is.
        if (!(m_flags & kQuietClose))
            m_native.Show(visible);
    }

    bool HostWindow::Move(int x, int y, int width, int height, bool)
    {
        if (m_parent)
            return false;
        return m_native.Move(x, y, width, height);
    }

    void HostWindow::GetFrameSize(int clientWidth, int clientHeight, bool windowed, int& frameWidth,
                                  int& frameHeight) const
    {
        frameWidth = clientWidth;
        frameHeight = clientHeight;
        // The bare client size is the answer only when the caller did not ask for the windowed
        // size and the window is fullscreen now. Otherwise borders are added: a client of 800 x
        // 600 with borders of 30 at the top and 8 on the other sides gives 816 x 638.
        if (!windowed && IsFullscreen())
            return;
        int top = 0, left = 0, bottom = 0, right = 0;
        m_native.GetBorders(top, left, bottom, right);
        frameWidth += left + right;
        frameHeight += top + bottom;
    }

    bool HostWindow::SetTitle(const char* text)
    {
        if (!text)
            text = "";
        size_t n = std::strlen(text);
        // A title of exactly 256 characters fits, since the buffer has one more byte for the
        // terminator. A longer one is refused whole and the old title stays.
        if (n > static_cast<size_t>(kTitleCapacity))
            return false;
        std::memcpy(m_title, text, n + 1);
        if (m_native.Exists())
            ApplyCaption(m_title);
        return true;
    }

    int HostWindow::AddMessageHook(MessageHook callback, void* data)
    {
        // New hooks join at the end of the ring. One added while a message is being handled does
        // not see that message, because DispatchToHooks fixed its count beforehand.
        LinkHook(new Hook{nullptr, callback, data});
        return m_hookCount;
    }

    void HostWindow::RemoveMessageHook(void* data)
    {
        if (!m_lastHook)
            return;
        Hook* prev = m_lastHook;
        Hook* hook = m_lastHook->next;
        // Starts with prev at the last hook and hook at the first, so prev is the predecessor
        // throughout. Only the first live hook with this data is removed; a hook registered twice
        // needs two calls.
        for (int i = 0; i < m_hookCount; ++i, prev = hook, hook = hook->next)
        {
            if (hook->data != data || !hook->callback)
                continue;
            // Freeing the node now would break the walk in DispatchToHooks, which still has to
            // read its next pointer. The dead node also stays in m_hookCount until PurgeDeadHooks
            // runs.
            if (m_dispatchDepth > 0)
            {
                // A hook may remove itself or another while a message is being handled: unlink it later.
                hook->callback = nullptr;
                m_deadHooks = true;
                return;
            }
            // A hook that is its own predecessor is the sole one in the ring.
            if (hook == prev)
                m_lastHook = nullptr;
            else
            {
                prev->next = hook->next;
                // When the last hook goes, its predecessor becomes the last; otherwise m_lastHook
                // would point to freed memory.
                if (m_lastHook == hook)
                    m_lastHook = prev;
            }
            delete hook;
            --m_hookCount;
            return;
        }
    }

    void HostWindow::SetQuietClose(bool on)
    {
        if (on)
            m_flags |= kQuietClose;
        else
            m_flags &= static_cast<uint8_t>(~kQuietClose);
    }

    void HostWindow::GetClientRect(int& x, int& y, int& width, int& height) const
    {
        // On failure the outputs are all -1, which a caller can tell from an empty rectangle at
        // the origin.
        if (!m_native.GetClientRect(x, y, width, height))
            x = y = width = height = -1;
    }

    void HostWindow::GetWindowRect(int& x, int& y, int& width, int& height) const
    {
        if (!m_native.GetWindowRect(x, y, width, height))
            x = y = width = height = -1;
    }

    bool HostWindow::ClientToScreen(int& x, int& y) const { return m_native.ClientToScreen(x, y); }

    bool HostWindow::IsMinimised() const { return m_native.IsMinimised(); }

    bool HostWindow::DispatchToHooks(const HostMessage& message, int64_t& result)
    {
        if (!m_lastHook)
            return false;
        // Hooks may send messages themselves, so dispatches nest. The depth tells
        // RemoveMessageHook whether some walk of the ring is still under way.
        ++m_dispatchDepth;
        bool handled = false;
        Hook* hook = m_lastHook->next;
        for (int i = 0, n = m_hookCount; i < n && !handled; ++i, hook = hook->next)
        {
            if (!hook->callback)
                continue;
            // Cleared before each callback, so a value left by a hook that declined does not reach
            // the next one.
            result = 0;
            handled = hook->callback(hook->data, message, result);
        }
        // Only the outermost dispatch purges, since an outer walk may be standing on a dead node.
        if (--m_dispatchDepth == 0 && m_deadHooks)
            PurgeDeadHooks();
        return handled;
    }

    // Rebuilds the ring from its live hooks in their old order: A, dead B, C becomes A, C with a
    // count of 2. It must not run while the ring is being walked.
    void HostWindow::PurgeDeadHooks()
    {
        m_deadHooks = false;
        if (!m_lastHook)
            return;
        Hook* hook = m_lastHook->next;
        int n = m_hookCount;
        m_lastHook = nullptr;
        m_hookCount = 0;
        for (int i = 0; i < n; ++i)
        {
            // Read first, because LinkHook overwrites next and the other branch frees the node.
            Hook* next = hook->next;
            if (hook->callback)
                LinkHook(hook);
            else
                delete hook;
            hook = next;
        }
    }

    void HostWindow::LinkHook(Hook* hook)
    {
        // A lone hook points to itself. Otherwise the new one goes between the last and the first
        // and becomes the last.
        if (!m_lastHook)
            hook->next = hook;
        else
        {
            hook->next = m_lastHook->next;
            m_lastHook->next = hook;
        }
        m_lastHook = hook;
        ++m_hookCount;
    }

    int64_t HostWindow::WindowProcedure(uint32_t message, uint64_t first, int64_t second, uint64_t time)
    {
        HostMessage m{this, message, first, second, time};
        int64_t result = 0;
        // A hook that answers true suppresses the default below. Handling kMsgClose in a hook, for
        // example, keeps the window open.
        if (DispatchToHooks(m, result))
            return result;
        switch (message)
        {
        case kMsgDestroy:
            // The quit message makes a later Pump return false. It is left out in quiet mode and
            // for a window with a parent, so destroying those does not end the program's loop.
            if (!m_parent && !(m_flags & kQuietClose))
                m_native.Post(WindowMessage{kMsgQuit, 0, 0});
            return 0;
        case kMsgPaint:
            return 0;
        case kMsgActivateApp:
            m_active = first != 0;
            return 0;
        // The mask drops the low four bits before the comparison, as is usual for system commands.
        // Going through WindowProcedure again lets the hooks see the close request too.
        case kMsgSysCommand:
            // The close command of the window's menu or frame asks the window to close.
            if ((first & 0xFFF0) == kSysCommandClose)
                return WindowProcedure(kMsgClose, 0, 0);
            return 0;
        case kMsgClose:
            // The default answer to a close request destroys the window.
            DestroyNative();
            return 0;
        default:
            return 0;
        }
    }

    int64_t HostWindow::SendMessage(uint32_t message, uint64_t first, int64_t second)
    {
        return WindowProcedure(message, first, second);
    }

    void HostWindow::PostMessage(uint32_t message, uint64_t first, int64_t second)
    {
        m_native.Post(WindowMessage{message, first, second});
    }

    void HostWindow::UpdateFrameRate()
    {
        ++m_frames;
        uint32_t now = GetMilliseconds();
        // Unsigned subtraction stays right when the millisecond counter wraps around between the
        // two readings.
        uint32_t elapsed = now - m_lastRateTime;
        if (elapsed <= 250)
            return;
        // Averages the new rate with the last one shown. 30 frames in 300 ms are 100 per second,
        // so from 0 the caption shows 50.0, then 75.0 if the pace holds.
        float rate = (static_cast<float>(m_frames) * 1000.0f / static_cast<float>(elapsed) + m_lastRate) * 0.5f;
        if (rate != m_lastRate)
        {
            char caption[kTitleCapacity + 32];
            // Built from m_title, which stays unchanged, so suffixes do not pile up from one
            // update to the next.
            std::snprintf(caption, sizeof caption, "%s  (%0.1f)", m_title, static_cast<double>(rate));
            ApplyCaption(caption);
            m_lastRate = rate;
        }
        m_frames = 0;
        m_lastRateTime = now;
    }

    bool HostWindow::Pump()
    {
        if (m_flags & kShowFrameRate)
            UpdateFrameRate();
        WindowMessage m;
        auto dispatch = [&](const WindowMessage& w) {
            if (w.message == kMsgChar)
            {
                // Text arrives as Unicode code points; the engine's characters are Windows-1252.
                int c = Cp1252FromCodePoint(static_cast<uint32_t>(w.first));
                // A code point without a Windows-1252 equivalent is dropped and does not reach the
                // hooks.
                if (c < 0)
                    return;
                WindowProcedure(w.message, static_cast<uint64_t>(c), w.second, w.time);
                return;
            }
            WindowProcedure(w.message, w.first, w.second, w.time);
        };
        while (m_native.PollMessage(m))
        {
            // Messages queued behind the quit message are left unhandled by this call.
            if (m.message == kMsgQuit)
                return false;
            dispatch(m);
        }
        // The tick gives the hooks a message even when the queue was empty. A single poll follows
        // instead of a loop, so messages posted in answer to it wait for the next Pump.
        m_native.Post(WindowMessage{kMsgPumpTick, 0, 0});
        if (m_native.PollMessage(m))
        {
            if (m.message == kMsgQuit)
                return false;
            dispatch(m);
        }
        return true;
    }

    void HostWindow::DestroyNative()
    {
        // Makes a second call harmless, so the close message, Destroy and the destructor can
        // follow one another and kMsgDestroy is sent once per native window.
        if (!m_native.Exists())
            return;
        m_native.Destroy();
        // The native window is already gone when hooks see this message, so Exists() answers false
        // to them.
        WindowProcedure(kMsgDestroy, 0, 0);
    }

    void HostWindow::Destroy()
    {
        // Taken off the shutdown list first, so the handler cannot be called later with a pointer
        // to a dead window.
        if (m_shutdownNode)
        {
            PopShutdownHandler(m_shutdownNode);
            m_shutdownNode = nullptr;
        }
        DestroyNative();
    }
}
