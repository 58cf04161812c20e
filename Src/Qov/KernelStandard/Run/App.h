#pragma once
#include "Qov/KernelStandard/Text/TextBuffer.h"

namespace Qov
{
    class HostWindow;
    class Options;
    struct ShutdownHandlerNode;

    // What App::Init sets up for the run and every task's Start receives.
    struct AppCore
    {
        AppCore(void* instanceHandle, const char* commandLineText, void* parent, const char* name);
        ~AppCore();
        AppCore(const AppCore&) = delete;
        AppCore& operator=(const AppCore&) = delete;

        // A host window for the display, with the core's parent window.
        HostWindow* CreateHostWindow();

        void* instance;
        HostWindow* hostWindow = nullptr;   // set by the display while it is open
        const char* commandLine;            // the caller's characters
        Options* options;
        void* parentWindow;
        TextBuffer applicationName;
    };

    // The application object of the program's entry routine: Init builds the core and its options, Run runs the
    // kernel's frame loop under the guarded runner.
    class App
    {
    public:
        App() = default;
        virtual ~App();
        App(const App&) = delete;
        App& operator=(const App&) = delete;

        // False when filling the options failed or a stop signal came while they were read (the core is then gone
        // again).
        virtual bool Init(const char* name, const char* commandLine, void* instance, void* parentWindow);
        // -1 without a core, else the kernel's run result.
        virtual int RunKernel();
        // The hook of the fatal-error path.
        virtual int CriticalShutdown();

        int Run();

        AppCore* GetCore() const { return m_core; }

    private:
        AppCore* m_core = nullptr;
    };
}
