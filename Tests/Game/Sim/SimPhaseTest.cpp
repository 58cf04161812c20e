// Test phases, the earthquake and the hydraulics.
#include <cmath>

#include "BridgeGenerator.h"
#include "SimTestSupport.h"

namespace Trellan::Test {
namespace {

// Runs levels through their phases and checks what each phase does to vehicles, anchors, joints
// and hydraulic links. A test first stores a level with Level, then builds a design with
// Sim_Setup, calls Sim_StartRun and steps; the level tables outlive Sim_Setup, so one level can
// serve several runs. Phases in the level input count from 0, while Sim_GetPhase counts from 1 and
// goes one past the last phase when the run is over. A step is 20 ms, and the first phase begins
// at 1000 ms, which is why many tests step until g_Sim.started is set.
class SimPhases : public SimFixture {
protected:
    RecordingSound sound;

    // Link type 7 and the vehicle are added before Init so that the solver tables are built with
    // them. The ground lies well below the test structures, which stand at height 0 and above.
    void SetUp() override
    {
        SimFixture::SetUp();
        FillGameMaterials(prototypes, 0);
        prototypes.SetLink(7, Material(0.3f, -100.0f, 100.0f, 0, 0.0f, 10.0f));
        prototypes.vehicles[1] = BoxVehicle(2000.0f, 10.0f, "car");
        Init();
        SetGround(-50.0f);
        sound.Install();
    }
    // Has to run before Sim_StartRun, since the run reads its phases and spawns from these tables.
    // The water is kept below the default ground at -50.
    void Level(std::vector<int> phases, std::vector<SimPhaseModifier> modifiers = {},
               std::vector<SimSpawnInput> objects = {})
    {
        SimLevelSetup s;
        s.waterLevel = -100.0f;
        s.phaseTypes = std::move(phases);
        s.phaseModifiers = std::move(modifiers);
        s.objects = std::move(objects);
        Sim_ReadLevelSetup(s);
    }
    // A vehicle that appears one unit above the default ground in the listed phases, which count
    // from 0.
    static SimSpawnInput Parked(std::vector<int> phases)
    {
        SimSpawnInput s;
        s.type = 1;
        s.phases = std::move(phases);
        s.position = {0.0f, 0.0f, -49.0f};
        return s;
    }
    // Steps until the phase changes or the step limit; returns the steps taken.
    int RunWhilePhase(int phase, int limit)
    {
        int n = 0;
        // The limit ends the loop for a phase that never finishes; a result equal to the limit
        // means just that. If another phase is already running, no step is taken and the result is
        // 0.
        while (Sim_GetPhase() == phase && n < limit) {
            Sim_Step();
            ++n;
        }
        return n;
    }
};

TEST_F(SimPhases, LevelSetupFillsItsTablesAndRefusesTheExcess)
{
    SimLevelSetup s;
    s.waterLevel = 3.0f;
    s.wind = 2.0f;
    s.water = -1.0f;
    s.phaseTypes.assign(40, 3);
    auto quake = [](int index, bool earthquake, int strength, float duration) {
        SimPhaseModifier m;
        m.index = index;
        m.earthquake = earthquake;
        m.strength = strength;
        m.duration = duration;
        return m;
    };
    // Indices -1 and 40 lie outside the phase table, and the entry for phase 2 has its earthquake
    // flag off, so only phases 3 and 4 become earthquakes.
    s.phaseModifiers = {quake(-1, true, 5, 1.0f), quake(40, true, 5, 1.0f), quake(2, false, 5, 1.0f),
                        quake(3, true, 6, 2.5f), quake(4, true, 7, 0.0105f)};
    // Phases 0 and 31 can be marked; 32 and -2 are dropped.
    SimSpawnInput entry = Parked({0, 31, 32, -2});
    entry.carTypes.assign(40, 2);
    entry.waypoints.assign(40, SimVec3(1.0f, 2.0f, 3.0f));
    s.objects.assign(70, entry);
    Sim_ReadLevelSetup(s);

    EXPECT_EQ(g_Sim.waterLevel, 3.0f);
    EXPECT_EQ(g_Sim.wind, SimVec3(0.0f, 0.0f, 2.0f));
    EXPECT_EQ(g_Sim.current, SimVec3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(Sim_GetPhaseCount(), kSimMaxPhases);
    EXPECT_EQ(g_Sim.phases[2].earthquake, 0);
    EXPECT_EQ(g_Sim.phases[3].earthquake, 1);
    EXPECT_EQ(g_Sim.phases[3].strength, 6);
    EXPECT_EQ(g_Sim.phases[3].duration, 2500);
    // Durations are stored in whole milliseconds: 0.0105 s is 10.5 ms and ends up as 10.
    EXPECT_EQ(g_Sim.phases[4].duration, 10);
    EXPECT_EQ(g_Sim.spawnCount, kSimMaxSpawns);
    const SimSpawnRecord& r = g_Sim.spawns[0];
    EXPECT_EQ(r.wagonCount, kSimMaxWagons);
    EXPECT_EQ(r.waypointCount, kSimMaxWaypoints);
    // The end point follows the number of waypoints kept, not the 40 given.
    EXPECT_EQ(r.endPoint, kSimMaxWaypoints);
    // Scene height z becomes solver y, and scene y becomes solver -z, so (1, 2, 3) turns into (1,
    // 3, -2).
    EXPECT_EQ(r.waypoints[0], SimVec3(1.0f, 3.0f, -2.0f));
    EXPECT_EQ(r.phaseMask[0] + r.phaseMask[31], 2);
    int marked = 0;
    // Summing the whole mask shows that the two refused phases did not mark some other entry.
    for (int m : r.phaseMask)
        marked += m;
    EXPECT_EQ(marked, 2);
    EXPECT_NE(std::string(Sim_GetLastLogLine()).find("Sim:"), std::string::npos);
}

TEST_F(SimPhases, VehicleTableRefusesBeyondItsCapacity)
{
    Sim_Setup(SimDesign{});
    ASSERT_TRUE(Sim_LoadVehicleDefinition(1));
    SimVec3 r0 = {1, 0, 0}, r1 = {0, 1, 0}, r2 = {0, 0, 1};
    for (int i = 0; i < kSimMaxVehicles; ++i) {
        // Places the vehicles on a grid, 20 to a row and 10 apart, so that they do not share a
        // position: number 23 stands at x 30, z 10.
        SimVec3 at = {static_cast<float>(i % 20) * 10.0f, 0.0f, static_cast<float>(i / 20) * 10.0f};
        ASSERT_EQ(Sim_AddVehicle(at, r0, r1, r2, 1, at, false), i);
    }
    EXPECT_EQ(Sim_AddVehicle({0, 0, 0}, r0, r1, r2, 1, {0, 0, 0}, false), -1);
    EXPECT_EQ(g_Sim.vehicleCount, kSimMaxVehicles);
    EXPECT_NE(std::string(Sim_GetLastLogLine()).find("vehicle refused"), std::string::npos);

    // A vehicle whose body does not fit in the point array is not made at all.
    Sim_Setup(SimDesign{});
    // Leaves too few free points for the box body, while the vehicle table itself is empty again
    // after Sim_Setup.
    while (g_Sim.pointCount < kSimPointLimit - 3)
        Sim_AddPoint(kSimFree, {0, 0, 0}, nullptr, 1.0f, -1, kSimLifetimeForever, true);
    const int before = g_Sim.pointCount;
    EXPECT_EQ(Sim_AddVehicle({0, 0, 0}, r0, r1, r2, 1, {0, 0, 0}, false), -1);
    // Nothing of the refused body may remain, neither points nor links.
    EXPECT_EQ(g_Sim.pointCount, before);
    EXPECT_EQ(g_Sim.vehicleCount, 0);
    EXPECT_EQ(g_Sim.linkCount, 0);
}

TEST_F(SimPhases, LevelWithoutPhasesIsOverAtOnce)
{
    Level({}, {}, {Parked({0})});
    Sim_Setup(SimDesign{});
    Sim_StartRun();
    EXPECT_EQ(link.events.back(), (Event{"PhaseStarted", 1, 0}));
    // 120 steps are 2.4 s, well past the 1000 ms at which a first phase would have spawned the
    // vehicle.
    Run(120);
    EXPECT_EQ(Sim_GetPhase(), 1);
    EXPECT_GT(Sim_GetPhase(), Sim_GetPhaseCount());
    EXPECT_EQ(g_Sim.vehicleCount, 0);
}

TEST_F(SimPhases, PastTheLastPhaseNothingSpawns)
{
    // The level has one phase, so a vehicle listed for phase 1 refers to a phase that does not
    // exist.
    Level({3}, {}, {Parked({0}), Parked({1})});
    Sim_Setup(SimDesign{});
    Sim_StartRun();
    Run(200);
    EXPECT_EQ(Sim_GetPhase(), 2);
    EXPECT_EQ(g_Sim.vehicleCount, 1);
    EXPECT_EQ(link.Count("VehicleAdded"), 1);
}

TEST_F(SimPhases, FirstPhaseBeginsAtAWholeSecond)
{
    Level({3}, {}, {Parked({0})});
    Sim_Setup(SimDesign{});
    // Steps taken before the run must not move the start off the 1000 ms mark.
    Run(3);
    Sim_StartRun();
    // Stops one step short, so that the single step below crosses into the first phase.
    while (Sim_GetTimeMs() < 980)
        Sim_Step();
    EXPECT_EQ(g_Sim.started, 0);
    EXPECT_EQ(g_Sim.vehicleCount, 0);
    Sim_Step();
    EXPECT_EQ(Sim_GetTimeMs(), 1000);
    EXPECT_EQ(g_Sim.started, 1);
    EXPECT_EQ(g_Sim.vehicleCount, 1);
}

// Anchors at the corners of a square frame, shaken by an earthquake phase of one second.
std::vector<SimVec3> QuakeTrack(SimPhases& f, uint32_t uid, int& quakeSteps)
{
    (void)f;
    DesignBuilder d;
    d.Point(kSimAnchor, 0.0f, 0.0f, 0.0f);
    d.Point(kSimAnchor, 10.0f, 0.0f, 0.0f);
    d.Point(kSimPlain, 5.0f, 0.0f, 3.0f);
    d.Link(3, 0, 2);
    d.Link(3, 1, 2);
    // Only this word differs between runs, so a different track must come from the design's uid.
    d.design.uid[0] = uid;
    d.design.uid[2] = 0x1234u;
    Sim_Setup(d.design);
    Sim_StartRun();
    std::vector<SimVec3> track;
    quakeSteps = 0;
    // 200 steps are 4 s: one second of waiting, one of shaking and two for the anchors to settle.
    for (int i = 0; i < 200; ++i) {
        Sim_Step();
        quakeSteps += Sim_IsQuaking();
        // Point 0 rests at the origin, so its position is also its displacement.
        track.push_back(g_Sim.points[0].position);
    }
    return track;
}

TEST_F(SimPhases, EarthquakeShakesTheAnchorsTheSameWayForTheSameLevel)
{
    SimPhaseModifier quake;
    quake.index = 0;
    quake.earthquake = true;
    quake.strength = 6;
    quake.duration = 1.0f;
    Level({3}, {quake});
    EXPECT_TRUE(Sim_HasQuakePhase());
    EXPECT_EQ(g_Sim.phases[0].duration, 1000);

    int steps1, steps2, steps3;
    std::vector<SimVec3> first = QuakeTrack(*this, 99, steps1);
    std::vector<SimVec3> again = QuakeTrack(*this, 99, steps2);
    std::vector<SimVec3> other = QuakeTrack(*this, 98, steps3);
    // The phase lasts its duration: 50 steps of shaking after the start at the first whole second.
    EXPECT_EQ(steps1, 49);
    EXPECT_EQ(Sim_GetPhase(), 2);
    float moved = 0.0f;
    bool differs = false;
    for (size_t i = 0; i < first.size(); ++i) {
        // The same uid must repeat the track at each step, while for the other uid one differing
        // step is enough.
        ASSERT_TRUE(SimEquals(first[i], again[i])) << i;
        differs |= !SimEquals(first[i], other[i]);
        moved = std::fmax(moved, std::fabs(first[i].x));
        // The shaking is horizontal only; the height of the anchor must not change at all.
        EXPECT_EQ(first[i].y, 0.0f);
    }
    EXPECT_TRUE(differs);
    EXPECT_GT(moved, 0.001f);
    EXPECT_LE(moved, 0.3f + 0.05f);
    // Afterwards the anchors creep back to their rest positions.
    EXPECT_LE(std::fabs(first.back().x), 0.01f);
    EXPECT_GE(sound.CountEvent(21, 21), 1);
}

TEST_F(SimPhases, PlayingRunSwitchesAManualQuakeOffAtItsFirstPhaseStep)
{
    Level({3});
    Sim_Setup(SimDesign{});
    // Set by hand before the run, not by a phase. It survives Sim_StartRun and the steps up to 980
    // ms, and ends when the first phase begins, as that phase has no earthquake.
    Sim_SetQuakeMagnitude(4);
    Sim_SetQuakeSound(true);
    Sim_StartRun();
    while (Sim_GetTimeMs() < 980) {
        Sim_Step();
        ASSERT_TRUE(Sim_IsQuaking());
    }
    Sim_Step();
    EXPECT_FALSE(Sim_IsQuaking());
}

TEST_F(SimPhases, ReleaseAndRestoreCycleTheJointsAndHydraulics)
{
    // Type 1 releases the joints and contracts the hydraulics, type 2 undoes both.
    Level({1, 2});
    DesignBuilder d;
    int joint = d.Point(kSimJoint, 5.0f, 0.0f, 5.0f);
    int leftLow = d.Point(kSimAnchor, 0.0f, 0.0f, 0.0f);
    int leftHigh = d.Point(kSimAnchor, 0.0f, 0.0f, 10.0f);
    int rightLow = d.Point(kSimAnchor, 10.0f, 0.0f, 0.0f);
    int rightHigh = d.Point(kSimAnchor, 10.0f, 0.0f, 10.0f);
    int ramA = d.Point(kSimAnchor, 20.0f, 0.0f, 0.0f);
    int ramB = d.Point(kSimAnchor, 28.0f, 0.0f, 0.0f);
    for (int anchor : {leftLow, leftHigh, rightLow, rightHigh})
        d.Link(3, joint, anchor);
    d.Link(7, ramA, ramB);
    Sim_Setup(d.design);
    const float L = 8.0f;
    // The ram is the last link row, so it is also the last solver link; the check of its type
    // guards this.
    int ram = g_Sim.linkCount - 1;
    ASSERT_EQ(g_Sim.links[ram].type, 7);
    Sim_StartRun();
    while (!g_Sim.started)
        Sim_Step();

    // Released: the joint is split into two halves, each keeping the links on its side; the ram contracts.
    auto kinds = [](int kind) {
        int n = 0;
        for (int i = 0; i < g_Sim.pointCount; ++i)
            n += g_Sim.points[i].kind == kind;
        return n;
    };
    EXPECT_EQ(kinds(kSimJoint), 0);
    EXPECT_EQ(kinds(kSimHalfA), 1);
    EXPECT_EQ(kinds(kSimHalfB), 1);
    EXPECT_EQ(sound.CountEvent(6, 6), 1);
    // The step that starts the phase already moves the ram, slowly at first: 0.1 * 0.1 = 0.01, so
    // 8 becomes 7.99.
    EXPECT_FLOAT_EQ(g_Sim.links[ram].restLength, L - 0.1f * (0.35f - 0.25f) * 1.0f);
    float previous = g_Sim.links[ram].restLength;
    float fastest = 0.0f;
    while (Sim_GetPhase() == 1) {
        Sim_Step();
        fastest = std::fmax(fastest, previous - g_Sim.links[ram].restLength);
        previous = g_Sim.links[ram].restLength;
    }
    // An exact comparison, because the last step has to land on half the length and not beyond it.
    // At no more than about 0.035 a step, the 4 m take over a hundred steps.
    EXPECT_EQ(g_Sim.links[ram].restLength, 0.5f * L);
    EXPECT_NEAR(fastest, 0.035f, 1e-4f);

    // Restored: the ram extends back to its length, then the halves join into one joint again.
    RunWhilePhase(2, 2000);
    EXPECT_EQ(Sim_GetPhase(), 3);
    // The way back must also end exactly at the old length, so that repeated cycles do not drift.
    EXPECT_EQ(g_Sim.links[ram].restLength, L);
    EXPECT_EQ(kinds(kSimJoint), 1);
    EXPECT_EQ(kinds(kSimHalfA) + kinds(kSimHalfB), 0);
    EXPECT_EQ(sound.CountEvent(6, 6), 2);
    // The joint is searched for by kind, since splitting and joining may leave it at another
    // index.
    int jointIndex = 0;
    while (g_Sim.points[jointIndex].kind != kSimJoint)
        ++jointIndex;
    EXPECT_EQ(g_Sim.points[jointIndex].linkCount, 4);
}

TEST_F(SimPhases, ASplitSendsLinksAndQuadCornersToTheirSideAndTheRejoinPointsThemAllBack)
{
    Level({1, 2});
    DesignBuilder d;
    int joint = d.Point(kSimJoint, 5.0f, 0.0f, 5.0f);
    int left = d.Point(kSimAnchor, 0.0f, 0.0f, 0.0f);
    int nearby = d.Point(kSimAnchor, 5.5f, 0.0f, 0.0f);  // right of the joint, but by less than one unit
    int right = d.Point(kSimAnchor, 10.0f, 0.0f, 0.0f);
    // The quads' far corners; linked, so that they are solver points after the joint's.
    d.Link(3, d.Point(kSimAnchor, 0.0f, 0.0f, 10.0f), d.Point(kSimAnchor, 10.0f, 0.0f, 10.0f));
    d.Link(3, joint, left);
    // Here the joint is end b, in the other links end a, so both ends have to be redirected.
    d.Link(3, right, joint);
    d.Link(3, joint, nearby);
    // A second joint, so that the first one's halves are not the last points when they meet again.
    int other = d.Point(kSimJoint, 15.0f, 0.0f, 5.0f);
    d.Link(3, right, other);
    d.Link(3, other, d.Point(kSimAnchor, 20.0f, 0.0f, 0.0f));
    Sim_Setup(d.design);
    // Finds a solver point by its place in the scene, as design order need not be solver order.
    // Scene height z is compared with solver y.
    auto at = [](float x, float z) {
        for (int i = 0; i < g_Sim.pointCount; ++i)
            if (std::fabs(g_Sim.points[i].position.x - x) < 1e-3f && std::fabs(g_Sim.points[i].position.y - z) < 1e-3f)
                return i;
        return -1;
    };
    const int j = at(5.0f, 5.0f), l = at(0.0f, 0.0f), n = at(5.5f, 0.0f), r = at(10.0f, 0.0f);
    const int e = at(0.0f, 10.0f), h = at(10.0f, 10.0f);
    ASSERT_TRUE(j >= 0 && l >= 0 && n >= 0 && r >= 0 && e >= 0 && h >= 0);
    ASSERT_EQ(g_Sim.linkCount, 6);
    // The link between the first joint and an anchor.
    auto linkTo = [j](int anchor) {
        for (int i = 0; i < g_Sim.linkCount; ++i)
            if ((g_Sim.links[i].a == anchor && g_Sim.links[i].b == j) ||
                (g_Sim.links[i].b == anchor && g_Sim.links[i].a == j))
                return i;
        return -1;
    };
    // Two quads with the joint as a corner: the first (joint to the right) puts it at corner 0, the second (left
    // to the joint) at corner 3.
    const int toLeft = linkTo(l), toNearby = linkTo(n), toRight = linkTo(r);
    ASSERT_TRUE(toLeft >= 0 && toNearby >= 0 && toRight >= 0);
    // The links are not deck links, so the quads are added by hand and tied to them through the
    // quad index. The second argument of Sim_AddQuad lands at corner 3, which is why the joint is
    // corner 0 of the first quad and corner 3 of the second.
    g_Sim.links[toRight].quad = Sim_AddQuad(j, r, h, e);
    g_Sim.links[toLeft].quad = Sim_AddQuad(l, j, h, e);
    ASSERT_EQ(g_Sim.quads[0].corner[0], j);
    ASSERT_EQ(g_Sim.quads[1].corner[3], j);
    Sim_StartRun();
    while (!g_Sim.started)
        Sim_Step();

    // Split: a link goes with the half on its side (the right-hand half only when the other end is more than one
    // unit to the right); quad corners 0 and 1 take the right-hand half, 2 and 3 the left-hand one.
    auto jointEnd = [](const SimLinkRecord& k, int other) { return k.a == other ? k.b : k.a; };
    EXPECT_EQ(g_Sim.points[jointEnd(g_Sim.links[toLeft], l)].kind, kSimHalfA);
    // The nearby anchor is only 0.5 to the right of the joint and so stays with the left half; the
    // right anchor is 5 away and gets the other one.
    EXPECT_EQ(g_Sim.points[jointEnd(g_Sim.links[toNearby], n)].kind, kSimHalfA);
    EXPECT_EQ(g_Sim.points[jointEnd(g_Sim.links[toRight], r)].kind, kSimHalfB);
    EXPECT_EQ(g_Sim.points[g_Sim.quads[0].corner[0]].kind, kSimHalfB);
    EXPECT_EQ(g_Sim.points[g_Sim.quads[1].corner[3]].kind, kSimHalfA);
    for (int i = 0; i < g_Sim.linkCount; ++i) {
        // In these links the followers are simply the link's own ends, so they must change
        // together with them.
        EXPECT_EQ(g_Sim.links[i].next, g_Sim.links[i].a) << i;
        EXPECT_EQ(g_Sim.links[i].previous, g_Sim.links[i].b) << i;
    }

    // Rejoined: joints again, and every reference to the halves (ends, followers, corners) names the joint.
    RunWhilePhase(1, 2000);
    RunWhilePhase(2, 2000);
    ASSERT_EQ(Sim_GetPhase(), 3);
    // The joint may have a new index after joining, so it is read from a link. The link indices
    // themselves stay valid, as no link was removed.
    const int rejoined = jointEnd(g_Sim.links[toLeft], l);
    EXPECT_EQ(g_Sim.points[rejoined].kind, kSimJoint);
    EXPECT_EQ(g_Sim.points[rejoined].linkCount, 3);
    // Both sides must meet in one point; two separate joints would pass the check of the kind
    // alone.
    EXPECT_EQ(jointEnd(g_Sim.links[toRight], r), rejoined);
    for (int i = 0; i < g_Sim.linkCount; ++i) {
        const SimLinkRecord& k = g_Sim.links[i];
        EXPECT_EQ(k.next, k.a) << i;
        EXPECT_EQ(k.previous, k.b) << i;
    }
    EXPECT_EQ(g_Sim.quads[0].corner[0], rejoined);
    EXPECT_EQ(g_Sim.quads[1].corner[3], rejoined);
}

TEST_F(SimPhases, HalvesThatDriftApartAreNeverJoined)
{
    // Release, four seconds for the halves to swing down onto the ground, then restore.
    SimPhaseModifier wait;
    // Counts from 0, so this is the second phase, which Sim_GetPhase reports as 2.
    wait.index = 1;
    wait.earthquake = true;
    wait.duration = 4.0f;
    Level({1, 3, 2}, {wait});
    // Each half swings on a link of 10 m and meets the ground 6 m down, about 8 m sideways from
    // its anchor. The halves come to lie near x 8 and x 12, some 4 m apart.
    SetGround(-6.0f);
    DesignBuilder d;
    int joint = d.Point(kSimJoint, 10.0f, 0.0f, 0.0f);
    d.Link(3, d.Point(kSimAnchor, 0.0f, 0.0f, 0.0f), joint);
    d.Link(3, joint, d.Point(kSimAnchor, 20.0f, 0.0f, 0.0f));
    Sim_Setup(d.design);
    Sim_StartRun();
    RunWhilePhase(1, 500);
    RunWhilePhase(2, 500);
    // The restoring phase uses up all 500 steps, because it cannot end while the halves are apart.
    EXPECT_EQ(RunWhilePhase(3, 500), 500);
    EXPECT_EQ(Sim_GetPhase(), 3);
    int halves = 0;
    for (int i = 0; i < g_Sim.pointCount; ++i)
        halves += g_Sim.points[i].kind == kSimHalfA || g_Sim.points[i].kind == kSimHalfB;
    EXPECT_EQ(halves, 2);
}

} // namespace
} // namespace Trellan::Test
