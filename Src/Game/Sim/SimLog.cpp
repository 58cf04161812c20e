// The solver's log lines.
#include <cstdarg>
#include <cstdio>

#include "Game/Sim/Sim.h"
#include "Qov/KernelStandard/Run/Log.h"

namespace Trellan {

namespace {

char g_LastLine[512];

void Write(const char* format, va_list args)
{
    std::vsnprintf(g_LastLine, sizeof(g_LastLine), format, args);
    static Qov::LogSource* source = Qov::Log::GetSource("Sim");
    source->SetLevel(Qov::kLogWarn);
    Qov::Log::Print(source, "%s", g_LastLine);
}

} // namespace

void Sim_Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
}

void Sim_LogRefusal(uint32_t kind, const char* format, ...)
{
    // Once per kind and set-up: a full table refuses again every step.
    if (g_Sim.refusedMask & kind)
        return;
    g_Sim.refusedMask |= kind;
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
}

const char* Sim_GetLastLogLine() { return g_LastLine; }

} // namespace Trellan
