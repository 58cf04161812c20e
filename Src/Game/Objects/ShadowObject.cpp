/*
 * Draws the shadow of an owner mesh through a shadow caster that is fed the chunks and materials
 * of a separate shadow mesh. Build creates the caster; until it has succeeded, height changes,
 * chunk swaps and drawing do nothing. Moves and turns mark the caster dirty, and moves can also
 * shift the floor height on which the shadow falls. Each frame, Render queues an item holding the
 * owner's composed transform, and Draw later adds the owner's scale and updates the caster with
 * it.
 */
#include "Game/Objects/ShadowObject.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/TrxObject.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/ShadowCaster.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Layer.h"

#include <cmath>
#include <vector>

namespace Trellan {

ShadowObject::ShadowObject(Qov::IndexedMeshInstance* ownerMesh) : owner(ownerMesh) {}

ShadowObject::~ShadowObject() = default;

// When there is no application, level stays unwritten, so callers test the result before they read
// it.
bool ShadowObject::WaterLevel(float& level)
{
    const ApplicationServices* application = TrxObject::GetApplication();
    return application && application->GetWaterLevel(level);
}

bool ShadowObject::Build(Qov::RenderKernel* kernel, Qov::IndexedMeshInstance* shadowMesh, float height)
{
    if (!shadowMesh)
        return false;
    // The lowest point of the mesh's bounding sphere: centre z 3 and radius 5 give -2. It is
    // stored before the water clamp below, so baseHeight never includes the water level.
    baseHeight = shadowMesh->GetMeshCentre().z - shadowMesh->GetMeshRadius();
    if (height == kNoHeight)
    {
        // Only the default height is lifted to the water; a height the caller passes is used as
        // given. With a base of -2 and water at 0, the floor becomes 0.
        height = baseHeight;
        float water;
        if (WaterLevel(water) && height < water)
            height = water;
    }
    caster = std::make_unique<Qov::ShadowCaster>(height, kernel, owner, false, false, false);
    std::vector<Qov::GeometryChunk*> chunks;
    std::vector<Qov::Material*> materials;
    for (uint32_t i = 0; i < shadowMesh->GetChunkCount(); ++i)
    {
        chunks.push_back(shadowMesh->GetChunk(i));
        materials.push_back(shadowMesh->GetMaterial(i));
    }
    caster->SetChunks(uint32_t(chunks.size()), chunks.data(), materials.data());
    SetShadowHeight(height);
    return true;
}

// Swaps the geometry while keeping the caster, its floor height and baseHeight.
void ShadowObject::SetShadowChunks(Qov::IndexedMeshInstance* shadowMesh)
{
    if (!caster || !shadowMesh)
        return;
    std::vector<Qov::GeometryChunk*> chunks;
    std::vector<Qov::Material*> materials;
    for (uint32_t i = 0; i < shadowMesh->GetChunkCount(); ++i)
    {
        chunks.push_back(shadowMesh->GetChunk(i));
        materials.push_back(shadowMesh->GetMaterial(i));
    }
    caster->SetChunksAndRebuild(uint32_t(chunks.size()), chunks.data(), materials.data());
}

void ShadowObject::SetShadowHeight(float height)
{
    if (caster)
        caster->SetFloorHeight(height);
}

// The floor only goes up: at 2, a request for 5 sets 5, and a request for 1 changes nothing.
void ShadowObject::RaiseShadowHeight(float height)
{
    if (caster && caster->GetFloorHeight() < height)
        caster->SetFloorHeight(height);
}

float ShadowObject::GetShadowHeight() const { return caster ? caster->GetFloorHeight() : kNoHeight; }

void ShadowObject::SetPosition(const Qov::Vector3& position)
{
    Particle::SetPosition(position);
    // The step is measured from the last accepted position, not the previous call, so slow drift
    // adds up: three moves of 0.004 along x reach 0.012 and pass the 0.01 threshold on the third.
    const Qov::Vector3 step = position - lastPosition;
    if (std::fabs(step.x) <= 0.01f && std::fabs(step.y) <= 0.01f && std::fabs(step.z) <= 0.01f)
        return;
    lastPosition = position;
    if (!caster)
        return;
    caster->SetDirty(true);
    // An offset of kNoHeight leaves the floor where it was set. Otherwise the floor follows the
    // node and replaces any raised height: world z 10, offset -4 and water at 7 give 6, lifted to
    // 7.
    if (offset != kNoHeight)
    {
        float height = GetWorldPosition().z + offset;
        float water;
        if (WaterLevel(water) && height < water)
            height = water;
        SetShadowHeight(height);
    }
}

void ShadowObject::SetOrientation(const Qov::Quaternion& orientation)
{
    // Read before the base class stores the new value, or the comparison would never find a
    // change.
    const Qov::Quaternion current = GetOrientationQuaternion();
    if (caster && (current.x != orientation.x || current.y != orientation.y || current.z != orientation.z ||
                   current.w != orientation.w))
        caster->SetDirty(true);
    Particle::SetOrientation(orientation);
}

bool ShadowObject::IsInView(Qov::ViewPort* viewport)
{
    const ApplicationServices* application = TrxObject::GetApplication();
    if (!caster || (application && (!application->AreShadowsOn() || application->IsCameraUnderWater())))
        return false;
    // The shadow falls where the owner's bounds, swept along the light, reach: the node's own bounds do not
    // tell.
    Qov::Camera* camera = viewport ? viewport->GetCamera() : nullptr;
    return camera && caster->GetGenerator().IsAnyVisible(*camera, caster->OwnerSphere());
}

void ShadowObject::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    const ApplicationServices* application = TrxObject::GetApplication();
    if ((application && application->IsReflectionPass()) || !IsVisible() || !viewport)
        return;
    // The node stands where the owner object does; the owner mesh hangs below that object.
    Qov::RenderItem item;
    if (owner)
        owner->ComposeTransform(item.world, matrix);
    else
        item.world = matrix;
    item.element = this;
    viewport->AddItem(item);
}

void ShadowObject::Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item)
{
    auto* viewport = dynamic_cast<Qov::ViewPort*>(layer);
    if (!caster || !display || !viewport)
        return;
    Qov::Matrix4 modelView = item.world;
    if (owner)
    {
        // Scales the three axis columns and leaves column 3, the translation, alone, so the shadow
        // is resized about the owner's origin without being moved.
        const Qov::Vector3& scale = owner->GetScale();
        const float s[3] = {scale.x, scale.y, scale.z};
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 4; ++row)
                modelView.At(row, column) *= s[column];
    }
    caster->Update(display, viewport, modelView, false);
}

ShadowObject* ShadowObject::CloneFor(Qov::IndexedMeshInstance* ownerMesh) const
{
    auto* copy = new ShadowObject(ownerMesh);
    // The base setters bypass this class's overrides; lastPosition is copied as it is, so the copy
    // measures drift from the same point.
    copy->Particle::SetPosition(GetPosition());
    copy->Particle::SetOrientation(GetOrientationQuaternion());
    copy->offset = offset;
    copy->baseHeight = baseHeight;
    copy->lastPosition = lastPosition;
    // The cloned caster is tied to the new owner mesh. Without a caster here, the copy has none
    // until its own Build.
    if (caster)
        copy->caster.reset(caster->Clone(ownerMesh));
    return copy;
}

} // namespace Trellan
