/*
 * Streams a chain of sound files through a device buffer used as a ring, with an optional second
 * "wet" buffer beside the dry one. Attach checks the format, sizes the ring and has it filled
 * before Play starts it. After that, repeated service passes end in ServiceLocked, which advances
 * fades, writes new data behind the play cursor and stops the buffers once the end has been heard.
 * The fill and the passes share m_writePos, m_pendingSilence, m_tailLeft and the end flags.
 * Methods that touch playback state hold m_lock, while the internal helpers expect it to be held
 * already.
 */
#include "Qov/SoundDriver/SndChanDS.h"

#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundDriver/DS3DDriver.h"
#include "Qov/SoundDriver/SndEffects.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Qov
{
    namespace
    {
        // A failing device call inside a channel operation; caught in the same operation.
        struct SndChannelFailure
        {
            const char* text;
        };

        // Holds the section for a scope, so early returns and a thrown SndChannelFailure leave it
        // too.
        struct ChannelLockGuard
        {
            explicit ChannelLockGuard(CriticalSection& lock) : section(lock) { section.Enter(); }
            ~ChannelLockGuard() { section.Leave(); }
            ChannelLockGuard(const ChannelLockGuard&) = delete;
            ChannelLockGuard& operator=(const ChannelLockGuard&) = delete;
            CriticalSection& section;
        };

        // Yields 0 when the record is too short: offset 20 needs at least 24 bytes. The bytes are
        // copied because the record data need not be aligned for a float.
        float ReadEffectFloat(const SndEffectRecordView& record, int offset)
        {
            float value = 0.0f;
            if (record.size >= offset + 4)
                std::memcpy(&value, record.data + offset, 4);
            return value;
        }

        // The tail of one effect record in ms: how long the effect goes on sounding after the data.
        double EffectTailMs(const SndEffectRecordView& record)
        {
            switch (record.type)
            {
            case kSndEffectReverb:
            {
                // A 32-bit quality, then the reverberation set.
                EnvReverbParams p;
                if (record.size < 4 + int(sizeof p))
                    return 0.0;
                std::memcpy(&p, record.data + 4, sizeof p);
                // A ratio above 1 means high frequencies outlast decayTime, so they set the
                // length: 2.0 s with ratio 1.5 gives 3000 ms. A ratio below 1 does not shorten the
                // tail.
                double seconds = p.decayTime * (p.decayHFRatio > 1.0f ? p.decayHFRatio : 1.0f);
                seconds = std::max({seconds, double(p.reflectionsDelay), double(p.reverbDelay)});
                return seconds * 1000.0;
            }
            case kSndEffectChorus:
            case kSndEffectFlanger:
                return ReadEffectFloat(record, 20);   // the delay, ms
            case kSndEffectEcho:
                return std::max(ReadEffectFloat(record, 8), ReadEffectFloat(record, 12));   // left and right delays
            case kSndEffectWavesReverb:
                return ReadEffectFloat(record, 8);    // the reverb time, ms
            default:
                return 0.0;
            }
        }

        // Frames from one ring position forward to another: in a ring of 1000, from 900 to 100 is
        // 200. Equal positions give 0, so a completely full ring looks the same as an empty one.
        std::uint32_t RingDistance(std::uint32_t from, std::uint32_t to, std::uint32_t ring)
        {
            return to >= from ? to - from : ring - from + to;
        }
    }

    SndChanDS::SndChanDS(DS3DDriver* driver, int kind) : m_kind(kind), m_driver(driver) {}

    // Stops what still plays but does not free m_file. The driver takes the buffers back here, so
    // it has to outlive the channel.
    SndChanDS::~SndChanDS()
    {
        ChannelLockGuard hold(m_lock);
        StopBuffers();
    }

    // The product is taken in 64 bits before the division. For scale, 300 ms at 22050 Hz is 6615
    // frames.
    std::uint32_t SndChanDS::SilenceLimit() const
    {
        return std::uint32_t(std::int64_t(m_desc.rate) * kSilenceMs / 1000);
    }

    // Prepares the channel without starting it. An earlier sound must have been stopped first,
    // because m_dry is overwritten here. When the format is refused or the buffer can't be made,
    // m_file is already set and can be fetched with TakeFile.
    bool SndChanDS::Attach(std::uint32_t flags, SndFile* file, int streamMs, const void* effects)
    {
        ChannelLockGuard hold(m_lock);
        if (m_kind == kUnusable || !file)
            return false;
        m_serial = m_driver->NextSerial();
        m_flagsA &= kDataEnded | kEnvThroughExtension | kExcluded;
        m_wetVolume = m_wetStepUp = m_wetStepDown = m_envCountdown = 0;
        m_appliedMask = 0;
        m_file = file;
        // Bit 0x80 is carried over from the earlier state. The looping mark comes from the
        // request, and both cacheable marks start set.
        m_flagsB = std::uint8_t((m_flagsB & 0x80) | ((flags & kSndChannelLooping) ? kLooping : 0) | kDryCacheable |
                                kWetCacheable);
        m_desc = SndBufferDesc();
        m_desc.channels = file->channels;
        m_desc.rate = file->rate;
        m_desc.bytesPerSample = file->bytesPerSample;
        m_desc.flags = flags;
        m_desc.is3D = m_kind == k3D ? 1 : 0;
        if (m_kind == k2D || (flags & kSndChannelNoEnvironment))
            m_flagsA |= kExcluded;

        // Effect mask, the reverberation record and the tails.
        m_reverbIndex = -1;
        double effectTail = 0.0;
        SndEffectReader reader(effects);
        SndEffectRecordView record;
        for (int index = 0; reader.Next(record); ++index)
        {
            // A type outside 0 to 31 has no bit in the mask, and shifting by it would be
            // undefined. Such a record still goes through the tail calculation below.
            if (record.type >= 0 && record.type < 32)
                m_desc.effectMask |= 1u << record.type;
            if (record.type == kSndEffectReverb)
            {
                // With several reverberation records the last index stays. A sound that brings its
                // own reverberation is kept out of the driver's environment.
                m_reverbIndex = index;
                m_flagsA |= kExcluded;
            }
            // Effects sound at the same time, so the longest tail counts and not the sum: 500 ms
            // and 2000 ms give 2000 ms.
            effectTail = std::max(effectTail, EffectTailMs(record));
        }
        const bool environmentReaches = !(m_flagsA & (kEnvThroughExtension | kExcluded)) &&
                                        m_driver->IsEnvironmentActive();
        // Bit 0 marks that the environment reaches this sound. CreateBuffer strips it again for
        // the dry buffer.
        if (environmentReaches)
            m_desc.effectMask |= 1;
        if (m_driver->IsExtensionUsable() && !(m_flagsA & kExcluded))
            m_flagsA |= kEnvThroughExtension;
        else
            m_flagsA &= std::uint8_t(~kEnvThroughExtension);
        const int effectTailMs = std::max(0, int(effectTail));
        int fullTailMs = effectTailMs;
        if (!(m_flagsA & (kEnvThroughExtension | kExcluded)) && m_driver->IsEnvironmentActive())
            fullTailMs = std::max(fullTailMs, m_driver->EnvironmentTailMs());
        // m_tailLeft covers the environment as well, while m_tailAtStart holds the effects alone.
        // At 44100 Hz with 500 ms of effects and 1500 ms of environment they become 66150 and
        // 22050 frames.
        m_tailLeft = std::uint32_t(std::int64_t(m_desc.rate) * fullTailMs / 1000);
        m_tailAtStart = std::uint32_t(std::int64_t(m_desc.rate) * effectTailMs / 1000);

        // Only mono or stereo frames of 8 or 16 bits are played.
        if (file->channels < 1 || file->channels > 2 || file->bytesPerSample < 1 || file->bytesPerSample > 2)
        {
            SoundLogError("%s: %d channels of %d bits: the driver plays mono or stereo sounds of 8 or 16 bits",
                          file->Name(), int(file->channels), 8 * int(file->bytesPerSample));
            return false;
        }
        // The shift turns frames into bytes. After the check above a frame has 1, 2 or 4 bytes,
        // which gives 0, 1 or 2.
        switch (file->GetFrameBytes())
        {
        case 1: m_shift = 0; break;
        case 2: m_shift = 1; break;
        default: m_shift = 2; break;
        }
        // A zero rate must not get through, since later steps turn frames into time by dividing by
        // it.
        if (file->rate <= 0 || file->rate > kSoundMaxRate)
        {
            SoundLogError("%s: the sample rate %d is outside 1 to %d", file->Name(), int(file->rate),
                          int(kSoundMaxRate));
            return false;
        }
        // The ring holds at least 150 ms, rounded up to 16 frames. At 22050 Hz that is 3307
        // frames, rounded to 3312, or 13248 bytes in 16-bit stereo.
        const std::int64_t frames = std::int64_t(std::max(streamMs, 150)) * file->rate / 1000;
        m_ringBytes = std::uint32_t(((frames + 15) & ~std::int64_t(15)) << m_shift);

        m_dry = CreateBuffer(effects);
        if (!m_dry)
        {
            // The channel gives up for good: the next Attach returns false at its first check.
            m_kind = kUnusable;
            return false;
        }
        // The wet buffer fades in from well below the dry sound. Without one (the device has no effects) the sound
        // plays on dry.
        if ((environmentReaches || m_reverbIndex >= 0) && (m_wet = CreateWetBuffer(effects)) != nullptr)
        {
            // A non-zero m_wetVolume with a zero m_wetStepDown is what ServiceLocked reads as an
            // upward ramp.
            m_wetVolume = -9300;
            m_wetStepUp = 4800;
            m_wetStepDown = 0;
            m_wet->SetVolume(-9000);
        }
        m_gain = 1.0f;
        m_volume = 0;
        return true;
    }

    // Returns a filled buffer that is not yet started, or null. WriteRegion writes through m_dry,
    // so m_dry points at the new buffer during the fill and is cleared afterwards; storing the
    // result is left to Attach.
    Platform::AudioBuffer* SndChanDS::CreateBuffer(const void* effects)
    {
        (void)effects;
        SndBufferDesc desc = m_desc;
        // The copy alone loses bit 0; m_desc keeps it.
        desc.effectMask &= ~1u;
        Platform::AudioBufferDesc create;
        create.channels = desc.channels;
        create.rate = desc.rate;
        create.bytesPerSample = desc.bytesPerSample;
        create.bytes = m_ringBytes;
        create.is3D = desc.is3D != 0;
        create.muteAtMaxDistance = create.is3D && (desc.flags & kSndChannelMuteAtMax);
        bool cached = false;
        bool sameEffects = false;
        Platform::AudioBuffer* buffer = m_driver->TakeOrCreateBuffer(desc, create, cached, sameEffects);
        if (!buffer)
            return nullptr;
        SetupEffects(buffer, effects, true);
        m_dry = buffer;
        try
        {
            // The initial fill: as much data as the ring holds, then the tail and at most 300 ms of silence.
            m_writePos = 0;
            m_pendingSilence = 0;
            const std::uint32_t ring = RingFrames();
            const std::uint32_t written = WriteData(ring);
            std::uint32_t freeFrames = ring - written;
            // The tail is silence in which the effects ring out, and it counts as part of the
            // sound. WriteSilence leaves m_writePos alone, so it is moved here: 2000 data frames
            // and a tail of 1000 put the end at 3000.
            if (freeFrames > 0 && m_tailLeft > 0)
            {
                m_flagsA |= kDataEnded;
                const std::uint32_t t = std::min(m_tailLeft, freeFrames);
                WriteSilence(t);
                m_writePos = (m_writePos + m_pendingSilence) % ring;
                m_pendingSilence = 0;
                m_tailLeft -= t;
                freeFrames -= t;
            }
            if (freeFrames > 0)
            {
                // The end lies inside the first lap, so the play cursor meets it without wrapping
                // first. That is why the end is armed at once.
                m_flagsA |= kDataEnded;
                m_flagsB |= kEndOfData | kEndArmed;
                WriteSilence(std::min(freeFrames, SilenceLimit()));
            }
        }
        catch (const SndChannelFailure&)
        {
            m_dry = nullptr;
            m_driver->ReleaseBuffer(buffer);
            return nullptr;
        }
        m_dry = nullptr;
        return buffer;
    }

    // Fills one contiguous stretch, data first and silence after it. Callers must split at the end
    // of the ring, because the second region a wrapping lock could return is not requested. False
    // means that the lock failed or the file gave fewer frames than asked.
    bool SndChanDS::WriteRegion(std::uint32_t offsetBytes, std::uint32_t dataFrames, std::uint32_t silenceFrames)
    {
        if (!dataFrames && !silenceFrames)
            return true;
        const std::uint32_t bytes = (dataFrames + silenceFrames) << m_shift;
        void* region = nullptr;
        std::uint32_t regionBytes = 0;
        if (!m_dry->Lock(offsetBytes, bytes, &region, &regionBytes, nullptr, nullptr) || regionBytes < bytes)
            return false;
        auto* at = static_cast<std::uint8_t*>(region);
        bool ok = true;
        if (dataFrames)
            ok = m_file->Read(at, int(dataFrames)) == int(dataFrames);
        // Silence is 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
        if (ok && silenceFrames)
            std::memset(at + (dataFrames << m_shift), m_desc.bytesPerSample == 1 ? 0x80 : 0,
                        silenceFrames << m_shift);
        m_dry->Unlock(region, regionBytes, nullptr, 0);
        return ok;
    }

    // Writes file data at m_writePos, going on into the next loop pass or the next chained file. A
    // result below the request means the data ran out; device and read failures are thrown. The
    // stretch must not cross the end of the ring.
    std::uint32_t SndChanDS::WriteData(std::uint32_t frames)
    {
        const std::uint32_t ring = RingFrames();
        std::uint32_t written = 0;
        while (frames > 0)
        {
            const std::int64_t left = std::max<std::int64_t>(0, std::int64_t(m_file->length) - m_file->GetPosition());
            const std::uint32_t c = std::uint32_t(std::min<std::int64_t>(frames, left));
            if (!WriteRegion(m_writePos << m_shift, c, 0))
                throw SndChannelFailure{"WriteData failed"};
            // A stretch that reaches the ring's end wraps this to 0, so a following call goes on
            // from the start.
            m_writePos = (m_writePos + c) % ring;
            written += c;
            frames -= c;
            if (!frames)
                break;
            // The file has ended.
            if (m_flagsB & kLooping)
            {
                // Rewinding an empty file would yield no frames and keep this loop running
                // forever.
                if (m_file->length <= 0)
                    break;
                // Looping is tested before the chain, so a looping file does not pass on to its
                // successor.
                m_file->Rewind();
                continue;
            }
            SndFile* next = m_file->GetNext();
            if (!next)
                break;
            // The ended file is reported to the driver and not deleted here. Its last frames may
            // still be in the ring, unheard.
            SndFile* ended = m_file;
            m_file = next;
            m_driver->AppendFinishedFile({this, next, ended});
        }
        return written;
    }

    // Appends silence behind any already pending and leaves m_writePos at the end of the sound.
    // The caller then either moves m_writePos over it, for a tail, or leaves it as padding after
    // the end.
    void SndChanDS::WriteSilence(std::uint32_t frames)
    {
        const std::uint32_t ring = RingFrames();
        std::uint32_t at = (m_writePos + m_pendingSilence) % ring;
        std::uint32_t left = std::min(frames, ring);
        while (left > 0)
        {
            // Split at the ring's end: in a ring of 1000, 300 frames from 900 become 100 there and
            // 200 at the start.
            const std::uint32_t n = std::min(left, ring - at);
            if (!WriteRegion(at << m_shift, 0, n))
                throw SndChannelFailure{"WriteData failed"};
            at = (at + n) % ring;
            left -= n;
        }
        m_pendingSilence += frames;
    }

    bool SndChanDS::Play()
    {
        ChannelLockGuard hold(m_lock);
        if (!m_dry)
            return false;
        if (!m_dry->Play())
            return false;
        // Set only once the dry buffer runs; without this flag ServiceLocked passes the channel
        // by.
        m_flagsA |= kPlaying;
        return !m_wet || m_wet->Play();
    }

    // Reports the channel's own flag, not the device. A buffer that stopped by itself is noticed
    // at the next service pass.
    bool SndChanDS::IsPlaying()
    {
        ChannelLockGuard hold(m_lock);
        return (m_flagsA & kPlaying) != 0;
    }

    // Needs m_lock held. It may be called repeatedly, since the pointers are cleared, and it
    // leaves m_file alone. The dry buffer goes back for reuse when marked cacheable and is
    // released otherwise.
    void SndChanDS::StopBuffers()
    {
        ReleaseWetBuffer();
        if (m_dry)
        {
            m_dry->Stop();
            if (m_flagsB & kDryCacheable)
                m_driver->RecycleBuffer(m_dry, m_desc);
            else
                m_driver->ReleaseBuffer(m_dry);
            m_dry = nullptr;
        }
        m_flagsA &= std::uint8_t(~kPlaying);
    }

    void SndChanDS::Free()
    {
        ChannelLockGuard hold(m_lock);
        StopBuffers();
    }

    // Hands the file over and leaves the buffers running, so stop the channel first: ServiceLocked
    // uses m_file without a null check while the sound plays.
    SndFile* SndChanDS::TakeFile()
    {
        ChannelLockGuard hold(m_lock);
        SndFile* file = m_file;
        m_file = nullptr;
        return file;
    }

    // Returns the first successor with the rest of the chain behind it. The current file plays on
    // and becomes the last one.
    SndFile* SndChanDS::CutChain()
    {
        ChannelLockGuard hold(m_lock);
        if (!m_file)
            return nullptr;
        SndFile* rest = m_file->GetNext();
        m_file->SetNext(nullptr);
        return rest;
    }

    // Both steps happen under one lock, so a service pass can't meet a playing channel without a
    // file.
    void SndChanDS::Detach()
    {
        ChannelLockGuard hold(m_lock);
        StopBuffers();
        m_file = nullptr;
    }

    // A 2-D channel has no per-buffer environment and no 3-D parameters.
    void SndChanDS::ResetBufferEnvironment() {}
    bool SndChanDS::CopyWet3DParameters() { return true; }

    void SndChanDS::ReleaseWetBuffer()
    {
        if (m_wet)
        {
            // A send belongs to its dry buffer: it is never kept for another channel.
            m_wet->Stop();
            m_driver->ReleaseBuffer(m_wet);
            m_wet = nullptr;
        }
        m_wetVolume = m_wetStepUp = m_wetStepDown = 0;
    }

    // Six points from silence up to the target, kept within -10000 to 0. For 1000 ms and volume 0
    // the levels are -4800 at 125 ms, -3600 at 250, -1800 at 500 and -600 at 750. The last point's
    // time doubles as the fade length, which SetGain and GetRemainingTime read back.
    void SndChanDS::BuildFadeIn(int lengthMs, std::int32_t volume)
    {
        const auto at = [lengthMs](double f) { return std::int32_t(lengthMs * f); };
        const auto level = [](std::int32_t v) { return std::clamp<std::int32_t>(v, -10000, 0); };
        m_fade[0] = {0, -10000};
        m_fade[1] = {at(0.125), level(volume - 4800)};
        m_fade[2] = {at(0.25), level(volume - 3600)};
        m_fade[3] = {at(0.5), level(volume - 1800)};
        m_fade[4] = {at(0.75), level(volume - 600)};
        m_fade[5] = {lengthMs, level(volume)};
    }

    // The fade-in curve mirrored in time: from volume -1000 over 1000 ms, the level at 500 ms is
    // -2800.
    void SndChanDS::BuildFadeOut(int lengthMs, std::int32_t volume)
    {
        const auto at = [lengthMs](double f) { return std::int32_t(lengthMs * f); };
        const auto level = [](std::int32_t v) { return std::clamp<std::int32_t>(v, -10000, 0); };
        m_fade[0] = {0, level(volume)};
        m_fade[1] = {at(0.25), level(volume - 600)};
        m_fade[2] = {at(0.5), level(volume - 1800)};
        m_fade[3] = {at(0.75), level(volume - 3600)};
        m_fade[4] = {at(0.875), level(volume - 4800)};
        m_fade[5] = {lengthMs, -10000};
    }

    void SndChanDS::FadeIn(int ms)
    {
        ChannelLockGuard hold(m_lock);
        m_flagsB &= std::uint8_t(~kFadingOut);
        // Short fades take effect at once. Above 100 ms the points have distinct times, so the
        // interpolation in ServiceLocked doesn't divide by zero.
        if (ms <= 100)
        {
            m_flagsB &= std::uint8_t(~kFadingIn);
            if (m_dry)
                m_dry->SetVolume(m_volume);
            if (m_wet)
                m_wet->SetVolume(m_volume);
            return;
        }
        m_flagsB |= kFadingIn;
        m_fadeElapsed = 0;
        BuildFadeIn(ms, m_volume);
        if (m_dry)
            m_dry->SetVolume(-10000);
        if (m_wet)
            m_wet->SetVolume(-10000);
    }

    // A fade of up to 100 ms stops the sound right here. A longer one is carried out by
    // ServiceLocked, which stops the buffers when it has run its length.
    void SndChanDS::FadeOut(int ms)
    {
        ChannelLockGuard hold(m_lock);
        m_flagsB &= std::uint8_t(~kFadingIn);
        if (ms <= 100)
        {
            StopBuffers();
            return;
        }
        m_flagsB |= kFadingOut;
        m_fadeElapsed = 0;
        BuildFadeOut(ms, m_volume);
        if (m_dry)
            m_dry->SetVolume(m_volume);
        if (m_wet)
            m_wet->SetVolume(m_volume);
    }

    // Attach resets the gain, so this has to follow it.
    void SndChanDS::SetGain(float gain)
    {
        ChannelLockGuard hold(m_lock);
        m_gain = gain;
        m_volume = SndGainToVolume(gain);
        if (!m_dry)
            return;
        // A running fade keeps its length and elapsed time and heads for the new level. Halfway
        // through a fade in, going from volume 0 to -1000 moves the level from -1800 to -2800.
        if (m_flagsB & kFadingIn)
            BuildFadeIn(m_fade[5].time, m_volume);
        else if (m_flagsB & kFadingOut)
            BuildFadeOut(m_fade[5].time, m_volume);
        else
        {
            m_dry->SetVolume(m_volume);
            // A wet buffer on its way down is dropped rather than raised again. Otherwise its ramp
            // ends and it takes the dry volume.
            if (m_wet && m_wetVolume && m_wetStepDown)
                ReleaseWetBuffer();
            else if (m_wet)
            {
                m_wetVolume = m_wetStepUp = m_wetStepDown = 0;
                m_wet->SetVolume(m_volume);
            }
        }
    }

    // Frames written but not yet heard, tail included. Needs m_lock; a stopped buffer or a failed
    // query gives 0.
    std::uint32_t SndChanDS::QueuedFrames()
    {
        std::uint32_t status = 0;
        std::uint32_t play = 0;
        std::uint32_t write = 0;
        if (!m_dry || !m_dry->GetStatus(status) || !(status & Platform::AudioBuffer::kStatusPlaying) ||
            !m_dry->GetCurrentPosition(play, write))
            return 0;
        const std::uint32_t playFrame = play >> m_shift;
        // Past the end, the plain distance would run almost once round the ring: with 1000 frames,
        // an end at 400 and the cursor at 450 it would be 950. The arming flag and the last
        // serviced position show that the end has gone by, and the answer is 0.
        if (m_flagsB & kEndOfData)
        {
            const bool armed = (m_flagsB & kEndArmed) != 0;
            const bool wrapped = playFrame < m_lastPlayPos;
            if (armed && wrapped)
                return 0;
            if (playFrame >= m_writePos && (armed || wrapped))
                return 0;
        }
        return RingDistance(playFrame, m_writePos, RingFrames());
    }

    // Adds the queued frames, the unread rest of the current file and the full length of its
    // successors.
    int SndChanDS::GetRemainingTime()
    {
        ChannelLockGuard hold(m_lock);
        if (!m_file)
            return 0;
        std::int64_t ms = m_desc.rate > 0 ? std::int64_t(QueuedFrames()) * 1000 / m_desc.rate : 0;
        ms += m_file->GetRemainingMs();
        for (SndFile* next = m_file->GetNext(); next; next = next->GetNext())
            ms += next->GetLengthMs();
        // A fade out ends the sound early: 400 ms into a fade of 1000 ms, at most 600 ms remain.
        if (m_flagsB & kFadingOut)
            ms = std::min<std::int64_t>(ms, std::max(0, m_fade[5].time - m_fadeElapsed));
        return int(std::min<std::int64_t>(ms, INT32_MAX));
    }

    // The read position runs ahead of the ear by what is queued: 5000 ms read with 300 queued
    // gives 4700. If more is queued than was read, the queue still holds something from before
    // this file's start, and the read position is returned unchanged.
    int SndChanDS::GetPlayPosition()
    {
        ChannelLockGuard hold(m_lock);
        if (!m_file)
            return 0;
        const int position = m_file->GetPositionMs();
        const int queued = m_desc.rate > 0 ? int(std::int64_t(QueuedFrames()) * 1000 / m_desc.rate) : 0;
        return queued > position ? position : position - queued;
    }

    // m_desc.rate stays as it is, so times are still worked out at the file's own rate.
    bool SndChanDS::SetFrequency(int hz)
    {
        ChannelLockGuard hold(m_lock);
        return m_dry && hz >= 0 && m_dry->SetFrequency(std::uint32_t(hz));
    }

    int SndChanDS::GetFrequency()
    {
        ChannelLockGuard hold(m_lock);
        std::uint32_t hz = 0;
        if (!m_dry || !m_dry->GetFrequency(hz))
            return 0;
        return int(hz);
    }

    // Channels take turns by the parity of their serial: serial 7 is skipped on pass 10 and served
    // on pass 11. Those that are fading or near their end are served on each pass. A skipped turn
    // returns true, as it is no failure.
    bool SndChanDS::ServiceIfDue(std::uint32_t passTime, std::uint32_t passCounter)
    {
        ChannelLockGuard hold(m_lock);
        if ((m_serial & 1) != (passCounter & 1) && !(m_flagsB & (kEndArmed | kFadingIn | kFadingOut)))
            return true;
        return ServiceLocked(passTime);
    }

    // A pass without the turn-taking of ServiceIfDue. Locking in the opposite order could deadlock
    // with a thread that holds the list and waits for this channel.
    bool SndChanDS::Service(std::uint32_t passTime)
    {
        // In the worker's lock order: the list first.
        ChannelLockGuard list(m_driver->ListLock());
        ChannelLockGuard hold(m_lock);
        return ServiceLocked(passTime);
    }

    // One pass, with m_lock held. False means a device or file failure, after which the buffers
    // are already stopped; a sound that ends normally returns true. The end test must come before
    // the refill, since it compares against the play position of the previous pass.
    bool SndChanDS::ServiceLocked(std::uint32_t passTime)
    {
        if (!(m_flagsA & kPlaying) || !m_dry)
            return true;
        try
        {
            using Platform::AudioBuffer;
            std::uint32_t status = 0;
            if (!m_dry->GetStatus(status))
                throw SndChannelFailure{"GetStatus failed"};
            if (!(status & AudioBuffer::kStatusPlaying))
            {
                m_flagsA &= std::uint8_t(~kPlaying);
                return true;
            }
            // The first pass has no predecessor and counts as 50 ms. The unsigned subtraction
            // stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32.
            const std::int32_t dt = m_serviced ? std::int32_t(passTime - m_lastService) : 50;
            m_serviced = true;
            m_lastService = passTime;
            std::uint32_t play = 0;
            std::uint32_t writeCursor = 0;
            if (!m_dry->GetCurrentPosition(play, writeCursor))
                throw SndChannelFailure{"GetCurrentPosition failed"};
            const std::uint32_t ring = RingFrames();
            std::uint32_t playFrame = play >> m_shift;

            if (status & AudioBuffer::kStatusBufferLost)
            {
                if (!m_dry->Restore())
                    throw SndChannelFailure{"Restore failed"};
                const std::uint32_t d = m_writePos > playFrame ? m_writePos - playFrame : playFrame - m_writePos;
                m_writePos = 0;
                // Read before Rewind loses it. The file is then skipped forward from its start to
                // a point before the old position, and the ring is rewritten from frame 0.
                const int position = m_file->GetPosition();
                m_file->Rewind();
                const int target = std::max(0, position - int(d));
                if (m_file->Skip(target) != target)
                    throw SndChannelFailure{"sndFile::Skip failed"};
                const std::uint32_t written = WriteData(ring);
                if (written < ring)
                {
                    m_flagsB |= kEndOfData | kEndArmed;
                    m_tailLeft = 0;
                    m_pendingSilence = 0;
                    WriteSilence(std::min(SilenceLimit(), ring - written));
                }
            }

            if (m_flagsB & (kFadingIn | kFadingOut))
            {
                m_fadeElapsed += dt;
                std::int32_t volume = m_volume;
                if (m_fadeElapsed < m_fade[5].time)
                {
                    // Finds the segment around the elapsed time and interpolates. A fade in of
                    // 1000 ms to volume 0 at 300 ms lies between -3600 at 250 and -1800 at 500,
                    // which gives -3240.
                    int i = 1;
                    while (i < 5 && m_fade[i].time <= m_fadeElapsed)
                        ++i;
                    const FadePoint& a = m_fade[i - 1];
                    const FadePoint& b = m_fade[i];
                    volume = a.volume + std::int32_t(std::int64_t(b.volume - a.volume) * (m_fadeElapsed - a.time) /
                                                     (b.time - a.time));
                }
                else if (m_flagsB & kFadingOut)
                {
                    StopBuffers();
                    return true;
                }
                else
                {
                    volume = m_fade[5].volume;
                    m_flagsB &= std::uint8_t(~kFadingIn);
                    // With the ramp cleared, the code below gives the wet buffer the final level
                    // too.
                    m_wetVolume = m_wetStepUp = m_wetStepDown = 0;
                }
                m_dry->SetVolume(volume);
                // A running wet ramp keeps its direction: the fade only takes it further the same way.
                if (m_wet)
                {
                    std::int32_t wet = 0;
                    const bool rampDown = m_wetVolume && m_wetStepDown;
                    const bool rampUp = m_wetVolume && !m_wetStepDown;
                    if (!m_wet->GetVolume(wet) || (!rampDown && !rampUp) || (rampDown && volume <= wet) ||
                        (rampUp && volume >= wet))
                        m_wet->SetVolume(volume);
                }
            }
            else
                WetRampStep();

            if (m_flagsB & kEndOfData)
            {
                // A position below the last one means the cursor wrapped. The first wrap arms the
                // end; a wrap while armed means the end was passed between two passes. With an end
                // at 200 and the cursor going 900, 50, 210, it arms at 50 and stops at 210.
                if (playFrame < m_lastPlayPos)
                {
                    if (m_flagsB & kEndArmed)
                    {
                        StopBuffers();
                        return true;
                    }
                    m_flagsB |= kEndArmed;
                }
                if ((m_flagsB & kEndArmed) && playFrame >= m_writePos)
                {
                    StopBuffers();
                    return true;
                }
                if (m_file->GetNext())
                {
                    // A file chained after the data had ended: when the device has not yet taken the silence
                    // after the end, the successor is written right there and heard without a gap.
                    std::uint32_t w = writeCursor >> m_shift;
                    // Both positions are unrolled past the play cursor to compare them. In a ring
                    // of 1000 with play at 900, device at 950 and end at 100, the end becomes 1100
                    // and there is still time.
                    std::uint32_t e = m_writePos;
                    if (w < playFrame)
                        w += ring;
                    if (e < playFrame)
                        e += ring;
                    if (w <= e)
                    {
                        // With the end marks gone, the refill below writes from m_writePos over
                        // the silence, and WriteData moves on to the successor.
                        m_flagsB &= std::uint8_t(~(kEndOfData | kEndArmed));
                        m_flagsA &= std::uint8_t(~kDataEnded);
                        m_pendingSilence = 0;
                    }
                }
            }

            std::uint32_t freeFrames = RingDistance(m_writePos, playFrame, ring);
            // Updated after the end test, which needs the old value to see a wrap.
            m_lastPlayPos = playFrame;
            if (m_flagsB & kEndOfData)
            {
                // Padding grows as the cursor frees room: with a limit of 6615, 4000 pending and
                // 5000 free, another 1000 are written.
                const std::uint32_t limit = SilenceLimit();
                if (m_pendingSilence < limit)
                {
                    const std::uint32_t want = std::min(freeFrames, limit);
                    if (want > m_pendingSilence)
                        WriteSilence(want - m_pendingSilence);
                }
            }
            else
            {
                if (!(m_flagsA & kDataEnded))
                {
                    // The free space may cross the ring's end, so it is written in two stretches.
                    // The second is tried only if the first was filled completely.
                    const std::uint32_t first = std::min(freeFrames, ring - m_writePos);
                    std::uint32_t written = WriteData(first);
                    if (written == first && freeFrames > first)
                        written += WriteData(freeFrames - first);
                    freeFrames -= written;
                }
                if (freeFrames > 0)
                {
                    if (m_tailLeft > 0)
                    {
                        // A long tail can take several passes. This flag keeps them from reading
                        // the file while m_tailLeft runs down.
                        m_flagsA |= kDataEnded;
                        const std::uint32_t t = std::min(m_tailLeft, freeFrames);
                        WriteSilence(t);
                        m_writePos = (m_writePos + m_pendingSilence) % ring;
                        m_pendingSilence = 0;
                        m_tailLeft -= t;
                        freeFrames -= t;
                    }
                    if (freeFrames > 0)
                    {
                        m_flagsA |= kDataEnded;
                        m_flagsB |= kEndOfData;
                        // The cursor is still before the end in this lap, as with play at 300 and
                        // end at 700. With play at 900 and end at 200 it must wrap first, so
                        // arming is left to a later pass.
                        if (playFrame < m_writePos)
                            m_flagsB |= kEndArmed;
                        m_pendingSilence = 0;
                        WriteSilence(std::min(freeFrames, SilenceLimit()));
                    }
                }
            }
            return true;
        }
        catch (const SndChannelFailure&)
        {
            StopBuffers();
            return false;
        }
    }

    void SndChanDS::Note3DChange() { m_driver->Note3DChange(); }
}
