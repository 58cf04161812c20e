#pragma once
// Whoever lends PCM to a sound file (SndFile::OpenMemory) gets the block back through this when the file closes,
// so that the lender can free it. The sound front end implements it.

namespace Qov
{
    class SoundDataOwner
    {
    public:
        // The file of sound `id` no longer uses `data`.
        virtual void NotifyData(int id, const void* data) = 0;

    protected:
        ~SoundDataOwner() = default;
    };
}
