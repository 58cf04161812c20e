#pragma once
// TrxTerrainObject: a level object whose definition names a terrain ("Manager", a terrain resource in
// "Models"); the terrain builds its geometry below the object for the application's camera. The terrain stays
// with the object that loaded it (the type's prototype): copies placed in a level carry none.
#include "Game/Objects/TrxObject.h"
#include "Qov/KernelResource/Resource.h"

namespace Qov {
class Terrain;
}

namespace Trellan {

class TrxTerrainObject : public TrxObject {
public:
    TrxObject* NewInstance() const override { return new TrxTerrainObject; }
    // False when "Manager" names a terrain that does not load, leaves the data folder, or cannot be shown.
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    // The level takes the object down: the terrain is let go too.
    void StopSounds(int fadeMs) override;
    bool Load(const Qov::ConfigNode& node) override;
    void Save(Qov::ConfigNode& node) const override;

    Qov::Terrain* GetTerrain() const { return terrain; }

protected:
    ~TrxTerrainObject() override;

private:
    void ReleaseTerrain();

    // Owned by its resource, which `held` keeps in use while the object has the terrain.
    Qov::Terrain* terrain = nullptr;
    Qov::ResourceRef held;
};

} // namespace Trellan
