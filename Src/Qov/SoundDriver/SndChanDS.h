#pragma once
// A channel of DS3DDriver: one sound file played out of a ring buffer of fixed length that the driver's worker
// keeps filled behind the play cursor (following chained files, rewinding loops, writing silence after the end until
// it has been heard, stepping fades). Short and long sounds are treated alike: the whole file is never copied into
// a device buffer.

#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/SoundCore/SndDriver.h"

#include <cstdint>

namespace Qov
{
    namespace Platform
    {
        class AudioBuffer;
    }
    class DS3DDriver;

    // What a device buffer was made for; also the key of the driver's buffer cache.
    struct SndBufferDesc
    {
        std::uint32_t effectMask = 0;   // bit n: an effect record of type n
        std::int32_t channels = 0;
        std::int32_t rate = 0;
        std::int32_t bytesPerSample = 0;
        std::uint32_t flags = 0;        // creation flags
        std::uint8_t is3D = 0;
    };

    class SndChanDS : public SndChannel
    {
    public:
        // Kinds.
        static constexpr int kUnusable = 0;
        static constexpr int k2D = 1;
        static constexpr int k3D = 2;

        // Flag byte A.
        static constexpr std::uint8_t kDataEnded = 0x01;
        static constexpr std::uint8_t kEnvThroughExtension = 0x02;
        static constexpr std::uint8_t kBufferEnvStored = 0x04;
        static constexpr std::uint8_t kExcluded = 0x08;
        static constexpr std::uint8_t kReverbApplied = 0x10;
        static constexpr std::uint8_t kSwitchOnPending = 0x20;
        static constexpr std::uint8_t kSwitchOffPending = 0x40;
        static constexpr std::uint8_t kPlaying = 0x80;
        // Flag byte B.
        static constexpr std::uint8_t kLooping = 0x01;
        static constexpr std::uint8_t kDryCacheable = 0x02;
        static constexpr std::uint8_t kWetCacheable = 0x04;
        static constexpr std::uint8_t kEndOfData = 0x08;
        static constexpr std::uint8_t kEndArmed = 0x10;
        static constexpr std::uint8_t kFadingIn = 0x20;
        static constexpr std::uint8_t kFadingOut = 0x40;

        static constexpr int kSilenceMs = 300;

        SndChanDS(DS3DDriver* driver, int kind);
        ~SndChanDS() override;

        bool Play() override;
        bool IsPlaying() override;
        void Free() override;
        void FadeIn(int ms) override;
        void FadeOut(int ms) override;
        int GetRemainingTime() override;
        int GetPlayPosition() override;
        void SetGain(float gain) override;
        bool SetFrequency(int hz) override;
        int GetFrequency() override;
        SndFile* TakeFile() override;
        SndFile* CutChain() override;
        bool GetEnvReverbParams(void* record) override;
        bool GetChorusParams(void* record) override;
        bool GetFlangerParams(void* record) override;
        bool GetEchoParams(void* record) override;
        bool GetDistortionParams(void* record) override;
        bool GetCompressorParams(void* record) override;
        bool GetParamEqParams(void* record) override;
        bool GetGargleParams(void* record) override;
        bool GetWavesReverbParams(void* record) override;

        // The listener environment without the extension (the driver, under its list lock): the channel's
        // reverberation switches on or off after delayMs, unless the sound ends within 300 ms of it.
        bool ScheduleEnvironmentOn(int delayMs);
        void ScheduleEnvironmentOff(int delayMs);
        // The driver's Update: counts the pending switch down and makes it when due. True when a switch was made.
        bool EnvironmentStep(int elapsedMs);

        // Used by the driver only.
        virtual bool Attach(std::uint32_t flags, SndFile* file, int streamMs, const void* effects);
        virtual void Detach();
        virtual void ResetBufferEnvironment();
        virtual bool CopyWet3DParameters();
        virtual void ReleaseWetBuffer();

        // The worker's pass: services the channel when its serial's parity is the pass's, or on every pass while
        // it fades or waits for its end to be heard. False when a failure stopped it.
        bool ServiceIfDue(std::uint32_t passTime, std::uint32_t passCounter);
        // One service under the driver's list lock (tests drive it directly).
        bool Service(std::uint32_t passTime);

        // Inspection (tests, the driver).
        int Kind() const { return m_kind; }
        SndFile* File() const { return m_file; }
        std::uint8_t FlagsA() const { return m_flagsA; }
        std::uint8_t FlagsB() const { return m_flagsB; }
        std::int32_t Volume() const { return m_volume; }
        std::uint32_t RingBytes() const { return m_ringBytes; }
        std::uint32_t RingFrames() const { return m_ringBytes >> m_shift; }
        std::uint32_t WritePosition() const { return m_writePos; }
        std::uint32_t PendingSilence() const { return m_pendingSilence; }
        std::uint32_t TailLeft() const { return m_tailLeft; }
        std::uint32_t TailAtStart() const { return m_tailAtStart; }
        std::uint32_t Serial() const { return m_serial; }
        const SndBufferDesc& Desc() const { return m_desc; }
        int ReverbIndex() const { return m_reverbIndex; }
        Platform::AudioBuffer* DryBuffer() const { return m_dry; }
        Platform::AudioBuffer* WetBuffer() const { return m_wet; }
        std::int32_t WetVolume() const { return m_wetVolume; }
        std::int32_t WetStepUp() const { return m_wetStepUp; }
        std::int32_t WetStepDown() const { return m_wetStepDown; }
        std::int32_t EnvironmentCountdown() const { return m_envCountdown; }
        CriticalSection& Lock() { return m_lock; }

    protected:
        struct FadePoint
        {
            std::int32_t time;
            std::int32_t volume;
        };

        // Stops the buffers and gives them back (to the cache when allowed); clears the playing bit.
        virtual void StopBuffers();
        void BuildFadeIn(int lengthMs, std::int32_t volume);
        void BuildFadeOut(int lengthMs, std::int32_t volume);
        Platform::AudioBuffer* CreateBuffer(const void* effects);
        // The wet buffer: a send of the dry buffer to the listener's reverberation or the sound's own.
        Platform::AudioBuffer* CreateWetBuffer(const void* effects);
        void SetupEffects(Platform::AudioBuffer* buffer, const void* effects, bool isDry);
        bool GetEffectParams(int type, void* record);
        void WetRampStep();
        void SetWetVolume(std::int32_t volume);
        bool WriteRegion(std::uint32_t offsetBytes, std::uint32_t dataFrames, std::uint32_t silenceFrames);
        std::uint32_t WriteData(std::uint32_t frames);
        void WriteSilence(std::uint32_t frames);
        std::uint32_t SilenceLimit() const;
        std::uint32_t QueuedFrames();
        bool ServiceLocked(std::uint32_t passTime);
        void Note3DChange();

        int m_kind;
        SndFile* m_file = nullptr;
        CriticalSection m_lock;
        DS3DDriver* m_driver;
        SndBufferDesc m_desc;
        Platform::AudioBuffer* m_dry = nullptr;
        std::uint32_t m_ringBytes = 0;
        int m_shift = 0;
        std::uint32_t m_pendingSilence = 0;
        std::uint32_t m_writePos = 0;
        std::uint32_t m_lastPlayPos = 0;
        std::uint32_t m_tailLeft = 0;
        std::uint32_t m_tailAtStart = 0;
        int m_reverbIndex = -1;
        std::uint8_t m_flagsA = 0;
        std::uint8_t m_flagsB = 0;
        float m_gain = 1.0f;
        std::int32_t m_volume = 0;
        std::uint32_t m_serial = 0;
        std::uint32_t m_lastService = 0;
        bool m_serviced = false;
        std::int32_t m_fadeElapsed = 0;
        FadePoint m_fade[6] = {};   // points 0 to 4 and the end
        Platform::AudioBuffer* m_wet = nullptr;
        std::int32_t m_envCountdown = 0;
        std::int32_t m_wetVolume = 0;
        std::int32_t m_wetStepUp = 0;
        std::int32_t m_wetStepDown = 0;
        // The parameter records last applied, by effect type (0: the reverberation set of the wet buffer).
        std::uint32_t m_appliedMask = 0;
        std::uint8_t m_applied[9][48] = {};
    };

    class Snd2DChanDS : public SndChanDS
    {
    public:
        explicit Snd2DChanDS(DS3DDriver* driver) : SndChanDS(driver, k2D) {}
    };

    class Snd3DChanDS : public SndChanDS
    {
    public:
        explicit Snd3DChanDS(DS3DDriver* driver) : SndChanDS(driver, k3D) {}

        void SetPosition(const Vector3* position) override;
        void SetDistances(float minimum, float maximum, bool cutout) override;
        void SetVelocity(const Vector3* velocity) override;
        void SetCone(float insideDegrees, float outsideDegrees, float outsideGain) override;
        void SetConeOrientation(const Vector3* direction) override;
        void Set3DDisabled(bool disabled) override;
        bool SetBufferEnvironment(const BufferEnvironment* record) override;
        bool GetBufferEnvironment(BufferEnvironment* record) override;
        bool Play() override;
        bool Attach(std::uint32_t flags, SndFile* file, int streamMs, const void* effects) override;
        void ResetBufferEnvironment() override;
        bool CopyWet3DParameters() override;

        // The record that reset leaves: no room, everything else unchanged.
        static BufferEnvironment ResetRecord();
        const BufferEnvironment& StoredBufferEnvironment() const { return m_bufferEnv; }

    private:
        // The 3-D parameters last set, copied to a new wet buffer.
        struct Params3D
        {
            Vector3 position{0, 0, 0};
            Vector3 velocity{0, 0, 0};
            Vector3 orientation{0, 0, 1};
            float minDistance = 1.0f, maxDistance = 1.0e9f;
            int inside = 360, outside = 360;
            std::int32_t outsideVolume = 0;
            int mode = 0;
        };
        bool WriteBufferEnvironment(const BufferEnvironment& record);

        BufferEnvironment m_bufferEnv;
        BufferEnvironment m_writtenEnv;
        bool m_envWritten = false;
        Params3D m_params3D;
    };
}
