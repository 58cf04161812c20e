// Runs the sample levels of the data folder through the solver, as the load-test screen does, and checks
// after every step that the level's mirrors stand for exactly the solver's elements.
#include "Game/Level/Level.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Sim/Sim.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/BuildPaths.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <string>
#include <vector>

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
    int vehicles;           // how many the phases sent
    float worstStretch;     // of a vehicle body link or coupling, relative to its rest length
    float lowestVehicle;    // solver height of the lowest vehicle body point; the decks lie at 0
};

RunResult RunLevel(const char* name, int maxSteps)
{
    TestHost host;
    Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
    GetObjectPrototypeRegistry().Load(&host);
    LevelPrototypeSource prototypes;
    EXPECT_TRUE(Sim_Init(&prototypes));
    RunResult result{false, 0, 0, 0, 0.0f, 1.0e9f};
    {
        Level level(&host);
        EXPECT_TRUE(level.Load("", "Easy", name)) << level.GetLastError();
        SetUpLoadTest(level);
        Sim_StartRun();
        for (; result.steps < maxSteps && Sim_GetPhase() <= Sim_GetPhaseCount(); ++result.steps)
        {
            const int phaseBefore = Sim_GetPhase();
            const int startedBefore = g_Sim.started;
            Sim_Update(-1, 0.02f);
            level.Update(0.02f);
            // A phase sends its vehicles in the step it begins, after the last one of the phase before left.
            if (Sim_GetPhase() != phaseBefore || g_Sim.started != startedBefore)
                result.vehicles += g_Sim.vehicleCount;
            for (int i = 0; i < g_Sim.linkCount; ++i)
            {
                const SimLinkRecord& l = g_Sim.links[i];
                if (l.type == kSimTypeBody || l.type == kSimTypeCoupling)
                {
                    const float length = SimLength(g_Sim.points[l.b].position - g_Sim.points[l.a].position);
                    result.worstStretch = std::max(result.worstStretch, std::fabs(length / l.restLength - 1.0f));
                }
            }
            for (int i = 0; i < g_Sim.pointCount; ++i)
                if (g_Sim.points[i].vehicle >= 0)
                    result.lowestVehicle = std::min(result.lowestVehicle, g_Sim.points[i].position.y);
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

// Passing means every vehicle drove over the deck whole and reached the far bank: none of them sank below
// the deck, and their bodies kept their shape.
TEST(SampleLevels, PassingDesignsPassWithMirrorsInStepWithTheSolver)
{
    struct Case {
        const char* name;
        int vehicles;
    } cases[] = {{"Crossing", 2}, {"Tremor", 4}};  // a car and a truck; a car, then an engine with two wagons
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunResult r = RunLevel(c.name, 4000);
        EXPECT_TRUE(r.passed);
        EXPECT_EQ(r.broken, 0);
        EXPECT_EQ(r.vehicles, c.vehicles);
        EXPECT_LT(r.worstStretch, 0.02f);
        EXPECT_GT(r.lowestVehicle, -1.0f);
    }
}

TEST(SampleLevels, FailingDesignCollapsesWithMirrorsInStepWithTheSolver)
{
    RunResult r = RunLevel("Sag", 1500);
    EXPECT_FALSE(r.passed);
    EXPECT_GT(r.broken, 0);
    EXPECT_EQ(r.vehicles, 1);
    EXPECT_LT(r.lowestVehicle, -10.0f);  // the car went down into the valley with the deck
}

// Every sample level flies its own looping flight from its ".fly.txt" companion; the level whose title flight
// has a file of its own ends it and holds the last pose.
class FlightHost : public TestHost {
public:
    void RequestCameraMove(const Qov::Vector3& position, const Qov::Vector3& focus, const Qov::Vector3&) override
    {
        positions.push_back(position);
        EXPECT_GT((focus - position).Length(), 0.5f) << "a unit ahead of the camera";
    }
    std::vector<Qov::Vector3> positions;
};

TEST(SampleLevels, EachLevelFliesItsFlightRoundTheSite)
{
    Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
    for (const char* name : {"Crossing", "Tremor", "Sag"})
    {
        SCOPED_TRACE(name);
        FlightHost host;
        GetObjectPrototypeRegistry().Load(&host);
        Level level(&host);
        ASSERT_TRUE(level.Load("", "Easy", name)) << level.GetLastError();
        EXPECT_TRUE(level.GetWarnings().empty()) << level.GetWarnings().front();
        ASSERT_NE(level.flyThrough, nullptr);
        ASSERT_NE(level.titleFlyThrough, nullptr);
        EXPECT_TRUE(level.flyThrough->IsLooping());
        level.StartFlyThrough(false);
        // Two minutes at 20 frames a second: several laps.
        for (int frame = 0; frame < 2400; ++frame)
            level.Update(0.05f);
        EXPECT_TRUE(level.IsFlyThroughRunning());
        ASSERT_EQ(host.positions.size(), 2400u);
        float travelled = 0.0f, farthest = 0.0f;
        for (size_t i = 0; i < host.positions.size(); ++i)
        {
            const Qov::Vector3& p = host.positions[i];
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "frame " << i;
            // The flights circle the gap round (24, -5) well away from it and above the water.
            farthest = std::max(farthest, (p - Qov::Vector3(24.0f, -5.0f, 0.0f)).Length());
            EXPECT_GT(p.z, level.WaterLevel) << "frame " << i;
            if (i > 0)
            {
                const float step = (p - host.positions[i - 1]).Length();
                EXPECT_LT(step, 3.0f) << "no jump at frame " << i;
                travelled += step;
            }
        }
        EXPECT_GT(travelled, 600.0f);
        EXPECT_LT(farthest, 200.0f);
        level.StopFlyThrough();

        const bool ownTitle = std::string(name) == "Crossing";
        EXPECT_EQ(std::string(level.titleFlyThrough->GetFileName().Text()).find("Title") != std::string::npos,
                  ownTitle);
        if (ownTitle)
        {
            level.StartFlyThrough(true);
            for (int frame = 0; frame < 2400 && level.IsFlyThroughRunning(); ++frame)
                level.Update(0.05f);
            EXPECT_FALSE(level.IsFlyThroughRunning()) << "the title's sweep ends";
        }
    }
}

} // namespace
} // namespace Trellan::Test
