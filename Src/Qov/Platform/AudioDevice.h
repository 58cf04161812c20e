#pragma once
// The audio output the sound driver plays through: a device with a listener and ring buffers that behave as the
// sound driver expects of its device buffers (lock and unlock a region, play looping, stop, play and write cursors,
// volume in hundredths of a decibel, frequency, 3-D parameters committed together). The real device is OpenAL Soft,
// opened on the default output or, when the process asks for it, on a loopback device that renders on request so
// that tests and tools hear exactly the same samples on every run. Tests may install a device of their own.
//
// Every operation answers false on failure; none throws.

#include <cstdint>
#include <string>

namespace Qov::Platform
{
    // What a device buffer carries and which controls it needs.
    struct AudioBufferDesc
    {
        int channels = 0;           // 1 or 2
        int rate = 0;               // frames per second of the data
        int bytesPerSample = 0;     // 1 (unsigned) or 2 (signed)
        std::uint32_t bytes = 0;    // ring size, a whole number of frames
        bool is3D = false;
        bool muteAtMaxDistance = false;
    };

    // The listener as the driver keeps it. Positions and directions are in the scene's axes.
    struct AudioListener
    {
        float position[3] = {0, 0, 0};
        float velocity[3] = {0, 0, 0};
        float front[3] = {0, 0, 1};
        float top[3] = {0, 1, 0};
        float distanceFactor = 1.0f;   // metres per unit; the speed of sound is 343 m/s
        float rolloffFactor = 1.0f;
        float dopplerFactor = 1.0f;
    };

    // Effects (EFX on OpenAL Soft). Parameters are in the device's own units, in the order of the device's table
    // of its effect kinds: reverb (density, diffusion, gain, gain HF, decay time, decay HF ratio, reflections gain,
    // reflections delay, late gain, late delay, room roll-off, HF reference), chorus and flanger (waveform, phase,
    // rate, depth, feedback, delay), echo (delay, LR delay, damping, feedback, spread), distortion (edge, gain,
    // low-pass cut-off, EQ centre, EQ bandwidth), compressor (on), equaliser (mid centre, mid width, mid gain), ring
    // modulator (frequency, high-pass cut-off, waveform).
    enum class AudioEffectKind : int
    {
        Reverb,
        Chorus,
        Flanger,
        Echo,
        Distortion,
        Compressor,
        Equalizer,
        RingModulator,
    };
    struct AudioEffectParams
    {
        AudioEffectKind kind = AudioEffectKind::Reverb;
        float values[12] = {};
        float sendGain = 1.0f;   // amplitude sent to the effect
    };

    // The per-source environment of the device's listener reverberation (amplitudes, 1 unchanged).
    struct AudioSourceEnvironment
    {
        float directGain = 1.0f;
        float directGainHF = 1.0f;
        float sendGain = 1.0f;
        float sendGainHF = 1.0f;
        float roomRolloffFactor = 0.0f;
    };

    class AudioBuffer
    {
    public:
        static constexpr std::uint32_t kStatusPlaying = 0x1;
        static constexpr std::uint32_t kStatusBufferLost = 0x2;
        static constexpr std::uint32_t kStatusLooping = 0x4;
        static constexpr int kMode3DNormal = 0;
        static constexpr int kMode3DDisabled = 2;

        AudioBuffer() = default;
        AudioBuffer(const AudioBuffer&) = delete;
        AudioBuffer& operator=(const AudioBuffer&) = delete;
        virtual ~AudioBuffer() = default;

        // A region of `bytes` from `offset`: the part up to the ring's end, and the wrapped rest (null, 0 when none).
        virtual bool Lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes,
                          void** second, std::uint32_t* secondBytes) = 0;
        virtual bool Unlock(void* first, std::uint32_t firstBytes, void* second, std::uint32_t secondBytes) = 0;
        // Plays the ring looping from the play cursor.
        virtual bool Play() = 0;
        // Stops; the play cursor stays where it is.
        virtual bool Stop() = 0;
        virtual bool GetStatus(std::uint32_t& status) = 0;
        // Byte offsets in the ring: what is heard now, and where data may be written from.
        virtual bool GetCurrentPosition(std::uint32_t& play, std::uint32_t& write) = 0;
        virtual bool SetCurrentPosition(std::uint32_t play) = 0;
        // Gets the memory of a lost buffer back (its content is gone).
        virtual bool Restore() = 0;
        // Hundredths of a decibel, -10000 to 0.
        virtual bool SetVolume(std::int32_t volume) = 0;
        virtual bool GetVolume(std::int32_t& volume) = 0;
        // Hz; 0 is the data's own rate.
        virtual bool SetFrequency(std::uint32_t hz) = 0;
        virtual bool GetFrequency(std::uint32_t& hz) = 0;

        // 3-D buffers only; the values take effect at the device's CommitDeferred.
        virtual bool SetPosition(float x, float y, float z) = 0;
        virtual bool SetVelocity(float x, float y, float z) = 0;
        virtual bool SetMinDistance(float distance) = 0;
        virtual bool SetMaxDistance(float distance) = 0;
        virtual bool SetConeAngles(int insideDegrees, int outsideDegrees) = 0;
        virtual bool SetConeOutsideVolume(std::int32_t volume) = 0;
        virtual bool SetConeOrientation(float x, float y, float z) = 0;
        virtual bool SetMode(int mode) = 0;

        // Effects. A buffer has as many auxiliary sends as the device gives (MaxSends); send n feeds the buffer's
        // own effect slot n, loaded with `effect` (null removes it). False when the device has no such send.
        virtual bool SetSendEffect(int send, const AudioEffectParams* effect);
        // The amplitude left on the direct path (effects that replace the sound set 0).
        virtual bool SetDirectGain(float gain);
        // The send to the listener's reverberation: on (through `environment`) or off.
        virtual bool SetEnvironmentSend(const AudioSourceEnvironment* environment);
        virtual bool GetEnvironmentSend(AudioSourceEnvironment& environment);
        // A second buffer that is a send of this one to a reverberation: the listener's (own null) or its own. It
        // plays this buffer's data in step with it by construction: its ring takes writes and ignores them, its
        // cursors are this buffer's, its volume is the send's gain and Play/Stop switch the send. Null when the
        // device has no effects. Must be deleted before this buffer.
        virtual AudioBuffer* CreateWetSend(const AudioEffectParams* own);
    };

    struct AudioDeviceRequest
    {
        int rate = 22050;           // mixing rate asked for
        int channels = 2;
        int bytesPerSample = 2;
        bool setFormat = false;     // the mixing rate is the one asked for (else the device's own)
    };

    class AudioDevice
    {
    public:
        AudioDevice() = default;
        AudioDevice(const AudioDevice&) = delete;
        AudioDevice& operator=(const AudioDevice&) = delete;
        virtual ~AudioDevice() = default;

        virtual int GetRate() const = 0;
        // A new stopped buffer at volume 0, or null.
        virtual AudioBuffer* CreateBuffer(const AudioBufferDesc& desc) = 0;
        // The output as a whole: starts mixing.
        virtual bool Start() = 0;
        virtual bool SetMasterVolume(std::int32_t volume) = 0;
        virtual bool GetMasterVolume(std::int32_t& volume) = 0;
        virtual bool GetListener(AudioListener& listener) = 0;
        // Takes effect at CommitDeferred.
        virtual bool SetListener(const AudioListener& listener) = 0;
        // Applies every deferred listener and buffer change at once.
        virtual bool CommitDeferred() = 0;
        // Keeps the buffers' queues topped up (a real device; run on every pass of the driver's worker).
        virtual void Pump() = 0;
        // Loopback devices: mixes the next `frames` frames into `out` (float, interleaved stereo). False elsewhere.
        virtual bool Render(float* out, int frames) = 0;

        // Effects: auxiliary sends a buffer gets (0 without effects), and the listener's reverberation: what the
        // device supports of it (bit 0 get, bit 1 set), its current parameters, setting them (null switches it off).
        virtual int MaxSends() const;
        virtual std::uint32_t EnvironmentSupport() const;
        virtual bool GetEnvironment(AudioEffectParams& params);
        virtual bool SetEnvironment(const AudioEffectParams* params);
    };

    // Opens the output (default device, loopback device, or the installed factory's). Null with `error` naming the
    // failed step.
    AudioDevice* OpenAudioDevice(const AudioDeviceRequest& request, std::string& error);

    // Tests and tools ask for the loopback device; the game never does.
    void UseLoopbackAudio(bool on);
    bool IsLoopbackAudio();

    // True when the folder (the system's is "/dev/snd") holds an ALSA playback device ("pcmC<card>D<device>p").
    bool HasAlsaPlaybackDevice(const char* folder);

    // Replaces the real device (tests); null restores it.
    using AudioDeviceFactory = AudioDevice* (*)(const AudioDeviceRequest& request, std::string& error);
    void SetAudioDeviceFactory(AudioDeviceFactory factory);

    // 10^(volume / 2000): the amplitude of a volume in hundredths of a decibel.
    float VolumeToAmplitude(std::int32_t volume);
}
