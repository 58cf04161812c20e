/*
 * Loads mesh definitions once by name and gives each object its own instance to draw, with an
 * optional shadow mesh and node beside it. The render kernel, the definitions and the lighting
 * system are shared by all objects, and a kernel must be set before anything can load. LoadMesh
 * builds on a shared definition, while LoadPfoMesh hands a finished instance to AdoptMesh and
 * leaves the object without one. Lights go to the visible mesh, and the sun also to the shadow
 * caster.
 */
#include "Game/Objects/MeshObject.h"

#include "Game/Level/Level.h"
#include "Game/Objects/ShadowObject.h"
#include "Game/Render/LightingSystem.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DFoundation/CLIndexedMeshInstance.h"
#include "Qov/Render3DFoundation/GroupedIndexedMesh.h"
#include "Qov/Render3DFoundation/ShadowCaster.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Trellan {

namespace {

// The library owns the definitions but not the kernel. In `failed` only the presence of a name
// counts; it keeps a bad mesh from being read and logged again on each request.
struct MeshLibrary {
    Qov::RenderKernel* kernel = nullptr;
    std::map<std::string, std::unique_ptr<Qov::IndexedMeshDefinition>> loaded;
    std::map<std::string, bool> failed;
};

MeshLibrary& Meshes()
{
    static MeshLibrary library;
    return library;
}

float MeshXExtent(const Qov::IndexedMeshDefinition& d)
{
    // The limits start the wrong way round so that the first vertex replaces both. Vertices at -2,
    // 0 and 3 give 5; without vertices `hi` stays below `lo` and the result is 0.
    float lo = 3.4028235e38f, hi = -3.4028235e38f;
    for (uint32_t k = 0; k < d.GetChunkCount(); ++k) {
        Qov::GeometryChunk* chunk = d.GetChunk(k);
        Qov::ComponentAccess p = chunk->GetComponent(Qov::kVcPosition);
        for (uint32_t v = 0; p.data && v < chunk->GetVertexCount(); ++v) {
            float x;
            // Copied bytewise, since the stride need not keep the floats aligned; x is the first
            // float of the position.
            std::memcpy(&x, p.data + size_t(v) * p.stride, 4);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    return hi >= lo ? hi - lo : 0.0f;
}

} // namespace

void MeshObject::SetRenderKernel(Qov::RenderKernel* kernel)
{
    MeshLibrary& library = Meshes();
    // Definitions belong to the kernel they were loaded with. Dropping them invalidates the
    // pointers LoadMeshResource gave out, so objects must not use those afterwards. Names that
    // failed get another chance with the new kernel.
    if (library.kernel != kernel) {
        library.loaded.clear();
        library.failed.clear();
    }
    library.kernel = kernel;
}

Qov::RenderKernel* MeshObject::GetRenderKernel() { return Meshes().kernel; }

// The returned definition stays owned by the library and keeps its address while others are
// loaded. A call without a kernel is not noted as a failure, so the same name can still load
// later.
const Qov::IndexedMeshDefinition* MeshObject::LoadMeshResource(const char* name)
{
    MeshLibrary& library = Meshes();
    if (!library.kernel || !name || !*name)
        return nullptr;
    auto found = library.loaded.find(name);
    if (found != library.loaded.end())
        return found->second.get();
    if (library.failed.count(name))
        return nullptr;
    // Names come from definitions and level files: they stay inside the data folder.
    if (!Level::IsSafeDataName(name))
    {
        Qov::Log::Print(Qov::Log::GetSource("Mesh"), "Mesh \"%s\": the name leaves the data folder\n", name);
        library.failed[name] = true;
        return nullptr;
    }
    auto definition = std::make_unique<Qov::IndexedMeshDefinition>();
    const std::string path = std::string("Data:Models/") + name;
    // Read straight from the file, the mesh finds its textures beside it in the data's database.
    if (Qov::ResourceDatabase* data = Qov::FindResourceDatabase(Qov::PooledString("Data")))
        definition->SetTextureSource(data, (std::string("Models/") + name).c_str());
    const int result = definition->LoadWithKernel(library.kernel, nullptr, path.c_str());
    if (result != Qov::kMeshOk) {
        Qov::Log::Print(Qov::Log::GetSource("Mesh"), "Mesh \"%s\": %s%s%s\n", path.c_str(),
                        Qov::MeshResultMessage(result), definition->GetFault().empty() ? "" : ": ",
                        definition->GetFault().c_str());
        library.failed[name] = true;
        return nullptr;
    }
    definition->PrepareChunks(library.kernel->GetDisplay());
    return library.loaded.emplace(name, std::move(definition)).first->second.get();
}

namespace {

LightingSystem* s_lightingSystem = nullptr;

} // namespace

void MeshObject::SetLightingSystem(LightingSystem* system) { s_lightingSystem = system; }

LightingSystem* MeshObject::GetLightingSystem() { return s_lightingSystem; }

void MeshObject::RegisterLighting()
{
    // The flag keeps registrations paired: repeated calls register the object once, and
    // UnregisterLighting acts only after a registration.
    if (!s_lightingSystem || lightingRegistered)
        return;
    s_lightingSystem->RegisterMesh(this);
    lightingRegistered = true;
}

void MeshObject::UnregisterLighting()
{
    if (!s_lightingSystem || !lightingRegistered)
        return;
    s_lightingSystem->UnregisterMesh(this);
    lightingRegistered = false;
}

MeshObject::~MeshObject()
{
    // The lighting system lets go of the object first, while its mesh still exists.
    UnregisterLighting();
    if (mesh)
        mesh->Release();
    DropShadow();
}

// The node leaves its parent before it is released, and goes before the instance it was built
// with. Clearing both pointers makes a second call harmless.
void MeshObject::DropShadow()
{
    if (shadowNode)
    {
        if (Qov::Particle* parent = shadowNode->GetParent())
            parent->RemoveChild(shadowNode);
        shadowNode->Release();
    }
    if (shadowInstance)
        shadowInstance->Release();
    shadowNode = nullptr;
    shadowInstance = nullptr;
}

// If the visible mesh cannot be loaded, the object stays as it was. If only the shadow fails, the
// answer is also false, but the new visible mesh is already in place.
bool MeshObject::LoadMesh(const char* meshName, const char* shadowMesh, bool grouped)
{
    const Qov::IndexedMeshDefinition* d = LoadMeshResource(meshName);
    if (!d)
        return false;
    shadow = shadowMesh && *shadowMesh ? LoadMeshResource(shadowMesh) : nullptr;
    definition = d;
    if (mesh)
        mesh->Release();
    mesh = grouped ? new Qov::GroupedIndexedMesh(Meshes().kernel) : new Qov::IndexedMeshInstance(Meshes().kernel);
    mesh->Attach(nullptr, d);
    DropShadow();
    if (!shadowMesh || !*shadowMesh)
        return true;
    if (!shadow)
        return false;
    // The shadow mesh is an instance of its own even when it is the visible mesh.
    shadowInstance = new Qov::IndexedMeshInstance(Meshes().kernel);
    shadowInstance->Attach(nullptr, shadow);
    shadowNode = new ShadowObject(mesh);
    return shadowNode->Build(Meshes().kernel, shadowInstance, ShadowObject::kNoHeight);
}

bool MeshObject::LoadPfoMesh(const char* folder, const char* name)
{
    Qov::RenderKernel* kernel = Meshes().kernel;
    if (!kernel || !name || !*name)
        return false;
    if (!Level::IsSafeDataName(name))
    {
        Qov::Log::Print(Qov::Log::GetSource("Mesh"), "Model \"%s\": the name leaves the data folder\n", name);
        return false;
    }
    // Through the data's resource database where there is one, which finds the model's texture too; else
    // straight from the data folder, the texture left out.
    Qov::ResourceDatabase* database = Qov::FindResourceDatabase(Qov::PooledString("Data"));
    // For folder "Models" the root is "Models" with a database and "Data:Models" without one.
    const std::string root = database ? std::string(folder ? folder : "") : std::string("Data:") + (folder ? folder : "");
    auto* instance = new Qov::CLIndexedMeshInstance(kernel);
    if (!instance->LoadPfo(database, root.c_str(), name))
    {
        Qov::Log::Print(Qov::Log::GetSource("Mesh"), "Model \"%s/%s\": %s\n", root.c_str(), name,
                        instance->GetFault().c_str());
        instance->Release();
        return false;
    }
    AdoptMesh(instance);
    return true;
}

// Takes over the caller's reference, which is released when the mesh is replaced or the object
// destroyed. With no definition to go by, MeasureLength then answers 0.
void MeshObject::AdoptMesh(Qov::IndexedMeshInstance* instance)
{
    if (mesh)
        mesh->Release();
    mesh = instance;
    definition = nullptr;
    shadow = nullptr;
    DropShadow();
}

namespace {

bool IsSunLight(const Qov::Light* light)
{
    static const Qov::PooledString sun("MainSunLight");
    return light && light->GetName() == sun;
}

} // namespace

void MeshObject::AddLight(Qov::Light* light)
{
    if (mesh)
        mesh->AddLight(light);
    // The caster is given no light but the one named "MainSunLight". RemoveLight applies the same
    // test, so the two stay matched.
    if (shadowNode && shadowNode->GetCaster() && IsSunLight(light))
        shadowNode->GetCaster()->AddLight(light);
}

void MeshObject::RemoveLight(Qov::Light* light)
{
    if (mesh)
        mesh->RemoveLight(light);
    if (shadowNode && shadowNode->GetCaster() && IsSunLight(light))
        shadowNode->GetCaster()->RemoveLight(light);
}

void MeshObject::LightsChanged()
{
    if (mesh)
        mesh->SetDirty(true);
    if (shadowNode && shadowNode->GetCaster())
        shadowNode->GetCaster()->SetDirty(true);
}

// Definitions are shared, instances are cloned. The target's shadow is dropped before new pointers
// are stored, and its mesh is cloned first because the shadow node is cloned for that mesh. The
// target must be another object, as its own mesh is released before the cloning. Registration with
// the lighting system is not carried over.
void MeshObject::CopyMeshTo(MeshObject& target) const
{
    if (target.mesh)
        target.mesh->Release();
    target.mesh = mesh ? static_cast<Qov::IndexedMeshInstance*>(mesh->Clone()) : nullptr;
    target.definition = definition;
    target.shadow = shadow;
    target.DropShadow();
    if (shadowInstance)
        target.shadowInstance = static_cast<Qov::IndexedMeshInstance*>(shadowInstance->Clone());
    if (shadowNode && target.mesh)
        target.shadowNode = shadowNode->CloneFor(target.mesh);
}

void MeshObject::SetMeshScale(const Qov::Vector3& scale)
{
    if (mesh)
        mesh->SetScale(scale);
}

HeadlessMeshKernel::HeadlessMeshKernel()
    : core(std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "Headless"))
{
    // The option has to be set before Init, which is given this core.
    core->options->Parse("-NullRender");
    kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
    if (!kernel->Init(core.get(), nullptr))
    {
        // A failed start leaves the shared kernel untouched, so meshes do not load through this
        // object.
        kernel.reset();
        return;
    }
    MeshObject::SetRenderKernel(kernel.get());
}

HeadlessMeshKernel::~HeadlessMeshKernel()
{
    // Only its own kernel is withdrawn; one set by someone else since then stays. Withdrawing it
    // frees the loaded definitions while the kernel they came from still exists.
    if (kernel && MeshObject::GetRenderKernel() == kernel.get())
        MeshObject::SetRenderKernel(nullptr);
    kernel.reset();
}

// Measures the definition's width along x, so a scale set with SetMeshScale does not count.
float MeshObject::MeasureLength() const { return definition ? MeshXExtent(*definition) : 0.0f; }

} // namespace Trellan
