// Runs the sample levels of the data folder through the solver, as the load-test screen does, and checks
// after every step that the level's mirrors stand for exactly the solver's elements.
#include "Game/Level/Level.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Sim/Sim.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/File.h"

#include <set>
#include <utility>

namespace Trellan::Test {
namespace {

std::set<int> Indices(const LevelObjectList& list, bool quads)
{
    std::set<int> out;
    for (TrxObject* object : list)
    {
        bool isQuad = dynamic_cast<TrxSimQuad*>(object) != nullptr;
        if (isQuad == quads)
        {
            bool fresh = out.insert(dynamic_cast<TrxSimObjectBase*>(object)->solverIndex).second;
            EXPECT_TRUE(fresh) << "two mirrors of one element";
        }
    }
    return out;
}

struct RunResult {
    bool passed;
    int steps;
    int broken;
};

RunResult RunLevel(const char* name, int maxSteps)
{
    TestHost host;
    Qov::File::SetSubst("Data", QOV_TEST_DATA, false);
    GetObjectPrototypeRegistry().Load(&host);
    LevelPrototypeSource prototypes;
    EXPECT_TRUE(Sim_Init(&prototypes));
    RunResult result{false, 0, 0};
    {
        Level level(&host);
        EXPECT_TRUE(level.Load("", "Easy", name)) << level.GetLastError();
        Sim_SetGameLink(level.GetSimGameLink());
        level.Activate();
        level.SetViewMode(4);
        SimDesign design;
        level.FillSimDesign(design);
        Sim_Setup(design);
        Sim_StartRun();
        for (; result.steps < maxSteps && Sim_GetPhase() <= Sim_GetPhaseCount(); ++result.steps)
        {
            Sim_Update(-1, 0.02f);
            level.Update(0.02f);
            std::set<int> points, links, quads, vehicles;
            for (int i = 0; i < g_Sim.pointCount; ++i)
                if (g_Sim.points[i].kind < 10)
                    points.insert(i);
            for (int i = 0; i < g_Sim.linkCount; ++i)
                if (g_Sim.links[i].material >= 0)
                    links.insert(i);
            for (int i = 0; i < g_Sim.quadCount; ++i)
                if (g_Sim.quads[i].alive)
                    quads.insert(i);
            for (int i = 0; i < g_Sim.vehicleCount; ++i)
                vehicles.insert(i);
            EXPECT_EQ(Indices(level.simParticles, false), points) << "step " << result.steps;
            EXPECT_EQ(Indices(level.simLinks, false), links) << "step " << result.steps;
            EXPECT_EQ(Indices(level.simLinks, true), quads) << "step " << result.steps;
            EXPECT_EQ(Indices(level.simVehicles, false), vehicles) << "step " << result.steps;
            // Each point mirror sits where its point is.
            for (TrxObject* object : level.simParticles)
            {
                const SimVec3 p = Sim_GetPointPosition(dynamic_cast<TrxSimObjectBase*>(object)->solverIndex);
                EXPECT_EQ(object->GetPosition().x, p.x);
                EXPECT_EQ(object->GetPosition().z, p.z);
            }
            if (::testing::Test::HasFailure())
                break;
        }
        result.passed = Sim_GetPhase() > Sim_GetPhaseCount();
        result.broken = Sim_GetBrokenCount();
        Sim_DestroyMirrors();
        EXPECT_EQ(level.simParticles.Count() + level.simLinks.Count() + level.simVehicles.Count(), 0);
        level.SetViewMode(2);
        Sim_SetGameLink(nullptr);
    }
    Sim_Shutdown();
    GetObjectPrototypeRegistry().Unload();
    return result;
}

TEST(SampleLevels, PassingDesignsPassWithMirrorsInStepWithTheSolver)
{
    for (const char* name : {"Crossing", "Tremor"})
    {
        SCOPED_TRACE(name);
        RunResult r = RunLevel(name, 4000);
        EXPECT_TRUE(r.passed);
        EXPECT_EQ(r.broken, 0);
    }
}

TEST(SampleLevels, FailingDesignCollapsesWithMirrorsInStepWithTheSolver)
{
    RunResult r = RunLevel("Sag", 1500);
    EXPECT_FALSE(r.passed);
    EXPECT_GT(r.broken, 0);
}

} // namespace
} // namespace Trellan::Test
