/*
 * Carries an application from start-up to its result. Init builds an AppCore from the caller's
 * arguments and fills its options under the guarded runner; Run then passes that core to the
 * kernel, again under the runner. The App owns the core, which owns its Options but only borrows
 * the command line, instance and window pointers. Init has to succeed before Run, because
 * RunKernel answers -1 without a core.
 */
#include "Qov/KernelStandard/Run/App.h"

#include "Qov/KernelStandard/Run/FatalReport.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Run/RunGuarded.h"
#include "Qov/Platform/StopSignals.h"

namespace Qov
{
    AppCore::AppCore(void* instanceHandle, const char* commandLineText, void* parent, const char* name)
        : instance(instanceHandle), commandLine(commandLineText), options(new Options), parentWindow(parent),
          applicationName(name ? name : "")
    {
    }

    AppCore::~AppCore() { delete options; }

    HostWindow* AppCore::CreateHostWindow() { return new HostWindow(parentWindow); }

    App::~App()
    {
        delete m_core;
        m_core = nullptr;
    }

    bool App::Init(const char* name, const char* commandLine, void* instance, void* parentWindow)
    {
        // A repeated Init discards the earlier core, so pointers taken from GetCore before it no
        // longer hold.
        delete m_core;
        m_core = new AppCore(instance, commandLine, parentWindow, name);
        // The 1 marks success: the check below takes 0 as a failed fill.
        auto fill = [](void* data) -> int {
            AppCore* core = static_cast<AppCore*>(data);
            core->options->Parse(Options::kDefaultOptions);
            core->options->Init(core->applicationName.Text(), core->commandLine);
            return 1;
        };
        // A stop signal during start-up ends it here rather than after the kernel has started.
        if (RunGuarded(fill, m_core) == 0 || Platform::StopRequested())
        {
            delete m_core;
            m_core = nullptr;
            return false;
        }
        // An automated run can ask never to be stopped by the fatal-error dialog.
        if (m_core->options->Has("NoFatalDialog"))
            SetFatalDialogEnabled(false);
        return true;
    }

    int App::RunKernel()
    {
        Kernel* kernel = GetKernel();
        if (!m_core || !kernel)
            return -1;
        return kernel->Run(m_core);
    }

    int App::CriticalShutdown() { return 0; }

    int App::Run()
    {
        // Pushed before the guarded run and popped after it, so the handler covers the whole run.
        ShutdownHandlerNode* node =
            PushShutdownHandler([](void* app) { static_cast<App*>(app)->CriticalShutdown(); }, this);
        int result = RunGuarded([](void* app) { return static_cast<App*>(app)->RunKernel(); }, this);
        PopShutdownHandler(node);
        return result;
    }
}
