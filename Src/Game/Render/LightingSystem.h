#pragma once
// Which of the level's lights reach which meshes. Every lit mesh carries a light list and lights itself with
// those lights only; the lighting system fills the lists by comparing bounding spheres and keeps them current as
// lights and meshes move, switch on and off or change colour. Work is done at most once per interval, and only
// for the lights and meshes flagged since the last evaluation. It also forwards the time of day to every light.
#include "Game/Level/DayTimeObserver.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/LightTarget.h"

#include <cstdint>
#include <functional>

namespace Trellan {

class ApplicationServices;
class LightObject;
class MeshObject;

class LightingSystem : public DayTimeObserver {
public:
    // The new system serves every mesh object (MeshObject::SetLightingSystem). With an application, the system
    // leaves that application's day-time subject when it is destroyed.
    explicit LightingSystem(float interval, ApplicationServices* application = nullptr);
    ~LightingSystem() override;
    LightingSystem(const LightingSystem&) = delete;
    LightingSystem& operator=(const LightingSystem&) = delete;

    void OnDayTime(float time) override { SetDayTime(time); }
    // Stores the time and passes it to every registered light.
    void SetDayTime(float time);
    float GetDayTime() const { return dayTime; }

    // A registered mesh is tested against every light in the next evaluation.
    void RegisterMesh(MeshObject* mesh);
    // Takes the mesh's lights away at once; a mesh that is not registered is left alone.
    void UnregisterMesh(MeshObject* mesh);
    // The light is switched on, flagged, and given the current time of day.
    void RegisterLight(LightObject* light);
    // Takes the light away from every mesh at once (also while the system is off) and hides its area
    // display; a light that is not registered here is left alone.
    void UnregisterLight(LightObject* light);
    // Told of every light that leaves the system, also one that goes by its own destruction, so that a holder
    // of a bare pointer to it can let go.
    void SetLightLeftHandler(std::function<void(LightObject*)> handler) { lightLeft = std::move(handler); }

    // Evaluates the flagged lights, then the flagged meshes, once more than the interval has passed.
    void Update(float dt);
    // Off takes every light away from every mesh; on again re-evaluates everything in the next evaluation.
    void SetEnabled(bool on);
    bool IsEnabled() const { return enabled; }

    // Appends the engine light of every registered light that is switched on, in registration order, and
    // answers how many; none while the system is off. The terrain lights its own vertices with these.
    int CollectEnabledLights(Qov::LightTarget::Lights& out) const;

    // One light against every lit mesh, one mesh against every light; each clears the flag it answers.
    void UpdateLight(LightObject* light);
    void UpdateMesh(MeshObject* mesh);

    // The sphere test: squared distance against the squared sum of the radii, with a small tolerance so that
    // spheres that touch are in range.
    static bool InRange(const Qov::Vector3& lightCentre, float lightRadius, const Qov::Vector3& meshCentre,
                        float meshRadius);

    int GetLightCount() const { return static_cast<int>(lights.Size()); }
    int GetMeshCount() const { return static_cast<int>(meshes.Size()); }
    bool HasLight(const LightObject* light) const;
    bool HasMesh(const MeshObject* mesh) const;
    float GetInterval() const { return interval; }

private:
    // One pair, light against a mesh with an instance.
    void Apply(LightObject* light, bool inRange, MeshObject* mesh);

    float accumulated = 0.0f;
    float interval;
    Qov::SegmentedList<MeshObject*, 13> meshes;
    Qov::SegmentedList<LightObject*, 13> lights;
    std::function<void(LightObject*)> lightLeft;
    bool enabled = true;
    float dayTime = 0.5f;
    ApplicationServices* application;
};

} // namespace Trellan
