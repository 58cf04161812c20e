/*
 * Keeps two records of each light and mesh pair in step: the mesh instance's address in the
 * light's lit set and the engine light in the mesh's own list. Registering, moving or switching
 * something raises a flag on the light or mesh. Update later works through the flags, tests
 * bounding spheres, and hands each result to Apply, which changes both records together.
 * Unregistering and switching the system off skip that wait and take lights away at once, since
 * the pointers involved may soon be gone.
 */
#include "Game/Render/LightingSystem.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Render/LightObject.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"

namespace Trellan {

namespace {

template <class T>
bool EraseFirst(Qov::SegmentedList<T, 13>& list, const T value)
{
    // Returns straight after erasing, so the iterator is not used again once its element is gone.
    // A value held twice loses its first entry only.
    for (auto it = list.Begin(); !it.IsEnd(); it.Next())
        if (*it == value) {
            list.Erase(it);
            return true;
        }
    return false;
}

template <class T>
bool ListHas(const Qov::SegmentedList<T, 13>& list, const T value)
{
    for (T own : list)
        if (own == value)
            return true;
    return false;
}

} // namespace

LightingSystem::LightingSystem(float updateInterval, ApplicationServices* app)
    : interval(updateInterval), application(app)
{
    MeshObject::SetLightingSystem(this);
}

LightingSystem::~LightingSystem()
{
    // A system created later has already put itself in this place; clearing it then would cut the
    // meshes off from the system now serving them.
    if (MeshObject::GetLightingSystem() == this)
        MeshObject::SetLightingSystem(nullptr);
    // Meshes and lights may outlive the system: none may keep a light the system gave it, since the light
    // can be destroyed later without the system to take it back, and neither may think it is still
    // registered here.
    SetEnabled(false);
    for (MeshObject* mesh : meshes)
        mesh->lightingRegistered = false;
    for (LightObject* light : lights)
        light->system = nullptr;
    meshes.Clear();
    lights.Clear();
    if (application)
        application->RemoveDayTimeObserver(this);
}

void LightingSystem::SetDayTime(float time)
{
    dayTime = time;
    for (LightObject* light : lights)
        light->SetDayTime(time);
}

void LightingSystem::RegisterMesh(MeshObject* mesh)
{
    if (!mesh)
        return;
    meshes.PushBack(mesh);
    // No sphere is tested here: the flag leaves the mesh to the next evaluation, so it gains its
    // lights with a delay of up to one interval.
    mesh->SetLightingDirty(true);
}

void LightingSystem::UnregisterMesh(MeshObject* mesh)
{
    if (!EraseFirst(meshes, mesh))
        return;
    // Lit sets are keyed by the instance's address, so the mesh must still have the instance it
    // was lit with when it leaves.
    Qov::IndexedMeshInstance* instance = mesh->GetMesh();
    if (!instance)
        return;
    for (LightObject* light : lights) {
        light->litMeshes.Erase(instance);
        if (light->GetLight())
            mesh->RemoveLight(light->GetLight());
    }
}

void LightingSystem::RegisterLight(LightObject* light)
{
    if (!light)
        return;
    // A light belongs to one system at a time. The former one must take its light off its meshes
    // first, because both systems would share the light's single lit set.
    if (light->system && light->system != this)
        light->system->UnregisterLight(light);
    if (!ListHas(lights, light))
        lights.PushBack(light);
    light->system = this;
    light->SetEnabled(true);
    light->SetChanged(true);
    // Comes after the light is switched on, because a colour key of exactly (0, 0, 0, 1) at this
    // time of day may switch it off again.
    light->SetDayTime(dayTime);
}

void LightingSystem::UnregisterLight(LightObject* light)
{
    if (!light || !ListHas(lights, light))
        return;
    // Switched off, the light counts as out of range everywhere, so the update makes Apply take it
    // from each registered mesh that has it. The engine light must still exist here, since its
    // pointer is what the mesh removes.
    light->SetEnabled(false);
    UpdateLight(light);
    light->ShowArea(false);
    EraseFirst(lights, light);
    light->system = nullptr;
    // Called last, when the light is out of the list and its system is null, so the handler sees a
    // light that has fully left.
    if (lightLeft)
        lightLeft(light);
}

bool LightingSystem::InRange(const Qov::Vector3& lightCentre, float lightRadius, const Qov::Vector3& meshCentre,
                             float meshRadius)
{
    const Qov::Vector3 d = meshCentre - lightCentre;
    const float reach = meshRadius + lightRadius;
    // Comparing squares avoids a square root. With a light radius of 5 and a mesh radius of 2,
    // reach is 7: centres 7 apart give 49 - 49 = 0, in range, and centres 8 apart give 64 - 49 =
    // 15, out of range.
    return d.x * d.x + d.y * d.y + d.z * d.z - reach * reach < 0.0001f;
}

void LightingSystem::Apply(LightObject* light, bool inRange, MeshObject* mesh)
{
    Qov::IndexedMeshInstance* instance = mesh->GetMesh();
    const bool assigned = light->litMeshes.Contains(instance);
    // A pair that stays in range is still reported, because the light may have moved or changed
    // colour while the mesh's list stays the same.
    if (inRange && assigned)
        mesh->LightsChanged();
    else if (inRange) {
        light->litMeshes.Insert(instance);
        mesh->AddLight(light->GetLight());
    } else if (assigned) {
        light->litMeshes.Erase(instance);
        mesh->RemoveLight(light->GetLight());
    }
}

void LightingSystem::UpdateLight(LightObject* light)
{
    // A light without an engine light, or switched off, reaches nothing; its place is not looked at (the
    // light may be going away with the objects that carry it).
    const bool lit = light->IsEnabled() && light->GetLight();
    Qov::Vector3 centre;
    float radius = 0.0f;
    if (lit) {
        radius = light->GetBoundingSphere(true).m_radius;
        centre = light->GetWorldCentre();
    }
    for (MeshObject* mesh : meshes) {
        Qov::IndexedMeshInstance* instance = mesh->GetMesh();
        if (!instance)
            continue;
        bool inRange = false;
        if (lit) {
            const float meshRadius = instance->GetBoundingSphere(true).m_radius;
            inRange = InRange(centre, radius, instance->GetWorldCentre(), meshRadius);
        }
        // Runs for out-of-range meshes too, since that is how a light that moved away or went off
        // is taken back.
        Apply(light, inRange, mesh);
    }
    light->SetChanged(false);
}

void LightingSystem::UpdateMesh(MeshObject* mesh)
{
    if (Qov::IndexedMeshInstance* instance = mesh->GetMesh()) {
        const float radius = instance->GetBoundingSphere(true).m_radius;
        const Qov::Vector3 centre = instance->GetWorldCentre();
        for (LightObject* light : lights) {
            bool inRange = false;
            if (light->IsEnabled() && light->GetLight()) {
                const float lightRadius = light->GetBoundingSphere(true).m_radius;
                inRange = InRange(light->GetWorldCentre(), lightRadius, centre, radius);
            }
            Apply(light, inRange, mesh);
        }
    }
    // Cleared also for a mesh without an instance, which would otherwise stay flagged and be
    // visited at each evaluation.
    mesh->SetLightingDirty(false);
}

void LightingSystem::Update(float dt)
{
    accumulated += dt;
    // The interval must be exceeded, not just reached, and the surplus is dropped. With an
    // interval of 0.5 and steps of 0.25, the sums 0.25 and 0.5 do nothing; 0.75 evaluates and
    // starts again from 0.
    if (!(accumulated > interval))
        return;
    accumulated = 0.0f;
    // Flags raised while the system is off are left standing.
    if (!enabled)
        return;
    for (LightObject* light : lights)
        if (light->IsChanged())
            UpdateLight(light);
    for (MeshObject* mesh : meshes)
        if (mesh->IsLightingDirty())
            UpdateMesh(mesh);
}

void LightingSystem::SetEnabled(bool on)
{
    const bool was = enabled;
    enabled = on;
    if (on) {
        if (was)
            return;
        for (MeshObject* mesh : meshes)
            mesh->SetLightingDirty(true);
        for (LightObject* light : lights)
            light->SetChanged(true);
        return;
    }
    for (MeshObject* mesh : meshes) {
        Qov::IndexedMeshInstance* instance = mesh->GetMesh();
        if (!instance)
            continue;
        // Erase answers whether the light was assigned, so a mesh is asked to remove only lights
        // it was given. A second switch-off finds the sets empty and changes nothing.
        for (LightObject* light : lights)
            if (light->litMeshes.Erase(instance))
                mesh->RemoveLight(light->GetLight());
    }
}

int LightingSystem::CollectEnabledLights(Qov::LightTarget::Lights& out) const
{
    if (!enabled)
        return 0;
    int count = 0;
    for (LightObject* light : lights)
        if (light->IsEnabled() && light->GetLight()) {
            // Appends without clearing, so lights the caller already put in the list stay ahead of
            // these.
            out.PushBack(light->GetLight());
            ++count;
        }
    return count;
}

bool LightingSystem::HasLight(const LightObject* light) const
{
    for (const LightObject* own : lights)
        if (own == light)
            return true;
    return false;
}

bool LightingSystem::HasMesh(const MeshObject* mesh) const
{
    for (const MeshObject* own : meshes)
        if (own == mesh)
            return true;
    return false;
}

} // namespace Trellan
