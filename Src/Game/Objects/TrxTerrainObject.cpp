/*
 * Loads the terrain that a type definition names, starts it against the application's scene and
 * camera, and lets it go when the object is stopped or destroyed. The terrain pointer and the
 * resource hold are dropped together, so a failed start leaves neither behind. Placement is
 * separate from this: Load and Save carry the position, and CopyTo carries position and
 * orientation.
 */
#include "Game/Objects/TrxTerrainObject.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/MeshObject.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/Terrain.h"

#include <string>

namespace Trellan {

TrxTerrainObject::~TrxTerrainObject() { ReleaseTerrain(); }

void TrxTerrainObject::ReleaseTerrain()
{
    // The pointer is cleared first, since dropping the hold may free the terrain it points to.
    terrain = nullptr;
    held.Clear();
}

bool TrxTerrainObject::LoadDefinition(const Qov::ConfigNode& node)
{
    if (!TrxObject::LoadDefinition(node))
        return false;
    Qov::PooledString manager;
    // A definition without the key is still valid: the object then simply has no terrain.
    if (!ReadString(node, "Manager", manager))
        return true;
    const char* name = manager.IsNull() ? "" : manager.Text();
    // Checked before the name is joined to "Models/", so a refused name does not reach the loader.
    if (!Level::IsSafeDataName(name))
    {
        Qov::Log::Print(Qov::Log::GetSource("Mesh"), "Terrain \"%s\": the name leaves the data folder\n", name);
        return false;
    }
    ApplicationServices* application = GetApplication();
    Qov::ResourceDatabase* database =
        Qov::FindResourceDatabase(Qov::PooledString(application ? application->GetDatabaseName() : "Data"));
    const std::string path = std::string("Models/") + name;
    terrain = Qov::LoadTerrain(MeshObject::GetRenderKernel(), database, path.c_str());
    if (!terrain)
        return false;
    // The resource owns the terrain: it stays in use as long as the object shows it.
    held.Assign(database, path.c_str());
    Qov::Particle* scene = application ? application->GetMainScene() : nullptr;
    Qov::Camera* camera = application ? application->GetMainCameraNode() : nullptr;
    if (!terrain->Init(database, scene, this, camera))
    {
        ReleaseTerrain();
        return false;
    }
    return true;
}

bool TrxTerrainObject::CopyTo(TrxObject* copy) const
{
    copy->SetPosition(GetPosition());
    copy->SetOrientation(GetOrientationQuaternion());
    return TrxObject::CopyTo(copy);
}

void TrxTerrainObject::StopSounds(int fadeMs)
{
    TrxObject::StopSounds(fadeMs);
    ReleaseTerrain();
}

bool TrxTerrainObject::Load(const Qov::ConfigNode& node)
{
    Qov::Vector3 position = GetPosition();
    // A node without the key leaves the object where it is.
    if (ReadVector(node, "Position", position))
        SetPosition(position);
    return TrxObject::Load(node);
}

void TrxTerrainObject::Save(Qov::ConfigNode& node) const
{
    AddKey(node, "Position")->SetFloat3(GetPosition());
    TrxObject::Save(node);
}

} // namespace Trellan
