// Level objects in general: reflection flags, removal by their parent, props moving along their paths, and
// the space that parts spanning two ends take up.
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxHintParts.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Objects/TrxPoint.h"
#include "LevelTestSupport.h"
#include "TestMeshes.h"

#include <cmath>
#include <string>

namespace Trellan::Test {
namespace {

class SceneObject : public ::testing::Test {
protected:
    void TearDown() override { GetObjectPrototypeRegistry().Unload(); }

    // One object of the definition, loaded from a level node's keys.
    static TrxObject* Make(const char* definition, const std::string& keys)
    {
        TrxObject* object = GetObjectPrototypeRegistry().CreateObject(definition);
        if (!object)
            return nullptr;
        Qov::ConfigParser parser;
        ParseText(parser, ("version 1.0\nNode(x) { " + keys + " }\n").c_str());
        EXPECT_TRUE(object->Load(*parser.GetRoot()->GetChild(0)));
        return object;
    }
};

// "Grass" and "GrassConfig" name files in "Models" and "Objects"; copies keep them; a name that would leave the
// data folder gives no grass; an object without a level cannot plant the grass it names.
TEST_F(SceneObject, GrassNamesStayInTheDataFolder)
{
    LoadDefinitions("version 1.0\n"
                    "Type(meadow) { RTType = object; Grass = \"bank.geom\"; GrassConfig = \"meadow.grass.txt\"; }\n"
                    "Type(escape) { RTType = object; Grass = \"../../etc/passwd\"; GrassConfig = \"/abs.grass\"; }\n"
                    "Type(bare) { RTType = object; }\n");
    const struct {
        const char* definition;
        const char* model;
        const char* config;
    } cases[] = {{"meadow", "Models/bank.geom", "Objects/meadow.grass.txt"}, {"escape", "", ""}, {"bare", "", ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.definition);
        TrxObject* object = GetObjectPrototypeRegistry().CreateObject(c.definition);
        ASSERT_NE(object, nullptr);
        auto* scenery = dynamic_cast<TrxSceneObject*>(object);
        ASSERT_NE(scenery, nullptr);
        EXPECT_STREQ(scenery->GetGrassModel().IsNull() ? "" : scenery->GetGrassModel().Text(), c.model);
        EXPECT_STREQ(scenery->GetGrassConfig().IsNull() ? "" : scenery->GetGrassConfig().Text(), c.config);
        // Nothing named: nothing to plant. Named without a level: it cannot be planted.
        EXPECT_EQ(scenery->CreateGrass(), *c.model == 0);
        object->Release();
    }
}

TEST_F(SceneObject, ReflectionFlagsFromDefinitionAndLevelNodeAreAlwaysSaved)
{
    LoadDefinitions("version 1.0\n"
                    "Type(plain) { RTType = object; }\n"
                    "Type(mirror) { RTType = object; NoClipReflect = 1; }\n"
                    "Type(glass) { RTType = object; Refract = 1; }\n");
    const struct {
        const char* definition;
        const char* keys;
        bool reflect, refract, noClip;
    } cases[] = {
        {"plain", "", false, false, false},
        {"mirror", "", true, false, true},  // drawn without the clip plane means drawn mirrored at all
        {"glass", "", false, true, false},
        {"plain", "NoClipReflect = 1; Reflect = 0;", true, false, true},
        {"glass", "Refract = 0; Reflect = 1;", true, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.definition) + " " + c.keys);
        TrxObject* object = Make(c.definition, c.keys);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->IsReflect(), c.reflect);
        EXPECT_EQ(object->IsRefract(), c.refract);
        EXPECT_EQ(object->IsNoClipReflect(), c.noClip);
        Qov::ConfigNode saved;
        object->Save(saved);
        EXPECT_STREQ(saved.ToString().Text(), c.definition);
        const struct {
            const char* key;
            bool value;
        } flags[] = {{"Reflect", c.reflect}, {"Refract", c.refract}, {"NoClipReflect", c.noClip}};
        for (const auto& f : flags)
        {
            const Qov::ConfigNode* key = saved.FindChild(Qov::PooledString(f.key).Handle());
            ASSERT_FALSE(key->IsEmpty()) << f.key;
            bool value = !f.value;
            key->GetBool(value);
            EXPECT_EQ(value, f.value) << f.key;
        }
        object->Release();
    }
}

TEST_F(SceneObject, SelectingDrawsTranslucent)
{
    LoadDefinitions("version 1.0\nType(plain) { RTType = object; }\n");
    TrxObject* object = Make("plain", "");
    object->Select();
    EXPECT_TRUE(object->IsSelected());
    EXPECT_EQ(object->GetAlpha(), 0.45f);
    object->Deselect();
    EXPECT_FALSE(object->IsSelected());
    EXPECT_EQ(object->GetAlpha(), 1.0f);
    object->Release();
}

TEST_F(SceneObject, EffectsSwitchReachesEveryObjectBelow)
{
    LoadDefinitions("version 1.0\n"
                    "Type(lamp) { RTType = object; }\n"
                    "Type(post) { RTType = object; Node(lamp) { Position = 0.0, 0.0, 2.0; } }\n");
    TrxObject* post = Make("post", "");
    // One lamp from the definition, one hanging below a plain node.
    auto* bracket = new Qov::Particle;
    post->AddChild(bracket);
    bracket->Release();
    TrxObject* hung = Make("lamp", "");
    bracket->AddChild(hung);
    hung->Release();
    ASSERT_EQ(post->ChildCount(), 2);
    auto* lamp = static_cast<TrxObject*>(post->ChildAt(0));
    for (bool on : {true, false})
    {
        post->SetEffectsActive(on);
        EXPECT_EQ(lamp->AreEffectsActive(), on);
        EXPECT_EQ(hung->AreEffectsActive(), on);
    }
    post->Release();
}

// A leaf a ray hits at its position: a stand-in for a mesh.
class Target : public Qov::Particle {
public:
    bool TestCollision(const Qov::Line& query, Qov::CollisionResult& result, const Qov::Particle*) override
    {
        return OfferHit(query, result, GetPosition(), this);
    }

protected:
    void RecalculateBoundingSphere() override { m_sphere = Qov::Sphere(GetPosition(), 1.0f); }
};

TEST_F(SceneObject, APickOnAPartFindsTheOutermostObject)
{
    LoadDefinitions("version 1.0\n"
                    "Type(marker) { RTType = object; }\n"
                    "Type(post) { RTType = object; Node(marker) { } }\n");
    TrxObject* post = Make("post", "Position = 5.0, 0.0, 0.0;");
    ASSERT_EQ(post->ChildCount(), 1);
    auto* marker = static_cast<TrxObject*>(post->ChildAt(0));
    auto* leaf = new Target;
    marker->AddChild(leaf);
    leaf->Release();
    auto* scene = new Qov::Particle;
    scene->AddChild(post);

    Qov::CollisionResult result;
    ASSERT_TRUE(scene->TestCollision(Qov::Line(Qov::Vector3(1, 0, 0), Qov::Vector3(0, 0, 0)), result, nullptr));
    EXPECT_EQ(result.node, leaf);
    EXPECT_EQ(result.object, post);
    EXPECT_EQ(result.point.x, 5.0f);
    scene->Release();
    post->Release();
}

// A boat going 10 units out along x and back in 10 s; one key at time 0 and one at 0.5.
std::string BoatDefinition(const char* endAction, bool noFacing)
{
    std::string text = "version 1.0\nType(holder) { RTType = object; }\nType(boat) { RTType = object; ";
    if (endAction)
        text += std::string("OnPathEnd = ") + endAction + "; ";
    if (noFacing)
        text += "NoFacing = 1; ";
    return text + "Path { Duration = 10.0; Position { \"0.0\" = 0.0, 0.0, 0.0; \"0.5\" = 10.0, 0.0, 0.0; } } }\n";
}

TEST_F(SceneObject, PropsFollowTheirPathAndActAtItsEnd)
{
    const struct {
        const char* endAction;  // null: none given
        bool noFacing;
        bool stillOnPath;
        float finalX;  // after the end and 3 s more; NAN: released
    } cases[] = {
        {nullptr, false, true, 106.0f},  // no action given repeats the path
        {"Continue", true, true, 106.0f},
        {"Stop", false, false, 104.0f},  // rests where the last step before the end put it
        {"Die", false, false, NAN},
        {"Next", false, true, 106.0f},  // chooses its one path again
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.endAction ? c.endAction : "(none)");
        LoadDefinitions(BoatDefinition(c.endAction, c.noFacing).c_str());
        TrxObject* holder = Make("holder", "");
        auto* boat = static_cast<TrxSceneObject*>(Make("boat", "Position = 100.0, 0.0, 0.0;"));
        ASSERT_NE(boat, nullptr);
        ASSERT_TRUE(boat->IsOnPath());
        holder->AddChild(boat);

        holder->Update(4.0f);  // 0.4 of the way: between the keys
        EXPECT_FLOAT_EQ(boat->GetPosition().x, 108.0f);
        // Turned to the way it moves unless told not to.
        EXPECT_EQ(boat->GetOrientation().At(0, 0) == 1.0f && boat->GetOrientation().At(1, 1) == 1.0f, c.noFacing);
        holder->Update(4.0f);  // 0.8: on the way back from the last key to the first
        EXPECT_FLOAT_EQ(boat->GetPosition().x, 104.0f);

        // The level file keeps where the boat was placed, not where it has got to.
        Qov::ConfigNode saved;
        boat->Save(saved);
        Qov::Vector3 position;
        saved.FindChild(Qov::PooledString("Position").Handle())->GetFloat3(position);
        EXPECT_EQ(position.x, 100.0f);

        boat->AddRef();
        holder->Update(4.0f);  // past the end
        holder->Update(3.0f);
        if (std::isnan(c.finalX))
        {
            EXPECT_EQ(holder->ChildCount(), 0);
            EXPECT_TRUE(boat->IsMarkedForRemoval());
        }
        else
        {
            EXPECT_EQ(holder->ChildCount(), 1);
            EXPECT_EQ(boat->IsOnPath(), c.stillOnPath);
            EXPECT_FLOAT_EQ(boat->GetPosition().x, c.finalX);
        }
        boat->Release();
        boat->Release();
        holder->Release();
    }
}

TEST_F(SceneObject, OneKeyPathsAndDyingChildrenInOneFrame)
{
    LoadDefinitions("version 1.0\n"
                    "Type(holder) { RTType = object; }\n"
                    "Type(buoy) { RTType = object; Path { Duration = 5.0; Position = 1.0, 2.0, 3.0; } }\n"
                    "Type(spark) { RTType = object; OnPathEnd = Die; Path { Duration = 0.0; } }\n");
    TrxObject* buoy = Make("buoy", "Position = 10.0, 10.0, 10.0;");
    buoy->Update(1.0f);
    EXPECT_EQ(buoy->GetPosition().x, 11.0f);
    EXPECT_EQ(buoy->GetPosition().z, 13.0f);
    buoy->Update(1.0f);
    EXPECT_EQ(buoy->GetPosition().y, 12.0f);  // stays at the one offset

    // Two children ending in the same frame both go; the one without a path stays.
    TrxObject* holder = Make("holder", "");
    TrxObject* stay = Make("holder", "");
    for (TrxObject* child : {Make("spark", ""), stay, Make("spark", "")})
    {
        holder->AddChild(child);
        child->Release();
    }
    holder->Update(0.02f);
    ASSERT_EQ(holder->ChildCount(), 1);
    EXPECT_EQ(holder->ChildAt(0), stay);
    holder->Release();
    buoy->Release();
}

TEST_F(SceneObject, PartsSpanningTwoEndsStretchTheirMeshAndAreBoundedByTheirSpan)
{
    TestMeshes meshes;
    LoadDefinitions("version 1.0\n"
                    "Type(point) { RTType = point; }\n"
                    "Type(steel) { RTType = link; Mesh = beam.1; }\n"
                    "Type(hint) { RTType = tlink; Mesh = beam.1; }\n"
                    "Type(lostlink) { RTType = link; Mesh = lost; }\n"
                    "Type(losthint) { RTType = tlink; Mesh = lost; }\n");
    // A named mesh that does not load refuses the definition.
    EXPECT_EQ(GetObjectPrototypeRegistry().CreateObject("lostlink"), nullptr);
    EXPECT_EQ(GetObjectPrototypeRegistry().CreateObject("losthint"), nullptr);

    auto* a = static_cast<TrxPoint*>(Make("point", "Position = 0.0, 0.0, 0.0;"));
    auto* b = static_cast<TrxPoint*>(Make("point", "Position = 10.0, 0.0, 0.0;"));
    auto* link = static_cast<TrxLinkBase*>(GetObjectPrototypeRegistry().CreateObject("steel"));
    link->Connect(TrxLinkBase::kNormal, a, b);
    EXPECT_EQ(link->GetStretchLength(), 10.0f);
    EXPECT_EQ(link->GetBoundingSphere().m_centre.x, 5.0f);
    EXPECT_EQ(link->GetBoundingSphere().m_radius, 5.0f);
    b->SetPosition(Qov::Vector3(0.0f, 0.0f, 20.0f));
    link->Update(0.02f);
    EXPECT_EQ(link->GetBoundingSphere().m_centre.z, 10.0f);
    EXPECT_EQ(link->GetBoundingSphere().m_radius, 10.0f);

    TrxObject* hint = Make("hint", "Position = 0.0, 4.0, 0.0; Position = 0.0, -4.0, 0.0;");
    EXPECT_EQ(static_cast<TrxTLink*>(hint)->mesh.GetStretchedLength(), 8.0f);
    EXPECT_EQ(hint->GetBoundingSphere().m_centre.y, 0.0f);
    EXPECT_EQ(hint->GetBoundingSphere().m_radius, 4.0f);
    for (TrxObject* object : std::initializer_list<TrxObject*>{a, b, link, hint})
        object->Release();
}

} // namespace
} // namespace Trellan::Test

namespace Trellan::Test {
namespace {

// The application's side of the water passes, as the test sets it.
class PassHost : public TestHost {
public:
    bool IsReflectionPass() const override { return reflectionPass; }
    bool IsNoClipReflectionPass() const override { return noClipPass; }
    bool IsCameraUnderWater() const override { return underWater; }
    bool reflectionPass = false, noClipPass = false, underWater = false;
};

TEST(SceneObjectPasses, ReflectionFilterOverFlagsPassesAndCameraUnderWater)
{
    // Bits: R Reflect, N NoClipReflect, F Refract. Pass: "-" not mirrored, "c" mirrored with the clip plane,
    // "n" its no-clip sub-pass, each with the camera above ("") or under ("u") the water.
    const struct {
        bool reflect, noClip, refract;
        bool drawn[6];  // -, c, n, -u, cu, nu
    } cases[] = {
        {false, false, false, {true, false, false, true, false, false}},
        {true, false, false, {true, true, false, true, true, false}},
        {false, false, true, {true, false, false, true, true, false}},
        {true, false, true, {true, true, false, true, true, false}},
        {true, true, false, {true, false, true, true, false, true}},
        {true, true, true, {true, false, true, true, false, true}},
    };
    PassHost host;
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    LoadDefinitions("version 1.0\nType(plain) { RTType = object; }\n");
    TrxObject::SetApplication(&host);
    TrxObject* object = registry.CreateObject("plain");
    ASSERT_NE(object, nullptr);
    for (const auto& c : cases)
    {
        Qov::ConfigParser parser;
        ParseText(parser, (std::string("version 1.0\nNode(x) { Reflect = ") + (c.reflect ? "1" : "0") +
                           "; NoClipReflect = " + (c.noClip ? "1" : "0") + "; Refract = " + (c.refract ? "1" : "0") +
                           "; }\n")
                              .c_str());
        object->Load(*parser.GetRoot()->GetChild(0));
        for (int k = 0; k < 6; ++k)
        {
            host.reflectionPass = k % 3 != 0;
            host.noClipPass = k % 3 == 2;
            host.underWater = k >= 3;
            EXPECT_EQ(object->DrawsInCurrentPass(), c.drawn[k])
                << "R" << c.reflect << " N" << c.noClip << " F" << c.refract << " pass " << k;
        }
    }
    object->Release();
    registry.Unload();
}

} // namespace
} // namespace Trellan::Test
