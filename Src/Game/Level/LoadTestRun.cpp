#include "Game/Level/LoadTestRun.h"

#include "Game/Level/Level.h"
#include "Game/Sim/Sim.h"

namespace Trellan {

void SetUpLoadTest(Level& level)
{
    Sim_SetGameLink(level.GetSimGameLink());
    level.SetViewMode(4);
    SimDesign design;
    level.FillSimDesign(design);
    Sim_Setup(design);
}

bool IsLoadTestOver() { return Sim_GetPhase() > Sim_GetPhaseCount(); }

LoadTestOutcome GetLoadTestOutcome()
{
    if (!IsLoadTestOver())
        return LoadTestOutcome::kRunning;
    // Phases that ran out with nothing carried across (no vehicles defined, none spawned, or a set-up the
    // solver could not read) tested nothing: that is no pass, whatever the stress.
    return Sim_GetArrivedCount() > 0 ? LoadTestOutcome::kPassed : LoadTestOutcome::kFailed;
}

} // namespace Trellan
