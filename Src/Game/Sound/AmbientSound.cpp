/*
 * Plays one ambient sound read from a config node: without a place, at a fixed or drawn position,
 * or along polylines. Load resets the object and picks the kind; SetEnabled and SetUnderWater then
 * decide when it may be heard, and Start does the playing. With both interval ends zero the sound
 * loops, otherwise Update counts down drawn pauses and plays it once after each. The methods share
 * handle: 0 is silent, a positive value is one sound, and -1 means that the polylines hold their
 * own handles. Finish callbacks clear these handles when sounds end.
 */
#include "Game/Sound/AmbientSound.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Sound/SoundRandom.h"
#include "Game/Sound/TrxSound.h"
#include "Qov/KernelStandard/Text/CharTables.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Trellan {

namespace {

// The finish callback each start makes: it reaches the ambient sound only while that still exists.
class AmbientFinished : public TrxSoundCallback {
public:
    // Holds a share of the cell with the sound's address, not the address itself. The destructor
    // nulls that cell, so a callback that comes later finds null and does nothing.
    explicit AmbientFinished(std::shared_ptr<AmbientSound*> target) : target(std::move(target)) {}
    void Call(std::uint32_t handle) override
    {
        if (*target)
            (*target)->OnSoundFinished(handle);
    }

private:
    std::shared_ptr<AmbientSound*> target;
};

bool AmbientFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// Returns false in every case, so that Load can store the reason and refuse in one statement;
// error may be null.
bool AmbientRefuse(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

Qov::Sound* AmbientFrontEnd()
{
    TrxSound* world = TrxSound::Get();
    return world ? world->GetSound() : nullptr;
}

} // namespace

AmbientSound::AmbientSound(ApplicationServices* owner)
    : application(owner), self(std::make_shared<AmbientSound*>(this))
{
}

// The cell outlives this object for as long as a started sound still holds its callback, so it has
// to be nulled here.
AmbientSound::~AmbientSound()
{
    Reset();
    *self = nullptr;
}

// The flag pairs each removal with an earlier registration, which makes repeated calls harmless.
void AmbientSound::LeaveDayTime()
{
    if (observing && application)
        application->RemoveDayTimeObserver(this);
    observing = false;
}

// Stop(0) comes first: it cuts the sounds and clears the handles, so the fading stop inside
// SetEnabled finds nothing left to fade.
void AmbientSound::Reset()
{
    Stop(0);
    SetEnabled(false);
    LeaveDayTime();
    kind = kNone;
}

// Returns with the sound disabled, so it must be enabled again after each load. On refusal kind is
// kNone, which makes Start do nothing: Reset sets it, and the later checks put it back. The
// under-water state, the time of day and the volume factor carry over from before.
bool AmbientSound::Load(const Qov::ConfigNode& node, std::string* error)
{
    Reset();
    name = Qov::PooledString();
    flags = kOverWater;
    intervalMin = intervalMax = 0.0f;
    volumeTrack.Clear();
    polylines.clear();
    addedSources = 0;
    minimumAngle = 45.0f;
    position = positionMin = positionMax = Qov::Vector3();
    randomPosition = false;
    waterPolylines = false;
    countdown = 0.0f;

    if (node.GetKind() == Qov::ConfigValueKind::String)
        name = node.ToString();
    if (name.IsNull() || name.IsEmpty())
        return AmbientRefuse(error, "a \"Node\" without a sound name");

    ReadInt(node, "Flags", flags);
    bool on = false;
    // Read after "Flags", so these two keys override just their own bit of it.
    if (ReadBool(node, "OverWater", on))
        flags = on ? (flags | kOverWater) : (flags & ~kOverWater);
    if (ReadBool(node, "UnderWater", on))
        flags = on ? (flags | kUnderWater) : (flags & ~kUnderWater);

    if (const Qov::ConfigNode* interval = FindKey(node, "Interval")) {
        float pair[2] = {0.0f, 0.0f};
        if (ReadFloats(*interval, pair, 2) != 2 || !AmbientFinite(pair, 2) || pair[0] < 0.0f || pair[1] < 0.0f ||
            pair[0] > 86400.0f || pair[1] > 86400.0f)
            return AmbientRefuse(error, "\"Interval\" is not two pauses of 0 to 86400 seconds");
        intervalMin = pair[0];
        intervalMax = pair[1];
    }

    if (const Qov::ConfigNode* v = FindKey(node, "Volume")) {
        if (!v->HasChildren()) {
            float value = 1.0f;
            if (ReadFloats(*v, &value, 1) != 1 || !std::isfinite(value))
                return AmbientRefuse(error, "\"Volume\" is not a number");
            volumeTrack.AddKey(0.0f, value);
        } else {
            for (const Qov::ConfigNode* key : v->Children()) {
                const char* text = key->GetNameText();
                float time = 0.0f, value = 0.0f;
                const auto parsed = text ? std::from_chars(text, text + std::strlen(text), time)
                                         : std::from_chars_result{nullptr, std::errc::invalid_argument};
                // The whole name must be a number: "6.5" is taken, while "6:30" stops at the colon
                // and is refused. text is tested first because parsed.ptr is null without it.
                if (!text || parsed.ec != std::errc() || *parsed.ptr || !std::isfinite(time) ||
                    ReadFloats(*key, &value, 1) != 1 || !std::isfinite(value))
                    return AmbientRefuse(error, "a \"Volume\" key is not a time of day with a number");
                volumeTrack.AddKey(time, value);
            }
        }
    }

    // The later key wins: "Position" replaces the 2D default, and "Polylines" replaces both.
    kind = k2D;
    if (const Qov::ConfigNode* at = FindKey(node, "Position")) {
        kind = kPositioned;
        if (at->HasChildren()) {
            float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
            const Qov::ConfigNode* minimum = FindKey(*at, "Min");
            const Qov::ConfigNode* maximum = FindKey(*at, "Max");
            if (!minimum || !maximum || ReadFloats(*minimum, lo, 3) != 3 || ReadFloats(*maximum, hi, 3) != 3 ||
                !AmbientFinite(lo, 3) || !AmbientFinite(hi, 3)) {
                kind = kNone;
                return AmbientRefuse(error, "\"Position\" has no \"Min\" and \"Max\" of three numbers");
            }
            positionMin = Qov::Vector3(lo[0], lo[1], lo[2]);
            positionMax = Qov::Vector3(hi[0], hi[1], hi[2]);
            randomPosition = true;
        } else {
            float p[3] = {0, 0, 0};
            if (ReadFloats(*at, p, 3) != 3 || !AmbientFinite(p, 3)) {
                kind = kNone;
                return AmbientRefuse(error, "\"Position\" is not three numbers");
            }
            position = Qov::Vector3(p[0], p[1], p[2]);
        }
    }

    if (const Qov::ConfigNode* lines = FindKey(node, "Polylines")) {
        kind = kPolylines;
        // With the value "Water" the banks are fetched when the sound is first enabled, not here.
        if (lines->GetKind() == Qov::ConfigValueKind::String) {
            const Qov::PooledString value = lines->ToString();
            waterPolylines = !value.IsNull() && Qov::EqualsNoCase(value.Text(), "Water");
        }
        ReadInt(*lines, "AddPoints", addedSources);
        ReadFloat(*lines, "MinAngle", minimumAngle);
        const Qov::PooledString polylineKey("Polyline");
        for (const Qov::ConfigNode* line : lines->Children()) {
            if (line->GetName() != polylineKey.Handle())
                continue;
            const int count = line->GetArrayCount();
            // Holds at least one element even for an empty line, so data() has something to point
            // at.
            std::vector<float> numbers(static_cast<size_t>(count > 0 ? count : 1));
            const int read = count > 0 ? ReadFloats(*line, numbers.data(), count) : 0;
            if (!AmbientFinite(numbers.data(), read)) {
                kind = kNone;
                return AmbientRefuse(error, "a \"Polyline\" holds something other than numbers");
            }
            // Whole points only; fewer than two leave a polyline that stays silent.
            const int points = read / 3;
            PolylineSound sound;
            // Reads the numbers as packed vectors, so Vector3 must be exactly three floats. Seven
            // numbers give two points and the last one is dropped.
            if (points > 0)
                sound.points = Qov::Polygon(points, reinterpret_cast<const Qov::Vector3*>(numbers.data()));
            polylines.push_back(std::move(sound));
        }
    }

    // Registered only after the last check that can refuse, so a failed load leaves no observer
    // behind. Without volume keys the time of day has no effect and is not observed.
    if (!volumeTrack.Keys().IsEmpty() && application) {
        application->AddDayTimeObserver(this, 0);
        observing = true;
    }
    return true;
}

bool AmbientSound::AllowedNow(bool under) const { return (flags & (under ? kUnderWater : kOverWater)) != 0; }

// Draws a pause between the two ends: 5 and 10 with a draw of 0.5 give 7.51. The added 0.01 keeps
// the result above zero, because a countdown of zero means to Update that none is running.
float AmbientSound::DrawInterval() const
{
    return intervalMin + SoundRandomUnit() * (intervalMax - intervalMin) + 0.01f;
}

// The caller must pass holder to ReleaseWater even when this returns null, since an object may
// have been created that offers no outlines.
WaterOutlineSource* AmbientSound::FindWater(void** holder)
{
    *holder = nullptr;
    TrxObject* water = GetObjectPrototypeRegistry().CreateObject("water");
    if (!water)
        return nullptr;
    *holder = water;
    return dynamic_cast<WaterOutlineSource*>(water);
}

// Casts back to TrxObject, the type that FindWater stored; any other type could yield a wrong
// address.
void AmbientSound::ReleaseWater(void* holder)
{
    if (holder)
        static_cast<TrxObject*>(holder)->Release();
}

void AmbientSound::SetEnabled(bool on)
{
    if (on == enabled)
        return;
    enabled = on;
    if (!on) {
        Stop(1000);
        return;
    }
    if (waterPolylines) {
        // The banks come from the water once, the first time the sound is heard.
        waterPolylines = false;
        void* holder = nullptr;
        if (WaterOutlineSource* water = FindWater(&holder)) {
            const int count = water->GetOutlineCount();
            if (count > 0) {
                // Has to precede the clear, as the handles of playing lines are kept in the list
                // and would be lost with it.
                Stop(0);
                polylines.clear();
                for (int i = 0; i < count; ++i)
                    if (const Qov::Polygon* outline = water->GetOutline(i))
                        polylines.push_back({*outline, 0});
            }
        }
        ReleaseWater(holder);
    }
    if (intervalMin != 0.0f || intervalMax != 0.0f) {
        // A countdown still running from before is kept, so switching off and on does not draw a
        // new pause.
        if (countdown == 0.0f)
            countdown = DrawInterval();
    } else {
        Start(1000);
    }
}

// Acts only on a change. If the sound is allowed on the new side, a loop is started with a
// one-second fade, while an interval sound waits for its countdown. Otherwise whatever is playing
// fades out.
void AmbientSound::SetUnderWater(bool under)
{
    if (under == underWater)
        return;
    underWater = under;
    if (enabled && kind != kNone && !name.IsNull() && !name.IsEmpty() && AllowedNow(under)) {
        if (intervalMin == 0.0f && intervalMax == 0.0f)
            Start(1000);
        return;
    }
    Stop(1000);
}

// The countdown goes on while the sound is disabled or on the wrong side of the water: Start then
// does nothing and the next pause is drawn.
void AmbientSound::Update(float dt)
{
    if (!(countdown > 0.0f))
        return;
    countdown -= dt;
    if (countdown <= 0.0f) {
        Start(0);
        countdown = DrawInterval();
    }
}

void AmbientSound::Start(int fadeInMs)
{
    if (!enabled || kind == kNone || name.IsNull() || name.IsEmpty() || !AllowedNow(underWater))
        return;
    // Start overwrites the handles below, so a sound still playing must be stopped first or
    // nothing could reach it again.
    if (handle != 0)
        Stop(0);
    TrxSound* world = TrxSound::Get();
    if (!world)
        return;
    const bool looping = intervalMin == 0.0f && intervalMax == 0.0f;
    // Only loops fade in; a single play begins at once.
    const int fade = looping ? fadeInMs : 0;
    auto callback = std::make_shared<AmbientFinished>(self);
    switch (kind) {
    case kPolylines: {
        bool any = false;
        for (PolylineSound& line : polylines) {
            // A polyline of fewer than two points has nothing to follow: it stays silent.
            if (line.points.GetVertexCount() < 2)
                continue;
            // Each line stores its own handle, and 0 means that it did not start. If all of them
            // fail, the shared handle stays 0 and the sound counts as silent.
            line.handle = world->PlayPolyline(name.Text(), line.points.GetVertices(), line.points.GetVertexCount(),
                                              looping, fade, addedSources, minimumAngle, callback);
            any = any || line.handle != 0;
        }
        if (any)
            handle = -1;
        break;
    }
    case kPositioned: {
        if (randomPosition) {
            // One draw serves all three axes, so the place lies on the straight line from "Min" to
            // "Max", halfway along for 0.5.
            const float r = SoundRandomUnit();
            position = positionMin + (positionMax - positionMin) * r;
        }
        handle = static_cast<int32_t>(world->Play3D(name.Text(), position, looping, fade, callback));
        break;
    }
    case k2D:
        handle = static_cast<int32_t>(world->Play2D(name.Text(), looping, fade, callback));
        break;
    default:
        break;
    }
    // Runs after the handles are stored, because the gain is set through them.
    UpdateVolume();
}

// A fade keeps the handles, so volume changes still reach the sounds as they die away. A fade of 0
// stops them at once and clears the handles, even when there is no sound world.
void AmbientSound::Stop(int fadeOutMs)
{
    TrxSound* world = TrxSound::Get();
    Qov::Sound* sound = AmbientFrontEnd();
    if (fadeOutMs > 0) {
        // The handles stay until the finish callbacks clear them.
        if (!sound)
            return;
        if (handle > 0)
            sound->Stop(static_cast<uint32_t>(handle), fadeOutMs);
        else if (handle == -1)
            for (PolylineSound& line : polylines)
                if (line.handle)
                    sound->Stop(line.handle, fadeOutMs);
        return;
    }
    if (world) {
        if (handle > 0)
            world->StopSound(static_cast<uint32_t>(handle), 0);
        for (PolylineSound& line : polylines)
            if (line.handle)
                world->StopSound(line.handle, 0);
    }
    handle = 0;
    for (PolylineSound& line : polylines)
        line.handle = 0;
}

float AmbientSound::TrackVolume() const
{
    return volumeTrack.Keys().IsEmpty() ? 1.0f : volumeTrack.Evaluate(timeOfDay);
}

void AmbientSound::UpdateVolume()
{
    if (volumeTrack.Keys().IsEmpty() && volume == 1.0f)
        return;
    Qov::Sound* sound = AmbientFrontEnd();
    if (!sound)
        return;
    // A track value of 0.5 with a volume of 0.8 gives a gain of 0.4.
    const float gain = TrackVolume() * volume;
    if (handle > 0)
        sound->SetGain(static_cast<uint32_t>(handle), gain);
    else if (handle == -1)
        for (PolylineSound& line : polylines)
            if (line.handle)
                sound->SetGain(line.handle, gain);
}

// The time is stored even while nothing plays, so that a later Start sets the right gain.
void AmbientSound::OnDayTime(float time)
{
    timeOfDay = time;
    UpdateVolume();
}

// Polylines end one by one: with handles 7 and 9, the end of 7 clears that line, and only the end
// of 9 sets the shared handle to 0.
void AmbientSound::OnSoundFinished(uint32_t ended)
{
    if (handle == -1) {
        bool left = false;
        for (PolylineSound& line : polylines) {
            if (line.handle == ended)
                line.handle = 0;
            left = left || line.handle != 0;
        }
        if (!left)
            handle = 0;
        return;
    }
    // A late callback from an earlier sound does not match and leaves the current one alone.
    if (handle > 0 && static_cast<uint32_t>(handle) == ended)
        handle = 0;
}

} // namespace Trellan
