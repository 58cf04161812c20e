#pragma once

// The fatal-error report of the guarded runner: the report's lines go to the log's "ExceptionHandler" source and
// to standard error, the log closes with "Shutdown.", and a dialog "Fatal Error" with the buttons "Continue" and
// "Terminate" asks the user when a desktop can show one. Processor faults inside a guarded run become a
// HardwareException and take the same way; such a fault cannot be continued, so it always ends the run.
namespace Qov
{
    // Installs the report into the runner and the processor-fault handlers (idempotent).
    void InstallFatalReport();

    // The dialog is shown only with a display, without the environment variable CI and while enabled (the
    // option "NoFatalDialog" disables it); otherwise the answer is "Terminate" without asking.
    void SetFatalDialogEnabled(bool enabled);
    bool IsFatalDialogPossible();

    // True once a fatal error was reported in this process: the program then exits with status 1.
    bool FatalErrorOccurred();
}
