/*
 * Start creates the host window and hands it to the core, Update turns a pump that returns false
 * into kQuit, and Stop deletes the window. m_window stays null with "NullRender" and after a
 * failed start, and Update then returns kKeep.
 */
#include "WindowTask.h"

#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Platform/NativeWindow.h"

namespace Trellan
{
    using namespace Qov;

    WindowTask::WindowTask() : Task("TrellanWindow", 0.0f, kEnabled) {}

    WindowTask::~WindowTask() { delete m_window; }

    bool WindowTask::Start(AppCore* core)
    {
        Options& options = *core->options;
        if (options.Has("NullRender"))
            return Task::Start(core);
        int width = 1024, height = 768;
        // "1600" is tested first, so it wins when both options are given.
        if (options.Has("1600"))
            width = 1600, height = 1200;
        else if (options.Has("1280"))
            width = 1280, height = 1024;
        m_window = core->CreateHostWindow();
        bool windowed = options.Has("Windowed");
        bool ok = m_window->Init(core->applicationName.Text(), &options) &&
                  (windowed ? m_window->CreateWindowed(64, 64, width, height)
                            : m_window->CreateFullscreen(width, height));
        if (!ok)
        {
            // Logged before the delete, so the error text is read while the failed window still
            // exists.
            LogSource* log = Log::GetSource("Trellan");
            log->SetLevel(kLogErr);
            Log::Print(log, "Cannot open the %s host window of %d x %d: %s", windowed ? "windowed" : "full-screen", width,
                       height, Platform::NativeWindow::LastError());
            delete m_window;
            m_window = nullptr;
            return false;
        }
        core->hostWindow = m_window;
        return Task::Start(core);
    }

    void WindowTask::Stop()
    {
        // Clearing the pointer makes a second Stop, or the destructor's delete, do nothing.
        delete m_window;
        m_window = nullptr;
    }

    int WindowTask::Update(float)
    {
        return m_window && !m_window->Pump() ? kQuit : kKeep;
    }
}
