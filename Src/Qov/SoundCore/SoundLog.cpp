/*
 * Formats each error into a buffer of the calling thread before it looks at the log, so the text
 * is kept even when logging is off.
 */
#include "Qov/SoundCore/SoundLog.h"

#include "Qov/KernelStandard/Run/Log.h"

#include <cstdarg>
#include <cstdio>

namespace Qov
{
    namespace
    {
        thread_local char t_lastSoundError[512];
    }

    void SoundLogError(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(t_lastSoundError, sizeof t_lastSoundError, format, args);
        va_end(args);
        LogSource* source = Log::GetSource("Sound");
        if (!source || !source->IsEnabled(kLogErr))
            return;
        source->SetLevel(kLogErr);
        // Passed through "%s", so a percent sign in it prints as is.
        Log::Print(source, "%s", t_lastSoundError);
    }

    const char* SoundLastError() { return t_lastSoundError; }

    void ClearSoundError() { t_lastSoundError[0] = 0; }
}
