// Region geometry: edge hits, drag moves and resizes with their clamps, anchors, the redraw guard and the state
// operations that invalidate.
#include "RegionTestSupport.h"

#include <limits>

namespace QovTest::UI
{
    namespace
    {
        using RegionGeometry = RegionFixture;

        // The code is a sum of sides: 1 top, 2 bottom, 4 left, 8 right. A corner adds its two
        // sides, so top left is 5 and bottom right is 10, and 0 means no edge.
        TEST_F(RegionGeometry, HitTestEdgeFindsBordersAndCorners)
        {
            Region* parent = MakeRoot(nullptr, Rect{150, 60, 400, 300});
            // The points are in screen coordinates: 150 + 50 = 200 and 60 + 40 = 100. With a size
            // of 100 by 50 the last pixel inside is (299, 149), which the second case uses.
            Region* r = MakeChild(parent, nullptr, Rect{50, 40, 100, 50}); // screen (200, 100)
            struct Case
            {
                Point point;
                int code;
            };
            // Corners reach further along the edges than one border is deep: (207, 107), 7 pixels
            // in on both axes, is still 5, while (210, 103), 10 pixels along the top, is only 1.
            const Case cases[] = {
                {{200, 100}, 5}, {{299, 149}, 10}, {{250, 102}, 1}, {{202, 125}, 4}, {{250, 125}, 0},
                {{299, 100}, 9}, {{200, 149}, 6},  {{296, 125}, 8}, {{250, 147}, 2}, {{207, 107}, 5},
                // Beyond 10 pixels from the corner, the border codes stay.
                {{210, 103}, 1}, {{215, 101}, 1},
            };
            for (const Case& c : cases)
                EXPECT_EQ(r->HitTestEdge(c.point), c.code) << c.point.x << "," << c.point.y;
        }

        // A named side is worked out from the drag start plus the offset, not from the current
        // rectangle, so repeated calls during one drag do not add up. An axis without a named side
        // keeps its current position and size.
        TEST_F(RegionGeometry, DragResizeMovesTheNamedSides)
        {
            struct Case
            {
                int edge;
                Point offset;
                Rect result;
            };
            // Drag start (10, 10, 100, 50); the region currently sits elsewhere, which unnamed sides keep.
            const Case cases[] = {
                {Edge::kTop, {7, 5}, Rect{30, 15, 80, 45}},
                {Edge::kBottom, {7, 5}, Rect{30, 30, 80, 55}},
                {Edge::kLeft, {10, 0}, Rect{20, 30, 90, 40}},
                {Edge::kTopLeft, {10, -5}, Rect{20, 5, 90, 55}},
                {Edge::kBottomLeft, {-4, 6}, Rect{6, 30, 104, 56}},
                {Edge::kRight, {-20, 3}, Rect{30, 30, 80, 40}},
                {Edge::kTopRight, {5, 5}, Rect{30, 15, 105, 45}},
                {Edge::kBottomRight, {5, 5}, Rect{30, 30, 105, 55}},
                {0, {5, 5}, Rect{30, 30, 80, 40}},
                {Edge::kLeft, {200, 0}, Rect{210, 30, 0, 40}}, // below 1 becomes 0
            };
            for (const Case& c : cases)
            {
                // Each case gets its own region, so the move and resize counters start from zero.
                Region* parent = MakeRoot(nullptr, Rect{0, 0, 500, 500});
                auto* r = MakeChild<TestRecorder>(parent, nullptr, Rect{30, 30, 80, 40});
                r->SetDragStart(Rect{10, 10, 100, 50});
                r->DragResize(c.offset, c.edge);
                EXPECT_EQ(r->GetRect(), c.result) << "edge " << c.edge;
                // The expected notifications follow from comparing the result with the starting
                // (30, 30, 80, 40). Dragging the right side by -20 gives width 100 - 20 = 80, the
                // current value, so that case expects no notification at all.
                const bool moved = c.result.x != 30 || c.result.y != 30;
                const bool resized = c.result.width != 80 || c.result.height != 40;
                // A change of both x and y still counts as one move, and likewise for the two
                // sizes.
                EXPECT_EQ(r->moves, moved ? 1 : 0) << "edge " << c.edge;
                EXPECT_EQ(r->resizes, resized ? 1 : 0) << "edge " << c.edge;
            }
        }

        // The near edges are applied first and the far edges last, so the far edge decides when a
        // part is larger than its parent.
        TEST_F(RegionGeometry, ClampMoveKeepsInternalPartsInsideTheirParent)
        {
            struct Case
            {
                bool part;
                Rect in;
                Rect out;
            };
            // In the parent of 100 by 50, x = 95 with width 10 goes back to 100 - 10 = 90. A width
            // of 120 gives 100 - 120 = -20. In the huge case x + width is 4000000000, more than 32
            // bits can hold with a sign, so the far edge must be found without overflow: 100 -
            // 2000000000 = -1999999900.
            const Case cases[] = {
                {true, Rect{95, 5, 10, 10}, Rect{90, 5, 10, 10}},
                {true, Rect{-3, 5, 10, 10}, Rect{0, 5, 10, 10}},
                {true, Rect{5, 45, 10, 10}, Rect{5, 40, 10, 10}},
                {true, Rect{-8, -9, 10, 10}, Rect{0, 0, 10, 10}},
                {true, Rect{0, 0, 120, 10}, Rect{-20, 0, 120, 10}}, // wider than the parent: the right edge wins
                {true, Rect{2000000000, 0, 2000000000, 10}, Rect{-1999999900, 0, 2000000000, 10}},
                // Not a part, no dialog to ask: unchanged.
                {false, Rect{95, -3, 10, 10}, Rect{95, -3, 10, 10}},
            };
            for (const Case& c : cases)
            {
                Region* parent = MakeRoot(nullptr, Rect{0, 0, 100, 50});
                Region* r = MakeChild(parent);
                r->SetFlag(RegionFlag::kInternalPart, c.part);
                // ClampMove changes the rectangle passed to it, so the case is copied and the
                // region itself stays where it is.
                Rect rect = c.in;
                r->ClampMove(rect);
                EXPECT_EQ(rect, c.out) << c.in.x << "," << c.in.y;
            }
            Region* alone = MakeRoot();
            // Even a part is left unchanged when it has no parent to be kept inside.
            alone->SetFlag(RegionFlag::kInternalPart, true);
            Rect rect{-5, -5, 10, 10};
            alone->ClampMove(rect);
            EXPECT_EQ(rect, (Rect{-5, -5, 10, 10}));
        }

        TEST_F(RegionGeometry, ClampResizeOfPartsOnlyEmptiesNonPositiveSizes)
        {
            // A negative size becomes 0, each axis on its own, and the position is not touched.
            // The last case reaches far beyond the parent of 100 by 50 and still passes through as
            // it is.
            const struct
            {
                Rect in;
                Rect out;
            } cases[] = {
                {Rect{5, 5, 0, 10}, Rect{5, 5, 0, 10}},
                {Rect{5, 5, -7, -1}, Rect{5, 5, 0, 0}},
                {Rect{-5, 200, 300, 400}, Rect{-5, 200, 300, 400}}, // parts are not kept inside
            };
            Region* parent = MakeRoot(nullptr, Rect{0, 0, 100, 50});
            Region* part = MakeChild(parent);
            part->SetFlag(RegionFlag::kInternalPart, true);
            for (const auto& c : cases)
            {
                Rect rect = c.in;
                part->ClampResize(rect, Edge::kBottomRight);
                EXPECT_EQ(rect, c.out);
            }
        }

        TEST_F(RegionGeometry, DragMoveClampsAndNotifies)
        {
            Region* parent = MakeRoot(nullptr, Rect{0, 0, 100, 50});
            auto* part = MakeChild<TestRecorder>(parent, nullptr, Rect{10, 10, 20, 20});
            part->SetFlag(RegionFlag::kInternalPart, true);
            // DragMove adds its offset to this start, so it has to be set before the first drag
            // call.
            part->SetDragStart(part->GetRect());
            part->DragMove(Point{500, -500});
            // The start (10, 10) plus the offset gives (510, -490). Clamping to the parent leaves
            // x = 100 - 20 = 80 and y = 0.
            EXPECT_EQ(part->GetRect(), (Rect{80, 0, 20, 20}));
            EXPECT_EQ(part->moves, 1);
            // The drag leaves the pending bit clear, whereas SetPosition keeps it on a region not
            // yet drawn, as the redraw guard test shows.
            EXPECT_FALSE(part->HasFlag(RegionFlag::kPendingDraw));
            // The offset counts from the drag start again: (610, -590) clamps to the same (80, 0),
            // and a move that changes nothing sends no notification.
            part->DragMove(Point{600, -600}); // the same place: nothing
            EXPECT_EQ(part->moves, 1);
        }

        // Anchored child placement as the parent's size changes.
        TEST_F(RegionGeometry, OnResizedPlacesAnchoredChildren)
        {
            struct Case
            {
                const char* what;
                Anchors anchors;
                Size from, to;
                Rect child, result;
            };
            // Values follow the order left, top, right, bottom. A side with its far bit set holds
            // a distance back from the parent's right or bottom edge; without it the value is a
            // fraction of the parent's size in 1/1024.
            auto anchors = [](uint8_t sides, uint8_t far, int32_t l, int32_t t, int32_t r, int32_t b) {
                Anchors a;
                a.anchored = sides;
                a.farEdge = far;
                a.left = l;
                a.top = t;
                a.right = r;
                a.bottom = b;
                return a;
            };
            using S = Qov::Size;
            const uint8_t L = AnchorSide::kLeft, T = AnchorSide::kTop, R = AnchorSide::kRight, B = AnchorSide::kBottom;
            // With the parent 300 wide, a right distance of 20 puts the right edge at 280, so a
            // child at x = 100 becomes 180 wide. If left is anchored too, at 100, x becomes 200
            // and the width stays 80. As a fraction, 256 of 400 gives 400 * 256 / 1024 = 100. A
            // side without its anchored bit is ignored even if its far bit is set. Results beyond
            // 32 bits stop at the largest value.
            const Case cases[] = {
                {"right far edge", anchors(R, R, 0, 0, 20, 0), S{200, 100}, S{300, 100}, Rect{100, 10, 80, 20},
                 Rect{100, 10, 180, 20}},
                {"left and right far edge", anchors(L | R, L | R, 100, 0, 20, 0), S{200, 100}, S{300, 100},
                 Rect{100, 10, 80, 20}, Rect{200, 10, 80, 20}},
                {"bottom far edge", anchors(T | B, T | B, 0, 90, 0, 10), S{200, 100}, S{200, 150},
                 Rect{5, 10, 20, 80}, Rect{5, 60, 20, 80}},
                {"1/1024 halves", anchors(L | T | R | B, 0, 256, 256, 768, 768), S{0, 0}, S{400, 200},
                 Rect{0, 0, 1, 1}, Rect{100, 50, 200, 100}},
                {"1/1024 rounds down", anchors(L, 0, 1, 0, 0, 0), S{0, 0}, S{1023, 10}, Rect{7, 3, 4, 4},
                 Rect{0, 3, 4, 4}},
                {"unanchored", anchors(0, L, 5, 0, 0, 0), S{0, 0}, S{300, 300}, Rect{7, 3, 4, 4}, Rect{7, 3, 4, 4}},
                {"far value from a description", anchors(R, R, 0, 0, -2000000000, 0), S{0, 0}, S{2000000000, 10},
                 Rect{-2000000000, 0, 10, 10}, Rect{-2000000000, 0, std::numeric_limits<int32_t>::max(), 10}},
                {"huge 1/1024 value", anchors(L, 0, 2000000000, 0, 0, 0), S{0, 0}, S{2000000000, 10},
                 Rect{0, 0, 10, 10}, Rect{std::numeric_limits<int32_t>::max(), 0, 10, 10}},
            };
            for (const Case& c : cases)
            {
                Region* parent = MakeRoot(nullptr, Rect{0, 0, c.from.width, c.from.height});
                Region* child = MakeChild(parent, nullptr, c.child);
                // The grandchild starts as wide as the child and is tied to its right edge, so it
                // shows whether a resize is passed down another level.
                Region* grandchild = MakeChild(child, nullptr, Rect{0, 0, c.child.width, 1});
                Anchors follow;
                follow.anchored = follow.farEdge = AnchorSide::kRight;
                grandchild->SetAnchors(follow);
                child->SetAnchors(c.anchors);
                // This call does the placement, so the anchors of both levels must be set before
                // it.
                parent->SetSize(c.to);
                EXPECT_EQ(child->GetRect(), c.result) << c.what;
                // The child's own anchored children followed its new size.
                EXPECT_EQ(int64_t(grandchild->GetX()) + grandchild->GetWidth(), int64_t(c.result.width)) << c.what;
            }
        }

        // Toggling a side on stores its current distance from the parent's far edge and sets both
        // its anchored and its far bit.
        TEST_F(RegionGeometry, ToggleAndRecomputeAnchorsMeasureFromTheFarEdge)
        {
            Region* parent = MakeRoot(nullptr, Rect{0, 0, 200, 100});
            Region* child = MakeChild(parent, nullptr, Rect{30, 20, 50, 40});
            child->ToggleAnchor(Edge::kLeft);
            child->ToggleAnchor(Edge::kTop);
            child->ToggleAnchor(Edge::kRight);
            child->ToggleAnchor(Edge::kBottom);
            Anchors a = child->GetAnchors();
            EXPECT_EQ(a.anchored, 15);
            EXPECT_EQ(a.farEdge, 15);
            // All four are measured from the right or bottom edge of the 200 by 100 parent: left
            // 200 - 30 = 170, top 100 - 20 = 80, right 200 - (30 + 50) = 120, bottom 100 - (20 +
            // 40) = 40.
            EXPECT_EQ(a.left, 170);
            EXPECT_EQ(a.top, 80);
            EXPECT_EQ(a.right, 120);
            EXPECT_EQ(a.bottom, 40);
            // Releasing a side keeps its far-edge bit; RecomputeAnchors re-measures and anchors it again.
            child->ToggleAnchor(Edge::kRight);
            EXPECT_EQ(child->GetAnchors().anchored, AnchorSide::kLeft | AnchorSide::kTop | AnchorSide::kBottom);
            EXPECT_EQ(child->GetAnchors().farEdge, 15);
            child->SetRect(Rect{10, 10, 60, 60});
            child->RecomputeAnchors();
            a = child->GetAnchors();
            EXPECT_EQ(a.anchored, 15);
            // The new rectangle (10, 10, 60, 60) gives 200 - 10 = 190, 100 - 10 = 90, 200 - 70 =
            // 130 and 100 - 70 = 30.
            EXPECT_EQ(a.left, 190);
            EXPECT_EQ(a.top, 90);
            EXPECT_EQ(a.right, 130);
            EXPECT_EQ(a.bottom, 30);
            // Unchanged parent size: far-edge anchors leave the child where it is.
            parent->SetSize(Size{200, 101});
            // The detour makes the anchors act: at height 101 the top is 101 - 90 = 11, and going
            // back to 100 must return it to exactly 10, with no drift.
            parent->SetSize(Size{200, 100});
            EXPECT_EQ(child->GetRect(), (Rect{10, 10, 60, 60}));
            // Parts and top-level regions have no anchors to toggle.
            Region* part = MakeChild(parent);
            part->SetFlag(RegionFlag::kInternalPart, true);
            part->ToggleAnchor(Edge::kLeft);
            parent->ToggleAnchor(Edge::kLeft);
            EXPECT_EQ(part->GetAnchors().anchored, 0);
            EXPECT_EQ(parent->GetAnchors().anchored, 0);
            // Saturated measures from description values.
            Region* far = MakeChild(parent, nullptr, Rect{std::numeric_limits<int32_t>::min(), 0, 2000000000, 10});
            far->ToggleAnchor(Edge::kLeft);
            far->ToggleAnchor(Edge::kRight);
            // The left distance is 200 + 2147483648, too large for 32 bits, so it stops at the
            // maximum. The right edge lies at -2147483648 + 2000000000 = -147483648, and 200 +
            // 147483648 = 147483848 still fits.
            EXPECT_EQ(far->GetAnchors().left, std::numeric_limits<int32_t>::max());
            EXPECT_EQ(far->GetAnchors().right, 147483848);
        }

        TEST_F(RegionGeometry, TheRedrawGuardSkipsRegionsNeverDrawn)
        {
            Region* parent = MakeRoot(nullptr, Rect{0, 0, 100, 100});
            auto* r = MakeChild<TestRecorder>(parent, nullptr, Rect{10, 10, 20, 20});
            r->SetPosition(Point{12, 12});
            r->Resize(Size{30, 30});
            r->SetDisabled(true);
            // Three changes, none of which asks for a redraw, because a region pending its first
            // draw will be painted as a whole anyway.
            EXPECT_EQ(r->invalidations, 0);
            EXPECT_TRUE(r->HasFlag(RegionFlag::kPendingDraw));

            // The first draw clears the pending bit and sets the drawn state. From here on,
            // changes to the region do invalidate.
            r->Draw(nullptr, Point{}, Rect{0, 0, 100, 100});
            EXPECT_FALSE(r->HasFlag(RegionFlag::kPendingDraw));
            EXPECT_TRUE(r->GetStateWord() & RegionState::kDrawn);
            struct Step
            {
                const char* what;
                void (*run)(TestRecorder*);
                int invalidations;
            };
            // The steps run in this order on one region, each starting from what the step before
            // left, so they cannot be reordered on their own. The counts fit one redraw for the
            // old area and one for the new: a move needs 2, growing needs 1 as the new area covers
            // the old, and shrinking in either direction needs 2. Emptying leaves only the old
            // area, and an empty region has nothing to redraw when it moves.
            const Step steps[] = {
                {"move", [](TestRecorder* x) { x->SetPosition(Point{15, 15}); }, 2},
                {"same place", [](TestRecorder* x) { x->SetPosition(15, 15); }, 0},
                {"grow", [](TestRecorder* x) { x->Resize(Size{40, 40}); }, 1},
                {"shrink", [](TestRecorder* x) { x->Resize(Size{10, 40}); }, 2},
                {"set size", [](TestRecorder* x) { x->SetSize(Size{12, 12}); }, 2},
                {"move to", [](TestRecorder* x) { x->MoveTo(Point{1, 1}); }, 2},
                {"enable", [](TestRecorder* x) { x->SetDisabled(false); }, 1},
                {"hide", [](TestRecorder* x) { x->SetVisible(false); }, 1},
                {"hide again", [](TestRecorder* x) { x->SetVisible(false); }, 0},
                {"refresh", [](TestRecorder* x) { x->Refresh(); }, 1},
                {"empty", [](TestRecorder* x) { x->Resize(Size{0, 12}); }, 1},
                {"move while empty", [](TestRecorder* x) { x->SetPosition(Point{3, 3}); }, 0},
            };
            for (const Step& s : steps)
            {
                // Cleared for each step, so the numbers in the table are not running totals.
                r->invalidations = 0;
                s.run(r);
                EXPECT_EQ(r->invalidations, s.invalidations) << s.what;
            }
            // SetVisible invalidates even before the first draw.
            auto* fresh = MakeChild<TestRecorder>(parent, nullptr, Rect{0, 0, 5, 5});
            fresh->SetVisible(false);
            EXPECT_EQ(fresh->invalidations, 1);
        }

        // Disabling is passed on only to children marked as internal parts, and enabling takes the
        // same way back. An ordinary child keeps its own state.
        TEST_F(RegionGeometry, DisablingReachesPartsAndClosingHides)
        {
            Region* root = MakeRoot(nullptr, Rect{0, 0, 100, 100});
            Region* control = MakeChild(root);
            Region* part = MakeChild(control);
            // The mark must be set before the control is disabled, since it decides which children
            // the call reaches.
            part->SetFlag(RegionFlag::kInternalPart, true);
            Region* child = MakeChild(control);
            control->SetDisabled(true);
            EXPECT_TRUE(part->HasFlag(RegionFlag::kDisabled));
            EXPECT_FALSE(child->HasFlag(RegionFlag::kDisabled));
            control->SetDisabled(false);
            EXPECT_FALSE(part->HasFlag(RegionFlag::kDisabled));
            // Closing sets the closed flag and also clears the visible one.
            control->Close();
            EXPECT_TRUE(control->HasFlag(RegionFlag::kClosed));
            EXPECT_FALSE(control->HasFlag(RegionFlag::kVisible));
        }

        TEST_F(RegionGeometry, ScreenPositionsAndAdoption)
        {
            Region* dialog = MakeRoot(nullptr, Rect{100, 50, 400, 300});
            Region* window = MakeChild(dialog, nullptr, Rect{10, 20, 200, 200});
            Region* button = MakeChild(window, nullptr, Rect{5, 6, 30, 10});
            // Positions add up through the parents: 100 + 10 + 5 = 115 and 50 + 20 + 6 = 76.
            EXPECT_EQ(button->GetScreenPosition(), (Point{115, 76}));
            EXPECT_EQ(button->GetParentScreenRect(), (Rect{110, 70, 200, 200}));
            button->MoveToScreen(Point{200, 100});
            // The window's screen origin (110, 70) is taken off the target: 200 - 110 = 90 and 100
            // - 70 = 30.
            EXPECT_EQ(button->GetPosition(), (Point{90, 30}));
            // Without a parent, the popup's position is also its screen position.
            Region* popup = Make(nullptr, Rect{300, 300, 10, 10});
            window->AdoptChild(popup);
            EXPECT_EQ(popup->GetParent(), window);
            // Adoption keeps the place on screen and rewrites the position relative to the new
            // parent: 300 - 110 = 190 and 300 - 70 = 230.
            EXPECT_EQ(popup->GetPosition(), (Point{190, 230}));
            EXPECT_EQ(popup->GetScreenPosition(), (Point{300, 300}));
        }

        TEST_F(RegionGeometry, BringToFrontRaisesTheBranchUnderTheTopLevelRegion)
        {
            Region* dialog = MakeRoot();
            Region* a = MakeChild(dialog);
            Region* inner = MakeChild(a);
            Region* b = MakeChild(dialog);
            Region* c = MakeChild(dialog);
            // The call climbs from inner to a, the ancestor directly under the top-level region,
            // and makes that the last child. The last child is the front one.
            inner->BringToFront();
            // The ids are 1 for a, 2 for b and 3 for c, so the order is now b, c, a: the raised
            // branch goes to the end and the others keep their order.
            EXPECT_EQ(ChildIds(dialog), (std::vector<uint32_t>{2, 3, 1}));
            EXPECT_EQ(dialog->GetLastChild(), a);
            EXPECT_TRUE(CountsHold(dialog));
            c->BringToFront(); // b, c, a becomes b, a, c
            EXPECT_EQ(dialog->GetFirstChild(), b);
            EXPECT_EQ(dialog->GetLastChild(), c);
            dialog->BringToFront(); // a top-level region is not moved
            EXPECT_EQ(dialog->GetLastChild(), c);
        }
    }
}
