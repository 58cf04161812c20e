/*
 * Connects the guarded runner and the processor-fault handlers to one fatal-error report.
 * InstallFatalReport registers the hooks; Present then writes a report to the log and standard
 * error, closes the log and, where possible, asks the user. A processor fault enters through
 * OnFault, which serialises faulting threads with the runner's lock and builds a HardwareException
 * for the report. ReportFailed is the fallback when reporting a fault itself faults. Two atomic
 * flags hold the state that other threads may read: whether dialogs are enabled and whether a
 * fatal error has occurred.
 */
#include "Qov/KernelStandard/Run/FatalReport.h"

#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/HardwareException.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/RunGuarded.h"
#include "Qov/KernelStandard/Threads/ScopedLock.h"
#include "Qov/KernelStandard/Text/Utf8Text.h"
#include "Qov/Platform/FaultSignals.h"
#include "Qov/Platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace Qov
{
    namespace
    {
        const char kTitle[] = "Fatal Error";
        const char kFailedText[] = "An error occurred trying to display the fatal error window!";

        std::atomic<bool> g_dialogEnabled{true};
        std::atomic<bool> g_fatal{false};

        void LogLine(const char* line)
        {
            LogSource* source = Log::GetSource("ExceptionHandler");
            if (!source->IsEnabled(kLogErr))
                return;
            source->SetLevel(kLogErr);
            // The line goes through "%s" because report text may contain percent signs, which must
            // not be read as format directives.
            Log::Print(source, "%s", line);
        }

        // Catches everything, so a failing log cannot throw back into the runner that called it.
        void LogFromRunner(const char* text)
        {
            try
            {
                LogLine(text);
            }
            catch (...)
            {
                // The log itself failed: close it at once, without its closing line.
                Log::Shutdown(true);
            }
        }

        ReportAnswer Present(const Exception& exception)
        {
            g_fatal = true;
            std::string text = FormatFatalReport(exception);
            std::fprintf(stderr, "%s\nA fatal error has occurred.\n", kTitle);
            std::string listed;
            // Splits at CR LF: "A\r\n\r\nB" gives "A", an empty line and "B", while a CR LF at the
            // very end adds no further line.
            for (size_t at = 0; at < text.size();)
            {
                size_t end = text.find("\r\n", at);
                std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                at = end == std::string::npos ? text.size() : end + 2;
                LogLine(line.c_str());
                std::fprintf(stderr, "%s\n", line.c_str());
                listed += line;
                listed += '\n';
            }
            std::fflush(stderr);
            // The report is complete in the log: close it the normal way.
            Log::Shutdown(false);

            if (!IsFatalDialogPossible())
                return ReportAnswer::Terminate;
            std::string message = Cp1252ToUtf8(("A fatal error has occurred.\n\nDescription:\n" + listed).c_str());
            const char* const buttons[] = {"Continue", "Terminate"};
            int chosen = Platform::ShowMessageBox(kTitle, message.c_str(), buttons, 2, true);
            // Only the first button continues; any other result, such as a failed dialog,
            // terminates.
            return chosen == 0 ? ReportAnswer::Continue : ReportAnswer::Terminate;
        }

        void ReportFailed()
        {
            g_fatal = true;
            std::fprintf(stderr, "%s: %s\n", kTitle, kFailedText);
            if (IsFatalDialogPossible())
            {
                const char* const ok[] = {"OK"};
                Platform::ShowMessageBox(kTitle, kFailedText, ok, 1, true);
            }
        }

        // Runs under the fault guard, so a second fault while the report is made comes back to
        // OnFault as a failed call.
        int ReportFault(void* data)
        {
            const Platform::FaultRecord& record = *static_cast<const Platform::FaultRecord*>(data);
            CriticalShutdown();
            ShowFatalReport(HardwareException::FromFault(record));
            return 0;
        }

        // Runs on the faulting thread's signal stack; the thread resumes at its guarded run afterwards.
        void OnFault(const Platform::FaultRecord& record)
        {
            // Set before the lock is taken, so the error is recorded even when this thread returns
            // early below.
            g_fatal = true;
            ScopedLock lock(GetRunnerLock());
            // A thread that waited here while another one reported its fault finds the run already
            // ending and adds no second report.
            if (IsRunnerShuttingDown())
                return;
            int unused = 0;
            if (!Platform::CallWithFaultGuard(&ReportFault, const_cast<Platform::FaultRecord*>(&record), unused, false))
                ReportFailed();
            // The faulting instruction cannot run again: whatever the answer, the run ends.
            SetRunnerShuttingDown();
        }
    }

    void InstallFatalReport()
    {
        RunnerHooks hooks;
        hooks.presentReport = &Present;
        hooks.reportFailed = &ReportFailed;
        hooks.log = &LogFromRunner;
        SetRunnerHooks(hooks);
        Platform::InstallFaultHandlers(&OnFault);
        Log::GetSource("ExceptionHandler");
    }

    void SetFatalDialogEnabled(bool enabled) { g_dialogEnabled = enabled; }

    bool IsFatalDialogPossible() { return g_dialogEnabled && Platform::DialogsPossible(); }

    bool FatalErrorOccurred() { return g_fatal; }
}
