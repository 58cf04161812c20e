#pragma once
// Error lines of the sound files, written to the "Sound" log source. The last line written by the calling thread
// is kept, so that a tool can tell why an open failed.

namespace Qov
{
    void SoundLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The last error line of this thread ("" when none); ClearSoundError forgets it.
    const char* SoundLastError();
    void ClearSoundError();
}
