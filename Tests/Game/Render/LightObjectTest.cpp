// Light objects: loading "Light" items, the tracks over the day, the engine light and the area display, copies,
// and what happens when the objects that carry them move or go.
#include "Game/Objects/MeshObject.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/LightingSystem.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/RenderCone.h"
#include "Qov/Render3DCore/RenderSphere.h"
#include "Qov/Render3DCore/SpotLight.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Trellan::LightObject;

// Nodes are reference counted: the handle gives back its own reference with Release, and a parent
// that still holds the node keeps it alive.
struct NodeReleaser {
    void operator()(Qov::Particle* node) const { node->Release(); }
};
using LightHandle = std::unique_ptr<LightObject, NodeReleaser>;

// The first "Light" item of the text.
class LightItems {
public:
    // The returned node belongs to the parser, which the next call replaces. A reference from an
    // earlier call is then dead, so each item has to be loaded before the next text is parsed.
    const Qov::ConfigNode& Parse(const char* text)
    {
        parser = std::make_unique<Qov::ConfigParser>();
        const std::string file = std::string("version 1.0\n") + text + "\n";
        EXPECT_EQ(parser->LoadFromMemory(file.c_str(), file.size(), "light"), Qov::ConfigParser::kLoaded) << text;
        const Qov::ConfigNode* item = parser->GetRoot()->FindChild(Qov::StringPool::Intern("Light"));
        // A text without a \"Light\" item gives the empty node, which Load refuses, so the
        // caller's assertion catches it.
        return item ? *item : Qov::ConfigNode::Empty;
    }

private:
    // Held as a member because the node Parse returns lives in its tree.
    std::unique_ptr<Qov::ConfigParser> parser;
};

Qov::Colour LightColourOf(const LightObject& light)
{
    // GetColor writes nothing when there is no engine light, so the -1s come back and tell that
    // case from a real black.
    Qov::Colour c{-1, -1, -1, -1};
    light.GetColor(c);
    return c;
}

void ExpectNearVector(const Qov::Vector3& a, const Qov::Vector3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(LightObjectLoad, ItemsTable)
{
    // The expected state after Load at time 0. The type numbers run 0 none, 1 ambient, 2 parallel,
    // 3 omni, 4 spot.
    struct Case {
        const char* text;
        int32_t type;
        float range;
        const char* name;
        Qov::Colour colour;  // -1s: no engine light, the colour is left alone
        Qov::Vector3 position;
    };
    // The rows also show that type names match in any case, that a missing range is 1000 and that
    // a colour of three numbers gets alpha 1. In the last row time 0 lies half way from the key at
    // 0.75 round to the one at 0.25, so z is half way between 20 and 10, which is 15.
    const Case cases[] = {
        {"Light { Type = \"Omni\"; Range = 20.0; Name = \"Lamp\"; Color = 0.5, 0.25, 1.0, 0.75; }", 3, 20.0f,
         "Lamp", {0.5f, 0.25f, 1.0f, 0.75f}, {}},
        {"Light { Type = \"parallel\"; }", 2, 1000.0f, "", {1, 1, 1, 1}, {}},
        {"Light { Type = \"AMBIENT\"; Color = 0.2, 0.3, 0.4; }", 1, 1000.0f, "", {0.2f, 0.3f, 0.4f, 1.0f}, {}},
        {"Light { Type = \"Spot\"; Range = 5; Position = 1, 2, 3; }", 4, 5.0f, "", {1, 1, 1, 1}, {1, 2, 3}},
        // Missing or unknown: no engine light, yet the item loads with its name and place.
        {"Light { Name = \"Nothing\"; Position = 4, 5, 6; Color = 1, 0, 0, 1; }", 0, 0.0f, "Nothing",
         {-1, -1, -1, -1}, {4, 5, 6}},
        {"Light { Type = \"Torch\"; Range = 3; }", 0, 0.0f, "", {-1, -1, -1, -1}, {}},
        {"Light { Type = 3; }", 0, 0.0f, "", {-1, -1, -1, -1}, {}},
        // Short arrays fill from white and the origin.
        {"Light { Type = \"Omni\"; Color = 0.5; Position = 7; }", 3, 1000.0f, "", {0.5f, 1, 1, 1}, {7, 0, 0}},
        // Keys: the value at time 0; names that are not numbers are time 0.
        {"Light { Type = \"Omni\"; Color { \"0.5\" = 0, 0, 0, 1; \"dawn\" = 0.5, 0.5, 0.5, 1; } }", 3, 1000.0f, "",
         {0.5f, 0.5f, 0.5f, 1.0f}, {}},
        {"Light { Type = \"Omni\"; Position { \"0.25\" = 0, 0, 10; \"0.75\" = 0, 0, 20; } }", 3, 1000.0f, "",
         {1, 1, 1, 1}, {0, 0, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LightItems items;
        LightHandle light(new LightObject());
        ASSERT_TRUE(light->Load(items.Parse(c.text)));
        EXPECT_EQ(light->GetLightType(), c.type);
        EXPECT_EQ(light->GetLight() != nullptr, c.type != 0);
        // Range and parent exist only with an engine light, so the 0.0 range in the rows of type 0
        // is not compared.
        if (light->GetLight()) {
            EXPECT_FLOAT_EQ(light->GetLight()->range, c.range);
            EXPECT_STREQ(light->GetLight()->GetName().Text(), c.name);
            EXPECT_EQ(light->GetLight()->GetParent(), light.get());
        }
        // The name goes to the light object as well as to its engine light, and to the object even
        // when there is no engine light.
        EXPECT_STREQ(light->GetName().Text(), c.name);
        const Qov::Colour colour = LightColourOf(*light);
        EXPECT_FLOAT_EQ(colour.r, c.colour.r);
        EXPECT_FLOAT_EQ(colour.g, c.colour.g);
        EXPECT_FLOAT_EQ(colour.b, c.colour.b);
        EXPECT_FLOAT_EQ(colour.a, c.colour.a);
        ExpectNearVector(light->GetPosition(), c.position);
    }
    LightHandle light(new LightObject());
    // An empty item is the refused case; an item of unknown type, as in the table, still loads.
    EXPECT_FALSE(light->Load(Qov::ConfigNode::Empty));
}

TEST(LightObjectLoad, OrientationFromAnglesAndKeys)
{
    LightItems items;
    LightHandle fixed(new LightObject());
    // Angles are in radians: 1.5707964 is a quarter turn about x.
    ASSERT_TRUE(fixed->Load(items.Parse("Light { Type = \"Parallel\"; Orientation = 1.5707964, 0, 0; }")));
    const Qov::Quaternion expected = Qov::Quaternion::FromEuler(1.5707964f, 0, 0);
    // A turn about x has no y or z part, so x and w are enough to tell it.
    EXPECT_FLOAT_EQ(fixed->GetOrientationQuaternion().x, expected.x);
    EXPECT_FLOAT_EQ(fixed->GetOrientationQuaternion().w, expected.w);
    // The parallel light below it shines along the turned -z: (0, 0, -1) about x by 90 degrees is (0, 1, 0).
    auto* parallel = static_cast<Qov::ParallelLight*>(fixed->GetLight());
    parallel->UpdateWorldBounds();
    ExpectNearVector(parallel->GetWorldDirection(), Qov::Vector3(0, 1, 0));

    LightHandle keyed(new LightObject());
    ASSERT_TRUE(keyed->Load(
        items.Parse("Light { Type = \"Parallel\"; Orientation { \"0\" = 0, 0, 0; \"0.5\" = 0, 0, 1.0; } }")));
    // The keys \"0\" and \"0.5\" each became one key of the track.
    EXPECT_EQ(keyed->GetOrientationTrack().Keys().Size(), 2u);
    // Half way along the arc: half the turn about z, at a quarter and (wrapping back) at three quarters.
    const Qov::Quaternion half = Qov::Quaternion::FromEuler(0, 0, 0.5f);
    for (float t : {0.25f, 0.75f}) {
        keyed->SetDayTime(t);
        const Qov::Quaternion q = keyed->GetOrientationQuaternion();
        // The signs are compared too, so the negated quaternion would fail here although it is the
        // same turn.
        EXPECT_NEAR(q.z, half.z, 1e-5f) << t;
        EXPECT_NEAR(q.w, half.w, 1e-5f) << t;
    }
}

// The mesh objects' kernel on the null display, with the program's materials: light objects make their area
// displays on it.
class LightAreas : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is set before the kernel is made, so that the kernel starts with the program's
        // plugins.
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        kernel = std::make_unique<Trellan::HeadlessMeshKernel>();
        // A fatal failure in SetUp skips the test body, so no test goes on with a kernel that is
        // not ready.
        ASSERT_TRUE(kernel->IsReady());
    }
    // The handles are locals of the test bodies and are released when those return, so the lights
    // and their area displays go before the kernel does.
    void TearDown() override { kernel.reset(); }
    std::unique_ptr<Trellan::HeadlessMeshKernel> kernel;
};

TEST_F(LightAreas, ShowAreaIsReadWhenThereIsAnAreaDisplay)
{
    {
        LightItems items;
        LightHandle shown(new LightObject());
        ASSERT_TRUE(shown->Load(items.Parse("Light { Type = \"Omni\"; Range = 4; ShowArea = 1; }")));
        ASSERT_NE(shown->GetAreaDisplay(), nullptr);
        EXPECT_TRUE(shown->GetAreaDisplay()->IsVisible());
        LightHandle hidden(new LightObject());
        // Parsing again replaces the parser and with it the first item, which Load has finished
        // with by now.
        ASSERT_TRUE(hidden->Load(items.Parse("Light { Type = \"Omni\"; Range = 4; }")));
        EXPECT_FALSE(hidden->GetAreaDisplay()->IsVisible());
        // The same key without an area display: nothing to show.
        LightHandle none(new LightObject());
        ASSERT_TRUE(none->Load(items.Parse("Light { Type = \"None\"; ShowArea = 1; }")));
        // The result tells whether there was an area display to switch.
        EXPECT_FALSE(none->ShowArea(true));
    }
}

TEST(LightObjectDay, ColourTrackWrapsAndSwitchesOffAtExactBlack)
{
    LightHandle light(new LightObject());
    // The last two arguments are a spot's cutoff and exponent; an omni light is given them all the
    // same.
    ASSERT_TRUE(light->CreateLight(LightObject::kOmni, 10.0f, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f));
    Qov::KeyTrack<Qov::Vector4> track;
    track.AddKey(0.25f, Qov::Vector4(0, 0, 0, 1));
    track.AddKey(0.75f, Qov::Vector4(1, 0.5f, 0, 1));
    // The track is applied at once for the light's present time, 0 on a new light, so the colour
    // can be read without a SetDayTime.
    light->SetColorTrack(track);
    // At 0, half way from the last key back round to the first.
    EXPECT_FLOAT_EQ(LightColourOf(*light).r, 0.5f);
    struct Case {
        float time;
        float red;
        bool on;
    };
    // 1.25 and -0.75 both wrap to 0.25, the black key. Dark and bright times alternate, so the
    // light has to come back on as well as go off.
    const Case cases[] = {{0.25f, 0.0f, false}, {0.5f, 0.5f, true},  {1.25f, 0.0f, false},
                          {-0.75f, 0.0f, false}, {0.75f, 1.0f, true}, {0.0f, 0.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // Cleared in each round, so the flag checked below comes from this SetDayTime. Even the
        // step from 1.25 to -0.75, black to the same black, marks the light.
        light->SetChanged(false);
        light->SetDayTime(c.time);
        EXPECT_FLOAT_EQ(LightColourOf(*light).r, c.red);
        EXPECT_EQ(light->IsEnabled(), c.on);
        EXPECT_TRUE(light->IsChanged());
    }

    // Almost black is still on; one key gives its colour all day.
    Qov::KeyTrack<Qov::Vector4> dim;
    // Only (0, 0, 0, 1) counts as black; an alpha of 0.99 is enough to keep the light on.
    dim.AddKey(0.5f, Qov::Vector4(0, 0, 0, 0.99f));
    light->SetColorTrack(dim);
    for (float t : {0.0f, 0.3f, 0.9f}) {
        light->SetDayTime(t);
        EXPECT_TRUE(light->IsEnabled());
        EXPECT_FLOAT_EQ(LightColourOf(*light).a, 0.99f);
    }

    // Without colour keys the switch stays as it is.
    LightHandle plain(new LightObject());
    // The colour is exactly black, but it was set directly and not by a track, so SetDayTime
    // leaves the switch to whoever set it.
    plain->CreateLight(LightObject::kOmni, 10.0f, Qov::Colour{0, 0, 0, 1}, 10.0f, 1.0f);
    plain->SetEnabled(false);
    plain->SetDayTime(0.5f);
    EXPECT_FALSE(plain->IsEnabled());
}

TEST(LightObjectDay, PositionTrackMovesTheLightAndItsReach)
{
    LightHandle light(new LightObject());
    light->CreateLight(LightObject::kOmni, 2.0f, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f);
    Qov::KeyTrack<Qov::Vector3> track;
    track.AddKey(0.0f, Qov::Vector3(0, 0, 0));
    track.AddKey(0.5f, Qov::Vector3(10, 0, 0));
    light->SetPositionTrack(track);
    // A quarter of the day is half way between the keys at 0 and 0.5, so x is 5.
    light->SetDayTime(0.25f);
    ExpectNearVector(light->GetPosition(), Qov::Vector3(5, 0, 0));
    // The sphere has the light's range as its radius and follows the track, and so does the world
    // centre of the engine light below it.
    const Qov::Sphere& sphere = light->GetBoundingSphere(true);
    EXPECT_FLOAT_EQ(sphere.m_radius, 2.0f);
    ExpectNearVector(sphere.m_centre, Qov::Vector3(5, 0, 0));
    ExpectNearVector(light->GetLight()->GetWorldCentre(), Qov::Vector3(5, 0, 0));
}

TEST(LightObjectCreate, ReplacesTheEngineLightAndRefusesUnknownTypes)
{
    LightHandle light(new LightObject());
    ASSERT_TRUE(light->CreateLight(LightObject::kOmni, 5.0f, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f));
    // A second call replaces the first light instead of adding to it, and the bounding sphere
    // takes the new range of 8.
    ASSERT_TRUE(light->CreateLight(LightObject::kSpot, 8.0f, Qov::Colour{1, 0, 0, 1}, 30.0f, 2.0f));
    EXPECT_EQ(light->GetLight()->GetType(), Qov::Particle::kSpotLight);
    EXPECT_EQ(light->ChildCount(), 1);  // the omni light is gone (no kernel: no area display)
    auto* spot = static_cast<Qov::SpotLight*>(light->GetLight());
    EXPECT_FLOAT_EQ(spot->GetCutoff(), 30.0f);
    EXPECT_FLOAT_EQ(spot->GetExponent(), 2.0f);
    EXPECT_FLOAT_EQ(light->GetBoundingSphere(true).m_radius, 8.0f);
    // The refusal does not keep the old light: the spot is gone, the type is none and no child is
    // left.
    EXPECT_FALSE(light->CreateLight(7, 8.0f, Qov::Colour{1, 1, 1, 1}, 30.0f, 2.0f));
    EXPECT_EQ(light->GetLight(), nullptr);
    EXPECT_EQ(light->GetLightType(), LightObject::kNone);
    EXPECT_EQ(light->ChildCount(), 0);
    // Values that no light here has, so a write by GetColor would show.
    Qov::Colour untouched{9, 9, 9, 9};
    light->GetColor(untouched);
    EXPECT_FLOAT_EQ(untouched.r, 9.0f);
    // Without an engine light SetColor has nothing to change and must not mark the light.
    light->SetChanged(false);
    light->SetColor(Qov::Colour{1, 1, 1, 1});
    EXPECT_FALSE(light->IsChanged());
}

TEST_F(LightAreas, SpotsShowAConeOthersASphere)
{
    LightHandle spot(new LightObject());
    ASSERT_TRUE(spot->CreateLight(LightObject::kSpot, 10.0f, Qov::Colour{1, 1, 1, 1}, 45.0f, 1.0f));
    // The class of the display depends on the light's type, so a failed cast means the wrong shape
    // was made.
    auto* cone = dynamic_cast<Qov::RenderCone*>(spot->GetAreaDisplay());
    ASSERT_NE(cone, nullptr);
    EXPECT_FLOAT_EQ(cone->GetConeHeight(), 10.0f);
    EXPECT_NEAR(cone->GetBaseRadius(), 10.0f, 1e-4f);  // tan 45 degrees x range
    // The light shines along its own -z, and the cone is moved a whole range that way.
    ExpectNearVector(cone->GetPosition(), Qov::Vector3(0, 0, -10));
    EXPECT_FALSE(cone->IsVisible());
    EXPECT_FLOAT_EQ(cone->GetAlpha(), 0.1f);
    // As a child of the light the cone moves with it.
    EXPECT_EQ(cone->GetParent(), spot.get());
    EXPECT_TRUE(spot->ShowArea(true));
    EXPECT_TRUE(cone->IsVisible());

    LightHandle omni(new LightObject());
    ASSERT_TRUE(omni->CreateLight(LightObject::kOmni, 3.0f, Qov::Colour{1, 1, 1, 1}, 45.0f, 1.0f));
    auto* sphere = dynamic_cast<Qov::RenderSphere*>(omni->GetAreaDisplay());
    ASSERT_NE(sphere, nullptr);
    EXPECT_FLOAT_EQ(sphere->GetRadius(), 3.0f);
    // A new light makes a new display.
    ASSERT_TRUE(omni->CreateLight(LightObject::kSpot, 3.0f, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f));
    EXPECT_NE(dynamic_cast<Qov::RenderCone*>(omni->GetAreaDisplay()), nullptr);
    // One engine light and one display. The sphere and the omni light were taken out, otherwise
    // there would be four, so the sphere pointer above is no longer to be used.
    EXPECT_EQ(omni->ChildCount(), 2);
}

TEST_F(LightAreas, CopiesFindTheirEngineLightAndAreaAmongTheirChildren)
{
    LightItems items;
    LightHandle light(new LightObject());
    ASSERT_TRUE(light->Load(items.Parse(
        "Light { Type = \"Spot\"; Name = \"Beam\"; Range = 6; Position = 1, 2, 3; "
        "Color { \"0\" = 1, 1, 1, 1; \"0.5\" = 0, 0, 0, 1; } }")));
    // At time 0 the track gives white, so an off switch in the copy can only have been copied, not
    // worked out from the colour.
    light->SetEnabled(false);
    // Clone returns a new reference, which the handle takes over and releases.
    LightHandle copy(static_cast<LightObject*>(light->Clone()));
    EXPECT_EQ(copy->GetType(), Qov::Particle::kGameLight);
    EXPECT_TRUE(copy->IsChanged());
    EXPECT_FALSE(copy->IsEnabled());
    EXPECT_EQ(copy->GetLightType(), LightObject::kSpot);
    EXPECT_STREQ(copy->GetName().Text(), "Beam");
    ExpectNearVector(copy->GetPosition(), Qov::Vector3(1, 2, 3));
    EXPECT_EQ(copy->GetColorTrack().Keys().Size(), 2u);
    ASSERT_NE(copy->GetLight(), nullptr);
    // Copies do not share the engine light: the copy must point to the one among its own children,
    // or a change to one light would reach the other.
    EXPECT_NE(copy->GetLight(), light->GetLight());
    EXPECT_EQ(copy->GetLight()->GetParent(), copy.get());
    EXPECT_STREQ(copy->GetLight()->GetName().Text(), "Beam");
    ASSERT_NE(copy->GetAreaDisplay(), nullptr);
    EXPECT_EQ(copy->GetAreaDisplay()->GetParent(), copy.get());
    EXPECT_NE(dynamic_cast<Qov::RenderCone*>(copy->GetAreaDisplay()), nullptr);
    EXPECT_EQ(copy->ChildCount(), 2);
    // The copied track drives the copy's own switch: black at 0.5 turns it off, white at 0 turns
    // it on. The original stays off, as it was set by hand.
    copy->SetDayTime(0.5f);
    EXPECT_FALSE(copy->IsEnabled());
    copy->SetDayTime(0.0f);
    EXPECT_TRUE(copy->IsEnabled());
    EXPECT_FALSE(light->IsEnabled());
}

TEST(LightObjectPlace, MovesOfACarrierMarkTheLightAndMoveItsLight)
{
    // Raw pointers here, because the carrier is to be the light's only owner in the end.
    auto* carrier = new Qov::Particle();
    auto* light = new LightObject();
    light->CreateLight(LightObject::kOmni, 2.0f, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f);
    light->SetPosition(Qov::Vector3(0, 0, 3));
    carrier->AddChild(light);
    // The carrier took its own reference in AddChild, so the light lives on and goes with the
    // carrier's Release at the end.
    light->Release();
    carrier->SetPosition(Qov::Vector3(10, 0, 0));
    // Cleared after both moves, so only the reading of the world centre can set the flag again.
    light->SetChanged(false);
    // The world centre is refreshed lazily: reading it after the carrier moved marks the light.
    ExpectNearVector(light->GetWorldCentre(), Qov::Vector3(10, 0, 3));
    EXPECT_TRUE(light->IsChanged());
    ExpectNearVector(light->GetLight()->GetWorldCentre(), Qov::Vector3(10, 0, 3));
    carrier->Release();
}

TEST(LightObjectLife, DestroyedAfterTheSystemOrNeverRegistered)
{
    auto mesh = std::make_unique<Trellan::MeshObject>();
    mesh->AdoptMesh(new Qov::IndexedMeshInstance(nullptr));
    // Declared outside the block, so the light outlives the system it registers with.
    LightHandle late(new LightObject());
    late->CreateLight(LightObject::kOmni, 10.0f, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f);
    {
        Trellan::LightingSystem system(0.05f);
        // The mesh object needs no argument: it finds the system through MeshObject, where the
        // newest system has put itself.
        mesh->RegisterLighting();
        system.RegisterLight(late.get());
        EXPECT_EQ(late->GetLightingSystem(), &system);
        // 1.0 is well over the interval of 0.05, so this single call assigns the light.
        system.Update(1.0f);
        ASSERT_EQ(mesh->GetMesh()->GetLights().Size(), 1u);
    }
    late.reset();  // no system left to call
    LightHandle never(new LightObject());
    never->CreateLight(LightObject::kOmni, 10.0f, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f);
    Trellan::LightingSystem other(0.05f);
    // This time a system is alive while the light goes, but the light was never given to it.
    never.reset();
    EXPECT_EQ(other.GetLightCount(), 0);
    // The first system took its light back when it went, so the mesh holds no pointer to the
    // destroyed light.
    EXPECT_TRUE(mesh->GetMesh()->GetLights().IsEmpty());
}

} // namespace
