// Air and water: splashes where links meet the surface, dust along links on the ground, plate pressure on
// deck quads, drag on links.
#include <cmath>

#include "Game/Sim/SimInternal.h"
#include "SimTestSupport.h"

namespace Trellan::Test {
namespace {

// Builds small structures without ground, then sets positions, velocities and contact flags by
// hand and calls a single drag function, so that no full step disturbs the values being checked.
class SimDrag : public SimFixture {
protected:
    RecordingSound sound;

    void SetUp() override
    {
        SimFixture::SetUp();
        FillGameMaterials(prototypes, 0, 0.1f);
        Init();
        NoGround();
        sound.Install();
    }
    // One free-standing link between two plain points, solver axes.
    void Link(SimVec3 a, SimVec3 b)
    {
        DesignBuilder d;
        // Designs are given in scene axes with z up, while the solver has y up: scene (x, -z, y)
        // becomes solver (x, y, z). A solver point at (0, 0.5, 0) is therefore passed as (0, 0,
        // 0.5).
        d.Point(kSimPlain, a.x, -a.z, a.y);
        d.Point(kSimPlain, b.x, -b.z, b.y);
        d.Link(2, 0, 1);
        Sim_Setup(d.design);
    }
};

TEST_F(SimDrag, SplashesWhereLinksCrossOrDiveIntoTheWater)
{
    struct Case {
        const char* what;
        float level;
        SimVec3 a, aPrevious, b, bPrevious;
        int splashes;
    } cases[] = {
        {"crossing while moving", 0.0f, {0, 0.5f, 0}, {0, 0.6f, 0}, {1, -0.5f, 0}, {1, -0.4f, 0}, 1},
        {"crossing at rest", 0.0f, {0, 0.5f, 0}, {0, 0.5f, 0}, {1, -0.5f, 0}, {1, -0.5f, 0}, 0},
        {"diving end", 0.0f, {0, -0.1f, 0}, {0, 0.1f, 0}, {1, 1, 0}, {1, 1.2f, 0}, 6},
        {"no water", -100.0f, {0, -0.1f, 0}, {0, 0.1f, 0}, {1, 1, 0}, {1, 1.2f, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Link(c.a, c.b);
        g_Sim.waterLevel = c.level;
        // The counters add up over calls, so each row starts them again.
        link.splashes = 0;
        sound.played.clear();
        // The previous positions are what tell the rows apart: all rows get the same downward
        // velocity, yet the row whose previous and current positions agree must not splash.
        g_Sim.points[0].previous = c.aPrevious;
        g_Sim.points[1].previous = c.bPrevious;
        for (int i = 0; i < 2; ++i)
            g_Sim.points[i].velocity = {0.0f, -0.2f, 0.0f};
        Sim_ApplyLinkDrag();
        EXPECT_EQ(link.splashes, c.splashes);
        // Sounds do not follow the splash count one for one: the crossing link gives one splash
        // and one sound, the diving end six splashes and only two sounds.
        EXPECT_EQ(sound.CountEvent(13, 15), c.splashes == 0 ? 0 : (c.splashes == 1 ? 1 : 2));
    }
}

TEST_F(SimDrag, LinksLandingOnTheGroundRaiseDustAlongThem)
{
    Link({0, 1, 0}, {10, 1, 0});
    g_Sim.waterLevel = -100.0f;
    g_Sim.points[0].contact = 1;
    g_Sim.points[1].contact = 1;
    Sim_ApplyLinkDrag();
    EXPECT_EQ(link.dust, 3);
    // A contact value of 1 marks a fresh landing. Raising the dust moves it on to 2, so the second
    // call, with the link still lying there, adds no more.
    EXPECT_EQ(g_Sim.points[0].contact, 2);
    Sim_ApplyLinkDrag();
    EXPECT_EQ(link.dust, 3);
}

TEST_F(SimDrag, LinkMovingAcrossTheAirIsSlowed)
{
    Link({0, 1, 0}, {10, 1, 0});
    g_Sim.waterLevel = -100.0f;
    struct Case {
        SimVec3 velocity;
        bool slowed;
    } cases[] = {{{0, 0, 0.5f}, true}, {{0.5f, 0, 0}, false}};  // across the link, along it
    for (const Case& c : cases) {
        // The drag call changes the velocities, so both ends are set again for each case.
        for (int i = 0; i < 2; ++i)
            g_Sim.points[i].velocity = c.velocity;
        Sim_ApplyLinkDrag();
        float after = SimLength(g_Sim.points[0].velocity);
        if (c.slowed)
            EXPECT_LT(after, 0.5f);
        else
            EXPECT_EQ(after, 0.5f);
        // Drag may take speed away but must not turn the motion round, so the new velocity may not
        // point against the old one.
        EXPECT_GE(SimDot(g_Sim.points[0].velocity, c.velocity), 0.0f);
    }
}

TEST_F(SimDrag, DeckPlateResistsWithoutReversingAndWaterIsDenser)
{
    DesignBuilder d;
    d.Point(kSimPlain, 0.0f, 0.0f, 0.0f);
    d.Point(kSimPlain, 10.0f, 0.0f, 0.0f);
    d.Point(kSimPlain, 0.0f, -10.0f, 0.0f);
    d.Point(kSimPlain, 10.0f, -10.0f, 0.0f);
    // Two parallel deck links, 10 m apart, are what the setup joins into the one quad checked
    // below.
    d.Link(2, 0, 1, SimDesignLinkKind::Deck);
    d.Link(2, 2, 3, SimDesignLinkKind::Deck);
    Sim_Setup(d.design);
    ASSERT_EQ(g_Sim.quadCount, 1);
    struct Case {
        float level;
        float density;
        bool stops;
    } cases[] = {{-100.0f, 1.29f, false}, {100.0f, 1000.0f, true}};
    // The plate lies at height 0, so a level of -100 leaves it in air at density 1.29 and a level
    // of 100 puts it under water at 1000.
    for (const Case& c : cases) {
        g_Sim.waterLevel = c.level;
        const int* corner = g_Sim.quads[0].corner;
        SimVec3 p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = g_Sim.points[corner[k]].position;
        EXPECT_FLOAT_EQ(Sim_MediumDensity(p[0], p[3], p[1]), c.density);
        // Falling fast: air slows the plate, water stops it, and neither turns its motion round.
        for (int k = 0; k < 4; ++k) {
            // Both velocities start equal, so the difference found afterwards comes from
            // Sim_UpdateQuads alone.
            g_Sim.points[corner[k]].velocityCopy = {0.0f, -5.0f, 0.0f};
            g_Sim.points[corner[k]].velocity = {0.0f, -5.0f, 0.0f};
        }
        Sim_UpdateQuads();
        for (int k = 0; k < 4; ++k) {
            float vy = g_Sim.points[corner[k]].velocity.y;
            // The zero is compared exactly: in water the resistance is limited to what brings the
            // plate to rest, and does not push it back up.
            if (c.stops)
                EXPECT_EQ(vy, 0.0f) << k;
            else
                EXPECT_TRUE(vy > -5.0f && vy < 0.0f) << k << " " << vy;
        }
    }
}

} // namespace
} // namespace Trellan::Test
