/*
 * Turns printf-style messages into finished lines and passes them to the log file, the debugger
 * output and an optional tap. Start opens the file and feeds the items of the "Log" option to
 * ParseFlags, which adjusts the sources that GetSource finds or creates. PrintV builds a line from
 * the source's format bits but does not test the threshold, so a caller that wants filtering must
 * ask IsEnabled first. One lock keeps lines from different threads whole. Shutdown closes the
 * file; End also deletes the sources, so no source pointer may be used after it.
 */
#include "Qov/KernelStandard/Run/Log.h"

#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Threads/PerformanceCounter.h"
#include "Qov/KernelStandard/Threads/ScopedLock.h"
#include "Qov/KernelStandard/Run/Version.h"
#include "Qov/Platform/ProcessInfo.h"
#include "Qov/Platform/ThreadControl.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Qov
{
    namespace
    {
        // Indexed by message level, like kLevelNames, so the entries of both must stay in the
        // order of LogLevel.
        const char kLevelChars[] = {' ', '!', '?', '+', '-'};
        const char* const kLevelNames[] = {"None", "Err ", "Warn", "Diag", "Prog"};

        // The sentinel makes the list circular: an empty list is the head pointing at itself, and
        // insertion needs no null tests.
        struct SourceList
        {
            LogSource head;   // sentinel of the circular list
            int count = 0;
            SourceList() { head.next = head.previous = &head; }
        };

        // Created by the first GetSource and deleted by End.
        SourceList* g_sources = nullptr;
        std::FILE* g_file = nullptr;
        // Stays 0.0 until Start runs; PrintV takes that value to mean an elapsed time of zero.
        double g_startTime = 0.0;
        bool g_flush = true;
        // Set by the "NoLog" option, and also when the file name is empty or the file cannot be
        // opened. IsEnabled then answers false for every source.
        bool g_noLog = false;
        bool g_started = false;
        double (*g_now)() = nullptr;
        Log::Tap g_tap = nullptr;
        void* g_tapContext = nullptr;

        CriticalSection& LogLock()
        {
            // Never destroyed: threads may still log while the process ends.
            static CriticalSection* lock = new CriticalSection("Log");
            return *lock;
        }

        double Now()
        {
            if (g_now)
                return g_now();
            return static_cast<double>(ReadPerformanceCounter()) / static_cast<double>(GetPerformanceFrequency());
        }

        // False without a file or after a short write; PrintV then does not flush.
        bool WriteRaw(const char* text, size_t n)
        {
            return g_file && std::fwrite(text, 1, n, g_file) == n;
        }

        void WriteHeader(std::FILE* f)
        {
            char header[256];
            int n = std::snprintf(header, sizeof header, "Qov v%s Build %s.%s on %s at %s.\r\n\r\n", kEngineVersion,
                                  kBuildMajor, kBuildMinor, kBuildDate, kBuildTime);
            // snprintf returns the length the whole text needs, not the length stored: for 300,
            // the buffer holds 255 characters and a terminating zero, so 255 bytes are written.
            if (n > 0)
                std::fwrite(header, 1, static_cast<size_t>(n) < sizeof header ? static_cast<size_t>(n) : sizeof header - 1, f);
        }

        // The text need not end at n. Comparing the lengths first keeps a longer word such as
        // "Warning" (7) from matching "Warn" (4).
        bool MatchesNoCase(const char* text, size_t n, const char* word)
        {
            return std::strlen(word) == n && CompareNoCaseN(text, word, n) == 0;
        }
    }

    // With the default threshold kLogWarn (2), levels 1 and 2 pass and kLogDiag (3) does not.
    bool LogSource::IsEnabled(int32_t level) const
    {
        return threshold >= level && outputs != 0 && !g_noLog;
    }

    // Never returns null: a null name counts as the empty name, and an unknown name gets a new
    // source at the end of the list. The list owns the source, so callers must not delete it.
    LogSource* Log::GetSource(const char* name)
    {
        if (!name)
            name = "";
        if (!g_sources)
            g_sources = new SourceList;
        for (LogSource* s = g_sources->head.next; s != &g_sources->head; s = s->next)
            if (CompareNoCase(s->name.Text(), name) == 0)
                return s;
        LogSource* s = new LogSource;
        s->name = name;
        // The new source takes its neighbours before they are changed, because the old last source
        // is reachable only through head.previous, which is overwritten last.
        s->previous = g_sources->head.previous;
        s->next = &g_sources->head;
        g_sources->head.previous->next = s;
        g_sources->head.previous = s;
        ++g_sources->count;
        return s;
    }

    void Log::Print(LogSource* source, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        PrintV(source, format, args);
        va_end(args);
    }

    // The line is built once, outside the lock, and the same text then goes to each output. A null
    // source or format writes nothing.
    void Log::PrintV(LogSource* source, const char* format, va_list args)
    {
        if (!source || !format)
            return;
        TextBuffer line;
        if (source->format & LogSource::kFormatHeader)
        {
            float elapsed = g_startTime != 0.0 ? static_cast<float>(Now() - g_startTime) : 0.0f;
            // Nearest whole minute of (elapsed / 60 - 0.5), halves upward, never a negative zero.
            float minutes = std::floor(elapsed / 60.0f - 0.5f + 0.5f) + 0.0f;
            // For 61.5 seconds, the minutes are floor(1.025) = 1 and the seconds 61.5 - 60 = 1.5,
            // printed as "1:01.5".
            float seconds = elapsed - minutes * 60.0f;
            // An unknown level is shown as level 0, since it would index past the two level
            // tables.
            int level = source->messageLevel;
            if (level < 0 || level > 4)
                level = 0;
            // Holds at most 15 characters and the terminating zero. The format pads shorter names
            // to 15, so the message texts line up.
            char name[16];
            std::snprintf(name, sizeof name, "%s", source->name.Text());
            line.Format("%c %08X %s %3.0f:%04.1f %-15.15s : ", kLevelChars[level],
                        static_cast<unsigned>(Platform::CurrentThreadId()), kLevelNames[level],
                        static_cast<double>(minutes), static_cast<double>(seconds), name);
        }
        // Formatting uses up a va_list, so it works on a copy and leaves the caller's args
        // untouched.
        va_list copy;
        va_copy(copy, args);
        line.AppendFormatV(format, copy);
        va_end(copy);
        if (source->format & LogSource::kFormatNewlines)
        {
            // A message that ends its own line gets the log's line end in place of its own, not a blank line
            // after it.
            int end = line.Length();
            if (end > 0 && line.Text()[end - 1] == '\n')
                --end;
            if (end > 0 && line.Text()[end - 1] == '\r')
                --end;
            // Just one line end is replaced: "done\n" becomes "done\r\n", while "done\n\n" keeps
            // its first newline before the "\r\n".
            line.Truncate(end);
            line.Insert("\r\n", line.Length());
        }

        if ((source->outputs & LogSource::kOutputFile) && g_file)
        {
            // Held over both write and flush, so that lines of different threads do not mix in the
            // file.
            ScopedLock lock(LogLock());
            if (WriteRaw(line.Text(), line.Length()) && g_flush)
                std::fflush(g_file);
        }
        if (source->outputs & LogSource::kOutputDebugger)
            DebugOutput(line.Text());
        {
            // The tap runs under the lock that SetTap takes, so once SetTap returns, the old tap
            // is not running and its context may be released.
            ScopedLock lock(LogLock());
            if (g_tap)
                g_tap(line.Text(), g_tapContext);
        }
    }

    void Log::SetTap(Tap tap, void* context)
    {
        ScopedLock lock(LogLock());
        g_tap = tap;
        g_tapContext = context;
    }

    namespace
    {
        // The log is written in the working folder, which others may write to as well: a symbolic link placed at
        // its name would have the start of every run overwrite the link's target. Such a name is not opened.
        std::FILE* OpenLogFile(const char* name)
        {
            // O_TRUNC empties the log of the previous run, O_NOFOLLOW makes open fail with ELOOP
            // on a symbolic link, and O_CLOEXEC keeps the handle from programs started later.
            const int handle = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (handle < 0)
            {
                std::fprintf(stderr, "The log \"%s\" is not written: %s\n", name,
                             errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
                return nullptr;
            }
            // On success the stream owns the handle, and fclose closes both; on failure the handle
            // still belongs to this function.
            std::FILE* file = ::fdopen(handle, "wb");
            if (!file)
                ::close(handle);
            return file;
        }
    }

    // A second call does nothing until End clears g_started. The "Log" items are applied last,
    // whether or not a file was opened.
    void Log::Start(Options& options)
    {
        if (g_started)
            return;
        g_startTime = Now();
        // "-LogFlush" alone asks for flushing: an empty value would otherwise invert the default, which is on, and
        // so switch off what the player asked for.
        bool flush = g_flush;
        TextBuffer flushValue;
        if (options.GetText("LogFlush", flushValue) && flushValue.IsEmpty())
            flush = true;
        else
            options.GetBool("LogFlush", flush, g_flush);
        g_flush = flush;
        TextBuffer name;
        // "QovLog.txt" applies only when the option is absent. An option present with an empty
        // value leaves the name empty, and no file is opened.
        options.GetTextOr("LogFile", name, "QovLog.txt");
        if (options.Has("NoLog"))
        {
            // The file is still created, to say that logging is off, but g_file stays null, so no
            // later line reaches it.
            g_noLog = true;
            if (!name.IsEmpty())
            {
                if (std::FILE* f = OpenLogFile(name.Text()))
                {
                    WriteHeader(f);
                    std::fputs("Log Disabled.\r\n", f);
                    std::fclose(f);
                }
            }
        }
        else
        {
            std::FILE* f = name.IsEmpty() ? nullptr : OpenLogFile(name.Text());
            if (f)
            {
                // Lines collect in a 16 KB buffer unless every line is flushed.
                std::setvbuf(f, nullptr, _IOFBF, 16384);
                // The buffer is set before this first write because setvbuf must precede other
                // operations on the stream.
                WriteHeader(f);
                std::fputs("Begin:\r\n", f);
                std::fflush(f);
                // The file is published only after its header is written, so no thread's line can
                // come before "Begin:".
                ScopedLock lock(LogLock());
                g_file = f;
            }
            else
            {
                g_noLog = true;
            }
        }
        options.BeginTokens("Log", ",");
        TextBuffer item;
        while (options.NextTokenText("Log", item))
            ParseFlags(item.Text());
        g_started = true;
    }

    // "Net:Diag:file=off" sets the threshold of source "Net" to 3 and clears its file bit, so the
    // default outputs 3 become 2. Keywords not named in the item keep their state, and unknown
    // ones are ignored.
    void Log::ParseFlags(const char* item)
    {
        if (!item)
            return;
        const char* colon = std::strchr(item, ':');
        size_t nameLength = colon ? static_cast<size_t>(colon - item) : std::strlen(item);
        if (nameLength == 0)
            return;
        TextBuffer name(item, static_cast<int>(nameLength));
        LogSource* source = GetSource(name.Text());
        const char* p = colon;
        while (p && *p == ':')
        {
            const char* part = p + 1;
            const char* end = std::strchr(part, ':');
            size_t n = end ? static_cast<size_t>(end - part) : std::strlen(part);
            p = end;
            // The position in this table is the threshold value stored, so the order must match
            // LogLevel.
            static const char* const kThresholds[] = {"None", "Err", "Warn", "Diag", "Prog"};
            bool level = false;
            for (int i = 0; i < 5; ++i)
            {
                if (MatchesNoCase(part, n, kThresholds[i]))
                {
                    source->threshold = i;
                    level = true;
                }
            }
            if (level)
                continue;
            // The search stops at the end of this part, so an '=' in a later part is not taken for
            // its own.
            const char* eq = static_cast<const char*>(std::memchr(part, '=', n));
            size_t keyLength = eq ? static_cast<size_t>(eq - part) : n;
            // A keyword without a value, or with any value but "off", switches its bit on. For
            // "file=off" the value length is 8 - 4 - 1 = 3.
            bool on = !(eq && MatchesNoCase(eq + 1, n - keyLength - 1, "off"));
            auto set = [&](uint8_t& field, uint8_t bit) {
                field = on ? static_cast<uint8_t>(field | bit) : static_cast<uint8_t>(field & ~bit);
            };
            if (MatchesNoCase(part, keyLength, "mono"))
                set(source->outputs, LogSource::kOutputDebugger);
            else if (MatchesNoCase(part, keyLength, "window"))
                set(source->outputs, LogSource::kOutputWindow);
            else if (MatchesNoCase(part, keyLength, "file"))
                set(source->outputs, LogSource::kOutputFile);
            else if (MatchesNoCase(part, keyLength, "newlines"))
                set(source->format, LogSource::kFormatNewlines);
            else if (MatchesNoCase(part, keyLength, "displaymodulename"))
                set(source->format, LogSource::kFormatHeader);
        }
    }

    // The sources stay usable; later lines merely skip the file. End then finds no open file and
    // writes no "End.".
    void Log::Shutdown(bool abrupt)
    {
        ScopedLock lock(LogLock());
        if (!g_file)
            return;
        if (!abrupt)
            std::fputs("Shutdown.\r\n", g_file);
        std::fclose(g_file);
        g_file = nullptr;
    }

    void Log::End()
    {
        g_started = false;
        if (g_file)
        {
            std::fputs("End.\r\n", g_file);
            std::fclose(g_file);
            g_file = nullptr;
        }
        if (g_sources)
        {
            for (LogSource* s = g_sources->head.next; s != &g_sources->head;)
            {
                // Read before the delete, which takes the link with it.
                LogSource* next = s->next;
                delete s;
                s = next;
            }
            delete g_sources;
            g_sources = nullptr;
        }
    }

    bool Log::IsStarted() { return g_started; }
    bool Log::IsNoLog() { return g_noLog; }
    bool Log::HasFile() { return g_file != nullptr; }
    // Set the clock before Start: line times subtract the start time that was read from it.
    void Log::SetTimeSource(double (*now)()) { g_now = now; }

    void DebugOutput(const char* text)
    {
        // Looking for a debugger reads a system file: do it once a second, not for every line.
        static std::atomic<uint64_t> checkedAt{0};
        static std::atomic<bool> attached{false};
        uint64_t now = ReadPerformanceCounter();
        uint64_t last = checkedAt.load();
        // Zero means not checked yet, which is why a counter reading of 0 is stored as 1. The
        // frequency is the number of ticks in one second.
        if (last == 0 || now - last > GetPerformanceFrequency())
        {
            attached = Platform::DebuggerAttached();
            checkedAt = now ? now : 1;
        }
        if (!text || !attached)
            return;
        std::fputs(text, stderr);
    }
}
