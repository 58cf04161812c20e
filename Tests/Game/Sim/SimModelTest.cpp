// Building the model from design rows and the element operations.
#include <cmath>

#include "SimTestSupport.h"

namespace Trellan::Test {
namespace {

// Checks how design rows become solver state and how that state holds together when points and
// links are removed. A test fills a DesignBuilder, passes its design to Sim_Setup, then reads the
// tables in g_Sim and the notifications collected in link. g_Sim is shared global state, so a test
// that needs a fresh model calls Sim_Setup again. The fixture puts the game materials in place
// before Init, because the rows that give links their weight and limits are filled from them.
class SimModel : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        FillGameMaterials(prototypes);
        Init();
        NoGround();
    }
};

TEST_F(SimModel, MaterialTableFillsRowsFromTheDefinitions)
{
    EXPECT_EQ(g_Sim.materials[1].compressionLimit, -150.0f * 0.0004f);
    EXPECT_EQ(g_Sim.materials[1].tensionLimit, 150.0f * 0.0004f);
    EXPECT_EQ(g_Sim.materials[1].elasticity, 0.0f);
    EXPECT_EQ(g_Sim.materials[11].tensionLimit, 100.0f * 0.0004f);
    EXPECT_EQ(g_Sim.materials[11].size, 0.35f);
    // Rows 2, 12 and 22 hold the same bytes, so a link can carry type 22 and still behave like
    // material 2. Comparing whole rows also covers the fields that are not checked one by one
    // above.
    for (int t = 2; t <= 7; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(std::memcmp(&g_Sim.materials[t], &g_Sim.materials[t + 10], sizeof(MaterialRow)), 0);
        EXPECT_EQ(std::memcmp(&g_Sim.materials[t], &g_Sim.materials[t + 20], sizeof(MaterialRow)), 0);
    }
    for (int empty : {0, 8, 9, 10, 18, 19, 21, 28, 29, 31})
        EXPECT_EQ(g_Sim.materials[empty].tensionLimit, 0.0f) << empty;

    // A single missing definition is enough for Sim_Init to report failure.
    prototypes.links.erase(20);
    EXPECT_FALSE(Sim_Init(&prototypes));
}

struct CableCase {
    float length;
    int points;
};

class SimCable : public SimModel, public ::testing::WithParamInterface<CableCase> {};

TEST_P(SimCable, CableIsCutIntoSegments)
{
    const CableCase c = GetParam();
    DesignBuilder d;
    int a = d.Point(kSimAnchor, 0.0f, 0.0f, 0.0f);
    int b = d.Point(kSimAnchor, c.length, 0.0f, 0.0f);
    d.Link(4, a, b);
    Sim_Setup(d.design);
    const int n = c.points;
    ASSERT_EQ(g_Sim.pointCount, n);
    ASSERT_EQ(g_Sim.linkCount, n - 1);
    const float w = g_Sim.materials[4].weight;
    // The divisor is the number of points, not of segments. At 25 m there are 3 points, so the
    // middle one gets 25w/3 and each end gets half of that on top of its own 0.01.
    const float share = c.length * w / static_cast<float>(n);
    // The two design points keep indices 0 and 1; the points made by the cut follow from 2.
    for (int i = 2; i < n; ++i) {
        EXPECT_EQ(g_Sim.points[i].mass, share);
        EXPECT_EQ(g_Sim.points[i].noMirror, 1);
    }
    EXPECT_FLOAT_EQ(g_Sim.points[0].mass, 0.01f + share * 0.5f);
    EXPECT_FLOAT_EQ(g_Sim.points[1].mass, 0.01f + share * 0.5f);
    // Segments run from A to B, each link pointing back along the cable; the ends repeat as neighbours.
    EXPECT_EQ(g_Sim.links[0].b, 0);
    EXPECT_EQ(g_Sim.links[0].previous, 0);
    EXPECT_EQ(g_Sim.links[n - 2].a, 1);
    EXPECT_EQ(g_Sim.links[n - 2].next, 1);
    // Neighbouring links share a point: with 3 points, link 0 joins 0 to 2 and link 1 joins 2 to
    // 1.
    for (int i = 0; i + 1 < n - 1; ++i)
        EXPECT_EQ(g_Sim.links[i].a, g_Sim.links[i + 1].b);
    // Only the two design points are announced. The inner ones carry noMirror and are known
    // outside only through their segments.
    EXPECT_EQ(link.Count("PointAdded"), 2);
    EXPECT_EQ(link.Count("LinkAdded"), n - 1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SimCable,
                         ::testing::Values(CableCase{25.0f, 3}, CableCase{47.0f, 4}, CableCase{50.0f, 4},
                                           CableCase{70.0f, 6}),
                         [](const ::testing::TestParamInfo<CableCase>& i) {
                             return "Length" + std::to_string(static_cast<int>(i.param.length));
                         });

// A deck from a to b with its partner 10 m along solver z (scene -y).
struct Deck {
    DesignBuilder d;
    int a, b, e, h;
    Deck(int partnerType, bool withPartner)
    {
        a = d.Point(kSimAnchor, 0.0f, 0.0f, 0.0f);
        b = d.Point(kSimPlain, 10.0f, 0.0f, 0.0f);
        e = d.Point(kSimAnchor, 0.0f, -10.0f, 0.0f);
        h = d.Point(kSimPlain, 10.0f, -10.0f, 0.0f);
        d.Link(2, a, b, SimDesignLinkKind::Deck);
        if (withPartner)
            d.Link(partnerType, e, h, SimDesignLinkKind::Deck);
    }
};

TEST_F(SimModel, DeckGetsAQuadAndFourCrossMembers)
{
    Deck deck(2, true);
    Sim_Setup(deck.d.design);
    ASSERT_EQ(g_Sim.quadCount, 1);
    ASSERT_EQ(g_Sim.linkCount, 6);
    EXPECT_EQ(g_Sim.links[0].quad, 0);
    for (int i = 1; i <= 4; ++i) {
        // The cross members take the deck's type plus 20, while the material field keeps the plain
        // 2.
        EXPECT_EQ(g_Sim.links[i].type, 22);
        EXPECT_EQ(g_Sim.links[i].quad, 0);
        EXPECT_EQ(g_Sim.links[i].material, 2);
    }
    // The partner link comes after the cross members and does not own the quad; -1 means no quad.
    EXPECT_EQ(g_Sim.links[5].quad, -1);
    const SimQuadRecord& q = g_Sim.quads[0];
    // The corners go round the outline: 0 and 3 are the ends of the deck link, 1 and 2 those of
    // its partner.
    EXPECT_EQ(q.corner[0], deck.a);
    EXPECT_EQ(q.corner[1], deck.e);
    EXPECT_EQ(q.corner[2], deck.h);
    EXPECT_EQ(q.corner[3], deck.b);
    const float m = 10.0f * g_Sim.materials[2].weight;
    EXPECT_FLOAT_EQ(g_Sim.points[deck.a].mass, 0.01f + m / 2.0f + m);
    EXPECT_FLOAT_EQ(g_Sim.points[deck.e].mass, 0.01f + m + m / 2.0f);

    // Losing the deck link kills the quad and turns its cross members into plain links.
    Sim_RemoveLink(0);
    // The record stays in the table and is only marked dead, so the indices of other quads do not
    // change.
    EXPECT_EQ(g_Sim.quads[0].alive, 0);
    EXPECT_EQ(link.Count("QuadRemoved"), 1);
    EXPECT_EQ(link.Count("LinkChanged"), 4);
    for (int i = 0; i < g_Sim.linkCount; ++i)
        EXPECT_LT(g_Sim.links[i].type, 20);
}

TEST_F(SimModel, DeckWithoutAMatchingPartnerHasNoQuad)
{
    // The deck link has type 2, so the first case lacks a partner and the second has one of the
    // wrong type.
    for (auto [type, present] : {std::pair{2, false}, std::pair{3, true}}) {
        Deck deck(type, present);
        Sim_Setup(deck.d.design);
        EXPECT_EQ(g_Sim.quadCount, 0);
        for (int i = 0; i < g_Sim.linkCount; ++i)
            EXPECT_LT(g_Sim.links[i].type, 20);
    }
}

TEST_F(SimModel, RemovingPointsKeepsIndicesConsistent)
{
    DesignBuilder d;
    for (int i = 0; i < 4; ++i)
        d.Point(kSimPlain, static_cast<float>(i), 0.0f, 0.0f);
    d.Link(2, 0, 1);
    d.Link(2, 2, 3);
    d.Link(2, 1, 2);
    Sim_Setup(d.design);
    link.events.clear();

    Sim_RemovePoint(3);  // the last: nothing moves
    EXPECT_EQ(link.Count("PointMoved"), 0);
    // Link 2-3 goes with its point, which leaves 0-1 and 1-2.
    EXPECT_EQ(g_Sim.linkCount, 2);

    Sim_RemovePoint(0);  // point 2 moves into slot 0
    EXPECT_EQ(link.events.back(), (Event{"PointMoved", 2, 0}));
    ASSERT_EQ(g_Sim.linkCount, 1);
    // Removing point 0 took link 0-1 with it. The remaining link 1-2 now reads 1-0, because its
    // end followed point 2 into the free slot.
    EXPECT_EQ(g_Sim.links[0].a, 1);
    EXPECT_EQ(g_Sim.links[0].b, 0);
    EXPECT_EQ(g_Sim.points[0].position.x, 2.0f);
    EXPECT_EQ(g_Sim.points[1].linkCount, 1);
}

TEST_F(SimModel, RejectedLinksAreNotCreated)
{
    DesignBuilder d;
    int a = d.Point(kSimPlain, 0.0f, 0.0f, 0.0f);
    int b = d.Point(kSimPlain, 1.0f, 0.0f, 0.0f);
    int same = d.Point(kSimPlain, 1.0f, 0.0f, 0.0f);
    int outside = 0;
    d.Link(2, a, b);
    d.Link(2, b, a);      // a duplicate in the other direction
    d.Link(2, b, same);   // both ends at one position
    d.Link(-1, a, same);  // a definition without a solver type
    // Ends are given as addresses, and the address of this local variable belongs to no point of
    // the design.
    d.design.links.push_back({2, SimDesignLinkKind::Normal, &outside, &d.tokens[0]});  // an end that is no point
    Sim_Setup(d.design);
    // Five rows go in, three are counted and one becomes a link, so a counted row can still yield
    // nothing.
    EXPECT_EQ(g_Sim.linkRowCount, 3);
    EXPECT_EQ(g_Sim.linkCount, 1);
    EXPECT_EQ(g_Sim.points[a].linkCount, 1);
    EXPECT_EQ(g_Sim.points[same].linkCount, 0);
    EXPECT_NE(std::string(Sim_GetLastLogLine()).find("Sim:"), std::string::npos);
}

TEST_F(SimModel, PointArrayRefusesBeyondItsLimit)
{
    Sim_Setup(SimDesign{});
    SimVec3 at = {0.0f, 0.0f, 0.0f};
    // The assertion must abort the test: a refused point leaves pointCount as it was, and the loop
    // would never end.
    while (g_Sim.pointCount < kSimPointLimit)
        ASSERT_GE(Sim_AddPoint(kSimFree, at, nullptr, 1.0f, -1, kSimLifetimeForever, true), 0);
    // The limit is the highest usable index, so the array holds one point more than
    // kSimPointLimit.
    EXPECT_EQ(Sim_AddPoint(kSimFree, at, nullptr, 1.0f, -1, kSimLifetimeForever, true), kSimPointLimit);
    EXPECT_EQ(Sim_AddPoint(kSimFree, at, nullptr, 1.0f, -1, kSimLifetimeForever, true), -1);
    EXPECT_EQ(g_Sim.pointCount, kSimPointLimit + 1);
    EXPECT_NE(std::string(Sim_GetLastLogLine()).find("point refused"), std::string::npos);
    // A mass that is not above 0 becomes 0.001.
    EXPECT_EQ(g_Sim.points[0].mass, 1.0f);
    // Empties the full array first; otherwise the next add would return -1, which is no valid
    // index.
    Sim_Setup(SimDesign{});
    EXPECT_EQ(g_Sim.points[Sim_AddPoint(kSimFree, at, nullptr, 0.0f, -1, 5, true)].mass, 0.001f);
}

TEST_F(SimModel, RowsOfOtherKindsDoNotShiftLaterLinks)
{
    DesignBuilder d;
    d.Point(kSimPlain, 0.0f, 0.0f, 0.0f);
    d.Point(7, 5.0f, 0.0f, 0.0f);  // yields no point
    d.Point(kSimPlain, 1.0f, 0.0f, 0.0f);
    d.Point(kSimPlain, 2.0f, 0.0f, 0.0f);
    d.Link(2, 2, 3);
    Sim_Setup(d.design);
    ASSERT_EQ(g_Sim.linkCount, 1);
    // Design row 1 yields no point, so rows 2 and 3 sit one place lower in the solver. Comparing
    // positions shows that the link reached the right points, whatever their indices.
    EXPECT_EQ(g_Sim.points[g_Sim.links[0].a].position.x, 1.0f);
    EXPECT_EQ(g_Sim.points[g_Sim.links[0].b].position.x, 2.0f);
}

} // namespace
} // namespace Trellan::Test
