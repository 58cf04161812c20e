#pragma once
// The sound kernel's only way to the audio device: a driver plugin (group "Sound") and the channels it creates.
// Both interfaces use the kernel's units: gains as floats (1 unchanged, 0 silent), times in milliseconds,
// frequencies in Hz (0 the file's own rate), positions, velocities and directions in the scene's axes.
//
// Every operation is called on the main thread; a driver may service its channels on a thread of its own, so each
// channel operation takes the channel's lock and the driver's list operations its list lock.

#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"

#include <cstdint>

namespace Qov
{
    struct AppCore;
    class SndFile;

    // The device's mixing format, from the sound settings.
    struct SoundOutputFormat
    {
        std::int32_t bytesPerSample = 2;
        std::int32_t rate = 22050;      // "SoundFrequency"
        std::int32_t channels = 2;
    };
    static_assert(sizeof(SoundOutputFormat) == 12, "three 32-bit fields");

    // Channel creation flags (CreateChannel, Attach).
    enum SndChannelFlags : std::uint32_t
    {
        kSndChannel3D = 0x01,
        kSndChannelLooping = 0x02,
        kSndChannelMuteAtMax = 0x04,      // 3-D only
        kSndChannelFrequency = 0x10,      // the playback frequency may change
        kSndChannelNoEnvironment = 0x20,  // the listener's reverberation never reaches it
    };

    // The listener environment: the I3DL2 reverberation set, twelve 32-bit fields.
    struct EnvReverbParams
    {
        std::int32_t room = -10000;           // hundredths of a decibel
        std::int32_t roomHF = 0;
        float roomRolloffFactor = 0.0f;
        float decayTime = 1.0f;               // seconds
        float decayHFRatio = 0.5f;
        std::int32_t reflections = -10000;
        float reflectionsDelay = 0.02f;       // seconds
        std::int32_t reverb = -10000;
        float reverbDelay = 0.04f;            // seconds
        float diffusion = 100.0f;             // percent
        float density = 100.0f;               // percent
        float hfReference = 5000.0f;          // Hz
    };
    static_assert(sizeof(EnvReverbParams) == 48, "the 48-byte reverberation record");

    // The per-buffer environment record (effect record type 9): nine 32-bit values.
    struct BufferEnvironment
    {
        std::int32_t direct = 0;
        std::int32_t directHF = 0;
        std::int32_t room = 0;
        std::int32_t roomHF = 0;
        float roomRolloffFactor = 0.0f;
        std::int32_t obstruction = 0;
        float obstructionLFRatio = 0.0f;
        std::int32_t occlusion = 0;
        float occlusionLFRatio = 0.0f;
    };
    static_assert(sizeof(BufferEnvironment) == 36, "nine 32-bit values");

    // An effect block as the sound definition reader builds it: a 32-bit total size, a 32-bit record count, then
    // the records, each a 32-bit type, a 32-bit data size and the data.
    enum SndEffectType : std::int32_t
    {
        kSndEffectReverb = 0,       // 32-bit quality + EnvReverbParams
        kSndEffectChorus = 1,
        kSndEffectFlanger = 2,
        kSndEffectEcho = 3,
        kSndEffectDistortion = 4,
        kSndEffectCompressor = 5,
        kSndEffectParamEq = 6,
        kSndEffectGargle = 7,
        kSndEffectWavesReverb = 8,
        kSndEffectEnvironment = 9,  // BufferEnvironment
    };
    struct SndEffectRecordView
    {
        std::int32_t type;
        std::int32_t size;
        const std::uint8_t* data;
    };
    // Walks an effect block safely: false once the records are done or the block is malformed.
    class SndEffectReader
    {
    public:
        explicit SndEffectReader(const void* block);
        bool Next(SndEffectRecordView& record);

    private:
        const std::uint8_t* m_at = nullptr;
        const std::uint8_t* m_end = nullptr;
        std::int32_t m_left = 0;
    };

    // The capability bit that makes the kernel hand type-9 records to SetBufferEnvironment.
    constexpr std::uint16_t kSndCapsBufferEnvironment = 0x400;

    // Gain as a float → hundredths of a decibel: 0.001 or less is -10000, 1 or more is 0, anything between
    // 600 × log2(gain) truncated toward zero (6 dB a halving).
    std::int32_t SndGainToVolume(float gain);
    // The reverse: 2^(v / 600) for -5999 ≤ v < 0, 1 for v ≥ 0, 0 below -5999.
    float SndVolumeToGain(std::int32_t volume);

    class SndChannel
    {
    public:
        SndChannel() = default;
        SndChannel(const SndChannel&) = delete;
        SndChannel& operator=(const SndChannel&) = delete;
        virtual ~SndChannel();

        virtual bool Play();
        virtual bool IsPlaying();
        virtual void Free();
        virtual void FadeIn(int ms);
        virtual void FadeOut(int ms);
        virtual int GetRemainingTime();
        virtual int GetPlayPosition();
        virtual void SetGain(float gain);
        virtual void SetPosition(const Vector3* position);
        virtual void SetDistances(float minimum, float maximum, bool cutout);
        virtual void SetVelocity(const Vector3* velocity);
        virtual void SetCone(float insideDegrees, float outsideDegrees, float outsideGain);
        virtual void SetConeOrientation(const Vector3* direction);
        virtual void Set3DDisabled(bool disabled);
        virtual bool SetFrequency(int hz);
        virtual int GetFrequency();
        virtual bool SetBufferEnvironment(const BufferEnvironment* record);
        virtual bool GetBufferEnvironment(BufferEnvironment* record);
        // The live parameters of the effect of type 0 to 8; false when the channel has no such effect.
        virtual bool GetEnvReverbParams(void* record);
        virtual bool GetChorusParams(void* record);
        virtual bool GetFlangerParams(void* record);
        virtual bool GetEchoParams(void* record);
        virtual bool GetDistortionParams(void* record);
        virtual bool GetCompressorParams(void* record);
        virtual bool GetParamEqParams(void* record);
        virtual bool GetGargleParams(void* record);
        virtual bool GetWavesReverbParams(void* record);
        // The sound that owns the channel's files reaches them only through these two, which take the channel's
        // lock because a driver's worker may be reading the file. TakeFile detaches and returns the attached file
        // (null when none); CutChain unlinks and returns the files chained after it (null when none).
        virtual SndFile* TakeFile();
        virtual SndFile* CutChain();
    };

    // Finish callback kinds.
    constexpr int kSndFinishedChannel = 1;   // item: the SndChannel, deleted right after the call
    constexpr int kSndFinishedFile = 2;      // item: a SndFinishedFile record
    struct SndFinishedFile
    {
        SndChannel* channel;
        SndFile* newFile;
        SndFile* oldFile;
    };
    using SndFinishCallback = void (*)(int kind, void* item, void* userData);

    class SndDriver : public PluginInstance
    {
    public:
        // Opens the device for the host (its window, when it has one, and its options) with the mixing format and
        // a streaming buffer of streamMs; flags bit 0 asks for the environment extension. False when the device
        // cannot be opened.
        virtual bool Init(AppCore* host, const SoundOutputFormat* format, int streamMs, std::uint32_t flags);
        virtual void SetFinishCallback(SndFinishCallback callback, void* userData);
        // Device buffers that may exist at once, in use or kept for reuse.
        virtual void SetChannelLimit(int count);
        // Reports finished files and channels, deletes finished channels, advances environment transitions.
        virtual void Update(int elapsedMs);
        // Applies the deferred listener, 3-D and environment changes at once.
        virtual void CommitSettings();
        virtual bool GetCaps(std::uint16_t* caps);
        virtual void SetMasterGain(float gain);
        virtual float GetMasterGain();
        virtual void SetListenerPosition(const Vector3* position);
        virtual void SetListenerOrientation(const Vector3* front, const Vector3* top);
        virtual void SetListenerVelocity(const Vector3* velocity);
        virtual Vector3* GetListenerVelocity(Vector3* out);
        virtual void SetSpeedOfSound(float unitsPerSecond);
        virtual float GetSpeedOfSound();
        virtual void SetDopplerFactor(float factor);
        virtual float GetDopplerFactor();
        virtual void SetRolloffFactor(float factor);
        virtual float GetRolloffFactor();
        virtual bool SetEnvironment(const EnvReverbParams* params, int quality, int delayMs);
        virtual void ResetEnvironment(int delayMs);
        // A new channel bound to the file, filled and ready to Play; null on failure.
        virtual SndChannel* CreateChannel(std::uint32_t flags, SndFile* file, const void* effects);

    protected:
        SndDriver() = default;
        ~SndDriver() override;
    };
}
