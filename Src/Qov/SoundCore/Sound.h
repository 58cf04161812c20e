#pragma once
// The sound front end as a subject: whoever creates sounds through a Sound hears, through its observers, when each
// of them starts, stops or finishes. Every sound ends with exactly one of stopped and finished, unless it was
// released or is Unannounced; started comes first.

#include "Qov/KernelStandard/Containers/ObserverSubject.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/SoundCore/SoundDataOwner.h"

#include <cstdint>

namespace Qov
{
    class Sound;

    class SoundObserver
    {
    public:
        SoundObserver() = default;
        SoundObserver(const SoundObserver&) = delete;
        SoundObserver& operator=(const SoundObserver&) = delete;
        // Detaches itself from its subject.
        virtual ~SoundObserver();

        // The subject is being destroyed; the subject pointer is already cleared.
        virtual void OnSubjectDestroyed() {}
        virtual void OnSoundStarted(std::uint32_t, const PooledString*) {}
        // remainingMs: -1 for a looping sound, the length for one that never started.
        virtual void OnSoundStopped(std::uint32_t, const PooledString*, std::int32_t) {}
        virtual void OnSoundFinished(std::uint32_t, const PooledString*) {}
        virtual void OnSoundData(std::uint32_t, const void*) {}

        Sound* subject = nullptr;
    };

    class Sound : public ObserverSubject<SoundObserver>, public SoundDataOwner
    {
    public:
        Sound() = default;
        // Deletes every sound it owns (their observers told), then tells each observer it is gone.
        ~Sound() override;

        // Registration by priority; does not set the observer's subject.
        virtual void Attach(SoundObserver* observer, std::int32_t priority);
        virtual void Detach(SoundObserver* observer);
        virtual bool IsAttached(SoundObserver* observer);
        // What callers use: subject set, priority 0.
        void Attach(SoundObserver* observer);

        void NotifyStarted(std::uint32_t handle, const PooledString* fileName);
        void NotifyStopped(std::uint32_t handle, const PooledString* fileName, std::int32_t remainingMs);
        void NotifyFinished(std::uint32_t handle, const PooledString* fileName);
        void NotifyData(int id, const void* data) override;

        // The cone axis of every new positional sound.
        int coneAxis = -3;
    };
}
