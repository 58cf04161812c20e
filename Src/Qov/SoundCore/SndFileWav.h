#pragma once
// PCM from RIFF WAVE files (format tag 1), from cache entries and from memory lent by the caller.

#include "Qov/SoundCore/SndFile.h"

namespace Qov
{
    class SndFileWav : public SndFile
    {
    public:
        SndFileWav() = default;
        ~SndFileWav() override;

        bool OpenMemory(const void* data, int bytes, const WaveFormat& format) override;
        bool OpenCached(SoundCacheEntry* entry) override;
        bool OpenStream(SoundSource* source) override;
        int Read(void* destination, int frames) override;
        int Skip(int frames) override;
        void Rewind() override;
    };
}
