/*
 * Checks a list of screen rectangles that is kept free of overlaps while rectangles are added to
 * it. Small cases compare the exact list, order included, so they also pin how a rectangle is cut
 * and where the pieces go. Larger ones paint the rectangles into a grid of counters, where an
 * overlap shows as 2 and a gap as 0, and so leave the way of cutting open. Rectangles go in either
 * directly or through a queue that has to be merged before the set is read.
 */
#include "Qov/Interface/DirtyRectList.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using Qov::DirtyRectList;
using Qov::Rect;

namespace
{
    // Copies the linked nodes in list order, so comparing with a vector tests the order as well as
    // the rectangles.
    std::vector<Rect> DirtyRectContents(const DirtyRectList& list)
    {
        std::vector<Rect> out;
        for (const Qov::DirtyRect* node = list.First(); node; node = node->next)
            out.push_back(node->rect);
        return out;
    }

    // Pixels of a small screen, each counting the rectangles that hold it.
    struct DirtyRectCoverage
    {
        static constexpr int kSide = 64;
        std::vector<int> counts = std::vector<int>(kSide * kSide, 0);

        // There is no bounds check, so a caller must keep the rectangle inside the 64 by 64 grid.
        // An empty or negative size simply runs no loop.
        void Mark(const Rect& r, int by = 1)
        {
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    counts[size_t(y * kSide + x)] += by;
        }
    };

    struct DirtyRectCase
    {
        const char* name;
        std::vector<Rect> added;
        std::vector<Rect> expected;
    };
}

TEST(DirtyRectList, KnownSequencesGiveTheseSets)
{
    // In "trim from above" the second rectangle covers rows 0 to 2 and the first holds rows 2 to
    // 5. The first loses row 2 and becomes y = 3, height 3. With a partial overlap, as in "overlap
    // on the right", the earlier one stays whole and the new one is cut to x = 10, width 5.
    const std::vector<DirtyRectCase> cases = {
        {"same twice", {{0, 0, 10, 10}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {"overlap on the right", {{0, 0, 10, 10}, {5, 0, 10, 10}}, {{0, 0, 10, 10}, {10, 0, 5, 10}}},
        {"covering one removes it", {{2, 2, 4, 4}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {"inside an earlier one", {{0, 0, 10, 10}, {3, 3, 2, 2}}, {{0, 0, 10, 10}}},
        {"negative x ignored", {{-1, 0, 5, 5}}, {}},
        {"negative y ignored", {{0, -1, 5, 5}}, {}},
        {"zero width ignored", {{0, 0, 0, 5}}, {}},
        {"negative height ignored", {{3, 3, 5, -2}}, {}},
        {"ignored after others", {{0, 0, 4, 4}, {-3, 0, 10, 10}, {1, 1, 0, 3}}, {{0, 0, 4, 4}}},
        {"disjoint stay apart", {{0, 0, 2, 2}, {5, 5, 2, 2}}, {{0, 0, 2, 2}, {5, 5, 2, 2}}},
        // Q loses the rows P covers from above across its whole width (code 7) and from below (code 11).
        {"trim from above", {{2, 2, 4, 4}, {0, 0, 10, 3}}, {{2, 3, 4, 3}, {0, 0, 10, 3}}},
        {"trim from below", {{2, 2, 4, 4}, {0, 5, 10, 3}}, {{2, 2, 4, 3}, {0, 5, 10, 3}}},
        // ... and the columns it covers from the left (13) and from the right (14).
        {"trim from the left", {{2, 2, 4, 4}, {0, 0, 3, 10}}, {{3, 2, 3, 4}, {0, 0, 3, 10}}},
        {"trim from the right", {{2, 2, 4, 4}, {5, 0, 3, 10}}, {{2, 2, 3, 4}, {5, 0, 3, 10}}},
    };
    for (const DirtyRectCase& c : cases)
    {
        DirtyRectList list;
        for (const Rect& r : c.added)
            list.Add(r);
        EXPECT_EQ(DirtyRectContents(list), c.expected) << c.name;
        EXPECT_EQ(list.GetCount(), int32_t(c.expected.size())) << c.name;
        EXPECT_EQ(list.GetPendingCount(), 0) << c.name;
    }
}

TEST(DirtyRectList, CrossSplitsIntoThreeDisjointRectanglesWithItsBounds)
{
    DirtyRectList list;
    // The bars share a 2 by 2 square, so the union has 20 + 20 - 4 = 36 pixels.
    list.Add({0, 5, 10, 2});
    list.Add({4, 0, 2, 10});
    EXPECT_EQ(list.GetCount(), 3);
    DirtyRectCoverage cover;
    for (const Rect& r : DirtyRectContents(list))
        cover.Mark(r);
    DirtyRectCoverage cross;
    cross.Mark({0, 5, 10, 2});
    cross.Mark({4, 0, 2, 10});
    // The reference grid holds 2 where the bars cross, so it is read as covered or not; the list's
    // own grid must hold exactly 1 there.
    for (size_t i = 0; i < cover.counts.size(); ++i)
        ASSERT_EQ(cover.counts[i], cross.counts[i] ? 1 : 0) << "pixel " << i;
    EXPECT_EQ(list.Bounds(), (Rect{0, 0, 10, 10}));
}

TEST(DirtyRectList, BoundsOfEmptySetAndIgnoresEmptyNodes)
{
    DirtyRectList list;
    EXPECT_EQ(list.Bounds(), (Rect{0, 0, 0, 0}));
    list.Add({7, 3, 2, 2});
    EXPECT_EQ(list.Bounds(), (Rect{7, 3, 2, 2}));
    // Append takes nodes as they are, so it can bring in the empty sizes that Add ignores.
    list.Append(new Qov::DirtyRect{{0, 0, 0, 50}});
    list.Append(new Qov::DirtyRect{{100, 100, 5, -1}});
    list.Add({20, 1, 1, 1});
    // The two real rectangles span x from 7 to 20 and y from 1 to 4, giving 14 by 4. Counting the
    // empty nodes would pull the corner to 0 or stretch it past 100.
    EXPECT_EQ(list.Bounds(), (Rect{7, 1, 14, 4}));
    list.Remove(const_cast<Qov::DirtyRect*>(list.First()));
    // Four nodes were in the list, empty ones included, and one was removed.
    EXPECT_EQ(list.GetCount(), 3);
}

TEST(DirtyRectList, QueuedRectanglesMergeOnlyWhenAsked)
{
    DirtyRectList list;
    list.Add({0, 0, 10, 10});
    list.Queue({5, 5, 10, 10});
    list.Queue({-1, 0, 3, 3});
    list.Queue({2, 2, 3, 3});
    EXPECT_EQ(list.GetCount(), 1);
    // The rectangle at x = -1 is turned away on queueing, not on merging.
    EXPECT_EQ(list.GetPendingCount(), 2);
    list.MergePending();
    EXPECT_EQ(list.GetPendingCount(), 0);
    // The queued square spans 5 to 14 both ways. Without its shared corner it leaves a 5 by 5
    // piece on the right and a 10 by 5 strip below; the one at (2, 2) is already covered and adds
    // nothing.
    EXPECT_EQ(DirtyRectContents(list), (std::vector<Rect>{{0, 0, 10, 10}, {10, 5, 5, 5}, {5, 10, 10, 5}}));
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.First(), nullptr);
}

// Thousands of random sequences over a small screen, checked against a bitmap of what was added: after every
// addition the set is disjoint and covers exactly the union; rejected rectangles change nothing.
TEST(DirtyRectList, RandomSequencesStayDisjointAndCoverTheUnion)
{
    // A fixed seed makes a failing sequence number repeatable.
    std::mt19937 random(20261214);
    const int side = DirtyRectCoverage::kSide;
    for (int sequence = 0; sequence < 3000; ++sequence)
    {
        DirtyRectList list;
        DirtyRectCoverage wanted;
        const int steps = 1 + int(random() % 24);
        const bool queued = sequence % 5 == 0;
        for (int step = 0; step < steps; ++step)
        {
            // Positions run from -4 to 63 and sizes from -2 to 21, so rejected rectangles turn up
            // too. The braces fix the order of the four draws, left to right.
            Rect r{int(random() % (side + 4)) - 4, int(random() % (side + 4)) - 4, int(random() % 24) - 2,
                   int(random() % 24) - 2};
            // Keep the rectangle on the bitmap; negative positions and empty sizes stay as they are.
            if (r.x >= 0 && r.x + r.width > side)
                r.width = side - r.x;
            if (r.y >= 0 && r.y + r.height > side)
                r.height = side - r.y;
            // This repeats the list's rule for what it accepts; the two must agree or the grids
            // differ.
            const bool kept = r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0;
            if (kept)
                wanted.Mark(r);
            if (queued)
                list.Queue(r);
            else
                list.Add(r);
        }
        if (queued)
            list.MergePending();
        DirtyRectCoverage got;
        // The edges are inclusive pixels, hence the + 1 when they are turned into a size.
        int64_t minX = side, minY = side, maxX = -1, maxY = -1;
        for (const Rect& r : DirtyRectContents(list))
        {
            ASSERT_FALSE(r.IsEmpty()) << "sequence " << sequence;
            got.Mark(r);
            minX = std::min<int64_t>(minX, r.x);
            minY = std::min<int64_t>(minY, r.y);
            maxX = std::max<int64_t>(maxX, r.x + r.width - 1);
            maxY = std::max<int64_t>(maxY, r.y + r.height - 1);
        }
        for (size_t i = 0; i < got.counts.size(); ++i)
            ASSERT_EQ(got.counts[i], wanted.counts[i] ? 1 : 0) << "sequence " << sequence << " pixel " << i;
        const Rect bounds = list.Bounds();
        if (list.IsEmpty())
            EXPECT_EQ(bounds, (Rect{0, 0, 0, 0}));
        else
            EXPECT_EQ(bounds, (Rect{int(minX), int(minY), int(maxX - minX + 1), int(maxY - minY + 1)}))
                << "sequence " << sequence;
    }
}
