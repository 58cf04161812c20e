#pragma once
// The stretchable mesh of a deck or a hydraulic piece, as far as it exists before meshes can be drawn: the
// names the definition gives, the length the mesh measures along its x axis, and what was last asked of it
// (length, stress colours, mesh value). Loading goes through one replaceable loader so that the mesh
// system can supply the real one; until it does, every named mesh fails to load.
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Text/PooledString.h"

namespace Trellan {

class StretchMesh {
public:
    // Loads `mesh` (and `shadowMesh`, which may be empty) from the folder "Models"; on success gives the
    // mesh's extent along x.
    using Loader = bool (*)(const char* mesh, const char* shadowMesh, bool group, float& extent);
    // Null restores the loader that refuses every mesh.
    static void SetLoader(Loader loader);

    // Reads "Mesh", "ShadowMesh" and "Group" and loads the mesh. False when "Mesh" is absent or the mesh
    // does not load.
    bool LoadFromDefinition(const Qov::ConfigNode& definition);
    bool IsLoaded() const { return loaded; }
    float MeasureLength() const { return extent; }

    // What a copy of the prototype shares: the names and the loaded mesh, stretched to nothing yet.
    void CopyTo(StretchMesh& copy) const;

    void StretchTo(float length) { stretched = length; }
    float GetStretchedLength() const { return stretched; }
    void SetStress(const float values[4]);
    const float* GetStress() const { return stress; }
    void SetMeshValue(float value) { meshValue = value; }
    float GetMeshValue() const { return meshValue; }

    const Qov::PooledString& GetMeshName() const { return meshName; }
    const Qov::PooledString& GetShadowMeshName() const { return shadowMeshName; }
    bool IsGrouped() const { return group; }

private:
    Qov::PooledString meshName, shadowMeshName;
    bool group = false;
    bool loaded = false;
    float extent = 0.0f;
    float stretched = 0.0f;
    float stress[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float meshValue = 0.0f;
};

} // namespace Trellan
