#pragma once
#include "Qov/KernelStandard/Run/Task.h"

namespace Qov
{
    // The task "Log": started once on the first frame, it starts the log from the options; it never runs a frame.
    class LogTask : public Task
    {
    public:
        LogTask();
        bool Start(AppCore* core) override;
    };
}
