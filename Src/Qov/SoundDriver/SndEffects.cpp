/*
 * Translates effect records and environment settings from the sound system's units (percent,
 * milliseconds, decibels and hundredths of them) into the amplitudes, seconds and ratios the
 * device takes. The functions keep no state: each reads its input, limits the values to the range
 * the device gets and fills a device structure. An effect record is first checked for its length
 * and copied into the structure of its type; its conversion also yields the share of the dry
 * signal to keep, which SndChanDS::SetupEffects multiplies over all effects. Listener and
 * per-sound reverberation share one conversion, which the Waves reverb uses too.
 */
#include "Qov/SoundDriver/SndEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Hundredths of a decibel to an amplitude.
        float SndFxAmplitudeMb(double mb) { return float(std::pow(10.0, mb / 2000.0)); }
        // Decibels to an amplitude.
        float SndFxAmplitudeDb(double db) { return float(std::pow(10.0, db / 20.0)); }
        float SndFxClamp(double v, double lo, double hi) { return float(std::clamp(v, lo, hi)); }

        // Copies the bytes instead of casting the pointer, so the record's data needs no
        // particular alignment. Longer records are accepted and their extra bytes ignored; for a
        // shorter one the output stays untouched.
        template <typename T>
        bool SndFxRead(const SndEffectRecordView& record, T& out)
        {
            if (record.size < int(sizeof(T)))
                return false;
            std::memcpy(&out, record.data, sizeof(T));
            return true;
        }
    }

    // Chorus and flanger share one structure. A type not listed gives 0, so a copy of that size
    // moves nothing.
    int SndEffectParamsSize(int type)
    {
        switch (type)
        {
        case kSndEffectReverb: return int(sizeof(EnvReverbParams));
        case kSndEffectChorus:
        case kSndEffectFlanger: return int(sizeof(SndChorusParams));
        case kSndEffectEcho: return int(sizeof(SndEchoParams));
        case kSndEffectDistortion: return int(sizeof(SndDistortionParams));
        case kSndEffectCompressor: return int(sizeof(SndCompressorParams));
        case kSndEffectParamEq: return int(sizeof(SndParamEqParams));
        case kSndEffectGargle: return int(sizeof(SndGargleParams));
        case kSndEffectWavesReverb: return int(sizeof(SndWavesReverbParams));
        default: return 0;
        }
    }

    // Percentages become 0 to 1, and levels in hundredths of a decibel become amplitudes: a room
    // of -1000 gives 10^(-0.5), about 0.316. The position of each value in the array is fixed by
    // the device's reverberation.
    Platform::AudioEffectParams SndReverbToDevice(const EnvReverbParams& p)
    {
        Platform::AudioEffectParams e;
        e.kind = Platform::AudioEffectKind::Reverb;
        float* v = e.values;
        v[0] = SndFxClamp(p.density / 100.0, 0.0, 1.0);
        v[1] = SndFxClamp(p.diffusion / 100.0, 0.0, 1.0);
        v[2] = SndFxClamp(SndFxAmplitudeMb(std::clamp(p.room, -10000, 0)), 0.0, 1.0);
        v[3] = SndFxClamp(SndFxAmplitudeMb(std::clamp(p.roomHF, -10000, 0)), 0.0, 1.0);
        v[4] = SndFxClamp(p.decayTime, 0.1, 20.0);
        v[5] = SndFxClamp(p.decayHFRatio, 0.1, 2.0);
        // Reflections and late reverberation may be amplified: +1000 gives 3.162, cut to 3.16, and
        // +2000 gives 10.
        v[6] = SndFxClamp(SndFxAmplitudeMb(std::clamp(p.reflections, -10000, 1000)), 0.0, 3.16);
        v[7] = SndFxClamp(p.reflectionsDelay, 0.0, 0.3);
        v[8] = SndFxClamp(SndFxAmplitudeMb(std::clamp(p.reverb, -10000, 2000)), 0.0, 10.0);
        v[9] = SndFxClamp(p.reverbDelay, 0.0, 0.1);
        v[10] = SndFxClamp(p.roomRolloffFactor, 0.0, 10.0);
        v[11] = SndFxClamp(p.hfReference, 1000.0, 20000.0);
        e.sendGain = 1.0f;
        return e;
    }

    // Fills the device effect and the share of the dry signal to keep. Chorus, flanger and echo
    // blend, so the send gets the mix and the dry path the rest. Distortion, compressor, equalizer
    // and gargle replace the sound: their direct share is 0 and only the processed signal is
    // heard. For an unknown type or a short record the result is false and the direct share is
    // unchanged.
    bool SndEffectToDevice(const SndEffectRecordView& record, Platform::AudioEffectParams& e, float& direct)
    {
        using Platform::AudioEffectKind;
        float* v = e.values;
        std::fill(std::begin(e.values), std::end(e.values), 0.0f);
        switch (record.type)
        {
        case kSndEffectChorus:
        case kSndEffectFlanger:
        {
            SndChorusParams p;
            if (!SndFxRead(record, p))
                return false;
            const bool chorus = record.type == kSndEffectChorus;
            e.kind = chorus ? AudioEffectKind::Chorus : AudioEffectKind::Flanger;
            v[0] = p.waveform == 0 ? 1.0f : 0.0f;   // triangle, else sine
            // Steps 0 to 4 become -180 to 180 degrees: 3 gives (3 - 2) * 90 = 90.
            v[1] = float((std::clamp(p.phase, 0, 4) - 2) * 90);
            v[2] = SndFxClamp(p.frequency, 0.0, 10.0);
            v[3] = SndFxClamp(p.depth / 100.0, 0.0, 1.0);
            v[4] = SndFxClamp(p.feedback / 100.0, -1.0, 1.0);
            // Milliseconds to seconds, with a shorter limit for the flanger: a delay of 10 stays
            // 0.01 for a chorus and becomes 0.004 for a flanger.
            v[5] = SndFxClamp(p.delay / 1000.0, 0.0, chorus ? 0.016 : 0.004);
            const float mix = SndFxClamp(p.wetDryMix / 100.0, 0.0, 1.0);
            e.sendGain = mix;
            direct = 1.0f - mix;
            return true;
        }
        case kSndEffectEcho:
        {
            SndEchoParams p;
            if (!SndFxRead(record, p))
                return false;
            // The device's first tap is at most 207 ms late, the second at most 404 ms after it: a longer echo
            // puts its first tap as late as it may go and the second where the longer delay asks.
            const double first = std::min(p.leftDelay, p.rightDelay) / 1000.0;
            const double second = std::max(p.leftDelay, p.rightDelay) / 1000.0;
            e.kind = AudioEffectKind::Echo;
            v[0] = SndFxClamp(first, 0.0, 0.207);
            // Measured from the limited first tap, so the later echo keeps its time: with delays
            // of 500 and 300 ms the first tap is cut to 0.207 and the second is 0.5 - 0.207 =
            // 0.293 after it.
            v[1] = SndFxClamp(second - v[0], 0.0, 0.404);
            v[2] = 0.0f;
            v[3] = SndFxClamp(p.feedback / 100.0, 0.0, 0.99);
            v[4] = p.panDelay ? -1.0f : 0.0f;
            const float mix = SndFxClamp(p.wetDryMix / 100.0, 0.0, 1.0);
            e.sendGain = mix;
            direct = 1.0f - mix;
            return true;
        }
        case kSndEffectDistortion:
        {
            SndDistortionParams p;
            if (!SndFxRead(record, p))
                return false;
            e.kind = AudioEffectKind::Distortion;
            v[0] = SndFxClamp(p.edge / 100.0, 0.0, 1.0);
            // Decibels to an amplitude of at most 1: -20 gives 0.1, and a positive gain has no
            // effect.
            v[1] = SndFxClamp(SndFxAmplitudeDb(p.gain), 0.01, 1.0);
            v[2] = SndFxClamp(p.preLowpassCutoff, 80.0, 24000.0);
            v[3] = SndFxClamp(p.postEQCenterFrequency, 80.0, 24000.0);
            v[4] = SndFxClamp(p.postEQBandwidth, 80.0, 24000.0);
            e.sendGain = 1.0f;
            direct = 0.0f;
            return true;
        }
        case kSndEffectCompressor:
        {
            SndCompressorParams p;
            if (!SndFxRead(record, p))
                return false;
            // The device's compressor has no settings but on and off; its output gain is the record's.
            e.kind = AudioEffectKind::Compressor;
            v[0] = 1.0f;
            e.sendGain = SndFxClamp(SndFxAmplitudeDb(p.gain), 0.0, 16.0);
            direct = 0.0f;
            return true;
        }
        case kSndEffectParamEq:
        {
            SndParamEqParams p;
            if (!SndFxRead(record, p))
                return false;
            e.kind = AudioEffectKind::Equalizer;
            v[0] = SndFxClamp(p.center, 200.0, 3000.0);
            // Twelve semitones make an octave: a bandwidth of 6 gives 0.5, and anything above 12
            // stays at 1.
            v[1] = SndFxClamp(p.bandwidth / 12.0, 0.01, 1.0);
            // The limits are the amplitudes of -18 and +18 decibels.
            v[2] = SndFxClamp(SndFxAmplitudeDb(p.gain), 0.126, 7.943);
            e.sendGain = 1.0f;
            direct = 0.0f;
            return true;
        }
        case kSndEffectGargle:
        {
            SndGargleParams p;
            if (!SndFxRead(record, p))
                return false;
            e.kind = AudioEffectKind::RingModulator;
            v[0] = SndFxClamp(p.rateHz, 0.0, 8000.0);
            v[1] = 0.0f;
            v[2] = p.waveform == 1 ? 2.0f : 0.0f;   // square, else sine for the triangle
            e.sendGain = 1.0f;
            direct = 0.0f;
            return true;
        }
        case kSndEffectWavesReverb:
        {
            SndWavesReverbParams p;
            if (!SndFxRead(record, p))
                return false;
            // Expressed as an environment reverberation: the time goes from milliseconds to
            // seconds, early reflections are turned down to -10000, and fields not set here keep
            // their defaults.
            EnvReverbParams r;
            r.room = 0;
            r.roomHF = 0;
            r.decayTime = p.reverbTime / 1000.0f;
            r.decayHFRatio = p.highFreqRTRatio;
            r.reflections = -10000;
            r.reverb = 0;
            // Replaces the whole effect, including its send gain, so the gain has to be set after
            // this.
            e = SndReverbToDevice(r);
            // The input gain applies to both paths, the mix only to the wet one: with both at -6
            // decibels the direct share is about 0.5 and the send about 0.25.
            const float in = SndFxClamp(SndFxAmplitudeDb(p.inGain), 0.0, 1.0);
            e.sendGain = in * SndFxClamp(SndFxAmplitudeDb(p.reverbMix), 0.0, 1.0);
            direct = in;
            return true;
        }
        default:
            return false;
        }
    }

    // Adds up the losses of the direct path and of the room in hundredths of a decibel, once for
    // low and once for high frequencies. The device takes the high-frequency gain relative to the
    // low one, hence the differences. With an occlusion of -1000, a low-frequency ratio of 0.25
    // and the rest 0, the direct sums are -250 and -1000, giving gains of about 0.75 and, for the
    // difference of -750, 0.42.
    Platform::AudioSourceEnvironment SndBufferEnvironmentToDevice(const BufferEnvironment& r)
    {
        // Occlusion reaches the room at half its strength (the occlusion room ratio 0.5).
        const double directLow = double(r.direct) + r.obstruction * double(r.obstructionLFRatio) +
                                 r.occlusion * double(r.occlusionLFRatio);
        const double directHigh = double(r.direct) + r.directHF + r.obstruction + r.occlusion;
        const double roomLow = double(r.room) + 0.5 * r.occlusion * double(r.occlusionLFRatio);
        const double roomHigh = double(r.room) + r.roomHF + 0.5 * r.occlusion;
        Platform::AudioSourceEnvironment env;
        env.directGain = SndFxClamp(SndFxAmplitudeMb(std::min(directLow, 0.0)), 0.0, 1.0);
        env.directGainHF = SndFxClamp(SndFxAmplitudeMb(std::min(directHigh - directLow, 0.0)), 0.0, 1.0);
        // The lowest room is a true 0; the formula alone would leave an amplitude of 0.00001.
        env.sendGain = r.room <= -10000 ? 0.0f : SndFxClamp(SndFxAmplitudeMb(std::min(roomLow, 0.0)), 0.0, 1.0);
        env.sendGainHF = SndFxClamp(SndFxAmplitudeMb(std::min(roomHigh - roomLow, 0.0)), 0.0, 1.0);
        env.roomRolloffFactor = SndFxClamp(r.roomRolloffFactor, 0.0, 10.0);
        return env;
    }
}
