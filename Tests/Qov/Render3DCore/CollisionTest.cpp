/*
 * Checks line and segment queries against spheres, the merging of bounding spheres, and the
 * collision walk through a tree of turned and moved groups. The walk tests build a Scene whose
 * Ball leaves compute exact entry points and count their visits, so both the hit and the pruning
 * can be seen. A query starts at the root, is passed down through groups whose sphere its line
 * meets, and leaves the nearest hit in a CollisionResult that the caller sets up beforehand. The
 * tables give each case a name, which SCOPED_TRACE adds to a failure message.
 */
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DCore/Sphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Qov;

namespace
{
    // One pair of end points serves both forms: the line runs through them without limit, the
    // segment stops at them. Expected results differ only where the sphere lies beyond an end.
    struct LineCase
    {
        const char* name;
        Vector3 from;
        Vector3 to;
        Sphere sphere;
        bool lineHits;
        bool segmentHits;
    };

    TEST(LineTest, SphereHitsAndMissesForLinesAndSegments)
    {
        const Sphere unit(Vector3(0, 0, 0), 1.0f);
        // The two cases beside the end differ in whether the end point itself is in the sphere:
        // (-0.9, 0.5) is sqrt(0.81 + 0.25) = 1.03 from the centre, (-0.8, 0.5) is sqrt(0.64 +
        // 0.25) = 0.94.
        const LineCase cases[] = {
            {"through the centre", {-5, 0, 0}, {5, 0, 0}, unit, true, true},
            {"tangent", {-5, 1, 0}, {5, 1, 0}, unit, true, true},
            {"just outside the tolerance", {-5, 1.001f, 0}, {5, 1.001f, 0}, unit, false, false},
            {"clear miss", {-5, 3, 0}, {5, 3, 0}, unit, false, false},
            {"starting inside", {0.2f, 0, 0}, {5, 0, 0}, unit, true, true},
            {"wholly inside", {-0.2f, 0, 0}, {0.2f, 0, 0}, unit, true, true},
            // The line form ignores where the query starts and stops; the segment form does not.
            {"sphere behind the start", {3, 0, 0}, {9, 0, 0}, unit, true, false},
            {"ending before the sphere", {-9, 0, 0}, {-3, 0, 0}, unit, true, false},
            {"ending inside", {-9, 0, 0}, {-0.5f, 0, 0}, unit, true, true},
            {"passing beside the end, end just outside", {-9, 0.5f, 0}, {-0.9f, 0.5f, 0}, unit, true, false},
            {"passing beside the end, end inside", {-9, 0.5f, 0}, {-0.8f, 0.5f, 0}, unit, true, true},
        };
        for (const LineCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Line takes the direction first and the origin second, while LineSegment takes its
            // two end points.
            EXPECT_EQ(Line(c.to - c.from, c.from).IntersectsSphere(c.sphere), c.lineHits);
            EXPECT_EQ(LineSegment(c.from, c.to).IntersectsSphere(c.sphere), c.segmentHits);
        }
    }

    TEST(LineTest, SegmentThroughACentreOffTheAxesHitsATinySphere)
    {
        // Rounding can make the squared distance of a point on the line slightly negative; that must not turn
        // into a NaN that rejects the hit.
        for (float scale : {1.0f, 37.3f, 1234.5f})
        {
            Vector3 a(0.1f * scale, 0.2f * scale, 0.3f * scale);
            Vector3 b(1.7f * scale, 2.9f * scale, 3.1f * scale);
            LineSegment segment(a, b);
            Vector3 middle = (a + b) * 0.5f;
            EXPECT_FALSE(std::isnan(segment.DistanceToLine(middle)));
            // A radius of 0 leaves nothing but the test's own tolerance to absorb the rounding in
            // the middle point.
            EXPECT_TRUE(segment.IntersectsSphere(Sphere(middle, 0.0f))) << scale;
        }
    }

    TEST(LineTest, MovesAndTurnsWithAllItsPoints)
    {
        LineSegment segment(Vector3(1, 0, 0), Vector3(3, 0, 0));
        segment.Translate(Vector3(0, 0, 2));
        // The turn is about the world origin, not the segment's start: after the move the ends (1,
        // 0, 2) and (3, 0, 2) go to (0, 1, 2) and (0, 3, 2). Start, end and direction must all
        // follow.
        segment.Transform(Matrix3::RotationZ(std::acos(-1.0f) / 2.0f));
        EXPECT_NEAR(segment.GetOrigin().y, 1.0f, 1e-6f);
        EXPECT_NEAR(segment.GetEnd().y, 3.0f, 1e-6f);
        EXPECT_NEAR(segment.GetDirection().y, 1.0f, 1e-6f);
        EXPECT_NEAR(segment.GetEnd().z, 2.0f, 1e-6f);
        EXPECT_NEAR(segment.GetOrigin().x, 0.0f, 1e-6f);

        // The segment now spans y from 1 to 3, so the plane y = 2 cuts it and y = 4 does not. The
        // calls without a distance differ by direction: false for the x normal, which is at right
        // angles to the segment, and true for the y normal.
        EXPECT_TRUE(segment.CrossesPlane(Vector3(0, 1, 0), 2.0f));
        EXPECT_FALSE(segment.CrossesPlane(Vector3(0, 1, 0), 4.0f));
        EXPECT_FALSE(segment.CrossesPlane(Vector3(1, 0, 0)));
        EXPECT_TRUE(segment.CrossesPlane(Vector3(0, 1, 0)));
    }

    struct MergeCase
    {
        const char* name;
        Sphere other;
        Vector3 centre;
        float radius;
        float horizontalRadius;
    };

    // "far apart" is the case that needs a new sphere: along x the two reach from -2 to 7, which
    // gives centre 2.5 and radius 4.5, and the larger horizontal radius, 1.5, stays. Where the
    // other sphere is taken over, its centre, radius and horizontal radius come together. All
    // centres lie on the x axis, so checking x is enough.
    TEST(SphereTest, MergeGrowsJustEnough)
    {
        Sphere base(Vector3(0, 0, 0), 2.0f);
        base.m_horizontalRadius = 1.5f;
        Sphere wide(Vector3(5, 0, 0), 10.0f);
        wide.m_horizontalRadius = 4.0f;
        const MergeCase cases[] = {
            {"centre inside, reaching beyond", Sphere(Vector3(1, 0, 0), 5.0f), {0, 0, 0}, 2.0f, 1.5f},
            {"other contains this centre", Sphere(Vector3(3, 0, 0), 4.0f), {3, 0, 0}, 4.0f, 4.0f},
            {"far apart", Sphere(Vector3(6, 0, 0), 1.0f), {2.5f, 0, 0}, 4.5f, 1.5f},
            {"much larger", wide, {5, 0, 0}, 10.0f, 4.0f},
        };
        for (const MergeCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Merge changes its object, so each case starts from a fresh copy of base.
            Sphere s = base;
            s.Merge(c.other);
            EXPECT_NEAR(s.m_centre.x, c.centre.x, 1e-5f);
            EXPECT_NEAR(s.m_radius, c.radius, 1e-5f);
            EXPECT_NEAR(s.m_horizontalRadius, c.horizontalRadius, 1e-5f);
        }
    }

    // A solid ball leaf: reports where the query enters it and counts how often the walk reached it.
    class Ball : public Particle
    {
    public:
        explicit Ball(float radius) : m_ballRadius(radius) {}

        // Both overloads are needed because the walk keeps the kind of query. They differ only in
        // reach: a segment accepts entries up to its length, a line up to a distance no scene here
        // comes near.
        bool TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore) override
        {
            return Test(query, (query.GetEnd() - query.GetOrigin()).Length(), result, ignore);
        }
        bool TestCollision(const Line& query, CollisionResult& result, const Particle* ignore) override
        {
            return Test(query, 1e30f, result, ignore);
        }

        int visits = 0;

    protected:
        void RecalculateBoundingSphere() override { m_sphere = Sphere(GetPosition(), m_ballRadius); }

    private:
        // The direction must have unit length, or t would not be a distance. GetPosition is
        // relative to the parent, so the query has to arrive in the parent's space.
        bool Test(const Line& query, float length, CollisionResult& result, const Particle* ignore)
        {
            // Counted before the ignore check, so visits tells whether the walk came here at all,
            // whatever the outcome.
            ++visits;
            if (this == ignore)
                return false;
            Vector3 toCentre = GetPosition() - query.GetOrigin();
            float along = toCentre.Dot(query.GetDirection());
            // Squared distance of the centre from the line, by Pythagoras. Beyond r2 there is no
            // crossing, and returning then also keeps the square root below from getting a
            // negative value.
            float off2 = toCentre.LengthSquared() - along * along;
            float r2 = m_ballRadius * m_ballRadius;
            if (off2 > r2)
                return false;
            // Entry point: half the chord before the closest approach. From the origin along x to
            // a ball of radius 1 at x = 12, along is 12, off2 is 0 and t is 11. A start inside the
            // ball or past it gives a negative t and counts as a miss.
            float t = along - std::sqrt(r2 - off2);
            if (t < 0.0f || t > length)
                return false;
            return OfferHit(query, result, query.GetOrigin() + query.GetDirection() * t, this);
        }

        float m_ballRadius;
    };

    // root
    //  +- near group at (10, 0, 0), turned a quarter about z
    //  |   +- near ball at local (0, -2, 0), radius 1   -> world (12, 0, 0), entered at x = 11
    //  +- far group at (20, 0, 0)
    //  |   +- inner group at (0, 0, 5), turned half about x
    //  |       +- far ball at local (5, 0, 5), radius 1 -> world (25, 0, 0), entered at x = 24
    //  +- aside group at (0, 50, 0)
    //      +- aside ball at local (0, 0, 0), radius 1
    struct Scene
    {
        // The tree is owned through root alone. The other pointers are borrowed and stay valid as
        // long as the scene does.
        Particle* root = new Particle;
        Particle* nearGroup = new Particle;
        Ball* nearBall = new Ball(1.0f);
        Particle* farGroup = new Particle;
        Particle* innerGroup = new Particle;
        Ball* farBall = new Ball(1.0f);
        Particle* asideGroup = new Particle;
        Ball* asideBall = new Ball(1.0f);

        explicit Scene(bool farFirst)
        {
            const float pi = std::acos(-1.0f);
            nearGroup->SetPosition(Vector3(10, 0, 0));
            nearGroup->SetOrientation(Matrix3::RotationZ(pi / 2.0f));
            nearBall->SetPosition(Vector3(0, -2, 0));
            farGroup->SetPosition(Vector3(20, 0, 0));
            innerGroup->SetPosition(Vector3(0, 0, 5));
            innerGroup->SetOrientation(Matrix3::RotationX(pi));
            farBall->SetPosition(Vector3(5, 0, 5));
            asideGroup->SetPosition(Vector3(0, 50, 0));
            Adopt(nearGroup, nearBall);
            Adopt(innerGroup, farBall);
            Adopt(farGroup, innerGroup);
            Adopt(asideGroup, asideBall);
            // Children are walked in the order they were added, so this switch puts the farther
            // ball before or after the nearer one. A walk that kept the first or the last hit
            // would fail in one of the two orders.
            if (farFirst)
                Adopt(root, farGroup);
            Adopt(root, nearGroup);
            if (!farFirst)
                Adopt(root, farGroup);
            Adopt(root, asideGroup);
        }
        ~Scene() { root->Release(); }
        // A copy would release the same root a second time.
        Scene(const Scene&) = delete;
        Scene& operator=(const Scene&) = delete;

        static void Adopt(Particle* parent, Particle* child)
        {
            // The parent takes its own reference, so the one from new is given up here. Without
            // that, releasing root would not free the child.
            parent->AddChild(child);
            child->Release();
        }
    };

    // In the ray cases the two points are one unit apart, so their difference is already a unit
    // direction, as Ball::Test needs.
    struct WalkCase
    {
        const char* name;
        bool segment;
        Vector3 from;
        Vector3 to;
        int ignore; // 0 none, 1 near group, 2 far group
        float startX; // the result's point before the walk (on the ray)
        bool improved;
        int hit; // 0 none, 1 near ball, 2 far ball
        float hitX;
    };

    TEST(CollisionWalkTest, KeepsTheNearestHitWhateverTheTreeOrder)
    {
        const float far = CollisionResult::kFar;
        // startX sets what a hit has to beat: with 5 the entry at 11 is too far and nothing
        // changes, with 18 it wins. The segment from 15 to 24.5 is 9.5 long and enters the far
        // ball after 9, while the one from 15 to 20 stops short of it.
        const WalkCase cases[] = {
            {"ray", false, {0, 0, 0}, {1, 0, 0}, 0, far, true, 1, 11.0f},
            {"ray from behind the near ball", false, {15, 0, 0}, {16, 0, 0}, 0, far, true, 2, 24.0f},
            {"ray the other way", false, {40, 0, 0}, {39, 0, 0}, 0, far, true, 2, 26.0f},
            {"near subtree ignored", false, {0, 0, 0}, {1, 0, 0}, 1, far, true, 2, 24.0f},
            {"both subtrees ignored one at a time", false, {0, 0, 0}, {1, 0, 0}, 2, far, true, 1, 11.0f},
            {"result already nearer", false, {0, 0, 0}, {1, 0, 0}, 0, 5.0f, false, 0, 5.0f},
            {"result between the balls", false, {0, 0, 0}, {1, 0, 0}, 0, 18.0f, true, 1, 11.0f},
            {"segment reaching both", true, {0, 0, 0}, {30, 0, 0}, 0, far, true, 1, 11.0f},
            {"segment stopping between", true, {15, 0, 0}, {20, 0, 0}, 0, far, false, 0, far},
            {"segment ending at the far ball", true, {15, 0, 0}, {24.5f, 0, 0}, 0, far, true, 2, 24.0f},
            {"ray missing everything", false, {0, 0, 9}, {1, 0, 9}, 0, far, false, 0, far},
        };
        for (bool farFirst : {false, true})
        {
            for (const WalkCase& c : cases)
            {
                SCOPED_TRACE(std::string(c.name) + (farFirst ? ", far branch first" : ", near branch first"));
                Scene scene(farFirst);
                const Particle* ignore = c.ignore == 1 ? scene.nearGroup : c.ignore == 2 ? scene.farGroup : nullptr;
                CollisionResult result;
                result.point = c.startX == far ? Vector3(far, far, far) : Vector3(c.startX, 0, 0);
                // A marker: an accepted hit must clear it to 0, and a walk without one must leave
                // it alone.
                result.detail[1] = 77;
                bool improved = c.segment
                    ? scene.root->TestCollision(LineSegment(c.from, c.to), result, ignore)
                    : scene.root->TestCollision(Line(c.to - c.from, c.from), result, ignore);
                EXPECT_EQ(improved, c.improved);
                Particle* expected = c.hit == 1 ? scene.nearBall : c.hit == 2 ? scene.farBall : nullptr;
                EXPECT_EQ(result.node, expected);
                EXPECT_NEAR(result.point.x, c.hitX, 1e-3f);
                if (c.improved)
                {
                    EXPECT_NEAR(result.point.y, 0.0f, 1e-3f);
                    EXPECT_NEAR(result.point.z, 0.0f, 1e-3f);
                    EXPECT_EQ(result.detail[1], 0u);
                }
                else
                {
                    // A walk that improves nothing leaves the caller's result exactly as it was.
                    EXPECT_EQ(result.point.x, c.startX == far ? far : c.startX);
                    EXPECT_EQ(result.point.y, c.startX == far ? far : 0.0f);
                    EXPECT_EQ(result.detail[1], 77u);
                }
                // Subtrees whose sphere the query's line misses are never entered.
                EXPECT_EQ(scene.asideBall->visits, 0);
                // Ignoring a group cuts off its whole subtree: the ball below is not even asked.
                if (c.ignore == 1)
                {
                    EXPECT_EQ(scene.nearBall->visits, 0);
                }
            }
        }
    }

    TEST(CollisionWalkTest, SpheresPruneByTheInfiniteLineWithATolerance)
    {
        struct PruneCase
        {
            const char* name;
            Vector3 from;
            Vector3 to;
            bool segment;
            bool entered;
        };
        // The aside group's sphere is the ball's: centre (0, 50, 0), radius 1.
        const PruneCase cases[] = {
            {"well clear", {-5, 52, 0}, {5, 52, 0}, false, false},
            {"grazing inside the tolerance", {-5, 51.00004f, 0}, {5, 51.00004f, 0}, false, true},
            {"segment ending before the sphere", {-9, 50, 0}, {-5, 50, 0}, true, true},
        };
        for (const PruneCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            Scene scene(false);
            CollisionResult result;
            bool improved = c.segment ? scene.root->TestCollision(LineSegment(c.from, c.to), result, nullptr)
                                      : scene.root->TestCollision(Line(c.to - c.from, c.from), result, nullptr);
            EXPECT_EQ(scene.asideBall->visits > 0, c.entered);
            EXPECT_EQ(scene.nearBall->visits, 0);
            EXPECT_EQ(improved, false);
            EXPECT_EQ(result.point.x, CollisionResult::kFar);
        }
    }

    TEST(CollisionWalkTest, BoundsFollowMovedNodes)
    {
        Scene scene(false);
        CollisionResult result;
        Line ray(Vector3(1, 0, 0), Vector3(-5, 50, 0));
        // Walking once before the move means the spheres above the ball have been used at their
        // old place, so a missed refresh would show afterwards.
        EXPECT_TRUE(scene.root->TestCollision(ray, result, nullptr));
        EXPECT_EQ(result.node, scene.asideBall);
        EXPECT_NEAR(result.point.x, -1.0f, 1e-3f);

        // Moving a deep node must refresh every sphere above it, or the walk prunes the ball away.
        scene.asideBall->SetPosition(Vector3(30, 0, 40));
        CollisionResult moved;
        EXPECT_FALSE(scene.root->TestCollision(ray, moved, nullptr));
        Line up(Vector3(0, 0, 1), Vector3(30, 50, 0));
        // The result is reused on purpose: the failed walk before left it at its far start, so
        // this hit still counts as nearer. The ball is now at world (30, 50, 40), entered at z =
        // 39.
        EXPECT_TRUE(scene.root->TestCollision(up, moved, nullptr));
        EXPECT_EQ(moved.node, scene.asideBall);
        EXPECT_NEAR(moved.point.z, 39.0f, 1e-3f);
    }
}
