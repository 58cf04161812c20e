#include "Game/Objects/StretchMesh.h"

#include "Game/Objects/ConfigKeys.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"

namespace Trellan {

namespace {

StretchMesh::Loader s_stretchMeshLoader = nullptr;

} // namespace

void StretchMesh::SetLoader(Loader loader)
{
    s_stretchMeshLoader = loader;
}

void StretchMesh::DetachInstance(Qov::Particle& owner)
{
    Qov::IndexedMeshInstance* instance = GetMesh();
    if (instance && instance->GetParent() == &owner)
        owner.RemoveChild(instance);
}

bool StretchMesh::LoadFromDefinition(const Qov::ConfigNode& definition, Qov::Particle& owner)
{
    loaded = false;
    extent = 0.0f;
    if (!ReadString(definition, "Mesh", meshName) || meshName.IsEmpty())
        return false;
    ReadString(definition, "ShadowMesh", shadowMeshName);
    ReadBool(definition, "Group", group);
    if (s_stretchMeshLoader)
    {
        float measured = 0.0f;
        if (!s_stretchMeshLoader(meshName.Text(), shadowMeshName.Text(), group, measured))
            return false;
        extent = measured;
    }
    else
    {
        DetachInstance(owner);
        if (!LoadMesh(meshName.Text(), shadowMeshName.Text()))
            return false;
        extent = MeshObject::MeasureLength();
        owner.AddChild(GetMesh());
    }
    loaded = true;
    return true;
}

void StretchMesh::CopyTo(StretchMesh& copy, Qov::Particle& copyOwner) const
{
    copy.meshName = meshName;
    copy.shadowMeshName = shadowMeshName;
    copy.group = group;
    copy.loaded = loaded;
    copy.extent = extent;
    copy.stretched = 0.0f;
    copy.DetachInstance(copyOwner);
    CopyMeshTo(copy);
    if (copy.GetMesh())
        copyOwner.AddChild(copy.GetMesh());
}

void StretchMesh::SetStress(const float values[4])
{
    for (int i = 0; i < 4; ++i)
        stress[i] = values[i];
}

} // namespace Trellan
