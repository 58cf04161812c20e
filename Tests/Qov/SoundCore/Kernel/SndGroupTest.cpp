// Polyline and area sounds on the fake driver: how many copies a polyline makes, the nearest points of segments
// and polygons against hand-computed answers, the placement of the members as the listener moves, the area's
// slab, and what deleting a group does to its members.
#include "KernelFixture.h"

#include "Qov/SoundCore/SndAreaPolygon.h"
#include "Qov/SoundCore/SndPolyline.h"

#include <cmath>
#include <limits>

namespace KernelTest
{
    namespace
    {
        constexpr float kDegree = 3.14159265358979f / 180.0f;
    }

    class SoundGroups : public KernelFixture
    {
    protected:
        // A looping positional source at the origin, distances 1 and 100 (a range of 100 either way).
        std::uint32_t Source(bool cutOut = false)
        {
            Snd3D* s = Make3D(Wave("g.wav", 22050), Vector3(), 100.0f, cutOut);
            s->state |= SoundStateFlags::Looping;
            return s->handle;
        }
        SndPolyline* Polyline(std::uint32_t h) { return dynamic_cast<SndPolyline*>(kernel->Find(h)); }
        SndAreaPolygon* Area(std::uint32_t h) { return dynamic_cast<SndAreaPolygon*>(kernel->Find(h)); }
        Snd3D* Member(SndPolyline* p, int i) { return kernel->Find(p->MemberAt(i))->As3D(); }
        void MoveListener(const Vector3& at)
        {
            listener->SetPosition(at);
            Pass();
            Pass();
        }
    };

    TEST(PolylineCopies, CountsAndAnglesFromTheAngleAsked)
    {
        struct Case
        {
            int added;
            float angle;
            int copies;
            float separation;
        };
        const Case cases[] = {
            {3, 5.0f, 0, 5.0f},       // below 10 degrees: none
            {7, 60.0f, 5, 50.0f},     // limit 360 / 60 = 6
            {7, 200.0f, 7, 15.0f},    // fmod 20, limit 18
            {2, -60.0f, 2, 50.0f},    // made non-negative
            {7, 100.0f, 2, 85.0f},    // limit 3
            {7, 150.0f, 1, 130.0f},   // limit 2
            {7, 180.0f, 0, 0.0f},     // reduces to no angle: no copies, no division by it
            {7, 360.0f, 0, 0.0f},
            {7, 0.0f, 0, 0.0f},
            {-4, 30.0f, 0, 25.0f},
            {50, 12.0f, 7, 7.0f},
        };
        for (const Case& c : cases)
        {
            const PolylineCopies got = CountPolylineCopies(c.added, c.angle);
            EXPECT_EQ(got.copies, c.copies) << c.added << " " << c.angle;
            EXPECT_FLOAT_EQ(got.angle, c.separation) << c.added << " " << c.angle;
        }
        EXPECT_EQ(CountPolylineCopies(7, std::numeric_limits<float>::quiet_NaN()).copies, 0);
        EXPECT_EQ(CountPolylineCopies(7, std::numeric_limits<float>::infinity()).copies, 0);
    }

    TEST(PolylineGeometry, NearestPointOfASegment)
    {
        const SndPolyline::Segment segment{Vector3(0, 0, 0), Vector3(1, 0, 0), 10.0f};
        struct Case
        {
            Vector3 listener;
            Vector3 point;
            float t;
            float distance;
        };
        const Case cases[] = {
            {Vector3(5, 3, 0), Vector3(5, 0, 0), 5.0f, 3.0f},     // beside the middle
            {Vector3(-4, 3, 0), Vector3(0, 0, 0), 0.0f, 5.0f},    // before the start
            {Vector3(14, 0, 3), Vector3(10, 0, 0), 10.0f, 5.0f},  // beyond the end
            {Vector3(7, 0, 0), Vector3(7, 0, 0), 7.0f, 0.0f},     // on it
        };
        for (const Case& c : cases)
        {
            const Vector3 reach(100, 100, 100);
            Vector3 point;
            float t = -1.0f, distance = -1.0f;
            SndPolyline::NearestOnSegment(segment, c.listener, c.listener - reach, c.listener + reach, 100.0f, point,
                                          t, distance);
            EXPECT_EQ(point, c.point);
            EXPECT_FLOAT_EQ(t, c.t);
            // The distance is the fast estimate, within a few per cent.
            EXPECT_NEAR(distance, c.distance, 0.04f * c.distance + 1e-6f);
        }
        // A start outside the listener box widened by the length is beyond the range.
        Vector3 point;
        float t = 0.0f, distance = 0.0f;
        SndPolyline::NearestOnSegment(segment, Vector3(500, 0, 0), Vector3(400, -100, -100), Vector3(600, 100, 100),
                                      100.0f, point, t, distance);
        EXPECT_EQ(distance, 101.0f);
    }

    TEST(PolygonGeometry, NearestPointOfAPolygon)
    {
        const Vector3 square[4] = {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(10, 10, 0), Vector3(0, 10, 0)};
        // The same square with a repeated corner: the zero edge is skipped.
        const Vector3 repeated[5] = {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(10, 10, 0), Vector3(10, 10, 0),
                                     Vector3(0, 10, 0)};
        struct Case
        {
            Vector3 x;
            bool inside;
            float bestSq;
            Vector3 nearest;
        };
        const Case cases[] = {
            {Vector3(5, 5, 0), true, 0.0f, Vector3()},
            {Vector3(5, 0, 0), true, 0.0f, Vector3()},        // on an edge counts as inside
            {Vector3(15, 5, 0), false, 25.0f, Vector3(10, 5, 0)},
            {Vector3(12, 13, 0), false, 13.0f, Vector3(10, 10, 0)},
            {Vector3(-3, -4, 0), false, 25.0f, Vector3(0, 0, 0)},
            {Vector3(4, -2, 0), false, 4.0f, Vector3(4, 0, 0)},
        };
        for (const Vector3* points : {square, repeated})
        {
            const Polygon polygon(points == square ? 4 : 5, points);
            EXPECT_EQ(polygon.m_normal, Vector3(0, 0, 1));
            for (const Case& c : cases)
            {
                float bestSq = 0.0f;
                Vector3 nearest;
                const bool inside = NearestPointOfPolygon(polygon, c.x, bestSq, nearest);
                EXPECT_EQ(inside, c.inside) << c.x.x << "," << c.x.y;
                if (!c.inside)
                {
                    EXPECT_FLOAT_EQ(bestSq, c.bestSq) << c.x.x << "," << c.x.y;
                    EXPECT_EQ(nearest, c.nearest) << c.x.x << "," << c.x.y;
                }
            }
        }
        EXPECT_FLOAT_EQ(SignedSquare(-3.0f), -9.0f);
        EXPECT_FLOAT_EQ(SignedSquare(3.0f), 9.0f);
    }

    TEST_F(SoundGroups, ConvertingMakesTheMembersAndKeepsTheSeparation)
    {
        Start();
        const std::uint32_t source = Source();
        const Vector3 line[2] = {Vector3(-100, 10, 0), Vector3(100, 10, 0)};
        const std::uint32_t h = front->ConvertToPolyline(source, line, 2, 7, 60.0f);
        SndPolyline* p = Polyline(h);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->MemberCount(), 6);
        EXPECT_EQ(p->MemberAt(0), source);
        EXPECT_NEAR(p->GetSeparationCosine(), std::cos(50.0f * kDegree), 1e-6f);
        EXPECT_TRUE(p->Has(SoundStateFlags::GroupMaster | SoundStateFlags::SelfPositioned));
        SndBase* s = kernel->Find(source);
        EXPECT_TRUE(s->Has(SoundStateFlags::Paused) && s->Has(SoundStateFlags::Unannounced) &&
                    s->Has(SoundStateFlags::SharedEffects) && s->Has(SoundStateFlags::Looping));
        for (int i = 1; i < 6; ++i)
        {
            EXPECT_EQ(kernel->Find(p->MemberAt(i))->startOffset, 1000 * i);
            EXPECT_FLOAT_EQ(kernel->Find(p->MemberAt(i))->gain, 0.5f);
        }
        EXPECT_FLOAT_EQ(s->gain, 1.0f);
        // Range 100 (30 × the minimum distance is less); step max(0.5, 1).
        EXPECT_FLOAT_EQ(p->GetRange(), 100.0f);
        EXPECT_FLOAT_EQ(p->GetStep(), 1.0f);
        EXPECT_GT(p->GetTotalLength(), 190.0f);

        // Too few points: nothing made, the source left alone; a degenerate pair makes one tiny segment.
        EXPECT_EQ(front->ConvertToPolyline(Source(), line, 1, 3, 60.0f), 0u);
        const Vector3 same[2] = {Vector3(4, 5, 6), Vector3(4, 5, 6)};
        SndPolyline* dot = Polyline(front->ConvertToPolyline(Source(), same, 2, 0, 60.0f));
        ASSERT_NE(dot, nullptr);
        ASSERT_EQ(dot->SegmentCount(), 1);
        EXPECT_EQ(dot->SegmentAt(0).start, Vector3(4, 5, 6));
        EXPECT_EQ(dot->SegmentAt(0).length, SndPolyline::kShortest);
        EXPECT_EQ(dot->MemberCount(), 1);

        // A zero step or a long line with a short step: the budget is capped, not overflowed.
        const Vector3 far[3] = {Vector3(0, 0, 0), Vector3(1e7f, 0, 0), Vector3(1e7f, 1e7f, 0)};
        const std::uint32_t longSource = Source();
        kernel->Find(longSource)->As3D()->SetDistances(0.0f, 0.0f, false);
        SndPolyline* zero = Polyline(front->ConvertToPolyline(longSource, far, 3, 3, 60.0f));
        ASSERT_NE(zero, nullptr);
        EXPECT_EQ(zero->GetSampleBudget(), SndPolyline::kMostSamples + 2);
        zero->SetDistances(0.01f, 0.02f, false);
        EXPECT_EQ(zero->GetSampleBudget(), SndPolyline::kMostSamples + 2);
        zero->SetDistances(10.0f, 100.0f, false);
        EXPECT_EQ(zero->GetSampleBudget(), SndPolyline::kMostSamples + 2);
        zero->SetDistances(1e6f, 1e6f, false);
        EXPECT_EQ(zero->GetSampleBudget(), 40 + 2);
    }

    TEST_F(SoundGroups, MembersFollowTheListenerAndPauseBeyondTheRange)
    {
        Start();
        Listen(Vector3(0, 0, 0));
        const Vector3 line[2] = {Vector3(-100, 10, 0), Vector3(100, 10, 0)};
        const std::uint32_t h = front->ConvertToPolyline(Source(), line, 2, 1, 60.0f);
        SndPolyline* p = Polyline(h);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->MemberCount(), 2);
        ASSERT_TRUE(front->Play(h, 1));
        Pass();
        Pass();
        Pass();
        Snd3D* first = Member(p, 0);
        Snd3D* second = Member(p, 1);
        EXPECT_EQ(p->GetActiveCount(), 2);
        EXPECT_FALSE(first->Has(SoundStateFlags::Paused));
        EXPECT_FALSE(second->Has(SoundStateFlags::Paused));
        // Member 0 at full gain takes the nearest point; the copy keeps at least the separation angle away.
        EXPECT_NEAR(first->GetPosition().x, 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(first->GetPosition().y, 10.0f);
        const Vector3 a = first->GetPosition(), b = second->GetPosition();
        EXPECT_LE(a.Dot(b) / (a.Length() * b.Length()), std::cos(50.0f * kDegree) + 0.02f);
        EXPECT_FLOAT_EQ(second->GetPosition().y, 10.0f);
        ASSERT_NE(first->channel, nullptr);
        EXPECT_EQ(first->gain, 1.0f);
        EXPECT_EQ(second->gain, 0.5f);

        // The gain goes to member 0 whole and half to the others.
        front->SetGain(h, 0.8f);
        EXPECT_FLOAT_EQ(first->gain, 0.8f);
        EXPECT_FLOAT_EQ(second->gain, 0.4f);

        // Beyond the range of the line's box every member pauses; back again they resume.
        MoveListener(Vector3(0, 500, 0));
        EXPECT_EQ(p->GetActiveCount(), 0);
        EXPECT_TRUE(first->Has(SoundStateFlags::Paused));
        EXPECT_TRUE(second->Has(SoundStateFlags::Paused));
        MoveListener(Vector3(30, -20, 0));
        EXPECT_EQ(p->GetActiveCount(), 2);
        EXPECT_FALSE(first->Has(SoundStateFlags::Paused));
        EXPECT_NEAR(first->GetPosition().x, 30.0f, 1e-3f);

        // Pausing the polyline pauses every member; resuming lets the next pass place them again.
        front->SetPaused(h, true);
        EXPECT_TRUE(first->Has(SoundStateFlags::Paused) && second->Has(SoundStateFlags::Paused));
        front->SetPaused(h, false);
        Pass();
        EXPECT_FALSE(first->Has(SoundStateFlags::Paused));

        // Deleting the polyline deletes its members.
        const std::uint32_t m0 = p->MemberAt(0), m1 = p->MemberAt(1);
        front->Destroy(h);
        EXPECT_FALSE(Alive(h));
        EXPECT_FALSE(Alive(m0));
        EXPECT_FALSE(Alive(m1));
    }

    TEST_F(SoundGroups, AStoppedPolylineEndsWithItsLastMember)
    {
        Start();
        Listen(Vector3(0, 0, 0));
        const Vector3 line[2] = {Vector3(-10, 10, 0), Vector3(10, 10, 0)};
        const std::uint32_t h = front->ConvertToPolyline(Source(), line, 2, 2, 90.0f);
        ASSERT_TRUE(front->Play(h, 1));
        Pass();
        Pass();
        Pass();
        front->Stop(h, 300);
        EXPECT_TRUE(Polyline(h)->IsStopping());
        for (FakeChannel* c : driver->channels)
            c->finished = true;
        Pass();
        Pass();
        EXPECT_FALSE(Alive(h));
        EXPECT_EQ(recorder.Ends(h), 1);
    }

    TEST_F(SoundGroups, AGroupPlaysOnceAndEachMemberStaysInOneList)
    {
        Start();
        Listen(Vector3(5, 5, 1));
        const Vector3 line[2] = {Vector3(-10, 10, 0), Vector3(10, 10, 0)};
        const Vector3 corners[4] = {Vector3(0, 0, 0), Vector3(100, 0, 0), Vector3(100, 100, 0), Vector3(0, 100, 0)};
        const Polygon polygon(4, corners);
        for (const bool area : {false, true})
        {
            SCOPED_TRACE(area ? "area" : "polyline");
            const std::uint32_t h = area ? front->CreateAreaPolygon(Source(), &polygon, -2.0f, 5.0f)
                                         : front->ConvertToPolyline(Source(), line, 2, 2, 90.0f);
            ASSERT_NE(h, 0u);
            const std::uint32_t* handles = nullptr;
            int count = 0;
            kernel->Find(h)->GetGroup(&handles, &count);
            const std::vector<std::uint32_t> members(handles, handles + count);
            ASSERT_FALSE(members.empty());
            const auto started = [&] {
                return std::count(recorder.lines.begin(), recorder.lines.end(), "started " + std::to_string(h));
            };

            ASSERT_TRUE(front->Play(h, 1));
            EXPECT_EQ(started(), 1);
            Pass();
            Pass();
            ASSERT_NE(kernel->Find(members[0])->channel, nullptr);
            // Played again while its members wait or play: refused, and nothing is linked twice.
            EXPECT_FALSE(front->Play(h, 1));
            EXPECT_EQ(BrokenLists(), "");
            for (std::uint32_t m : members)
            {
                SndBase* member = kernel->Find(m);
                const std::uint8_t where = member->listId;
                EXPECT_NE(where, SndKernel::kNoList) << m;
                EXPECT_FALSE(kernel->Submit(member)) << m;
                EXPECT_EQ(member->listId, where) << m;
            }
            EXPECT_EQ(BrokenLists(), "");
            Pass();
            EXPECT_EQ(BrokenLists(), "");

            // Stopped, it is refused as well and ends with its last member; its start was told once.
            front->Stop(h, 0);
            EXPECT_FALSE(front->Play(h, 1));
            EXPECT_EQ(BrokenLists(), "");
            for (FakeChannel* c : driver->channels)
                c->finished = true;
            Pass();
            Pass();
            EXPECT_EQ(BrokenLists(), "");
            EXPECT_FALSE(Alive(h));
            for (std::uint32_t m : members)
                EXPECT_FALSE(Alive(m)) << m;
            EXPECT_EQ(started(), 1);
            EXPECT_EQ(recorder.Ends(h), 1);
        }
    }

    TEST_F(SoundGroups, AreaSlabPlacesTheSource)
    {
        Start();
        Listen(Vector3(50, 50, 3));
        const Vector3 points[4] = {Vector3(0, 0, 0), Vector3(100, 0, 0), Vector3(100, 100, 0), Vector3(0, 100, 0)};
        const Polygon polygon(4, points);
        const std::uint32_t source = Source(true);
        const std::uint32_t h = front->CreateAreaPolygon(source, &polygon, -2.0f, 5.0f);
        SndAreaPolygon* area = Area(h);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->GetSource(), source);
        EXPECT_FLOAT_EQ(area->GetRange(), 100.0f);
        const float* sq = area->GetSignedSquares();
        EXPECT_FLOAT_EQ(sq[0], 25.0f);
        EXPECT_FLOAT_EQ(sq[1], -4.0f);
        EXPECT_FLOAT_EQ(sq[2], 105.0f * 105.0f);
        EXPECT_FLOAT_EQ(sq[3], -102.0f * 102.0f);
        ASSERT_TRUE(front->Play(h, 1));
        Pass();
        Pass();
        Snd3D* s = kernel->Find(source)->As3D();

        struct Case
        {
            Vector3 listener;
            bool inRange;
            bool over;
            Vector3 at;
        };
        const Case cases[] = {
            {Vector3(50, 50, 3), true, true, Vector3(50, 50, 3)},     // over the area inside the slab
            {Vector3(50, 50, 6), true, false, Vector3(50, 50, 5)},    // above the front face
            {Vector3(50, 50, 30), true, false, Vector3(50, 50, 5)},
            {Vector3(50, 50, -50), true, false, Vector3(50, 50, -2)}, // below the back face
            {Vector3(120, 50, 1), true, false, Vector3(100, 50, 1)},  // beside it, inside the slab
            {Vector3(50, 50, 106), false, false, Vector3()},          // beyond front + range
            {Vector3(50, 50, -103), false, false, Vector3()},         // beyond back - range
            {Vector3(250, 50, 1), false, false, Vector3()},
            {Vector3(20, 30, -1), true, true, Vector3(20, 30, -1)},
        };
        for (const Case& c : cases)
        {
            MoveListener(c.listener);
            SCOPED_TRACE(std::to_string(c.listener.x) + "," + std::to_string(c.listener.z));
            EXPECT_EQ((area->GetAreaFlags() & SndAreaPolygon::kInRange) != 0, c.inRange);
            EXPECT_EQ((area->GetAreaFlags() & SndAreaPolygon::kOverArea) != 0, c.over);
            EXPECT_EQ(s->Has(SoundStateFlags::Paused), !c.inRange);
            if (c.inRange)
            {
                EXPECT_NEAR(s->GetPosition().x, c.at.x, 1e-3f);
                EXPECT_NEAR(s->GetPosition().y, c.at.y, 1e-3f);
                EXPECT_NEAR(s->GetPosition().z, c.at.z, 1e-3f);
            }
        }

        // Deleting the area deletes its source, which would otherwise loop paused for good.
        front->Destroy(h);
        EXPECT_FALSE(Alive(h));
        EXPECT_FALSE(Alive(source));
        const std::uint32_t released = front->CreateAreaPolygon(Source(), &polygon, -2.0f, 5.0f);
        const std::uint32_t releasedSource = Area(released)->GetSource();
        front->Release(released);
        EXPECT_FALSE(Alive(releasedSource));
    }

    TEST_F(SoundGroups, AnAreaFarFromTheNodesOriginIsHeardOverIt)
    {
        // Definitions give world points on a node at the origin: the reach is measured from the slab's centre.
        Start();
        Listen(Vector3(1050, 2050, 1));
        const Vector3 points[4] = {Vector3(1000, 2000, 0), Vector3(1100, 2000, 0), Vector3(1100, 2100, 0),
                                   Vector3(1000, 2100, 0)};
        const Polygon polygon(4, points);
        const std::uint32_t source = Source(true);
        const std::uint32_t h = front->CreateAreaPolygon(source, &polygon, -2.0f, 5.0f);
        ASSERT_TRUE(front->Play(h, 1));
        Pass();
        Pass();
        EXPECT_NE(Area(h)->GetAreaFlags() & SndAreaPolygon::kOverArea, 0);
        EXPECT_FALSE(kernel->Find(source)->Has(SoundStateFlags::Paused));
        EXPECT_EQ(kernel->Find(source)->As3D()->GetPosition(), Vector3(1050, 2050, 1));
    }

    TEST_F(SoundGroups, AreaSignedSquaresOfNegativeFaces)
    {
        Start();
        const Vector3 points[3] = {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(0, 10, 0)};
        const Polygon polygon(3, points);
        // Both faces behind the plane: f and b negative, and so are their squares and the reach squares they
        // sign.
        SndAreaPolygon* area = Area(front->CreateAreaPolygon(Source(true), &polygon, -8.0f, -3.0f));
        ASSERT_NE(area, nullptr);
        const float* sq = area->GetSignedSquares();
        EXPECT_FLOAT_EQ(sq[0], -9.0f);
        EXPECT_FLOAT_EQ(sq[1], -64.0f);
        EXPECT_FLOAT_EQ(sq[2], -97.0f * 97.0f);      // (f + range)², signed by f
        EXPECT_FLOAT_EQ(sq[3], -108.0f * 108.0f);
        // Faces beyond 1e16 are clamped there, so that their squares stay finite.
        SndAreaPolygon* huge = Area(front->CreateAreaPolygon(Source(true), &polygon, -1e30f, 1e30f));
        ASSERT_NE(huge, nullptr);
        EXPECT_EQ(huge->GetFront(), 1e16f);
        EXPECT_EQ(huge->GetBack(), -1e16f);
        EXPECT_TRUE(std::isfinite(huge->GetSignedSquares()[2]));
        EXPECT_EQ(front->CreateAreaPolygon(999999u, &polygon, -1.0f, 1.0f), 0u);
    }
}
