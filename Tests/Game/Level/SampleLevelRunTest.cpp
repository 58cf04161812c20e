// Runs the sample levels of the data folder through the solver, as the load-test screen does, and checks
// after every step that the level's mirrors stand for exactly the solver's elements.
#include "Game/Level/Level.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Objects/TrxDeck.h"
#include "Game/Objects/TrxHydraulic.h"
#include "Game/Objects/TrxHydraulicPart.h"
#include "Game/Objects/TrxHydraulicSet.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxSimHydrolic.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Sound/ObjSndRegistry.h"
#include "Game/Sim/Sim.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/BuildPaths.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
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

// The mesh instance an object carries as a child; null without one.
const Qov::IndexedMeshInstance* MeshChildOf(const Qov::Particle& object)
{
    for (int i = 0; i < object.ChildCount(); ++i)
        if (object.ChildAt(i)->GetType() == Qov::Particle::kIndexedMeshInstance)
            return static_cast<const Qov::IndexedMeshInstance*>(object.ChildAt(i));
    return nullptr;
}

// Every piece of a hydraulic's set shows its mesh.
void ExpectSetPiecesHaveMeshes(const TrxHydraulicSet* set)
{
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < TrxHydraulicSet::kPartCount; ++i)
    {
        ASSERT_NE(set->GetPart(i), nullptr);
        EXPECT_NE(MeshChildOf(*set->GetPart(i)), nullptr) << "piece " << i;
    }
    // The barrel carries the pump's sounds, switched by the hydraulic's start, run and finish.
    const ObjSndRegistry* sounds = set->GetPart(0)->GetEventSounds();
    ASSERT_NE(sounds, nullptr);
    ASSERT_EQ(sounds->entries.size(), 3u);
    for (const EventSoundEntry& entry : sounds->entries)
        EXPECT_EQ(entry.mode, EventSoundEntry::kEvent);
    EXPECT_STREQ(sounds->entries[1].event.Text(), "Run");
}

// The design as the game shows it: every deck and every link that is not a hydraulic carries its own mesh,
// every hydraulic its set of three pieces.
int CheckDesignMeshes(const Level& level)
{
    int hydraulics = 0;
    for (TrxObject* object : level.links)
    {
        if (const auto* hydraulic = dynamic_cast<const TrxHydraulic*>(object))
        {
            ++hydraulics;
            EXPECT_EQ(MeshChildOf(*hydraulic), nullptr);
            ExpectSetPiecesHaveMeshes(hydraulic->GetSet());
        }
        else
        {
            EXPECT_NE(MeshChildOf(*object), nullptr) << object->GetTypeName().Text();
        }
    }
    for (TrxObject* object : level.decks)
    {
        const auto* deck = dynamic_cast<const TrxDeck*>(object);
        EXPECT_NE(deck, nullptr);
        EXPECT_NE(deck ? deck->GetLink() : nullptr, nullptr) << "a sample deck lies on a deck link";
        EXPECT_NE(MeshChildOf(*object), nullptr);
    }
    return hydraulics;
}

// A sample level as text, with the first link between `a` and `b` made of another material.
std::string LevelWithMaterial(const char* name, int a, int b, const char* material)
{
    std::ifstream in(QovTest::BesideProgram(QOV_TEST_DATA) + "Levels/Samples/" + name + ".level");
    std::stringstream text;
    text << in.rdbuf();
    std::string level = text.str();
    const std::string ends = "\t{\n\t\tPart1 = " + std::to_string(a) + ";\n\t\tPart2 = " + std::to_string(b) + ";";
    const size_t at = level.find("Node(steel)\n" + ends);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        level.replace(at, 11, std::string("Node(") + material + ")");
    return level;
}

struct RunResult {
    bool passed;
    int steps;
    int broken;
    int vehicles;           // how many the phases sent
    float worstStretch;     // of a vehicle body link or coupling, relative to its rest length
    float lowestVehicle;    // solver height of the lowest vehicle body point; the decks lie at 0
    int decks;
    int hydraulics;         // in the design, and their mirrors
    int hydraulicMirrors;
};

// Runs the sample level `name`, or, with `text`, that level text in its place.
RunResult RunLevel(const char* name, int maxSteps, const std::string& text = std::string())
{
    TestHost host;
    Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
    EXPECT_TRUE(host.StartRenderKernel());
    GetObjectPrototypeRegistry().Load(&host);
    LevelPrototypeSource prototypes;
    EXPECT_TRUE(Sim_Init(&prototypes));
    RunResult result{false, 0, 0, 0, 0.0f, 1.0e9f, 0, 0, 0};
    {
        Level level(&host);
        if (text.empty())
        {
            EXPECT_TRUE(level.Load("", "Samples", name)) << level.GetLastError();
        }
        else
        {
            const std::string path = ::testing::TempDir() + name + "-variant.level";
            std::ofstream(path) << text;
            EXPECT_TRUE(level.LoadFile(path.c_str(), "Samples", name)) << level.GetLastError();
        }
        result.decks = level.GetDeckCount();
        result.hydraulics = CheckDesignMeshes(level);
        SetUpLoadTest(level);
        for (TrxObject* object : level.simLinks)
            if (const auto* mirror = dynamic_cast<const TrxSimHydrolic*>(object))
            {
                ++result.hydraulicMirrors;
                ExpectSetPiecesHaveMeshes(mirror->GetSet());
            }
        Sim_StartRun();
        for (; result.steps < maxSteps && Sim_GetPhase() <= Sim_GetPhaseCount(); ++result.steps)
        {
            const int phaseBefore = Sim_GetPhase();
            const int startedBefore = g_Sim.started;
            Sim_Update(-1, 0.02f);
            level.Update(0.02f);
            // A phase sends its vehicles in the step it begins, after the last one of the phase before left (or was
            // lost: a lost vehicle stays in the list when the last phase ends, and is not sent again).
            if ((Sim_GetPhase() != phaseBefore || g_Sim.started != startedBefore) &&
                Sim_GetPhase() <= Sim_GetPhaseCount())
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
        // The game's verdict: the phases ran out and a vehicle crossed (a lost one ends its phase without crossing).
        result.passed = Sim_GetPhase() > Sim_GetPhaseCount() && Sim_GetArrivedCount() > 0;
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
        EXPECT_EQ(r.decks, 8);
        EXPECT_EQ(r.hydraulics, 0);
    }
}

// A hydraulic in place of the first top chord member: its mirror, a set of three pieces, stays in step with
// the solver's link like any other, and the bridge still carries its vehicles.
TEST(SampleLevels, DesignWithAHydraulicPassesWithItsMirrorInStep)
{
    RunResult r = RunLevel("Crossing", 4000, LevelWithMaterial("Crossing", 10, 11, "hydraulics"));
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.broken, 0);
    EXPECT_EQ(r.vehicles, 2);
    EXPECT_EQ(r.decks, 8);
    EXPECT_EQ(r.hydraulics, 1);
    EXPECT_EQ(r.hydraulicMirrors, 1);
}

TEST(SampleLevels, FailingDesignCollapsesWithMirrorsInStepWithTheSolver)
{
    RunResult r = RunLevel("Sag", 1500);
    EXPECT_FALSE(r.passed);
    EXPECT_GT(r.broken, 0);
    EXPECT_EQ(r.vehicles, 1);
    EXPECT_LT(r.lowestVehicle, -10.0f);  // the car went down into the valley with the deck
    EXPECT_EQ(r.decks, 8);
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
        // The sample levels' links and decks carry meshes, which load through a kernel on the null display; the
        // prototypes holding them go before the host's kernel does.
        ASSERT_TRUE(host.StartRenderKernel());
        struct PrototypesUnload {
            ~PrototypesUnload() { GetObjectPrototypeRegistry().Unload(); }
        } unload;
        GetObjectPrototypeRegistry().Load(&host);
        Level level(&host);
        ASSERT_TRUE(level.Load("", "Samples", name)) << level.GetLastError();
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
