#pragma once
// The level's side of the solver's notifications: landscape queries and, during a load test, the mirror
// objects that follow the solver's points, links, deck quads and vehicles.
#include "Game/Level/Level.h"
#include "Game/Sim/SimInterfaces.h"

namespace Trellan {

class TrxSimParticle;
class TrxSimLink;
class TrxSimObject;

class Level::MirrorLink : public SimGameLink {
public:
    explicit MirrorLink(Level& owner) : level(owner) {}

    void OnPointAdded(int point) override;
    void OnPointMoved(int from, int to) override;
    void OnPointRemoved(int point) override;
    void OnLinkAdded(int link) override;
    void OnLinkMoved(int from, int to) override;
    void OnLinkChanged(int link) override;
    void OnLinkRemoved(int link) override;
    void OnQuadAdded(int quad) override;
    void OnQuadRemoved(int quad) override;
    void OnVehicleAdded(int vehicle, float height, bool camera, const char* definition) override;
    void OnVehicleMoved(int from, int to) override;
    void OnVehicleRemoved(int vehicle) override;
    void OnPhaseStarted(int phase, int type) override;
    void ShowSimulationScene() override;
    bool IntersectLandscape(SimVec3 from, SimVec3 to, SimVec3& hit, SimVec3& normal, float& fraction) override;

    void UpdateMirrors(float dt);

private:
    // The mirror of solver element `index` in `list` (links and quads share simLinks, told apart by class).
    int Find(LevelObjectList& list, int index, bool quad) const;
    TrxObject* CreateMirror(int simType) const;
    void Remove(LevelObjectList& list, int index, bool quad);

    Level& level;
};

} // namespace Trellan
