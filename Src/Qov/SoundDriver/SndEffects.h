#pragma once
// The effect records of sound definitions (chorus to Waves reverberation, the per-sound and listener reverberation,
// the per-buffer environment) as the audio device's effects take them: one conversion per record type, field by
// field. The records keep the layouts sound definitions store; the device has its own units and ranges.

#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundCore/SndDriver.h"

#include <cstdint>

namespace Qov
{
    // The parameter records of effect types 1 to 8, in their stored order (32-bit fields, little-endian).
    struct SndChorusParams   // also the flanger's
    {
        float wetDryMix;         // percent
        float depth;             // percent
        float feedback;          // percent, -99 to 99
        float frequency;         // Hz
        std::int32_t waveform;   // 0 triangle, 1 sine
        float delay;             // ms
        std::int32_t phase;      // 0 to 4: -180, -90, 0, 90, 180 degrees
    };
    static_assert(sizeof(SndChorusParams) == 28);
    struct SndEchoParams
    {
        float wetDryMix;
        float feedback;    // percent
        float leftDelay;   // ms
        float rightDelay;  // ms
        std::int32_t panDelay;
    };
    static_assert(sizeof(SndEchoParams) == 20);
    struct SndDistortionParams
    {
        float gain;   // dB
        float edge;   // percent
        float postEQCenterFrequency;
        float postEQBandwidth;
        float preLowpassCutoff;
    };
    static_assert(sizeof(SndDistortionParams) == 20);
    struct SndCompressorParams
    {
        float gain, attack, release, threshold, ratio, predelay;
    };
    static_assert(sizeof(SndCompressorParams) == 24);
    struct SndParamEqParams
    {
        float center;      // Hz
        float bandwidth;   // semitones
        float gain;        // dB
    };
    static_assert(sizeof(SndParamEqParams) == 12);
    struct SndGargleParams
    {
        std::int32_t rateHz;
        std::int32_t waveform;   // 0 triangle, 1 square
    };
    static_assert(sizeof(SndGargleParams) == 8);
    struct SndWavesReverbParams
    {
        float inGain;       // dB
        float reverbMix;    // dB
        float reverbTime;   // ms
        float highFreqRTRatio;
    };
    static_assert(sizeof(SndWavesReverbParams) == 16);

    // The size of the parameter record of an effect type (0: the reverberation set without its quality), 0 for
    // other types.
    int SndEffectParamsSize(int type);

    // A record of type 1 to 8 on the device, and the amplitude the direct path keeps (an effect without a wet/dry
    // mix replaces the direct sound: 0). False for other types or a record too short.
    bool SndEffectToDevice(const SndEffectRecordView& record, Platform::AudioEffectParams& effect, float& direct);
    // The reverberation set (listener environment or a type-0 record) on the device.
    Platform::AudioEffectParams SndReverbToDevice(const EnvReverbParams& params);
    // The per-buffer environment record on the device (hundredths of a decibel to amplitudes; obstruction lowers
    // the direct path, occlusion both paths).
    Platform::AudioSourceEnvironment SndBufferEnvironmentToDevice(const BufferEnvironment& record);
}
