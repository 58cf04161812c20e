#pragma once
// Where the file layer reports failures that it does not throw (a compressed form that could not be written, a
// damaged archive entry). The engine's log installs its writer here when it starts; until then the lines go to
// standard error.

namespace Qov
{
    using FileLogWriter = void (*)(const char* line);

    void SetFileLogWriter(FileLogWriter writer);
    void LogFileError(const char* format, ...) __attribute__((format(printf, 1, 2)));
}
