/*
 * Sends the file layer's non-throwing failures to the log source "File", formatting a message only
 * when that source is enabled for errors.
 */
#include "Qov/KernelStandard/Run/FileLog.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Files/Path.h"

#include <cstdarg>

namespace Qov
{
    void LogFileError(const char* format, ...)
    {
        LogSource* source = Log::GetSource("File");
        if (!source || !source->IsEnabled(kLogErr))
            return;
        source->SetLevel(kLogErr);
        va_list args;
        va_start(args, format);
        Log::PrintV(source, format, args);
        va_end(args);
    }

    void LogPathTooLong(const char* folder, const char* name)
    {
        // The limit shown is one below kMaxPath, which leaves a byte for the terminator.
        LogFileError("File: the path %s%s%s is too long (a path holds at most %d bytes)", folder ? folder : "",
                     folder ? "/" : "", name ? name : "", kMaxPath - 1);
    }
}
