#pragma once
// Scheduling controls for the calling or a given thread.

namespace Qov::Platform
{
    // The kernel's id of the calling thread.
    int CurrentThreadId();

    // Sets a thread's nice value (-20 highest .. 19 lowest); false when the system refuses, as it does for raising
    // the priority without the right to.
    bool SetThreadNiceness(int threadId, int niceness);
}
