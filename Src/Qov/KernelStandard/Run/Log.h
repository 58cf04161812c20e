#pragma once
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <cstdint>

namespace Qov
{
    class Options;

    // Message levels: a message is written when its level is not above its source's threshold.
    enum LogLevel : int32_t
    {
        kLogNone = 0,
        kLogErr = 1,
        kLogWarn = 2,
        kLogDiag = 3,
        kLogProg = 4,
    };

    // A named writer of log lines, kept for the life of the process.
    class LogSource
    {
    public:
        enum : uint8_t { kOutputFile = 1, kOutputDebugger = 2, kOutputWindow = 8 };
        enum : uint8_t { kFormatNewlines = 1, kFormatHeader = 2 };

        bool IsEnabled(int32_t level) const;
        void SetLevel(int32_t level) { messageLevel = level; }

        LogSource* next = nullptr;
        LogSource* previous = nullptr;
        TextBuffer name;          // compared without regard to case
        TextBuffer spare;
        int32_t threshold = kLogWarn;
        int32_t messageLevel = kLogNone;
        uint8_t outputs = kOutputFile | kOutputDebugger;
        uint8_t format = kFormatNewlines | kFormatHeader;
    };

    // The log file (QovLog.txt unless "LogFile" names another) and the debugger output. Lines look like
    //   "! 00001234 Err    0:01.5 ExceptionHandler: text"
    // with the level character, the thread, the level name, minutes and seconds since the start and the source.
    class Log
    {
    public:
        // The source of that name (ignoring case), created with the defaults when new.
        static LogSource* GetSource(const char* name);

        static void Print(LogSource* source, const char* format, ...) __attribute__((format(printf, 2, 3)));
        static void PrintV(LogSource* source, const char* format, va_list args);

        // Once per process: opens the log file and applies the "Log" option.
        static void Start(Options& options);

        // Closes the log file; without the abrupt flag "Shutdown." is written first.
        static void Shutdown(bool abrupt);

        // Applies one "Log" item: "Source:Level:keyword=on|off:...".
        static void ParseFlags(const char* item);

        // The process's last word: clears the started state, writes "End." and closes the file, then deletes every
        // source. Run by the base module's shutdown.
        static void End();

        static bool IsStarted();
        static bool IsNoLog();
        static bool HasFile();

        // The clock of the line times, in seconds; null restores the performance counter. For tests.
        static void SetTimeSource(double (*now)());

        // Every line written from now on (header and line end included) also goes to the tap, whatever the outputs
        // of its source; null removes it. Called under the log's lock: the tap must not log.
        using Tap = void (*)(const char* line, void* context);
        static void SetTap(Tap tap, void* context);
    };

    // Sends a text to the debugger output: standard error while a debugger is attached, otherwise nowhere.
    void DebugOutput(const char* text);
}
