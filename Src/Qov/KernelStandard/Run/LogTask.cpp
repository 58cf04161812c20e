/*
 * Starts the log from the core's options, if there are any, before the base task starts.
 */
#include "Qov/KernelStandard/Run/LogTask.h"

#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Log.h"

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
