// Scenery with meshes: the mesh a type shows is chosen once per prototype, plain "pfo" models come from
// "OriginalModels" without shadow or caustics, and names that would leave the data folder load nothing.
#include "Game/Objects/TrxObject.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/Render3DFoundation/CLIndexedMeshInstance.h"

#include <map>
#include <string>

namespace Trellan::Test {
namespace {

class SceneryMeshes : public ::testing::Test {
protected:
    void SetUp() override
    {
        Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
        ASSERT_TRUE(host.StartRenderKernel());
    }
    void TearDown() override { GetObjectPrototypeRegistry().Unload(); }

    static int MeshChildCount(const Qov::Particle& object)
    {
        int count = 0;
        for (int i = 0; i < object.ChildCount(); ++i)
            count += object.ChildAt(i)->GetType() == Qov::Particle::kIndexedMeshInstance ? 1 : 0;
        return count;
    }

    TestHost host;
};

TEST_F(SceneryMeshes, MeshArrayIsChosenOncePerPrototype)
{
    // Over many reloads of the definitions each of the three names comes up, and every copy of one
    // prototype shows that prototype's mesh.
    std::map<std::string, int> seen;
    for (int round = 0; round < 30; ++round)
    {
        LoadDefinitions("version 1.0\n"
                        "Type(rock) { RTType = object; Mesh = \"anchor.im\", \"joint.im\", \"engine.im\"; }\n");
        ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
        TrxObject* first = registry.CreateObject("rock");
        TrxObject* second = registry.CreateObject("rock");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        auto* a = static_cast<TrxSceneObject*>(first);
        auto* b = static_cast<TrxSceneObject*>(second);
        EXPECT_EQ(a->GetMeshName(), b->GetMeshName());
        EXPECT_EQ(MeshChildCount(*a), 1);
        ASSERT_NE(a->GetSceneMesh().GetMesh(), nullptr);
        EXPECT_NE(a->GetSceneMesh().GetMesh(), b->GetSceneMesh().GetMesh());
        ++seen[a->GetMeshName().Text()];
        first->Release();
        second->Release();
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(SceneryMeshes, PfoModelsComeWithoutShadowOrCaustics)
{
    LoadDefinitions("version 1.0\n"
                    "Type(boulder) { RTType = object; Mesh = \"boulder.pfo\"; ShadowMesh = \"anchor.im\"; Caustic = 1; }\n"
                    "Type(block) { RTType = object; Mesh = \"anchor.im\"; Caustic = 1; }\n");
    TrxObject* boulder = GetObjectPrototypeRegistry().CreateObject("boulder");
    ASSERT_NE(boulder, nullptr);
    const MeshObject& mesh = static_cast<TrxSceneObject*>(boulder)->GetSceneMesh();
    ASSERT_NE(dynamic_cast<Qov::CLIndexedMeshInstance*>(mesh.GetMesh()), nullptr);
    EXPECT_EQ(mesh.GetShadowDefinition(), nullptr);
    EXPECT_FALSE(boulder->IsCaustic());
    EXPECT_EQ(MeshChildCount(*boulder), 1);
    EXPECT_GT(mesh.GetMesh()->GetTriangleCount(), 0u);
    boulder->Release();
    TrxObject* block = GetObjectPrototypeRegistry().CreateObject("block");
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->IsCaustic());
    block->Release();
}

TEST_F(SceneryMeshes, NamesLeavingTheDataFolderLoadNothing)
{
    LoadDefinitions("version 1.0\n"
                    "Type(up) { RTType = object; Mesh = \"../Models/anchor.im\"; }\n"
                    "Type(uppfo) { RTType = object; Mesh = \"../OriginalModels/boulder.pfo\"; }\n"
                    "Type(rooted) { RTType = object; Mesh = \"/etc/anchor.im\"; }\n"
                    "Type(missing) { RTType = object; Mesh = \"nothing.pfo\"; }\n");
    for (const char* type : {"up", "uppfo", "rooted", "missing"})
    {
        TrxObject* object = GetObjectPrototypeRegistry().CreateObject(type);
        ASSERT_NE(object, nullptr) << type;
        EXPECT_EQ(static_cast<TrxSceneObject*>(object)->GetSceneMesh().GetMesh(), nullptr) << type;
        EXPECT_EQ(MeshChildCount(*object), 0) << type;
        object->Release();
    }
}

} // namespace
} // namespace Trellan::Test
