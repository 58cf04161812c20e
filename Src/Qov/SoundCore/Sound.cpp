/*
 * Ties observers to their subject and passes sound events on to them. The link has two sides, the
 * registration in the subject and the observer's subject pointer, and whichever object dies first
 * undoes both.
 */
#include "Qov/SoundCore/Sound.h"

#include "Qov/SoundCore/SndKernel.h"

#include <vector>

namespace Qov
{
    SoundObserver::~SoundObserver()
    {
        if (subject)
            subject->Detach(this);
    }

    Sound::~Sound()
    {
        // Runs while the observers are still registered, so they can hear of the sounds deleted
        // here.
        if (SndKernel* kernel = SndKernel::Get())
            kernel->DeleteSoundsOf(this);
        // Collected first, because removing entries while iterating would disturb the walk.
        std::vector<SoundObserver*> observers;
        for (auto it = Registrations().Begin(); !it.IsEnd(); it.Next())
            if (it->active)
                observers.push_back(it->observer);
        for (SoundObserver* observer : observers)
        {
            Remove(observer);
            // Cleared before the callback, so an observer that deletes itself there does not call
            // Detach on a dying subject.
            observer->subject = nullptr;
            observer->OnSubjectDestroyed();
        }
    }

    void Sound::Attach(SoundObserver* observer, std::int32_t priority)
    {
        if (observer)
            Add(observer, priority);
    }

    void Sound::Attach(SoundObserver* observer)
    {
        if (!observer)
            return;
        observer->subject = this;
        Attach(observer, 0);
    }

    void Sound::Detach(SoundObserver* observer)
    {
        if (!observer)
            return;
        // Clears the pointer even if the observer was not registered here.
        observer->subject = nullptr;
        Remove(observer);
    }

    bool Sound::IsAttached(SoundObserver* observer) { return IsActive(observer); }

    void Sound::NotifyStarted(std::uint32_t handle, const PooledString* fileName)
    {
        Notify([&](SoundObserver& o) { o.OnSoundStarted(handle, fileName); });
    }

    void Sound::NotifyStopped(std::uint32_t handle, const PooledString* fileName, std::int32_t remainingMs)
    {
        Notify([&](SoundObserver& o) { o.OnSoundStopped(handle, fileName, remainingMs); });
    }

    void Sound::NotifyFinished(std::uint32_t handle, const PooledString* fileName)
    {
        Notify([&](SoundObserver& o) { o.OnSoundFinished(handle, fileName); });
    }

    void Sound::NotifyData(int id, const void* data)
    {
        Notify([&](SoundObserver& o) { o.OnSoundData(std::uint32_t(id), data); });
    }
}
