// What the application offers the world: ambient light, the view rectangle, the water plane, camera moves and
// shakes, the simulation's clock for the modifiers.
#include "TrellanStage.h"

#include "Game/Level/Level.h"
#include "Game/Render/LightingSystem.h"
#include "Game/Sim/Sim.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DFoundation/ShadowRender.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Modifier.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using AppTest::Stage;

struct Started : Stage {
    explicit Started(const std::string& options = "-NoTitleBackground") : Stage(options)
    {
        ok = app->Start(core.get());
    }
    ~Started()
    {
        if (ok)
            app->Stop();
    }
    Qov::Display::DisplayContext* Context() const
    {
        return app->GetRenderKernel()->GetDisplay()->GetContext();
    }
    bool ok = false;
};

TEST(AppServices, AmbientLightFollowsTheLightingSwitchAndTheStoredDefault)
{
    Started stage;
    ASSERT_TRUE(stage.ok);
    Qov::Display::DisplayContext* context = stage.Context();
    ASSERT_NE(context, nullptr);
    const Qov::Colour start{0.1f, 0.1f, 0.1f, 1.0f}, white{1, 1, 1, 1}, dusk{0.3f, 0.2f, 0.1f, 1.0f};
    EXPECT_EQ(context->ambient, start);
    // Off: unlit drawing at full colour; a new default waits.
    stage.app->SetLighting(false);
    EXPECT_EQ(context->ambient, white);
    EXPECT_FALSE(stage.app->GetLightingSystem()->IsEnabled());
    stage.app->SetAmbientColour(dusk, true);
    EXPECT_EQ(context->ambient, white);
    EXPECT_EQ(stage.app->GetDefaultAmbient(), dusk);
    // On: the default, with its packed form.
    stage.app->SetLighting(true);
    EXPECT_EQ(context->ambient, dusk);
    EXPECT_EQ(context->packedAmbient, stage.app->GetRenderKernel()->GetDisplay()->PackColour(dusk));
    EXPECT_TRUE(stage.app->GetLightingSystem()->IsEnabled());
    // A colour not stored shows while lighting is on and leaves the default.
    stage.app->SetAmbientColour(start, false);
    EXPECT_EQ(context->ambient, start);
    EXPECT_EQ(stage.app->GetDefaultAmbient(), dusk);
}

TEST(AppServices, TheShadowColourReachesTheShadowLayerWhenThereIsOne)
{
    Started stage;
    ASSERT_TRUE(stage.ok);
    // Without a layer the colour goes nowhere; the scenery's shadows may have made one already.
    Qov::ShadowCache* cache = nullptr;
    if (!Qov::ShadowDarkLayer::Get())
    {
        stage.app->SetShadowColour(Qov::Colour{0.1f, 0.2f, 0.3f, 0.4f});
        cache = new Qov::ShadowCache();
    }
    ASSERT_NE(Qov::ShadowDarkLayer::Get(), nullptr);
    stage.app->SetShadowColour(Qov::Colour{0.5f, 0.25f, 0.125f, 1.0f});
    EXPECT_EQ(Qov::ShadowDarkLayer::Get()->GetColour(), (Qov::Colour{0.5f, 0.25f, 0.125f, 1.0f}));
    if (cache)
        cache->Release();
}

TEST(AppServices, TheViewRectangleSetsTheViewAndTheCamerasAspect)
{
    Started stage;
    ASSERT_TRUE(stage.ok);
    Qov::Camera* camera = stage.app->GetMainCameraNode();
    const float height = camera->GetHeight(), nearDistance = camera->GetNear();
    stage.app->SetViewRect(10, 20, 800, 400);
    int32_t x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(stage.app->GetViewportRect(x, y, w, h));
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{10, 20, 800, 400}));
    // The vertical angle stays; the width follows the aspect.
    EXPECT_NEAR(camera->GetHeight(), height, 1e-5f);
    EXPECT_NEAR(camera->GetWidth() / camera->GetHeight(), 2.0f, 1e-5f);
    EXPECT_NEAR(camera->GetNear(), nearDistance, 1e-6f);
    // An empty rectangle is only remembered.
    stage.app->SetViewRect(0, 0, 0, 300);
    int32_t vw = -1, vh = -1;
    stage.app->GetViewSize(vw, vh);
    EXPECT_EQ(vw, 0);
    EXPECT_EQ(vh, 300);
    ASSERT_TRUE(stage.app->GetViewportRect(x, y, w, h));
    EXPECT_EQ(w, 800);
    EXPECT_NEAR(camera->GetWidth() / camera->GetHeight(), 2.0f, 1e-5f);
    // The world's name for it does the same.
    stage.app->SetViewportRect(0, 0, 1024, 768);
    EXPECT_NEAR(camera->GetWidth() / camera->GetHeight(), 1024.0f / 768.0f, 1e-5f);
}

TEST(AppServices, TheEditorsViewLeavesRoomForItsBars)
{
    struct Case {
        const char* size;
        int32_t width, height;
    };
    for (const Case& c : {Case{"-Width=1024 -Height=768", 1024, 681}, Case{"-Width=1280 -Height=1024", 1280, 992}})
    {
        SCOPED_TRACE(c.size);
        Started stage(std::string("-NoTitleBackground ") + c.size);
        ASSERT_TRUE(stage.ok);
        int32_t w = 0, h = 0;
        stage.app->GetEditorViewSize(w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST(AppServices, CameraMovesWaitForTheUpdateAndAShakeMovesPositionAndFocusTogether)
{
    Started stage;
    ASSERT_TRUE(stage.ok);
    Qov::Camera* camera = stage.app->GetMainCameraNode();
    const Qov::Vector3 position(5.0f, -20.0f, 10.0f), focus(5.0f, 0.0f, 10.0f);
    stage.app->RequestCameraMove(position, focus, Qov::Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_NE(camera->GetPosition(), position);
    stage.app->UpdateCamera(0.02f);
    EXPECT_EQ(camera->GetPosition(), position);
    EXPECT_NEAR(camera->Forward().y, 1.0f, 1e-5f);

    // The first shaken frame of the built-in curve A lifts the camera by 0.2, looking the same way (the game's
    // data ship curves of their own, which the application has read by now).
    stage.app->GetCameraShake().SetBuiltIn();
    stage.app->SetCameraShake(false);
    stage.app->UpdateCamera(0.02f);
    EXPECT_NEAR(camera->GetPosition().z, 10.2f, 1e-5f);
    EXPECT_NEAR(camera->Forward().y, 1.0f, 1e-5f);
    // The shake runs out; the camera stays where the last shaken frame put it until the next move.
    for (int i = 0; i < 40; ++i)
        stage.app->UpdateCamera(0.02f);
    EXPECT_FALSE(stage.app->GetCameraShake().IsRunning());
    EXPECT_FALSE(stage.app->IsCameraDirty());
    // A random shake starts somewhere in the shake, on one of the two curves.
    stage.app->SetCameraShake(true);
    EXPECT_GE(stage.app->GetCameraShake().GetClock(), 0.0f);
    EXPECT_LT(stage.app->GetCameraShake().GetClock(), stage.app->GetCameraShake().GetDuration());
    EXPECT_NE(stage.app->GetCameraShake().GetSelected(), -1);
    for (int i = 0; i < 40; ++i)
        stage.app->UpdateCamera(0.02f);

    // Turning the player's control on flies back to the rig's view; placing the camera now is at once.
    stage.app->GetCameraRig().position = Qov::Vector3(1, 2, 3);
    stage.app->GetCameraRig().focus = Qov::Vector3(1, 12, 3);
    stage.app->SetUserCameraControl(true);
    EXPECT_TRUE(stage.app->IsCameraDirty());
    for (int i = 0; i < 40; ++i)
        stage.app->UpdateCamera(0.02f);
    EXPECT_EQ(camera->GetPosition(), Qov::Vector3(1, 2, 3));
    stage.app->SetCameraNow(position, focus);
    EXPECT_EQ(camera->GetPosition(), position);
    EXPECT_FALSE(stage.app->IsCameraDirty());
}

TEST(AppServices, TheWaterPlaneIsInTheCamerasEyeSpace)
{
    Started stage("-Pack=Samples -Level=Crossing -Simulate");
    ASSERT_TRUE(stage.ok);
    Trellan::Level* level = stage.app->GetCurrentLevel();
    ASSERT_NE(level, nullptr);
    level->WaterLevel = 2.0f;
    Qov::Camera* camera = stage.app->GetMainCameraNode();
    // Looking along +y from (5, 0, 10): the eye's up is the world's z, so the water is 8 below: y + 8 = 0.
    stage.app->SetCameraNow(Qov::Vector3(5.0f, 0.0f, 10.0f), Qov::Vector3(5.0f, 10.0f, 10.0f));
    stage.app->UpdateWaterPlane(*camera);
    const float* plane = stage.app->GetWaterPlane();
    const float expected[4] = {0.0f, 1.0f, 0.0f, 8.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(plane[i], expected[i], 1e-5f) << i;
    float clip[4];
    stage.app->GetUserClipPlane(clip);
    EXPECT_EQ(clip[3], plane[3]);
    EXPECT_FALSE(stage.app->IsCameraUnderWater());
    stage.app->SetCameraNow(Qov::Vector3(5.0f, 0.0f, 1.0f), Qov::Vector3(5.0f, 10.0f, 1.0f));
    EXPECT_TRUE(stage.app->IsCameraUnderWater());
}

// The water's ambient light over the day and the editor's guide plane, which the water and the main view ask the
// application about.
TEST(AppServices, TheLevelsWaterAmbientAndTheEditorsGuidePlaneAreAnswered)
{
    {
        Started stage("-NoTitleBackground");
        ASSERT_TRUE(stage.ok);
        Qov::Vector4 colour;
        EXPECT_FALSE(stage.app->GetWaterAmbient(colour)) << "no level";
        EXPECT_FALSE(stage.app->IsGuidePlaneShown()) << "no editor";
    }
    Started stage("-Pack=Samples -Level=Crossing");
    ASSERT_TRUE(stage.ok);
    Trellan::Level* level = stage.app->GetCurrentLevel();
    ASSERT_NE(level, nullptr);
    level->waterAmbient = Qov::Vector4(0.1f, 0.2f, 0.3f, 1.0f);
    Qov::Vector4 colour;
    ASSERT_TRUE(stage.app->GetWaterAmbient(colour));
    EXPECT_EQ(colour.x, 0.1f);
    EXPECT_EQ(colour.z, 0.3f);
    ASSERT_EQ(stage.app->GetCurrentId(), Trellan::kEditorScreen);
    EXPECT_TRUE(stage.app->IsGuidePlaneShown()) << "the editor shows its grid";
}

TEST(AppServices, TheSimulationClockDrivesTheModifiersInMilliseconds)
{
    Started stage("-Pack=Samples -Level=Crossing -Simulate");
    ASSERT_TRUE(stage.ok);
    AppTest::StepRecorder recorder;
    stage.app->GetModifiers().AddModifier(&recorder);
    stage.app->StartSimClock();
    const int start = Trellan::Sim_GetTimeMs();
    Trellan::Sim_StartRun();
    Trellan::Sim_Update(-1, 0.1f);
    ASSERT_GT(Trellan::Sim_GetTimeMs() - start, 0);
    // The load-test page steps the run in the same frame, before the modifiers take the clock's change.
    stage.app->Update(0.5f);
    const int ran = Trellan::Sim_GetTimeMs() - start;
    stage.app->StopSimClock();
    stage.app->Update(0.5f);
    ASSERT_EQ(recorder.steps.size(), 2u);
    EXPECT_FLOAT_EQ(recorder.steps[0], float(ran) * 0.001f);
    EXPECT_FLOAT_EQ(recorder.steps[1], 0.5f);
    stage.app->GetModifiers().RemoveModifier(&recorder);
}

} // namespace
