// The level's work while a load test runs: the mirror lists that follow the solver.
#include "Game/Level/Level.h"
#include "Game/Level/LevelMirrors.h"
#include "Game/Objects/TrxObject.h"

namespace Trellan {

void Level::ReleaseMirrors()
{
    ReleaseList(simVehicles, kSimulation);
    ReleaseList(simLinks, kSimulation);
    ReleaseList(simParticles, kSimulation);
}

void Level::UpdateTutorialHints(bool /*withPending*/)
{
}

void Level::MirrorLink::UpdateMirrors(float /*dt*/)
{
}

} // namespace Trellan
