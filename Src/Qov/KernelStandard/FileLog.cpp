/*
 * Formats file error messages and hands each to one process-wide writer, which is held in an
 * atomic so that it can be replaced while other threads log.
 */
#include "Qov/KernelStandard/FileLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Qov
{
    namespace
    {
        void WriteToStandardError(const char* line)
        {
            std::fprintf(stderr, "%s\n", line);
        }

        std::atomic<FileLogWriter> gWriter{&WriteToStandardError};
    }

    void SetFileLogWriter(FileLogWriter writer)
    {
        // Null brings back the standard error writer, so gWriter can be called unchecked.
        gWriter = writer ? writer : &WriteToStandardError;
    }

    void LogFileError(const char* format, ...)
    {
        char line[512];
        va_list args;
        va_start(args, format);
        // Longer messages are cut to 511 characters and a terminator.
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        gWriter.load()(line);
    }
}
