/*
 * Lets the program end on its own terms: the handler only stores to a volatile sig_atomic_t, which
 * is allowed inside a signal handler, and ordinary code polls and clears it.
 */
#include "Qov/Platform/StopSignals.h"

#include <csignal>

namespace Qov::Platform
{
    namespace
    {
        volatile sig_atomic_t g_stop = 0;

        void OnStop(int) { g_stop = 1; }
    }

    void InstallStopSignals()
    {
        struct sigaction sa{};
        sa.sa_handler = OnStop;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    bool StopRequested() { return g_stop != 0; }

    void ClearStopRequest() { g_stop = 0; }
}
