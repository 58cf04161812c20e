/*
 * Runs functions behind a barrier that turns exceptions and processor faults into a result of 0, a
 * fatal report and a run of the shutdown handlers. RunGuarded picks the reaction by exception
 * type, and ShowFatalReport and CriticalShutdown carry it out. Handlers, hooks and the re-entry
 * flag share one recursive lock, which stays held while handlers and the report run, so these may
 * call back into the runner on the same thread. The shutting-down flag is never cleared once set,
 * and RunGuarded then refuses new work.
 */
#include "Qov/KernelStandard/Run/RunGuarded.h"

#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Threads/ScopedLock.h"
#include "Qov/Platform/FaultSignals.h"

#include <atomic>
#include <cstdio>
#include <cxxabi.h>

namespace Qov
{
    // The list owns its nodes. CriticalShutdown leaves them linked, and only PopShutdownHandler
    // frees them.
    struct ShutdownHandlerNode
    {
        void* data;
        ShutdownFunction function;
        ShutdownHandlerNode* next;
    };

    namespace
    {
        const char kReportFailedText[] = "An error occurred trying to display the fatal error window!";

        std::atomic<int> gGuardNesting{0};
        std::atomic<bool> gShuttingDown{false};
        // Goes from true to false once, on the first call of ShowFatalReport, and is not set
        // again.
        std::atomic<bool> gReportAllowed{true};

        // Guarded by the runner lock.
        bool gInCriticalShutdown = false;
        ShutdownHandlerNode* gHandlers = nullptr;
        RunnerHooks gHooks;

        // Reads gHooks without locking, so the caller must hold the runner lock.
        void Log(const char* text)
        {
            if (!gHooks.log)
                return;
            try
            {
                gHooks.log(text);
            }
            catch (...)
            {
                // A broken log must not stop the shutdown.
            }
        }

        ReportAnswer PresentToStandardError(const Exception& exception)
        {
            std::fprintf(stderr, "Fatal Error\nA fatal error has occurred.\n%s", FormatFatalReport(exception).c_str());
            std::fflush(stderr);
            return ReportAnswer::Terminate;
        }

        ReportAnswer ReportForeignFault()
        {
            ScopedLock lock(GetRunnerLock());
            if (gShuttingDown)
                return ReportAnswer::Terminate;
            // Unlike the engine exception path, the handlers run before the report here. Both
            // calls take the lock again, which works because it is recursive.
            CriticalShutdown();
            const Exception fault(nullptr, 0, "C++ Exception");
            return ShowFatalReport(fault);
        }

        // A destructor does the decrement so that the count also falls when RunGuarded rethrows.
        struct NestingCount
        {
            NestingCount() { gGuardNesting.fetch_add(1, std::memory_order_acq_rel); }
            ~NestingCount() { gGuardNesting.fetch_sub(1, std::memory_order_acq_rel); }
        };
    }

    CriticalSection& GetRunnerLock()
    {
        // Never destroyed: threads and exit handlers may still enter the runner while the process ends.
        static CriticalSection* lock = new CriticalSection("RunGuarded");
        return *lock;
    }

    bool IsRunnerShuttingDown()
    {
        return gShuttingDown;
    }

    void SetRunnerShuttingDown()
    {
        // Functions already running are not interrupted; only later RunGuarded calls and reports
        // are turned away.
        gShuttingDown = true;
    }

    int GetRunnerNesting()
    {
        return gGuardNesting;
    }

    void SetRunnerHooks(const RunnerHooks& hooks)
    {
        ScopedLock lock(GetRunnerLock());
        gHooks = hooks;
    }

    int RunGuarded(GuardedFunction function, void* data)
    {
        if (gShuttingDown || !function)
            return 0;
        NestingCount nesting;
        try
        {
            // A processor fault inside the function is reported by the fault handler and resumes here.
            Platform::EnsureSignalStack();
            int result = 0;
            if (!Platform::CallWithFaultGuard(function, data, result))
                return 0;
            return result;
        }
        catch (const AssertEx&)
        {
            // An assertion gets the shutdown handlers but no report from here.
            CriticalShutdown();
        }
        catch (const Exception& exception)
        {
            // The handlers follow whatever the report answered, so Continue does not spare them.
            ShowFatalReport(exception);
            CriticalShutdown();
        }
        catch (abi::__forced_unwind&)
        {
            // A thread being ended by the system unwinds through here: that is no fault, and must go on.
            throw;
        }
        catch (...)
        {
            ReportAnswer (*decide)() = nullptr;
            {
                // The hook is copied under the lock but called without it, so other threads can
                // use the runner while it decides.
                ScopedLock lock(GetRunnerLock());
                decide = gHooks.foreignFault;
            }
            // Continue rethrows the original exception, perhaps into an outer RunGuarded. Without
            // a foreignFault hook, that outer call gets Terminate because the one report is used
            // up, so the exception stops there and 0 is returned.
            if ((decide ? decide() : ReportForeignFault()) == ReportAnswer::Continue)
                throw;
        }
        return 0;
    }

    ShutdownHandlerNode* PushShutdownHandler(ShutdownFunction function, void* data)
    {
        ScopedLock lock(GetRunnerLock());
        gHandlers = new ShutdownHandlerNode{data, function, gHandlers};
        // The head is read before the lock is released, so it is still the node just pushed.
        return gHandlers;
    }

    void PopShutdownHandler(ShutdownHandlerNode* node)
    {
        if (!node)
            return;
        ScopedLock lock(GetRunnerLock());
        // Walking the links rather than the nodes makes removing the head the same as removing any
        // other node. The given pointer is read only after it was found in the list.
        for (ShutdownHandlerNode** link = &gHandlers; *link; link = &(*link)->next)
        {
            if (*link == node)
            {
                *link = node->next;
                delete node;
                return;
            }
        }
    }

    void CriticalShutdown()
    {
        // Another thread waits here until the handlers are done and then runs those still linked
        // once more, so a handler must bear repeated calls.
        ScopedLock lock(GetRunnerLock());
        if (gInCriticalShutdown)
            return;
        gInCriticalShutdown = true;
        Log("Critical Shutdown ...");
        try
        {
            // A handler must not pop the node after its own, since next already points to it.
            for (ShutdownHandlerNode* node = gHandlers; node;)
            {
                // Read before the call: a handler may pop its own node.
                ShutdownHandlerNode* next = node->next;
                if (node->function)
                    node->function(node->data);
                node = next;
            }
        }
        catch (...)
        {
            Log("Critical Shutdown failure!");
        }
        gInCriticalShutdown = false;
    }

    ReportAnswer ShowFatalReport(const Exception& exception)
    {
        // Tested before the lock, so a second failing thread returns at once instead of waiting
        // for the first report to be answered. The exchange lets exactly one caller through.
        if (!gReportAllowed.exchange(false))
            return ReportAnswer::Terminate;
        ScopedLock lock(GetRunnerLock());
        if (gShuttingDown)
            return ReportAnswer::Terminate;
        Log("Exception ...");
        ReportAnswer answer = ReportAnswer::Terminate;
        try
        {
            answer = gHooks.presentReport ? gHooks.presentReport(exception) : PresentToStandardError(exception);
        }
        catch (...)
        {
            // The failure notice may throw as well. That is swallowed, so the Terminate answer
            // below is still reached and sets the shutting-down flag.
            try
            {
                if (gHooks.reportFailed)
                    gHooks.reportFailed();
                else
                    std::fprintf(stderr, "Fatal Error: %s\n", kReportFailedText);
            }
            catch (...)
            {
            }
            answer = ReportAnswer::Terminate;
        }
        if (answer == ReportAnswer::Terminate)
            gShuttingDown = true;
        return answer;
    }

    std::string FormatFatalReport(const Exception& exception)
    {
        std::string text;
        char line[64];
        if (exception.GetFile() && exception.GetFile()[0])
            text.append("File: ").append(exception.GetFile()).append("\r\n");
        if (exception.GetLine() > 0)
        {
            // The longest line, with a ten-digit number, takes 19 bytes with its terminator, well
            // within the buffer.
            std::snprintf(line, sizeof line, "Line: %d\r\n", exception.GetLine());
            text.append(line);
        }
        text.append("Class: ").append(exception.GetClass()).append("\r\n");
        text.append("Reason: ").append(exception.GetReason()).append("\r\n");
        // Appended as it comes, with no label or line end added.
        text.append(exception.GetCallStack());
        return text;
    }
}
