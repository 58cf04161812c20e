// The level's lights: its own sun when no sky lights it, the header's "Lights", and the lights that scenery
// definitions carry, which join the application's lighting while the object's effects are on.
#include "Game/Level/Level.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/LightingSystem.h"
#include "LevelTestSupport.h"
#include "Qov/Render3DCore/ParallelLight.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Trellan::Test {
namespace {

// Passes each light on to a real lighting system and also keeps its own list, so a test can check
// that the host was told of a light and that the system holds it. The list only borrows its
// pointers.
class LightHost : public TestHost {
public:
    void RegisterLight(LightObject* light) override
    {
        registered.push_back(light);
        system.RegisterLight(light);
    }
    void UnregisterLight(LightObject* light) override
    {
        // std::remove shifts the kept pointers forward and erase cuts off the tail. A light that
        // was not registered leaves the list as it is.
        registered.erase(std::remove(registered.begin(), registered.end(), light), registered.end());
        system.UnregisterLight(light);
    }
    LightingSystem* GetLightingSystem() override { return &system; }
    void SetClearColour(float r, float g, float b, float a) override
    {
        clear[0] = r;
        clear[1] = g;
        clear[2] = b;
        clear[3] = a;
    }
    bool IsRegistered(const LightObject* light) const
    {
        return std::find(registered.begin(), registered.end(), light) != registered.end();
    }

    LightingSystem system{0.05f};
    std::vector<LightObject*> registered;
    float clear[4] = {0, 0, 0, 0};
};

// Parses the text in memory and hands over the tree, so no level file has to exist. The parser is
// a local and is gone once this returns.
bool LoadLevelText(Level& level, const char* text)
{
    Qov::ConfigParser parser;
    ParseText(parser, text);
    return level.LoadFromTree("Test", "Lit", "Data:Levels/Test/Lit.level", *parser.GetRoot());
}

// Turns b to the same side as a before comparing by component. For a = (0, 0, 0, 1) and b = (0, 0,
// 0, -1) the dot product is -1, so sign is -1 and the two match.
void ExpectSameRotation(const Qov::Quaternion& a, const Qov::Quaternion& b)
{
    // q and -q are the same rotation.
    const float sign = a.Dot(b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, sign * b.x, 1e-5f);
    EXPECT_NEAR(a.y, sign * b.y, 1e-5f);
    EXPECT_NEAR(a.z, sign * b.z, 1e-5f);
    EXPECT_NEAR(a.w, sign * b.w, 1e-5f);
}

TEST(LevelLights, WithoutSkyTheLevelMakesItsOwnSun)
{
    // Stands outside the inner block so that it outlives the level and can show what the level
    // leaves behind.
    LightHost host;
    {
        Level level(&host);
        ASSERT_TRUE(LoadLevelText(level, "version 1.0\nLevel { DayTime = 0.5; }\n")) << level.GetLastError();
        LightObject* sun = level.GetOwnSun();
        ASSERT_NE(sun, nullptr);
        EXPECT_EQ(sun->GetLightType(), LightObject::kParallel);
        EXPECT_FLOAT_EQ(sun->GetLight()->range, 1000000.0f);
        EXPECT_EQ(sun->GetParent(), level.GetRoot(Level::kCommon));
        EXPECT_TRUE(host.IsRegistered(sun));
        EXPECT_TRUE(host.system.HasLight(sun));
        // The array starts as zeros, so 0.5 and an alpha of 1 can only come from a SetClearColour
        // call made during the load.
        EXPECT_FLOAT_EQ(host.clear[0], 0.5f);
        EXPECT_FLOAT_EQ(host.clear[3], 1.0f);
        ASSERT_EQ(sun->GetOrientationTrack().Keys().Size(), 3u);

        const float halfPi = 1.5707964f;
        struct Case {
            float time;
            float angle;
        };
        // The expected angle is halfPi * (1 - 2 * time). Time 0.25 gives halfPi / 2 and checks a
        // time between the others.
        for (const Case& c : {Case{0.0f, halfPi}, Case{0.5f, 0.0f}, Case{1.0f, -halfPi}, Case{0.25f, halfPi / 2}}) {
            SCOPED_TRACE(c.time);
            sun->SetDayTime(c.time);
            ExpectSameRotation(sun->GetOrientationQuaternion(), Qov::Quaternion::FromEuler(c.angle, 0.0f, 0.0f));
        }
        // At noon the sun shines straight down, once the lighting system has judged it; in the early morning it
        // comes in low.
        auto* parallel = static_cast<Qov::ParallelLight*>(sun->GetLight());
        host.system.SetDayTime(0.5f);
        host.system.Update(1.0f);
        EXPECT_NEAR(parallel->GetWorldDirection().z, -1.0f, 1e-5f);
        host.system.SetDayTime(0.05f);
        host.system.Update(1.0f);
        // At 0.05 the angle is 0.9 * halfPi, or 81 degrees from straight down, so z is about
        // -cos(81°) = -0.16.
        EXPECT_GT(parallel->GetWorldDirection().z, -0.2f);

        // A second load replaces it.
        ASSERT_TRUE(LoadLevelText(level, "version 1.0\nLevel { }\n"));
        // The count would be 2 if the first load's sun were still registered.
        EXPECT_EQ(host.registered.size(), 1u);
        EXPECT_NE(level.GetOwnSun(), nullptr);
    }
    // The level takes its lights back as it goes.
    EXPECT_TRUE(host.registered.empty());
    EXPECT_EQ(host.system.GetLightCount(), 0);
}

TEST(LevelLights, HeaderLightsLoadRegisterAndAreWrittenBack)
{
    LightHost host;
    Level level(&host);
    ASSERT_TRUE(LoadLevelText(level, "version 1.0\n"
                                     "Level {\n"
                                     "  Lights {\n"
                                     "    Light { Type = \"Omni\"; Name = \"Beacon\"; Range = 30;\n"
                                     "            Position = 1, 2, 3; }\n"
                                     "    Light { Type = \"Flare\"; Name = \"Odd\"; }\n"
                                     "  }\n"
                                     "}\n"))
        << level.GetLastError();
    // The sun, then the two lights; one of unknown kind loads without engine light.
    ASSERT_EQ(level.GetLights().size(), 3u);
    LightObject* beacon = level.GetLights()[1];
    EXPECT_STREQ(beacon->GetName().Text(), "Beacon");
    EXPECT_EQ(beacon->GetParent(), level.GetRoot(Level::kCommon));
    EXPECT_TRUE(host.IsRegistered(beacon));
    // The light without an engine light keeps its place in the list, so indexes still follow the
    // order of the text.
    EXPECT_EQ(level.GetLights()[2]->GetLight(), nullptr);

    // Starts from a fresh node, so whatever is found in the text below was put there by WriteTree.
    Qov::ConfigParser written(Qov::AllocConfigNode());
    level.WriteTree(*written.GetRoot(), true);
    const std::string text = written.FormatText();
    EXPECT_NE(text.find("Beacon"), std::string::npos) << text;
    // The type name has to survive loading and writing even though no engine light was made for
    // it.
    EXPECT_NE(text.find("Flare"), std::string::npos) << text;
}

// The first light is well formed. The second has a type that yields no engine light, a word for
// its colour, and a position with one bad and one absent component.
const char* const kLampDefinitions = "version 1.0\n"
                                     "Type(lamp) {\n"
                                     "  RTType = object;\n"
                                     "  Light { Type = \"Omni\"; Name = \"LampLight\"; Range = 12;\n"
                                     "          Position = 0, 0, 4; }\n"
                                     "  Light { Type = \"Glow\"; Name = \"Broken\"; Color = \"red\";\n"
                                     "          Position = \"x\", 1; }\n"
                                     "}\n";

// Both the prototype registry and the application pointer outlast a single test, so TearDown has
// to undo what SetUp did. The host is a member destroyed after TearDown, and the pointer to it
// must be cleared by then.
class SceneryLights : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadDefinitions(kLampDefinitions);
        TrxObject::SetApplication(&host);
    }
    void TearDown() override
    {
        GetObjectPrototypeRegistry().Unload();
        TrxObject::SetApplication(nullptr);
    }
    // Looks at direct children only and keeps their order, which the tests rely on when they pick
    // lights by index. The type check is what makes the cast valid. The pointers are borrowed from
    // the object.
    static std::vector<LightObject*> LightsOf(TrxObject* object)
    {
        std::vector<LightObject*> out;
        for (Qov::Particle* child : object->GetChildren())
            if (child->GetType() == Qov::Particle::kGameLight)
                out.push_back(static_cast<LightObject*>(child));
        return out;
    }
    LightHost host;
};

TEST_F(SceneryLights, CopiesCloneTheLightsWhichFollowTheEffectsSwitch)
{
    TrxObject* lamp = GetObjectPrototypeRegistry().CreateObject("lamp");
    ASSERT_NE(lamp, nullptr);
    std::vector<LightObject*> lights = LightsOf(lamp);
    // A bad item still makes a light object, without engine light, lighting nothing.
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_STREQ(lights[0]->GetName().Text(), "LampLight");
    EXPECT_FLOAT_EQ(lights[0]->GetPosition().z, 4.0f);
    EXPECT_EQ(lights[1]->GetLight(), nullptr);
    // Copies have lights of their own, registered by nobody yet.
    TrxObject* prototype = GetObjectPrototypeRegistry().CreateObject("lamp");
    // Despite its variable's name this is a second object made the same way as the first.
    // Different addresses show that the lights are cloned, not shared.
    EXPECT_NE(LightsOf(prototype)[0], lights[0]);
    EXPECT_TRUE(host.registered.empty());

    lamp->SetEffectsActive(true);
    EXPECT_TRUE(host.IsRegistered(lights[0]));
    // The light without an engine light is registered too, which is why the system counts 2
    // further down.
    EXPECT_TRUE(host.IsRegistered(lights[1]));
    EXPECT_EQ(lights[0]->GetLightingSystem(), &host.system);

    // Moving the lamp has its lights judged again.
    host.system.Update(1.0f);
    // Gives the next check its baseline: without it, a changed flag left over from registration
    // would look like the effect of the move.
    EXPECT_FALSE(lights[0]->IsChanged());
    lamp->SetPosition(Qov::Vector3(5, 0, 0));
    EXPECT_TRUE(lights[0]->IsChanged());
    // The light's own offset is (0, 0, 4), so the 5 in x comes from the lamp alone.
    EXPECT_NEAR(lights[0]->GetWorldCentre().x, 5.0f, 1e-5f);

    lamp->SetEffectsActive(false);
    EXPECT_TRUE(host.registered.empty());
    EXPECT_EQ(host.system.GetLightCount(), 0);

    // A lamp that goes while its lights are registered takes them out of the system.
    lamp->SetEffectsActive(true);
    EXPECT_EQ(host.system.GetLightCount(), 2);
    // The effects are still on here, so the lights have to be taken out by the release itself.
    lamp->Release();
    EXPECT_EQ(host.system.GetLightCount(), 0);
    prototype->Release();
}

TEST_F(SceneryLights, AttachmentNamesAPointOrTheObjectItself)
{
    TrxObject* lamp = GetObjectPrototypeRegistry().CreateObject("lamp");
    ASSERT_NE(lamp, nullptr);
    Qov::ConfigParser parser;
    // The lamp has no point called "Nowhere", so the light falls back to the object and appears
    // among its direct children.
    ParseText(parser, "version 1.0\nLight { Type = \"Spot\"; Attachment = \"Nowhere\"; Position = 1, 2, 3; "
                      "Orientation = 0, 0, 1.5707964; }\n");
    const Qov::ConfigNode* item = parser.GetRoot()->FindChild(Qov::StringPool::Intern("Light"));
    ASSERT_NE(item, nullptr);
    lamp->AddLight(*item);
    std::vector<LightObject*> lights = LightsOf(lamp);
    // Two lights come from the definition and the added one follows them, at index 2.
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_FLOAT_EQ(lights[2]->GetPosition().y, 2.0f);
    const Qov::Quaternion expected = Qov::Quaternion::FromEuler(0, 0, 1.5707964f);
    // A quarter turn gives z = sin(45°), about 0.707, where an ignored orientation would give 0.
    EXPECT_NEAR(lights[2]->GetOrientationQuaternion().z, expected.z, 1e-6f);
    lamp->Release();
}

} // namespace
} // namespace Trellan::Test
