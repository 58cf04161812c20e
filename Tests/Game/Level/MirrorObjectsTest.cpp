// Mirror objects outside a running test.
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Sim/Sim.h"
#include "LevelTestSupport.h"

#include <climits>

namespace Trellan::Test {
namespace {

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
        int got = vehicle->AdjustFrequency(c.frequency, c.normalSpeed);
        EXPECT_EQ(got, c.expected);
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
    EXPECT_FALSE(car->physics.FindChild(Qov::PooledString("Mass").Handle())->IsEmpty());
    car->Release();
    EXPECT_EQ(registry.CreateObject("ghost"), nullptr);
    registry.Unload();
}

} // namespace
} // namespace Trellan::Test
