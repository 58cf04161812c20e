/*
 * Turns a definition's mesh names into a mesh that can be rebuilt for a requested length. Loading
 * measures the extent and sets the keys for the rebuilt meshes, a copy takes over those results
 * without loading again, and stretching passes the length on with the prototype name. The loader
 * is one static pointer, so setting it changes how every instance loads.
 */
#include "Game/Objects/StretchMesh.h"

#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/TrxObject.h"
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
    // The parent check leaves an instance alone that was never attached or hangs under another
    // particle.
    if (instance && instance->GetParent() == &owner)
        owner.RemoveChild(instance);
}

bool StretchMesh::LoadFromDefinition(const Qov::ConfigNode& definition, Qov::Particle& owner)
{
    // Cleared first, so a load that fails at a later step leaves StretchTo only recording lengths.
    loaded = false;
    extent = 0.0f;
    if (!ReadString(definition, "Mesh", meshName) || meshName.IsEmpty())
        return false;
    ReadString(definition, "ShadowMesh", shadowMeshName);
    ReadBool(definition, "Group", group);
    // Members of one type share their rebuilt meshes; the shadow mesh has a key of its own.
    if (const auto* object = dynamic_cast<const TrxObject*>(&owner))
        prototype = object->GetTypeName();
    SetMeshKey(prototype);
    // A type "Deck" gives the shadow key "Deck#shadow"; the null check is needed because
    // std::string cannot be built from a null pointer.
    SetShadowMeshKey(Qov::PooledString((std::string(prototype.Text() ? prototype.Text() : "") + "#shadow").c_str()));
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
        ReleaseHardwareBuffers();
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
    copy.prototype = prototype;
    copy.group = group;
    copy.loaded = loaded;
    copy.extent = extent;
    ResizeMeshObject::CopyTo(copy, &copyOwner);
    // Comes last because StretchTo rebuilds only once the loaded flag and the copy's own instance
    // are in place.
    copy.StretchTo(0.0f);
}

void StretchMesh::StretchTo(float length)
{
    stretched = length;
    if (loaded && GetMesh())
        ResizeTo(length, prototype.Text());
}

void StretchMesh::SetStress(const float values[4])
{
    for (int i = 0; i < 4; ++i)
        stress[i] = values[i];
    // The two signs arrive as floats and are cut to integers here: -1.0 becomes -1.
    ResizeMeshObject::SetStress(values[0], int32_t(values[1]), values[2], int32_t(values[3]));
}

} // namespace Trellan
