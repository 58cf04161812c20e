#pragma once
// A background sound of the level: a sound without position, one at a fixed or random place, or copies spread
// along polylines (river banks). It loops, or starts again after random pauses measured from start to start; it
// may play only above or only below the water surface; and its volume may follow the time of day. The level reads
// one per "Node" of its ambient sound file, enables them with the load test and tells them when the camera
// crosses the water surface.
#include "Game/Level/DayTimeObserver.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Render3DCore/Plane.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Trellan {

class ApplicationServices;

// What the level's water offers the ambient sounds: the outlines of its surface, whose edges are the banks.
class WaterOutlineSource {
public:
    virtual ~WaterOutlineSource() = default;
    virtual int GetOutlineCount() const = 0;
    virtual const Qov::Polygon* GetOutline(int index) const = 0;
};

class AmbientSound : public DayTimeObserver {
public:
    enum Kind : int32_t { kNone = 0, k2D = 1, kPositioned = 2, kPolylines = 3 };
    static constexpr int32_t kOverWater = 1;
    static constexpr int32_t kUnderWater = 2;

    struct PolylineSound {
        Qov::Polygon points;
        uint32_t handle = 0;
    };

    explicit AmbientSound(ApplicationServices* application = nullptr);
    ~AmbientSound() override;
    AmbientSound(const AmbientSound&) = delete;
    AmbientSound& operator=(const AmbientSound&) = delete;

    // Reset, then the node's keys. False for a node that is not a sound (the reason in `error`); the sound is
    // then left reset, silent.
    bool Load(const Qov::ConfigNode& node, std::string* error = nullptr);
    // Stops at once, disables, leaves the time of day; nothing is left to play.
    void Reset();
    // What the level calls before it deletes the sound: Reset.
    void Shutdown() { Reset(); }
    // After loading; nothing is left to prepare.
    void Prepare() {}
    void SetEnabled(bool on);
    void SetUnderWater(bool under);
    // Counts an interval sound down to its next start.
    void Update(float dt);
    void OnDayTime(float time) override;
    // A sound this one started has ended.
    void OnSoundFinished(uint32_t handle);

    int32_t GetKind() const { return kind; }
    // > 0 the one playing sound; -1 the polylines play; 0 nothing.
    int32_t GetHandle() const { return handle; }
    const Qov::PooledString& GetName() const { return name; }
    int32_t GetFlags() const { return flags; }
    float GetIntervalMin() const { return intervalMin; }
    float GetIntervalMax() const { return intervalMax; }
    float GetCountdown() const { return countdown; }
    bool IsEnabled() const { return enabled; }
    bool IsUnderWater() const { return underWater; }
    bool TakesWaterPolylines() const { return waterPolylines; }
    int32_t GetAddedSources() const { return addedSources; }
    float GetMinimumAngle() const { return minimumAngle; }
    const Qov::Vector3& GetPosition() const { return position; }
    bool HasRandomPosition() const { return randomPosition; }
    const std::vector<PolylineSound>& GetPolylines() const { return polylines; }
    // The gain the time of day gives (before the volume scale).
    float TrackVolume() const;

    // The volume scale of every sound of the file.
    float volume = 1.0f;

protected:
    // The level's water, when it has one that knows its outlines; `release` is called with what it returned.
    virtual WaterOutlineSource* FindWater(void** holder);
    virtual void ReleaseWater(void* holder);

private:
    void Start(int fadeInMs);
    void Stop(int fadeOutMs);
    void UpdateVolume();
    bool AllowedNow(bool under) const;
    float DrawInterval() const;
    void LeaveDayTime();

    ApplicationServices* application;
    int32_t handle = 0;
    int32_t kind = kNone;
    Qov::PooledString name;
    int32_t flags = kOverWater;
    float intervalMin = 0.0f, intervalMax = 0.0f;
    Qov::KeyTrack<float> volumeTrack;
    std::vector<PolylineSound> polylines;
    int32_t addedSources = 0;
    float minimumAngle = 45.0f;
    Qov::Vector3 position;
    Qov::Vector3 positionMin, positionMax;
    bool randomPosition = false;
    bool waterPolylines = false;
    bool enabled = false;
    float countdown = 0.0f;
    bool underWater = false;
    float timeOfDay = 0.5f;
    bool observing = false;
    // What the finish callbacks reach: cleared when the sound goes, so that a late callback finds nobody.
    std::shared_ptr<AmbientSound*> self;
};

} // namespace Trellan
