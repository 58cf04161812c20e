#include "Game/Objects/TrxObject.h"

#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/ConfigKeys.h"
#include "Qov/KernelStandard/Quaternion.h"

#include <cmath>

namespace Trellan {

using Qov::ConfigNode;

void TrxObject::SetDefinitionInfo(const Qov::PooledString& name, int32_t type, int32_t object, const ConfigNode* node)
{
    typeName = name;
    simType = type;
    simObject = object;
    definition = node;
}

bool TrxObject::LoadDefinition(const ConfigNode& node)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    const Qov::PooledString nodeKey("Node");
    for (ConfigNode* child : node.Children())
    {
        if (child->GetName() != nodeKey.Handle())
            continue;
        // A child that cannot be made (unknown, or naming a definition being built) is left out.
        TrxObject* part = registry.CreateObject(child->ToString());
        if (!part)
            continue;
        part->Load(*child);
        AddChild(part);
        part->Release();
    }
    return true;
}

bool TrxObject::CopyTo(TrxObject* copy) const
{
    copy->reflect = reflect;
    copy->refract = refract;
    copy->noClipReflect = noClipReflect;
    copy->SetVisible(IsVisible());
    copy->SetPosition(GetPosition());
    copy->SetOrientation(GetOrientation());
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    for (int i = 0; i < ChildCount(); ++i)
    {
        Particle* node = ChildAt(i);
        if (node->GetSceneType() != kLevelObject)
            continue;
        const TrxObject* child = static_cast<const TrxObject*>(node);
        TrxObject* part = registry.CreateObject(child->GetTypeName());
        if (!part)
            continue;  // refused, for example nested beyond the copy depth
        part->SetPosition(child->GetPosition());
        part->SetOrientation(child->GetOrientation());
        part->SetVisible(child->IsVisible());
        copy->AddChild(part);
        part->Release();
    }
    return true;
}

bool TrxObject::Load(const ConfigNode& node)
{
    ReadInt(node, "ElementId", elementId);
    if (elementId > highestElementId)
        highestElementId = elementId;
    ReadBool(node, "Reflect", reflect);
    ReadBool(node, "Refract", refract);
    ReadBool(node, "NoClipReflect", noClipReflect);
    return true;
}

void TrxObject::Save(ConfigNode& node) const
{
    if (elementId)
        AddKey(node, "ElementId")->SetInt(elementId);
    if (reflect)
        AddKey(node, "Reflect")->SetBool(1);
    if (refract)
        AddKey(node, "Refract")->SetBool(1);
    if (noClipReflect)
        AddKey(node, "NoClipReflect")->SetBool(1);
}

void TrxObject::AttachToParent(Qov::Particle* parent)
{
    if (parent)
        parent->AddChild(this);
}

void TrxObject::DetachFromParent(Qov::Particle* parent)
{
    if (parent)
        parent->RemoveChild(this);
}

void TrxObject::PlaceFacing(const Qov::Vector3& position, const Qov::Vector3& target)
{
    SetPosition(position);
    const Qov::Vector3 direction = target - position;
    if (std::fabs(direction.x) <= 0.01f && std::fabs(direction.y) <= 0.01f && std::fabs(direction.z) <= 0.01f)
        return;
    // Straight up or down, world z cannot serve as the up hint.
    const bool vertical = std::fabs(direction.x) <= 0.01f && std::fabs(direction.y) <= 0.01f;
    Qov::Matrix3 orientation;
    Qov::Quaternion::FromDirectionX(direction, vertical ? Qov::Vector3(1, 0, 0) : Qov::Vector3(0, 0, 1))
        .ToMatrix3(orientation);
    SetOrientation(orientation);
}

// ---- TrxSceneObject

bool TrxSceneObject::LoadDefinition(const ConfigNode& node)
{
    ReadString(node, "Mesh", meshName);
    ReadBool(node, "CastShadow", castShadow);
    return TrxObject::LoadDefinition(node);
}

bool TrxSceneObject::CopyTo(TrxObject* copy) const
{
    auto* target = static_cast<TrxSceneObject*>(copy);
    target->meshName = meshName;
    target->castShadow = castShadow;
    return TrxObject::CopyTo(copy);
}

bool TrxSceneObject::Load(const ConfigNode& node)
{
    Qov::Vector3 position = GetPosition();
    if (ReadVector(node, "Position", position))
        SetPosition(position);
    Qov::Matrix3 orientation;
    if (ReadOrientation(node, "Orientation", orientation))
        SetOrientation(orientation);
    return TrxObject::Load(node);
}

void TrxSceneObject::Save(ConfigNode& node) const
{
    AddKey(node, "Position")->SetFloat3(GetPosition());
    const Qov::Matrix3& r = GetOrientation();
    if (!IsIdentity(r))
        AddKey(node, "Orientation")->SetFloatArray(r.m, 9);
    TrxObject::Save(node);
}

} // namespace Trellan
