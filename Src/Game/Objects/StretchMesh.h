#pragma once
// The stretchable mesh of a link, deck, hydraulic piece or mirror: the names the definition gives, the
// instance that MeshObject loads from "Models" (a child of its owner, so it is drawn and picked with it), the
// length the mesh measures along its x axis, and what was last asked of it (length, stress colours, mesh
// value). The geometry is rebuilt for each length asked through ResizeMeshObject, keyed by the owner's type.
#include "Game/Objects/ResizeMeshObject.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Text/PooledString.h"

namespace Qov {
class Particle;
}

namespace Trellan {

class StretchMesh : public ResizeMeshObject {
public:
    using ResizeMeshObject::CopyTo;
    using ResizeMeshObject::SetStress;

    // Tests measure placements without mesh files: a loader gives the extent of a named mesh, and no
    // instance is made. Null restores loading through MeshObject.
    using Loader = bool (*)(const char* mesh, const char* shadowMesh, bool group, float& extent);
    static void SetLoader(Loader loader);

    // Reads "Mesh", "ShadowMesh" and "Group", loads the mesh and adds its instance as a child of `owner`, whose
    // type names the prototype the mesh is rebuilt from. False when "Mesh" is absent or the mesh does not load.
    bool LoadFromDefinition(const Qov::ConfigNode& definition, Qov::Particle& owner);
    bool IsLoaded() const { return loaded; }
    float MeasureLength() const { return extent; }

    // What a copy of the prototype shares: the names and the loaded mesh, whose instance is cloned as a
    // child of `copyOwner`, stretched to nothing yet.
    void CopyTo(StretchMesh& copy, Qov::Particle& copyOwner) const;

    // Rebuilds the mesh for the length (only the length is kept while the test loader stands in).
    void StretchTo(float length);
    float GetStretchedLength() const { return stretched; }
    // Stress ratio, its sign, the greatest ratio and its sign: kept, and handed to the bridge chunks.
    void SetStress(const float values[4]);
    const float* GetStress() const { return stress; }
    void SetMeshValue(float value) { meshValue = value; }
    float GetMeshValue() const { return meshValue; }

    const Qov::PooledString& GetMeshName() const { return meshName; }
    const Qov::PooledString& GetShadowMeshName() const { return shadowMeshName; }
    bool IsGrouped() const { return group; }

private:
    // Takes the instance out of `owner`'s children before it is replaced.
    void DetachInstance(Qov::Particle& owner);

    Qov::PooledString meshName, shadowMeshName;
    Qov::PooledString prototype;
    bool group = false;
    bool loaded = false;
    float extent = 0.0f;
    float stretched = 0.0f;
    float stress[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float meshValue = 0.0f;
};

} // namespace Trellan
