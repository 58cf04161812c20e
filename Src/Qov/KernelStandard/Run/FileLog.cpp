#include "Qov/KernelStandard/Run/FileLog.h"

#include "Qov/KernelStandard/Run/Log.h"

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
}
