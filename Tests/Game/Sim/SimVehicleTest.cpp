// Vehicles: spawning in their phases, driving the waypoints across a deck, trains, leaving; contact weights.
#include <cmath>

#include "BridgeGenerator.h"
#include "SimTestSupport.h"

namespace Trellan::Test {
namespace {

// Drives box-shaped vehicles through the solver and checks how they spawn, couple, finish and
// leave, reading both g_Sim and the events that RecordingLink collects. The fixture fills
// materials and vehicles before Init and lays flat ground at -20. Tests that run a level call
// Level, Sim_Setup and Sim_StartRun in that order, then step. Sim_GetPhase counts the running
// phases from 1, while a spawn's phases count from 0. The tyre and weight tests at the end call
// their solver functions directly, without a run.
class SimVehicles : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        FillGameMaterials(prototypes, 0);
        // Must follow FillGameMaterials, which would otherwise overwrite these rows. It makes
        // types 2 to 7 alike and far stronger, 400 instead of 60, and gives type 4 compression
        // strength; types 20 and 30 keep their earlier rows.
        for (int t = 2; t <= 7; ++t)
            prototypes.SetLink(t, Material(0.3f, -400 * kSimLimitScale, 400 * kSimLimitScale, 0, 0.0f, 40.0f));
        prototypes.vehicles[0] = BoxVehicle(2000.0f, 10.0f, "engine");
        prototypes.vehicles[1] = BoxVehicle(2000.0f, 10.0f, "car");
        prototypes.vehicles[2] = BoxVehicle(1000.0f, 0.0f, "wagon");
        Init();
        SetGround(-20.0f);
    }
    void Level(std::vector<int> phases, std::vector<SimSpawnInput> objects)
    {
        SimLevelSetup s;
        // Well under the ground at -20, so the vehicles stay clear of the water.
        s.waterLevel = -100.0f;
        s.phaseTypes = std::move(phases);
        s.objects = std::move(objects);
        Sim_ReadLevelSetup(s);
    }
};

TEST_F(SimVehicles, VehicleCrossesTheDeckAndLeaves)
{
    GeneratedBridge g;
    GenerateBridge(g, 8, 2, 3, true);
    Level({0}, {DeckVehicle(g, 1, 0)});
    Sim_Setup(g.design);
    const int bridgeLinks = g_Sim.linkCount;
    Sim_StartRun();
    float furthest = 0.0f;
    float lowest = 100.0f;
    int steps = 0;
    // The step limit ends the loop if the vehicle gets stuck; the phase check below then fails
    // instead of the test hanging.
    while (Sim_GetPhase() == 1 && steps < 3000) {
        Sim_Step();
        ++steps;
        if (g_Sim.vehicleCount == 1) {
            furthest = std::fmax(furthest, g_Sim.vehicles[0].centre.x);
            lowest = std::fmin(lowest, g_Sim.vehicles[0].centre.y);
        }
    }
    EXPECT_EQ(Sim_GetPhase(), 2);
    EXPECT_EQ(link.Count("VehicleAdded"), 1);
    EXPECT_EQ(link.Count("VehicleRemoved"), 1);
    EXPECT_GT(furthest, 40.0f);
    EXPECT_GT(lowest, -2.0f);  // it stayed on the deck
    EXPECT_EQ(Sim_GetBrokenCount(), 0);
    // Its body points go three steps after it, with their links.
    Run(2);
    // 28 links join each pair of the 8 body points once: 8 * 7 / 2.
    EXPECT_EQ(g_Sim.linkCount, bridgeLinks + 28);
    Sim_Step();
    EXPECT_EQ(g_Sim.linkCount, bridgeLinks);
    float maxStress = 0.0f;
    for (int i = 0; i < g_Sim.linkCount; ++i)
        maxStress = std::fmax(maxStress, g_Sim.links[i].maxStressRatio);
    // The links keep their peak ratio after the vehicle has gone, which shows that its weight
    // really reached the bridge.
    EXPECT_GT(maxStress, 0.05f);
}

TEST_F(SimVehicles, TrainIsCoupledAndLeavesTogether)
{
    SimSpawnInput train;
    train.type = 0;
    train.carTypes = {2, 9, 2};  // 9 has no definition: skipped, the train goes on
    train.phases = {0};
    const float o[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    std::copy(o, o + 9, train.orientation);
    train.position = {0.0f, 0.0f, -19.5f};
    train.waypoints = {{50.0f, 0.0f, -20.0f}, {100.0f, 0.0f, -20.0f}};
    SimSpawnInput other = train;
    other.type = 1;
    other.carTypes = {};
    other.position = {0.0f, 30.0f, -19.5f};
    Level({0}, {train, other});
    Sim_Setup(SimDesign{});
    Sim_StartRun();
    while (!g_Sim.started)
        Sim_Step();
    // Engine, two wagons and the separate car, at indices 0 to 3; the skipped type 9 leaves no
    // gap.
    ASSERT_EQ(g_Sim.vehicleCount, 4);
    EXPECT_EQ(g_Sim.vehicles[2].lastOfTrain, 1);
    EXPECT_EQ(g_Sim.vehicles[1].lastOfTrain, 0);
    int couplings = 0;
    for (int i = 0; i < g_Sim.linkCount; ++i)
        couplings += g_Sim.links[i].type == kSimTypeCoupling;
    // Two joints, engine to wagon and wagon to wagon, with 8 links each.
    EXPECT_EQ(couplings, 16);
    // Wagons trail behind the engine along R2.
    EXPECT_LT(g_Sim.vehicles[1].centre.x, g_Sim.vehicles[0].centre.x - 4.0f);

    // When the engine passes its last waypoint, the whole train goes, highest index first.
    link.events.clear();
    // Setting the index past the end and calling the update directly avoids a long drive, and no
    // solver step runs in between to age the released points.
    g_Sim.vehicles[0].waypoint = g_Sim.vehicles[0].waypointCount;
    Sim_UpdateVehicleStates();
    ASSERT_EQ(g_Sim.vehicleCount, 1);
    // The car with id 1 started at index 3 and moves down one place with each removal, as the
    // events below show. Removing from the highest index keeps the remaining wagons' indices
    // valid.
    EXPECT_EQ(g_Sim.vehicles[0].id, 1);
    std::vector<Event> expected = {{"VehicleRemoved", 2, -1}, {"VehicleMoved", 3, 2},
                                   {"VehicleRemoved", 1, -1}, {"VehicleMoved", 2, 1},
                                   {"VehicleRemoved", 0, -1}, {"VehicleMoved", 1, 0}};
    EXPECT_EQ(link.events, expected);
    int leaving = 0;
    for (int i = 0; i < g_Sim.pointCount; ++i) {
        if (g_Sim.points[i].lifetime == 2) {
            // Released points must drop their vehicle index, because the car now occupies index 0.
            EXPECT_EQ(g_Sim.points[i].vehicle, -1);
            ++leaving;
        }
    }
    // Three vehicles of 8 body points each.
    EXPECT_EQ(leaving, 24);
}

TEST_F(SimVehicles, OnlyThePhasesUpToSixteenSpawn)
{
    std::vector<int> phases(17, 3);
    SimSpawnInput late;
    late.type = 1;
    late.position = {0.0f, 0.0f, -19.5f};
    late.phases = {16};
    SimSpawnInput last = late;
    last.phases = {15};
    Level(phases, {late, last});
    Sim_Setup(SimDesign{});
    Sim_StartRun();
    Run(200);
    // One past the 17 phases, so the run has gone through them all. The spawned vehicle has no
    // waypoints and does not hold up these phases of type 3.
    EXPECT_EQ(Sim_GetPhase(), 18);
    EXPECT_EQ(link.Count("VehicleAdded"), 1);
}

TEST_F(SimVehicles, EndpointFinishesTheVehicleBeforeItsLastWaypoint)
{
    SimSpawnInput s;
    s.type = 1;
    s.phases = {0};
    const float o[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    std::copy(o, o + 9, s.orientation);
    s.position = {0.0f, 0.0f, -19.5f};
    s.waypoints = {{30.0f, 0.0f, -20.0f}, {300.0f, 0.0f, -20.0f}};
    // Index into waypoints: passing the first one, at x = 30, is enough to finish, although the
    // car still has to drive on to x = 300.
    s.endPoint = 0;
    SimSpawnInput wanderer = s;  // no waypoints: never finishes
    wanderer.waypoints = {};
    wanderer.position = {0.0f, 40.0f, -19.5f};
    wanderer.phases = {1};
    Level({0, 0}, {s, wanderer});
    Sim_Setup(SimDesign{});
    Sim_StartRun();
    int steps = 0;
    while (Sim_GetPhase() == 1 && steps++ < 3000)
        Sim_Step();
    ASSERT_EQ(Sim_GetPhase(), 2);
    EXPECT_EQ(g_Sim.vehicles[0].finished, 1);
    EXPECT_EQ(g_Sim.vehicles[0].waypoint, 1);  // still driving to its last waypoint
    Run(500);
    EXPECT_EQ(Sim_GetPhase(), 2);  // the wanderer holds the second phase
}

TEST_F(SimVehicles, MissingDefinitionSpawnsNothing)
{
    SimSpawnInput s;
    s.type = 5;
    s.phases = {0};
    Level({3}, {s});
    Sim_Setup(SimDesign{});
    Sim_StartRun();
    Run(60);
    EXPECT_EQ(g_Sim.vehicleCount, 0);
    EXPECT_FALSE(Sim_LoadVehicleDefinition(5));
    EXPECT_TRUE(Sim_LoadVehicleDefinition(1));
    EXPECT_STREQ(Sim_GetVehicleDefinition().name, "car");
    // Equal to the box's half height in BoxVehicle, the distance from its origin down to its
    // floor.
    EXPECT_FLOAT_EQ(Sim_GetVehicleDefinition().groundOffset, 0.65f);
}

TEST_F(SimVehicles, TyreSpringIsStrongestWithTheGroundAtTheWheelCentre)
{
    // A reference into g_Sim, since Sim_TyreForce takes a vehicle index and writes the wheel spin
    // back to the record. The vehicle is set up by hand with axes along the world's.
    SimVehicleRecord& v = g_Sim.vehicles[0];
    v = SimVehicleRecord{};
    v.id = 1;
    v.axisX = {1.0f, 0.0f, 0.0f};
    v.axisY = {0.0f, 1.0f, 0.0f};
    v.axisZ = {0.0f, 0.0f, 1.0f};
    const SimVec3 up = {0.0f, 1.0f, 0.0f};
    struct Case {
        float fraction;
        // The values fit 0.125 * (1 - fraction)^2, held to at most 0.1: 0.5 gives 0.125 * 0.25 =
        // 0.03125 and 0.8 gives 0.005, while 0 would give 0.125 and is cut to 0.1.
        float spring;
    } cases[] = {{0.0f, 0.1f}, {0.5f, 0.03125f}, {0.8f, 0.005f}, {1.0f, 0.0f}};
    for (const Case& c : cases) {
        SimVec3 push = Sim_TyreForce(0, 0, c.fraction, {0.0f, 0.0f, 0.0f}, up);
        EXPECT_FLOAT_EQ(push.y, c.spring) << c.fraction;
        EXPECT_EQ(push.x, 0.0f);
    }
    // A spinning wheel on the ground pushes the vehicle against its heading and loses spin to the grip.
    v.wheelSpin[0] = 0.05f;
    SimVec3 push = Sim_TyreForce(0, 0, 0.5f, {0.0f, 0.0f, 0.0f}, up);
    EXPECT_LT(push.z, 0.0f);
    EXPECT_LT(v.wheelSpin[0], 0.05f);
}

TEST(SimContactWeights, InverseDistanceWeightsShareAtTheContactPoint)
{
    struct Case {
        // In the first case the distances 1 and 3 give inverses 1 and 1/3, which divided by their
        // sum 4/3 become 0.75 and 0.25. A point at zero distance cannot be inverted: it takes the
        // whole weight, or shares it equally with others at the same place, as the last case
        // shows.
        std::vector<SimVec3> points;
        SimVec3 x;
        std::vector<float> weights;
    } cases[] = {
        {{{0, 0, 0}, {4, 0, 0}}, {1, 0, 0}, {0.75f, 0.25f}},
        {{{0, 0, 0}, {4, 0, 0}, {9, 9, 9}}, {0, 0, 0}, {1.0f, 0.0f, 0.0f}},
        {{{1, 1, 1}, {5, 0, 0}, {1, 1, 1}, {1, 1, 1}}, {1, 1, 1}, {1.0f / 3, 0.0f, 1.0f / 3, 1.0f / 3}},
    };
    for (const Case& c : cases) {
        // Room for 8 points; a longer case needs a larger array.
        float w[8];
        Sim_InverseDistanceWeights(c.points.data(), static_cast<int>(c.points.size()), c.x, w);
        for (size_t j = 0; j < c.weights.size(); ++j)
            EXPECT_FLOAT_EQ(w[j], c.weights[j]) << j;
    }
}

} // namespace
} // namespace Trellan::Test
