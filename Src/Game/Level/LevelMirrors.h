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

    bool IntersectLandscape(SimVec3 from, SimVec3 to, SimVec3& hit, SimVec3& normal, float& fraction) override;

    void UpdateMirrors(float dt);

private:
    Level& level;
};

} // namespace Trellan
