/*
 * Converts between linear gain and hundredths of a decibel, steps through a packed effect block,
 * and supplies the neutral base behaviour of channels and drivers. The two conversions use the
 * same 600-per-doubling scale, so they undo each other apart from truncation and the clamped ends.
 * The reader takes its bounds from the block's header once, then checks each record against them
 * before handing it out. A base operation that is not overridden has no effect and answers false,
 * 0 or null where it returns a value.
 */
#include "Qov/SoundCore/SndDriver.h"

#include <cmath>
#include <cstring>

namespace Qov
{
    std::int32_t SndGainToVolume(float gain)
    {
        // Written as a negated comparison so that a NaN gain also ends up silent instead of
        // reaching the logarithm.
        if (!(gain > 0.001f))
            return -10000;
        if (gain >= 1.0f)
            return 0;
        static const double kLn2 = std::log(2.0);
        // Dividing by ln 2 turns the natural logarithm into log2: a gain of 0.5 gives -600, 0.25
        // gives -1200, and 0.7 gives about -308.7, cut to -308.
        return std::int32_t(600.0 * (std::log(double(gain)) / kLn2));
    }

    float SndVolumeToGain(std::int32_t volume)
    {
        if (volume >= 0)
            return 1.0f;
        if (volume < -5999)
            return 0.0f;
        return float(std::exp2(double(volume) / 600.0));
    }

    SndEffectReader::SndEffectReader(const void* block)
    {
        if (!block)
            return;
        const auto* bytes = static_cast<const std::uint8_t*>(block);
        std::int32_t total = 0;
        std::memcpy(&total, bytes, 4);
        std::memcpy(&m_left, bytes + 4, 4);
        // The total includes the 8-byte header, so a smaller one cannot be valid. The pointers
        // stay null and the zero count makes Next answer false.
        if (total < 8 || m_left < 0)
        {
            m_left = 0;
            return;
        }
        m_at = bytes + 8;
        m_end = bytes + total;
    }

    bool SndEffectReader::Next(SndEffectRecordView& record)
    {
        if (m_left <= 0 || m_end - m_at < 8)
            return false;
        std::memcpy(&record.type, m_at, 4);
        std::memcpy(&record.size, m_at + 4, 4);
        // The size is compared with the room left after the record's own 8-byte header, before any
        // pointer moves. Zero-length data is accepted.
        if (record.size < 0 || record.size > m_end - m_at - 8)
        {
            // Clearing the count makes the failure permanent: later calls also return false and
            // never resume inside a bad record.
            m_left = 0;
            return false;
        }
        record.data = m_at + 8;
        // A 36-byte record moves the cursor by 44 bytes. The view's data points into the block
        // itself, so it lives only as long as the block.
        m_at += 8 + record.size;
        --m_left;
        return true;
    }

    SndChannel::~SndChannel() = default;
    bool SndChannel::Play() { return false; }
    bool SndChannel::IsPlaying() { return false; }
    void SndChannel::Free() {}
    void SndChannel::FadeIn(int) {}
    void SndChannel::FadeOut(int) {}
    int SndChannel::GetRemainingTime() { return 0; }
    int SndChannel::GetPlayPosition() { return 0; }
    void SndChannel::SetGain(float) {}
    void SndChannel::SetPosition(const Vector3*) {}
    void SndChannel::SetDistances(float, float, bool) {}
    void SndChannel::SetVelocity(const Vector3*) {}
    void SndChannel::SetCone(float, float, float) {}
    void SndChannel::SetConeOrientation(const Vector3*) {}
    void SndChannel::Set3DDisabled(bool) {}
    bool SndChannel::SetFrequency(int) { return false; }
    int SndChannel::GetFrequency() { return 0; }
    bool SndChannel::SetBufferEnvironment(const BufferEnvironment*) { return false; }
    bool SndChannel::GetBufferEnvironment(BufferEnvironment*) { return false; }
    bool SndChannel::GetEnvReverbParams(void*) { return false; }
    bool SndChannel::GetChorusParams(void*) { return false; }
    bool SndChannel::GetFlangerParams(void*) { return false; }
    bool SndChannel::GetEchoParams(void*) { return false; }
    bool SndChannel::GetDistortionParams(void*) { return false; }
    bool SndChannel::GetCompressorParams(void*) { return false; }
    bool SndChannel::GetParamEqParams(void*) { return false; }
    bool SndChannel::GetGargleParams(void*) { return false; }
    bool SndChannel::GetWavesReverbParams(void*) { return false; }
    SndFile* SndChannel::TakeFile() { return nullptr; }
    SndFile* SndChannel::CutChain() { return nullptr; }

    SndDriver::~SndDriver() = default;
    bool SndDriver::Init(AppCore*, const SoundOutputFormat*, int, std::uint32_t) { return false; }
    void SndDriver::SetFinishCallback(SndFinishCallback, void*) {}
    void SndDriver::SetChannelLimit(int) {}
    void SndDriver::Update(int) {}
    void SndDriver::CommitSettings() {}
    bool SndDriver::GetCaps(std::uint16_t*) { return false; }
    void SndDriver::SetMasterGain(float) {}
    float SndDriver::GetMasterGain() { return 0.0f; }
    void SndDriver::SetListenerPosition(const Vector3*) {}
    void SndDriver::SetListenerOrientation(const Vector3*, const Vector3*) {}
    void SndDriver::SetListenerVelocity(const Vector3*) {}
    // Hands back the caller's own pointer with the vector unchanged.
    Vector3* SndDriver::GetListenerVelocity(Vector3* out) { return out; }
    void SndDriver::SetSpeedOfSound(float) {}
    float SndDriver::GetSpeedOfSound() { return 0.0f; }
    void SndDriver::SetDopplerFactor(float) {}
    float SndDriver::GetDopplerFactor() { return 0.0f; }
    void SndDriver::SetRolloffFactor(float) {}
    float SndDriver::GetRolloffFactor() { return 0.0f; }
    bool SndDriver::SetEnvironment(const EnvReverbParams*, int, int) { return false; }
    void SndDriver::ResetEnvironment(int) {}
    SndChannel* SndDriver::CreateChannel(std::uint32_t, SndFile*, const void*) { return nullptr; }
}
