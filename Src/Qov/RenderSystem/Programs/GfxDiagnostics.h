#pragma once
// Diagnostics of the graphics-program compilers: each goes to the log as a warning of the source "GfxPrograms"
// and is kept in a short process-wide list, so that a tool or a test can show why a compile failed.
#include <string>
#include <vector>

namespace Qov
{
    // One composed diagnostic line (its trailing newline is optional).
    void ReportGfxDiagnostic(const char* line);
    // The lines reported since the last call, oldest first (at most the last 64), and forgets them.
    std::vector<std::string> TakeGfxDiagnostics();
    // Formats "source:program(line): text" (without ":program" when program is null, without the line when line is
    // 0), truncating at the size of the composed line, 1,024 characters.
    std::string ComposeGfxDiagnostic(const char* source, const char* program, unsigned line, const char* text);
}
