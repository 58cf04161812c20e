// The channel's effects, its reverberation (the wet buffer and its ramps, the environment switches) and the 3-D
// parameters.
#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundDriver/DS3DDriver.h"
#include "Qov/SoundDriver/SndChanDS.h"
#include "Qov/SoundDriver/SndEffects.h"

#include <algorithm>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Holds the channel's section until the end of the scope, so the many early returns below
        // cannot leave it entered. Snd3DChanDS::Attach calls SetBufferEnvironment with the lock
        // already held, so the section must let its owning thread enter again.
        struct FxChannelLock
        {
            explicit FxChannelLock(CriticalSection& lock) : section(lock) { section.Enter(); }
            ~FxChannelLock() { section.Leave(); }
            FxChannelLock(const FxChannelLock&) = delete;
            FxChannelLock& operator=(const FxChannelLock&) = delete;
            CriticalSection& section;
        };

        // Send 0 of a buffer carries its reverberation (the listener's or its own); effects take the others.
        constexpr int kFxFirstEffectSend = 1;
        // A ramp down ends with the wet buffer released at this volume or below.
        constexpr std::int32_t kFxWetFloor = -6000;
        // A wet buffer switched on while the channel's volume is at or below this takes that
        // volume at once instead of ramping up to it.
        constexpr std::int32_t kFxNoRampBelow = -2100;

        // Finds the reverberation record at a position counted over all records of the block,
        // whatever their type. A record is a 4-byte quality followed by the parameters. When the
        // block ends too early, or the record there has another type or is too short, the result
        // is false and both outputs keep their values.
        bool FxReadReverbRecord(const void* effects, int index, std::int32_t& quality, EnvReverbParams& params)
        {
            SndEffectReader reader(effects);
            SndEffectRecordView record;
            for (int i = 0; reader.Next(record); ++i)
                if (i == index)
                {
                    if (record.type != kSndEffectReverb || record.size < 4 + int(sizeof params))
                        return false;
                    std::memcpy(&quality, record.data, 4);
                    std::memcpy(&params, record.data + 4, sizeof params);
                    return true;
                }
            return false;
        }
    }

    // Gives each usable effect record its own send of the buffer, from send 1 upwards, and leaves
    // in m_desc.effectMask just the types the device took. The dry signal is scaled by the product
    // of what the effects leave of it: a chorus mixed at 0.25 and an echo at 0.5 give 0.75 * 0.5 =
    // 0.375.
    void SndChanDS::SetupEffects(Platform::AudioBuffer* buffer, const void* effects, bool isDry)
    {
        (void)isDry;
        SndEffectReader reader(effects);
        SndEffectRecordView record;
        int count = 0;
        while (reader.Next(record))
            count += record.type >= kSndEffectChorus && record.type <= kSndEffectWavesReverb;
        m_desc.effectMask = 0;
        // The count includes send 0, so a device with 4 sends has room for three effects. Without
        // a device it is 0 and every effect is dropped.
        const int sends = m_driver->Device() ? m_driver->Device()->MaxSends() : 0;
        int send = kFxFirstEffectSend;
        float direct = 1.0f;
        if (count > 0)
        {
            SndEffectReader again(effects);
            while (again.Next(record))
            {
                if (record.type < kSndEffectChorus || record.type > kSndEffectWavesReverb)
                    continue;
                Platform::AudioEffectParams effect;
                float keep = 1.0f;
                if (!SndEffectToDevice(record, effect, keep))
                    continue;   // a record too short: the sound plays without it
                if (send >= sends)
                {
                    SoundLogError("SndChanDS: effect %d dropped: the device gives %d sends", int(record.type), sends);
                    continue;
                }
                // An effect the device refuses uses up no send and takes nothing from the direct
                // gain; the next record tries the same send.
                if (!buffer->SetSendEffect(send, &effect))
                    continue;
                ++send;
                direct *= keep;
                m_desc.effectMask |= 1u << record.type;
                m_appliedMask |= 1u << record.type;
                // SndEffectToDevice has already refused records shorter than their parameters, so
                // the smaller size is the structure's own and extra bytes at the end of a longer
                // record are left behind.
                std::memcpy(m_applied[record.type], record.data,
                            std::size_t(std::min(record.size, SndEffectParamsSize(record.type))));
            }
        }
        // A buffer taken from the cache may carry another sound's effects.
        for (int s = send; s < sends; ++s)
            buffer->SetSendEffect(s, nullptr);
        // Set even without effects: 1.0 then undoes a lower gain left by the sound that used a
        // cached buffer before.
        buffer->SetDirectGain(direct);
    }

    // Chooses where the wet send leads. With m_reverbIndex at 0 or above it is the sound's own
    // reverberation, read from the effects block; if that record cannot be read the result is
    // null, with no fallback to the listener's. With a negative index it is the listener's
    // environment, provided one is active and the channel is neither excluded nor served by the
    // extension. The caller stores the result in m_wet.
    Platform::AudioBuffer* SndChanDS::CreateWetBuffer(const void* effects)
    {
        if (!m_dry)
            return nullptr;
        Platform::AudioBuffer* wet = nullptr;
        std::int32_t quality = 0;
        EnvReverbParams own;
        if (m_reverbIndex >= 0 && FxReadReverbRecord(effects, m_reverbIndex, quality, own))
        {
            const Platform::AudioEffectParams reverb = SndReverbToDevice(own);
            wet = m_dry->CreateWetSend(&reverb);
            if (wet)
            {
                // Slot 0 and mask bit 0 hold the reverberation, which GetEnvReverbParams later
                // hands back.
                std::memcpy(m_applied[0], &own, sizeof own);
                m_appliedMask |= 1;
            }
        }
        else if (m_reverbIndex < 0)
        {
            if (!m_driver->IsEnvironmentActive() || (m_flagsA & (kEnvThroughExtension | kExcluded)))
                return nullptr;
            const EnvReverbParams& params = m_driver->EnvironmentParams();
            const Platform::AudioEffectParams reverb = SndReverbToDevice(params);
            // The device gets the listener's parameters before the send is made, because a send
            // created with null carries none of its own.
            if (m_driver->Device())
                m_driver->Device()->SetEnvironment(&reverb);
            wet = m_dry->CreateWetSend(nullptr);
            if (wet)
            {
                std::memcpy(m_applied[0], &params, sizeof params);
                m_appliedMask |= 1;
                m_flagsA |= kReverbApplied;
            }
        }
        if (wet)
        {
            m_driver->CountNewBuffer();
            m_flagsB &= std::uint8_t(~kWetCacheable);
        }
        return wet;
    }

    // Returns the parameters last applied, from the channel's copy rather than from the device.
    // Reverberation needs the wet buffer and the other types the dry one, so once the wet buffer
    // is gone the reverberation query fails even though its mask bit is still set. The caller's
    // record must have room for SndEffectParamsSize(type) bytes.
    bool SndChanDS::GetEffectParams(int type, void* record)
    {
        FxChannelLock hold(m_lock);
        Platform::AudioBuffer* buffer = type == kSndEffectReverb ? m_wet : m_dry;
        if (!buffer || !record || !(m_appliedMask & (1u << type)))
            return false;
        std::memcpy(record, m_applied[type], std::size_t(SndEffectParamsSize(type)));
        return true;
    }

    bool SndChanDS::GetEnvReverbParams(void* r) { return GetEffectParams(kSndEffectReverb, r); }
    bool SndChanDS::GetChorusParams(void* r) { return GetEffectParams(kSndEffectChorus, r); }
    bool SndChanDS::GetFlangerParams(void* r) { return GetEffectParams(kSndEffectFlanger, r); }
    bool SndChanDS::GetEchoParams(void* r) { return GetEffectParams(kSndEffectEcho, r); }
    bool SndChanDS::GetDistortionParams(void* r) { return GetEffectParams(kSndEffectDistortion, r); }
    bool SndChanDS::GetCompressorParams(void* r) { return GetEffectParams(kSndEffectCompressor, r); }
    bool SndChanDS::GetParamEqParams(void* r) { return GetEffectParams(kSndEffectParamEq, r); }
    bool SndChanDS::GetGargleParams(void* r) { return GetEffectParams(kSndEffectGargle, r); }
    bool SndChanDS::GetWavesReverbParams(void* r) { return GetEffectParams(kSndEffectWavesReverb, r); }

    void SndChanDS::SetWetVolume(std::int32_t volume)
    {
        if (m_wet)
            m_wet->SetVolume(volume);
    }

    // Makes one step of the wet volume's ramp, in hundredths of a decibel. Downward steps double:
    // from -300 with a step of -600 the volume goes to -900, -2100 and -4500, and the next value,
    // -9300, is below the floor and releases the buffer. Upward steps halve: from -9300 with 4800
    // it goes to -4500, -2100, -900 and -300, then reaches 0.
    void SndChanDS::WetRampStep()
    {
        // A wet volume of 0 means that no ramp is running, which is why ramps start at other
        // values.
        if (!m_wet || !m_wetVolume)
            return;
        // A non-zero down step decides the direction, so whoever starts an upward ramp has to
        // clear it.
        if (m_wetStepDown)
        {
            m_wetVolume += m_wetStepDown;
            if (m_wetVolume <= kFxWetFloor)
            {
                ReleaseWetBuffer();
                return;
            }
            m_wetStepDown *= 2;
            SetWetVolume(m_wetVolume);
            return;
        }
        m_wetVolume += m_wetStepUp;
        // The last 100 are made in one jump. The channel's volume is read afresh at each step, so
        // a ramp ends at the current volume even if that changed on the way.
        if (m_wetVolume >= m_volume - 100)
        {
            SetWetVolume(m_volume);
            m_wetVolume = m_wetStepUp = m_wetStepDown = 0;
            return;
        }
        SetWetVolume(m_wetVolume);
        m_wetStepUp /= 2;
    }

    // Replaces whatever switch was pending. A sound that does not loop must have the delay plus
    // 300 ms left: with a delay of 200 it needs at least 500 ms. The result is true even when
    // nothing was scheduled.
    bool SndChanDS::ScheduleEnvironmentOn(int delayMs)
    {
        FxChannelLock hold(m_lock);
        m_envCountdown = 0;
        m_flagsA &= std::uint8_t(~(kSwitchOnPending | kSwitchOffPending));
        if (!(m_flagsA & (kEnvThroughExtension | kExcluded)) &&
            ((m_flagsB & kLooping) || GetRemainingTime() >= delayMs + kSilenceMs))
        {
            m_envCountdown = delayMs;
            m_flagsA |= kSwitchOnPending;
        }
        return true;
    }

    // Acts only when reverberation is marked as applied and no switch-off is waiting, so repeated
    // calls do not restart the countdown. The applied mark goes at once, even when too little of
    // the sound is left for a switch to be scheduled.
    void SndChanDS::ScheduleEnvironmentOff(int delayMs)
    {
        FxChannelLock hold(m_lock);
        if ((m_flagsA & kSwitchOffPending) || !(m_flagsA & kReverbApplied))
            return;
        m_envCountdown = 0;
        m_flagsA &= std::uint8_t(~(kReverbApplied | kSwitchOnPending));
        if (!(m_flagsA & (kEnvThroughExtension | kExcluded)) &&
            ((m_flagsB & kLooping) || GetRemainingTime() >= delayMs + kSilenceMs))
        {
            m_envCountdown = delayMs;
            m_flagsA |= kSwitchOffPending;
        }
    }

    // Counts the pending switch down and makes it when the countdown reaches 0 or less: a delay of
    // 100 with steps of 40 goes 60, 20, -20 and is due on the third call. Switching on either
    // refreshes the existing wet buffer's environment or creates a buffer and starts its upward
    // ramp; switching off starts the downward ramp. WetRampStep carries the ramps on from the
    // values left here.
    bool SndChanDS::EnvironmentStep(int elapsedMs)
    {
        FxChannelLock hold(m_lock);
        // The environment may have been turned off while the switch was waiting; there is then
        // nothing to switch on to.
        if ((m_flagsA & kSwitchOnPending) && !m_driver->IsEnvironmentActive())
            m_flagsA &= std::uint8_t(~kSwitchOnPending);
        if (!(m_flagsA & (kSwitchOnPending | kSwitchOffPending)))
            return false;
        m_envCountdown -= elapsedMs;
        if (m_envCountdown > 0)
            return false;
        bool result = false;
        const bool switchOn = (m_flagsA & kSwitchOnPending) != 0;
        // Milliseconds to frames at the buffer's rate: 2000 ms at 44100 are 88200. The product is
        // taken in 64 bits because 48000 * 50000 already exceeds a signed 32-bit value.
        const std::uint32_t environmentTail =
            std::uint32_t(std::int64_t(m_desc.rate) * m_driver->EnvironmentTailMs() / 1000);
        // A switch that comes due less than 300 ms before the end is not worth making.
        if (!(m_flagsB & kLooping) && GetRemainingTime() < kSilenceMs)
        {
        }
        else if (switchOn && m_wet)
        {
            // With a wet buffer present no new one is made. The driver's current environment goes
            // to the device, and the flags, the stored parameters and the tail follow only if the
            // device accepts it.
            const Platform::AudioEffectParams reverb = SndReverbToDevice(m_driver->EnvironmentParams());
            if (m_driver->Device() && m_driver->Device()->SetEnvironment(&reverb))
            {
                std::memcpy(m_applied[0], &m_driver->EnvironmentParams(), sizeof(EnvReverbParams));
                m_appliedMask |= 1;
                m_flagsA = std::uint8_t((m_flagsA & ~kSwitchOnPending) | kReverbApplied);
                // The tail is only ever lengthened here, so a longer one already counting is not
                // cut short.
                m_tailLeft = std::max(m_tailLeft, environmentTail);
                result = true;
            }
        }
        else if (!switchOn)
        {
            if (m_wet)
            {
                // The ramp starts on the first value of its sequence that is not above the present
                // wet volume, so it never begins by getting louder. At -1000 the sequence passes
                // -300 and -900 and stops at -2100, with -2400 as the next step.
                std::int32_t v = 0;
                m_wet->GetVolume(v);
                m_wetVolume = -300;
                m_wetStepDown = -600;
                m_wetStepUp = 0;
                while (v < m_wetVolume)
                {
                    m_wetVolume += m_wetStepDown;
                    m_wetStepDown *= 2;
                }
                // A buffer that was already very quiet needs no ramp: at -5000 the sequence runs
                // on to -9300 and the buffer is released at once.
                if (m_wetVolume <= kFxWetFloor)
                    ReleaseWetBuffer();
                else
                    m_wet->SetVolume(m_wetVolume);
            }
            // Drops the environment's share of the tail and goes back to the length kept in
            // m_tailAtStart.
            m_tailLeft = m_tailAtStart;
            result = true;
        }
        else
        {
            // Reset before the buffer is created, so that a failed creation leaves no environment
            // tail behind.
            m_tailLeft = m_tailAtStart;
            m_wet = CreateWetBuffer(nullptr);
            // A wet buffer that did not take the channel's 3-D parameters would sound from the
            // wrong place, so it is given up. The test below relies on the release clearing m_wet.
            if (m_wet && !CopyWet3DParameters())
                ReleaseWetBuffer();
            if (m_wet)
            {
                if (m_volume <= kFxNoRampBelow)
                    m_wet->SetVolume(m_volume);
                else
                {
                    // The counter starts at -9300 while the buffer is set to -9000; the first ramp
                    // step brings both to -4500.
                    m_wetVolume = -9300;
                    m_wetStepUp = 4800;
                    m_wetStepDown = 0;
                    m_wet->SetVolume(-9000);
                }
                // The send follows the dry sound by construction: there is no cursor to align.
                if (m_flagsA & kPlaying)
                    m_wet->Play();
                m_tailLeft = std::max(m_tailLeft, environmentTail);
                result = true;
            }
        }
        // Cleared whatever the outcome: a switch that failed or came too near the end is not tried
        // again.
        m_envCountdown = 0;
        m_flagsA &= std::uint8_t(~(kSwitchOnPending | kSwitchOffPending));
        return result;
    }

    // 3-D channels.

    BufferEnvironment Snd3DChanDS::ResetRecord()
    {
        // SndBufferEnvironmentToDevice turns a room of -10000 into a send gain of exactly 0.
        BufferEnvironment record;
        record.room = -10000;
        return record;
    }

    // After the common attach, chooses the dry buffer's environment send: silenced for an excluded
    // channel, the sound's own record if its block holds one, otherwise the plain default. Without
    // a usable extension none of this happens and the attach still succeeds.
    bool Snd3DChanDS::Attach(std::uint32_t flags, SndFile* file, int streamMs, const void* effects)
    {
        if (!SndChanDS::Attach(flags, file, streamMs, effects))
            return false;
        if (!m_driver->IsExtensionUsable())
            return true;
        const BufferEnvironment* ownRecord = nullptr;
        BufferEnvironment fromBlock;
        SndEffectReader reader(effects);
        SndEffectRecordView record;
        while (reader.Next(record))
            if (record.type == kSndEffectEnvironment && record.size >= int(sizeof fromBlock))
            {
                // No break here: if the block holds several environment records, the last one long
                // enough counts.
                std::memcpy(&fromBlock, record.data, sizeof fromBlock);
                ownRecord = &fromBlock;
            }
        FxChannelLock hold(m_lock);
        if (m_flagsA & kExcluded)
        {
            // Kept out of the listener's reverberation: its room is silenced at once.
            m_bufferEnv = BufferEnvironment();
            m_bufferEnv.room = -10000;
            // Written directly because SetBufferEnvironment skips excluded channels. The result is
            // ignored, so a refusal does not stop the sound from being attached.
            WriteBufferEnvironment(m_bufferEnv);
            return true;
        }
        if (ownRecord)
            SetBufferEnvironment(ownRecord);
        else if (m_dry)
        {
            // Every other 3-D sound is reverberated by the device's listener environment.
            const Platform::AudioSourceEnvironment plain;
            m_dry->SetEnvironmentSend(&plain);
        }
        return true;
    }

    // Sends a record to the dry buffer and remembers it as written only when the device took it,
    // so m_writtenEnv keeps the previous record after a refusal.
    bool Snd3DChanDS::WriteBufferEnvironment(const BufferEnvironment& record)
    {
        if (!m_dry)
            return false;
        const Platform::AudioSourceEnvironment env = SndBufferEnvironmentToDevice(record);
        if (!m_dry->SetEnvironmentSend(&env))
            return false;
        m_writtenEnv = record;
        m_envWritten = true;
        m_driver->NoteExtensionChange();
        return true;
    }

    // Stores a new record, or with null applies the stored one again. The record is kept even when
    // it cannot be written yet, for instance while no environment is active, and the result is
    // then still true; false means that the device refused it.
    bool Snd3DChanDS::SetBufferEnvironment(const BufferEnvironment* record)
    {
        FxChannelLock hold(m_lock);
        if (record)
        {
            m_bufferEnv = *record;
            m_flagsA |= kBufferEnvStored;
        }
        if (!(m_flagsA & kBufferEnvStored) || (m_flagsA & kExcluded) || !m_driver->IsEnvironmentActive() ||
            !m_driver->IsExtensionUsable() || !m_dry)
            return true;
        if (!WriteBufferEnvironment(m_bufferEnv))
            return false;
        m_flagsA |= kReverbApplied;
        return true;
    }

    // Reports the record last written, which may differ from the one last stored, or a default
    // record if none was written.
    bool Snd3DChanDS::GetBufferEnvironment(BufferEnvironment* record)
    {
        FxChannelLock hold(m_lock);
        if (!record || !m_dry || !m_driver->IsExtensionUsable())
            return false;
        *record = m_envWritten ? m_writtenEnv : BufferEnvironment();
        return true;
    }

    // Silences the room on the device but leaves the stored record and its flag alone, so a later
    // SetBufferEnvironment(nullptr) can bring the sound's own environment back.
    void Snd3DChanDS::ResetBufferEnvironment()
    {
        FxChannelLock hold(m_lock);
        if ((m_flagsA & kReverbApplied) && m_dry)
            WriteBufferEnvironment(ResetRecord());
        m_flagsA &= std::uint8_t(~kReverbApplied);
    }

    // Brings a new wet buffer to the state of the dry one from the values the setters below
    // recorded. Having no wet buffer counts as success; the first refused setting ends the copy
    // with false.
    bool Snd3DChanDS::CopyWet3DParameters()
    {
        if (!m_wet)
            return true;
        if (!m_wet->SetPosition(m_params3D.position.x, m_params3D.position.y, m_params3D.position.z) ||
            !m_wet->SetVelocity(m_params3D.velocity.x, m_params3D.velocity.y, m_params3D.velocity.z) ||
            !m_wet->SetMinDistance(m_params3D.minDistance) || !m_wet->SetMaxDistance(m_params3D.maxDistance) ||
            !m_wet->SetConeAngles(m_params3D.inside, m_params3D.outside) ||
            !m_wet->SetConeOutsideVolume(m_params3D.outsideVolume) ||
            !m_wet->SetConeOrientation(m_params3D.orientation.x, m_params3D.orientation.y,
                                       m_params3D.orientation.z) ||
            !m_wet->SetMode(m_params3D.mode))
            return false;
        Note3DChange();
        return true;
    }

    bool Snd3DChanDS::Play()
    {
        // The 3-D changes still waiting are committed before the start, so the sound does not
        // begin with outdated settings.
        m_driver->CommitSettings();
        return SndChanDS::Play();
    }

    // Every 3-D change goes to the dry buffer, then, when that took it, to the wet one, and waits for the driver's
    // commit.

    void Snd3DChanDS::SetPosition(const Vector3* p)
    {
        FxChannelLock hold(m_lock);
        if (!p)
            return;
        // Recorded before the buffers are tried, here and in the setters below, so that a wet
        // buffer created later gets the value.
        m_params3D.position = *p;
        if (m_dry && m_dry->SetPosition(p->x, p->y, p->z) && (!m_wet || m_wet->SetPosition(p->x, p->y, p->z)))
            Note3DChange();
    }

    void Snd3DChanDS::SetDistances(float minimum, float maximum, bool)
    {
        FxChannelLock hold(m_lock);
        m_params3D.minDistance = minimum;
        m_params3D.maxDistance = maximum;
        // The calls form a chain: the first refusal skips the rest, and the driver is not told of
        // a change.
        if (m_dry && m_dry->SetMinDistance(minimum) && (!m_wet || m_wet->SetMinDistance(minimum)) &&
            m_dry->SetMaxDistance(maximum) && (!m_wet || m_wet->SetMaxDistance(maximum)))
            Note3DChange();
    }

    void Snd3DChanDS::SetVelocity(const Vector3* v)
    {
        FxChannelLock hold(m_lock);
        if (!v)
            return;
        m_params3D.velocity = *v;
        if (m_dry && m_dry->SetVelocity(v->x, v->y, v->z) && (!m_wet || m_wet->SetVelocity(v->x, v->y, v->z)))
            Note3DChange();
    }

    void Snd3DChanDS::SetCone(float insideDegrees, float outsideDegrees, float outsideGain)
    {
        FxChannelLock hold(m_lock);
        // The angles lose their fraction: 45.9 becomes 45.
        const int inside = int(insideDegrees);
        const int outside = int(outsideDegrees);
        const std::int32_t volume = SndGainToVolume(outsideGain);
        m_params3D.inside = inside;
        m_params3D.outside = outside;
        m_params3D.outsideVolume = volume;
        if (m_dry && m_dry->SetConeAngles(inside, outside) && (!m_wet || m_wet->SetConeAngles(inside, outside)) &&
            m_dry->SetConeOutsideVolume(volume) && (!m_wet || m_wet->SetConeOutsideVolume(volume)))
            Note3DChange();
    }

    void Snd3DChanDS::SetConeOrientation(const Vector3* d)
    {
        FxChannelLock hold(m_lock);
        if (!d)
            return;
        m_params3D.orientation = *d;
        if (m_dry && m_dry->SetConeOrientation(d->x, d->y, d->z) &&
            (!m_wet || m_wet->SetConeOrientation(d->x, d->y, d->z)))
            Note3DChange();
    }

    void Snd3DChanDS::Set3DDisabled(bool disabled)
    {
        FxChannelLock hold(m_lock);
        const int mode = disabled ? Platform::AudioBuffer::kMode3DDisabled : Platform::AudioBuffer::kMode3DNormal;
        // Kept so that a wet buffer created later starts in the same mode as the dry one.
        m_params3D.mode = mode;
        if (m_dry && m_dry->SetMode(mode) && (!m_wet || m_wet->SetMode(mode)))
            Note3DChange();
    }
}
