/*
 * Starts the log from the core's options, when both exist, before the base task starts.
 */
#include "Qov/KernelStandard/LogTask.h"

#include "Qov/KernelStandard/App.h"
#include "Qov/KernelStandard/Log.h"

namespace Qov
{
    LogTask::LogTask() : Task("Log", 0.0f, 0) {}

    bool LogTask::Start(AppCore* core)
    {
        if (core && core->options)
            Log::Start(*core->options);
        return Task::Start(core);
    }
}
