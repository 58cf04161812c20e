// The game's own vehicles, as the data folder defines them, on flat ground: each keeps its body, rides on its
// wheels with its floor off the ground and drives forward; a train's wagons keep their places behind it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "../Level/LevelTestSupport.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Qov/KernelStandard/Files/File.h"
#include "SimTestSupport.h"
#include "Qov/KernelStandard/BuildPaths.h"

namespace Trellan::Test {
namespace {

// Puts the game's own vehicles on flat ground at height zero, one car, truck or train at a time,
// and steps the solver 600 times for each. The loop keeps the worst value of each measure and the
// limits are tested after it, so a single bad step fails the case. The fixture replaces the
// hand-filled prototypes with the loaded registry, which has to be there before Sim_Init and must
// outlast Sim_Shutdown. WheelCentre and BodyFloor turn vehicle records into solver positions for
// the measures.
class SimVehicleRide : public SimFixture {
protected:
    TestHost host;
    LevelPrototypeSource source;

    // The base SetUp zeroes g_Sim, so it comes before Sim_Init. SimFixture::Init is not used here
    // because it would hand the solver the empty hand-filled prototypes. If an ASSERT fails,
    // GoogleTest skips the test body but still runs TearDown.
    void SetUp() override
    {
        SimFixture::SetUp();
        Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
        ASSERT_TRUE(host.StartRenderKernel());
        GetObjectPrototypeRegistry().Load(&host);
        ASSERT_TRUE(Sim_Init(&source));
        Sim_SetGameLink(&link);
        SetGround(0.0f);
    }
    void TearDown() override
    {
        SimFixture::TearDown();
        GetObjectPrototypeRegistry().Unload();
    }
};

// Solver y of the ground; every vehicle of these tests has wheels of the long-ray class.
constexpr float kGround = 0.0f;
constexpr float kWheelRay = 0.25f;

SimVec3 WheelCentre(const SimVehicleRecord& v, int wheel)
{
    SimVec3 c = v.wheels[wheel];
    // Wheel offsets are stored along the vehicle's own axes, so the result follows the body when
    // it pitches or rolls.
    return v.centre + v.axisX * c.x + v.axisY * c.y + v.axisZ * c.z;
}

// Uses the lowest body point, so a tilted body is judged by its lowest corner. With no body points
// it returns 1.0e9, which the upper clearance limit rejects.
float BodyFloor(const SimVehicleRecord& v)
{
    float lowest = 1.0e9f;
    for (int k = 0; k < v.bodyCount; ++k)
        lowest = std::fmin(lowest, g_Sim.points[v.bodyPoints[k]].position.y);
    return lowest;
}

float HorizontalDistance(SimVec3 a, SimVec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST_F(SimVehicleRide, EachVehicleKeepsItsBodyRidesOnItsWheelsAndDrivesOn)
{
    struct Case {
        const char* name;
        int id;
        std::vector<int> wagons;
        float floorClearance;  // what the definition's wheel rows are meant to give on firm ground
    } cases[] = {
        {"car", 1, {}, 0.12f},
        {"truck", 2, {}, 0.25f},
        {"train", 0, {3, 3}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimSpawnInput s;
        s.type = c.id;
        s.carTypes = c.wagons;
        s.phases = {0};
        const float heading[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};  // upright, front towards +x
        std::copy(heading, heading + 9, s.orientation);
        s.position = {0.0f, 0.0f, kGround};
        // Far enough to keep the vehicle driving: covering 400 in the 600 steps, twelve seconds,
        // would take more than 33 a second.
        s.waypoints = {{400.0f, 0.0f, kGround}};
        SimLevelSetup setup;
        setup.waterLevel = -100.0f;
        setup.phaseTypes = {0};
        setup.objects = {s};
        Sim_ReadLevelSetup(setup);
        Sim_Setup(SimDesign{});
        Sim_StartRun();
        while (!g_Sim.started)
            Sim_Step();
        const int vehicles = 1 + static_cast<int>(c.wagons.size());
        ASSERT_EQ(g_Sim.vehicleCount, vehicles);

        // Entry i - 1 holds the starting gap between vehicle i and the one ahead. Car and truck
        // leave it empty, so their worstSpacing stays 0.
        std::vector<float> spacing;
        for (int i = 1; i < vehicles; ++i)
            spacing.push_back(HorizontalDistance(g_Sim.vehicles[i - 1].centre, g_Sim.vehicles[i].centre));
        const SimVec3 start = g_Sim.vehicles[0].centre;
        float worstStretch = 0.0f;
        float lowestClearance = 1.0e9f, highestClearance = -1.0e9f;
        float worstSpacing = 0.0f;
        int wheelsInAir = 0, wagonsAhead = 0;
        for (int step = 1; step <= 600; ++step) {
            Sim_Step();
            ASSERT_EQ(g_Sim.vehicleCount, vehicles);
            for (int i = 0; i < g_Sim.linkCount; ++i) {
                const SimLinkRecord& l = g_Sim.links[i];
                if (l.type != kSimTypeBody && l.type != kSimTypeCoupling)
                    continue;
                float length = SimLength(g_Sim.points[l.b].position - g_Sim.points[l.a].position);
                // Relative change, counted alike for stretching and shrinking: a rest length of
                // 2.0 measured as 2.03 gives 0.015, inside the 0.02 limit.
                worstStretch = std::fmax(worstStretch, std::fabs(length / l.restLength - 1.0f));
            }
            for (int i = 1; i < vehicles; ++i) {
                const SimVehicleRecord& ahead = g_Sim.vehicles[i - 1];
                const SimVehicleRecord& wagon = g_Sim.vehicles[i];
                wagonsAhead += wagon.centre.x >= ahead.centre.x;
                float drift = HorizontalDistance(ahead.centre, wagon.centre) - spacing[static_cast<size_t>(i - 1)];
                worstSpacing = std::fmax(worstSpacing, std::fabs(drift));
            }
            // Only the clearance and wheel checks below wait these two seconds; link stretch and
            // wagon spacing count from the first step.
            if (step < 100)
                continue;  // dropped from spawn height; let the springs settle first
            for (int i = 0; i < vehicles; ++i) {
                const SimVehicleRecord& v = g_Sim.vehicles[i];
                float clearance = BodyFloor(v) - kGround;
                lowestClearance = std::fmin(lowestClearance, clearance);
                highestClearance = std::fmax(highestClearance, clearance);
                for (int w = 0; w < v.wheelCount; ++w) {
                    SimVec3 top = WheelCentre(v, w);
                    // The ground must lie between the wheel centre and the end of its ray: a
                    // centre at 0.18 passes, since 0.18 - 0.25 is below 0, while 0.30 does not. A
                    // centre sunk to the ground or under it is counted too.
                    wheelsInAir += !(top.y > kGround && top.y - kWheelRay < kGround);
                }
            }
        }
        EXPECT_LT(worstStretch, 0.02f);
        EXPECT_EQ(wheelsInAir, 0);
        EXPECT_EQ(wagonsAhead, 0);
        EXPECT_LT(worstSpacing, 0.3f);
        // Together the two limits form a band: the car's 0.12 allows clearances between 0.07 and
        // 0.17.
        EXPECT_GT(lowestClearance, c.floorClearance - 0.05f);
        EXPECT_LT(highestClearance, c.floorClearance + 0.05f);
        const SimVehicleRecord& lead = g_Sim.vehicles[0];
        EXPECT_GT(lead.centre.x - start.x, 20.0f);  // twelve seconds at a walking pace at least
        EXPECT_LT(std::fabs(lead.centre.z - start.z), 0.5f);
        EXPECT_LT(lead.axisZ.x, -0.99f);  // still heading along +x (its z axis points backwards)
    }
}

} // namespace
} // namespace Trellan::Test
