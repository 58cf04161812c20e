/*
 * Formats the messages of the program compilers, logs them and keeps the newest ones for a later
 * caller. ComposeGfxDiagnostic builds a line without touching shared state; ReportGfxDiagnostic
 * logs a line and appends it to a process-wide queue, which TakeGfxDiagnostics empties. One mutex
 * guards that queue in both functions.
 */
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <deque>
#include <mutex>

namespace Qov
{
    namespace
    {
        constexpr std::size_t kKeptGfxDiagnostics = 64;
        constexpr std::size_t kGfxDiagnosticBytes = 1024;

        std::mutex& GfxDiagnosticLock()
        {
            static std::mutex lock;
            return lock;
        }
        std::deque<std::string>& GfxDiagnosticLines()
        {
            static std::deque<std::string> lines;
            return lines;
        }
    }

    void ReportGfxDiagnostic(const char* line)
    {
        // A null line counts as empty text. Trailing newlines go because the log call below adds
        // its own.
        std::string text(line ? line : "");
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        static LogSource* const source = [] {
            LogSource* s = Log::GetSource("GfxPrograms");
            s->SetLevel(kLogWarn);
            return s;
        }();
        source->SetLevel(kLogWarn);
        Log::Print(source, "%s\n", text.c_str());
        std::lock_guard<std::mutex> hold(GfxDiagnosticLock());
        auto& lines = GfxDiagnosticLines();
        lines.push_back(std::move(text));
        // The oldest lines go first: with 64 kept, the next report drops the first of them.
        while (lines.size() > kKeptGfxDiagnostics)
            lines.pop_front();
    }

    std::vector<std::string> TakeGfxDiagnostics()
    {
        std::lock_guard<std::mutex> hold(GfxDiagnosticLock());
        auto& lines = GfxDiagnosticLines();
        std::vector<std::string> out(lines.begin(), lines.end());
        lines.clear();
        return out;
    }

    std::string ComposeGfxDiagnostic(const char* source, const char* program, unsigned line, const char* text)
    {
        char composed[kGfxDiagnosticBytes];
        if (!program && line)
            FormatText(composed, sizeof composed, "%s(%u): %s", source ? source : "", line, text ? text : "");
        else if (!program)
            FormatText(composed, sizeof composed, "%s: %s", source ? source : "", text ? text : "");
        else if (line)
            FormatText(composed, sizeof composed, "%s:%s(%u): %s", source ? source : "", program ? program : "", line,
                       text ? text : "");
        else
            FormatText(composed, sizeof composed, "%s:%s: %s", source ? source : "", program ? program : "",
                       text ? text : "");
        return composed;
    }
}
