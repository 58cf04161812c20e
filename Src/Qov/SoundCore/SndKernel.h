#pragma once
// The sound kernel: the one owner of every sound. It opens the driver named by the option "Sound", hands out
// handles, keeps each started or waiting sound in one of three lists (playing, channel-less, pending), and once
// per pass gives the limited channels to the sounds that matter most. Sounds without a channel go on silently:
// their play position advances with time, so a sound that regains a channel resumes where it would be.
// Main thread only; the driver reports finished channels and files from its Update, inside the kernel's pass.

#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Run/Task.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/SoundCore/SndBase.h"
#include "Qov/SoundCore/SndDriver.h"

#include <cstdint>
#include <memory>

namespace Qov
{
    class Microphone;
    class Options;
    class Sound;
    class SoundCache;
    class SoundSourceList;
    struct AppCore;

    // Eight 32-bit integers; the second to fourth are the driver's output format.
    struct SoundSettings
    {
        std::int32_t cacheSize = 1000000;      // "SoundCacheSize"
        SoundOutputFormat output;               // "SoundFrequency" sets the rate
        std::int32_t reserved = 0;
        std::int32_t maxSounds = 20;            // "MaxSounds"
        std::int32_t minRemainingMs = 500;
        std::int32_t streamMs = 500;            // "StreamLength"

        void Read(const Options& options);
    };
    static_assert(sizeof(SoundSettings) == 32, "eight 32-bit fields");

    // An intrusive list of sounds with a count.
    class SndList
    {
    public:
        SndList() { m_head.MakeHead(); }
        SndList(const SndList&) = delete;
        SndList& operator=(const SndList&) = delete;

        SndBase* First() const { return m_head.next == &m_head ? nullptr : static_cast<SndBase*>(m_head.next); }
        SndBase* Last() const
        {
            return m_head.previous == &m_head ? nullptr : static_cast<SndBase*>(m_head.previous);
        }
        SndBase* Next(const SndBase* s) const
        {
            return s->next == &m_head ? nullptr : static_cast<SndBase*>(s->next);
        }
        SndBase* Previous(const SndBase* s) const
        {
            return s->previous == &m_head ? nullptr : static_cast<SndBase*>(s->previous);
        }
        int Count() const { return m_count; }
        bool Contains(const SndBase* s) const;

        void PushBack(SndBase* s) { InsertBefore(s, nullptr); }
        // Before `position`, or at the end for null.
        void InsertBefore(SndBase* s, SndBase* position);
        void Remove(SndBase* s);

    private:
        IListNode m_head;
        int m_count = 0;
    };

    class SndKernel
    {
    public:
        // Which list holds a sound (SndBase::listId).
        enum ListId : std::uint8_t { kNoList = 0, kPlaying = 1, kChannelless = 2, kPending = 3 };
        static constexpr int kHandleBuckets = 32;
        static constexpr int kHandleBlock = 29;
        static constexpr float kBatchSeconds = 0.04f;
        static constexpr std::int32_t kYoungMs = 200;
        static constexpr float kSameFileFactor = 1.3f;

        SndKernel();
        ~SndKernel();
        SndKernel(const SndKernel&) = delete;
        SndKernel& operator=(const SndKernel&) = delete;

        // 0 success, 1 no option "Sound", 2 the last name tried has no plugin, 3 the last driver tried failed.
        int Init(AppCore* application, std::uint32_t driverFlags);
        void Shutdown();
        void Update(float dt);

        // False for a sound already in one of the lists: it is never linked into a second.
        bool Submit(SndBase* sound);
        bool StartOnChannel(SndBase* sound);
        bool AddChannelless(SndBase* sound);
        void Demote(SndBase* sound);

        void Register(SndBase* sound);
        void Unregister(SndBase* sound);
        SndBase* Find(std::uint32_t handle) const;
        // Out of its list, then out of the handle table.
        void Unlink(SndBase* sound);
        void DeleteSound(SndBase* sound);
        void DeleteSoundsOf(Sound* frontEnd);
        void DeleteAllSounds();

        void SetListener(Microphone* microphone);
        void ClearListener(Microphone* microphone);
        Microphone* GetListener() const { return m_listener; }

        bool GetSoundFormat(std::int32_t out[4], const PooledString& fileName, const PooledString& baseName);
        // A file of the sound through the decoded-sound cache, its length and rate recorded; null when it fails.
        SndFile* OpenFile(SndBase* sound);

        // A ranks before B: higher priority, or at equal priority a smaller importance × squared distance.
        static bool RanksBefore(const SndBase* a, const SndBase* b);
        static bool SameFile(const SndBase* a, const SndBase* b);
        // The channel-stealing step of a pass when channels are short.
        void MergeCandidates(SndList& target, int kept, SndList& source);

        static void OnDriverEvent(int kind, void* item, void* userData);

        SndDriver* GetDriver() const { return m_driver; }
        const SoundSettings& GetSettings() const { return m_settings; }
        int GetChannelLimit() const { return m_channelLimit; }
        std::uint16_t GetCaps() const { return m_caps; }
        float GetAccumulatedTime() const { return m_accumulated; }
        SoundCache* GetCache() const { return m_cache.get(); }
        SndList& Playing() { return m_playing; }
        SndList& Channelless() { return m_channelless; }
        SndList& Pending() { return m_pending; }
        SndBase* GetLastRegistered() const { return m_lastRegistered; }
        // Entries of a bucket's blocks, for inspection: the count of each block in order.
        int BucketBlockCounts(int bucket, int* counts, int most) const;

        // The next handle from the process-wide counter; 0 without a kernel.
        static std::uint32_t NextHandle();
        static SndKernel* Get();

    private:
        struct HandleBlock
        {
            HandleBlock* next = nullptr;
            int count = 0;
            SndBase* entries[kHandleBlock] = {};
        };

        SndList& ListOf(std::uint8_t id);
        // Becoming channel-less when a sound cannot play now (Submit's rule): deleted when it cannot.
        bool ParkOrDelete(SndBase* sound);
        // The short-channels rule: channel-less when Transient or long enough, else deleted.
        void ParkShortOrDelete(SndBase* sound);
        void PlaceCandidate(SndList& target, int kept, SndBase* sound);
        void DropLast(SndList& target);
        void ChannelFinished(SndChannel* channel);
        void FileFinished(const SndFinishedFile& record);
        void FreeHandleTable();

        SoundSettings m_settings;
        SndDriver* m_driver = nullptr;
        Microphone* m_listener = nullptr;
        float m_accumulated = 0.0f;
        bool m_listenerChanged = false;
        std::unique_ptr<SoundSourceList> m_sources;
        std::unique_ptr<SoundCache> m_cache;
        std::int32_t m_channelLimit = 1;
        SndList m_playing;
        SndList m_channelless;
        SndList m_pending;
        SndBase* m_lastRegistered = nullptr;
        std::uint32_t m_lastHandle = 0;
        HandleBlock* m_buckets[kHandleBuckets] = {};
        std::uint16_t m_caps = 0;
    };

    // What the caller keeps of a started kernel: its task. Releasing it deletes the task, which deletes the kernel.
    class SoundCoreTask;
    struct SoundCoreHolder
    {
        SoundCoreHolder() = default;
        ~SoundCoreHolder() { Release(); }
        SoundCoreHolder(const SoundCoreHolder&) = delete;
        SoundCoreHolder& operator=(const SoundCoreHolder&) = delete;
        void Release();

        SoundCoreTask* task = nullptr;
    };

    class SoundCoreTask : public Task
    {
    public:
        explicit SoundCoreTask(SndKernel* kernel);
        ~SoundCoreTask() override;
        bool Start(AppCore* core) override;
        int Update(float dt) override;
        // Deletes the kernel, with every sound and the driver.
        void Stop() override;
        SndKernel* GetKernel() const { return m_kernel; }

    private:
        SndKernel* m_kernel;
    };

    // False when a kernel exists already or the driver does not start (the kernel is then deleted). initResult, when
    // given, receives SndKernel::Init's result (-1 when a kernel exists already).
    bool StartSoundKernel(SoundCoreHolder& holder, AppCore* application, std::uint32_t driverFlags,
                          int* initResult = nullptr);
}
