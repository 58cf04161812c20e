// The solver step: integration and landscape contact, relaxation, strain, breaking, burying, expiry, and
// the agreement of the scalar and vector relaxation.
#include <cmath>

#include "BridgeGenerator.h"
#include "SimTestSupport.h"

namespace Trellan::Test {
namespace {

class SimStep : public SimFixture {
protected:
    RecordingSound sound;

    void SetUp() override
    {
        SimFixture::SetUp();
        FillGameMaterials(prototypes, 0);
        prototypes.SetLink(2, Material(0.2f, -0.05f, 0.05f, 0, 0.0f, 0.0f));
        prototypes.SetLink(6, Material(0.01f, -0.05f, 0.05f, 0, 0.0f, 0.0f));  // soft: a jolt breaks it
        Init();
        NoGround();
        g_Sim.waterLevel = -1.0e7f;
        sound.Install();
    }
    // An anchor with one plain point hanging below it on a link of the given material.
    void Hanging(int simType, float length = 2.0f)
    {
        DesignBuilder d;
        int anchor = d.Point(kSimAnchor, 0.0f, 0.0f, 10.0f);
        int node = d.Point(kSimPlain, 0.0f, 0.0f, 10.0f - length);
        d.Link(simType, anchor, node);
        Sim_Setup(d.design);
        g_Sim.waterLevel = -1.0e7f;
    }
};

TEST_F(SimStep, OverloadedLinkBreaksIntoAFragmentAndItsFreePointExpires)
{
    Hanging(6);
    g_Sim.points[1].velocity = {0.0f, -0.2f, 0.0f};  // a jolt beyond the tension limit
    Sim_Step();
    EXPECT_EQ(g_Sim.broken, 1);
    EXPECT_EQ(sound.CountEvent(3, 3), 1);
    // The fragment: two free points at the old ends' previous positions, joined by a fragment link.
    ASSERT_EQ(g_Sim.linkCount, 1);
    EXPECT_EQ(g_Sim.links[0].fragment, 1);
    // The old link's mirror follows the fragment; the last link then moves into the old slot.
    EXPECT_EQ(link.Count("LinkMoved"), 2);
    EXPECT_EQ(link.events[link.events.size() - 3], (Event{"LinkMoved", 0, 1}));
    ASSERT_EQ(g_Sim.pointCount, 4);
    EXPECT_EQ(g_Sim.points[2].kind, kSimFree);
    EXPECT_EQ(g_Sim.points[3].kind, kSimFree);
    // The anchor and the node lost their only link and disappear in the next step; the fragment falls on.
    Sim_Step();
    EXPECT_EQ(g_Sim.pointCount, 2);
    EXPECT_EQ(g_Sim.points[0].kind, kSimFree);
    EXPECT_EQ(link.Count("PointRemoved"), 2);
    EXPECT_EQ(g_Sim.broken, 1);
}

TEST_F(SimStep, LinksUnderGroundLeaveNoFragment)
{
    SetGround(50.0f);
    Hanging(6);
    g_Sim.points[1].velocity = {0.0f, -0.2f, 0.0f};
    Run(2);
    // It broke in the first step, but with ground above its ends it leaves no fragment.
    EXPECT_EQ(g_Sim.broken, 1);
    EXPECT_EQ(g_Sim.linkCount, 0);
    EXPECT_EQ(link.Count("LinkMoved"), 0);

    // An intact link under ground is buried within five link visits.
    Hanging(3);
    Run(5);
    EXPECT_EQ(g_Sim.linkCount, 0);
    EXPECT_EQ(g_Sim.broken, 1);
    EXPECT_EQ(link.Count("LinkMoved"), 0);
}

TEST_F(SimStep, CableNeitherPushesNorShowsCompression)
{
    Hanging(4, 2.0f);  // one segment of a cable: the shortest cable still has two segments
    ASSERT_EQ(g_Sim.linkCount, 2);
    for (int i = 0; i < g_Sim.pointCount; ++i)
        g_Sim.points[i].velocity = {0.0f, 0.0f, 0.0f};
    g_Sim.points[1].velocity = {0.0f, 0.1f, 0.0f};  // the lower end moves up: both segments slacken
    g_Sim.points[2].velocity = {0.0f, 0.05f, 0.0f};
    Sim_RelaxLinksScalar();
    EXPECT_EQ(g_Sim.points[1].velocity.y, 0.1f);
    EXPECT_EQ(g_Sim.points[2].velocity.y, 0.05f);
    Sim_CheckLinkStrain();
    for (int i = 0; i < g_Sim.linkCount; ++i) {
        EXPECT_EQ(g_Sim.links[i].stressRatio, 0.0f);
        EXPECT_EQ(g_Sim.links[i].stressSign, 1);
    }
}

struct SweepCase {
    int cycles;
    int sweeps;
};

class SimSweeps : public SimStep, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(SimSweeps, LinkTakesPartInItsSweeps)
{
    const float k = 0.2f;
    prototypes.SetLink(2, Material(k, -1.0f, 1.0f, GetParam().cycles, 0.0f, 0.0f));
    ASSERT_TRUE(Sim_Init(&prototypes));
    Hanging(2);
    g_Sim.links[0].restLength -= 0.1f;  // stretched by 0.1 m, at rest
    Sim_RelaxLinksScalar();
    double left = 0.1 * std::pow(1.0 - k, GetParam().sweeps);
    EXPECT_NEAR(g_Sim.points[1].velocity.y, 0.1 - left, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cycles, SimSweeps,
                         ::testing::Values(SweepCase{0, 32}, SweepCase{1, 16}, SweepCase{3, 8}, SweepCase{15, 2},
                                           SweepCase{31, 1}),
                         [](const ::testing::TestParamInfo<SweepCase>& i) {
                             return "Cycles" + std::to_string(i.param.cycles);
                         });

TEST_F(SimStep, CreakWarnsOnceUntilTheStrainEases)
{
    DesignBuilder d;
    d.Point(kSimAnchor, 0.0f, 0.0f, 0.0f);
    d.Point(kSimAnchor, 1.0f, 0.0f, 0.0f);
    d.Link(2, 0, 1);
    Sim_Setup(d.design);
    SimLinkRecord& l = g_Sim.links[0];
    const float length = 1.0f;
    auto strain = [&](float ratio) {
        l.restLength = length - ratio * l.tensionLimit;
        Sim_CheckLinkStrain();
    };
    struct Step {
        float ratio;
        int creaks;
    } steps[] = {{0.85f, 1}, {0.85f, 1}, {0.75f, 1}, {0.85f, 1}, {0.5f, 1}, {0.85f, 2}};
    for (const Step& s : steps) {
        strain(s.ratio);
        EXPECT_EQ(sound.CountEvent(16, 20), s.creaks) << "at " << s.ratio;
    }
    EXPECT_EQ(g_Sim.linkCount, 1);
    EXPECT_NEAR(l.maxStressRatio, 0.85f, 1e-5f);
    EXPECT_EQ(l.maxStressSign, 1);
}

TEST_F(SimStep, FallingPointBouncesAndReportsItsFirstContactOnce)
{
    SetGround(0.0f);
    DesignBuilder d;
    d.Point(kSimPlain, 0.0f, 0.0f, 2.0f);
    d.Point(kSimPlain, 1.0f, 0.0f, 2.0f);
    d.Link(3, 0, 1);
    Sim_Setup(d.design);
    g_Sim.points[0].velocity = {0.0f, -0.5f, 0.0f};
    g_Sim.points[1].velocity = {0.0f, -0.5f, 0.0f};
    Run(200);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(g_Sim.points[i].position.y, 0.0f);
        EXPECT_EQ(g_Sim.points[i].contact, 2);
    }
    EXPECT_EQ(link.dust, 2 + 0);  // one puff per point; the link is too short for dust along it
    EXPECT_EQ(link.shakes, 2);
}

// Runs a heavy vehicle over a generated bridge until it breaks, hashing every point after each step.
std::vector<uint64_t> BreakingRun(SimFixture& f, TestPrototypes& prototypes, bool vector)
{
    FillGameMaterials(prototypes, 0);
    for (int t = 2; t <= 7; ++t)
        prototypes.SetLink(t, Material(0.3f, -400 * kSimLimitScale, 400 * kSimLimitScale, t == 3 ? 1 : 0, 0.1f,
                                       40.0f));
    prototypes.vehicles[1] = BoxVehicle(20000.0f, 10.0f, "truck");
    EXPECT_TRUE(Sim_Init(&prototypes));
    g_Sim.vectorProcessor = vector ? 1 : 0;
    GeneratedBridge g;
    GenerateBridge(g, 8);
    SimLevelSetup setup;
    setup.waterLevel = -10.0f;
    setup.wind = 3.0f;
    setup.phaseTypes = {0};
    setup.objects.push_back(DeckVehicle(g, 1, 0));
    Sim_ReadLevelSetup(setup);
    Sim_SeedRuntimeRand(7);
    Sim_Setup(g.design);
    Sim_StartRun();
    std::vector<uint64_t> hashes;
    for (int s = 0; s < 1500; ++s) {
        Sim_Step();
        uint64_t h = 1469598103934665603ull;
        for (int i = 0; i < g_Sim.pointCount; ++i) {
            const SimPoint& p = g_Sim.points[i];
            uint32_t w[6];
            std::memcpy(w, &p.position, 12);
            std::memcpy(w + 3, &p.velocity, 12);
            for (uint32_t x : w)
                h = (h ^ x) * 1099511628211ull;
        }
        hashes.push_back(h);
    }
    (void)f;
    return hashes;
}

TEST_F(SimStep, ScalarAndVectorRelaxationAgreeBitForBit)
{
    ASSERT_TRUE(Sim_VectorFormAvailable());
    SetGround(-20.0f);
    std::vector<uint64_t> scalar = BreakingRun(*this, prototypes, false);
    int broken = g_Sim.broken;
    std::vector<uint64_t> vector = BreakingRun(*this, prototypes, true);
    EXPECT_GT(broken, 0);
    EXPECT_EQ(g_Sim.broken, broken);
    ASSERT_EQ(scalar.size(), vector.size());
    for (size_t i = 0; i < scalar.size(); ++i)
        ASSERT_EQ(scalar[i], vector[i]) << "first difference after step " << i + 1;
}

} // namespace
} // namespace Trellan::Test
