// The terrain object over a terrain resource kind the test registers ("*.terrain.txt"): the definition's
// "Manager" loads and sets up the terrain below the prototype, copies carry none, and taking the object down
// lets the terrain go.
#include "Game/Objects/TrxTerrainObject.h"
#include "LevelTestSupport.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/Terrain.h"

#include <string>

namespace Trellan::Test {
namespace {

// What the last set-up was given, and what it answered.
struct SetupSeen {
    Qov::ResourceDatabase* database = nullptr;
    Qov::Particle* owner = nullptr;
    Qov::Camera* camera = nullptr;
    int calls = 0;
};
SetupSeen g_setup;

class TestTerrain : public Qov::Terrain {
public:
    explicit TestTerrain(bool shows) : shows(shows) {}
    bool Init(Qov::ResourceDatabase* database, Qov::Particle*, Qov::Particle* owner, Qov::Camera* camera) override
    {
        g_setup.database = database;
        g_setup.owner = owner;
        g_setup.camera = camera;
        ++g_setup.calls;
        return shows;
    }

private:
    bool shows;
};

// A file saying "broken" does not load; one saying "hidden" loads a terrain that cannot be shown.
class TestTerrainResource : public Qov::TerrainResource {
public:
    using TerrainResource::TerrainResource;
    ~TestTerrainResource() override { delete terrain; }
    int LoadText(int, char* path) override
    {
        char qualified[kMaxLoadPath];
        GetDatabase()->Qualify(qualified, kMaxLoadPath, path);
        Qov::File file;
        char line[64] = {};
        if (file.Open(qualified, Qov::kFileReadDetect) != Qov::kFileOk)
            return Qov::RES_FAILED_TO_LOAD;
        file.ReadText(line, sizeof line);
        const std::string text = line;
        if (text.find("broken") != std::string::npos)
            return Qov::RES_FAILED_TO_LOAD;
        terrain = new TestTerrain(text.find("hidden") == std::string::npos);
        return Qov::RES_OK;
    }
    Qov::Terrain* GetTerrain() override { return terrain; }
    Qov::PooledString GetRenderCacheName() const override { return Qov::PooledString(); }
    float GetRenderCacheOrder() const override { return 0.0f; }

private:
    TestTerrain* terrain = nullptr;
};

class CameraHost : public TestHost {
public:
    Qov::Camera* GetMainCameraNode() override { return camera; }
    Qov::Camera* camera = reinterpret_cast<Qov::Camera*>(&g_setup);  // only compared
};

class TerrainObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.Write("Data/Models/hills.terrain.txt", "fine\n");
        folder.Write("Data/Models/cliff.terrain.txt", "broken\n");
        folder.Write("Data/Models/fog.terrain.txt", "hidden\n");
        options.Parse("-ResourceCaching=off");
        resources.Init(&options);
        resources.SetYieldToLoader(false);
        ASSERT_TRUE(host.StartRenderKernel());
        // The kind joins the plugin system the program's plugins are in.
        static Qov::PluginSystem* plugins = [] {
            Qov::PluginSystem* system = Qov::PluginSystem::Acquire();
            Qov::RegisterResourceTypeOnce<Qov::ResourceType<TestTerrainResource>>(
                Qov::PluginEntries::Render3DFoundation_terrain_txt);
            return system;
        }();
        (void)plugins;
        // The database finds its files' kinds when it is made.
        database = new Qov::ResourceDatabase("Data", folder.Path().c_str());
        g_setup = SetupSeen();
        LoadDefinitions("version 1.0\n"
                        "Type(hills) { RTType = terrain; Manager = \"hills.terrain\"; }\n"
                        "Type(cliff) { RTType = terrain; Manager = \"cliff.terrain\"; }\n"
                        "Type(fog) { RTType = terrain; Manager = \"fog.terrain\"; }\n"
                        "Type(away) { RTType = terrain; Manager = \"../Models/hills.terrain\"; }\n"
                        "Type(plain) { RTType = terrain; }\n");
        // Loading definitions forgets the application.
        TrxObject::SetApplication(&host);
    }
    void TearDown() override
    {
        GetObjectPrototypeRegistry().Unload();
        TrxObject::SetApplication(nullptr);
        delete database;
    }

    QovTest::TempFolder folder;
    Qov::Options options;
    Qov::ResourceSystem resources;
    Qov::ResourceDatabase* database = nullptr;
    CameraHost host;
};

TEST_F(TerrainObject, ThePrototypeSetsUpItsTerrainAndCopiesCarryNone)
{


    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    TrxObject* copy = registry.CreateObject("hills");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(g_setup.calls, 1);
    EXPECT_EQ(g_setup.database, database);
    EXPECT_EQ(g_setup.camera, host.camera);
    ASSERT_NE(g_setup.owner, nullptr);
    auto* prototype = static_cast<TrxTerrainObject*>(g_setup.owner);
    EXPECT_NE(prototype, copy);
    EXPECT_NE(prototype->GetTerrain(), nullptr);
    EXPECT_EQ(static_cast<TrxTerrainObject*>(copy)->GetTerrain(), nullptr);

    // The position is the level file's, and saved back.
    Qov::ConfigParser parser;
    ParseText(parser, "version 1.0\nNode(hills) { Position = 1, 2, 3; }\n");
    ASSERT_TRUE(copy->Load(*parser.GetRoot()->GetChild(0)));
    Qov::ConfigNode saved;
    copy->Save(saved);
    Qov::Vector3 p;
    saved.FindChild(Qov::PooledString("Position").Handle())->GetFloat3(p);
    EXPECT_EQ(p, Qov::Vector3(1.0f, 2.0f, 3.0f));
    copy->Release();

    // Taking the prototype down lets the terrain go: its resource is no longer in use.
    Qov::Resource* resource = database->Get("Models/hills.terrain", 2);
    ASSERT_NE(resource, nullptr);
    const int uses = resource->GetUseCount();
    prototype->StopSounds(2500);
    EXPECT_EQ(prototype->GetTerrain(), nullptr);
    EXPECT_EQ(resource->GetUseCount(), uses - 1);
    Qov::ReleaseResourceUse(resource);

    // Without "Manager" there is nothing to set up.
    TrxObject* plain = registry.CreateObject("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(g_setup.calls, 1);
    plain->Release();
}

TEST_F(TerrainObject, TerrainsThatDoNotLoadOrShowRefuseTheType)
{
    // A file that does not load, a terrain whose set-up fails, a name leaving the data folder.
    for (const char* type : {"cliff", "fog", "away"})
        EXPECT_EQ(GetObjectPrototypeRegistry().CreateObject(type), nullptr) << type;
    EXPECT_EQ(g_setup.calls, 1) << "only the loaded one was set up";
}

} // namespace
} // namespace Trellan::Test
