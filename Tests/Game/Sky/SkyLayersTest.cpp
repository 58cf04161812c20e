/*
 * Checks what a built sky draws and how it moves: the sky pass and its fog, the two sky scenes,
 * the box meshes, the cloud planes and the haze. Tests that need a sky make their own stage and
 * build the sky from config text, so no state passes between them. The time of day enters through
 * OnDayTime and picks values from the colour and haze tracks, while Update adds seconds to the
 * clouds' scroll and clock. For the pass tests the recording display's log is cleared after the
 * setup, one kernel update draws the frame, and the logged calls are compared. The plane tests
 * call Draw themselves and read the rewritten vertices back.
 */
#include "SkyTestStage.h"

#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/RenderSystem/Display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace SkyTest;
using Trellan::Sky;
using Trellan::SkyClouds;
using Trellan::SkyDome;
using Trellan::SkyPlane;
using Trellan::SkyScene;

namespace {

// The calls between the first and the last of the given prefixes, inclusive.
std::vector<std::string> Filter(const std::vector<std::string>& calls, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> kept;
    for (const std::string& call : calls)
        for (const std::string& prefix : prefixes)
            if (call.rfind(prefix, 0) == 0)
            {
                // A call is kept once if it starts with one of the prefixes, and the kept calls
                // stay in the order they were made, which the comparisons below depend on.
                kept.push_back(call);
                // Without the break, a call that matches two prefixes would be entered twice.
                break;
            }
    return kept;
}

// Finds the clouds by their dynamic type, as the sky holds its objects in one mixed list. The
// first match wins, and a sky without clouds gives null, so callers that dereference the result at
// once must have a Clouds section in their text.
SkyClouds* CloudsOf(const Sky& sky)
{
    for (int i = 0; i < sky.GetObjectCount(); ++i)
        if (auto* clouds = dynamic_cast<SkyClouds*>(sky.GetObject(i)))
            return clouds;
    return nullptr;
}

SkyDome* DomeOf(const Sky& sky)
{
    for (int i = 0; i < sky.GetObjectCount(); ++i)
        if (auto* dome = dynamic_cast<SkyDome*>(sky.GetObject(i)))
            return dome;
    return nullptr;
}

// The alpha is the top byte of a packed colour: 0x7F000000 gives 127.
uint8_t AlphaOf(uint32_t packed) { return uint8_t(packed >> 24); }

} // namespace

// ---- the sky pass

TEST(SkyViewport, DrawsOverTheFrameUnderItsOwnStatesAndRestoresThem)
{
    SkyStage stage;
    ASSERT_TRUE(stage.started);
    Sky* sky = stage.Build(R"(Sky
{
	SkyAmbient = 0.25, 0.5, 0.75;
	Fog { Mode = "Linear"; Density = 0.3; Range = 200.0, 900.0; Color { "0.25" = 1.0, 0.0, 0.0; "0.75" = 0.0, 0.0, 1.0; } }
	Background { Box { Mesh = "skydome.im"; } }
}
)");
    // Halfway between the fog colour's keys at 0.25 (red) and 0.75 (blue), so the pass must set
    // 0.5 0 0.5.
    sky->OnDayTime(0.5f);
    // Only the sky pass draws: the main view and the empty foreground are off.
    stage.application.mainViewport->SetEnabled(false);
    sky->GetForeground()->GetViewport()->SetEnabled(false);
    // The sky camera stands away from the origin here, so that the scene's matrix has a translation to drop.
    sky->GetBackground()->GetCamera()->SetPosition(Qov::Vector3(5.0f, 6.0f, 7.0f));
    Qov::Display& display = *stage.kernel->GetDisplay();
    Qov::Display::DisplayContext& context = *display.GetContext();
    // The values from here to the fog colour all differ from the sky's own. Each one that turns up
    // in the log after the sky is drawn therefore proves a restore and can't be a leftover of the
    // sky's setting.
    display.SetAmbientLight(Qov::Colour{0.1f, 0.1f, 0.1f, 1.0f});
    context.ambient = Qov::Colour{0.1f, 0.1f, 0.1f, 1.0f};
    display.EnableBlendCached(false);
    display.SetFogModeCached(Trellan::kFogNone);
    context.fogDensity = 0.125f;
    context.fogStart = 1.0f;
    context.fogEnd = 2.0f;
    context.fogColour = Qov::Colour{0.0f, 1.0f, 0.0f, 1.0f};
    // Cleared after the setup, whose own state calls would otherwise stand at the head of the log
    // and shift the comparison.
    stage.Recorder()->ClearLog();
    stage.Recorder()->indexedDraws.clear();
    stage.kernel->Update(0.02f);

    const std::vector<std::string>& calls = stage.Recorder()->calls;
    for (const std::string& call : calls)
        EXPECT_NE(call.rfind("Clear ", 0), 0u) << "the sky pass clears nothing: " << call;
    EXPECT_FALSE(stage.Recorder()->indexedDraws.empty()) << "the dome is drawn";
    const std::vector<std::string> states =
        Filter(calls, {"SetAmbientLight", "EnableDepthTest", "SetWriteMask", "EnableBlend", "SetBlendFunc", "SetFog"});
    // The first eight calls set up the sky and the last seven put the frame's states back: the fog
    // first, then the blending, the ambient light and the depth test.
    const std::vector<std::string> expected = {
        "SetAmbientLight 0.25 0.5 0.75 1",
        "EnableDepthTest 0",
        "SetBlendFunc 4 5",
        "EnableBlend 1",
        "SetFogMode 1",
        "SetFogDensity 0.3",
        "SetFogRange 200 900",
        "SetFogColour 0.5 0 0.5 1",
        "SetFogMode 0",
        "SetFogDensity 0.125",
        "SetFogRange 1 2",
        "SetFogColour 0 1 0 1",
        "EnableBlend 0",
        "SetAmbientLight 0.1 0.1 0.1 1",
        "EnableDepthTest 1",
    };
    // Depth writing goes through the write mask: off for the sky, on again after it.
    std::vector<std::string> withoutMask;
    for (const std::string& call : states)
        if (call.rfind("SetWriteMask", 0) != 0)
            withoutMask.push_back(call);
    // Compares as many calls as are expected and leaves later ones unchecked. The smaller of the
    // two sizes keeps the end iterator inside the list, so a short log fails the comparison and is
    // not read past its end.
    EXPECT_EQ(std::vector<std::string>(withoutMask.begin(),
                                       withoutMask.begin() + std::min(withoutMask.size(), expected.size())),
              expected);
    const auto firstWorld = std::find_if(calls.begin(), calls.end(),
                                         [](const std::string& c) { return c.rfind("SetWorldMatrix", 0) == 0; });
    // Must stop the test here, since the next line dereferences the iterator.
    ASSERT_NE(firstWorld, calls.end());
    EXPECT_EQ(*firstWorld, "SetWorldMatrix 0 0 0") << "the scene's matrix keeps the sky round the eye";
}

// Where the landscape ends in sight the far ground, wholly fogged, meets the sky below the horizon: there the sky
// pass must show the main view's air fog colour at the main view's time of day, untinted by the sky's own fog or
// light, whole up to the horizon and fading out above it. The sky's tracks are keyed apart from the air fog's so
// that a colour taken from the wrong one shows.
TEST(SkyPass, BelowTheHorizonItShowsTheMainViewsAirFogColour)
{
    // One air fog setup, with whether the band of fog colour is expected to be drawn for it.
    struct Case {
        const char* what;
        const char* airFog;
        bool underWater;
        bool band;
    };
    const Case cases[] = {
        {"air fog",
         R"(AirFog { Mode = "Linear"; Range = 100.0, 800.0; Color { "0.0" = 0.0, 0.0, 0.0; "0.5" = 1.0, 0.5, 0.0; } })",
         false, true},
        {"no air fog", R"(AirFog { Mode = "None"; Color = 1.0, 0.5, 0.0; })", false, false},
        {"camera under the water", R"(AirFog { Mode = "Linear"; Range = 100.0, 800.0; Color = 1.0, 0.5, 0.0; })", true,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SkyStage stage;
        ASSERT_TRUE(stage.started);
        Sky* sky = stage.Build(std::string(R"(Sky
{
	SkyAmbient = 0.25, 0.5, 0.75;
	Fog { Mode = "Linear"; Range = 200.0, 900.0; Color = 0.0, 0.0, 1.0; }
	)") + c.airFog + R"(
	Background { Box { Mesh = "skydome.im"; } }
}
)");
        sky->OnDayTime(0.75f);
        stage.application.mainViewport->dayTime = 0.25f;
        stage.application.mainViewport->SetEnabled(false);
        sky->GetForeground()->GetViewport()->SetEnabled(false);
        stage.application.hasLevel = true;
        // The camera stays the same in all cases; the water is moved above or below it instead.
        stage.application.waterLevel = c.underWater ? 10.0f : -10.0f;
        stage.Recorder()->ClearLog();
        stage.Recorder()->positionColourDraws.clear();
        stage.kernel->Update(0.02f);

        const auto& draws = stage.Recorder()->positionColourDraws;
        // Without a band not even a fully transparent draw may be made. The next case then starts
        // on a new stage.
        if (!c.band)
        {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        // Stops the test unless there is exactly one draw, as everything below reads draws[0].
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].kind, Qov::kPrimTriangles);
        ASSERT_FALSE(draws[0].vertices.empty());
        // The air fog at the main view's 0.25: halfway from black to (1, 0.5, 0).
        const uint32_t rgb =
            stage.kernel->GetDisplay()->PackColour(Qov::Colour{0.5f, 0.25f, 0.0f, 0.0f}) & 0x00FFFFFFu;
        // Angle of a vertex above the horizontal plane, in degrees, with z up: (1, 0, 1) gives 45
        // and (0, 0, -1) gives -90.
        auto elevationOf = [](const Qov::PackedVertexPC& v) {
            const float x = v.position[0], y = v.position[1], z = v.position[2];
            return std::atan2(z, std::sqrt(x * x + y * y)) * 180.0f / 3.14159265f;
        };
        // Each starts at the opposite end of the range, so the first vertex replaces both.
        float highest = -90.0f, lowest = 90.0f;
        for (const Qov::PackedVertexPC& v : draws[0].vertices)
        {
            highest = std::max(highest, elevationOf(v));
            lowest = std::min(lowest, elevationOf(v));
        }
        // A second walk is needed because the top of the band is known only after the first. The
        // colour is compared without its alpha, which varies with the elevation.
        for (const Qov::PackedVertexPC& v : draws[0].vertices)
        {
            EXPECT_EQ(v.colour & 0x00FFFFFFu, rgb);
            const float elevation = elevationOf(v);
            // The small tolerance counts vertices on the horizon itself as below it, despite
            // rounding in the angle.
            if (elevation <= 0.01f)
            {
                EXPECT_EQ(AlphaOf(v.colour), 255) << "whole at " << elevation << " degrees";
            }
            else if (elevation < 2.0f)
            {
                EXPECT_GT(AlphaOf(v.colour), 100) << "thick just above the horizon";
            }
            // Stands apart from the chain above, so the top ring is checked whatever its
            // elevation.
            if (elevation >= highest - 0.01f)
            {
                EXPECT_EQ(AlphaOf(v.colour), 0) << "faded out at its top, " << elevation << " degrees";
            }
        }
        EXPECT_LT(highest, 10.0f) << "only the horizon's haze above it";
        EXPECT_LT(lowest, -85.0f) << "down to the nadir";
        // Drawn with the sky's fog off, after the dome.
        const std::vector<std::string> order =
            Filter(stage.Recorder()->calls, {"SetFogMode", "DrawThroughVertexType 3"});
        // Rebuilds the text of the logged draw call from the recorded draw's own counts, to find
        // its place among the fog mode changes.
        const auto band = std::find(order.begin(), order.end(), "DrawThroughVertexType 3 3 " +
                                                                    std::to_string(draws[0].count) + " " +
                                                                    std::to_string(draws[0].vertices.size()));
        // The entry before the band is read below, so the band may not be the first one.
        ASSERT_NE(band, order.begin());
        ASSERT_NE(band, order.end());
        EXPECT_EQ(*(band - 1), "SetFogMode 0");
    }
}

TEST(SkyScene, FollowsTheMainCameraAndTheMainViewsRectangle)
{
    SkyStage stage;
    stage.application.hasCamera = true;
    // Set before the build, because the scenes take the main camera's turn while the sky is being
    // built.
    Qov::Quaternion::FromEuler(0.3f, 0.0f, 1.2f).ToMatrix3(stage.application.cameraOrientation);
    Sky* sky = stage.Build("Sky\n{\n}\n");
    SkyScene& scene = *sky->GetBackground();
    Qov::Camera& camera = *scene.GetCamera();
    // Turned with the main camera at build, never moved.
    const Qov::Quaternion built = Qov::Quaternion::FromMatrix3(stage.application.cameraOrientation);
    // A quaternion and its negative are the same rotation, so the size of the dot product is
    // compared: 1 means equal turns, whatever the sign.
    EXPECT_NEAR(std::fabs(camera.GetOrientationQuaternion().Dot(built)), 1.0f, 1e-5f);
    const Qov::Quaternion turned = Qov::Quaternion::FromEuler(0.0f, 0.5f, -0.4f);
    sky->SetCameraOrientation(turned);
    EXPECT_NEAR(std::fabs(camera.GetOrientationQuaternion().Dot(turned)), 1.0f, 1e-5f);
    EXPECT_NEAR(sky->GetForeground()->GetCamera()->GetOrientationQuaternion().Dot(turned), 1.0f, 1e-5f);
    EXPECT_EQ(camera.GetPosition().Length(), 0.0f);

    // Height over near distance fixes the vertical angle of view. A new rectangle may change the
    // width alone: 300 by 200 gives an aspect of 1.5.
    const float heightOverNear = camera.GetHeight() / camera.GetNear();
    sky->SetViewportRect(Qov::Rect{10, 20, 300, 200});
    const Qov::ViewRect& rect = scene.GetViewport()->GetRect();
    EXPECT_EQ(rect.x, 10);
    EXPECT_EQ(rect.y, 20);
    EXPECT_EQ(rect.width, 300);
    EXPECT_EQ(rect.height, 200);
    EXPECT_NEAR(camera.GetWidth() / camera.GetHeight(), 1.5f, 1e-4f);
    EXPECT_NEAR(camera.GetHeight() / camera.GetNear(), heightOverNear, 1e-4f) << "the same vertical field of view";
    sky->SetViewportRect(Qov::Rect{0, 0, 0, 100});
    EXPECT_EQ(scene.GetViewport()->GetRect().width, 300) << "an empty rectangle changes nothing";

    // One switch has to reach the viewports of both scenes, background and foreground.
    sky->SetEnabled(false);
    EXPECT_FALSE(scene.GetViewport()->IsEnabled());
    EXPECT_FALSE(sky->GetForeground()->GetViewport()->IsEnabled());
    sky->SetEnabled(true);
    EXPECT_TRUE(scene.GetViewport()->IsEnabled());
}

// ---- domes and boxes

TEST(SkyDome, BoxesLoadTheirMeshesUnlitAndAnEmptyDomeStillLoads)
{
    SkyStage stage;
    Sky* sky = stage.Build("Sky\n{\n\tBackground\n\t{\n\t}\n}\n");
    ASSERT_NE(DomeOf(*sky), nullptr);
    EXPECT_EQ(DomeOf(*sky)->GetBoxCount(), 0);

    // Two of the four boxes name a missing file and a file that is no mesh. They are dropped
    // without failing the build or the boxes after them, which leaves a count of 2.
    sky = stage.Build(R"(Sky
{
	Background
	{
		Box { Mesh = "skydome.im"; }
		Box { Mesh = "missing.im"; }
		Box { Mesh = "skyhorizon.im"; }
		Box { Mesh = "../Levels/Samples/Crossing.level"; }
	}
}
)");
    SkyDome* dome = DomeOf(*sky);
    ASSERT_NE(dome, nullptr);
    ASSERT_EQ(dome->GetBoxCount(), 2);
    for (int b = 0; b < dome->GetBoxCount(); ++b)
    {
        Qov::IndexedMeshInstance* instance = dome->GetBox(b)->GetInstance();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetParent(), dome->GetBox(b));
        ASSERT_GT(instance->GetChunkCount(), 0u);
        // Each chunk has its own material, so one left with an emissive colour would be missed if
        // just the first were checked.
        for (uint32_t i = 0; i < instance->GetChunkCount(); ++i)
            EXPECT_EQ(instance->GetMaterial(i)->GetDisplayMaterial().emissive, (Qov::Colour{0, 0, 0, 1}));
    }
}

// ---- cloud planes

TEST(SkyPlane, EightVerticesTenTrianglesRewrittenForTheScrollAtEveryDraw)
{
    SkyStage stage;
    Sky* sky = stage.Build(R"(Sky
{
	Clouds
	{
		Plane { Mesh = "clouds.tga"; Height = 100.0; Radius = 1000.0; Tiles = 2.0; Velocity = 0.5, -0.25; Alpha = 0.5; }
		Plane { Mesh = "clouds.tga"; }
	}
}
)");
    SkyClouds* clouds = CloudsOf(*sky);
    ASSERT_NE(clouds, nullptr);
    ASSERT_EQ(clouds->GetPlaneCount(), 2);
    SkyPlane& plane = *clouds->GetPlane(0);
    auto* geometry = plane.GetGeometry();
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->GetVertexCount(), 8u);
    EXPECT_EQ(geometry->GetPrimitiveCount(), 10u);
    // Vertices 0 to 3 are the outer corners and 4 to 7 the inner ones. Four quads join the two
    // rings and a fifth fills the middle: 5 quads of 2 triangles make 10, with 30 indices.
    const std::vector<uint16_t> indices(geometry->GetIndices(), geometry->GetIndices() + geometry->GetIndexCount());
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 5, 5, 4, 0, 1, 2, 6, 6, 5, 1, 2, 3, 7, 7, 6, 2, 3, 0, 4, 4, 7, 3,
                                              4, 5, 6, 6, 7, 4}));
    EXPECT_TRUE(plane.GetMaterial()->IsTwoSided());
    EXPECT_FALSE(plane.Load(Qov::ConfigNode::Empty)) << "a plane loads once";

    Qov::Display& display = *stage.kernel->GetDisplay();
    // Two seconds at a velocity of (0.5, -0.25) scroll the texture by (1, -0.5), the offsets
    // expected in the coordinates below.
    sky->Update(2.0f);
    plane.Draw(display, sky->GetBackground()->GetViewport(), Qov::Matrix4());
    const Qov::PackedVertexPCT* v = geometry->GetRecords();
    // Corner positions in units of the radius: the inner square is a tenth of the outer one, so at
    // a radius of 1000 it reaches 100 from the centre.
    const float x[8] = {-1, -1, 1, 1, -0.1f, -0.1f, 0.1f, 0.1f};
    const float y[8] = {-1, 1, 1, -1, -0.1f, 0.1f, 0.1f, -0.1f};
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[i].position[0], 1000.0f * x[i], 1e-3f);
        EXPECT_NEAR(v[i].position[1], 1000.0f * y[i], 1e-3f);
        EXPECT_FLOAT_EQ(v[i].position[2], 100.0f);
        // Position -1 to 1 maps to 0 to 1, is multiplied by the tiles and then moved by the
        // scroll. With 2 tiles the outer corners get 0 + 1 = 1 and 2 + 1 = 3.
        EXPECT_NEAR(v[i].uv[0], 2.0f * (0.5f + 0.5f * x[i]) + 1.0f, 1e-5f);
        EXPECT_NEAR(v[i].uv[1], 2.0f * (0.5f + 0.5f * y[i]) - 0.5f, 1e-5f);
        // An alpha of 0.5 is 127.5 of 255 and is cut down to 127, not rounded up.
        EXPECT_EQ(AlphaOf(v[i].colour), i < 4 ? 0 : 127) << "transparent at the rim, the plane's alpha inside";
    }
    // The scroll adds up over updates: 4 seconds at 0.5 make 2, and vertex 0 has a base coordinate
    // of 0.
    sky->Update(2.0f);
    plane.Draw(display, sky->GetBackground()->GetViewport(), Qov::Matrix4());
    EXPECT_NEAR(geometry->GetRecords()[0].uv[0], 2.0f, 1e-5f) << "rewritten for the new scroll";

    // Without "Alpha" the middle is as transparent as the rim; without the other keys the defaults hold.
    SkyPlane& plain = *clouds->GetPlane(1);
    EXPECT_EQ(AlphaOf(plain.GetColour()), 0);
    EXPECT_FLOAT_EQ(plain.height, SkyPlane::kDefaultHeight);
    EXPECT_FLOAT_EQ(plain.radius, SkyPlane::kDefaultRadius);
    EXPECT_FLOAT_EQ(plain.tiles, SkyPlane::kDefaultTiles);
    EXPECT_EQ(plain.velocity.x, 0.0f);
    plain.Draw(display, sky->GetBackground()->GetViewport(), Qov::Matrix4());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(AlphaOf(plain.GetGeometry()->GetRecords()[i].colour), 0);
}

TEST(SkyPlane, TheClockRunsInMinutesAndTheScrollWithoutBound)
{
    SkyStage stage;
    Sky* sky = stage.Build(
        "Sky\n{\n\tClouds\n\t{\n\t\tPlane\n\t\t{\n\t\t\tMesh = \"clouds.tga\";\n\t\t\tVelocity = 0.25, 1.0;\n"
        "\t\t}\n\t}\n}\n");
    SkyPlane& plane = *CloudsOf(*sky)->GetPlane(0);
    // 100 steps of 1.5 seconds make 150 seconds. The clock drops two whole minutes and stands at
    // 30, while the scroll keeps the full time: 0.25 * 150 = 37.5 and 1 * 150 = 150.
    for (int step = 0; step < 100; ++step)
        sky->Update(1.5f);
    EXPECT_NEAR(plane.GetClock(), 150.0f - 120.0f, 1e-3f);
    EXPECT_NEAR(plane.GetScroll().x, 37.5f, 1e-3f);
    EXPECT_NEAR(plane.GetScroll().y, 150.0f, 1e-3f);
    plane.Draw(*stage.kernel->GetDisplay(), sky->GetBackground()->GetViewport(), Qov::Matrix4());
    // Vertex 2 is the corner (1, 1), whose base coordinate is the full tile count, and the scroll
    // is added to it unwrapped.
    EXPECT_NEAR(plane.GetGeometry()->GetRecords()[2].uv[1], SkyPlane::kDefaultTiles + 150.0f, 1e-3f);
}

// Each ramp is centred on its edge of the window, so a width of 0.05 reaches 3 seconds to both
// sides. The rise runs from 57 through 0 to 3 seconds and gives 0.25 at 58.5 and 0.5 at 0; the
// fall runs from 27 to 33 and passes 0.5 at 30.
TEST(SkyPlane, TheFadeRisesHoldsAndFallsOverTheMinute)
{
    struct Case {
        float clock, fade;
    };
    // The defaults: start 0, end 0.5, 0.05 of the minute (3 s) each side.
    const Case cases[] = {{0.0f, 0.5f}, {1.5f, 0.75f}, {3.0f, 1.0f}, {20.0f, 1.0f}, {27.0f, 1.0f},
                          {30.0f, 0.5f}, {33.0f, 0.0f}, {45.0f, 0.0f}, {57.0f, 0.0f}, {58.5f, 0.25f}};
    for (const Case& c : cases)
        EXPECT_NEAR(SkyPlane::FadeAt(c.clock, 0.0f, 0.5f, 0.05f, 0.05f), c.fade, 1e-4f) << c.clock;
    // A window across the end of the minute.
    EXPECT_NEAR(SkyPlane::FadeAt(5.0f, 0.75f, 0.25f, 0.0f, 0.0f), 1.0f, 1e-4f);
    // 30 seconds is 0.5 of the minute, outside a window that runs from 0.75 through 0 to 0.25,
    // whereas 5 seconds lies inside it. With ramps of zero width the fade is a plain step.
    EXPECT_NEAR(SkyPlane::FadeAt(30.0f, 0.75f, 0.25f, 0.0f, 0.0f), 0.0f, 1e-4f);
}

TEST(SkyPlane, PlanesOfOneIndexShareTheirMaterialAcrossSkies)
{
    char name[64];
    SkyPlane::MaterialName(3, name, sizeof name);
    EXPECT_STREQ(name, "skyPlane3m.onetex");
    SkyStage stage;
    const char* text = "Sky\n{\n\tClouds\n\t{\n\t\tPlane\n\t\t{\n\t\t\tMesh = \"clouds.tga\";\n\t\t}\n\t}\n}\n";
    Sky* first = stage.Build(text);
    Qov::Material* material = CloudsOf(*first)->GetPlane(0)->GetMaterial();
    // Copied into a string of its own, so that the comparison doesn't depend on the first sky's
    // text after the second build.
    const std::string materialName = material->GetDecoratedName().Text();
    // Lives beside the stage's sky, so both hold their planes at once. Being declared after the
    // stage, it is destroyed before the level it was built on.
    Sky other;
    SkyText config(text);
    ASSERT_TRUE(other.Build(stage.level.get(), *config.node));
    EXPECT_EQ(std::string(CloudsOf(other)->GetPlane(0)->GetMaterial()->GetDecoratedName().Text()), materialName);
    // Planes are numbered from 0, so the first plane of either sky asks for the same name.
    EXPECT_NE(materialName.find("skyPlane0m"), std::string::npos);
}

// ---- haze

TEST(SkyHaze, WritesTheHazeScaleOnlyWhenTheTrackHasKeys)
{
    SkyStage stage;
    Sky* without = stage.Build("Sky\n{\n}\n");
    ASSERT_NE(without->GetHaze(), nullptr);
    EXPECT_EQ(without->GetHaze()->GetCache(), nullptr);
    // With no cache in the kernel the haze has nothing to write to, and a change of the time of
    // day must still pass without harm.
    without->OnDayTime(0.5f);

    auto* cache = new Qov::HazeChunkCache(stage.kernel.get());
    // The cache has to be in the kernel before the sky is built, as the haze is expected to hold
    // it right after the build.
    stage.kernel->AddCache(cache);
    Sky* sky = stage.Build("Sky\n{\n}\n");
    ASSERT_EQ(sky->GetHaze()->GetCache(), cache);
    // Marker values: while the track has no keys, a change of time must leave them as they are.
    cache->scaleX = 0.125f;
    cache->scaleY = 0.25f;
    sky->OnDayTime(0.5f);
    EXPECT_FLOAT_EQ(cache->scaleX, 0.125f);
    EXPECT_FLOAT_EQ(cache->scaleY, 0.25f);
    cache->scaleTrack.AddKey(0.25f, Qov::Vector2(0.01f, 0.01f));
    cache->scaleTrack.AddKey(0.75f, Qov::Vector2(0.03f, 0.05f));
    // The whole day is dropped, so 1.5 reads the track at 0.5, halfway between the keys: (0.01 +
    // 0.03) / 2 = 0.02 and (0.01 + 0.05) / 2 = 0.03.
    sky->OnDayTime(1.5f);
    EXPECT_FLOAT_EQ(cache->scaleX, 0.02f);
    EXPECT_FLOAT_EQ(cache->scaleY, 0.03f);
    // The sky goes first, because its haze still points to the cache. The cache then leaves the
    // kernel, and the test gives up its own reference last.
    stage.sky.reset();
    stage.kernel->RemoveCache(cache);
    cache->Release();
}
