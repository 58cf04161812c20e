// The application's water reflection: the world root that asks for it, the camera it makes for the level's
// water (set up from the level, the water's box and its material), the mode it asks the water for, the clip
// plane it records, and the camera going with its level.
#include "Game/App/TitleAnim.h"
#include "Game/App/TitleReflectionCamera.h"
#include "Game/App/Trellan.h"
#include "Game/Level/Level.h"
#include "Game/World/ReflectionWater.h"
#include "Game/World/TrxReflectionCamera.h"
#include "Game/World/TrxReflectionScene.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/Water/WaterManager.h"
#include "Qov/Water/WaterMaterial.h"
#include "TrellanStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using AppTest::Stage;

// The level's water as the reflection set-up sees it: a manager over the engine's water material, which takes
// the modes that material takes.
class StandInManager : public Qov::WaterManager {
public:
    explicit StandInManager(Qov::WaterMaterialFresWave* material) : m_material(material) {}
    bool Build(Qov::RenderKernel*, Qov::ResourceDatabase*, const Qov::WaterManagerConfig&, const Qov::PooledString&,
               int) override
    {
        return false;
    }
    bool SetRenderMode(int mode) override { return m_material->SetRenderMode(mode); }
    int GetRenderMode() const override { return m_material->GetRenderMode(); }
    float SetNormalScale(float scale) override { return scale; }
    float GetNormalScale() const override { return 1.0f; }
    void Update(float) override {}
    Qov::WaterMaterialFresWave* GetMaterial() const override { return m_material; }

protected:
    ~StandInManager() override { m_material->Release(); }

private:
    Qov::WaterMaterialFresWave* m_material;
};

// Installs the stand-in water as the level's for as long as it lives.
struct SampleWater {
    static Qov::WaterManager*& Manager()
    {
        static Qov::WaterManager* manager = nullptr;
        return manager;
    }
    static bool Find(Trellan::ReflectionWater& water)
    {
        if (!Manager())
            return false;
        water.manager = Manager();
        water.boundsMin = Qov::Vector3(-100.0f, -50.0f, -16.0f);
        water.boundsMax = Qov::Vector3(100.0f, 50.0f, -14.0f);
        return true;
    }
    explicit SampleWater(Trellan::Trellan& app)
    {
        Qov::Material* made = nullptr;
        app.GetRenderKernel()->GetMaterialManager()->GetMaterial(made, "WaterReflectionTest.m.WaterMaterialFresWave");
        auto* material = dynamic_cast<Qov::WaterMaterialFresWave*>(made);
        EXPECT_NE(material, nullptr);
        if (material)
            Manager() = new StandInManager(material);
        else if (made)
            made->Release();
        Trellan::SetReflectionWaterFinder(&SampleWater::Find);
    }
    ~SampleWater()
    {
        Trellan::SetReflectionWaterFinder(nullptr);
        if (Manager())
            Manager()->Release();
        Manager() = nullptr;
    }
};

TEST(TrellanReflection, TheWorldRootIsTheReflectionSceneWithItsModifierOnTheKernel)
{
    Stage stage("-NoTitleBackground");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    auto* scene = dynamic_cast<Trellan::TrxReflectionScene*>(stage.app->GetMainScene());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(stage.app->GetCamera()->GetSceneRoot(), scene);
    EXPECT_NE(scene->GetModifier().GetHost(), nullptr);
    // Without a level (or its water) there is nothing to reflect in.
    stage.app->EnsureReflectionCamera();
    EXPECT_EQ(stage.app->GetReflectionCamera(), nullptr);
    stage.app->Stop();
}

TEST(TrellanReflection, TheCameraIsMadeForTheLevelsWaterAndGoesWithTheLevel)
{
    Stage stage("-Pack=Samples -Level=Crossing");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    Trellan::Level* level = stage.app->GetCurrentLevel();
    ASSERT_NE(level, nullptr);
    // The level's own water installs its finder; the stand-in engine water below replaces it. Without a finder
    // there is no water to reflect in: no camera.
    Trellan::SetReflectionWaterFinder(nullptr);
    stage.app->EnsureReflectionCamera();
    EXPECT_EQ(stage.app->GetReflectionCamera(), nullptr);
    {
        SampleWater water(*stage.app);
        ASSERT_NE(SampleWater::Manager(), nullptr);
        stage.app->SetReflection(true);
        auto* scene = dynamic_cast<Trellan::TrxReflectionScene*>(stage.app->GetMainScene());
        ASSERT_NE(scene, nullptr);
        // The world root's bounds are out of date after the level came: the modifier makes the camera.
        scene->InvalidateBounds();
        scene->GetModifier().Update(0.02f);
        Trellan::TrxReflectionCamera* camera = stage.app->GetReflectionCamera();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetOrder(), 50);
        EXPECT_EQ(camera->GetSourceCamera(), stage.app->GetCamera());
        EXPECT_EQ(camera->GetCamera()->GetSceneRoot(), scene);
        EXPECT_EQ(camera->GetLevelSceneRoot(), level->commonRoot);
        EXPECT_FLOAT_EQ(camera->GetWaterHeight(), level->WaterLevel);
        EXPECT_NE(camera->GetObjectViewport(), nullptr);
        Qov::WaterMaterialFresWave* material = SampleWater::Manager()->GetMaterial();
        EXPECT_EQ(material->GetReflectionCamera(), camera);
        const Qov::Vector4& colour = material->GetWaterColor();
        EXPECT_EQ(camera->GetViewport()->GetClearColour(), (Qov::Colour{colour.x, colour.y, colour.z, 1.0f}));
        // The engine's water takes mode 2 only: render-to-texture is given up and the texture becomes a cube.
        EXPECT_EQ(SampleWater::Manager()->GetRenderMode(), 2);
        EXPECT_FALSE(stage.app->IsRenderToTextureReflection());
        EXPECT_TRUE(camera->GetFlags() & Qov::WaterReflectionCamera::kCube);
        EXPECT_EQ(camera->GetTextureWidth(), 1024);
        EXPECT_TRUE(camera->GetFlags() & Qov::WaterReflectionCamera::kEnabled) << "a render is asked for";
        // A clean world asks for nothing more; a later call keeps the same camera.
        scene->GetBoundingSphere(true);
        stage.app->EnsureReflectionCamera();
        EXPECT_EQ(stage.app->GetReflectionCamera(), camera);
        // The switch off puts the water back to its plain mode.
        stage.app->SetReflection(false);
        EXPECT_EQ(SampleWater::Manager()->GetRenderMode(), 1);
        stage.app->SetReflection(true);
        EXPECT_EQ(SampleWater::Manager()->GetRenderMode(), 2);
        // The level goes: so does the camera that drew its roots and sky, and the water forgets it.
        stage.app->DropLevel();
        EXPECT_EQ(stage.app->GetReflectionCamera(), nullptr);
        EXPECT_EQ(material->GetReflectionCamera(), nullptr);
    }
    stage.app->Stop();
}

// The clip plane the pass records is the water plane in the reflection camera's eye space.
TEST(TrellanReflection, TheRecordedClipPlaneIsTheWaterPlaneInTheCamerasFrame)
{
    Stage stage("-Pack=Samples -Level=Crossing");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    Trellan::Level* level = stage.app->GetCurrentLevel();
    ASSERT_NE(level, nullptr);
    auto* camera = new Qov::Camera();
    camera->SetPosition(Qov::Vector3(3.0f, -40.0f, 20.0f));
    camera->LookAt(Qov::Vector3(3.0f, 0.0f, 0.0f), Qov::Vector3(0.0f, 0.0f, 1.0f));
    stage.app->RecordReflectionClipPlane(*camera);
    float plane[4];
    stage.app->GetUserClipPlane(plane);
    // A point on the water and one a unit above it, in eye space, against the recorded plane.
    const Qov::Matrix4 view = camera->BuildViewMatrix();
    for (float above : {0.0f, 1.0f})
    {
        Qov::Vector4 eye;
        view.Transform(Qov::Vector4(7.0f, 5.0f, level->WaterLevel + above, 1.0f), eye);
        EXPECT_NEAR(plane[0] * eye.x + plane[1] * eye.y + plane[2] * eye.z + plane[3] * eye.w, above, 1e-3f);
    }
    camera->Release();
    // The pass flags start clear and the clip is on.
    EXPECT_FALSE(stage.app->IsReflectionPass());
    EXPECT_FALSE(stage.app->IsNoClipReflectionPass());
    EXPECT_TRUE(stage.app->IsReflectionClipOn());
    stage.app->Stop();
}

// The title's mirror is the water's reflection pass over the world root, mirrored in the title's plane: made when
// the title starts, asked for a reflection by each title frame, its view-projection the mirrored camera's.
TEST(TrellanReflection, TheTitlesMirrorIsTheWaterReflectionPass)
{
    Stage stage("");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    EXPECT_EQ(Trellan::GetTitleReflectionFactory(), &Trellan::MakeTitleReflectionCamera);
    Trellan::TitleAnim* title = stage.app->GetTitle();
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->HasMirror());

    Qov::Camera* main = stage.app->GetCamera();
    Trellan::TitleReflectionRequest request;
    request.kernel = stage.app->GetRenderKernel();
    request.mainCamera = main;
    request.fieldOfView = 55.0f;
    request.scene = stage.app->GetMainScene();
    request.planeHeight = 2.0f;
    request.clipMin = Qov::Vector3(-10000.0f, -10000.0f, -8.0f);
    request.clipMax = Qov::Vector3(10000.0f, 10000.0f, 12.0f);
    std::unique_ptr<Trellan::TitleReflection> mirror(Trellan::MakeTitleReflectionCamera(request));
    ASSERT_NE(mirror, nullptr);
    EXPECT_NE(mirror->GetTexture(), nullptr);
    main->SetPosition(Qov::Vector3(0.0f, -50.0f, 20.0f));
    main->LookAt(Qov::Vector3(0.0f, 0.0f, 2.0f), Qov::Vector3(0.0f, 0.0f, 1.0f));
    mirror->Update();
    stage.app->GetRenderKernel()->Update(0.02f);
    // The main camera looks at (0, 0, 2) on the plane, so the mirrored one does too: it is the picture's middle.
    // Further along the plane the main camera sees higher up its picture; the mirrored camera, looking up from
    // below, lower; to the right stays to the right.
    const Qov::Matrix4 m = mirror->GetViewProjection();
    const auto project = [&](const Qov::Vector3& p) {
        Qov::Vector4 out;
        m.Transform(Qov::Vector4(p.x, p.y, p.z, 1.0f), out);
        return Qov::Vector3(out.x / out.w, out.y / out.w, 0.0f);
    };
    const Qov::Vector3 middle = project(Qov::Vector3(0.0f, 0.0f, 2.0f));
    EXPECT_NEAR(middle.x, 0.0f, 1e-4f);
    EXPECT_NEAR(middle.y, 0.0f, 1e-4f);
    EXPECT_LT(project(Qov::Vector3(0.0f, 20.0f, 2.0f)).y, -0.01f);
    EXPECT_GT(project(Qov::Vector3(5.0f, 0.0f, 2.0f)).x, 0.01f);
    // The pass and its viewport are layers of the kernel: they go before it.
    mirror.reset();
    stage.app->Stop();
}

} // namespace
