// The trellan executable's entry routine: the engine's modules start with the program, and everything after
// runs inside the guarded runner.
#include "Game/App/GameStrings.h"
#include "Game/App/Trellan.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/CommandLineText.h"
#include "Qov/KernelStandard/Run/FatalReport.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/ModuleTable.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/RunGuarded.h"
#include "Qov/Platform/HeapTuning.h"
#include "Qov/Platform/StopSignals.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
    // The program's module table: the engine's, then the game's (its named constants follow the string pool).
    Qov::ModuleFunction g_modules[Qov::kModuleInitialiserCount];

    // The program's start-up object: the module initialisers run before main, their shutdowns at exit.
    struct ModuleStartup
    {
        ModuleStartup()
        {
            const Qov::ModuleFunction* engine = Qov::GetModuleInitialisers();
            int free = -1;
            for (int i = 0; i < Qov::kModuleInitialiserCount; ++i)
            {
                g_modules[i] = engine[i];
                if (!engine[i] && free < 0)
                    free = i;
            }
            if (free >= 0)
                g_modules[free] = &Trellan::GameStrings::ModuleInit;
            Qov::SetModuleInitialisers(g_modules);
            Qov::StartModules();
        }
    } g_moduleStartup;

    struct Arguments
    {
        int count;
        char** values;
    };

    int RunTrellan(void* data)
    {
        using namespace Qov;
        const Arguments& arguments = *static_cast<const Arguments*>(data);
        std::string commandLine, error;
        if (!BuildCommandLineText(arguments.count, arguments.values, commandLine, error))
        {
            std::fprintf(stderr, "trellan: %s\n", error.c_str());
            return 2;
        }
        App app;
        if (!app.Init("Trellan", commandLine.c_str(), nullptr, nullptr))
        {
            // Stopped by SIGTERM or SIGINT while starting: the run ends as asked, not as a failure.
            if (Platform::StopRequested())
            {
                std::fprintf(stderr, "trellan: stopped during start-up\n");
                return 0;
            }
            return -1;
        }
        Options& options = *app.GetCore()->options;
        Trellan::AddEntryOptions(options, commandLine.c_str());
        // The null display opens no window; the one the input drivers read lives on SDL's offscreen driver.
        if (options.Has("NullRender"))
            setenv("SDL_VIDEODRIVER", "offscreen", 1);

        auto* game = new Trellan::Trellan(commandLine.c_str());
        int result = app.Run();
        // After a fatal error the game's objects may be the very ones that failed: the report is out and the log
        // closed, so the process ends here with the fatal status instead of faulting again while tearing down.
        if (FatalErrorOccurred())
        {
            std::fflush(nullptr);
            _exit(1);
        }
        delete game;
        if (result != 0)
        {
            LogSource* log = Log::GetSource("Trellan");
            log->SetLevel(kLogErr);
            Log::Print(log, "The run did not start (result %d)", result);
            std::fprintf(stderr, "trellan: the run did not start (result %d); see the log\n", result);
        }
        return result;
    }
}

int main(int argc, char** argv)
{
    Qov::Platform::InstallStopSignals();
    Qov::Platform::KeepFreedMemoryInHeap();
    Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
    Arguments arguments{argc, argv};
    int result = Qov::RunGuarded(&RunTrellan, &arguments);
    // A fatal error never ends the process with success.
    if (Qov::FatalErrorOccurred())
        return 1;
    return result;
}
