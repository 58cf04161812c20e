// The solver against closed-form results, with drag off (bond size 0, no wind, no water).
#include <cmath>

#include "SimTestSupport.h"

namespace Trellan::Test {
namespace {

// Leaves gravity, damping and the links' own relaxation as the only influences, so that the
// results can be computed by hand. The hanging-link suite derives from it to add parameters.
class SimClosedForm : public SimFixture {
protected:
    // Replaces link type 2, the type all links in these tests use, with a material of the given
    // stiffness and cycle mask; this happens before Init.
    void SetUpMaterial(float k, int cycles)
    {
        FillGameMaterials(prototypes);
        prototypes.SetLink(2, Material(k, -1.0f, 1.0f, cycles, 0.0f, 0.0f));
        Init();
        NoGround();
        // The water surface is put far below anything the tests build, so no link or point meets
        // it.
        g_Sim.waterLevel = -1.0e7f;
    }
    // Positive when the link is stretched beyond its rest length, negative when it is compressed.
    static float Extension(int link)
    {
        const SimLinkRecord& l = g_Sim.links[link];
        return SimLength(g_Sim.points[l.b].position - g_Sim.points[l.a].position) - l.restLength;
    }
    // Relaxation sweeps in which a link of these cycles takes part.
    static int Sweeps(int cycles)
    {
        // A link takes part in sweep s when it shares no set bit with the mask. Mask 0 gives all
        // 32 sweeps, 15 gives two (s = 0 and 16) and 31 gives only s = 0.
        int n = 0;
        for (int s = 0; s < 32; ++s)
            n += (cycles & s) == 0;
        return n;
    }
};

TEST_F(SimClosedForm, LinkedPairFallsWithTheExplicitScheme)
{
    SetUpMaterial(0.2f, 0);
    DesignBuilder d;
    int a = d.Point(kSimPlain, 0.0f, 0.0f, 0.0f);
    int b = d.Point(kSimPlain, 1.0f, 0.0f, 0.0f);
    d.Link(2, a, b);
    Sim_Setup(d.design);
    ASSERT_EQ(g_Sim.linkCount, 1);

    // Gravity per step as a distance: 9.8 * 0.02 * 0.02 = 0.00392.
    const double g = 0.00392, damp = 0.99999;
    double inner = 0.0, fall = 0.0, dk = 1.0;
    for (int n = 1; n <= 50; ++n) {
        Sim_Step();
        dk *= damp;
        // The velocity sum grows before the position sum, as in the solver's step. Undamped, 50
        // steps would give 0.00392 * 1275 = 4.998; damping takes it to 4.997134.
        inner += dk;
        fall += inner;
        double centre = (g_Sim.points[0].position.y + g_Sim.points[1].position.y) / 2.0;
        ASSERT_NEAR(centre, -g * fall, 1e-5) << "after step " << n;
    }
    EXPECT_NEAR(-g * fall, -4.997134, 1e-6);
    EXPECT_EQ(g_Sim.linkCount, 1);
}

struct HangingCase {
    int cycles;
    float expected;
};

class SimHanging : public SimClosedForm, public ::testing::WithParamInterface<HangingCase> {};

TEST_P(SimHanging, StaticExtensionFollowsTheSweepCount)
{
    const HangingCase c = GetParam();
    const float k = 0.2f;
    SetUpMaterial(k, c.cycles);
    DesignBuilder d;
    int anchor = d.Point(kSimAnchor, 0.0f, 0.0f, 10.0f);
    int node = d.Point(kSimPlain, 0.0f, 0.0f, 8.0f);
    d.Link(2, anchor, node);
    Sim_Setup(d.design);
    Run(3000);
    // At rest the sweeps of one step must undo that step's fall. Each leaves 1 - k of the stretch,
    // so n sweeps remove 1 - 0.8^n of it: one sweep gives 0.00392 / 0.2 = 0.0196, two give 0.00392
    // / 0.36 = 0.0108889.
    double closed = 0.00392 / (1.0 - std::pow(1.0 - k, Sweeps(c.cycles)));
    EXPECT_NEAR(closed, c.expected, 1e-7);
    EXPECT_NEAR(Extension(0), closed, 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Cycles, SimHanging,
                         ::testing::Values(HangingCase{0, 0.0039231f}, HangingCase{15, 0.0108889f},
                                           HangingCase{31, 0.0196f}),
                         [](const ::testing::TestParamInfo<HangingCase>& i) {
                             return "Cycles" + std::to_string(i.param.cycles);
                         });

TEST_F(SimClosedForm, NodeOnTwoPerpendicularLinksSharesItsWeightByLami)
{
    const float k = 0.2f;
    SetUpMaterial(k, 0);
    DesignBuilder d;
    int node = d.Point(kSimPlain, 0.0f, 0.0f, 0.0f);
    int right = d.Point(kSimAnchor, 8.0f, 0.0f, 6.0f);   // along (0.8, 0.6)
    int left = d.Point(kSimAnchor, -6.0f, 0.0f, 8.0f);   // along (-0.6, 0.8)
    d.Link(2, node, right);
    d.Link(2, node, left);
    Sim_Setup(d.design);
    Run(3000);
    double scale = 1.0 / (1.0 - std::pow(1.0 - k, 32));
    // With perpendicular links each carries the part of the weight along its own direction: 0.6
    // for the right link, 0.8 for the left. The scale uses 32 sweeps because the mask is 0.
    EXPECT_NEAR(Extension(0), 0.6 * 0.00392 * scale, 2e-6);
    EXPECT_NEAR(Extension(1), 0.8 * 0.00392 * scale, 2e-6);
}

} // namespace
} // namespace Trellan::Test
