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
    class Particle;
    class Polygon;
    class ResourceDatabase;
    class Sound;
    struct Quaternion;
    struct Vector3;

    // How many copies of its source a polyline makes for the sounds asked and the angle between them, and the
    // separation angle it keeps.
    struct PolylineCopies
    {
        int copies = 0;
        float angle = 0.0f;
    };
    PolylineCopies CountPolylineCopies(int addedSounds, float angle);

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

        // Creation: the new sound's handle, 0 on failure. With a database the name is a sound definition or a
        // sound file resource of it; without one, the name is the sound file.
        std::uint32_t Create2D(const PooledString& name, ResourceDatabase* database);
        std::uint32_t CreateSound3D(const PooledString& name, ResourceDatabase* database, bool asPolylineSource);
        std::uint32_t Create3D(const PooledString& name, ResourceDatabase* database);
        std::uint32_t CreatePolyline(const Vector3* points, int count, const PooledString& name,
                                     ResourceDatabase* database, int addedSounds, float angle);
        // Makes the sound of handle the source of a polyline (copies of it spread along the points, at least
        // two) or of an area sound. The new group's handle; 0 for an unknown handle or too few points.
        std::uint32_t ConvertToPolyline(std::uint32_t handle, const Vector3* points, int count, int addedSounds,
                                        float angle);
        std::uint32_t CreateAreaPolygon(std::uint32_t handle, const Polygon* polygon, float maxBack, float maxFront);
        // The file format of a named sound: bytes a sample, rate, channels, length in frames.
        bool GetSoundFormat(std::int32_t out[4], const PooledString& name, ResourceDatabase* database);

        // Play flags: 1 loop, 2 fixed parameters, 4 transient, 8 start at once, 16 never loop, 32 frequency
        // follows the caller (no environment), 64 no environment.
        bool Play(std::uint32_t handle, std::uint32_t flags);
        bool Stop(std::uint32_t handle, int fadeMs);
        void Release(std::uint32_t handle);
        void Destroy(std::uint32_t handle);
        bool SetPaused(std::uint32_t handle, bool paused);
        void SetGain(std::uint32_t handle, float gain);
        void SetStartDelay(std::uint32_t handle, int ms);
        void SetFadeIn(std::uint32_t handle, int ms);
        bool SetFrequency(std::uint32_t handle, int hz);
        int GetFrequency(std::uint32_t handle);
        void SetPosition(std::uint32_t handle, const Vector3* position);
        void SetOrientation(std::uint32_t handle, const Quaternion* orientation);
        void SetVelocity(std::uint32_t handle, const Vector3* velocity);
        void SetDistances(std::uint32_t handle, float minimum, float maximum, bool cutOut);
        bool AttachToNode(std::uint32_t handle, Particle* node, const PooledString& attachment);

        // The cone axis of every new positional sound.
        int coneAxis = -3;
    };
}
