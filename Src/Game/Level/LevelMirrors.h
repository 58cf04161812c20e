#pragma once
// The level's side of the solver's notifications: landscape queries and, during a load test, the mirror
// objects that follow the solver's points, links, deck quads and vehicles.
#include "Game/Level/Level.h"
#include "Game/Sim/SimInterfaces.h"

namespace Trellan {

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
    void SpawnDust(SimVec3 position) override;
    void SpawnSplash(SimVec3 position, SimVec3 velocity) override;
    void PlayForceFeedback(int effect) override;
    void TurnChaseCamera(int vehicle, float yaw, float pitch) override;
    void ShowSimulationScene() override;
    bool IntersectLandscape(SimVec3 from, SimVec3 to, SimVec3& hit, SimVec3& normal, float& fraction) override;

private:
    Level& level;
};

} // namespace Trellan
