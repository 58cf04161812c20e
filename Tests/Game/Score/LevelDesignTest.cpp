// Placing pending parts, checking them and committing them into the design.
#include "DesignFixture.h"
#include "Game/Support/RunningLesson.h"

namespace Trellan::Test {
namespace {

// Points are numbered from 1, so index 0 means "no point": PointAt(0) gives null and
// GetPointIndex(nullptr) gives 0. Links are numbered from 0. Link 0 runs from x = 0 to 2 and link
// 1 from x = 10 to 2.
TEST_F(DesignFixture, LookupsByPositionAndIndex)
{
    Load(P(0, 0, 0) + P(2, 0, 0) + P(-2, 0, 0) + P(10, 0, 0), L(1, 2) + L(4, 2));
    EXPECT_EQ(level->PointAt(0), nullptr);
    EXPECT_EQ(level->PointAt(5), nullptr);
    EXPECT_EQ(level->GetPointIndex(Point(4)), 4);
    EXPECT_EQ(level->GetPointIndex(nullptr), 0);
    // Equal distances: the earlier point wins; the radius is exclusive.
    EXPECT_EQ(level->FindPointNear({0, 0, 0}, 2.1f), Point(1));
    // Points 2 and 3 are sqrt(5), about 2.24, away and so also inside the radius; point 1 wins
    // because it is 1 away.
    EXPECT_EQ(level->FindPointNear({0, 1, 0}, 2.3f), Point(1));
    EXPECT_EQ(level->FindPointNear({1, 0, 0}, 1.5f), Point(1));
    // Points 2 and 4 both lie exactly 4 away, which the exclusive radius rejects.
    EXPECT_EQ(level->FindPointNear({6, 0, 0}, 4.0f), nullptr);
    EXPECT_EQ(level->FindLinkBetween(Point(2), Point(1)), Link(0));
    // Link 1 was loaded as 4-2, so the order of the two points does not matter to the lookup.
    EXPECT_EQ(level->FindLinkBetween(Point(2), Point(4)), Link(1));
    EXPECT_EQ(level->FindLinkBetween(Point(1), Point(4)), nullptr);
    // The deck link under the cursor: same height, nearest segment in the side view, within 2.
    EXPECT_EQ(level->FindDeckLinkAt({5, 0, 1.5f}), Link(1));
    EXPECT_EQ(level->FindDeckLinkAt({-2.5f, 0, 0}), nullptr) << "on the line but beyond the segment's end";
    // The distance is taken to the segment including its ends: x = -1.9 is 1.9 from the end at x =
    // 0 and inside the limit of 2, while -2.5 above is 2.5 from it.
    EXPECT_EQ(level->FindDeckLinkAt({-1.9f, 0, 0}), Link(0));
    EXPECT_EQ(level->FindDeckLinkAt({5, 0.5f, 0}), nullptr) << "other height";
}

// FindDeckFrameLinks starts from one side link, here 1-2, and looks for the points 10 further
// along y. The caller provides room for four pointers, which come back as the far side 3-4, the
// link itself, then the diagonals 1-4 and 2-3. The straight cross link 1-3 is not reported.
TEST_F(DesignFixture, DeckFrameLinksAreFoundByTheirEnds)
{
    // A (1), B (2) and their far sides A' (3), B' (4), 10 along y.
    Load(P(0, 0, 0) + P(8, 0, 0) + P(0, 10, 0) + P(8, 10, 0),
         L(3, 4) + L(1, 2) + L(1, 4) + L(2, 3) + L(1, 3));
    TrxLinkBase* out[4];
    EXPECT_EQ(level->FindDeckFrameLinks(Link(1), out), 4);
    EXPECT_EQ(out[0], Link(0));
    EXPECT_EQ(out[1], Link(1));
    EXPECT_EQ(out[2], Link(2));
    EXPECT_EQ(out[3], Link(3));
    EXPECT_EQ(level->FindDeckFrameLinks(Link(0), out), 0) << "no points 10 beyond the far side";
}

// CommitEdit resolves each pending end against the committed points. An end within reach takes
// over the committed point and its pending point is dropped; an end out of reach becomes a new
// point at the end of the list.
TEST_F(DesignFixture, CommitSnapsLinkEndsToCommittedPointsWithin2Point2)
{
    Load(P(0, 0, 0) + P(8, 0, 0), "");
    ASSERT_NE(Drag(1, {0, 0, 0}, {8, 0, 2}), nullptr);  // ends 2.0 from point 2
    // A drag creates a pending point for both ends, even where a committed point already stands;
    // merging them is left to the commit.
    EXPECT_EQ(level->pendingPoints.Count(), 2);
    level->Score = 4321;
    EXPECT_TRUE(level->CommitEdit());
    EXPECT_EQ(LinkEnds(), "1-2");
    EXPECT_EQ(level->points.Count(), 2);
    EXPECT_EQ(level->pendingPoints.Count() + level->pendingLinks.Count(), 0);
    EXPECT_EQ(level->Score, 0) << "a changed bridge carries no old score";

    // A free end joins the design as a new point.
    Drag(1, {8, 0, 0}, {8, 0, 6});
    // The first end lies on point 2, but the second is 6 away from it, so it is added as point 3.
    EXPECT_TRUE(level->CommitEdit());
    EXPECT_EQ(LinkEnds(), "1-2 2-3");
    EXPECT_FLOAT_EQ(Point(3)->GetPosition().z, 6.0f);
}

// ValidatePendingParts marks an unbuildable link by hiding it, and CommitEdit then drops whatever
// is hidden. The check must therefore run before the commit for these rules to take effect.
TEST_F(DesignFixture, CheckHidesLinksThatCannotBeBuilt)
{
    Load(P(0, 0, 0, "Anchor") + P(8, 0, 0, "Anchor") + P(4, 0, 4), L(1, 3));
    // In the "same point twice" row the second end is only 0.5 from point 3, so both ends resolve
    // to that one point. The two anchor rows differ only in material.
    struct Case {
        const char* what;
        int material;
        Qov::Vector3 a, b;
        bool shown;
    } cases[] = {
        {"anchor to anchor", 1, {0, 0, 0}, {8, 0, 0}, false},
        {"anchor to anchor, suspension cable", 3, {0, 0, 0}, {8, 0, 0}, true},
        {"duplicate, reversed", 1, {4, 0, 4}, {0, 0, 0}, false},
        {"same point twice", 1, {4, 0, 4}, {4.5f, 0, 4}, false},
        {"new link", 1, {4, 0, 4}, {8, 0, 0}, true},
    };
    for (const Case& c : cases)
    {
        TrxLinkBase* link = Drag(c.material, c.a, c.b);
        ASSERT_NE(link, nullptr) << c.what;
        // A link hidden by these rules does not make the check fail; the result stays true, unlike
        // for a link that is too long.
        EXPECT_TRUE(level->ValidatePendingParts()) << c.what;
        EXPECT_EQ(link->IsVisible(), c.shown) << c.what;
        // CreateLinkObject raises linksChanged; once the check has run, the flag is down again.
        EXPECT_FALSE(level->linksChanged);
        // Pending parts must go before the next case, or the next check would also judge this
        // case's link.
        level->DiscardPending();
    }
    TrxLinkBase* invalid = Drag(1, {4, 0, 4}, {8, 0, 0});
    // This is the same link as the "new link" row, which was shown, so only the cleared valid flag
    // can be what hides it.
    invalid->SetValid(false);
    level->ValidatePendingParts();
    EXPECT_FALSE(invalid->IsVisible());
    EXPECT_FALSE(level->CommitEdit()) << "a hidden pending link is discarded";
    EXPECT_EQ(LinkEnds(), "1-3");
}

// Commit resolves a link's ends one after the other, so the first end can become the point that
// the second snaps to. The link would then join a point to itself; it is dropped, and the point
// added for it is taken out again.
TEST_F(DesignFixture, ALinkWhoseFreeEndsSnapTogetherIsNotMerged)
{
    Load(P(20, 0, 0), "");
    // Both ends are free and 1.5 apart: the first joins the design, the second snaps onto it.
    TrxPoint* a = level->CreatePoint({0, 0, 5}, TrxPoint::kPlain);
    TrxPoint* b = level->CreatePoint({1.5f, 0, 5}, TrxPoint::kPlain);
    TrxLinkBase* shortLink = level->CreateLinkObject(1, TrxLinkBase::kNormal, a, b);
    ASSERT_NE(shortLink, nullptr);
    // The check lets this link pass, so the commit has to catch the collapse itself.
    EXPECT_TRUE(level->ValidatePendingParts());
    EXPECT_FALSE(level->CommitEdit());
    EXPECT_EQ(level->links.Count(), 0);
    EXPECT_EQ(level->pendingLinks.Count() + level->pendingPoints.Count(), 0);
    // The first end's point left with its link: only the loaded point is in the design, and it alone is saved.
    EXPECT_EQ(level->points.Count(), 1);

    // A later link from the same free end still brings that point in, once.
    TrxPoint* c = level->CreatePoint({0, 0, 5}, TrxPoint::kPlain);
    TrxPoint* d = level->CreatePoint({1.5f, 0, 5}, TrxPoint::kPlain);
    TrxPoint* e = level->CreatePoint({6, 0, 5}, TrxPoint::kPlain);
    ASSERT_NE(level->CreateLinkObject(1, TrxLinkBase::kNormal, c, d), nullptr);
    ASSERT_NE(level->CreateLinkObject(1, TrxLinkBase::kNormal, c, e), nullptr);
    EXPECT_TRUE(level->ValidatePendingParts());
    EXPECT_TRUE(level->CommitEdit());
    EXPECT_EQ(level->links.Count(), 1);
    // The three are the loaded point, c and e; d falls onto c and adds none.
    EXPECT_EQ(level->points.Count(), 3);
    // The pending object itself joins the design, so c can be looked up directly and follows the
    // loaded point.
    EXPECT_EQ(level->GetPointIndex(c), 2);
}

// Length is the one rule here that fails the whole check: every pending link is hidden, the sound
// 8-unit one included, so the commit finds nothing to merge and leaves the design and its score
// alone.
TEST_F(DesignFixture, ATooLongLinkFailsTheWholeCheckAndTheCommitMergesNothing)
{
    Load(P(0, 0, 0) + P(8, 0, 0), "");
    TrxLinkBase* fine = Drag(1, {0, 0, 0}, {8, 0, 0});
    TrxLinkBase* tooLong = Drag(0, {0, 0, 0}, {0, 0, 12});  // iron reaches 10
    level->Score = 77;
    EXPECT_FALSE(level->ValidatePendingParts());
    EXPECT_FALSE(fine->IsVisible());
    EXPECT_FALSE(tooLong->IsVisible());
    EXPECT_FALSE(level->CommitEdit());
    EXPECT_EQ(level->links.Count(), 0);
    EXPECT_EQ(level->points.Count(), 2);
    EXPECT_EQ(level->Score, 77);
}

// FindOrCreatePoint returns a nearby pending point whatever kind was asked for, and creates one
// only out of reach: 2.3 away reuses a, 2.5 away makes a new point. This reach is slightly wider
// than the 2.2 used at commit.
TEST_F(DesignFixture, PastedLinksSharePendingPointsWithin2Point4)
{
    Load("", "");
    TrxPoint* a = level->FindOrCreatePoint({0, 0, 0}, TrxPoint::kPlain);
    EXPECT_EQ(level->FindOrCreatePoint({2.3f, 0, 0}, TrxPoint::kJoint), a);
    TrxPoint* c = level->FindOrCreatePoint({2.5f, 0, 0}, TrxPoint::kCable);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->GetKind(), TrxPoint::kCable);
    EXPECT_EQ(c->GetTypeName(), Qov::PooledString("scpoint"));
    EXPECT_EQ(level->pendingPoints.Count(), 2);
}

TEST_F(DesignFixture, LinkMaterialFallsBackFromAHigherGrade)
{
    Load(P(0, 0, 0) + P(4, 0, 0), "");
    // Material 11 has no type of its own here and falls back to 1, which is steel, while 12 finds
    // its own type. Material 4 finds none, so no link is made.
    struct Case {
        int material;
        const char* want;
    } cases[] = {{2, "cable"}, {12, "cablegrade"}, {11, "steel"}, {4, nullptr}};
    for (const Case& c : cases)
    {
        // The links pile up between the same two points, since creation does not refuse
        // duplicates; that is the job of ValidatePendingParts.
        TrxLinkBase* link = level->CreateLinkObject(c.material, TrxLinkBase::kNormal, Point(1), Point(2));
        if (!c.want)
        {
            EXPECT_EQ(link, nullptr) << c.material;
            continue;
        }
        ASSERT_NE(link, nullptr) << c.material;
        EXPECT_STREQ(link->GetTypeName().Text(), c.want);
        EXPECT_TRUE(level->linksChanged);
    }
}

// MatchPointClass swaps in an object of the class that the point's kind calls for. The new object
// takes over the index, the position and every committed and pending link end. The old pointer is
// dead afterwards, so callers must continue with the returned one.
TEST_F(DesignFixture, MatchPointClassReplacesThePointInPlace)
{
    Load(P(0, 0, 0) + P(4, 0, 0, "Joint") + P(8, 0, 0), L(1, 2) + L(2, 3));
    TrxPoint* joint = Point(2);
    ASSERT_NE(dynamic_cast<TrxJoint*>(joint), nullptr);
    EXPECT_EQ(level->MatchPointClass(joint), joint) << "kind and class agree";

    // This link is still pending while its B end is a committed point, so the replacement has to
    // search the pending links as well as the committed ones.
    TrxLinkBase* pending = level->CreateLinkObject(
        1, TrxLinkBase::kNormal, level->CreatePoint({4, 0, 5}, TrxPoint::kPlain), joint);
    joint->SetKind(TrxPoint::kCable);
    TrxPoint* plain = level->MatchPointClass(joint);
    EXPECT_EQ(pending->GetPointB(), plain) << "no pending link keeps the released point";
    EXPECT_EQ(dynamic_cast<TrxJoint*>(plain), nullptr);
    EXPECT_EQ(Point(2), plain);
    // The kind was set to cable before the call, yet the replacement reads as plain.
    EXPECT_EQ(plain->GetKind(), TrxPoint::kPlain);
    EXPECT_FLOAT_EQ(plain->GetPosition().x, 4.0f);
    EXPECT_EQ(LinkEnds(), "1-2 2-3");
    EXPECT_EQ(Link(0)->GetPointB(), plain);

    // The opposite direction: a plain point given the joint kind becomes a TrxJoint object again.
    plain->SetKind(TrxPoint::kJoint);
    TrxPoint* again = level->MatchPointClass(plain);
    EXPECT_NE(dynamic_cast<TrxJoint*>(again), nullptr);
    EXPECT_EQ(Link(1)->GetPointA(), again);
}

// While the lesson runs, a hint is hidden as long as some link, committed or pending, joins its
// two positions. The check, the deletion and the discard each bring the hint up to date.
TEST_F(DesignFixture, EditingMovesTutorialHintsOnlyWhileTheTutorialRuns)
{
    Load(P(0, 0, 0) + P(6, 0, 0), "", "Node(hintlink) { Position = 0.0, 0.0, 0.0; Position = 6.0, 0.0, 0.0; }\n");
    ASSERT_EQ(level->tutorialParts.Count(), 1);
    TrxObject* hint = level->tutorialParts.At(0);
    ASSERT_TRUE(hint->IsVisible());

    // Stopped: building the hinted link leaves the hint as it stands.
    Drag(1, {0, 0, 0}, {6, 0, 0});
    level->ValidatePendingParts();
    ASSERT_TRUE(level->CommitEdit());
    EXPECT_TRUE(hint->IsVisible());

    SetLessonRunning(*level, true);
    // Starting the lesson is followed by a check, which is what compares the hint with the link
    // already built.
    level->ValidatePendingParts();
    EXPECT_FALSE(hint->IsVisible()) << "the committed link matches";
    TrxObject* built = level->links.At(0);
    // DeleteLinks refreshes the hint by itself, with no check needed in between.
    level->DeleteLinks(&built, 1);
    EXPECT_TRUE(hint->IsVisible()) << "deleted again";
    Drag(1, {0, 0, 0}, {6, 0, 0});
    level->ValidatePendingParts();
    EXPECT_FALSE(hint->IsVisible()) << "the pending link matches while dragging";
    level->DiscardPending();
    EXPECT_TRUE(hint->IsVisible());

    SetLessonRunning(*level, false);
    Drag(1, {0, 0, 0}, {6, 0, 0});
    // With the lesson stopped, a matching pending link no longer hides the hint.
    level->ValidatePendingParts();
    EXPECT_TRUE(hint->IsVisible());
}

} // namespace
} // namespace Trellan::Test
