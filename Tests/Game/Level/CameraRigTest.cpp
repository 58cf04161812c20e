// The orbit camera's movements and the limits that hold it.
#include "Game/Level/CameraRig.h"
#include "Game/Level/Level.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Trellan::Test {
namespace {

using Qov::Vector3;

// A rig looking at the origin from `distance` away at the given yaw and pitch.
CameraRig RigAt(float yaw, float pitch, float distance)
{
    CameraRig rig;
    rig.focus = Vector3(0, 0, 0);
    // The camera sits opposite the view direction, so yaw 0, pitch 0 and distance 10 put it at
    // (-10, 0, 0) looking along +x, and a negative pitch puts it above the focus.
    rig.position = Vector3(-distance * std::cos(pitch) * std::cos(yaw), -distance * std::cos(pitch) * std::sin(yaw),
                           -distance * std::sin(pitch));
    // The tests read yaw, pitch and distance straight after this, so they must first be brought in
    // line with the focus and position set by hand.
    rig.Recompute();
    return rig;
}

TEST(CameraRig, WrappingYawRangeSendsAForbiddenYawToTheNearerEnd)
{
    // Allowed: [2.5, pi] and [-pi, -2.5]; the gap's midpoint is 0.
    const struct {
        float target;
        float expected;
        bool untouched;
    } cases[] = {{0.1f, 2.5f, false}, {-0.1f, -2.5f, false}, {-2.8f, -2.8f, true}, {2.9f, 2.9f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        CameraRig rig = RigAt(3.0f, 0.0f, 10.0f);
        rig.limitsEnabled = true;
        // A minimum above the maximum makes the allowed range run through pi instead of through 0.
        rig.yawMin = 2.5f;
        rig.yawMax = -2.5f;
        // The step is taken from the current yaw, so an unlimited orbit would land on the target:
        // about 0.1 - 3.0 = -2.9 in the first case. The result is true only where no limit changed
        // the yaw.
        EXPECT_EQ(rig.Orbit(c.target - rig.yaw, 0.0f), c.untouched);
        EXPECT_NEAR(rig.yaw, c.expected, 1e-4f);
        EXPECT_NEAR(rig.distance, 10.0f, 1e-4f);
        EXPECT_EQ(rig.focus, Vector3(0, 0, 0));
    }
}

TEST(CameraRig, OrbitAndZoomClampAtTheirLimits)
{
    CameraRig rig = RigAt(0.0f, -0.5f, 10.0f);
    rig.limitsEnabled = true;
    rig.pitchMin = -1.0f;
    rig.pitchMax = -0.2f;
    rig.zoomMin = 5.0f;
    rig.zoomMax = 20.0f;

    EXPECT_TRUE(rig.Orbit(0.5f, 0.1f));
    EXPECT_NEAR(rig.pitch, -0.4f, 1e-4f);
    EXPECT_NEAR(rig.yaw, 0.5f, 1e-4f);

    // The view reaches the limit itself; reading its angle back a rounding step beyond does not refuse it.
    EXPECT_FALSE(rig.Orbit(0.0f, 1.0f));
    // -0.4 + 1.0 would give 0.6, so the pitch stops at its maximum. False means the move was cut
    // short, not that nothing moved.
    EXPECT_NEAR(rig.pitch, -0.2f, 1e-4f);
    EXPECT_FALSE(rig.Orbit(0.0f, 1.0f));  // already at the limit: nothing moves
    EXPECT_NEAR(rig.pitch, -0.2f, 1e-4f);

    // A positive amount moves the camera away from the focus: 10 + 5 = 15.
    EXPECT_TRUE(rig.Zoom(5.0f));
    EXPECT_NEAR(rig.distance, 15.0f, 1e-4f);
    EXPECT_FALSE(rig.Zoom(100.0f));
    EXPECT_NEAR(rig.distance, 20.0f, 1e-3f);
    EXPECT_FALSE(rig.Zoom(-100.0f));
    EXPECT_NEAR(rig.distance, 5.0f, 1e-4f);
    EXPECT_EQ(rig.focus, Vector3(0, 0, 0));
}

TEST(CameraRig, WithoutLimitsYawWrapsAndPitchAndDistanceKeepTheirBounds)
{
    CameraRig rig = RigAt(3.0f, 0.0f, 2.0f);
    EXPECT_TRUE(rig.Orbit(0.5f, 0.0f));
    EXPECT_NEAR(rig.yaw, 3.5f - 2.0f * 3.1415927f, 1e-4f);
    EXPECT_FALSE(rig.Orbit(0.0f, 3.0f));
    // The bound lies just short of a quarter turn, 1.5707964.
    EXPECT_NEAR(rig.pitch, 1.5706393f, 1e-3f);
    EXPECT_FALSE(rig.Zoom(-10.0f));
    // 2 - 10 would put the camera past the focus; the small positive remainder keeps the two
    // apart.
    EXPECT_NEAR(rig.distance, 0.0001f, 1e-5f);
}

TEST(CameraRig, LookTurnsTheFocusAroundAStandingCamera)
{
    CameraRig rig = RigAt(0.0f, 0.0f, 10.0f);
    const Vector3 standing = rig.position;
    EXPECT_TRUE(rig.Look(1.5707964f, 0.0f));
    EXPECT_EQ(rig.position, standing);
    // The camera stands at (-10, 0, 0), so a quarter turn of yaw swings the focus from the origin
    // to (-10, 10, 0).
    EXPECT_NEAR(rig.focus.x, standing.x, 1e-4f);
    EXPECT_NEAR(rig.focus.y, standing.y + 10.0f, 1e-4f);
    EXPECT_NEAR(rig.yaw, 1.5707964f, 1e-4f);
}

TEST(CameraRig, PanMovesFocusAndCameraTogetherInsideTheFocusBox)
{
    CameraRig rig = RigAt(0.5f, -0.3f, 10.0f);
    rig.limitsEnabled = true;
    rig.focusMin = Vector3(-5, -5, -5);
    rig.focusMax = Vector3(5, 5, 5);
    const Vector3 start = rig.position;

    EXPECT_TRUE(rig.Pan(Vector3(1, 2, 0)));
    EXPECT_EQ(rig.focus, Vector3(1, 2, 0));
    EXPECT_NEAR(rig.position.x, start.x + 1.0f, 1e-5f);
    EXPECT_NEAR(rig.position.y, start.y + 2.0f, 1e-5f);

    EXPECT_FALSE(rig.Pan(Vector3(10, 0, 0)));
    EXPECT_EQ(rig.focus, Vector3(5, 2, 0));
    // The focus could move only 4 of the 10 units, from 1 to 5, and the camera moves by that same
    // cut step, which keeps the distance at 10.
    EXPECT_NEAR(rig.position.x, start.x + 5.0f, 1e-5f);
    EXPECT_NEAR(rig.distance, 10.0f, 1e-4f);
}

TEST(CameraRig, CameraPassesTheWaterBandInOneStep)
{
    Level level(nullptr);
    level.WaterLevel = 0.0f;
    CameraRig rig;
    rig.SetLevel(&level);
    rig.limitsEnabled = true;
    rig.waterDistance = 2.0f;
    rig.focus = Vector3(0, 10, 5);
    rig.position = Vector3(0, 0, 5);
    rig.Recompute();

    rig.Pan(Vector3(0, 0, -4));
    // The band reaches 2 either side of the water, and 5 - 4 = 1 falls inside it, so the camera
    // comes out just below -2. The focus still takes the plain step to 1.
    EXPECT_FLOAT_EQ(rig.position.z, -2.001f);
    EXPECT_FLOAT_EQ(rig.focus.z, 1.0f);

    // Without a level there is no water to keep out of.
    rig.SetLevel(nullptr);
    rig.Pan(Vector3(0, 0, 3.0f));
    EXPECT_FLOAT_EQ(rig.position.z, 0.999f);
}

TEST(CameraRig, ZoomingIntoTheGroundStopsTheLandDistanceShortOfIt)
{
    Level level(nullptr);  // no landscape file: flat ground at height 0
    // Water this far down keeps its band away from the heights used here, leaving only the land
    // test to act.
    level.WaterLevel = -100.0f;
    CameraRig rig;
    rig.SetLevel(&level);
    rig.limitsEnabled = true;
    rig.landDistance = 2.0f;
    rig.focus = Vector3(0, 0, -10);
    rig.position = Vector3(0, -20, 10);
    rig.Recompute();
    ASSERT_TRUE(rig.IsClearOfLand(rig.position));

    EXPECT_FALSE(rig.Zoom(-25.0f));
    // The start distance is about 28.28, so the full zoom would leave 3.28 and a height near -7.7.
    // The camera stops at the land distance plus a 0.01 margin instead.
    EXPECT_NEAR(rig.position.z, 2.01f, 1e-3f);
    EXPECT_TRUE(rig.IsClearOfLand(rig.position));
    EXPECT_EQ(rig.focus, Vector3(0, 0, -10));

    // With the land test off the same zoom goes underground.
    rig.landDistance = -1.0f;
    // This leaves a distance of 2 from a focus at height -10, so the camera ends near -8.6.
    EXPECT_TRUE(rig.Zoom(-rig.distance + 2.0f));
    EXPECT_LT(rig.position.z, 0.0f);
}

} // namespace
} // namespace Trellan::Test
