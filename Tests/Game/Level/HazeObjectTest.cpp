// Haze objects: a copy hands the definition's haze settings to the render kernel's haze cache when the player's
// "Haze" setting is on; otherwise, or for a texture name outside the data folder, it is plain scenery.
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxHazeObject.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <string>
#include <vector>

namespace Trellan::Test {
namespace {

class HazeHost : public ApplicationServices {
public:
    bool IsHazeOn() const override { return hazeOn; }
    Qov::RenderKernel* GetRenderKernel() override { return meshes.GetKernel(); }
    bool hazeOn = true;
    HeadlessMeshKernel meshes;
};

class HazeObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        host = std::make_unique<HazeHost>();
        ASSERT_TRUE(host->meshes.IsReady());
        Qov::Log::SetTap(&HazeObject::Tap, &log);
    }
    void TearDown() override
    {
        Qov::Log::SetTap(nullptr, nullptr);
        GetObjectPrototypeRegistry().Unload();
        DropCache();
        host.reset();
    }

    static void Tap(const char* line, void* context) { static_cast<std::string*>(context)->append(line); }

    // A fresh cache on the kernel whose every field the object may write holds a mark.
    Qov::HazeChunkCache* AddMarkedCache()
    {
        DropCache();
        cache = new Qov::HazeChunkCache(host->GetRenderKernel());
        host->GetRenderKernel()->AddCache(cache);
        cache->tilingX = cache->tilingY = cache->scaleX = cache->scaleY = cache->speed = -1.0f;
        return cache;
    }
    void DropCache()
    {
        if (!cache)
            return;
        host->GetRenderKernel()->RemoveCache(cache);
        cache->Release();
        cache = nullptr;
    }

    // A copy of the definition made with the host as the application.
    TrxObject* Copy(const std::string& keys)
    {
        LoadDefinitions(("version 1.0\nType(shimmer) { RTType = hazeobject; " + keys + " }\n").c_str());
        TrxObject::SetApplication(host.get());
        return GetObjectPrototypeRegistry().CreateObject("shimmer");
    }

    std::unique_ptr<HazeHost> host;
    Qov::HazeChunkCache* cache = nullptr;
    std::string log;
};

std::vector<float> KeyTimes(const Qov::KeyTrack<Qov::Vector2>& track)
{
    std::vector<float> times;
    for (const auto& key : track.Keys())
        times.push_back(key.time);
    return times;
}

// What the cache holds after a copy: tiling and speed as given or their defaults, the scale track from a pair or
// a block of keys over the day (times folded into the day), and the current scale its value at midday.
TEST_F(HazeObject, HandsItsSettingsToTheCache)
{
    const struct {
        const char* name;
        const char* keys;
        float tiling[2], scale[2], speed;
        std::vector<float> times;
    } cases[] = {
        {"defaults", "", {2.0f, 4.0f}, {0.02f, 0.02f}, 0.25f, {0.0f}},
        {"keys either side of midday",
         "HazeTiling = 3.0, 5.0; HazeSpeed = 0.5; HazeScale { \"0.25\" = 0.01, 0.01; \"0.75\" = 0.03, 0.03; }",
         {3.0f, 5.0f}, {0.02f, 0.02f}, 0.5f, {0.25f, 0.75f}},
        {"one pair", "HazeScale = 0.05, 0.07;", {2.0f, 4.0f}, {0.05f, 0.07f}, 0.25f, {0.0f}},
        // 1.25 is 0.25 of the next day; keys come sorted whatever their order in the file.
        {"folded and sorted", "HazeScale { \"0.9\" = 0.04, 0.04; \"1.25\" = 0.01, 0.02; }", {2.0f, 4.0f},
         {0.02153846f, 0.02769231f}, 0.25f, {0.25f, 0.9f}},
        {"empty block", "HazeScale { }", {2.0f, 4.0f}, {0.02f, 0.02f}, 0.25f, {0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AddMarkedCache();
        TrxObject* copy = Copy(std::string("HazeTexture = \"hazenoise.tga\"; ") + c.keys);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(dynamic_cast<TrxHazeObject*>(copy), nullptr);
        EXPECT_FLOAT_EQ(cache->tilingX, c.tiling[0]);
        EXPECT_FLOAT_EQ(cache->tilingY, c.tiling[1]);
        EXPECT_NEAR(cache->scaleX, c.scale[0], 1e-6f);
        EXPECT_NEAR(cache->scaleY, c.scale[1], 1e-6f);
        EXPECT_FLOAT_EQ(cache->speed, c.speed);
        EXPECT_STREQ(cache->GetOffsetTextureName().Text(), "Models/hazenoise.tga");
        EXPECT_EQ(KeyTimes(cache->scaleTrack), c.times);
        copy->Release();
        // The cache keeps its own track: the objects and their definitions may go before the sky reads it.
        GetObjectPrototypeRegistry().Unload();
        cache->EvaluateScale(0.5f);
        EXPECT_NEAR(cache->scaleX, c.scale[0], 1e-6f);
    }
}

// With the haze setting off, without the cache, without a texture, or with a texture name that leaves the data
// folder, a copy is plain scenery and the cache is left as it was; the refused name is logged with the object.
TEST_F(HazeObject, PlainSceneryWhenTheHazeCannotBeSet)
{
    const struct {
        const char* name;
        bool hazeOn, withCache;
        const char* texture;
        bool logged;
    } cases[] = {
        {"haze off", false, true, "hazenoise.tga", false},
        {"no cache", true, false, "hazenoise.tga", false},
        {"no texture", true, true, nullptr, false},
        {"climbs out", true, true, "../../secret.tga", true},
        {"climbs out backwards", true, true, "sub\\..\\..\\x.tga", true},
        {"absolute", true, true, "/etc/hazenoise.tga", true},
        {"drive", true, true, "C:hazenoise.tga", true},
        {"substitution", true, true, "Data:Models/hazenoise.tga", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        host->hazeOn = c.hazeOn;
        DropCache();
        if (c.withCache)
            AddMarkedCache();
        log.clear();
        std::string keys = "HazeTiling = 3.0, 5.0; HazeSpeed = 0.5;";
        if (c.texture)
            keys += std::string(" HazeTexture = \"") + c.texture + "\";";
        TrxObject* copy = Copy(keys);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(dynamic_cast<TrxSceneObject*>(copy), nullptr);
        if (cache)
        {
            EXPECT_EQ(cache->tilingX, -1.0f);
            EXPECT_EQ(cache->speed, -1.0f);
            EXPECT_EQ(cache->scaleX, -1.0f);
            EXPECT_TRUE(cache->scaleTrack.Keys().IsEmpty());
            EXPECT_EQ(cache->GetOffsetTexture(), nullptr);
            EXPECT_TRUE(cache->GetOffsetTextureName().IsNull() || cache->GetOffsetTextureName().IsEmpty());
        }
        EXPECT_EQ(log.find("\"shimmer\"") != std::string::npos, c.logged) << log;
        copy->Release();
    }
}

} // namespace
} // namespace Trellan::Test
