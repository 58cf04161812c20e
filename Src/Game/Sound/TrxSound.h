#pragma once
// The game's one entry point to the engine's sound: it starts the sound kernel, owns the Sound front end and the
// listener, turns short sound names into resource paths ("Sound/<name>", a definition unless the name has a
// sound extension), plays 2-D, positioned, object-attached and polyline sounds, and calls back when a sound it
// started has ended. Without a kernel every operation does nothing and answers 0: the game runs silent.
#include "Game/Sim/SimInterfaces.h"
#include "Qov/SoundCore/Sound.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qov {
class Microphone;
class Particle;
class ResourceDatabase;
struct AppCore;
struct SoundCoreHolder;
} // namespace Qov

namespace Trellan {

// Called with the handle of a sound that ended.
class TrxSoundCallback {
public:
    virtual ~TrxSoundCallback() = default;
    virtual void Call(std::uint32_t handle) = 0;
};

// The simulation's sounds over the world sound's front end and the application's resource database.
class TrxSimSoundFrontEnd : public SimSoundFrontEnd {
public:
    TrxSimSoundFrontEnd(Qov::Sound* sound, Qov::ResourceDatabase* database) : m_sound(sound), m_database(database) {}
    bool QueryFrequency(const char* name, float& hz) override;
    int Create2D(const char* name) override;
    int Create3D(const char* name) override;
    void SetPosition(int handle, SimVec3 scenePosition) override;
    void SetGain(int handle, float gain) override;
    void SetFrequency(int handle, int hz) override;
    void SetFadeIn(int handle, int ms) override;
    bool Play(int handle, int flags) override;
    void Release(int handle) override;
    void Stop(int handle, int fadeOutMs) override;
    void Destroy(int handle) override;

private:
    Qov::Sound* m_sound;
    Qov::ResourceDatabase* m_database;
};

class TrxSound : public Qov::SoundObserver {
public:
    TrxSound();
    ~TrxSound() override;
    TrxSound(const TrxSound&) = delete;
    TrxSound& operator=(const TrxSound&) = delete;

    // The world sound, or null.
    static TrxSound* Get();

    // Starts the kernel on the application's options, makes the listener (under listenerParent, or a root node
    // of its own the host places), loads the simulation's sound table. Always true: without a kernel the game
    // runs silent. One log line says which. driverFlags 1 asks the driver for its environment extension, as the
    // game does.
    bool Init(Qov::AppCore* application, Qov::Particle* listenerParent, const char* databaseName = "Data",
              std::uint32_t driverFlags = 1);
    // The line Init logged.
    const std::string& GetStartLine() const { return m_startLine; }

    std::uint32_t Play2D(const char* name, bool looping, int fadeInMs, std::shared_ptr<TrxSoundCallback> callback);
    std::uint32_t Play3D(const char* name, const Qov::Vector3& position, bool looping, int fadeInMs,
                         std::shared_ptr<TrxSoundCallback> callback);
    std::uint32_t PlayAtObject(Qov::Particle* node, const char* name, std::uint32_t playFlags, int startDelayMs);
    std::uint32_t PlayPolyline(const char* name, const Qov::Vector3* points, int count, bool looping, int fadeInMs,
                               int addedSources, float minimumAngle, std::shared_ptr<TrxSoundCallback> callback);
    // Forgets the sound's callbacks (not called), then fades it out, or destroys it at once.
    void StopSound(std::uint32_t handle, int fadeOutMs);

    void OnSoundStopped(std::uint32_t handle, const Qov::PooledString* name, std::int32_t remainingMs) override;
    void OnSoundFinished(std::uint32_t handle, const Qov::PooledString* name) override;

    // The resource path a play operation uses for a name (null when it does not fit a path).
    static Qov::PooledString SoundPath(const char* name, bool positioned);

    Qov::Sound* GetSound() const { return m_sound.get(); }
    Qov::Microphone* GetListener() const { return m_listener; }
    Qov::ResourceDatabase* GetDatabase() const { return m_database; }
    int PendingCallbacks() const { return int(m_pending.size()); }

private:
    struct Pending {
        std::uint32_t handle;
        std::shared_ptr<TrxSoundCallback> callback;
    };
    // Fade-in, play, and the callback; releases the sound when it does not start.
    std::uint32_t Start(std::uint32_t handle, std::uint32_t flags, int fadeInMs,
                        std::shared_ptr<TrxSoundCallback> callback);

    std::unique_ptr<Qov::SoundCoreHolder> m_holder;
    std::unique_ptr<Qov::Sound> m_sound;
    std::vector<Pending> m_pending;
    Qov::Microphone* m_listener = nullptr;
    Qov::ResourceDatabase* m_database = nullptr;
    std::unique_ptr<TrxSimSoundFrontEnd> m_simFrontEnd;
    std::string m_startLine;
};

// The simulation's observer of the sound front end: it forgets the handles of sounds that ended and stops the
// simulation's sounds when the front end goes. One process-wide instance.
class SimSndObserver : public Qov::SoundObserver {
public:
    static SimSndObserver& Instance();
    void OnSubjectDestroyed() override;
    void OnSoundStopped(std::uint32_t handle, const Qov::PooledString* name, std::int32_t remainingMs) override;
    void OnSoundFinished(std::uint32_t handle, const Qov::PooledString* name) override;
};

} // namespace Trellan
