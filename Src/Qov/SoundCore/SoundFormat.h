#pragma once
// The shape of decoded sound: what a channel needs to know to size its buffers and pull PCM frames.

#include <cstdint>

namespace Qov
{
    // Coding of the data behind a sound file.
    enum SoundFormatKind : std::int32_t
    {
        kSoundKindNone = 0,
        kSoundKindPcm = 1,
        kSoundKindAdpcm = 2,   // Microsoft ADPCM (WAVE format tag 2)
        kSoundKindMpeg = 3,    // MPEG-1/2 Layer III
    };

    // Five 32-bit integers in this order; no behaviour of its own.
    struct SoundFormat
    {
        std::int32_t bytesPerSample = 0; // of the decoded output: 1 (unsigned 8-bit) or 2 (signed 16-bit)
        std::int32_t rate = 0;           // frames per second
        std::int32_t channels = 0;
        std::int32_t length = 0;         // frames; a frame is one sample of every channel
        std::int32_t kind = kSoundKindNone;
    };
    static_assert(sizeof(SoundFormat) == 20, "five 32-bit fields");

    // The fields of a WAVE "fmt " chunk that describe PCM held in memory (OpenMemory).
    struct WaveFormat
    {
        std::uint16_t formatTag = 0;     // 1 = PCM
        std::uint16_t channels = 0;
        std::uint32_t sampleRate = 0;
        std::uint32_t bytesPerSecond = 0;
        std::uint16_t blockAlign = 0;
        std::uint16_t bitsPerSample = 0;
    };

    // Highest sample rate a sound file may declare. Channels size their ring buffers from the rate, so a crafted
    // rate must not reach them.
    constexpr std::int32_t kSoundMaxRate = 192000;
}
