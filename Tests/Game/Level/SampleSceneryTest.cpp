// The scenery of the sample levels: every "Scene" object of each level loads with its mesh (the rocks, the
// house, the trees, the crane and the boat with their shadow meshes, the boulder as a plain model), and the
// boat follows its track up the river and back; the meadow on the banks of Crossing and Sag is grass alone, a
// patch on each bank; the river is the level's water object.
#include "Game/Level/Level.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Render/GrassManager.h"
#include "Game/World/TrxWater.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"

#include <map>
#include <string>

namespace Trellan::Test {
namespace {

using SampleScenery = BuildDataTest<::testing::TestWithParam<const char*>>;

TEST_P(SampleScenery, SceneObjectsLoadWithMeshesAndTheBoatFollowsItsTrack)
{
    Level level(&host);
    ASSERT_TRUE(level.Load("", "Samples", GetParam())) << level.GetLastError();
    std::map<std::string, int> types;
    TrxSceneObject* boat = nullptr;
    for (TrxObject* object : level.sceneObjects)
    {
        // The river: its surface between the banks, six tiles along the valley.
        if (auto* water = dynamic_cast<TrxWater*>(object))
        {
            ++types[object->GetTypeName().Text()];
            ASSERT_NE(water->GetSurface(), nullptr);
            EXPECT_EQ(water->GetSurface()->GetTileCount(), 6);
            EXPECT_EQ(water->GetOutlineCount(), 1);
            continue;
        }
        auto* scenery = dynamic_cast<TrxSceneObject*>(object);
        ASSERT_NE(scenery, nullptr) << object->GetTypeName().Text();
        ++types[object->GetTypeName().Text()];
        if (scenery->GetMeshName().IsEmpty())
        {
            EXPECT_FALSE(scenery->GetGrassModel().IsEmpty()) << object->GetTypeName().Text();
            continue;
        }
        EXPECT_NE(scenery->GetSceneMesh().GetMesh(), nullptr) << object->GetTypeName().Text();
        // The plain model and the quay lamp cast no shadow.
        const std::string type = object->GetTypeName().Text();
        const bool shadowed = type != "boulder" && type != "quaylamp";
        EXPECT_EQ(scenery->GetSceneMesh().GetShadowDefinition() != nullptr, shadowed) << object->GetTypeName().Text();
        if (std::string(object->GetTypeName().Text()) == "workboat")
            boat = scenery;
    }
    std::map<std::string, int> expected = {{"bankpine", 3},    {"bankrock", 2},  {"boulder", 1},
                                           {"keeperhouse", 1}, {"quaycrane", 1}, {"workboat", 1},
                                           {"water", 1}};
    // Sag's quay has a lamp.
    if (std::string(GetParam()) == "Sag")
        expected["quaylamp"] = 1;
    const bool meadow = std::string(GetParam()) != "Tremor";
    if (meadow)
        expected["bankmeadow"] = 1;
    EXPECT_EQ(types, expected);
    EXPECT_EQ(level.grassManager->GetPatches().size(), meadow ? 2u : 0u);
    ASSERT_NE(boat, nullptr);
    ASSERT_TRUE(boat->IsOnPath());
    // Keys 0 at time 0 and 80 m up the river at half time, wrapping back over 60 s; origin (24, -40, -15).
    const struct {
        float at;
        float y;
    } checks[] = {{15.0f, -40.0f + 40.0f}, {20.0f, -40.0f + 80.0f * (20.0f / 30.0f)}, {45.0f, -40.0f + 40.0f}};
    float time = 0.0f;
    for (const auto& c : checks)
    {
        while (time + 0.0025f < c.at)
        {
            boat->Update(0.02f);
            time += 0.02f;
        }
        EXPECT_NEAR(boat->GetPosition().x, 24.0f, 1e-4f);
        EXPECT_NEAR(boat->GetPosition().y, c.y, 0.05f) << "at " << time << " s";
        EXPECT_NEAR(boat->GetPosition().z, -15.0f, 1e-4f);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SampleScenery, ::testing::Values("Crossing", "Tremor", "Sag"));

} // namespace
} // namespace Trellan::Test
