// The design's cost, its material stock, the change checksum and the score of a passed test.
#include "DesignFixture.h"

#include <cmath>
#include <limits>

namespace Trellan::Test {
namespace {

// The score is 5000 * (1 - stress) + 5000 * (1 - cost / budget) - 0.5, rounded to the nearest
// integer with ties to even. Both ratios are first held between 0 and 1. For stress 0.5 and a
// quarter of the budget that is 2500 + 3750 - 0.5 = 6249.5, which gives 6250.
TEST(LevelScore, HalfForACheapBridgeHalfForALightlyStressedOne)
{
    // NaN counts as 0 for both stress and cost, so that row earns the full 10000.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float stress, cost;
        int32_t budget, want;
    } cases[] = {
        {0.5f, 25000.0f, 100000, 6250},   // v = 6249.5, ties to even
        {1.0f, 100000.0f, 100000, 0},     // v = -0.5
        {1.0f, 150000.0f, 100000, 0},     // over budget counts as the full budget
        {0.0f, 150000.0f, 100000, 5000},  // v = 4999.5
        {0.0f, 123.0f, 0, 10000},         // no budget: the cost does not count
        {0.0f, 0.0f, 100000, 10000},
        {3.0f, 0.0f, 100000, 5000},       // stress above 1 counts as 1
        {-1.0f, 0.0f, 100000, 10000},
        {nan, nan, 100000, 10000},
        {0.25f, 50000.0f, 100000, 6250},  // v = 6249.5 again
        {0.2f, 30000.0f, 100000, 7500},   // v = 7499.5 → 7500
        {0.3f, 30000.0f, 100000, 7000},   // v = 6999.5 → 7000
        {0.0f, -5.0f, 100000, 10000},
        {0.12345f, 0.0f, 0, 9382},        // v = 9382.25: the half taken off decides it (9383 without)
    };
    for (const Case& c : cases)
        EXPECT_EQ(Level::ScoreFor(c.stress, c.cost, c.budget), c.want)
            << c.stress << " " << c.cost << " " << c.budget;
}

TEST_F(DesignFixture, CostSumsEveryCommittedLinkAndTheVisiblePendingOnes)
{
    Load(P(0, 0, 0) + P(4, 0, 0) + P(4, 0, 3), L(1, 2, "steel") + L(2, 3, "iron"));
    Link(1)->SetVisible(false);  // hidden committed links still count
    // Cost is length times the material's unit price: 4 units of steel at 100 and 3 of iron at 80
    // make 640.
    EXPECT_FLOAT_EQ(level->SumLinkCost(), 4 * 100.0f + 3 * 80.0f);
    EXPECT_FLOAT_EQ(level->SumNewLinkCost(), 0.0f);

    TrxLinkBase* shown = Drag(1, {0, 0, 0}, {0, 0, 5});
    TrxLinkBase* hidden = Drag(1, {4, 0, 3}, {8, 0, 3});
    ASSERT_TRUE(shown && hidden);
    hidden->SetVisible(false);
    // Only the visible pending link counts here, 5 units at 100. The committed sum below stays at
    // 640, so pending links never enter it.
    EXPECT_FLOAT_EQ(level->SumNewLinkCost(), 5 * 100.0f);
    EXPECT_FLOAT_EQ(level->SumLinkCost(), 640.0f);
}

TEST_F(DesignFixture, MaterialStockCountsCommittedAndVisiblePendingLinks)
{
    Load(P(0, 0, 0) + P(4, 0, 0) + P(8, 0, 0), L(1, 2, "steel") + L(2, 3, "steel") + L(1, 3, "oddity"));
    // The limit is inclusive: two loaded steel links and one pending make 3 and still pass, and a
    // fourth visible one breaks it.
    level->MaxMaterials[1] = 3;
    TrxLinkBase* third = Drag(1, {0, 0, 0}, {0, 0, 4});
    ASSERT_NE(third, nullptr);
    int32_t counts[kMaterialCount] = {};
    level->CountLinksByMaterial(counts);
    EXPECT_EQ(counts[1], 3);
    EXPECT_EQ(counts[0] + counts[2] + counts[3] + counts[4] + counts[5], 0) << "SimType 9 has no counter";
    EXPECT_TRUE(level->IsWithinMaterialLimits());

    TrxLinkBase* fourth = Drag(1, {8, 0, 0}, {8, 0, 4});
    EXPECT_FALSE(level->IsWithinMaterialLimits());
    // Hiding the pending link takes it out of the count at once, without a commit or a discard.
    fourth->SetVisible(false);
    EXPECT_TRUE(level->IsWithinMaterialLimits());

    int32_t limits[kMaterialCount];
    level->GetMaterialLimits(limits);
    EXPECT_EQ(limits[1], 3);
    // The test sets no limit for material 5, and it reads as 10000.
    EXPECT_EQ(limits[5], 10000);
    // Type 13 is counted under index 1, the same counter as steel.
    EXPECT_EQ(MaterialIndexOf(13), 1);
}

TEST_F(DesignFixture, ChecksumFollowsTheDesignArchitectAndScoreOnly)
{
    Load(P(0, 0, 0, "Anchor") + P(4, 0, 0), L(1, 2));
    // Stands in for a save: IsUnchangedSinceSave compares the current checksum with this stored
    // one.
    level->savedChecksum = level->ComputeChecksum();
    EXPECT_TRUE(level->IsUnchangedSinceSave());

    level->WaterLevel = 3.0f;
    level->skyName = "night";
    level->Budget = 5;
    EXPECT_TRUE(level->IsUnchangedSinceSave()) << "settings outside the design do not count";

    // Each undo puts back the exact old value, so the checksum must return to the saved one. It
    // depends on the values alone, not on how often they were set, and every change is tested by
    // itself.
    struct Change {
        const char* what;
        std::function<void()> apply, undo;
    } changes[] = {
        {"point moved", [&] { Point(2)->SetPosition({4, 0, 1}); }, [&] { Point(2)->SetPosition({4, 0, 0}); }},
        {"architect", [&] { level->Architect = "Ann"; }, [&] { level->Architect.Clear(); }},
        {"score", [&] { level->Score = 10; }, [&] { level->Score = 0; }},
        {"point kind", [&] { Point(2)->SetKind(TrxPoint::kCable); }, [&] { Point(2)->SetKind(TrxPoint::kPlain); }},
    };
    for (const Change& c : changes)
    {
        c.apply();
        EXPECT_FALSE(level->IsUnchangedSinceSave()) << c.what;
        c.undo();
        EXPECT_TRUE(level->IsUnchangedSinceSave()) << c.what;
    }
}

} // namespace
} // namespace Trellan::Test
