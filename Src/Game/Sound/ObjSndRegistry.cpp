/*
 * Fills sound entries from an object's definition and drives them frame by frame. An entry's
 * handle decides what UpdateEntry does: -1 means nothing is playing and a start is chosen by mode,
 * while another value names a sound to pause, retune or find ended. Event entries wait for Switch
 * instead. Starts go through TrxSound::PlayAtObject, and the end callbacks put the handle back to
 * -1, which lets the next Update start the entry again. Without a world sound, nothing starts.
 */
#include "Game/Sound/ObjSndRegistry.h"

#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Sim/Sim.h"
#include "Game/Sound/SoundRandom.h"
#include "Game/Sound/TrxSound.h"

#include <cmath>
#include <cstring>

namespace Trellan {

namespace {

// Seconds as a data file gives them: anything not a number, or beyond a day, is taken as none or as a day.
float SaneSeconds(float seconds)
{
    // Written as a negated test so that NaN, which fails each comparison, also becomes 0.
    if (!(seconds > 0.0f))
        return 0.0f;
    return seconds < 86400.0f ? seconds : 86400.0f;
}

// Clamps again because a delay divided by the speed factor can grow past a day. The largest
// result, 86400000, fits an int32; 0.25 s gives 250.
int32_t DelayMilliseconds(float seconds) { return static_cast<int32_t>(std::floor(SaneSeconds(seconds) * 1000.0f)); }

// A pair of floats; a single number is both.
bool ReadPair(const Qov::ConfigNode& node, const char* key, float& first, float& second)
{
    // Both outputs stay untouched when the key is missing or holds no number, and Load relies on
    // that to keep earlier values.
    const Qov::ConfigNode* value = FindKey(node, key);
    if (!value)
        return false;
    float pair[2] = {0.0f, 0.0f};
    const int n = ReadFloats(*value, pair, 2);
    if (n <= 0)
        return false;
    first = SaneSeconds(pair[0]);
    second = SaneSeconds(n >= 2 ? pair[1] : pair[0]);
    return true;
}

// Divisor for delays: at factor 2 a pause of 3 s lasts 1.5 s. Zero, negative and non-finite
// factors count as 1, so the division has a usable divisor.
float SpeedFactor()
{
    const float factor = Sim_GetSpeedFactor();
    return factor > 0.0f && std::isfinite(factor) ? factor : 1.0f;
}

// Null both without a world sound and when the sound kernel did not start, so callers have to
// check.
Qov::Sound* FrontEnd()
{
    TrxSound* world = TrxSound::Get();
    return world ? world->GetSound() : nullptr;
}

} // namespace

void EventSoundEntry::Load(const Qov::ConfigNode& item)
{
    *this = EventSoundEntry();
    if (item.GetKind() == Qov::ConfigValueKind::String) {
        const Qov::PooledString first = item.ToString();
        if (!first.IsNull() && !first.IsEmpty())
            names.push_back(first);
    }
    Qov::PooledString modifier;
    if (ReadString(item, "Modifier", modifier) && !modifier.IsNull()) {
        const char* m = modifier.Text();
        mode = !std::strcmp(m, "Random")      ? kRandom
               : !std::strcmp(m, "Frequency") ? kFrequency
               : !std::strcmp(m, "Event")     ? kEvent
               : !std::strcmp(m, "Keys")      ? kKeys
                                              : kLoop;
    }
    // The first wait is drawn once, here: 2 and 4 with a draw of 0.5 give 3 s. The same two fields
    // then take "Delay"; if that key gives no number, the initial range also serves for the later
    // pauses.
    if (ReadPair(item, "InitialDelay", delayMin, delayMax))
        delay = delayMin + SoundRandomUnit() * (delayMax - delayMin);
    ReadPair(item, "Delay", delayMin, delayMax);
    // Set before "ChgFreq" is read, so that the key has the last word over the mode's default.
    followsSpeed = mode == kFrequency;
    ReadBool(item, "ChgFreq", followsSpeed);
    ReadFloat(item, "ChkSpeed", speedThreshold);
    ReadFloat(item, "ChkOrientation", orientationThreshold);
    ReadFloat(item, "NormalSpeed", normalSpeed);
    ReadVector(item, "Position", position);
    if (const Qov::ConfigNode* turn = FindKey(item, "Orientation"))
        turn->GetRotation(orientation);
    ReadString(item, "Attachment", attachment);
    ReadString(item, "Event", event);
    ReadBool(item, "LoopKeys", loopKeys);
    if (mode == kKeys) {
        // A zero pause fills the list first, so it is not empty even without a "Delay" child. The
        // first child replaces it and later ones are appended: two children give two keys, not
        // three.
        keys.assign(1, {0.0f, 0.0f});
        keyIndex = 0;
        if (const Qov::ConfigNode* list = FindKey(item, "Keys")) {
            const Qov::PooledString delayKey("Delay");
            bool first = true;
            for (const Qov::ConfigNode* child : list->Children()) {
                if (child->GetName() != delayKey.Handle())
                    continue;
                float pair[2] = {0.0f, 0.0f};
                const int n = ReadFloats(*child, pair, 2);
                const std::pair<float, float> key{SaneSeconds(pair[0]), SaneSeconds(n >= 2 ? pair[1] : pair[0])};
                if (first)
                    keys[0] = key;
                else
                    keys.push_back(key);
                first = false;
            }
        }
    }
    const Qov::PooledString variationKey("Variation");
    // Variations join the item's own string, so an item with a name and two variations offers
    // StartEntry three names.
    for (const Qov::ConfigNode* child : item.Children())
        if (child->GetName() == variationKey.Handle() && child->GetKind() == Qov::ConfigValueKind::String) {
            const Qov::PooledString name = child->ToString();
            if (!name.IsNull() && !name.IsEmpty())
                names.push_back(name);
        }
}

ObjSndRegistry::~ObjSndRegistry()
{
    // The front end must not keep a pointer to a registry that is gone.
    if (subject)
        subject->Detach(this);
}

void ObjSndRegistry::SetActive(bool on)
{
    if (on == active)
        return;
    // Remembered even when there is no front end to attach to; Switch goes by this flag, not by
    // the registration.
    active = on;
    if (on) {
        if (Qov::Sound* sound = FrontEnd())
            sound->Attach(this);
    } else if (subject) {
        subject->Detach(this);
    }
}

void ObjSndRegistry::Update(TrxObject& owner)
{
    for (EventSoundEntry& entry : entries)
        UpdateEntry(entry, owner);
}

// The entry must have at least one name, which both callers check first. `placeAlways` applies the
// entry's position and orientation even on an attachment point; otherwise they count only when the
// sound hangs on the object itself.
bool ObjSndRegistry::StartEntry(EventSoundEntry& entry, TrxObject& owner, std::uint32_t flags, int startDelayMs,
                                bool placeAlways)
{
    TrxSound* world = TrxSound::Get();
    Qov::Sound* sound = world ? world->GetSound() : nullptr;
    if (!sound)
        return false;
    Qov::Particle* point = TrxObject::FindAttachmentPoint(&owner, entry.attachment);
    const size_t count = entry.names.size();
    size_t pick = 0;
    if (count >= 2) {
        // With three names a draw of 0.7 gives 2.1, so index 2. The check below catches a product
        // that float rounding lifts to the count itself.
        pick = static_cast<size_t>(SoundRandomUnit() * static_cast<float>(count));
        if (pick >= count)
            pick = count - 1;
    }
    const std::uint32_t handle =
        world->PlayAtObject(point ? point : &owner, entry.names[pick].Text(), flags, startDelayMs);
    if (handle < 1) {
        entry.handle = -1;
        return false;
    }
    entry.handle = static_cast<int32_t>(handle);
    if (placeAlways || !point) {
        sound->SetPosition(handle, &entry.position);
        sound->SetOrientation(handle, &entry.orientation);
    }
    return true;
}

void ObjSndRegistry::UpdateEntry(EventSoundEntry& entry, TrxObject& owner)
{
    if (entry.names.empty())
        return;
    Qov::Sound* sound = FrontEnd();
    // A sound still waiting out its start delay also has a handle, so the entry is not started a
    // second time meanwhile.
    if (entry.handle != -1) {
        bool mute = owner.IsPaused();
        if (!mute) {
            // Pausing keeps the handle and lets the sound go on later. The default threshold of -1
            // turns the speed test off; a threshold of 0 silences an object that stands still.
            if (entry.speedThreshold >= 0.0f && owner.GetSpeed() <= entry.speedThreshold)
                mute = true;
            else if (entry.orientationThreshold >= -1.0f && entry.orientationThreshold < 1.0f) {
                // The z of the object's rotated up axis.
                const float up = owner.GetOrientation().At(2, 2);
                // An upright object has 1 here and one tilted by 60 degrees 0.5, so a threshold of
                // 0.5 mutes from that tilt on. The default threshold of 1 lies outside the tested
                // range and turns the check off.
                mute = entry.orientationThreshold >= up;
            }
        }
        // A handle that names no sound any more ended while nobody listened (the registry was switched off):
        // the entry counts as ended and starts again by its mode.
        if (!sound || !sound->SetPaused(static_cast<std::uint32_t>(entry.handle), mute)) {
            entry.handle = -1;
            return;
        }
        if (entry.followsSpeed) {
            const int f = owner.AdjustFrequency(entry.baseFrequency, entry.normalSpeed);
            if (f != entry.currentFrequency) {
                entry.currentFrequency = f;
                sound->SetFrequency(static_cast<std::uint32_t>(entry.handle), f);
            }
        }
        return;
    }

    int startDelayMs = 0;
    bool looping = false;
    switch (entry.mode) {
    case EventSoundEntry::kRandom:
        startDelayMs = DelayMilliseconds(entry.delay);
        // This start uses the delay drawn earlier, and the next one is drawn now: 4 to 8 s with a
        // draw of 0.25 at speed factor 2 gives 2.5 s. The next start comes after the sound has
        // ended, so the pause runs from end to start.
        entry.delay = (entry.delayMin + SoundRandomUnit() * (entry.delayMax - entry.delayMin)) / SpeedFactor();
        break;
    case EventSoundEntry::kLoop:
        looping = true;
        break;
    case EventSoundEntry::kFrequency:
        break;
    case EventSoundEntry::kEvent:
        return;
    case EventSoundEntry::kKeys: {
        if (entry.keyIndex < 0 || entry.keys.empty())
            return;
        const auto& key = entry.keys[static_cast<size_t>(entry.keyIndex)];
        startDelayMs = DelayMilliseconds((key.first + SoundRandomUnit() * (key.second - key.first)) / SpeedFactor());
        // Moves on before the start is tried. After the last key the index returns to 0 when
        // looping; otherwise it becomes -1, which the check above takes as the end of the
        // sequence.
        ++entry.keyIndex;
        if (entry.keyIndex >= static_cast<int32_t>(entry.keys.size()))
            entry.keyIndex = entry.loopKeys ? 0 : -1;
        break;
    }
    default:
        return;
    }
    const std::uint32_t flags = (looping ? 1u : 0u) | (entry.followsSpeed ? 32u : 0u);
    if (!StartEntry(entry, owner, flags, startDelayMs, true))
        return;
    // StartEntry succeeds only with a front end, so `sound` is not null from here on.
    const auto handle = static_cast<std::uint32_t>(entry.handle);
    if (entry.followsSpeed) {
        // The sound's own frequency is the base for later adjustments. The first one is made at
        // once, so that the pitch does not wait for the next frame.
        entry.baseFrequency = entry.currentFrequency = sound->GetFrequency(handle);
        const int f = owner.AdjustFrequency(entry.baseFrequency, entry.normalSpeed);
        if (f != entry.currentFrequency) {
            entry.currentFrequency = f;
            sound->SetFrequency(handle, f);
        }
    }
    if (entry.mode == EventSoundEntry::kLoop)
        sound->SetFadeIn(handle, 1500);
}

void ObjSndRegistry::Switch(TrxObject& owner, const Qov::PooledString& event, bool start, bool immediate)
{
    if (!active)
        return;
    Qov::Sound* sound = FrontEnd();
    for (EventSoundEntry& entry : entries) {
        if (entry.mode != EventSoundEntry::kEvent || entry.names.empty() || entry.event != event)
            continue;
        // Starting an event that already has its sound does nothing, and neither does stopping one
        // without.
        if (entry.handle == -1 && start) {
            // Every start of the event waits the delay drawn when the entry was read.
            const int startDelayMs =
                entry.delay > 0.0f && !immediate ? DelayMilliseconds(entry.delay / SpeedFactor()) : 0;
            StartEntry(entry, owner, entry.followsSpeed ? 32u : 0u, startDelayMs, false);
        } else if (entry.handle != -1 && !start) {
            const auto handle = static_cast<std::uint32_t>(entry.handle);
            // Forgotten before the stop, so an end reported from inside it matches no entry, and
            // the event can start anew while the old sound fades.
            entry.handle = -1;
            if (sound) {
                if (immediate)
                    sound->Destroy(handle);
                else
                    sound->Stop(handle, 1500);
            }
        }
    }
}

// Entries stay in the list with handle -1, so a later Update may start them again; a caller who
// wants silence must also stop updating.
void ObjSndRegistry::StopAll(int fadeMs)
{
    Qov::Sound* sound = FrontEnd();
    for (EventSoundEntry& entry : entries) {
        if (entry.handle > 0) {
            const auto handle = static_cast<std::uint32_t>(entry.handle);
            entry.handle = -1;
            if (sound)
                sound->Stop(handle, fadeMs);
        }
        entry.handle = -1;
    }
}

void ObjSndRegistry::OnSoundStopped(std::uint32_t handle, const Qov::PooledString* name, std::int32_t)
{
    OnSoundFinished(handle, name);
}

void ObjSndRegistry::OnSoundFinished(std::uint32_t handle, const Qov::PooledString*)
{
    // The front end also reports sounds of other owners; their handles match no entry here.
    for (EventSoundEntry& entry : entries)
        if (entry.handle == static_cast<int32_t>(handle))
            entry.handle = -1;
}

} // namespace Trellan
