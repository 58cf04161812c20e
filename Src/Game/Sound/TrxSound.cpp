/*
 * Connects the game to the sound front end: it starts the sound kernel, turns short names into
 * resource paths, plays 2D, positioned, object-bound and polyline sounds, and tells callers when
 * theirs end. The Play methods create a handle, set it up and, through Start, play it and file the
 * callback in m_pending, from which OnSoundFinished later takes it. The simulation uses the same
 * front end through an adapter and an observer of its own. Init comes first; until it succeeds in
 * starting the kernel, the Play methods return 0.
 */
#include "Game/Sound/TrxSound.h"

#include "Game/Sim/Sim.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/SoundCore/Microphone.h"
#include "Qov/SoundCore/SndDriver.h"
#include "Qov/SoundCore/SndKernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Trellan {

namespace {

// Set by the constructor, so the object created last is the one Get returns.
TrxSound* g_TrxSound = nullptr;

bool TrxSoundHasExtension(const char* name, const char* extension)
{
    const size_t ln = std::strlen(name);
    const size_t le = std::strlen(extension);
    // The length test comes first, so the index of the dot cannot fall below 0. For "a.WAV" and
    // "wav" it is 5 - 3 - 1 = 1, and case is ignored.
    return ln > le && name[ln - le - 1] == '.' && strcasecmp(name + ln - le, extension) == 0;
}

const char* TrxDriverName(Qov::SndDriver* driver)
{
    Qov::PluginFactory* factory = driver ? driver->Factory() : nullptr;
    return factory && factory->Name().Text() ? factory->Name().Text() : "none";
}

} // namespace

// ---- the simulation's front end

bool TrxSimSoundFrontEnd::QueryFrequency(const char* name, float& hz)
{
    std::int32_t format[4] = {};
    // On failure `hz` keeps the caller's value.
    if (!m_sound->GetSoundFormat(format, Qov::PooledString(name), m_database))
        return false;
    hz = float(format[1]);
    return true;
}

// The name goes on as it is: SoundPath's folder and extension are not added for the simulation.
int TrxSimSoundFrontEnd::Create2D(const char* name)
{
    return int(m_sound->Create2D(Qov::PooledString(name), m_database));
}

int TrxSimSoundFrontEnd::Create3D(const char* name)
{
    return int(m_sound->Create3D(Qov::PooledString(name), m_database));
}

void TrxSimSoundFrontEnd::SetPosition(int handle, SimVec3 p)
{
    const Qov::Vector3 at(p.x, p.y, p.z);
    m_sound->SetPosition(std::uint32_t(handle), &at);
}

void TrxSimSoundFrontEnd::SetGain(int handle, float gain) { m_sound->SetGain(std::uint32_t(handle), gain); }
void TrxSimSoundFrontEnd::SetFrequency(int handle, int hz) { m_sound->SetFrequency(std::uint32_t(handle), hz); }
void TrxSimSoundFrontEnd::SetFadeIn(int handle, int ms) { m_sound->SetFadeIn(std::uint32_t(handle), ms); }
bool TrxSimSoundFrontEnd::Play(int handle, int flags) { return m_sound->Play(std::uint32_t(handle), std::uint32_t(flags)); }
void TrxSimSoundFrontEnd::Release(int handle) { m_sound->Release(std::uint32_t(handle)); }
void TrxSimSoundFrontEnd::Stop(int handle, int fadeOutMs) { m_sound->Stop(std::uint32_t(handle), fadeOutMs); }
void TrxSimSoundFrontEnd::Destroy(int handle) { m_sound->Destroy(std::uint32_t(handle)); }

// ---- the simulation's observer

SimSndObserver& SimSndObserver::Instance()
{
    // One observer serves the whole program, so it outlives the front end that Init attaches it
    // to.
    static SimSndObserver observer;
    return observer;
}

void SimSndObserver::OnSubjectDestroyed() { SimSound_StopAll(); }

void SimSndObserver::OnSoundStopped(std::uint32_t handle, const Qov::PooledString*, std::int32_t)
{
    SimSound_OnSoundEnded(int(handle));
}

void SimSndObserver::OnSoundFinished(std::uint32_t handle, const Qov::PooledString*)
{
    SimSound_OnSoundEnded(int(handle));
}

// ---- the world sound

TrxSound::TrxSound() { g_TrxSound = this; }

TrxSound::~TrxSound()
{
    // The simulation stops using the front end before it goes; its observer then only clears its table.
    if (m_simFrontEnd)
        SimSound_SetFrontEnd(nullptr);
    // The sounds' ends reach this observer while the front end goes: the callbacks are dropped, not called.
    std::vector<Pending> dropped;
    // Emptying the list before the front end goes leaves OnSoundFinished nothing to call. The
    // callbacks themselves live until the destructor's body ends.
    dropped.swap(m_pending);
    m_sound.reset();
    if (m_listener) {
        m_listener->Release();
        m_listener = nullptr;
    }
    // The kernel's holder goes after the front end and the listener, which were created while it
    // was running.
    m_holder.reset();
    // A TrxSound created later may have taken the place, and then must keep it.
    if (g_TrxSound == this)
        g_TrxSound = nullptr;
}

TrxSound* TrxSound::Get() { return g_TrxSound; }

// Returns true even when the kernel does not start, so a machine without sound does not stop the
// game. m_sound then stays null, which the Play methods and StopSound check.
bool TrxSound::Init(Qov::AppCore* application, Qov::Particle* listenerParent, const char* databaseName,
                    std::uint32_t driverFlags)
{
    Qov::LogSource* log = Qov::Log::GetSource("Sound");
    m_holder = std::make_unique<Qov::SoundCoreHolder>();
    int result = 0;
    if (!Qov::StartSoundKernel(*m_holder, application, driverFlags, &result)) {
        char line[160];
        std::snprintf(line, sizeof line, "Sound: the sound kernel does not start (Init %d): the game runs silent",
                      result);
        m_startLine = line;
        Qov::Log::Print(log, "%s\n", line);
        m_holder.reset();
        return true;
    }
    m_database = Qov::FindResourceDatabase(Qov::PooledString(databaseName ? databaseName : "Data"));
    m_sound = std::make_unique<Qov::Sound>();
    // Without this registration the callbacks in m_pending would not be called.
    m_sound->Attach(this);

    m_listener = new Qov::Microphone();
    m_listener->MakeListener();
    // The parent holds a reference of its own; ours is the creation's.
    if (listenerParent)
        listenerParent->AddChild(m_listener);

    Qov::SndKernel* kernel = Qov::SndKernel::Get();
    const Qov::SoundSettings& settings = kernel->GetSettings();
    char line[256];
    // The bit depth is computed from bytes, so 2 bytes per sample print as 16-bit. A channel count
    // other than 1 is reported as stereo.
    std::snprintf(line, sizeof line, "Sound: driver %s, %d channels, output %d Hz, %d-bit, %s",
                  TrxDriverName(kernel->GetDriver()), kernel->GetChannelLimit(),
                  int(settings.output.rate), int(settings.output.bytesPerSample * 8),
                  settings.output.channels == 1 ? "mono" : "stereo");
    m_startLine = line;
    Qov::Log::Print(log, "%s\n", line);

    // The adapter keeps a plain pointer to m_sound, which is why the destructor takes it away from
    // the simulation before resetting the front end.
    m_simFrontEnd = std::make_unique<TrxSimSoundFrontEnd>(m_sound.get(), m_database);
    SimSound_SetFrontEnd(m_simFrontEnd.get());
    SimSound_Load();
    m_sound->Attach(&SimSndObserver::Instance());
    return true;
}

// Puts the name under "Sound" and adds ".sound" unless it has a known extension: "rain" becomes
// "rain.sound" there, and "rain.wav" stays. An mp3 is accepted for 2D sounds alone; positioned,
// "rain.mp3" becomes "rain.mp3.sound". An empty name or a path that does not fit gives a null
// string.
Qov::PooledString TrxSound::SoundPath(const char* name, bool positioned)
{
    if (!name || !*name)
        return Qov::PooledString();
    char path[Qov::kMaxPath] = "Sound";
    if (!Qov::PathAppend(path, name))
        return Qov::PooledString();
    const bool named = TrxSoundHasExtension(name, "wav") || TrxSoundHasExtension(name, "sound") ||
                       (!positioned && TrxSoundHasExtension(name, "mp3"));
    if (!named) {
        // Room for the six characters of ".sound" and the terminating zero.
        if (std::strlen(path) + 7 > sizeof path)
            return Qov::PooledString();
        std::strcat(path, ".sound");
    }
    return Qov::PooledString(path);
}

// Takes over a freshly created handle, and the caller must have checked m_sound. The fade is set
// before playing. If Play fails, the handle is released, 0 is returned and the callback is dropped
// without a call.
std::uint32_t TrxSound::Start(std::uint32_t handle, std::uint32_t flags, int fadeInMs,
                              std::shared_ptr<TrxSoundCallback> callback)
{
    if (fadeInMs != 0)
        m_sound->SetFadeIn(handle, fadeInMs);
    if (!m_sound->Play(handle, flags)) {
        m_sound->Release(handle);
        return 0;
    }
    if (callback)
        m_pending.push_back({handle, std::move(callback)});
    return handle;
}

std::uint32_t TrxSound::Play2D(const char* name, bool looping, int fadeInMs,
                               std::shared_ptr<TrxSoundCallback> callback)
{
    if (!m_sound)
        return 0;
    const std::uint32_t handle = m_sound->Create2D(SoundPath(name, false), m_database);
    if (!handle)
        return 0;
    // Bit 1 asks for looping; 2D sounds carry 8 as well, hence 9 or 8.
    return Start(handle, looping ? 9 : 8, fadeInMs, std::move(callback));
}

std::uint32_t TrxSound::Play3D(const char* name, const Qov::Vector3& position, bool looping, int fadeInMs,
                               std::shared_ptr<TrxSoundCallback> callback)
{
    if (!m_sound)
        return 0;
    const std::uint32_t handle = m_sound->Create3D(SoundPath(name, true), m_database);
    if (!handle)
        return 0;
    // Placed before it plays, so that it does not begin somewhere else.
    m_sound->SetPosition(handle, &position);
    return Start(handle, looping ? 1 : 0, fadeInMs, std::move(callback));
}

std::uint32_t TrxSound::PlayAtObject(Qov::Particle* node, const char* name, std::uint32_t playFlags,
                                     int startDelayMs)
{
    if (!m_sound)
        return 0;
    const std::uint32_t handle = m_sound->Create3D(SoundPath(name, true), m_database);
    if (!handle)
        return 0;
    // A sound that cannot be hung on the node is released instead of playing unattached.
    if (!m_sound->AttachToNode(handle, node, Qov::PooledString())) {
        m_sound->Release(handle);
        return 0;
    }
    if (startDelayMs != 0)
        m_sound->SetStartDelay(handle, startDelayMs);
    // No callback is filed: ObjSndRegistry learns of the end as an observer of the front end.
    return Start(handle, playFlags, 0, nullptr);
}

std::uint32_t TrxSound::PlayPolyline(const char* name, const Qov::Vector3* points, int count, bool looping,
                                     int fadeInMs, int addedSources, float minimumAngle,
                                     std::shared_ptr<TrxSoundCallback> callback)
{
    if (!m_sound)
        return 0;
    const std::uint32_t handle =
        m_sound->CreatePolyline(points, count, SoundPath(name, true), m_database, addedSources, minimumAngle);
    if (!handle)
        return 0;
    return Start(handle, looping ? 1 : 0, fadeInMs, std::move(callback));
}

void TrxSound::StopSound(std::uint32_t handle, int fadeOutMs)
{
    if (!m_sound)
        return;
    // Removed before the stop, so a sound its owner ends does not call that owner back.
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [handle](const Pending& p) { return p.handle == handle; }),
                    m_pending.end());
    // A fade of 0 destroys the sound at once; with 500, Stop fades it out, and Destroy follows
    // only if Stop reports failure.
    if (fadeOutMs == 0 || !m_sound->Stop(handle, fadeOutMs))
        m_sound->Destroy(handle);
}

// Stopped and finished count alike, and as the entry is erased at the first report, a second one
// for the same handle calls nobody.
void TrxSound::OnSoundStopped(std::uint32_t handle, const Qov::PooledString* name, std::int32_t)
{
    OnSoundFinished(handle, name);
}

void TrxSound::OnSoundFinished(std::uint32_t handle, const Qov::PooledString*)
{
    // Taken out first: a callback may play or stop sounds, which changes the list.
    std::vector<std::shared_ptr<TrxSoundCallback>> due;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->handle == handle) {
            due.push_back(std::move(it->callback));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    // `due` shares ownership, so a callback stays alive during its call even if its other owners
    // let go of it.
    for (auto& callback : due)
        callback->Call(handle);
}

} // namespace Trellan
