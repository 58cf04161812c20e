#include "Game/Objects/StretchMesh.h"

#include "Game/Objects/ConfigKeys.h"

namespace Trellan {

namespace {

bool RefuseMesh(const char* /*mesh*/, const char* /*shadowMesh*/, bool /*group*/, float& /*extent*/)
{
    return false;
}

StretchMesh::Loader s_loader = &RefuseMesh;

} // namespace

void StretchMesh::SetLoader(Loader loader)
{
    s_loader = loader ? loader : &RefuseMesh;
}

bool StretchMesh::LoadFromDefinition(const Qov::ConfigNode& definition)
{
    loaded = false;
    extent = 0.0f;
    if (!ReadString(definition, "Mesh", meshName) || meshName.IsEmpty())
        return false;
    ReadString(definition, "ShadowMesh", shadowMeshName);
    ReadBool(definition, "Group", group);
    float measured = 0.0f;
    if (!s_loader(meshName.Text(), shadowMeshName.Text(), group, measured))
        return false;
    loaded = true;
    extent = measured;
    return true;
}

void StretchMesh::CopyTo(StretchMesh& copy) const
{
    copy.meshName = meshName;
    copy.shadowMeshName = shadowMeshName;
    copy.group = group;
    copy.loaded = loaded;
    copy.extent = extent;
    copy.stretched = 0.0f;
}

void StretchMesh::SetStress(const float values[4])
{
    for (int i = 0; i < 4; ++i)
        stress[i] = values[i];
}

} // namespace Trellan
