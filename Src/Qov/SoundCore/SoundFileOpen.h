#pragma once
// Picking the decoder for a sound file: the RIFF probe, then the MPEG probe, then the decoder of the kind found.

#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>

namespace Qov
{
    class SndFile;
    class SoundCacheEntry;
    class SoundSource;
    class SoundSourceList;

    // A decoder of the given kind (1 PCM, 2 ADPCM, 3 MPEG), closed; null for any other kind or when the decoder
    // is not part of this build.
    SndFile* CreateSndFile(int kind);
    // The MPEG Layer III decoder (SndFileMpegHook.cpp).
    SndFile* CreateMpegSndFile();

    // Opens (or shares) the source of (base name, file name) in `sources`, probes its format and opens the
    // decoder on it; null (logged) when nothing matches or the decoder fails. Never throws.
    SndFile* OpenSoundFile(SoundSourceList& sources, const PooledString& baseName, const PooledString& fileName);
    // A decoder playing the entry's data, or null. The caller raises the entry's use count.
    SndFile* OpenCachedFile(SoundCacheEntry* entry);

    // Kind of a RIFF WAVE source by its first "fmt " chunk of 16 to 50 bytes: 2 for format tag 2, 1 for tag 1,
    // else 0 (also when the source is not RIFF WAVE). `bytes` is the source's length.
    int ProbeRiff(SoundSource& source, std::int64_t bytes);
    // 3 when the source holds MPEG-1/2 Layer III: a RIFF WAVE file whose first "fmt " of 16 to 50 bytes has tag
    // 0x55, or a frame header (after an ID3v2 tag, when one leads) of Layer III, MPEG-1 or MPEG-2, a valid
    // sampling index and a bit-rate index other than 0; else 0.
    int ProbeMpeg(SoundSource& source, std::int64_t bytes);
    // The bytes an ID3v2 tag at the start of `header` (10 bytes) covers, header included; 0 when there is none.
    std::int64_t Id3v2TagBytes(const std::uint8_t* header, int available);
}
