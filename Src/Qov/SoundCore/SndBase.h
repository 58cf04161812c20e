#pragma once
// A sound as the kernel keeps it: its state word, the chain of files it plays, the channel it plays on (or none,
// while it goes on silently), and the virtual operations through which the kernel and the front end drive it.
// Sounds are owned by the kernel and deleted through SndKernel::DeleteSound; callers only ever hold handles.

#include "Qov/KernelStandard/Containers/ListNode.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>

namespace Qov
{
    class Snd3D;
    class SndChannel;
    class SndFile;
    class Sound;
    struct BufferEnvironment;

    // The state word of a sound.
    struct SoundStateFlags
    {
        enum : std::uint32_t
        {
            Is3D = 0x1,
            FadeInPending = 0x2,
            Looping = 0x10,
            FixedParameters = 0x20,
            Transient = 0x40,
            StartNow = 0x80,
            InRange = 0x100,
            OutOfRange = 0x200,
            NoLoop = 0x400,
            SelfPositioned = 0x800,
            SharedEffects = 0x1000,
            FrequencyControl = 0x2000,
            NoEnvironment = 0x4000,
            GroupMaster = 0x8000,
            No3DProcessing = 0x10000,
            Unannounced = 0x10000000,
            Paused = 0x20000000,
            Started = 0x40000000,
        };
    };

    class SndBase : public IListNode
    {
    public:
        // Below this many milliseconds left a sound is not worth keeping without a channel.
        static constexpr std::uint32_t kMinimumRemainingMs = 500;
        static constexpr std::uint32_t kUnknownLength = 0xFFFFFFFFu;

        // A new handle from the kernel's counter (0 without a kernel), state No3DProcessing.
        SndBase();
        // A copy of another sound's settings: new handle, no owner, no files, channels or effects.
        explicit SndBase(const SndBase& other);
        SndBase& operator=(const SndBase&) = delete;
        virtual ~SndBase();

        virtual void SetGain(float gain);
        virtual void Begin(SndFile* file);
        virtual void SetPaused(bool paused);
        virtual bool Stop(int fadeMs);
        virtual void SetStartDelay(int ms);
        virtual void UpdateListenerDistance(const Vector3* listener);
        virtual float GetListenerDistanceSq();
        // The pass of the kernel: false when the sound is to be deleted.
        virtual bool Update(float accumulatedSeconds, const Vector3* listener, bool listenerChanged);
        virtual void SetPriority(int priority);
        virtual void SetNo3D(bool off);
        virtual bool SetFrequency(int hz);
        virtual bool SetBufferEnvironment(const BufferEnvironment* record);
        virtual bool GetBufferEnvironment(BufferEnvironment* record);
        virtual void GetGroup(const std::uint32_t** handles, int* count);

        // Ends the sound: the clean-up, then its storage goes (a scene node drops the kernel's reference).
        virtual void Delete();
        virtual Snd3D* As3D() { return nullptr; }

        // Frees the channels and restarts the age, ready to go on without a channel; false when there is nothing
        // to advance (no file and no group).
        bool PrepareChannelless();
        // Milliseconds left to play: the largest value for a looping sound or one whose length is not known.
        std::uint32_t GetRemainingTime() const;
        // The channel's rate, else the stored one, else the file's.
        int GetFrequency() const;
        // Skips frames from the head of the chain (a start offset).
        void Seek(std::int64_t frames);
        // Adds or overwrites a record of the effect block.
        void SetEffectRecord(std::int32_t type, const void* data, std::int32_t size);
        // The effect record of a type, or null.
        const std::uint8_t* FindEffectRecord(std::int32_t type, std::int32_t* size) const;
        bool HasEffectRecords() const;

        // Frees the fading channel: its file is taken off and closed with its chain.
        void FreeFadingChannel();
        // Closes and deletes a file with the files chained after it, telling the owner of lent data.
        void CloseChain(SndFile* head);
        // The clean-up that every way of ending a sound runs once: observers told, channels freed, list and
        // handle table left, files closed, effects freed.
        void CleanUp();

        std::uint32_t handle = 0;
        Sound* owner = nullptr;
        std::uint32_t state = SoundStateFlags::No3DProcessing;
        PooledString fileName;
        PooledString baseName;
        SndFile* file = nullptr;
        std::int32_t startOffset = 0;
        std::int32_t age = 1000;
        std::int32_t length = -1;
        std::int32_t fadeInTime = 0;
        float gain = 1.0f;
        std::int32_t priority = 0;
        float listenerDistanceSq = 0.0f;
        float importance = 1.0f;
        std::int32_t startDelay = 0;
        std::int32_t frequency = 0;
        std::int32_t fileRate = 0;
        std::uint8_t* effects = nullptr;
        SndChannel* channel = nullptr;
        SndChannel* fadingChannel = nullptr;

        // The kernel list that holds the sound (SndKernel::ListId).
        std::uint8_t listId = 0;

        bool Has(std::uint32_t bits) const { return (state & bits) != 0; }

    protected:
        // The channel-less advance shared by every kind of sound.
        bool AdvanceChannelless(float accumulatedSeconds);

    private:
        bool m_cleanedUp = false;
    };

    // A sound without position.
    class Snd2D : public SndBase
    {
    public:
        Snd2D() = default;
        explicit Snd2D(const Snd2D& other) : SndBase(other) {}
        ~Snd2D() override;
        bool Update(float accumulatedSeconds, const Vector3* listener, bool listenerChanged) override;
    };
}
