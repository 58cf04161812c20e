// The scenery of the sample levels: every "Scene" object of each level loads with its mesh (the rocks, the
// house, the trees, the crane and the boat with their shadow meshes, the boulder as a plain model), and the
// boat follows its track up the river and back; the meadow on the banks of Crossing and Sag is grass alone, a
// patch on each bank; the river is the level's water object. Tremor adds its valley's heat haze and the spawner of
// its ferries. Every level stands on its ground (the height map built into chunks); Crossing's field scenery (fences,
// posts, stones, lamp poles) is grouped scenery, and the oaks on the banks are not.
#include "Game/Level/Level.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Objects/TrxSpawner.h"
#include "Game/Render/BatchChunk.h"
#include "Game/Render/GrassManager.h"
#include "Game/World/TrxHeightMap.h"
#include "Game/World/TrxTextureProjector.h"
#include "Game/World/TrxWater.h"
#include "Qov/Render3DFoundation/GroupedIndexedMesh.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <map>
#include <vector>
#include <string>

namespace Trellan::Test {
namespace {

using SampleScenery = BuildDataTest<::testing::TestWithParam<const char*>>;
using SampleCausticScenery = BuildDataTest<::testing::Test>;

TEST_P(SampleScenery, SceneObjectsLoadWithMeshesAndTheBoatFollowsItsTrack)
{
    Level level(&host);
    ASSERT_TRUE(level.Load("", "Samples", GetParam())) << level.GetLastError();
    std::map<std::string, int> types;
    TrxSceneObject* boat = nullptr;
    int grounds = 0;
    for (TrxObject* object : level.sceneObjects)
    {
        // Tremor's ferries come from a spawner: nothing of its own to show.
        if (dynamic_cast<TrxSpawner*>(object))
        {
            ++types[object->GetTypeName().Text()];
            continue;
        }
        if (auto* ground = dynamic_cast<TrxHeightMap*>(object))
        {
            ++grounds;
            EXPECT_TRUE(ground->HasChunks());
            continue;
        }
        // The river: its surface between the banks, 26 tiles of 100 m along the valley, past the landscape's ends.
        if (auto* water = dynamic_cast<TrxWater*>(object))
        {
            ++types[object->GetTypeName().Text()];
            ASSERT_NE(water->GetSurface(), nullptr);
            EXPECT_EQ(water->GetSurface()->GetTileCount(), 26);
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
        // The plain model, the quay lamp, the river-bed rock, the haze sheet, the oaks and the field scenery cast no
        // shadow.
        const std::string type = object->GetTypeName().Text();
        const bool field = type == "fencesection" || type == "markerpost" || type == "fieldstone" || type == "lamppole";
        const bool shadowed = type != "boulder" && type != "quaylamp" && type != "riverbedrock" && type != "HazeBand" &&
                              type != "bankoak" && !field;
        // The field scenery's meshes are the kind a mesh group draws; every other mesh draws itself. A grouped
        // mesh joins its slice's group exactly when every chunk is a batch chunk, whatever the display: here the
        // null display compiles no programs, so the bridge materials fall back to kinds whose chunks draw alone,
        // while under OpenGL they batch (qovtool.GroupedSceneryGl).
        const auto* grouped = dynamic_cast<const Qov::GroupedIndexedMesh*>(scenery->GetSceneMesh().GetMesh());
        EXPECT_EQ(grouped != nullptr, field) << type;
        if (grouped)
        {
            bool batches = grouped->GetChunkCount() > 0;
            for (uint32_t j = 0; j < grouped->GetChunkCount(); ++j)
                batches = batches && dynamic_cast<const BatchChunk*>(grouped->GetChunk(j)) != nullptr;
            EXPECT_EQ(grouped->GetGroup() != nullptr, batches) << type;
        }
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
    // Tremor has heat haze over the valley and ferries coming down the river.
    if (std::string(GetParam()) == "Tremor")
    {
        expected["HazeBand"] = 1;
        expected["ferryspawner"] = 1;
    }
    expected["bankoak"] = 2;
    if (std::string(GetParam()) == "Crossing")
    {
        expected["bankoak"] = 3;
        expected["fencesection"] = 23;
        expected["markerpost"] = 6;
        expected["fieldstone"] = 4;
        expected["lamppole"] = 2;
        EXPECT_FALSE(level.meshGroups.empty());
    }
    EXPECT_EQ(grounds, 1);
    const bool meadow = std::string(GetParam()) != "Tremor";
    // Tremor's river bed has a rock that takes the caustics.
    if (!meadow)
        expected["riverbedrock"] = 1;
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

// Caustic-flagged scenery is a receiver of the level's caustic projector while the level holds it; Tremor's
// caustic file (an orbit, a scroll) is read by the level's name.
TEST_F(SampleCausticScenery, CausticSceneryBecomesAReceiverOfTheLevelsProjector)
{
    Level level(&host);
    ASSERT_TRUE(level.Load("", "Samples", "Tremor")) << level.GetLastError();
    std::vector<Qov::TriangleGeometry*> caustic;
    for (TrxObject* object : level.sceneObjects)
        if (object->IsCaustic())
            if (auto* scenery = dynamic_cast<TrxSceneObject*>(object))
                caustic.push_back(scenery->GetSceneMesh().GetMesh());
    ASSERT_EQ(caustic.size(), 1u);
    EXPECT_EQ(level.causticProjector->GetReceivers(), caustic);
    EXPECT_TRUE(level.causticProjector->IsOrbitOn());
    EXPECT_TRUE(level.causticProjector->IsScrollOn());
    level.ClearScenery();
    EXPECT_TRUE(level.causticProjector->GetReceivers().empty());
}

// An object that fails to load leaves no receiver behind: the projector would keep a pointer into a freed mesh.
TEST_F(SampleCausticScenery, ACausticObjectThatFailsToLoadIsNoReceiver)
{
    QovTest::TempFolder folder;
    folder.Write("rock.level", "version 1.0\nLevel { }\n"
                               "Points { Node(riverbedrock) { Position = 0.0, 0.0, -4.0; } }\n");
    Level level(&host);
    EXPECT_FALSE(level.LoadFile(folder.Path("rock.level").c_str(), "Samples", "rock"));
    EXPECT_NE(level.GetLastError().find("riverbedrock"), std::string::npos) << level.GetLastError();
    EXPECT_TRUE(level.causticProjector->GetReceivers().empty());
}

} // namespace
} // namespace Trellan::Test
