#pragma once
// The guarded runner: every entry into engine code (the program's entry, the application's run, each engine
// thread's body) runs inside RunGuarded. It catches engine exceptions and foreign faults, shows one fatal-error
// report per process, runs the critical-shutdown handlers and, once the answer was "Terminate", runs nothing more.
//
// The report itself is pluggable (RunnerHooks): without hooks the report goes to standard error and answers
// "Terminate". The host's report dialog, the log source and the hardware-fault handling install their hooks here.

#include <string>

namespace Qov
{
    class CriticalSection;
    class Exception;

    using GuardedFunction = int (*)(void* data);
    using ShutdownFunction = void (*)(void* data);

    enum class ReportAnswer
    {
        Terminate,
        Continue
    };

    struct RunnerHooks
    {
        // Shows the fatal-error report for the exception and returns the user's answer. Throwing means the report
        // could not be shown. Null: the report text goes to standard error and the answer is Terminate.
        ReportAnswer (*presentReport)(const Exception& exception) = nullptr;
        // Tells the user that the report itself failed ("An error occurred trying to display the fatal error
        // window!"). Null: the text goes to standard error.
        void (*reportFailed)() = nullptr;
        // Writes one line to the log's exception source when that source is enabled. Null: nothing is logged.
        void (*log)(const char* text) = nullptr;
        // Decides about a fault that is not an engine exception (a foreign C++ exception); called inside the catch
        // block, so the fault can be rethrown and examined. Continue passes the fault on to the next outer handler.
        // Null: the fault is reported as a "C++ Exception" through ReportFault.
        ReportAnswer (*foreignFault)() = nullptr;
    };

    // Installs the hooks (a copy); fields left null take the defaults above.
    void SetRunnerHooks(const RunnerHooks& hooks);

    // The function's result, or 0 when it was not run (the runner is shutting down) or ended by an exception.
    int RunGuarded(GuardedFunction function, void* data);

    // Pushes a handler on the critical-shutdown stack (newest first); the node is what PopShutdownHandler takes.
    struct ShutdownHandlerNode;
    ShutdownHandlerNode* PushShutdownHandler(ShutdownFunction function, void* data);
    // Unlinks and frees the node wherever it is in the stack; an unknown or null node does nothing.
    void PopShutdownHandler(ShutdownHandlerNode* node);

    // Runs every handler, newest first; a handler that throws skips the rest. A call made while the handlers run
    // (from a handler) returns at once.
    void CriticalShutdown();

    // The fatal-error report for an exception: shown at most once per process (later calls answer Terminate);
    // a Terminate answer, or a report that could not be shown, sets the shutting-down state.
    ReportAnswer ShowFatalReport(const Exception& exception);

    // The report's lines as the dialog lists them: "File: ", "Line: ", "Class: ", "Reason: " and the call stack,
    // each line ended by "\r\n".
    std::string FormatFatalReport(const Exception& exception);

    // What the fault handlers of the host need of the runner: its lock (recursive), and its shutting-down state.
    CriticalSection& GetRunnerLock();
    bool IsRunnerShuttingDown();
    void SetRunnerShuttingDown();
    // How many RunGuarded calls are active in the process, over all threads.
    int GetRunnerNesting();
}
