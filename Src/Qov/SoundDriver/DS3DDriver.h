#pragma once
// The sound driver (plugin "DirectX" in the group "Sound", shown as "DS8 Sound System"): it opens the audio device,
// owns the listener, creates the channels, keeps released device buffers for reuse and runs one worker thread that
// keeps the channels' rings filled: every 50 ms it services the fading and ending channels, and the streamed ones
// every second pass.
//
// Locks, always in this order: the channel-list lock, a channel's lock, the buffer-cache lock.

#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Threads/WEvent.h"
#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundDriver/SndChanDS.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

namespace Qov
{
    class Thread;

    class DS3DDriver : public SndDriver
    {
    public:
        // Driver flag byte.
        static constexpr std::uint8_t kEnvironmentActive = 0x01;
        static constexpr std::uint8_t kExtensionListener = 0x02;
        static constexpr std::uint8_t kExtensionBuffers = 0x04;
        static constexpr std::uint8_t kExtensionCommit = 0x08;
        static constexpr std::uint8_t kListenerChanged = 0x10;
        static constexpr std::uint8_t k3DDeferred = 0x20;

        static constexpr int kMinStreamMs = 200;
        static constexpr std::uint16_t kCaps = 0x2BFF;
        // Capability bits the environment extension adds (buffer environment records among them).
        static constexpr std::uint16_t kCapsExtension = 0x1402;
        // Channels whose reverberation switches in one Update at most.
        static constexpr int kSwitchesPerUpdate = 5;
        static constexpr int kPassMs = 50;

        DS3DDriver();
        ~DS3DDriver() override;

        bool Init(AppCore* host, const SoundOutputFormat* format, int streamMs, std::uint32_t flags) override;
        void SetFinishCallback(SndFinishCallback callback, void* userData) override;
        void SetChannelLimit(int count) override;
        void Update(int elapsedMs) override;
        void CommitSettings() override;
        bool GetCaps(std::uint16_t* caps) override;
        void SetMasterGain(float gain) override;
        float GetMasterGain() override;
        void SetListenerPosition(const Vector3* position) override;
        void SetListenerOrientation(const Vector3* front, const Vector3* top) override;
        void SetListenerVelocity(const Vector3* velocity) override;
        Vector3* GetListenerVelocity(Vector3* out) override;
        void SetSpeedOfSound(float unitsPerSecond) override;
        float GetSpeedOfSound() override;
        void SetDopplerFactor(float factor) override;
        float GetDopplerFactor() override;
        void SetRolloffFactor(float factor) override;
        float GetRolloffFactor() override;
        bool SetEnvironment(const EnvReverbParams* params, int quality, int delayMs) override;
        void ResetEnvironment(int delayMs) override;
        SndChannel* CreateChannel(std::uint32_t flags, SndFile* file, const void* effects) override;

        // Without a worker thread, the caller runs the passes (tests, qovtool): one RunWorkerPass, one pass.
        // Applies to drivers initialised afterwards.
        static void SetManualPasses(bool manual);
        // The clock of the passes in milliseconds; null restores the steady clock.
        using Clock = std::uint32_t (*)();
        static void SetPassClock(Clock clock);
        // The driver that is initialised, or null.
        static DS3DDriver* Current();
        // The capability word back to its start value (tests: the extension's bits otherwise stay for the process).
        static void ResetCaps();

        // One worker pass: services the due channels under the list lock, then tops the device up.
        void RunWorkerPass();

        // Used by the channels.
        Platform::AudioDevice* Device() const { return m_device; }
        std::uint32_t NextSerial() { return m_serialCounter++; }
        bool IsEnvironmentActive() const { return (m_flags & kEnvironmentActive) != 0; }
        bool IsExtensionUsable() const { return (m_flags & kExtensionListener) != 0; }
        bool ExtensionBuffersSupported() const { return (m_flags & kExtensionBuffers) != 0; }
        int EnvironmentQuality() const { return m_envQuality; }
        const EnvReverbParams& EnvironmentParams() const { return m_envParams; }
        // A per-buffer environment change waits for the commit.
        void NoteExtensionChange() { m_pendingExtension = true; }
        // A device buffer made outside the cache (a wet send) counts as live.
        void CountNewBuffer();
        // The reverberation tail of the environment in ms; 0 while none is active.
        int EnvironmentTailMs() const;
        void Note3DChange() { m_pending3D = true; }
        void AppendFinishedFile(const SndFinishedFile& record);
        // The channel-list lock, taken before a channel's own.
        CriticalSection& ListLock() { return m_listLock; }
        // The buffer cache; each takes the buffer-cache lock.
        Platform::AudioBuffer* TakeOrCreateBuffer(const SndBufferDesc& desc, const Platform::AudioBufferDesc& create,
                                                  bool& cached, bool& sameEffects);
        void RecycleBuffer(Platform::AudioBuffer* buffer, const SndBufferDesc& desc);
        void ReleaseBuffer(Platform::AudioBuffer* buffer);

        // Inspection (tests).
        int StreamMs() const { return m_streamMs; }
        int LiveBuffers();
        int CachedBuffers();
        int ChannelCount();
        std::uint32_t PassCounter() const { return m_passCounter; }
        const PooledString& DisplayName() const { return m_name; }

    private:
        struct CacheEntry
        {
            Platform::AudioBuffer* buffer;
            SndBufferDesc desc;
        };

        static int WorkerMain(void* data);
        void DropOldestCached();
        void UpdateFinished();

        CriticalSection m_cacheLock;
        CriticalSection m_listLock;
        std::vector<SndChanDS*> m_channels;
        std::vector<SndFinishedFile> m_finished;
        PooledString m_name;
        Platform::AudioDevice* m_device = nullptr;
        bool m_hasListener = false;
        Platform::AudioListener m_listener;
        int m_envQuality = 0;
        EnvReverbParams m_envParams;
        int m_streamMs = 0;
        int m_limit = 0;
        int m_live = 0;
        std::list<CacheEntry> m_cache;   // newest first
        std::uint8_t m_flags = 0;
        std::atomic<bool> m_pending3D{false};
        std::atomic<bool> m_pendingExtension{false};
        // The listener reverberation written at the next commit: on with these parameters, or off.
        bool m_extensionOn = false;
        Platform::AudioEffectParams m_extensionBlock;
        SndFinishCallback m_callback = nullptr;
        void* m_userData = nullptr;
        WEvent m_gate{false, false};
        Thread* m_thread = nullptr;
        std::uint32_t m_passTime = 0;
        std::uint32_t m_passCounter = 0;
        std::uint32_t m_serialCounter = 0;
        bool m_published = false;
    };
}
