// Deleting, copying, pasting, moving and mirroring groups of design parts.
#include "DesignFixture.h"

namespace Trellan::Test {
namespace {

// Anchors 1 and 5 at the ends, plain points 2, 3, 4 between them.
const std::string kRow = DesignFixture::P(0, 0, 0, "Anchor") + DesignFixture::P(4, 0, 0) +
                         DesignFixture::P(8, 0, 0) + DesignFixture::P(12, 0, 0) +
                         DesignFixture::P(16, 0, 0, "Anchor");

// Flattens the list to x, y, z per object so that a whole group can be compared with one ==. The
// comparison is exact, so the expected coordinates should be values a float holds exactly, such as
// 1.5; -0 and 0 compare equal.
std::vector<float> Positions(const LevelObjectList& list)
{
    std::vector<float> out;
    for (TrxObject* object : list)
        for (float v : {object->GetPosition().x, object->GetPosition().y, object->GetPosition().z})
            out.push_back(v);
    return out;
}

// Deleting point 3 takes links 2-3 and 3-4. Point 4 then has no link and goes too, while point 2
// keeps link 1-2. Anchor 5 stays although nothing is attached to it, which leaves three points.
TEST_F(DesignFixture, DeletingAPointTakesItsLinksAndTheFarPointsLeftLoose)
{
    // Point 3 with links to 2 and 4; 2 and 4 hang on anchors only through 1-2 and 4-5... except 4-5 is absent.
    Load(kRow, L(1, 2) + L(2, 3) + L(3, 4));
    level->Score = 900;
    TrxObject* target[] = {Point(3)};
    level->DeleteObjects(target, 1);
    EXPECT_EQ(level->points.Count(), 3) << "point 4 was left loose; point 2 still holds link 1-2";
    EXPECT_EQ(LinkEnds(), "1-2");
    EXPECT_EQ(level->Score, 0);

    // Anchors cannot be deleted, nor can null entries.
    level->Score = 900;
    // With points 3 and 4 gone, index 3 now names the anchor that was loaded as point 5, so both
    // non-null entries are anchors.
    TrxObject* anchors[] = {Point(1), nullptr, Point(3)};
    level->DeleteObjects(anchors, 3);
    EXPECT_EQ(level->points.Count(), 3);
    EXPECT_EQ(LinkEnds(), "1-2");
    EXPECT_EQ(level->Score, 900) << "nothing removed, score kept";
}

// Both far ends lose their last link here, which would remove a plain point, but anchors stay.
TEST_F(DesignFixture, DeletingAPlainPointKeepsAnchorsAtTheFarEnds)
{
    Load(P(0, 0, 0, "Anchor") + P(4, 0, 0) + P(8, 0, 0, "Anchor"), L(1, 2) + L(2, 3));
    TrxObject* target[] = {Point(2)};
    level->DeleteObjects(target, 1);
    EXPECT_EQ(level->links.Count(), 0);
    EXPECT_EQ(level->points.Count(), 2);
    EXPECT_EQ(Point(1)->GetKind(), TrxPoint::kAnchor);
    // Index 2 now names the second anchor, loaded as point 3.
    EXPECT_EQ(Point(2)->GetKind(), TrxPoint::kAnchor);
}

// Links that share an element number are deleted as one. Reaching any of them, through a point or
// directly, removes them all, and then the points left without links, apart from anchors.
TEST_F(DesignFixture, DeletingOneLinkOfAnElementDeletesTheWholeElement)
{
    // Element 7: links 2-3, 3-4 and 4-2 (a triangle hanging from point 2, which link 1-2 also holds).
    Load(kRow, L(1, 2) + L(2, 3, "steel", 7) + L(3, 4, "steel", 7) + L(4, 2, "steel", 7) + L(5, 4));
    TrxObject* viaPoint[] = {Point(3)};
    level->DeleteObjects(viaPoint, 1);
    // Link 4-2 does not touch point 3 but goes as part of element 7. With point 3 removed, points
    // 4 and 5 move down to 3 and 4, so link 5-4 now reads 4-3.
    EXPECT_EQ(LinkEnds(), "1-2 4-3") << "point 4 stays for link 5-4; point 3 goes";
    EXPECT_EQ(level->points.Count(), 4);

    Load(kRow, L(1, 2) + L(2, 3, "steel", 7) + L(3, 4, "steel", 7) + L(4, 2, "steel", 7));
    TrxObject* plain[] = {Link(0)};
    level->DeleteLinks(plain, 1);
    // DeleteLinks sets the caller's array entry to null, so no pointer to the deleted link is left
    // there.
    EXPECT_EQ(plain[0], nullptr);
    EXPECT_EQ(level->links.Count(), 3);
    EXPECT_EQ(level->points.Count(), 5) << "deleting a plain link keeps its points";

    // Link 0 is gone, so index 1 is now link 3-4, the middle one of the element.
    TrxObject* viaLink[] = {Link(1)};
    level->DeleteLinks(viaLink, 1);
    EXPECT_EQ(level->links.Count(), 0);
    // Points 2, 3 and 4 go; only the two anchors are left.
    EXPECT_EQ(level->points.Count(), 2) << "an element's points left without links go with it";
}

// Hiding a committed link marks it for deletion at the next commit. The result is still false
// because no pending link was merged, so it cannot be read as "the design is unchanged". The
// link's points stay.
TEST_F(DesignFixture, CommitDeletesCommittedLinksLeftHidden)
{
    Load(kRow, L(1, 2) + L(2, 3));
    Link(0)->SetVisible(false);
    EXPECT_FALSE(level->CommitEdit());
    EXPECT_EQ(LinkEnds(), "2-3");
    EXPECT_EQ(level->points.Count(), 5);
}

TEST_F(DesignFixture, SelectionBoxesIncludeTheirBounds)
{
    Load(kRow, L(1, 2) + L(2, 3) + L(3, 4));
    // The three minimums come first, then the three maximums. The box is flat in y and z, so parts
    // are found only if the bounds count as inside.
    const float box[6] = {4, 0, 0, 12, 0, 0};
    std::vector<TrxObject*> found;
    level->CollectPointsInBox(found, box);
    EXPECT_EQ(found, (std::vector<TrxObject*>{Point(2), Point(3), Point(4)}));
    found.clear();
    level->CollectLinksAndDecksInBox(found, box);
    // Link 0 merely touches the box with its end at x = 4 and is not collected.
    EXPECT_EQ(found, (std::vector<TrxObject*>{Link(1), Link(2)}));
}

// The copy writes one node per link, and the paste turns these into pending links around
// selectionAnchor. Each pending point keeps its offset from that anchor, from which later moves
// and mirrorings place it.
TEST_F(DesignFixture, CopyAndPasteMakeAPendingGroupAroundARoundedAnchor)
{
    Load(P(10.1f, 4, -9.4f, "Anchor") + P(12.6f, 4, -7.4f) + P(15.1f, 4, -5.4f),
         L(1, 2) + L(2, 3, "iron") + "Node(steel) { Part1 = 1; Part2 = 3; Link = Cross; }\n");
    Qov::ConfigNode clipboard;
    const float all[6] = {-100, -100, -100, 100, 100, 100};
    level->CopyToClipboard(clipboard, all);
    ASSERT_EQ(clipboard.CountAllChildren(), 3);
    const Qov::ConfigNode& first = *clipboard.GetChild(0);
    EXPECT_STREQ(first.GetNameText(), "Link");
    EXPECT_STREQ(first.ToString().Text(), "steel");
    // Clipboard point numbers start at 0, while the level file's Part1 starts at 1.
    EXPECT_EQ(first.FindChild(Qov::PooledString("Part1").Handle())->ToInt(), 0);
    EXPECT_EQ(first.FindChild(Qov::PooledString("Part1Type").Handle())->ToInt(), TrxPoint::kPlain)
        << "a copied anchor pastes as a plain point";

    level->PasteFromClipboard(clipboard);
    EXPECT_EQ(level->pendingLinks.Count(), 3);
    EXPECT_EQ(level->pendingPoints.Count(), 3) << "links sharing a point share its pending point";
    // The kind of a link survives the round trip: the third was loaded as Cross.
    EXPECT_EQ(static_cast<TrxLinkBase*>(level->pendingLinks.At(2))->GetKind(), TrxLinkBase::kCross);
    for (TrxObject* p : level->pendingPoints)
        EXPECT_EQ(static_cast<TrxPoint*>(p)->GetKind(), TrxPoint::kPlain);
    // Box centre (12.6, 4, -7.4): x and z to the nearest multiple of 5, y kept.
    EXPECT_FLOAT_EQ(level->selectionAnchor.x, 15.0f);
    EXPECT_FLOAT_EQ(level->selectionAnchor.y, 4.0f);
    // -7.4 / 5 is -1.48, which rounds to -1 and gives -5; for x, 12.6 / 5 is 2.52, which rounds to
    // 3 and gives 15.
    EXPECT_FLOAT_EQ(level->selectionAnchor.z, -5.0f);
    auto* p0 = static_cast<TrxPoint*>(level->pendingPoints.At(0));
    EXPECT_FLOAT_EQ(p0->offset.x, 10.1f - 15.0f);
    EXPECT_FLOAT_EQ(p0->offset.z, -9.4f + 5.0f);
}

TEST_F(DesignFixture, MovingAndMirroringPlaceTheGroupAndSnapWithin5)
{
    Load(P(100, 0, 0, "Anchor"), "");
    level->FindOrCreatePoint({0, 0, 0}, TrxPoint::kPlain);
    level->FindOrCreatePoint({6, 0, 2}, TrxPoint::kPlain);
    level->CreateLinkObject(1, 0, static_cast<TrxPoint*>(level->pendingPoints.At(0)),
                            static_cast<TrxPoint*>(level->pendingPoints.At(1)));
    // No paste has set up the group, so the test fills in what a move needs: an anchor, and for
    // each point its offset from it. With the anchor at the origin the offset equals the position.
    level->selectionAnchor = {0, 0, 0};
    for (TrxObject* p : level->pendingPoints)
        static_cast<TrxPoint*>(p)->offset = p->GetPosition();
    const std::vector<float> start = Positions(level->pendingPoints);

    // Creating the link raised the flag, so it is lowered here to show that mirroring raises it
    // itself.
    level->linksChanged = false;
    level->MirrorPendingSelection();
    EXPECT_TRUE(level->linksChanged);
    EXPECT_EQ(Positions(level->pendingPoints), (std::vector<float>{0, 0, 0, -6, 0, 2}));
    level->MirrorPendingSelection();
    EXPECT_EQ(Positions(level->pendingPoints), start) << "mirroring twice restores the group";

    // The second point lands within 5 of the committed anchor at (100, 0, 0) and snaps onto it; the first
    // stays more than a unit above the flat ground of a level without a landscape.
    level->MovePendingSelection({91, 50, 1.5f});
    EXPECT_FLOAT_EQ(level->selectionAnchor.y, 0.0f) << "the anchor's height stays";
    EXPECT_EQ(Positions(level->pendingPoints), (std::vector<float>{91, 0, 1.5f, 100, 0, 0}));

    // Commit joins the snapped end to the committed point.
    EXPECT_TRUE(level->CommitEdit());
    EXPECT_EQ(level->points.Count(), 2);
    // The first end is new and becomes point 2 behind the loaded anchor, so the link reads 2-1.
    EXPECT_EQ(LinkEnds(), "2-1");
}

TEST_F(DesignFixture, GroupOperationsWithoutPendingPointsDoNothing)
{
    Load(kRow, "");
    float box[6];
    // The box is left uninitialised on purpose: after a false result its values must not be read.
    EXPECT_FALSE(level->GetPendingPointsBox(box));
    level->selectionAnchor = {1, 2, 3};
    level->MovePendingSelection({50, 50, 50});
    level->MirrorPendingSelection();
    EXPECT_FLOAT_EQ(level->selectionAnchor.x, 1.0f);
    EXPECT_FALSE(level->linksChanged);
}

} // namespace
} // namespace Trellan::Test
