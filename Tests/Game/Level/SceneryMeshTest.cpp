// Scenery with meshes: the mesh a type shows is chosen once per prototype, plain "pfo" models come from
// "OriginalModels" without shadow or caustics, and names that would leave the data folder load nothing.
#include "Game/Objects/ShadowObject.h"
#include "Game/Objects/TrxObject.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DFoundation/CLIndexedMeshInstance.h"
#include "Qov/Render3DFoundation/ShadowCaster.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/Texture.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace Trellan::Test {
namespace {

// Builds scenery objects from small text definitions in the shared prototype registry and checks
// the mesh, texture and shadow each ends up with. Both fixtures map "Data" to the test data and
// start the render kernel before definitions load, because creating objects needs both. Tests
// release what they create, and TearDown then unloads the registry while the fixture's host still
// exists, so no prototype carries over into the next test. The second fixture also makes its own
// host the application, so a test can change water, shadows and camera between steps.
class SceneryMeshes : public ::testing::Test {
protected:
    void SetUp() override
    {
        Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without a render kernel.
        ASSERT_TRUE(host.StartRenderKernel());
    }
    void TearDown() override { GetObjectPrototypeRegistry().Unload(); }

    // Counts direct children only, so a mesh hanging deeper in the tree would not show up.
    static int MeshChildCount(const Qov::Particle& object)
    {
        int count = 0;
        for (int i = 0; i < object.ChildCount(); ++i)
            count += object.ChildAt(i)->GetType() == Qov::Particle::kIndexedMeshInstance ? 1 : 0;
        return count;
    }

    // The data's resource database over the build tree's data folder, loading on the calling thread.
    struct DataDatabase {
        // The options are parsed before Init receives them, and yielding is turned off before the
        // database exists, so a texture is already there when a test asks for its name.
        DataDatabase()
        {
            options.Parse("-ResourceCaching=off");
            resources.Init(&options);
            resources.SetYieldToLoader(false);
            const std::string data = QovTest::BesideProgram(QOV_TEST_DATA);
            // parent_path drops the last part of a path, or just the closing slash if there is
            // one: "build/Data/" becomes "build/Data" and then "build".
            database = std::make_unique<Qov::ResourceDatabase>(
                "Data", std::filesystem::path(data).parent_path().parent_path().c_str());
        }
        // Members are destroyed in reverse order: the database goes first, then the resource
        // system, and last the options whose address Init was given.
        Qov::Options options;
        Qov::ResourceSystem resources;
        std::unique_ptr<Qov::ResourceDatabase> database;
    };

    TestHost host;
};

TEST_F(SceneryMeshes, MeshArrayIsChosenOncePerPrototype)
{
    // Over many reloads of the definitions each of the three names comes up, and every copy of one
    // prototype shows that prototype's mesh.
    std::map<std::string, int> seen;
    // If the three names are equally likely, one stays away for all 30 rounds with a chance of 3 *
    // (2/3)^30, about 1.6 in 100,000, so the final count of three is dependable.
    for (int round = 0; round < 30; ++round)
    {
        // Loading again makes a new prototype and with it a new choice; copies of a single
        // prototype would repeat one name in all rounds.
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
        // The copies share the name but not the instance: each object has a mesh of its own.
        EXPECT_NE(a->GetSceneMesh().GetMesh(), b->GetSceneMesh().GetMesh());
        // The key is a std::string copy of the name, so it stays valid after the objects and their
        // prototype are gone.
        ++seen[a->GetMeshName().Text()];
        first->Release();
        second->Release();
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(SceneryMeshes, PfoModelsComeWithoutShadowOrCaustics)
{
    // The boulder asks for both a shadow and caustics, so their absence comes from the kind of
    // model. The block sets the same Caustic key on an "im" mesh and keeps it.
    LoadDefinitions("version 1.0\n"
                    "Type(boulder) { RTType = object; Mesh = \"boulder.pfo\"; ShadowMesh = \"anchor.im\"; Caustic = 1; }\n"
                    "Type(block) { RTType = object; Mesh = \"anchor.im\"; Caustic = 1; }\n");
    TrxObject* boulder = GetObjectPrototypeRegistry().CreateObject("boulder");
    ASSERT_NE(boulder, nullptr);
    const MeshObject& mesh = static_cast<TrxSceneObject*>(boulder)->GetSceneMesh();
    // The cast gives null for a missing mesh as well as for one of another class, so this one
    // check covers both.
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

TEST_F(SceneryMeshes, PfoModelsTakeTheirTextureThroughTheDataDatabase)
{
    // The texture, generated beside the model, is found through the data's resource database; without one
    // the material has only the stand-in every missing texture gets.
    auto textureOf = [](const char* type) {
        // EXPECT is used because ASSERT returns without a value, which a lambda returning a string
        // does not allow. The name is copied before Release, since the texture may go with the
        // object.
        TrxObject* object = GetObjectPrototypeRegistry().CreateObject(type);
        EXPECT_NE(object, nullptr);
        const Qov::IndexedMeshInstance* mesh = static_cast<TrxSceneObject*>(object)->GetSceneMesh().GetMesh();
        EXPECT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetChunkCount(), 1u);
        const Qov::Texture* texture = mesh->GetMaterial(0)->GetTexture(Qov::Material::kDiffuseChannel);
        const std::string name = texture && !texture->GetName().IsNull() ? texture->GetName().Text() : "";
        object->Release();
        return name;
    };
    const char* definitions = "version 1.0\nType(boulder) { RTType = object; Mesh = \"boulder.pfo\"; }\n";
    LoadDefinitions(definitions);
    EXPECT_EQ(textureOf("boulder").find("boulder.texture"), std::string::npos);
    {
        DataDatabase database;
        // The definitions are loaded again because the earlier prototype took its material while
        // there was no database to find the texture in.
        LoadDefinitions(definitions);
        const std::string dressed = textureOf("boulder");
        EXPECT_NE(dressed.find("OriginalModels/boulder.texture"), std::string::npos) << dressed;
        // Unloading inside the block lets the prototypes drop their meshes and textures while the
        // database still exists; TearDown would come too late for that.
        GetObjectPrototypeRegistry().Unload();
    }
    Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
}

TEST_F(SceneryMeshes, MeshTexturesAreFoundBesideTheMeshThroughTheDataDatabase)
{
    // A mesh read straight from its file names its textures by file name: they are the siblings in "Models" of
    // the data's database, for a bridge material and a tree material alike, not the stand-in of a missing one.
    DataDatabase database;
    LoadDefinitions("version 1.0\n"
                    "Type(fence) { RTType = object; Mesh = \"fence.im\"; }\n"
                    "Type(oak) { RTType = object; Mesh = \"oak.im\"; }\n");
    const struct {
        const char* type;
        uint32_t chunk;
        const char* texture;
    } cases[] = {{"fence", 0, "Models/planks.tga"},
                 {"oak", 0, "Models/oakbark.texture"},
                 {"oak", 1, "Models/oakleaves.texture"}};
    for (const auto& c : cases)
    {
        TrxObject* object = GetObjectPrototypeRegistry().CreateObject(c.type);
        ASSERT_NE(object, nullptr) << c.type;
        const Qov::IndexedMeshInstance* mesh = static_cast<TrxSceneObject*>(object)->GetSceneMesh().GetMesh();
        ASSERT_NE(mesh, nullptr) << c.type;
        // Guards the index used below: chunk 1 of the oak needs a mesh with at least two chunks.
        ASSERT_GT(mesh->GetChunkCount(), c.chunk) << c.type;
        const Qov::Texture* texture = mesh->GetMaterial(c.chunk)->GetTexture(Qov::Material::kDiffuseChannel);
        const std::string name = texture && !texture->GetName().IsNull() ? texture->GetName().Text() : "";
        // Looks for the name as a part of the whole, so a folder or database prefix in front of
        // "Models" does not matter.
        EXPECT_NE(name.find(c.texture), std::string::npos) << c.type << " chunk " << c.chunk << ": " << name;
        object->Release();
    }
    // The database is a local and is destroyed before TearDown runs, so the registry has to let go
    // of its resources here.
    GetObjectPrototypeRegistry().Unload();
    Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
}

TEST_F(SceneryMeshes, NamesLeavingTheDataFolderLoadNothing)
{
    // Followed literally from "Models", the first name would reach the same anchor.im that other
    // tests load, so it is the form of the name that is refused. The last type has a proper name
    // but no file.
    LoadDefinitions("version 1.0\n"
                    "Type(up) { RTType = object; Mesh = \"../Models/anchor.im\"; }\n"
                    "Type(uppfo) { RTType = object; Mesh = \"../OriginalModels/boulder.pfo\"; }\n"
                    "Type(rooted) { RTType = object; Mesh = \"/etc/anchor.im\"; }\n"
                    "Type(missing) { RTType = object; Mesh = \"nothing.pfo\"; }\n");
    for (const char* type : {"up", "uppfo", "rooted", "missing"})
    {
        TrxObject* object = GetObjectPrototypeRegistry().CreateObject(type);
        // The object is still created in every case; only its mesh is left out.
        ASSERT_NE(object, nullptr) << type;
        EXPECT_EQ(static_cast<TrxSceneObject*>(object)->GetSceneMesh().GetMesh(), nullptr) << type;
        EXPECT_EQ(MeshChildCount(*object), 0) << type;
        object->Release();
    }
}

// The application's water, shadows switch and camera, as the test sets them.
class ShadowHost : public TestHost {
public:
    // The level is written even when there is no water, so a caller has to go by the returned flag
    // and not by the value.
    bool GetWaterLevel(float& level) const override
    {
        level = water;
        return hasWater;
    }
    bool AreShadowsOn() const override { return shadowsOn; }
    bool IsCameraUnderWater() const override { return underWater; }
    bool hasWater = false, shadowsOn = true, underWater = false;
    float water = 0.0f;
};

class SceneryShadows : public ::testing::Test {
protected:
    void SetUp() override
    {
        Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
        ASSERT_TRUE(host.StartRenderKernel());
        LoadDefinitions("version 1.0\n"
                        "Type(block) { RTType = object; Mesh = \"anchor.im\"; ShadowMesh = \"anchor.im\"; }\n"
                        "Type(raised) { RTType = object; Mesh = \"anchor.im\"; ShadowMesh = \"joint.im\"; "
                        "ShadowOffset = -0.5; }\n"
                        "Type(bare) { RTType = object; Mesh = \"anchor.im\"; ShadowMesh = \"nothing.im\"; }\n");
        // Set before any object is made, because a shadow takes the water into account when its
        // object is created.
        TrxObject::SetApplication(&host);
    }
    void TearDown() override { GetObjectPrototypeRegistry().Unload(); }

    TrxSceneObject* Make(const char* type)
    {
        // A null result stays null through the cast, so callers check it before use. The caller
        // owns the reference and releases it.
        return static_cast<TrxSceneObject*>(GetObjectPrototypeRegistry().CreateObject(type));
    }

    ShadowHost host;
};

TEST_F(SceneryShadows, HeightIsTheShadowMeshsLowestPointRaisedToTheWater)
{
    TrxSceneObject* below = Make("block");
    ASSERT_NE(below, nullptr);
    ShadowObject* shadow = below->GetSceneMesh().GetShadow();
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(shadow->GetCaster(), nullptr);
    const Qov::IndexedMeshInstance* mesh = below->GetSceneMesh().GetMesh();
    // A shadow mesh that is the mesh is the one loaded definition.
    EXPECT_EQ(below->GetSceneMesh().GetShadowDefinition(), MeshObject::LoadMeshResource("anchor.im"));
    // The lowest point is the bottom of the bounding sphere: a centre at z 1 with radius 3 gives
    // -2.
    const float lowest = mesh->GetMeshCentre().z - mesh->GetMeshRadius();
    EXPECT_FLOAT_EQ(shadow->GetShadowHeight(), lowest);
    below->Release();
    // The same type loaded while the water stands above that point.
    host.hasWater = true;
    // Two units above the lowest point, so the water is the higher of the two and sets the height:
    // with a lowest point of -2, the shadow lies at 0.
    host.water = lowest + 2.0f;
    // The first prototype was loaded without water, so it is dropped and the type loaded anew with
    // the water in place.
    GetObjectPrototypeRegistry().Unload();
    LoadDefinitions("version 1.0\nType(block) { RTType = object; Mesh = \"anchor.im\"; ShadowMesh = \"anchor.im\"; }\n");
    TrxObject::SetApplication(&host);
    TrxSceneObject* drowned = Make("block");
    ASSERT_NE(drowned, nullptr);
    EXPECT_FLOAT_EQ(drowned->GetSceneMesh().GetShadow()->GetShadowHeight(), lowest + 2.0f);
    drowned->Release();
}

TEST_F(SceneryShadows, SmallMovesChangeNothingAndTheOffsetFollowsTheObject)
{
    TrxSceneObject* object = Make("raised");
    ASSERT_NE(object, nullptr);
    ShadowObject* shadow = object->GetSceneMesh().GetShadow();
    ASSERT_NE(shadow, nullptr);
    EXPECT_FLOAT_EQ(shadow->GetOffset(), -0.5f);
    // The height is the object's z plus the offset: 3.0 - 0.5 = 2.5.
    object->SetPosition(Qov::Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(shadow->GetShadowHeight(), 2.5f);
    // Cleared so that the next check shows the effect of the following move alone.
    shadow->GetCaster()->SetDirty(false);
    // No axis moves by more than about 0.01, which is too little to count: the height stays at 2.5
    // and does not become 2.51.
    object->SetPosition(Qov::Vector3(1.01f, 1.995f, 3.01f));
    EXPECT_FALSE(shadow->GetCaster()->IsDirty());
    EXPECT_FLOAT_EQ(shadow->GetShadowHeight(), 2.5f);
    object->SetPosition(Qov::Vector3(1.0f, 2.0f, 5.0f));
    EXPECT_TRUE(shadow->GetCaster()->IsDirty());
    EXPECT_FLOAT_EQ(shadow->GetShadowHeight(), 4.5f);
    // The water is a floor for the offset height too.
    host.hasWater = true;
    host.water = 10.0f;
    // Changing the host's fields notifies nobody, so the object has to move for the height to be
    // worked out again. 6.0 - 0.5 = 5.5 lies below the water at 10, so the water wins.
    object->SetPosition(Qov::Vector3(1.0f, 2.0f, 6.0f));
    EXPECT_FLOAT_EQ(shadow->GetShadowHeight(), 10.0f);
    object->Release();

    // Without an offset moving never changes the height.
    TrxSceneObject* plain = Make("block");
    ASSERT_NE(plain, nullptr);
    const float height = plain->GetSceneMesh().GetShadow()->GetShadowHeight();
    plain->SetPosition(Qov::Vector3(0.0f, 0.0f, 40.0f));
    EXPECT_FLOAT_EQ(plain->GetSceneMesh().GetShadow()->GetShadowHeight(), height);
    plain->Release();
}

TEST_F(SceneryShadows, OnlyAGivenOffsetIsSavedAndReadBack)
{
    TrxSceneObject* raised = Make("raised");
    TrxSceneObject* plain = Make("block");
    ASSERT_NE(raised, nullptr);
    ASSERT_NE(plain, nullptr);
    Qov::ConfigNode savedRaised, savedPlain;
    raised->Save(savedRaised);
    plain->Save(savedPlain);
    const Qov::ConfigNode* offset = savedRaised.FindChild(Qov::PooledString("ShadowOffset").Handle());
    // A key that is not there comes back as an empty node and not as null, so presence is tested
    // with IsEmpty.
    ASSERT_FALSE(offset->IsEmpty());
    float value = 0.0f;
    offset->GetFloat(value);
    EXPECT_FLOAT_EQ(value, -0.5f);
    EXPECT_TRUE(savedPlain.FindChild(Qov::PooledString("ShadowOffset").Handle())->IsEmpty());
    // The saved node read into a plain copy gives it the offset, kept above the water of its level.
    Level level(&host);
    // The host still reports no water, so the floor of 1.0 can only come from this level; at z 0
    // the offset alone would give -0.5.
    level.WaterLevel = 1.0f;
    plain->SetLevel(&level);
    ASSERT_TRUE(plain->Load(savedRaised));
    EXPECT_FLOAT_EQ(plain->GetSceneMesh().GetShadow()->GetOffset(), -0.5f);
    EXPECT_FLOAT_EQ(plain->GetSceneMesh().GetShadow()->GetShadowHeight(), 1.0f);
    // The level is a local of this test, so the object lets go of it while it still exists.
    plain->SetLevel(nullptr);
    raised->Release();
    plain->Release();
}

TEST_F(SceneryShadows, NotInViewWithShadowsOffOrUnderWaterAndFollowsTheObjectsParent)
{
    TrxSceneObject* object = Make("block");
    ASSERT_NE(object, nullptr);
    ShadowObject* shadow = object->GetSceneMesh().GetShadow();
    host.shadowsOn = false;
    EXPECT_FALSE(shadow->IsInView(nullptr));
    host.shadowsOn = true;
    // Shadows are back on by now, so the camera under water must be enough by itself to hide the
    // shadow.
    host.underWater = true;
    EXPECT_FALSE(shadow->IsInView(nullptr));
    host.underWater = false;

    Qov::Particle* root = new Qov::Particle;
    object->AttachToParent(root);
    // The shadow hangs beside its object under the same parent, not below it, so attaching, hiding
    // and detaching must each be passed on to it.
    EXPECT_EQ(shadow->GetParent(), root);
    object->SetVisible(false);
    EXPECT_FALSE(shadow->IsVisible());
    object->DetachFromParent(root);
    EXPECT_EQ(shadow->GetParent(), nullptr);
    root->Release();
    object->Release();

    // A shadow mesh that does not load leaves the object without mesh child or shadow.
    TrxSceneObject* bare = Make("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetSceneMesh().GetShadow(), nullptr);
    bare->Release();
}

TEST_F(SceneryShadows, OnlyTheSunReachesTheShadowAndLightChangesReachBoth)
{
    TrxSceneObject* object = Make("block");
    ASSERT_NE(object, nullptr);
    // The getter returns a const reference, but the object itself was not created const, so
    // changing the mesh through the cast is allowed.
    MeshObject& mesh = const_cast<MeshObject&>(object->GetSceneMesh());
    Qov::ShadowCaster* caster = mesh.GetShadow()->GetCaster();
    auto* sun = new Qov::Light;
    // The two lights differ in nothing but their names, so it is the name that lets the sun reach
    // the shadow caster and keeps the lamp out.
    sun->SetName(Qov::PooledString("MainSunLight"));
    auto* lamp = new Qov::Light;
    lamp->SetName(Qov::PooledString("Lamp"));
    mesh.AddLight(sun);
    mesh.AddLight(lamp);
    EXPECT_TRUE(mesh.GetMesh()->HasLight(sun));
    EXPECT_TRUE(mesh.GetMesh()->HasLight(lamp));
    EXPECT_TRUE(caster->HasLight(sun));
    EXPECT_FALSE(caster->HasLight(lamp));
    // Both flags are cleared first, since adding the lights may already have set them; what is set
    // afterwards comes from LightsChanged.
    mesh.GetMesh()->SetDirty(false);
    caster->SetDirty(false);
    mesh.LightsChanged();
    EXPECT_TRUE(mesh.GetMesh()->IsDirty());
    EXPECT_TRUE(caster->IsDirty());
    mesh.RemoveLight(sun);
    mesh.RemoveLight(lamp);
    EXPECT_FALSE(caster->HasLight(sun));
    EXPECT_FALSE(mesh.GetMesh()->HasLight(lamp));
    object->Release();
    // The test still holds the reference that new gave it for each light, and gives it up once the
    // object is gone.
    sun->Release();
    lamp->Release();
}

} // namespace
} // namespace Trellan::Test
