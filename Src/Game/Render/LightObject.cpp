/*
 * Wraps one engine light in a scene node that can follow colour, position and orientation tracks
 * over the day, and keeps a bucketed set of instance pointers. Load creates the light from a
 * configuration node and then applies its values or track keys; SetDayTime later evaluates the
 * same tracks. The engine light and the faint shape showing its reach are children of the node,
 * and light and area merely point at them. Changes to placement, bounds or colour raise the
 * changed flag.
 */
#include "Game/Render/LightObject.h"

#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Render/LightingSystem.h"
#include "Qov/KernelStandard/Math/Rounding.h"
#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/Render3DCore/AmbientLight.h"
#include "Qov/Render3DCore/OmniLight.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/Render3DCore/RenderCone.h"
#include "Qov/Render3DCore/RenderSphere.h"
#include "Qov/Render3DCore/SpotLight.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Trellan {

// ---- LitMeshSet

bool LitMeshSet::Contains(const void* instance) const
{
    for (const void* own : buckets[BucketOf(instance)])
        if (own == instance)
            return true;
    return false;
}

// Refuses duplicates, which keeps count equal to the number of distinct pointers and lets Erase
// stop at its first match.
bool LitMeshSet::Insert(const void* instance)
{
    if (Contains(instance))
        return false;
    buckets[BucketOf(instance)].PushBack(instance);
    ++count;
    return true;
}

bool LitMeshSet::Erase(const void* instance)
{
    auto& bucket = buckets[BucketOf(instance)];
    for (auto it = bucket.Begin(); !it.IsEnd(); it.Next())
        if (*it == instance) {
            // Erasing ends the walk at once, so the iterator is not used after its entry is gone.
            bucket.Erase(it);
            --count;
            return true;
        }
    return false;
}

void LitMeshSet::Clear()
{
    for (auto& bucket : buckets)
        bucket.Clear();
    count = 0;
}

// ---- LightObject

namespace {

template <class T>
void CopyTrack(const Qov::KeyTrack<T>& from, Qov::KeyTrack<T>& to)
{
    // Without this test, copying a track onto itself would clear the keys before they are read.
    if (&from == &to)
        return;
    to.Clear();
    for (const auto& key : from.Keys())
        to.Keys().PushBack(key);
}

} // namespace

LightObject::~LightObject()
{
    // Only a light the system still lists is taken back; prototypes and their copies may never have been
    // registered, and may outlive the system.
    if (system)
        system->UnregisterLight(this);
}

void LightObject::DeleteLight()
{
    if (!light)
        return;
    // A light in the child list is owned by that list, so removing it is enough; one that was not
    // attached is released directly.
    if (light->GetParent() == this)
        RemoveChild(light);
    else
        light->Release();
    light = nullptr;
}

void LightObject::SetPosition(const Qov::Vector3& position)
{
    Particle::SetPosition(position);
    changed = true;
}

void LightObject::SetOrientation(const Qov::Quaternion& orientation)
{
    Particle::SetOrientation(orientation);
    changed = true;
}

void LightObject::SetPositionAndOrientation(const Qov::Vector3& position, const Qov::Quaternion& orientation)
{
    Particle::SetPositionAndOrientation(position, orientation);
    changed = true;
}

void LightObject::UpdateWorldBounds()
{
    Particle::UpdateWorldBounds();
    // The engine light below follows at once: parallel and spot lights keep their world direction, which their
    // display set-up reads as it is.
    if (light)
        light->UpdateWorldBounds();
    changed = true;
}

void LightObject::RecalculateBoundingSphere()
{
    // The sphere covers the light's range around the node, not just the node itself. The base
    // class is not called on this path, so the stale flag has to be cleared here.
    if (light) {
        m_flags &= static_cast<uint8_t>(~kSphereStale);
        m_sphere.m_radius = m_sphere.m_horizontalRadius = light->range;
        StoreSphereCentre(GetPosition());
    } else
        Particle::RecalculateBoundingSphere();
    changed = true;
}

// Replaces any earlier light and area shape. An unknown type leaves the object without a light and
// returns false; a missing or failed area shape still counts as success.
bool LightObject::CreateLight(int32_t type, float range, const Qov::Colour& colour, float spotEdge, float spotFocus)
{
    DeleteLight();
    if (area) {
        RemoveChild(area);
        area = nullptr;
    }
    changed = true;
    lightType = type;
    // The light sits at the node's own origin without rotation, so it takes its place in the world
    // from this node.
    const Qov::Vector3 origin;
    const Qov::Quaternion identity;
    switch (type) {
    case kParallel:
        light = new Qov::ParallelLight(origin, identity, range, colour, Qov::DisplayLight::kParallel);
        break;
    case kOmni:
        light = new Qov::OmniLight(origin, range, colour);
        break;
    case kSpot:
        light = new Qov::SpotLight(origin, identity, range, spotEdge, spotFocus, colour);
        break;
    case kAmbient:
        light = new Qov::AmbientLight(colour, range);
        break;
    default:
        lightType = kNone;
        InvalidateBounds();
        return false;
    }
    light->SetName(GetName());
    // The child list takes its reference before the creating one is given up; in the other order
    // the light could be destroyed in between.
    AddChild(light);
    light->Release();
    light->GetBoundingSphere(true);
    InvalidateBounds();

    // The area display: a cone along the spot's beam, a sphere of the reach for every other kind.
    Qov::RenderKernel* kernel = MeshObject::GetRenderKernel();
    // The light is complete at this point; without a kernel area stays null and ShowArea returns
    // false.
    if (!kernel)
        return true;
    const Qov::Colour white{1, 1, 1, 1};
    Qov::RenderPrimitive* shape = nullptr;
    if (type == kSpot) {
        auto* cone = new Qov::RenderCone();
        const float edge = static_cast<Qov::SpotLight*>(light)->GetCutoff();
        // The cone's radius at full range, with the cutoff turned from degrees into radians: 45
        // degrees and range 10 give 10.
        const float radius = std::tan(edge * 3.1415927f / 180.0f) * range;
        if (cone->Create(kernel, white, radius, range, 12, Qov::RenderPrimitive::kTwoSided)) {
            cone->SetPosition(Qov::Vector3(0.0f, 0.0f, -range));
            shape = cone;
        } else
            cone->Release();
    } else {
        auto* sphere = new Qov::RenderSphere();
        if (sphere->Create(kernel, white, range, 12, Qov::RenderPrimitive::kTwoSided))
            shape = sphere;
        else
            sphere->Release();
    }
    if (shape) {
        AddChild(shape);
        shape->Release();
        // Nearly transparent and hidden until ShowArea(true) is called.
        shape->SetAlpha(0.1f);
        shape->SetVisible(false);
        area = shape;
    }
    return true;
}

// Without a light the output is left untouched, so the caller should set it beforehand.
void LightObject::GetColor(Qov::Colour& out) const
{
    if (!light)
        return;
    if (const Qov::Colour* own = light->GetColor())
        out = *own;
}

// Without a light the colour is dropped, not remembered, so CreateLight has to come first.
void LightObject::SetColor(const Qov::Colour& colour)
{
    if (!light)
        return;
    light->SetColor(colour);
    changed = true;
}

bool LightObject::ShowArea(bool show)
{
    if (!area)
        return false;
    area->SetVisible(show);
    return true;
}

// Replaces the keys and applies the value at time 0 at once. An empty track clears the old keys
// but leaves the current colour; the two setters below work the same way.
void LightObject::SetColorTrack(const Qov::KeyTrack<Qov::Vector4>& track)
{
    CopyTrack(track, colorTrack);
    if (!colorTrack.Keys().IsEmpty())
        SetColor(ToColour(colorTrack.Evaluate(0.0f)));
}

void LightObject::SetPositionTrack(const Qov::KeyTrack<Qov::Vector3>& track)
{
    CopyTrack(track, positionTrack);
    if (!positionTrack.Keys().IsEmpty())
        SetPosition(positionTrack.Evaluate(0.0f));
}

void LightObject::SetOrientationTrack(const Qov::KeyTrack<Qov::Quaternion>& track)
{
    CopyTrack(track, orientationTrack);
    if (!orientationTrack.Keys().IsEmpty())
        SetOrientation(orientationTrack.Evaluate(0.0f));
}

void LightObject::SetDayTime(float time)
{
    // Takes the part of the day out of a running time: 2.75 gives 2.75 - round(2.25) = 0.75, and
    // -0.25 gives -0.25 + 1 = 0.75. Halves round to even, so a whole time lands on either end: 2.0
    // gives 0 and 1.0 gives 1.
    const float w = time - Qov::RoundHalfEven(time - 0.5f);
    if (!colorTrack.Keys().IsEmpty()) {
        const Qov::Colour colour = ToColour(colorTrack.Evaluate(w));
        SetColor(colour);
        // A track colour of exact black with alpha 1 switches the light off for that time; any
        // other colour switches it on again. Lights without a colour track keep their enabled
        // state.
        enabled = !(colour.r == 0.0f && colour.g == 0.0f && colour.b == 0.0f && colour.a == 1.0f);
    }
    if (!positionTrack.Keys().IsEmpty())
        SetPosition(positionTrack.Evaluate(w));
    if (!orientationTrack.Keys().IsEmpty())
        SetOrientation(orientationTrack.Evaluate(w));
}

namespace {

// A key's time is its name read as a decimal number; an empty name, or one that is not a number, is 0.
float KeyTime(const Qov::ConfigNode& key)
{
    const char* name = key.GetNameText();
    float time = 0.0f;
    if (name && *name) {
        const auto parsed = std::from_chars(name, name + std::strlen(name), time);
        // from_chars also accepts texts such as "inf" and "nan", hence the finite test. It ignores
        // the locale, so the decimal sign is always a point.
        if (parsed.ec != std::errc() || !std::isfinite(time))
            time = 0.0f;
    }
    return time;
}

// A single number counts as well as an array; anything else is taken by ReadValueOrKeys as a
// container of keys.
bool IsNumberArray(const Qov::ConfigNode& value)
{
    const Qov::ConfigValueKind kind = value.GetKind();
    return kind == Qov::ConfigValueKind::FloatArray || kind == Qov::ConfigValueKind::IntArray ||
           kind == Qov::ConfigValueKind::Float || kind == Qov::ConfigValueKind::Int;
}

// Up to four numbers over the defaults; a missing alpha is 1.
Qov::Vector4 ReadColour(const Qov::ConfigNode& value)
{
    float f[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ReadFloats(value, f, 4);
    return Qov::Vector4(f[0], f[1], f[2], f[3]);
}

Qov::Vector3 ReadThree(const Qov::ConfigNode& value)
{
    float f[3] = {0.0f, 0.0f, 0.0f};
    ReadFloats(value, f, 3);
    return Qov::Vector3(f[0], f[1], f[2]);
}

Qov::Quaternion ReadAngles(const Qov::ConfigNode& value)
{
    const Qov::Vector3 a = ReadThree(value);
    return Qov::Quaternion::FromEuler(a.x, a.y, a.z);
}

// A key that is numbers is one value, applied at once; otherwise its children are the keys of the track (each
// named by its time), whose value at time 0 is applied.
template <class T, class Read, class Apply>
void ReadValueOrKeys(const Qov::ConfigNode& item, const char* key, Qov::KeyTrack<T>& track, Read read, Apply apply)
{
    const Qov::ConfigNode* value = FindKey(item, key);
    // A missing key leaves both the track and the current value as they are.
    if (!value)
        return;
    if (IsNumberArray(*value)) {
        // No key is added to the track, so SetDayTime does not move a value given this way unless
        // the track already had keys.
        apply(read(*value));
        return;
    }
    for (const Qov::ConfigNode* child : value->Children())
        track.AddKey(KeyTime(*child), read(*child));
    if (!track.Keys().IsEmpty())
        apply(track.Evaluate(0.0f));
}

} // namespace

// The light is created first because SetColor does nothing without one. Only an empty node returns
// false; a missing or unknown type still loads the name and the tracks, just without creating a
// light.
bool LightObject::Load(const Qov::ConfigNode& item)
{
    if (item.IsEmpty())
        return false;

    Qov::PooledString typeName;
    ReadString(item, "Type", typeName);
    int32_t type = kNone;
    if (!typeName.IsNull()) {
        static const char* const kNames[] = {"Ambient", "Parallel", "Omni", "Spot"};
        for (int32_t i = 0; i < 4; ++i)
            if (Qov::EqualsNoCase(typeName.Text(), kNames[i]))
                type = i + 1;
    }
    if (type != kNone) {
        float range = 1000.0f, edge = 10.0f, focus = 1.0f;
        ReadFloat(item, "Range", range);
        ReadFloat(item, "SpotEdge", edge);
        ReadFloat(item, "SpotFocus", focus);
        // White is only the start; the "Color" key below replaces it.
        CreateLight(type, range, Qov::Colour{1, 1, 1, 1}, edge, focus);
    }

    Qov::PooledString name("");
    ReadString(item, "Name", name);
    SetName(name);
    // CreateLight named the light after this node before the new name was read, so the name is
    // passed on again.
    if (light)
        light->SetName(name);

    ReadValueOrKeys(item, "Color", colorTrack, ReadColour, [this](const Qov::Vector4& v) { SetColor(ToColour(v)); });
    ReadValueOrKeys(item, "Position", positionTrack, ReadThree, [this](const Qov::Vector3& v) { SetPosition(v); });
    ReadValueOrKeys(item, "Orientation", orientationTrack, ReadAngles,
                    [this](const Qov::Quaternion& q) { SetOrientation(q); });
    bool show = false;
    ReadBool(item, "ShowArea", show);
    ShowArea(show);
    return true;
}

// The system pointer is not handed over here, so copying does not register the target.
void LightObject::CopyTo(LightObject& target) const
{
    target.changed = true;
    target.enabled = enabled;
    target.lightType = lightType;
    CopyTrack(colorTrack, target.colorTrack);
    CopyTrack(positionTrack, target.positionTrack);
    CopyTrack(orientationTrack, target.orientationTrack);
    // Has to run before the search below, which looks through the children it creates.
    CopyPropertiesTo(target);
    // The node copy cloned the children: the engine light and the area display are among them.
    target.light = nullptr;
    target.area = nullptr;
    for (Qov::Particle* child : target.GetChildren()) {
        // The first child of the source light's type becomes the light, and the first render
        // primitive becomes the area, so the order of the children matters if more of either kind
        // are attached. Without a source light the target's stays null.
        if (!target.light && light && child->GetType() == light->GetType())
            target.light = static_cast<Qov::Light*>(child);
        else if (!target.area && dynamic_cast<Qov::RenderPrimitive*>(child))
            target.area = static_cast<Qov::RenderPrimitive*>(child);
    }
}

// The new copy's reference belongs to the caller.
Qov::Particle* LightObject::Clone() const
{
    auto* copy = new LightObject();
    CopyTo(*copy);
    return copy;
}

} // namespace Trellan
