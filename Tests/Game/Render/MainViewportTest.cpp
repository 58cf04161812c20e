/*
 * Renders whole frames through a started kernel into a recording display and checks which calls
 * the main viewport makes for its fog and its water tint. A test builds a ViewStage, sets the
 * application's level and water state, the camera's height and the viewport's fog, then calls
 * Frame and reads the log. Settings have to be in place before Frame, which empties the log and
 * then fills it with one update. State the display already holds is not sent again, so the
 * expected calls depend on earlier frames of the same stage.
 */
#include "RenderTestKernel.h"

#include "Game/World/MainViewport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace RenderTest;

namespace {

struct ViewStage : Stage {
    // The near window is 0.4 wide and 0.5 high at distance 0.5; the tint tests derive their
    // corners and height limits from these numbers. The log is cleared last, so that calls made
    // while setting up do not count.
    ViewStage()
    {
        EXPECT_TRUE(Start());
        camera = new Qov::Camera();
        camera->SetFrustum(0.4f, 0.5f, 0.5f);
        viewport = new Trellan::MainViewport(camera, &application);
        viewport->SetClearFlags(6);
        kernel->Recorder()->ClearLog();
    }
    ~ViewStage()
    {
        // The kernel goes first because it deletes the viewport, which was built on this camera.
        kernel.reset();
        camera->Release();
    }
    void PlaceCamera(float z) { camera->SetPosition(Qov::Vector3(0.0f, 0.0f, z)); }
    // Returns a copy of this frame's calls; FogCalls and the recorder read the same log until the
    // next Frame clears it.
    std::vector<std::string> Frame()
    {
        kernel->Recorder()->ClearLog();
        kernel->Update(0.02f);
        return kernel->Recorder()->calls;
    }
    // Matches by prefix, so mode, density, range and colour calls all count, in the order they
    // were made.
    std::vector<std::string> FogCalls() const
    {
        std::vector<std::string> fog;
        for (const std::string& call : kernel->Recorder()->calls)
            if (call.rfind("SetFog", 0) == 0)
                fog.push_back(call);
        return fog;
    }

    Qov::Camera* camera;
    Trellan::MainViewport* viewport; // deleted with the kernel's layers
};

} // namespace

TEST(MainViewport, FogFollowsTheAirOrTheWaterAtTheDayTime)
{
    struct Case {
        const char* name;
        bool level;
        float cameraZ;
        bool guidePlane;
        std::vector<std::string> fog; // the fog calls of the frame's begin, then the end's switch-off
    };
    // The heights 5 and -5 lie on either side of the application's initial water level. Without a
    // level even -50 gets the air fog. With the guide plane the mode never leaves 0, so not even
    // the switch-off at the frame's end is logged.
    const Case cases[] = {
        {"no level", false, -50.0f, false,
         {"SetFogMode 1", "SetFogDensity 0.02", "SetFogRange 10 400", "SetFogColour 0.2 0.4 0.6 1", "SetFogMode 0"}},
        {"above water", true, 5.0f, false,
         {"SetFogMode 1", "SetFogDensity 0.02", "SetFogRange 10 400", "SetFogColour 0.2 0.4 0.6 1", "SetFogMode 0"}},
        {"under water", true, -5.0f, false,
         {"SetFogMode 2", "SetFogDensity 0.1", "SetFogRange 1 30", "SetFogColour 0.5 0.5 0.5 0.5", "SetFogMode 0"}},
        {"under water with the guide plane", true, -5.0f, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new stage for each case: state left in the display by the previous one would swallow
        // some of the expected calls.
        ViewStage stage;
        stage.application.hasLevel = c.level;
        stage.application.guidePlane = c.guidePlane;
        stage.PlaceCamera(c.cameraZ);
        stage.viewport->airFog.mode = Trellan::kFogLinear;
        stage.viewport->airFog.density = 0.02f;
        stage.viewport->airFog.start = 10.0f;
        stage.viewport->airFog.end = 400.0f;
        // A single key gives the same colour at whatever day time the viewport holds. The water
        // fog gets no key, and its expected colour is 0.5 in all four channels.
        stage.viewport->airFog.colour.AddKey(0.0f, Qov::Vector4(0.2f, 0.4f, 0.6f, 1.0f));
        stage.viewport->waterFog.mode = Trellan::kFogExp;
        stage.viewport->waterFog.density = 0.1f;
        stage.viewport->waterFog.start = 1.0f;
        stage.viewport->waterFog.end = 30.0f;
        stage.Frame();
        EXPECT_EQ(stage.FogCalls(), c.fog);
    }
}

TEST(MainViewport, UnderWaterTheEditorsShownGuidePlaneTurnsTheFogOff)
{
    ViewStage stage;
    Qov::Particle* scene = new Qov::Particle();
    Trellan::EditorGuidePlane guide;
    ASSERT_TRUE(guide.Init(&stage.application, 12, 8, 2.5f, 3));
    // The guide is registered but not shown yet, so the first frame proves that being shown, not
    // merely existing, turns the fog off.
    stage.application.guidePlaneObject = &guide;
    stage.application.hasLevel = true;
    stage.PlaceCamera(-5.0f);
    stage.viewport->waterFog.mode = Trellan::kFogExp;
    stage.viewport->waterFog.density = 0.1f;
    stage.viewport->waterFog.start = 1.0f;
    stage.viewport->waterFog.end = 30.0f;
    const std::vector<std::string> waterFog = {"SetFogMode 2", "SetFogDensity 0.1", "SetFogRange 1 30",
                                               "SetFogColour 0.5 0.5 0.5 0.5", "SetFogMode 0"};
    stage.Frame();
    EXPECT_EQ(stage.FogCalls(), waterFog) << "initialised but hidden";
    ASSERT_TRUE(guide.Show(scene));
    stage.Frame();
    EXPECT_EQ(stage.FogCalls(), std::vector<std::string>()) << "shown";
    guide.Hide();
    stage.Frame();
    // The display still holds the density, range and colour: only the mode is sent again.
    EXPECT_EQ(stage.FogCalls(), std::vector<std::string>({"SetFogMode 2", "SetFogMode 0"})) << "hidden again";
    // The guide is reset while the scene it was shown in still exists.
    guide.Reset();
    scene->Release();
}

TEST(MainViewport, ALinearFogWithoutDepthEndsJustBeyondItsStart)
{
    ViewStage stage;
    stage.viewport->airFog.mode = Trellan::kFogLinear;
    stage.viewport->airFog.start = 0.0f;
    // Linear fog divides by end minus start, so equal values would divide by zero; the end sent is
    // start + 0.001.
    stage.viewport->airFog.end = 0.0f;
    stage.Frame();
    EXPECT_EQ(stage.kernel->Recorder()->CallsOf("SetFogRange"), std::vector<std::string>{"SetFogRange 0 0.001"});
}

TEST(MainViewport, TheWaterTintCoversTheNearWindowBelowTheWaterLine)
{
    // Water at z = 10; the near window is 0.5 high, so h = 0.25.
    struct Case {
        const char* name;
        float cameraZ;
        bool tint;
        bool clipped;
    };
    // With h = 0.25 the limits are exact: 10.25 - 0.25 = 10 is not below the water, so there is no
    // tint. 10.1 gives 9.85 and 10.35, on both sides of the level, so the tint is clipped. 9.75 +
    // 0.25 = 10 does not rise above it, so the tint needs no clipping.
    const Case cases[] = {
        {"at water level + h", 10.25f, false, false},
        {"slightly lower: straddling", 10.1f, true, true},
        {"well below", 9.75f, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ViewStage stage;
        stage.application.hasLevel = true;
        stage.application.waterLevel = 10.0f;
        stage.PlaceCamera(c.cameraZ);
        stage.viewport->dayTime = 0.25f;
        stage.Frame();
        Qov::RecordingDisplay& display = *stage.kernel->Recorder();
        const std::vector<std::string> draws = display.CallsOf("DrawThroughVertexType");
        if (!c.tint)
        {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws, std::vector<std::string>{"DrawThroughVertexType 3 5 2 4"});
        // Plane 0 has the normal (0, 0, -1) and the distance 10, which keeps points with 10 - z >=
        // 0, those at or below the water. It must be switched off again after the tint, or it
        // would cut later draws too.
        EXPECT_EQ(display.CountOf("SetClipPlane 0 0 0 -1 10"), c.clipped ? 1u : 0u);
        EXPECT_EQ(display.CountOf("EnableClipPlane 0 1"), c.clipped ? 1u : 0u);
        EXPECT_EQ(display.CountOf("EnableClipPlane 0 0"), c.clipped ? 1u : 0u);
        // Blending restored, texturing back on, depth test and writes back on after the tint.
        const Qov::Display::DisplayContext& state = *display.GetContext();
        EXPECT_FALSE(state.flagsA & Qov::Display::DisplayContext::kBlend);
        EXPECT_TRUE(state.flagsA & Qov::Display::DisplayContext::kDepthTest);
        EXPECT_TRUE(state.flagsA & Qov::Display::DisplayContext::kDepthWrite);
        EXPECT_TRUE(display.IsTextureEnabled());
        EXPECT_EQ(state.blendSource, 4);
        EXPECT_EQ(state.blendDestination, 5);
    }
}

TEST(MainViewport, TheTintQuadLiesOnTheNearPlaneInTheWaterColour)
{
    ViewStage stage;
    stage.application.hasLevel = true;
    stage.application.waterLevel = 10.0f;
    // Ten units below the water, far more than h, so the quad is drawn whole.
    stage.PlaceCamera(0.0f);
    stage.Frame();
    Qov::RecordingDisplay& display = *stage.kernel->Recorder();
    const std::vector<std::string>& calls = display.calls;
    // Index of the first call with this prefix, or calls.size() if there is none; a matrix reset
    // that never came would therefore fail the comparison below.
    auto at = [&](const char* name) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(name, 0) == 0)
                return i;
        return calls.size();
    };
    // In camera space: the matrix is reset before the draw.
    EXPECT_LT(at("ResetWorldMatrix"), at("DrawThroughVertexType"));
    const std::vector<Qov::PackedVertexPC>& quad = stage.kernel->Recorder()->positionColourVertices;
    ASSERT_EQ(quad.size(), 4u);
    // Half the near window to each side: 0.4 / 2 = 0.2 and 0.5 / 2 = 0.25, starting at the lower
    // left.
    const float corners[4][2] = {{-0.2f, -0.25f}, {0.2f, -0.25f}, {0.2f, 0.25f}, {-0.2f, 0.25f}};
    // Packed by the display itself, so the test does not depend on its channel order.
    const uint32_t packed = display.PackColour(Qov::Colour{0.4f, 0.5f, 1.0f, 0.4f});
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(quad[i].position[0], corners[i][0]) << i;
        EXPECT_FLOAT_EQ(quad[i].position[1], corners[i][1]) << i;
        // The camera looks along negative z; the quad lies 0.0005 beyond the near distance of 0.5,
        // so the near plane does not cut it away.
        EXPECT_FLOAT_EQ(quad[i].position[2], -0.5005f) << i;
        EXPECT_EQ(quad[i].colour, packed) << i;
    }
}
