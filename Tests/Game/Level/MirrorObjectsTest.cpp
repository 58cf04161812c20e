// Mirror objects outside a running test.
#include "Game/Level/Level.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Sim/Sim.h"
#include "LevelTestSupport.h"
#include "TestMeshes.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"

#include <climits>
#include <cmath>

namespace Trellan::Test {
namespace {

using Qov::Vector3;

// Checks the scene objects that mirror the solver's links, points and vehicles. A test either
// places a mirror directly, or writes records into the global g_Sim, has the Level add a mirror
// for an index and compares the mirror's axes, scale or stress with them; a later Level::Update
// carries changed records over. g_Sim and the prototype registry are shared by the whole process,
// so tests that fill them put the counts back and unload the prototypes at their end.
Vector3 Column(const Qov::Matrix3& m, int c)
{
    return Vector3(m.At(0, c), m.At(1, c), m.At(2, c));
}

void ExpectNear(const Vector3& got, const Vector3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

TEST(MirrorObjects, LinkMirrorLiesAlongItsLinkAndSkipsSmallMoves)
{
    auto* link = new TrxSimLink;
    const Vector3 none(0, 0, 0);
    const struct {
        const char* what;
        Vector3 a, b, up;
        Vector3 position, xAxis, zAxis;
    } cases[] = {
        {"level girder", {1, 2, 3}, {5, 2, 3}, none, {1, 2, 3}, {1, 0, 0}, {0, 0, 1}},
        {"moved less than 0.01", {1.005f, 2, 3}, {5, 2.009f, 3}, none, {1, 2, 3}, {1, 0, 0}, {0, 0, 1}},
        {"upright: the fixed hint leans toward +x", {0, 0, 0}, {0, 0, 5}, none, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}},
        {"deck quad: the normal is up", {0, 0, 0}, {0, 10, 0}, {0, 0, 2}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"ends that meet keep the last frame", {3, 3, 3}, {3, 3, 3}, none, {3, 3, 3}, {0, 1, 0}, {0, 0, 1}},
    };
    // One link goes through the cases in order, because two of them rely on the frame left by the
    // case before. The second moves its ends by only 0.005 and 0.009, so the position stays at {1,
    // 2, 3}. The last has no direction of its own: it moves to {3, 3, 3} but keeps the axes of the
    // deck quad.
    for (const auto& c : cases)
    {
        link->Place(c.a, c.b, c.up);
        ExpectNear(link->GetPosition(), c.position, c.what);
        // Column 0 points from a to b. Column 2 is the up side, at unit length even where the hint
        // is not: {0, 0, 2} gives {0, 0, 1}.
        ExpectNear(Column(link->GetOrientation(), 0), c.xAxis, c.what);
        ExpectNear(Column(link->GetOrientation(), 2), c.zAxis, c.what);
    }
    // The length follows the ends even when the axes are kept: it was 10 in the case before.
    EXPECT_EQ(link->length, 0.0f) << "the ends meet";
    link->Release();
}

TEST(MirrorObjects, LinkMirrorMeshIsStretchedOnceThenScaledAndColouredByStress)
{
    const char* const definitions = "version 1.0\n"
                                    "Type(beam) { RTType = simlink; SimType = 103; Mesh = \"beam.4\"; }\n"
                                    "Type(bare) { RTType = simlink; SimType = 104; }\n"
                                    "Type(lost) { RTType = simlink; SimType = 105; Mesh = \"lost\"; }\n";
    TestHost host;
    Level level(&host);
    LoadDefinitions(definitions);
    level.AddSimLink(103, 0, true);
    EXPECT_EQ(level.simLinks.Count(), 0) << "no mesh can load: the mirror is refused";

    TestMeshes meshes;
    // LoadDefinitions empties the registry before filling it, so nothing from the attempt without
    // meshes is left in it.
    LoadDefinitions(definitions);
    OneSolverLink solver(SimVec3(0.0f, 0.0f, 0.0f), SimVec3(4.0f, 0.0f, 0.0f));
    g_Sim.links[0].stressRatio = 0.25f;
    g_Sim.links[0].maxStressRatio = 0.5f;
    g_Sim.links[0].maxStressSign = -1;
    level.AddSimLink(103, 0, true);
    level.AddSimLink(104, 0, true);
    level.AddSimLink(105, 0, true);
    ASSERT_EQ(level.simLinks.Count(), 2) << "a mesh that does not load refuses only its own mirror";
    auto* beam = dynamic_cast<TrxSimLink*>(level.simLinks.At(0));
    ASSERT_NE(beam, nullptr);
    EXPECT_NEAR(beam->mesh.GetStretchedLength(), 4.0f, 0.2f);
    EXPECT_EQ(beam->meshScale, 1.0f);
    // Element 0 of the mesh's stress takes the link's current stressRatio, and element 3 the sign
    // of its maximum stress.
    EXPECT_EQ(beam->mesh.GetStress()[0], 0.25f);
    EXPECT_EQ(beam->mesh.GetStress()[3], -1.0f);

    // The element strains: the mesh keeps its stretch and is scaled along its length.
    g_Sim.points[1].position = SimVec3(6.0f, 0.0f, 0.0f);
    g_Sim.links[0].stressRatio = 0.75f;
    level.Update(0.02f);
    EXPECT_NEAR(beam->mesh.GetStretchedLength(), 4.0f, 0.2f);
    // The link was 4 long when its mesh was stretched and is 6 long now, so the scale is 6 / 4 =
    // 1.5.
    EXPECT_NEAR(beam->meshScale, 1.5f, 1e-5f);
    EXPECT_EQ(beam->mesh.GetStress()[0], 0.75f);

    // The mirrors go first, then the prototypes they were made from, both while the local meshes
    // object still exists.
    level.ReleaseMirrors();
    GetObjectPrototypeRegistry().Unload();
}

// A host that draws the mirrored reflection pass while told to.
struct ReflectingHost : TestHost {
    bool IsReflectionPass() const override { return pass; }
    bool pass = false;
};

TEST(MirrorObjects, WhatLiesUnderTheWaterStaysOutOfTheReflectionPassOnly)
{
    ReflectingHost host;
    Level level(&host);
    TrxObject::SetApplication(&host);
    level.WaterLevel = 0.0f;
    Qov::Camera* camera = new Qov::Camera;
    Qov::ViewPort view(camera);
    // The camera looks at the origin from 50 units away, and everything placed below lies within a
    // few units of it, so the view itself culls nothing.
    camera->SetPosition(Vector3(0.0f, -50.0f, 0.0f));
    camera->LookAt(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f));
    camera->Update(0.0f);
    const struct {
        const char* what;
        Vector3 a, b;
        bool inReflection;
    } links[] = {
        {"both ends under", {-1, 0, -2}, {1, 0, -1}, false},
        {"one end above", {-1, 0, -2}, {1, 0, 1}, true},
        {"both ends above", {-1, 0, 1}, {1, 0, 2}, true},
    };
    for (const auto& c : links)
    {
        auto* link = new TrxSimLink;
        link->SetLevel(&level);
        // A link without a mesh has no size: only the water may cull it here.
        link->SetSizeCulling(false);
        link->Place(c.a, c.b, Vector3(0, 0, 0));
        host.pass = false;
        // The ordinary pass serves as the control: it shows that the camera sees the link, so a
        // false result in the reflection pass comes from the water level.
        EXPECT_TRUE(link->IsInView(&view)) << c.what;
        host.pass = true;
        EXPECT_EQ(link->IsInView(&view), c.inReflection) << c.what;
        link->Release();
    }
    for (float z : {-1.0f, 1.0f})
    {
        auto* point = new TrxSimParticle;
        point->SetLevel(&level);
        point->SetPosition(Vector3(0.0f, 0.0f, z));
        host.pass = false;
        EXPECT_TRUE(point->IsInView(&view)) << z;
        host.pass = true;
        EXPECT_EQ(point->IsInView(&view), z > 0.0f) << z;
        point->Release();
    }
    // The application pointer is static while the host is local, so it is cleared before the host
    // goes.
    TrxObject::SetApplication(nullptr);
    camera->Release();
}

TEST(MirrorObjects, VehicleMirrorDrivesAlongItsYAxis)
{
    LoadDefinitions("version 1.0\n"
                    "Type(car) { RTType = simobject; SimObject = 1; Physics { Mass = 1.0; } }\n");
    TestHost host;
    Level level(&host);
    // Solver axes: the vehicle drives along scene +x, scene z up.
    g_Sim.vehicleCount = 1;
    g_Sim.vehicles[0].centre = SimFromScene(SimVec3(7, 8, 9));
    // The solver's axisZ is the driving direction and becomes the mirror's y column; axisY is up
    // and becomes its z column. SimFromScene turns scene vectors into solver axes, so the expected
    // values below can be written in scene axes.
    g_Sim.vehicles[0].axisZ = SimFromScene(SimVec3(1, 0, 0));
    g_Sim.vehicles[0].axisY = SimFromScene(SimVec3(0, 0, 1));
    level.AddSimVehicle("car", 0, 0.0f, false);
    ASSERT_EQ(level.simVehicles.Count(), 1);
    TrxObject* car = level.simVehicles.At(0);
    ExpectNear(car->GetPosition(), {7, 8, 9}, "position");
    ExpectNear(Column(car->GetOrientation(), 1), {1, 0, 0}, "forward");
    ExpectNear(Column(car->GetOrientation(), 2), {0, 0, 1}, "up");

    g_Sim.vehicles[0].axisZ = SimFromScene(SimVec3(0, -1, 0));
    level.Update(0.02f);
    ExpectNear(Column(car->GetOrientation(), 1), {0, -1, 0}, "turned");
    level.ReleaseMirrors();
    g_Sim.vehicleCount = 0;
    GetObjectPrototypeRegistry().Unload();
}

TEST(MirrorObjects, StandingVehicleSoundFrequencyStaysFinite)
{
    g_Sim.vehicleCount = 0;  // every index reads as a standing vehicle without a top speed
    auto* vehicle = new TrxSimObject;
    vehicle->solverIndex = 0;
    // 0 / 0 and x / 0 take the bounds of the ratio instead of an undefined integer conversion.
    const struct {
        int frequency;
        float normalSpeed;
        int expected;
    } cases[] = {{22050, 0.0f, 11024}, {22050, 10.0f, 11024}, {1000, 0.0f, 500}};
    for (const auto& c : cases)
    {
        // A standing vehicle gets about half the base frequency: 22050 gives 11024 and 1000 gives
        // 500. A normal speed of 0 must give the same result as 10, where the ratio is plainly 0.
        int got = vehicle->AdjustFrequency(c.frequency, c.normalSpeed);
        EXPECT_EQ(got, c.expected);
        // On x86, converting a NaN or an out-of-range float to int yields INT_MIN, which is how an
        // unbounded ratio would show up.
        EXPECT_NE(got, INT_MIN);
    }
    vehicle->Release();
}

TEST(MirrorObjects, VehicleMirrorNeedsItsPhysicsBlock)
{
    LoadDefinitions("version 1.0\n"
                    "Type(car) { RTType = simobject; SimObject = 1; Physics { Mass = 1.0; } AnimationDist = 2.5; }\n"
                    "Type(ghost) { RTType = simobject; SimObject = 2; }\n");
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    auto* car = dynamic_cast<TrxSimObject*>(registry.CreateObject("car"));
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->AnimationDist, 2.5f);
    // The parser inside LoadDefinitions is already destroyed here, so the object's physics values
    // have to outlive it.
    EXPECT_FALSE(car->physics.FindChild(Qov::PooledString("Mass").Handle())->IsEmpty());
    car->Release();
    EXPECT_EQ(registry.CreateObject("ghost"), nullptr);
    registry.Unload();
}

} // namespace
} // namespace Trellan::Test
