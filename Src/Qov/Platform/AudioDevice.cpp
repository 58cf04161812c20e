// The audio device over OpenAL Soft. A device buffer is a ring of memory the caller writes, played by one OpenAL
// source that is fed in ring order from the play cursor on, a short lead ahead of what has been heard. So what is
// heard is the ring's content as the caller left it for that lap, the first frame after Play is the ring frame at
// the play cursor, and the play cursor is the source's position in the ring.
#define AL_ALEXT_PROTOTYPES
#include "Qov/Platform/AudioDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace Qov::Platform
{
    namespace
    {
        // Read once, when a device is opened: the device keeps its own copy in m_loopback, so a
        // change here reaches only devices opened later. It is atomic because no mutex guards it.
        std::atomic<bool> g_audioLoopback{false};
        // Null selects OpenAL. A factory set here replaces it outright: OpenAudioDevice returns
        // whatever the factory gives and does not fall back to OpenAL when that is null.
        std::atomic<AudioDeviceFactory> g_audioFactory{nullptr};

        // The speed of sound in metres per second that a distance factor of 1 stands for.
        constexpr float kAlSpeedOfSound = 343.0f;
        // Frames queued beyond what a render consumes, so that a source never runs dry between two renders.
        constexpr int kAlRenderMargin = 64;
        // The largest piece queued at once.
        constexpr int kAlSegmentFrames = 4096;

        // Declared ahead because a buffer points to both, while their inline methods call back
        // into the complete buffer class.
        class OpenAlDevice;
        class OpenAlWetSend;

        // The device's effect for each kind, and its parameters in the order AudioEffectParams lists them.
        struct AlEffectParam
        {
            // EFX sets integer and float parameters through different calls, and a parameter sent
            // through the wrong one is refused. isInt picks the call in AlSlot::Load.
            ALenum param;
            bool isInt;
        };
        struct AlEffectRow
        {
            ALenum type;
            // Entry i takes values[i] of AudioEffectParams. Only the first count entries are sent;
            // the rest of the 12 stay zero and are not read.
            AlEffectParam params[12];
            int count;
        };
        // Indexed by int(AudioEffectKind), so the rows must stay in the order of that enumeration
        // and a new kind needs its row at the matching place. The order inside a row is fixed too:
        // the reverberation's values[4] is its decay time and values[11] its high-frequency
        // reference, which the probe in OpenAlDevice's constructor counts on.
        const AlEffectRow kAlEffectTable[] = {
            {AL_EFFECT_EAXREVERB,
             {{AL_EAXREVERB_DENSITY, false}, {AL_EAXREVERB_DIFFUSION, false}, {AL_EAXREVERB_GAIN, false},
              {AL_EAXREVERB_GAINHF, false}, {AL_EAXREVERB_DECAY_TIME, false}, {AL_EAXREVERB_DECAY_HFRATIO, false},
              {AL_EAXREVERB_REFLECTIONS_GAIN, false}, {AL_EAXREVERB_REFLECTIONS_DELAY, false},
              {AL_EAXREVERB_LATE_REVERB_GAIN, false}, {AL_EAXREVERB_LATE_REVERB_DELAY, false},
              {AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, false}, {AL_EAXREVERB_HFREFERENCE, false}},
             12},
            {AL_EFFECT_CHORUS,
             {{AL_CHORUS_WAVEFORM, true}, {AL_CHORUS_PHASE, true}, {AL_CHORUS_RATE, false}, {AL_CHORUS_DEPTH, false},
              {AL_CHORUS_FEEDBACK, false}, {AL_CHORUS_DELAY, false}},
             6},
            {AL_EFFECT_FLANGER,
             {{AL_FLANGER_WAVEFORM, true}, {AL_FLANGER_PHASE, true}, {AL_FLANGER_RATE, false},
              {AL_FLANGER_DEPTH, false}, {AL_FLANGER_FEEDBACK, false}, {AL_FLANGER_DELAY, false}},
             6},
            {AL_EFFECT_ECHO,
             {{AL_ECHO_DELAY, false}, {AL_ECHO_LRDELAY, false}, {AL_ECHO_DAMPING, false}, {AL_ECHO_FEEDBACK, false},
              {AL_ECHO_SPREAD, false}},
             5},
            {AL_EFFECT_DISTORTION,
             {{AL_DISTORTION_EDGE, false}, {AL_DISTORTION_GAIN, false}, {AL_DISTORTION_LOWPASS_CUTOFF, false},
              {AL_DISTORTION_EQCENTER, false}, {AL_DISTORTION_EQBANDWIDTH, false}},
             5},
            {AL_EFFECT_COMPRESSOR, {{AL_COMPRESSOR_ONOFF, true}}, 1},
            {AL_EFFECT_EQUALIZER,
             {{AL_EQUALIZER_MID1_CENTER, false}, {AL_EQUALIZER_MID1_WIDTH, false}, {AL_EQUALIZER_MID1_GAIN, false}},
             3},
            {AL_EFFECT_RING_MODULATOR,
             {{AL_RING_MODULATOR_FREQUENCY, false}, {AL_RING_MODULATOR_HIGHPASS_CUTOFF, false},
              {AL_RING_MODULATOR_WAVEFORM, true}},
             3},
        };

        // An effect slot holding one effect.
        struct AlSlot
        {
            // Slot and effect are created together and zeroed together, so testing slot alone
            // tells whether the pair exists.
            ALuint slot = 0;
            ALuint effect = 0;

            // Creates the OpenAL objects on first use, then writes the whole effect anew. Later
            // calls reuse the same slot, so a source already sending to it keeps its connection
            // while the effect changes.
            bool Load(const AudioEffectParams& params)
            {
                const int kind = int(params.kind);
                if (kind < 0 || kind >= int(std::size(kAlEffectTable)))
                    return false;
                // An error left by an earlier call would otherwise be taken for a failure of the
                // creation below.
                alGetError();
                if (!slot)
                {
                    alGenAuxiliaryEffectSlots(1, &slot);
                    alGenEffects(1, &effect);
                    if (alGetError() != AL_NO_ERROR)
                    {
                        // Either of the two may have been created before the failure; Free deletes
                        // the one that exists and leaves both at 0, so a later Load starts from
                        // nothing.
                        Free();
                        return false;
                    }
                }
                const AlEffectRow& row = kAlEffectTable[kind];
                // Setting the type puts every parameter back to its default, so a value refused
                // below falls back to that default and not to what an earlier Load had set.
                alEffecti(effect, AL_EFFECT_TYPE, row.type);
                // This is how the device constructor's probe learns that EAX reverb is missing.
                // The type is tested first so that alGetError, which also clears the error, is
                // called here for the reverberation alone.
                if (row.type == AL_EFFECT_EAXREVERB && alGetError() != AL_NO_ERROR)
                    return false;
                // Values arrive as floats. Integer parameters are rounded to the nearest whole
                // number, so 0.9999 becomes 1 and not 0.
                for (int i = 0; i < row.count; ++i)
                    if (row.params[i].isInt)
                        alEffecti(effect, row.params[i].param, ALint(std::lround(params.values[i])));
                    else
                        alEffectf(effect, row.params[i].param, params.values[i]);
                alGetError();   // a value the device refuses keeps its default
                // A slot copies the effect's settings at the moment it is attached. Attaching must
                // therefore follow the parameters and be repeated on every Load, or the changes
                // would not be heard.
                alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
                // Also makes the environment slot audible again after its gain was set to 0 by the
                // constructor or by SetEnvironment(nullptr).
                alAuxiliaryEffectSlotf(slot, AL_EFFECTSLOT_GAIN, 1.0f);
                return alGetError() == AL_NO_ERROR;
            }
            // Does nothing for names that are 0, so it can be called on an empty or half-made
            // pair. OpenAL refuses to delete a slot that a source still sends to: detach the send
            // or delete the source first.
            void Free()
            {
                if (slot)
                    alDeleteAuxiliaryEffectSlots(1, &slot);
                if (effect)
                    alDeleteEffects(1, &effect);
                slot = effect = 0;
                alGetError();
            }
        };

        // A low-pass filter object used as a gain on a path.
        ALuint AlMakeFilter(float gain, float gainHF)
        {
            // The caller owns the returned filter. A source copies a filter's settings when it is
            // attached, so callers delete the filter straight after attaching it.
            ALuint filter = 0;
            alGenFilters(1, &filter);
            alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            // OpenAL refuses filter gains outside 0 to 1 and would keep the old value, so a
            // product or record value above 1 is cut to 1 here.
            alFilterf(filter, AL_LOWPASS_GAIN, std::clamp(gain, 0.0f, 1.0f));
            alFilterf(filter, AL_LOWPASS_GAINHF, std::clamp(gainHF, 0.0f, 1.0f));
            return filter;
        }

        // One ring and one OpenAL source. Positions are counted in frames since Play and mapped to
        // the ring as (m_startFrame + count) % m_ringFrames; bytes appear only at the public
        // interface. Public methods that touch OpenAL take the device's mutex themselves, while
        // the private helpers expect it to be held.
        class OpenAlBuffer final : public AudioBuffer
        {
        public:
            OpenAlBuffer(OpenAlDevice* device, const AudioBufferDesc& desc, ALuint source);
            ~OpenAlBuffer() override;

            bool Lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes,
                      void** second, std::uint32_t* secondBytes) override;
            // Lock hands out pointers into the ring itself, so written data is already in place
            // and there is nothing to copy back.
            bool Unlock(void*, std::uint32_t, void*, std::uint32_t) override { return true; }
            bool Play() override;
            bool Stop() override;
            bool GetStatus(std::uint32_t& status) override;
            bool GetCurrentPosition(std::uint32_t& play, std::uint32_t& write) override;
            bool SetCurrentPosition(std::uint32_t play) override;
            bool Restore() override { return true; }
            bool SetVolume(std::int32_t volume) override;
            bool GetVolume(std::int32_t& volume) override;
            bool SetFrequency(std::uint32_t hz) override;
            bool GetFrequency(std::uint32_t& hz) override;
            bool SetPosition(float x, float y, float z) override;
            bool SetVelocity(float x, float y, float z) override;
            bool SetMinDistance(float distance) override;
            bool SetMaxDistance(float distance) override;
            bool SetConeAngles(int insideDegrees, int outsideDegrees) override;
            bool SetConeOutsideVolume(std::int32_t volume) override;
            bool SetConeOrientation(float x, float y, float z) override;
            bool SetMode(int mode) override;
            bool SetSendEffect(int send, const AudioEffectParams* effect) override;
            bool SetDirectGain(float gain) override;
            bool SetEnvironmentSend(const AudioSourceEnvironment* environment) override;
            bool GetEnvironmentSend(AudioSourceEnvironment& environment) override;
            AudioBuffer* CreateWetSend(const AudioEffectParams* own) override;

            // With the device's lock held.
            ALuint Source() const { return m_source; }
            std::int32_t Volume() const { return m_volume; }
            // Called by the wet send's destructor, so that SetVolume and the buffer's own
            // destructor no longer reach it.
            void ForgetWet() { m_wet = nullptr; }
            void ApplyDirect();
            void TopUp(std::int64_t aheadFrames);
            void Commit3D(const AudioListener& listener);
            bool IsPlaying() const { return m_playing; }
            float Pitch() const { return m_pitch; }
            int Rate() const { return m_desc.rate; }
            std::int64_t RingFrames() const { return m_ringFrames; }

        private:
            // What the 3-D setters store. Nothing here reaches OpenAL until Commit3D, and a commit
            // does not clear it: each commit writes the full set again.
            struct Params3D
            {
                float position[3] = {0, 0, 0};
                float velocity[3] = {0, 0, 0};
                float minDistance = 1.0f;
                float maxDistance = 1.0e9f;
                // With both angles at 360 the whole sphere lies inside the cone, so direction has
                // no effect until SetConeAngles narrows it.
                int insideAngle = 360;
                int outsideAngle = 360;
                std::int32_t outsideVolume = 0;
                float orientation[3] = {0, 0, 1};
                int mode = kMode3DNormal;
            };

            std::int64_t HeardFrames();
            void UnqueueProcessed();
            void UnqueueAll();
            void ApplyGain();

            // Not owned. The destructor locks this device's mutex and calls Forget on it, so every
            // buffer must be deleted before its device.
            OpenAlDevice* m_device;
            AudioBufferDesc m_desc;
            ALuint m_source;
            std::vector<std::uint8_t> m_ring;
            // Scratch for widening mono to stereo in TopUp. One vector serves every piece because
            // alBufferData copies the data before it returns.
            std::vector<std::uint8_t> m_convert;
            std::vector<ALuint> m_free;       // OpenAL buffers ready for reuse
            std::vector<ALuint> m_queued;     // OpenAL buffers on the source's queue, oldest first
            // Runs parallel to m_queued: both are pushed, erased from the front and cleared
            // together. The sum of these counts is m_fed - m_consumed while playing.
            std::vector<int> m_queuedFrames;  // and their frames
            int m_frameBytes;
            std::int64_t m_ringFrames;
            bool m_playing = false;
            std::int64_t m_startFrame = 0;    // ring frame heard first after Play
            // While playing, m_consumed <= frames heard <= m_fed. All three restart from zero at
            // Play, which is what lets them be added to m_startFrame.
            std::int64_t m_fed = 0;           // frames queued since Play
            std::int64_t m_consumed = 0;      // frames of the OpenAL buffers taken back since Play
            std::int32_t m_volume = 0;
            // 0 means the buffer's own rate; GetFrequency then reports m_desc.rate.
            std::uint32_t m_frequency = 0;
            float m_pitch = 1.0f;
            // Set by Commit3D when the buffer is beyond its maximum distance. Kept apart from
            // m_volume so that GetVolume still reports the caller's value and unmuting restores
            // it.
            bool m_muted = false;
            Params3D m_pending;
            std::vector<AlSlot> m_slots;          // by send; send 0 is the reverberation's
            // Kept apart from the environment's direct gain, since either can change alone;
            // ApplyDirect multiplies the two.
            float m_directGain = 1.0f;
            bool m_hasEnvironment = false;
            AudioSourceEnvironment m_environment;
            // Not owned. The buffer and its wet send clear each other's pointer when destroyed, so
            // they may be deleted in either order.
            OpenAlWetSend* m_wet = nullptr;
        };

        // Owns the OpenAL device, its context and the environment's effect slot, and holds the one
        // mutex that buffers and wet sends lock as well. There are two ways to feed the sources:
        // Pump tops them up for a real output, while Render tops them up and mixes for a loopback
        // device; each returns early in the other's mode.
        class OpenAlDevice final : public AudioDevice
        {
        public:
            OpenAlDevice(ALCdevice* device, ALCcontext* context, bool loopback, int rate)
                : m_alDevice(device), m_context(context), m_loopback(loopback), m_rate(rate)
            {
                // The calls below act on the current context, so the context must already have
                // been made current, as CreateAlContext does.
                if (alcIsExtensionPresent(device, "ALC_EXT_EFX"))
                {
                    ALCint sends = 0;
                    alcGetIntegerv(device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
                    // The number of sends granted, which may be lower than the number asked for at
                    // context creation. Send indices are checked against this one.
                    m_sends = std::max(0, int(sends));
                    // The listener's reverberation needs the EAX reverb effect.
                    AudioEffectParams probe;
                    probe.kind = AudioEffectKind::Reverb;
                    probe.values[0] = probe.values[1] = 1.0f;
                    probe.values[4] = 1.49f;
                    probe.values[5] = 0.83f;
                    probe.values[11] = 5000.0f;
                    // Loading a plausible reverberation is the test itself: if it succeeds, the
                    // slot is kept and reused for the listener's environment.
                    if (m_sends > 0 && m_environmentSlot.Load(probe))
                    {
                        m_environmentSupport = 7;
                        // Load leaves the slot at full gain; set it to 0 so that the probe's
                        // reverberation is not heard before SetEnvironment supplies a real one.
                        alAuxiliaryEffectSlotf(m_environmentSlot.slot, AL_EFFECTSLOT_GAIN, 0.0f);
                    }
                    alGetError();
                }
            }
            ~OpenAlDevice() override
            {
                // The slot belongs to the context, so it is deleted while that context is still
                // current. The context is then released before it is destroyed, and the device is
                // closed last.
                m_environmentSlot.Free();
                alcMakeContextCurrent(nullptr);
                alcDestroyContext(m_context);
                alcCloseDevice(m_alDevice);
            }

            int GetRate() const override { return m_rate; }

            AudioBuffer* CreateBuffer(const AudioBufferDesc& desc) override
            {
                const int frameBytes = desc.channels * desc.bytesPerSample;
                // The order of the tests matters: channels and sample size are checked first, so
                // frameBytes is 1, 2 or 4 by the time it divides desc.bytes. The last test demands
                // whole frames: 10 bytes of 16-bit stereo are refused because 10 % 4 is 2.
                if (desc.channels < 1 || desc.channels > 2 || (desc.bytesPerSample != 1 && desc.bytesPerSample != 2) ||
                    desc.rate <= 0 || desc.bytes == 0 || desc.bytes % std::uint32_t(frameBytes))
                    return nullptr;
                std::lock_guard<std::recursive_mutex> hold(m_mutex);
                alGetError();
                ALuint source = 0;
                alGenSources(1, &source);
                // OpenAL limits the number of sources, so running out is an ordinary outcome and
                // is reported as null.
                if (alGetError() != AL_NO_ERROR)
                    return nullptr;
                auto* buffer = new OpenAlBuffer(this, desc, source);
                // The list holds the buffer for Pump, Render and CommitDeferred without owning it;
                // the buffer takes itself off in its destructor.
                m_buffers.push_back(buffer);
                return buffer;
            }

            bool Start() override { return true; }

            bool SetMasterVolume(std::int32_t volume) override
            {
                std::lock_guard<std::recursive_mutex> hold(m_mutex);
                // The clamped value is what GetMasterVolume returns, so 500 reads back as 0.
                m_masterVolume = std::clamp<std::int32_t>(volume, -10000, 0);
                alListenerf(AL_GAIN, VolumeToAmplitude(m_masterVolume));
                return true;
            }
            bool GetMasterVolume(std::int32_t& volume) override
            {
                std::lock_guard<std::recursive_mutex> hold(m_mutex);
                volume = m_masterVolume;
                return true;
            }
            bool GetListener(AudioListener& listener) override
            {
                std::lock_guard<std::recursive_mutex> hold(m_mutex);
                // Returns the listener as last set, whether or not it has been committed.
                listener = m_pendingListener;
                return true;
            }
            bool SetListener(const AudioListener& listener) override
            {
                std::lock_guard<std::recursive_mutex> hold(m_mutex);
                // Only stored: position, orientation and factors reach OpenAL in CommitDeferred,
                // together with the buffers' pending values.
                m_pendingListener = listener;
                return true;
            }

            bool CommitDeferred() override
            {
                std::lock_guard<std::recursive_mutex> hold(m_mutex);
                const AudioListener& l = m_pendingListener;
                // Holds back the changes up to alProcessUpdatesSOFT, so the mixer sees the
                // listener and all sources move in one step and not a mixture of old and new
                // places.
                alDeferUpdatesSOFT();
                alListenerfv(AL_POSITION, l.position);
                alListenerfv(AL_VELOCITY, l.velocity);
                const float orientation[6] = {l.front[0], l.front[1], l.front[2], l.top[0], l.top[1], l.top[2]};
                alListenerfv(AL_ORIENTATION, orientation);
                // OpenAL refuses a speed of sound or a unit length of 0 and infinities: keep both in range.
                const float metres = std::clamp(l.distanceFactor, FLT_MIN, FLT_MAX);
                // The speed of sound is given in scene units per second: with a unit of 0.3048
                // metres it is 343 / 0.3048, about 1125. With a factor of 0 the first clamp yields
                // FLT_MIN, the division overflows to infinity, and the second clamp brings that
                // down to FLT_MAX.
                alListenerf(AL_METERS_PER_UNIT, metres);
                alSpeedOfSound(std::clamp(kAlSpeedOfSound / metres, FLT_MIN, FLT_MAX));
                alDopplerFactor(std::clamp(l.dopplerFactor, 0.0f, FLT_MAX));
                // Every buffer is committed, changed or not, because the listener's rolloff factor
                // and position enter each buffer's settings.
                for (OpenAlBuffer* buffer : m_buffers)
                    buffer->Commit3D(l);
                alProcessUpdatesSOFT();
                alGetError();
                return true;
            }

            void Pump() override
            {
                // A loopback device advances only when Render asks for frames, and Render does its
                // own feeding.
                if (m_loopback)
                    return;
                std::lock_guard<std::recursive_mutex> hold(m_mutex);
                // Must be called often enough that the lead does not run out: a tenth of a second
                // of the buffer's data, or half the ring when that is shorter. A raised pitch uses
                // the lead up sooner: at pitch 2 a tenth of a second of data lasts 50 ms.
                for (OpenAlBuffer* buffer : m_buffers)
                    if (buffer->IsPlaying())
                        buffer->TopUp(std::min<std::int64_t>(buffer->Rate() / 10, buffer->RingFrames() / 2));
            }

            // The format is fixed when the loopback device is opened: interleaved float stereo, so
            // out must hold 2 * frames values.
            bool Render(float* out, int frames) override
            {
                if (!m_loopback || frames < 0)
                    return false;
                std::lock_guard<std::recursive_mutex> hold(m_mutex);
                for (OpenAlBuffer* buffer : m_buffers)
                    if (buffer->IsPlaying())
                    {
                        // Source frames this render will consume, rounded up. For 480 output
                        // frames at 48000 Hz from a 44100 Hz buffer at pitch 0.5 that is 480 * 0.5
                        // * 44100 / 48000 = 220.5, so 221, and TopUp is asked for 285 with the
                        // margin.
                        const double need = std::ceil(double(frames) * buffer->Pitch() * buffer->Rate() / m_rate);
                        buffer->TopUp(std::int64_t(need) + kAlRenderMargin);
                    }
                if (frames > 0)
                    alcRenderSamplesSOFT(m_alDevice, out, frames);
                return true;
            }

            int MaxSends() const override { return m_sends; }
            std::uint32_t EnvironmentSupport() const override { return m_environmentSupport; }
            bool GetEnvironment(AudioEffectParams& params) override
            {
                std::lock_guard<std::recursive_mutex> hold(m_mutex);
                if (!m_environmentSupport)
                    return false;
                params = m_environment;
                return true;
            }
            bool SetEnvironment(const AudioEffectParams* params) override
            {
                std::lock_guard<std::recursive_mutex> hold(m_mutex);
                // Without support the environment slot may not exist, so nothing below may use it.
                if (!m_environmentSupport)
                    return false;
                // Null silences the environment by the slot's gain. The slot and the sends
                // attached to it stay as they are, and the next Load raises the gain again.
                if (!params)
                {
                    alAuxiliaryEffectSlotf(m_environmentSlot.slot, AL_EFFECTSLOT_GAIN, 0.0f);
                    return alGetError() == AL_NO_ERROR;
                }
                m_environment = *params;
                return m_environmentSlot.Load(*params);
            }
            ALuint EnvironmentSlot() const { return m_environmentSlot.slot; }

            std::recursive_mutex& Mutex() { return m_mutex; }
            const AudioListener& Listener() const { return m_pendingListener; }
            // Called from the buffer's destructor with the mutex already held. It must not run
            // while m_buffers is being iterated, as the erase would invalidate the loop.
            void Forget(OpenAlBuffer* buffer)
            {
                m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
            }

        private:
            // Recursive because locked methods call others that lock again: SetCurrentPosition
            // calls Stop and Play, and CreateWetSend may delete a wet send whose destructor takes
            // the lock.
            std::recursive_mutex m_mutex;
            ALCdevice* m_alDevice;
            ALCcontext* m_context;
            bool m_loopback;
            int m_rate;
            std::int32_t m_masterVolume = 0;
            AudioListener m_pendingListener;
            std::vector<OpenAlBuffer*> m_buffers;
            int m_sends = 0;
            std::uint32_t m_environmentSupport = 0;
            AlSlot m_environmentSlot;
            AudioEffectParams m_environment;
        };

        // The send 0 of a buffer to a reverberation, seen as a second buffer playing the same data.
        class OpenAlWetSend final : public AudioBuffer
        {
        public:
            OpenAlWetSend(OpenAlDevice* device, OpenAlBuffer* dry) : m_device(device), m_dry(dry) {}
            ~OpenAlWetSend() override
            {
                // Detaching the send comes before m_own.Free, because a slot still in use by a
                // source cannot be deleted. When the dry buffer went first, its source and the
                // send with it are already gone.
                std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
                if (m_dry)
                {
                    alSource3i(m_dry->Source(), AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
                    m_dry->ForgetWet();
                }
                m_own.Free();
                if (m_filter)
                    alDeleteFilters(1, &m_filter);
                alGetError();
            }
            bool Init(const AudioEffectParams* own)
            {
                // Without an effect of its own m_own.slot stays 0, which Apply reads as the
                // environment's slot. On failure the destructor clears up whatever was made.
                if (own && !m_own.Load(*own))
                    return false;
                alGenFilters(1, &m_filter);
                alFilteri(m_filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
                return alGetError() == AL_NO_ERROR;
            }
            // The send's gain: the wet volume relative to the dry one, whose gain also scales the send.
            void Apply()
            {
                // After the dry buffer is gone there is no source to act on; volume changes are
                // still stored.
                if (!m_dry)
                    return;
                const float dry = VolumeToAmplitude(m_dry->Volume());
                const float wet = VolumeToAmplitude(m_volume);
                // Dry at -600 is about 0.501 and wet at -1000 about 0.316, so the filter gets
                // 0.631 and the two gains multiply back to 0.316. A wet volume above the dry one
                // is cut to 1, so the send cannot be louder than the dry sound. The lowest volume
                // is made exactly 0, since VolumeToAmplitude(-10000) is still 0.00001.
                const float gain = m_volume <= -10000 ? 0.0f : std::min(1.0f, dry > 0.0f ? wet / dry : 0.0f);
                alFilterf(m_filter, AL_LOWPASS_GAIN, gain);
                alFilterf(m_filter, AL_LOWPASS_GAINHF, 1.0f);
                const ALuint slot = m_own.slot ? m_own.slot : m_device->EnvironmentSlot();
                // The source holds a copy of the filter's settings, so after changing the filter
                // the send must be attached again for the new gain to take effect.
                if (m_on)
                    alSource3i(m_dry->Source(), AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, ALint(m_filter));
                else
                    alSource3i(m_dry->Source(), AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
                alGetError();
            }
            void DryGone() { m_dry = nullptr; }

            // The scratch memory is handed out in one piece, without wrapping, and is never
            // played. The next Lock reuses it, so the pointer holds only until then.
            bool Lock(std::uint32_t, std::uint32_t bytes, void** first, std::uint32_t* firstBytes, void** second,
                      std::uint32_t* secondBytes) override
            {
                // Writes are not needed: the send carries the dry buffer's own data.
                m_scratch.resize(bytes);
                *first = m_scratch.data();
                *firstBytes = bytes;
                if (second)
                    *second = nullptr;
                if (secondBytes)
                    *secondBytes = 0;
                return true;
            }
            bool Unlock(void*, std::uint32_t, void*, std::uint32_t) override { return true; }
            bool Play() override { return Switch(true); }
            bool Stop() override { return Switch(false); }
            // The dry buffer's status, not m_on: a send that was stopped still reports playing
            // while the dry buffer plays.
            bool GetStatus(std::uint32_t& status) override { return m_dry && m_dry->GetStatus(status); }
            bool GetCurrentPosition(std::uint32_t& play, std::uint32_t& write) override
            {
                return m_dry && m_dry->GetCurrentPosition(play, write);
            }
            // The dry buffer alone decides position and frequency, so setting them here is
            // accepted without effect.
            bool SetCurrentPosition(std::uint32_t) override { return true; }
            bool Restore() override { return true; }
            bool SetVolume(std::int32_t volume) override
            {
                std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
                m_volume = std::clamp<std::int32_t>(volume, -10000, 0);
                Apply();
                return true;
            }
            bool GetVolume(std::int32_t& volume) override
            {
                volume = m_volume;
                return true;
            }
            bool SetFrequency(std::uint32_t) override { return true; }
            bool GetFrequency(std::uint32_t& hz) override { return m_dry && m_dry->GetFrequency(hz); }
            // The send has the dry buffer's place in the scene.
            bool SetPosition(float, float, float) override { return true; }
            bool SetVelocity(float, float, float) override { return true; }
            bool SetMinDistance(float) override { return true; }
            bool SetMaxDistance(float) override { return true; }
            bool SetConeAngles(int, int) override { return true; }
            bool SetConeOutsideVolume(std::int32_t) override { return true; }
            bool SetConeOrientation(float, float, float) override { return true; }
            bool SetMode(int) override { return true; }

        private:
            // False means the dry buffer no longer exists. The switch is remembered so that a
            // later Apply, such as one after a volume change, keeps the send on or off.
            bool Switch(bool on)
            {
                std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
                m_on = on;
                Apply();
                return m_dry != nullptr;
            }

            OpenAlDevice* m_device;
            OpenAlBuffer* m_dry;
            AlSlot m_own;
            ALuint m_filter = 0;
            std::int32_t m_volume = 0;
            bool m_on = false;
            std::vector<std::uint8_t> m_scratch;
        };

        // Takes over the source created by CreateBuffer; the destructor deletes it. CreateBuffer
        // has already checked the description, so m_frameBytes is not 0 and the ring holds whole
        // frames.
        OpenAlBuffer::OpenAlBuffer(OpenAlDevice* device, const AudioBufferDesc& desc, ALuint source)
            : m_device(device), m_desc(desc), m_source(source), m_ring(desc.bytes, 0),
              m_frameBytes(desc.channels * desc.bytesPerSample), m_ringFrames(desc.bytes / std::uint32_t(m_frameBytes))
        {
            // Silence of 8-bit data is the middle value.
            if (desc.bytesPerSample == 1)
                std::fill(m_ring.begin(), m_ring.end(), std::uint8_t(0x80));
            // Only the starting values are set here. For a 3-D buffer they stand until the first
            // CommitDeferred replaces them with the pending set.
            alSourcef(m_source, AL_GAIN, 1.0f);
            if (desc.is3D)
            {
                alSourcei(m_source, AL_SOURCE_RELATIVE, AL_FALSE);
                alSourcef(m_source, AL_REFERENCE_DISTANCE, m_pending.minDistance);
                alSourcef(m_source, AL_MAX_DISTANCE, m_pending.maxDistance);
                alSourcef(m_source, AL_ROLLOFF_FACTOR, device->Listener().rolloffFactor);
            }
            else
            {
                // Heard unpanned at full level on both outputs, as a centred buffer.
                alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
                alSource3f(m_source, AL_POSITION, 0, 0, 0);
                // A source placed at the listener with no rolloff is not changed by the scene's
                // distances. Direct channels send left and right straight to the matching outputs,
                // so no panning law lowers them.
                alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
                alSourcei(m_source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
            }
            alGetError();
        }

        OpenAlBuffer::~OpenAlBuffer()
        {
            // The mutex is held to the end, so Pump, Render or CommitDeferred cannot find the
            // buffer half destroyed in the device's list.
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            if (m_wet)
                m_wet->DryGone();
            // OpenAL objects in use cannot be deleted, which sets the order: the queue is detached
            // before its OpenAL buffers go, and the source is deleted before the effect slots it
            // sends to.
            UnqueueAll();
            alDeleteSources(1, &m_source);
            for (AlSlot& slot : m_slots)
                slot.Free();
            if (!m_free.empty())
                alDeleteBuffers(ALsizei(m_free.size()), m_free.data());
            alGetError();
            m_device->Forget(this);
        }

        bool OpenAlBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes,
                                void** second, std::uint32_t* secondBytes)
        {
            const std::uint32_t size = std::uint32_t(m_ring.size());
            // A request larger than the ring would overlap itself and is refused.
            if (offset >= size || bytes > size || !first || !firstBytes)
                return false;
            // A range that passes the end of the ring is split in two. With 1000 bytes in the
            // ring, offset 900 and 300 bytes asked, the first part is 100 bytes from 900 and the
            // second is 200 bytes from the start.
            const std::uint32_t head = std::min(bytes, size - offset);
            *first = m_ring.data() + offset;
            *firstBytes = head;
            if (second)
                *second = head < bytes ? m_ring.data() : nullptr;
            if (secondBytes)
                *secondBytes = bytes - head;
            // False when the range wraps and the caller gave no place for the second part; *first
            // and *firstBytes are filled in even so.
            return head == bytes || second;
        }

        void OpenAlBuffer::UnqueueProcessed()
        {
            // Takes back the OpenAL buffers that have been played to the end and moves their
            // frames into m_consumed, so the total stays exact while the queue shortens.
            ALint processed = 0;
            alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
            // Never more than are on record, since the loop and the erasures below run over that
            // many entries.
            processed = std::min<ALint>(processed, ALint(m_queuedFrames.size()));
            if (processed <= 0)
                return;
            std::vector<ALuint> done(std::size_t(processed), 0);
            // OpenAL returns names in queue order, oldest first, so the first processed entries of
            // m_queued and m_queuedFrames are the ones that belong to them.
            alSourceUnqueueBuffers(m_source, processed, done.data());
            for (ALint i = 0; i < processed; ++i)
                m_consumed += m_queuedFrames[std::size_t(i)];
            m_queuedFrames.erase(m_queuedFrames.begin(), m_queuedFrames.begin() + processed);
            m_queued.erase(m_queued.begin(), m_queued.begin() + processed);
            m_free.insert(m_free.end(), done.begin(), done.end());
        }

        void OpenAlBuffer::UnqueueAll()
        {
            // OpenAL refuses to detach the queue of a playing source, so it is stopped first. A
            // caller that needs the position must read HeardFrames before this, because stopping
            // discards the offset.
            alSourceStop(m_source);
            // A stopped source has processed its whole queue.
            alSourcei(m_source, AL_BUFFER, 0);
            alGetError();
            // Detaching the queue hands every OpenAL buffer back; keep them for reuse.
            m_free.insert(m_free.end(), m_queued.begin(), m_queued.end());
            // m_consumed and m_fed are left alone; they count again from 0 at the next Play.
            m_queued.clear();
            m_queuedFrames.clear();
        }

        std::int64_t OpenAlBuffer::HeardFrames()
        {
            if (!m_playing)
                return 0;
            // Must come before the offset is read. AL_SAMPLE_OFFSET counts from the oldest buffer
            // still queued, so buffers not yet taken back are in the offset and those taken back
            // are in m_consumed; neither is counted twice.
            UnqueueProcessed();
            ALint offset = 0;
            alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
            // With 4096 frames taken back and an offset of 500 the answer is 4596. The limit keeps
            // the play cursor from passing what was fed.
            return std::min(m_consumed + std::max<ALint>(offset, 0), m_fed);
        }

        // Queues ring data until m_fed is aheadFrames beyond what has been heard. The data is
        // copied as it stands now, so what the caller writes later to an already queued stretch is
        // heard only on the next lap.
        void OpenAlBuffer::TopUp(std::int64_t aheadFrames)
        {
            if (!m_playing)
                return;
            ALint state = AL_PLAYING;
            // Read before anything is queued, to decide at the end whether the source needs
            // starting: after Play it has not started yet, and after running dry it has stopped by
            // itself.
            alGetSourcei(m_source, AL_SOURCE_STATE, &state);
            const std::int64_t heard = HeardFrames();
            // 3-D buffers keep their channel count, since OpenAL places mono sources in space. 2-D
            // buffers go out as stereo so that direct channels can serve both outputs.
            const int outChannels = m_desc.is3D ? m_desc.channels : 2;
            const ALenum format = outChannels == 2 ? (m_desc.bytesPerSample == 1 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16)
                                                   : (m_desc.bytesPerSample == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16);
            while (m_fed < heard + aheadFrames)
            {
                // Each piece ends at the ring's end so that it is contiguous in memory. With 1000
                // frames in the ring, m_startFrame 900, nothing fed and 500 frames wanted, the
                // first piece is 100 frames from 900 and the second 400 frames from 0. When more
                // than a lap is wanted, the ring simply repeats.
                const std::int64_t at = (m_startFrame + m_fed) % m_ringFrames;
                const int n = int(std::min<std::int64_t>({heard + aheadFrames - m_fed, m_ringFrames - at,
                                                          std::int64_t(kAlSegmentFrames)}));
                const std::uint8_t* data = m_ring.data() + at * m_frameBytes;
                int bytes = n * m_frameBytes;
                if (outChannels != m_desc.channels)
                {
                    // A mono ring on a 2-D buffer: each frame goes to both outputs.
                    const int sample = m_desc.bytesPerSample;
                    // Twice the bytes because each sample is written twice. Frame i goes to
                    // samples 2i and 2i + 1, left and right.
                    m_convert.resize(std::size_t(bytes) * 2);
                    for (int i = 0; i < n; ++i)
                    {
                        std::memcpy(&m_convert[std::size_t(i) * 2 * sample], data + i * sample, std::size_t(sample));
                        std::memcpy(&m_convert[(std::size_t(i) * 2 + 1) * sample], data + i * sample,
                                    std::size_t(sample));
                    }
                    data = m_convert.data();
                    bytes *= 2;
                }
                ALuint alBuffer = 0;
                // Reusing returned OpenAL buffers stops their number from growing with playing
                // time; a new one is made only when none is free.
                if (!m_free.empty())
                {
                    alBuffer = m_free.back();
                    m_free.pop_back();
                }
                else
                    alGenBuffers(1, &alBuffer);
                alBufferData(alBuffer, format, data, bytes, m_desc.rate);
                alSourceQueueBuffers(m_source, 1, &alBuffer);
                // The three records are updated together with the queue. UnqueueProcessed and
                // HeardFrames depend on their agreeing with it.
                m_queued.push_back(alBuffer);
                m_queuedFrames.push_back(n);
                m_fed += n;
            }
            // A source that ran dry stops by itself; it plays on from what was queued since.
            if (state != AL_PLAYING)
                alSourcePlay(m_source);
            alGetError();
        }

        bool OpenAlBuffer::Play()
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            // Playing again while playing changes nothing; in particular it does not restart from
            // the beginning.
            if (m_playing)
                return true;
            m_playing = true;
            // The counters are relative to m_startFrame, so they must be 0 before the first TopUp
            // computes its ring position.
            m_fed = 0;
            m_consumed = 0;
            ApplyGain();
            // The lead is a tenth of a second but at most half the ring: 4410 frames at 44100 Hz,
            // or 2000 if the ring holds 4000. The cap leaves the other half of the ring for the
            // caller to write before it is queued.
            TopUp(std::min<std::int64_t>(m_desc.rate / 10, m_ringFrames / 2));
            return true;
        }

        bool OpenAlBuffer::Stop()
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            if (!m_playing)
                return true;
            // HeardFrames returns 0 once m_playing is false and loses its offset once the source
            // is stopped, so the position is saved first. The next Play goes on from there; data
            // queued but not heard is dropped and read again from the ring.
            m_startFrame = (m_startFrame + HeardFrames()) % m_ringFrames;
            UnqueueAll();
            m_playing = false;
            return true;
        }

        bool OpenAlBuffer::GetStatus(std::uint32_t& status)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            // A playing buffer is always reported as looping, because TopUp goes round the ring
            // until Stop.
            status = m_playing ? kStatusPlaying | kStatusLooping : 0;
            return true;
        }

        bool OpenAlBuffer::GetCurrentPosition(std::uint32_t& play, std::uint32_t& write)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            const std::int64_t heard = HeardFrames();
            // With 1000 frames of 4 bytes, a start at 900 and 250 frames heard, the play cursor is
            // 1150 % 1000 * 4 = 600. The write cursor is the first byte not yet queued, so writing
            // from there on is heard on this lap.
            play = std::uint32_t((m_startFrame + heard) % m_ringFrames * m_frameBytes);
            // After Stop m_fed still holds its old count, so it is left out and both cursors equal
            // the resting position.
            write = std::uint32_t((m_startFrame + (m_playing ? m_fed : 0)) % m_ringFrames * m_frameBytes);
            return true;
        }

        bool OpenAlBuffer::SetCurrentPosition(std::uint32_t play)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            if (play >= m_ring.size())
                return false;
            const bool wasPlaying = m_playing;
            // Queued data belongs to the old position. Stop throws it away but also stores the
            // heard position in m_startFrame, so the new start must be set after it.
            if (wasPlaying)
                Stop();
            // An offset inside a frame is rounded down to the frame's start: byte 1002 with 4-byte
            // frames gives frame 250.
            m_startFrame = play / std::uint32_t(m_frameBytes);
            return !wasPlaying || Play();
        }

        void OpenAlBuffer::ApplyGain()
        {
            alSourcef(m_source, AL_GAIN, m_muted ? 0.0f : VolumeToAmplitude(m_volume));
        }

        bool OpenAlBuffer::SetVolume(std::int32_t volume)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            m_volume = std::clamp<std::int32_t>(volume, -10000, 0);
            ApplyGain();
            // Read before m_wet->Apply, which ends by clearing the OpenAL error and would hide a
            // failure here.
            const bool ok = alGetError() == AL_NO_ERROR;
            // The send's filter holds the ratio of wet to dry volume, so it must be worked out
            // again when the dry one changes.
            if (m_wet)
                m_wet->Apply();
            return ok;
        }

        bool OpenAlBuffer::GetVolume(std::int32_t& volume)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            volume = m_volume;
            return true;
        }

        bool OpenAlBuffer::SetFrequency(std::uint32_t hz)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            m_frequency = hz;
            // OpenAL buffers keep the rate they were described with; another frequency is reached
            // by pitch. 22050 Hz on a 44100 Hz buffer gives 0.5, and 0 goes back to the original
            // rate. Render uses the same factor to size its feeding.
            m_pitch = hz ? float(double(hz) / m_desc.rate) : 1.0f;
            alSourcef(m_source, AL_PITCH, m_pitch);
            return alGetError() == AL_NO_ERROR;
        }

        bool OpenAlBuffer::GetFrequency(std::uint32_t& hz)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            hz = m_frequency ? m_frequency : std::uint32_t(m_desc.rate);
            return true;
        }

// The common body of the 3-D setters: it locks, refuses a 2-D buffer and stores. Bodies with
// several assignments are wrapped in parentheses, since their commas would otherwise split them
// into several macro arguments. The final return has no semicolon; the use supplies it.
#define QOV_AL_SET3D(body)                                                                                             \
    std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());                                                     \
    if (!m_desc.is3D)                                                                                                  \
        return false;                                                                                                  \
    body;                                                                                                              \
    return true

        bool OpenAlBuffer::SetPosition(float x, float y, float z)
        {
            QOV_AL_SET3D((m_pending.position[0] = x, m_pending.position[1] = y, m_pending.position[2] = z));
        }
        bool OpenAlBuffer::SetVelocity(float x, float y, float z)
        {
            QOV_AL_SET3D((m_pending.velocity[0] = x, m_pending.velocity[1] = y, m_pending.velocity[2] = z));
        }
        bool OpenAlBuffer::SetMinDistance(float distance) { QOV_AL_SET3D(m_pending.minDistance = distance); }
        bool OpenAlBuffer::SetMaxDistance(float distance) { QOV_AL_SET3D(m_pending.maxDistance = distance); }
        bool OpenAlBuffer::SetConeAngles(int insideDegrees, int outsideDegrees)
        {
            QOV_AL_SET3D((m_pending.insideAngle = insideDegrees, m_pending.outsideAngle = outsideDegrees));
        }
        bool OpenAlBuffer::SetConeOutsideVolume(std::int32_t volume) { QOV_AL_SET3D(m_pending.outsideVolume = volume); }
        bool OpenAlBuffer::SetConeOrientation(float x, float y, float z)
        {
            QOV_AL_SET3D((m_pending.orientation[0] = x, m_pending.orientation[1] = y, m_pending.orientation[2] = z));
        }
        bool OpenAlBuffer::SetMode(int mode) { QOV_AL_SET3D(m_pending.mode = mode); }

#undef QOV_AL_SET3D

        // Writes the pending set to the source. CommitDeferred calls it with the mutex held and
        // OpenAL's updates deferred.
        void OpenAlBuffer::Commit3D(const AudioListener& listener)
        {
            if (!m_desc.is3D)
                return;
            const Params3D& p = m_pending;
            const bool disabled = p.mode == kMode3DDisabled;
            // Disabled 3-D puts the source at the listener's own position by making it relative
            // with a zero offset. The stored position is untouched and returns with the next
            // commit in another mode.
            alSourcei(m_source, AL_SOURCE_RELATIVE, disabled ? AL_TRUE : AL_FALSE);
            if (disabled)
                alSource3f(m_source, AL_POSITION, 0, 0, 0);
            else
                alSourcefv(m_source, AL_POSITION, p.position);
            alSourcefv(m_source, AL_VELOCITY, p.velocity);
            // OpenAL refuses negative distances and rolloff factors and would silently keep the
            // earlier value, so they are raised to 0.
            alSourcef(m_source, AL_REFERENCE_DISTANCE, std::max(p.minDistance, 0.0f));
            alSourcef(m_source, AL_MAX_DISTANCE, std::max(p.maxDistance, 0.0f));
            alSourcef(m_source, AL_ROLLOFF_FACTOR, std::max(listener.rolloffFactor, 0.0f));
            // What a buffer's own effects and reverberation send fades with distance as the sound itself does; the
            // listener environment's send fades as its record says.
            if (m_device->MaxSends() > 0)
            {
                // Slots of removed effects stay in m_slots with slot 0, so the size of the vector
                // does not tell whether an effect is active.
                const bool ownEffects = std::any_of(m_slots.begin(), m_slots.end(), [](const AlSlot& s) { return s.slot; });
                alSourcef(m_source, AL_ROOM_ROLLOFF_FACTOR,
                          m_hasEnvironment && !ownEffects ? m_environment.roomRolloffFactor
                                                          : std::max(listener.rolloffFactor, 0.0f));
            }
            alSourcef(m_source, AL_CONE_INNER_ANGLE, float(std::clamp(p.insideAngle, 0, 360)));
            alSourcef(m_source, AL_CONE_OUTER_ANGLE, float(std::clamp(p.outsideAngle, 0, 360)));
            alSourcef(m_source, AL_CONE_OUTER_GAIN, VolumeToAmplitude(p.outsideVolume));
            alSourcefv(m_source, AL_DIRECTION, p.orientation);
            bool muted = false;
            // The clamped distance model stops fading at the maximum distance but does not go
            // silent, so silence beyond it is made with the source's gain. A source at (30, 40, 0)
            // from the listener is 50 away: with a maximum of 50 it is still heard, with 49 it is
            // muted. The test runs only at a commit.
            if (m_desc.muteAtMaxDistance && !disabled)
            {
                const double dx = p.position[0] - listener.position[0];
                const double dy = p.position[1] - listener.position[1];
                const double dz = p.position[2] - listener.position[2];
                muted = std::sqrt(dx * dx + dy * dy + dz * dz) > double(p.maxDistance);
            }
            if (muted != m_muted)
            {
                m_muted = muted;
                ApplyGain();
            }
        }

        bool OpenAlBuffer::SetSendEffect(int send, const AudioEffectParams* effect)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            // Send 0 is left to the environment or the wet send, so own effects start at 1. Entry
            // 0 of m_slots stays empty.
            if (send < 1 || send >= m_device->MaxSends())
                return false;
            if (m_slots.size() <= std::size_t(send))
                m_slots.resize(std::size_t(send) + 1);
            AlSlot& slot = m_slots[std::size_t(send)];
            if (!effect)
            {
                // The send is detached before the slot is freed, because OpenAL does not delete a
                // slot that is still attached.
                alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, send, AL_FILTER_NULL);
                slot.Free();
                return true;
            }
            if (!slot.Load(*effect))
                return false;
            const ALuint filter = AlMakeFilter(effect->sendGain, 1.0f);
            alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, ALint(slot.slot), send, ALint(filter));
            alDeleteFilters(1, &filter);   // the source keeps the filter's settings
            return alGetError() == AL_NO_ERROR;
        }

        void OpenAlBuffer::ApplyDirect()
        {
            // Both gains act on the direct path and multiply: 0.5 from SetDirectGain and 0.8 from
            // the environment give 0.4. The sends have filters of their own and are not affected.
            const float gain = m_directGain * (m_hasEnvironment ? m_environment.directGain : 1.0f);
            const float gainHF = m_hasEnvironment ? m_environment.directGainHF : 1.0f;
            const ALuint filter = AlMakeFilter(gain, gainHF);
            alSourcei(m_source, AL_DIRECT_FILTER, ALint(filter));
            alDeleteFilters(1, &filter);
        }

        bool OpenAlBuffer::SetDirectGain(float gain)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            // Without sends the EFX filters this depends on may not exist.
            if (m_device->MaxSends() < 1)
                return false;
            m_directGain = std::clamp(gain, 0.0f, 1.0f);
            ApplyDirect();
            return alGetError() == AL_NO_ERROR;
        }

        bool OpenAlBuffer::SetEnvironmentSend(const AudioSourceEnvironment* environment)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            // The environment and a wet send both use send 0, so the environment is refused while
            // a wet send exists.
            if (!m_device->EnvironmentSupport() || m_wet)
                return false;
            m_hasEnvironment = environment != nullptr;
            if (environment)
            {
                m_environment = *environment;
                const ALuint filter = AlMakeFilter(environment->sendGain, environment->sendGainHF);
                alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, ALint(m_device->EnvironmentSlot()), 0, ALint(filter));
                alDeleteFilters(1, &filter);
                alSourcef(m_source, AL_ROOM_ROLLOFF_FACTOR, environment->roomRolloffFactor);
            }
            else
                alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
            // Needed in both cases: the record carries gains for the direct path too, and removing
            // it must bring that path back to m_directGain alone.
            ApplyDirect();
            return alGetError() == AL_NO_ERROR;
        }

        bool OpenAlBuffer::GetEnvironmentSend(AudioSourceEnvironment& environment)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            if (!m_hasEnvironment)
                return false;
            environment = m_environment;
            return true;
        }

        AudioBuffer* OpenAlBuffer::CreateWetSend(const AudioEffectParams* own)
        {
            std::lock_guard<std::recursive_mutex> hold(m_device->Mutex());
            // One wet send at a time, as there is a single send 0. Without an effect of its own it
            // needs the environment's slot to send to.
            if (m_wet || m_device->MaxSends() < 1 || (!own && !m_device->EnvironmentSupport()))
                return nullptr;
            auto* wet = new OpenAlWetSend(m_device, this);
            // m_wet is set only after success, so a failed wet send is deleted without the buffer
            // ever pointing to it. The new send stays off until its Play.
            if (!wet->Init(own))
            {
                delete wet;
                return nullptr;
            }
            m_wet = wet;
            return wet;
        }

        // On any failure the context is undone here and error is set, but the device stays open;
        // closing it is the caller's part. On success the context is left current, which the
        // OpenAlDevice constructor needs.
        ALCcontext* CreateAlContext(ALCdevice* device, const ALCint* attributes, std::string& error)
        {
            ALCcontext* context = alcCreateContext(device, attributes);
            if (!context)
            {
                error = "alcCreateContext failed";
                return nullptr;
            }
            if (!alcMakeContextCurrent(context))
            {
                alcDestroyContext(context);
                error = "alcMakeContextCurrent failed";
                return nullptr;
            }
            // CommitDeferred calls the deferred-update functions and 2-D buffers use direct
            // channels without further tests, so a library lacking either is refused at the start.
            // The check needs a current context.
            for (const char* extension : {"AL_SOFT_deferred_updates", "AL_SOFT_direct_channels"})
                if (!alIsExtensionPresent(extension))
                {
                    alcMakeContextCurrent(nullptr);
                    alcDestroyContext(context);
                    error = std::string(extension) + " is not available";
                    return nullptr;
                }
            // Gain falls as reference / (reference + rolloff * (distance - reference)), with the
            // distance kept between reference and maximum. With reference and rolloff 1, a
            // distance of 4 gives 0.25.
            alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
            return context;
        }

        AudioDevice* OpenOpenAl(const AudioDeviceRequest& request, std::string& error)
        {
            const bool loopback = g_audioLoopback.load();
            ALCdevice* device = nullptr;
            std::vector<ALCint> attributes;
            if (loopback)
            {
                // A loopback device needs no back end: unless the environment chose one, OpenAL is kept from
                // probing the system's sound servers (which start threads and may wait for a server) on its first
                // use in the process.
                setenv("ALSOFT_DRIVERS", "null", 0);
                if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
                {
                    error = "ALC_SOFT_loopback is not available";
                    return nullptr;
                }
                device = alcLoopbackOpenDeviceSOFT(nullptr);
                if (!device)
                {
                    error = "alcLoopbackOpenDeviceSOFT failed";
                    return nullptr;
                }
                // Tested before the context is made, so that an unusable rate is reported with its
                // value.
                if (!alcIsRenderFormatSupportedSOFT(device, request.rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT))
                {
                    alcCloseDevice(device);
                    error = "alcIsRenderFormatSupportedSOFT refused float stereo at " + std::to_string(request.rate) +
                            " Hz";
                    return nullptr;
                }
                // HRTF and the output limiter are turned off so that neither alters the mix;
                // without the limiter loud mixes can go beyond the range -1 to 1.
                attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                              ALC_FREQUENCY, request.rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT,
                              ALC_FALSE};
            }
            else
            {
                // Without a card ALSA's configuration fails on the "default" device and its library prints nine
                // lines of errors on standard error before OpenAL gives up on it; a machine with no card (a test
                // server, a container) is told to leave ALSA out unless the environment chose the back ends.
                if (!HasAlsaPlaybackDevice("/dev/snd"))
                    setenv("ALSOFT_DRIVERS", "-alsa", 0);
                device = alcOpenDevice(nullptr);
                if (!device)
                {
                    error = "alcOpenDevice failed";
                    return nullptr;
                }
                // Without setFormat the device runs at a rate of its own choosing, which is read
                // back below.
                if (request.setFormat)
                    attributes = {ALC_FREQUENCY, request.rate};
            }
            // Every effect of a sound gets a send of its own, the reverberation one more.
            if (alcIsExtensionPresent(device, "ALC_EXT_EFX"))
                attributes.insert(attributes.end(), {ALC_MAX_AUXILIARY_SENDS, 16});
            // The attribute list ends with a 0, so this must stay the last entry added.
            attributes.push_back(0);
            ALCcontext* context = CreateAlContext(device, attributes.data(), error);
            if (!context)
            {
                alcCloseDevice(device);
                return nullptr;
            }
            // The device may not run at the rate asked for. The real one is stored because Render
            // uses it to work out how many source frames an output block consumes; the requested
            // rate stands only if the query writes nothing.
            ALCint rate = request.rate;
            alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
            return new OpenAlDevice(device, context, loopback, rate);
        }
    }

    AudioDevice* OpenAudioDevice(const AudioDeviceRequest& request, std::string& error)
    {
        error.clear();
        // Loaded once into a local, so that the pointer tested is the pointer called even if
        // another thread changes it in between.
        if (AudioDeviceFactory factory = g_audioFactory.load())
            return factory(request, error);
        return OpenOpenAl(request, error);
    }

    // Defaults for devices and buffers without effects: each refuses or reports nothing, so an
    // implementation, such as one from a factory, overrides only what it supports.
    bool AudioBuffer::SetSendEffect(int, const AudioEffectParams*) { return false; }
    bool AudioBuffer::SetDirectGain(float) { return false; }
    bool AudioBuffer::SetEnvironmentSend(const AudioSourceEnvironment*) { return false; }
    bool AudioBuffer::GetEnvironmentSend(AudioSourceEnvironment&) { return false; }
    AudioBuffer* AudioBuffer::CreateWetSend(const AudioEffectParams*) { return nullptr; }
    int AudioDevice::MaxSends() const { return 0; }
    std::uint32_t AudioDevice::EnvironmentSupport() const { return 0; }
    bool AudioDevice::GetEnvironment(AudioEffectParams&) { return false; }
    bool AudioDevice::SetEnvironment(const AudioEffectParams*) { return false; }

    bool HasAlsaPlaybackDevice(const char* folder)
    {
        // With the error code given, a missing or unreadable folder yields an empty iteration and
        // no exception, so the answer is false.
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
        {
            const std::string name = entry.path().filename().string();
            // ALSA names its PCM nodes by card, device and direction: pcmC0D0p is for playback and
            // matches, pcmC0D0c is for capture and does not.
            if (name.size() > 4 && name.compare(0, 4, "pcmC") == 0 && name.back() == 'p')
                return true;
        }
        return false;
    }

    void UseLoopbackAudio(bool on) { g_audioLoopback = on; }
    bool IsLoopbackAudio() { return g_audioLoopback; }
    void SetAudioDeviceFactory(AudioDeviceFactory factory) { g_audioFactory = factory; }

    float VolumeToAmplitude(std::int32_t volume)
    {
        // Volumes are hundredths of a decibel: -600 is -6 dB and gives 10^(-0.3), about 0.501;
        // -2000 gives 0.1. Values above 0 count as 0, so the result never exceeds 1. It does not
        // reach 0 either: -10000 gives 0.00001.
        return float(std::pow(10.0, double(std::min<std::int32_t>(volume, 0)) / 2000.0));
    }
}

#undef AL_ALEXT_PROTOTYPES
