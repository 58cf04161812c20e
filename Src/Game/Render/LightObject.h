#pragma once
// One light of a level, its sky or its objects: a scene node owning an engine light of one of four kinds
// (ambient, parallel, omni, spot), a translucent shape that shows how far the light reaches (hidden unless
// asked for), and tracks over the time of day for its colour, position and orientation. It also carries what
// the lighting system keeps per light: the changed and enabled flags and the meshes it lights now.
//
// The engine light hangs below the light object at its origin, so it lights from the light object's place in
// the world, wherever the objects carrying it stand.
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <cstdint>

namespace Qov {
class Light;
class RenderPrimitive;
}

namespace Trellan {

class LightingSystem;

// The mesh instances a light is assigned to: a hash set of addresses over 97 buckets.
class LitMeshSet {
public:
    static constexpr uint32_t kBuckets = 97;

    LitMeshSet() = default;
    LitMeshSet(const LitMeshSet&) = delete;
    LitMeshSet& operator=(const LitMeshSet&) = delete;

    bool Contains(const void* instance) const;
    // False when it was there already.
    bool Insert(const void* instance);
    // False when it was not there.
    bool Erase(const void* instance);
    uint32_t Count() const { return count; }
    void Clear();

private:
    static uint32_t BucketOf(const void* instance)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance) % kBuckets);
    }
    Qov::SegmentedList<const void*, 8> buckets[kBuckets];
    uint32_t count = 0;
};

class LightObject : public Qov::Particle {
public:
    enum LightType : int32_t { kNone = 0, kAmbient = 1, kParallel = 2, kOmni = 3, kSpot = 4 };

    LightObject() = default;

    int32_t GetType() const override { return kGameLight; }
    Qov::Particle* Clone() const override;
    // Moves and turns as any node does; the light is then judged again.
    void SetPosition(const Qov::Vector3& position) override;
    void SetOrientation(const Qov::Quaternion& orientation) override;
    using Qov::Particle::SetOrientation;
    void SetPositionAndOrientation(const Qov::Vector3& position, const Qov::Quaternion& orientation) override;
    void UpdateWorldBounds() override;

    // A "Light" item: "Type", "Range", "SpotEdge", "SpotFocus", "Name", "Color", "Position", "Orientation",
    // "ShowArea". False only for the empty node; an unknown type loads a light object without engine light,
    // which lights nothing.
    bool Load(const Qov::ConfigNode& item);
    // Replaces the engine light by a new one of the type; false (no engine light) for an unknown type. Makes
    // the area display on the mesh objects' render kernel when there is one.
    bool CreateLight(int32_t type, float range, const Qov::Colour& colour, float spotEdge, float spotFocus);
    int32_t GetLightType() const { return lightType; }
    Qov::Light* GetLight() const { return light; }
    bool IsChanged() const { return changed; }
    void SetChanged(bool on) { changed = on; }
    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool on) { enabled = on; }
    // Leaves the colour as it is without an engine light.
    void GetColor(Qov::Colour& out) const;
    void SetColor(const Qov::Colour& colour);
    // False when there is no area display.
    bool ShowArea(bool show);
    Qov::RenderPrimitive* GetAreaDisplay() const { return area; }

    // Each replaces its track by a copy and, when the copy has keys, applies the value at time 0.
    void SetColorTrack(const Qov::KeyTrack<Qov::Vector4>& track);
    const Qov::KeyTrack<Qov::Vector4>& GetColorTrack() const { return colorTrack; }
    void SetPositionTrack(const Qov::KeyTrack<Qov::Vector3>& track);
    const Qov::KeyTrack<Qov::Vector3>& GetPositionTrack() const { return positionTrack; }
    void SetOrientationTrack(const Qov::KeyTrack<Qov::Quaternion>& track);
    const Qov::KeyTrack<Qov::Quaternion>& GetOrientationTrack() const { return orientationTrack; }
    // The tracks' values at the time of day; a colour of exactly (0, 0, 0, 1) switches the light off, any
    // other colour on. A light without colour keys keeps its switch.
    void SetDayTime(float time);

    // Flags, type, tracks and node data into the target, whose engine light and area display are the clones
    // among its children.
    void CopyTo(LightObject& target) const;

    LitMeshSet& GetLitMeshes() { return litMeshes; }
    const LitMeshSet& GetLitMeshes() const { return litMeshes; }
    // The lighting system the light is registered with, null when none.
    LightingSystem* GetLightingSystem() const { return system; }

protected:
    ~LightObject() override;
    // With an engine light the sphere is the light's reach around the position.
    void RecalculateBoundingSphere() override;

private:
    friend class LightingSystem;
    void DeleteLight();
    static Qov::Colour ToColour(const Qov::Vector4& v) { return Qov::Colour{v.x, v.y, v.z, v.w}; }

    bool changed = false;
    bool enabled = true;
    Qov::Light* light = nullptr;  // a child of this node, which holds its one reference
    int32_t lightType = kNone;
    LitMeshSet litMeshes;
    Qov::KeyTrack<Qov::Vector4> colorTrack;
    Qov::KeyTrack<Qov::Vector3> positionTrack;
    Qov::KeyTrack<Qov::Quaternion> orientationTrack;
    Qov::RenderPrimitive* area = nullptr;  // a child of this node
    LightingSystem* system = nullptr;
};

} // namespace Trellan
