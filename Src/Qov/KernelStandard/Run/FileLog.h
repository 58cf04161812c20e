#pragma once
// Failures that the file layer reports without throwing (a compressed form that could not be written, a damaged
// archive entry) go to the log source "File" at the error level.

namespace Qov
{
    void LogFileError(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // A path that does not fit a path buffer: folder (when given) and name joined as the caller meant them.
    void LogPathTooLong(const char* folder, const char* name);
}
