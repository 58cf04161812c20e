#pragma once
// The sounds a level object carries, one entry per "Sound" item of its definition: ambience looping while the
// object exists, one-shot sounds after random pauses, sounds whose pitch follows the object's speed, timed
// sequences, and sounds switched by named events. Each plays as a positional sound hung on the object (or on one
// of its attachment points), so it follows the object. The registry hears from the sound front end when one of
// its sounds ends.
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/SoundCore/Sound.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Trellan {

class TrxObject;

struct EventSoundEntry {
    enum Mode : int32_t { kRandom = 0, kLoop = 1, kFrequency = 2, kEvent = 3, kKeys = 4 };

    // Reads one "Sound" item; a value-less item gives an entry without names, which never plays.
    void Load(const Qov::ConfigNode& item);

    int32_t handle = -1;
    std::vector<Qov::PooledString> names;
    int32_t mode = kLoop;
    float delay = 0.0f;
    float delayMin = 0.0f, delayMax = 0.0f;
    Qov::Vector3 position;
    Qov::Quaternion orientation{0.0f, 0.0f, 0.0f, 1.0f};
    Qov::PooledString attachment;
    Qov::PooledString event;
    float normalSpeed = 0.0f;
    int32_t baseFrequency = 0;
    int32_t currentFrequency = 0;
    bool followsSpeed = false;
    float speedThreshold = -1.0f;
    float orientationThreshold = 1.0f;
    std::vector<std::pair<float, float>> keys;
    int32_t keyIndex = -1;
    bool loopKeys = false;
};

class ObjSndRegistry : public Qov::SoundObserver {
public:
    ObjSndRegistry() = default;
    ~ObjSndRegistry() override;

    void Add(const EventSoundEntry& entry) { entries.push_back(entry); }
    // One frame of every entry, in order, for the owning object.
    void Update(TrxObject& owner);
    void UpdateEntry(EventSoundEntry& entry, TrxObject& owner);
    // Starts or stops the event entries bound to the event.
    void Switch(TrxObject& owner, const Qov::PooledString& event, bool start, bool immediate);
    // Every playing entry fades out over the time given; the handles are forgotten.
    void StopAll(int fadeMs);
    // Registration with the world sound's front end.
    void SetActive(bool on);
    bool IsActive() const { return active; }

    void OnSoundStopped(std::uint32_t handle, const Qov::PooledString* name, std::int32_t remainingMs) override;
    void OnSoundFinished(std::uint32_t handle, const Qov::PooledString* name) override;

    std::vector<EventSoundEntry> entries;

private:
    // Plays one of the entry's names on the object; false when nothing started.
    bool StartEntry(EventSoundEntry& entry, TrxObject& owner, std::uint32_t flags, int startDelayMs,
                    bool placeAlways);

    bool active = false;
};

} // namespace Trellan
