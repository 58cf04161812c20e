#include "Qov/Platform/ThreadControl.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Qov::Platform
{
    int CurrentThreadId()
    {
        return static_cast<int>(::syscall(SYS_gettid));
    }

    bool SetThreadNiceness(int threadId, int niceness)
    {
        // On Linux each thread has its own nice value, addressed by its kernel id.
        return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceness) == 0;
    }
}
