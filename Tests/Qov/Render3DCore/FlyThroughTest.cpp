// Fly-throughs: stepping along a path by arc length, ending, looping, handing the distance on between paths of
// different speeds, the orientation towards the look-at curve, files that do not load, spline names that would
// leave the data, and catch-ups that could never end.
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/FlyThrough.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace Qov;

namespace
{
    // Points found by distance are placed by the parameter within a chord: near, to the chords' accuracy.
    void ExpectFlightNear(const Vector3& got, const Vector3& expected, float tolerance = 1e-2f)
    {
        // Compared by component. A failure is reported at these lines, so callers with several
        // checks add a SCOPED_TRACE or can be told apart by the values.
        EXPECT_NEAR(got.x, expected.x, tolerance);
        EXPECT_NEAR(got.y, expected.y, tolerance);
        EXPECT_NEAR(got.z, expected.z, tolerance);
    }

    // Straight pieces (tension-0 B-splines: smooth steps) between the given points, as a spline file.
    std::string StraightFlightSpline(const std::string& points)
    {
        return "version 1.0\nspline(bspline) { tension = 0.0; loop = false; points { " + points + " } }\n";
    }

    // The rotated y axis (forward) of a unit quaternion.
    Vector3 FlightForward(const Quaternion& q)
    {
        // This is the second column of the rotation matrix. The identity (0, 0, 0, 1) gives (0, 1,
        // 0), and the formula holds only for length 1.
        return {2.0f * (q.x * q.y - q.z * q.w), 1.0f - 2.0f * (q.x * q.x + q.z * q.z), 2.0f * (q.y * q.z + q.x * q.w)};
    }

    // Gives each test a temporary data folder with a small set of spline files and a database
    // named "flights" that reads from it. The curves are straight and have round lengths, so
    // expected positions can be worked out in the head.
    class FlyThroughTest : public ::testing::Test
    {
    protected:
        FlyThroughTest()
        {
            // Ten units along x at height 5; the look-at curve lies 10 units to the side, +y.
            Write("line.txt", StraightFlightSpline("a = 0, 0, 5; b = 10, 0, 5;"));
            Write("side.txt", StraightFlightSpline("a = 0, 10, 5; b = 10, 10, 5;"));
            Write("line2.txt", StraightFlightSpline("a = 10, 0, 5; b = 20, 0, 5;"));
            Write("side2.txt", StraightFlightSpline("a = 10, 10, 5; b = 20, 10, 5;"));
            // An L shape of two pieces, 5 units along x and then 5 along y, for tests where a step
            // crosses from one piece to the next.
            Write("twopieces.txt", StraightFlightSpline("a = 0, 0, 0; b = 5, 0, 0; c = 5, 5, 0;"));
            Write("dot.txt", "version 1.0\nspline(cardinal) { points { a = 3, 3, 3; } }\n");
            // The substitution needs its folder to be there.
            database = std::make_unique<ResourceDatabase>("flights", folder.Path().c_str());
        }
        void Write(const std::string& name, const std::string& text) { folder.Write("flights/" + name, text); }
        bool Load(FlyThrough& flight, const std::string& text, const char* name = "f.fly.txt")
        {
            // The version line is added here, so callers pass only the node text. The default name
            // is overwritten by the next Load in the same test.
            Write(name, "version 1.0\n" + text);
            return flight.Load(database.get(), name);
        }
        static std::string Path(const char* spline, const char* look, const char* extra = "")
        {
            return std::string("Path { ") + extra + " Spline = \"" + spline + "\"; LookAtSpline = \"" + look + "\"; }";
        }

        // Declared before the database, so it is destroyed after it: the files stay in place for
        // as long as the database exists.
        QovTest::TempFolder folder;
        std::unique_ptr<ResourceDatabase> database;
        // Output of Update. Both keep their values from one call to the next within a test.
        Vector3 position;
        Quaternion orientation;
    };
}

TEST_F(FlyThroughTest, OneShotFlightStepsByArcLengthThenHoldsItsFinalPose)
{
    FlyThrough flight;
    ASSERT_TRUE(Load(flight, "FlyThrough { Loop = false; " + Path("line.txt", "side.txt", "Speed = 4.0;") + " }"));
    EXPECT_STREQ(flight.GetFileName().Text(), "f.fly.txt");
    ASSERT_TRUE(flight.Update(1.0f, position, orientation));
    ExpectFlightNear(position, {4, 0, 5});
    {
        SCOPED_TRACE("looking at the point beside it");
        ExpectFlightNear(FlightForward(orientation), {0, 1, 0});
    }
    ASSERT_TRUE(flight.Update(1.0f, position, orientation));
    ExpectFlightNear(position, {8, 0, 5});
    // The third second would reach 12 on a path of 10. A flight that does not loop stops at the
    // end, still writes the final pose, and reports the end by returning false.
    EXPECT_FALSE(flight.Update(1.0f, position, orientation));
    ExpectFlightNear(position, {10, 0, 5});
    ExpectFlightNear(FlightForward(orientation), {0, 1, 0});
    EXPECT_FALSE(flight.IsRunning());
    EXPECT_FALSE(flight.Update(1.0f, position, orientation)) << "an ended flight stays ended";
    ExpectFlightNear(position, {10, 0, 5});

    // Reset also revives an ended flight and starts from the beginning: half a second at speed 4
    // is 2 units.
    flight.Reset();
    ASSERT_TRUE(flight.Update(0.5f, position, orientation));
    ExpectFlightNear(position, {2, 0, 5});
}

TEST_F(FlyThroughTest, LoopingFlightWrapsCarryingTheDistanceOver)
{
    FlyThrough flight;
    ASSERT_TRUE(Load(flight, "FlyThrough { " + Path("line.txt", "side.txt", "Speed = 4.0;") + " }"));
    EXPECT_TRUE(flight.IsLooping());
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(flight.Update(1.0f, position, orientation));
    // Without a Loop entry the flight loops. Three seconds at speed 4 make 12 units, and the 2
    // beyond the path's end are carried into the next lap.
    ASSERT_TRUE(flight.Update(1.0f, position, orientation));
    ExpectFlightNear(position, {2, 0, 5});
    // Hundreds of laps in one step land where walking them would.
    ASSERT_TRUE(flight.Update(250.25f, position, orientation));
    ExpectFlightNear(position, {3, 0, 5}, 2e-2f);
}

TEST_F(FlyThroughTest, CrossingIntoAFasterPathRescalesTheCarriedDistance)
{
    FlyThrough flight;
    ASSERT_TRUE(Load(flight, "FlyThrough { Loop = false; " + Path("line.txt", "side.txt", "Speed = 2.0;") + " " +
                                 Path("line2.txt", "side2.txt", "Speed = 4.0;") + " }"));
    ASSERT_EQ(flight.GetPathCount(), 2u);
    ASSERT_TRUE(flight.Update(6.0f, position, orientation));  // 12 units: 2 past the first path's end
    EXPECT_EQ(flight.GetPathIndex(), 1);
    // What is carried over is time, not distance: 2 units left at speed 2 are one second, which at
    // the second path's speed of 4 makes 4 units, so x is 14 and not 12.
    ExpectFlightNear(position, {14, 0, 5});
    ASSERT_TRUE(flight.Update(1.0f, position, orientation));
    ExpectFlightNear(position, {18, 0, 5});
    EXPECT_FALSE(flight.Update(1.0f, position, orientation));
    ExpectFlightNear(position, {20, 0, 5});
}

TEST_F(FlyThroughTest, PiecesFollowEachOtherAndTheLookAtCurveIsSampledAtTheSameParameter)
{
    FlyThrough flight;
    ASSERT_TRUE(Load(flight, "FlyThrough { Loop = false; " + Path("twopieces.txt", "twopieces.txt") + " }"));
    EXPECT_EQ(flight.GetPath(0)->speed, 1.0f) << "no Speed: one unit a second";
    // Seven units use up the first piece's 5 and go 2 into the second, giving (5, 2, 0). The same
    // file serves as look-at curve, so the point looked at is the camera's own place.
    ASSERT_TRUE(flight.Update(7.0f, position, orientation));
    ExpectFlightNear(position, {5, 2, 0});
    {
        SCOPED_TRACE("looking at itself: the zero direction gives +y");
        ExpectFlightNear(FlightForward(orientation), {0, 1, 0});
    }
    // An index past the last path gives null instead of failing.
    EXPECT_EQ(flight.GetPath(1), nullptr);
}

TEST_F(FlyThroughTest, FilesThatDoNotLoad)
{
    struct Case
    {
        const char* why;
        std::string text;
    };
    // Each text differs from a loadable flight in one respect. The speed 1e39 is beyond the
    // largest float, about 3.4e38. The look-at case pairs a curve of one piece with one of two,
    // which cannot be sampled at the same parameter. The prefix case names a file that does exist,
    // so it is the form of the name that is refused.
    const Case cases[] = {
        {"no FlyThrough node", "Flight { " + Path("line.txt", "side.txt") + " }"},
        {"no Path", "FlyThrough { Loop = true; }"},
        {"a Path without LookAtSpline", "FlyThrough { Path { Spline = \"line.txt\"; } }"},
        {"a Path without Spline", "FlyThrough { Path { LookAtSpline = \"line.txt\"; } }"},
        {"a missing spline file", "FlyThrough { " + Path("line.txt", "none.txt") + " }"},
        {"look-at with another number of pieces", "FlyThrough { " + Path("line.txt", "twopieces.txt") + " }"},
        {"a speed that is not a number", "FlyThrough { " + Path("line.txt", "side.txt", "Speed = 1e39;") + " }"},
        {"a spline above the data", "FlyThrough { " + Path("../../line.txt", "side.txt") + " }"},
        {"a rooted spline name", "FlyThrough { " + Path("/etc/line.txt", "side.txt") + " }"},
        {"a substitution prefix", "FlyThrough { " + Path("line.txt", "flights:side.txt") + " }"},
        {"a drive", "FlyThrough { " + Path("C:\\\\line.txt", "side.txt") + " }"},
        {"an empty name", "FlyThrough { " + Path("", "side.txt") + " }"},
    };
    for (const Case& c : cases)
    {
        FlyThrough flight;
        EXPECT_FALSE(Load(flight, c.text)) << c.why;
        // A failed load must leave the flight at rest, so that calling Update anyway does no harm.
        EXPECT_FALSE(flight.Update(1.0f, position, orientation)) << c.why;
        EXPECT_FALSE(flight.IsRunning()) << c.why;
    }
    FlyThrough flight;
    EXPECT_FALSE(flight.Load(database.get(), "nowhere.fly.txt"));
    // The name is kept even when the file was not found.
    EXPECT_STREQ(flight.GetFileName().Text(), "nowhere.fly.txt");
}

TEST_F(FlyThroughTest, SplineNamesAreRelativeToTheFlightsFolderAndMayNotClimbOutOfTheData)
{
    // From levels/a, two steps up reach the data's root. The second name goes up, back into a, and
    // up twice more, ending in the same place, so what counts is where a name leads and not how
    // many ".." it has.
    folder.Write("flights/levels/a/f.fly.txt", "version 1.0\nFlyThrough { " + Path("../../line.txt", "../a/../../side.txt") + " }\n");
    // One step more than the folder is deep, which leads above the root.
    folder.Write("flights/levels/a/g.fly.txt", "version 1.0\nFlyThrough { " + Path("../../../line.txt", "x.txt") + " }\n");
    FlyThrough inside, outside;
    EXPECT_TRUE(inside.Load(database.get(), "levels/a/f.fly.txt")) << "up to the root, not beyond";
    EXPECT_FALSE(outside.Load(database.get(), "levels/a/g.fly.txt"));
}

TEST_F(FlyThroughTest, FlightsWithoutLengthNeverHang)
{
    // Curves of single points have no length: the catch-up stops after a lap and holds where it is.
    FlyThrough still;
    // The flight loops and its lap has length 0, so taking laps off the distance would never use
    // it up. Update still returns true, since a looping flight does not end.
    ASSERT_TRUE(Load(still, "FlyThrough { " + Path("dot.txt", "side.txt") + " }", "still.fly.txt"));
    ASSERT_TRUE(still.Update(1.0f, position, orientation));
    ExpectFlightNear(position, {3, 3, 3});
    ASSERT_TRUE(still.Update(1e30f, position, orientation));
    ExpectFlightNear(position, {3, 3, 3});

    // A step so long that subtracting a lap leaves it unchanged.
    FlyThrough far;
    // A lap here is 10 units. Floats near 1e30 lie about 7.6e22 apart, so 1e30 - 10 is 1e30 again.
    // The second path adds a part without length to the same lap.
    ASSERT_TRUE(Load(far, "FlyThrough { " + Path("line.txt", "side.txt") + " " + Path("dot.txt", "side.txt") + " }",
                     "far.fly.txt"));
    // Each returns, and leaves the camera at a place and turn it can draw from.
    for (float step : {1e30f, INFINITY, std::nanf("")})
    {
        SCOPED_TRACE(step);
        // The flight is not reset between steps, so each one also starts from whatever state the
        // last one left, infinity included. Only the pose is checked, not the return value.
        far.Update(step, position, orientation);
        EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z))
            << position.x << " " << position.y << " " << position.z;
        EXPECT_TRUE(std::isfinite(orientation.x) && std::isfinite(orientation.y) && std::isfinite(orientation.z) &&
                    std::isfinite(orientation.w));
    }
}

TEST_F(FlyThroughTest, StartWithoutPathsHoldsTheDefaultPose)
{
    FlyThrough flight;
    EXPECT_FALSE(flight.Update(1.0f, position, orientation)) << "never started";
    // Starting without paths succeeds, yet there is nothing to run, so Update goes on returning
    // false. The pose is compared only after this call.
    EXPECT_TRUE(flight.Start());
    EXPECT_FALSE(flight.Update(1.0f, position, orientation));
    ExpectFlightNear(position, {0, 0, 0});
    const Quaternion expected = Quaternion::FromDirectionZ(Vector3(0, -1, 0), Vector3(0, 0, 1));
    EXPECT_NEAR(orientation.x, expected.x, 1e-6f);
    EXPECT_NEAR(orientation.w, expected.w, 1e-6f);
}

TEST_F(FlyThroughTest, LoadingAgainReplacesThePaths)
{
    FlyThrough flight;
    ASSERT_TRUE(Load(flight, "FlyThrough { " + Path("line.txt", "side.txt") + " " + Path("line2.txt", "side2.txt") + " }"));
    EXPECT_EQ(flight.GetPathCount(), 2u);
    // The second file turns looping off and has one path instead of two, so leftovers of the first
    // load would show in the count, the flag or the end point. The final position can be read
    // without an Update.
    ASSERT_TRUE(Load(flight, "FlyThrough { Loop = false; " + Path("line2.txt", "side2.txt") + " }", "g.fly.txt"));
    EXPECT_EQ(flight.GetPathCount(), 1u);
    EXPECT_FALSE(flight.IsLooping());
    ExpectFlightNear(flight.GetFinalPosition(), {20, 0, 5});
}
