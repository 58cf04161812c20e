#include "Qov/KernelStandard/Math/RayTriangleBarycentric.h"

#include <gtest/gtest.h>

using namespace Qov;

TEST(RayTriangleBarycentric, WeighsTheCornersWhereTheRayMeetsThePlane)
{
    const Vector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    struct Case
    {
        Vector3 origin, direction, weights;
    };
    const Case cases[] = {
        {{0.25f, 0.25f, 1}, {0, 0, -1}, {0.5f, 0.25f, 0.25f}},
        {{0.25f, 0.25f, -3}, {0, 0, 2}, {0.5f, 0.25f, 0.25f}},     // from behind, any length
        {{0, 0, 1}, {1, 0, -1}, {0, 1, 0}},                        // slanted, onto the corner p1
        {{2, 0, 1}, {0, 0, -1}, {-1, 2, 0}},                       // outside the triangle: not limited
        {{0.25f, 0.25f, -1}, {0, 0, -1}, {0.5f, 0.25f, 0.25f}},    // pointing away: the line still meets it
        {{0.25f, 0.25f, 1}, {1, 0, 0}, {0, 0, 0}},                 // parallel
        {{0.25f, 0.25f, 1}, {0, 0, 0}, {0, 0, 0}},                 // no direction
    };
    for (const Case& c : cases)
    {
        const Vector3 w = RayTriangleBarycentric(p0, p1, p2, c.origin, c.direction);
        SCOPED_TRACE(testing::Message() << c.origin.x << "," << c.origin.y << "," << c.origin.z);
        EXPECT_FLOAT_EQ(w.x, c.weights.x);
        EXPECT_FLOAT_EQ(w.y, c.weights.y);
        EXPECT_FLOAT_EQ(w.z, c.weights.z);
    }
}

TEST(RayTriangleBarycentric, NearlyParallelRaysBelowTheThresholdGiveZero)
{
    // Here det is minus the direction's z component, held against the threshold of one millionth.
    const Vector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0), origin(0.25f, 0.25f, 1);
    const Vector3 below = RayTriangleBarycentric(p0, p1, p2, origin, Vector3(1, 0, -0.0000009f));
    EXPECT_TRUE(below == Vector3(0, 0, 0));
    const Vector3 above = RayTriangleBarycentric(p0, p1, p2, origin, Vector3(0, 0, -0.00001f));
    EXPECT_FLOAT_EQ(above.x, 0.5f);
}
