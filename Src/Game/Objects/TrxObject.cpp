#include "Game/Objects/TrxObject.h"

#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/ConfigKeys.h"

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

void TrxObject::PlaceFacing(const Qov::Vector3& from, const Qov::Vector3& to)
{
    SetPosition(from);
    Qov::Vector3 d = to - from;
    float l = d.Length();
    if (l == 0.0f)
        return;
    Qov::Vector3 x(d.x / l, d.y / l, d.z / l);
    Qov::Vector3 up(0.0f, 0.0f, 1.0f);
    if (std::fabs(x.z) > 0.999f)
        up = Qov::Vector3(0.0f, 1.0f, 0.0f);
    Qov::Vector3 y = up.Cross(x);
    float ly = y.Length();
    y = Qov::Vector3(y.x / ly, y.y / ly, y.z / ly);
    Qov::Vector3 z = x.Cross(y);
    Qov::Matrix3 r;
    r.SetRows(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
    SetOrientation(r);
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
