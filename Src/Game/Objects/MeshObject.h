#pragma once
// MeshObject: how the game's objects get their meshes. Meshes are named by file inside the data folder's
// "Models" and loaded once per name through the render kernel that SetRenderKernel names (the game's, or the
// headless host's on the null display); every object then holds an instance of the shared definition.
// While no kernel is set nothing loads, so code without a display behaves as before meshes existed.
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"

#include <memory>

namespace Qov {
class IndexedMeshDefinition;
class Light;
class RenderKernel;
struct AppCore;
}

namespace Trellan {

class LightingSystem;
class ShadowObject;

class MeshObject {
public:
    static void SetRenderKernel(Qov::RenderKernel* kernel);
    static Qov::RenderKernel* GetRenderKernel();
    // The shared definition of "Models/<name>" in the database, loading it on first use; null when it does not
    // load (logged once per name). Forgets every definition when the kernel changes.
    static const Qov::IndexedMeshDefinition* LoadMeshResource(const char* name);

    MeshObject() = default;
    ~MeshObject();
    MeshObject(const MeshObject&) = delete;
    MeshObject& operator=(const MeshObject&) = delete;

    // The mesh and the shadow mesh (which may be empty, or the mesh itself); a shadow mesh gives the object a
    // projected shadow. False when the mesh does not load, or the shadow mesh does not (the mesh then stays).
    // A grouped mesh is an instance a mesh group may draw (Qov::GroupedIndexedMesh); so are its copies.
    bool LoadMesh(const char* mesh, const char* shadowMesh, bool grouped = false);
    // A plain "pfo" model, "Data:<folder>/<name>", as this object's mesh (no shadow mesh); false, the object
    // keeping what it had, when it does not load (logged with the file's name).
    bool LoadPfoMesh(const char* folder, const char* name);
    // A new instance on this object's definition, with the mesh scale, and a shadow mesh of its own (the owner may
    // rebuild it); the caller holds one reference.
    void CopyMeshTo(MeshObject& target) const;
    void SetMeshScale(const Qov::Vector3& scale);

    Qov::IndexedMeshInstance* GetMesh() const { return mesh; }
    // An instance built elsewhere becomes this object's mesh (taking over the caller's reference), without
    // definition or shadow; hosts that build their own geometry use it.
    void AdoptMesh(Qov::IndexedMeshInstance* instance);
    // The lights reaching the mesh; only the sun ("MainSunLight") casts the shadow.
    void AddLight(Qov::Light* light);
    void RemoveLight(Qov::Light* light);
    // A light that lights the object moved or changed: the mesh and its shadow relight.
    void LightsChanged();
    // The lighting system that serves every mesh object; set while one exists.
    static void SetLightingSystem(LightingSystem* system);
    static LightingSystem* GetLightingSystem();
    // Joins and leaves the lighting system's lit meshes; nothing without a lighting system, or when already
    // in (or out).
    void RegisterLighting();
    void UnregisterLighting();
    bool IsLightingRegistered() const { return lightingRegistered; }
    // The mesh is tested against every light in the lighting system's next evaluation.
    bool IsLightingDirty() const { return lightingDirty; }
    void SetLightingDirty(bool dirty) { lightingDirty = dirty; }
    // The projected shadow; null without a shadow mesh.
    ShadowObject* GetShadow() const { return shadowNode; }
    const Qov::IndexedMeshDefinition* GetShadowDefinition() const { return shadow; }
    // The instance the shadow is cast from; null without a shadow mesh.
    Qov::IndexedMeshInstance* GetShadowMesh() const { return shadowInstance; }
    // The mesh's extent along x (from its bounds), 0 without a mesh.
    float MeasureLength() const;

private:
    Qov::IndexedMeshInstance* mesh = nullptr;
    const Qov::IndexedMeshDefinition* definition = nullptr;
    const Qov::IndexedMeshDefinition* shadow = nullptr;
    // Owned, one reference each.
    Qov::IndexedMeshInstance* shadowInstance = nullptr;
    ShadowObject* shadowNode = nullptr;
    bool lightingDirty = false;
    bool lightingRegistered = false;
    friend class LightingSystem;
    void DropShadow();
};

// A render kernel on the null display, for programs without a window (tools, tests, fuzz targets) whose levels
// load meshes as the game does. While it lives, MeshObject loads through it. Objects holding mesh instances
// must be gone (the registry unloaded) before it is.
class HeadlessMeshKernel {
public:
    HeadlessMeshKernel();
    ~HeadlessMeshKernel();
    HeadlessMeshKernel(const HeadlessMeshKernel&) = delete;
    HeadlessMeshKernel& operator=(const HeadlessMeshKernel&) = delete;

    // False when the null display did not open; meshes then do not load.
    bool IsReady() const { return kernel != nullptr; }
    Qov::RenderKernel* GetKernel() const { return kernel.get(); }

private:
    std::unique_ptr<Qov::AppCore> core;
    std::unique_ptr<Qov::RenderKernel> kernel;
};

} // namespace Trellan
