// The water's reflection pass on the recording display: its layout in both texture modes, the mirrored camera,
// the frames it works in, the display calls of its target and the texture matrix.
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/MultiPassRender.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/Water/WaterReflectionCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Records the multi-pass flag beside every display call.
    class FlagDisplay : public RecordingDisplay
    {
    public:
        void Clear(uint32_t flags) override
        {
            RecordingDisplay::Clear(flags);
            calls.back() += GetMultiPassFlag() ? " main" : " mirror";
        }

    protected:
        ~FlagDisplay() override = default;
    };

    class ReflectionKernel : public RenderKernel
    {
    public:
        ReflectionKernel() : RenderKernel(nullptr, 8.0f) {}
        RecordingDisplay* Recorder() const { return static_cast<RecordingDisplay*>(GetDisplay()); }

    protected:
        Display* NewNullDisplay() override { return new FlagDisplay(); }
    };

    struct ReflectionStage
    {
        ReflectionStage()
        {
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
            core->options->Parse("-NullRender -Width=800 -Height=600");
            kernel = std::make_unique<ReflectionKernel>();
            ok = kernel->Init(core.get(), nullptr);
            display = kernel->Recorder();
            source = new Camera();
            source->SetFieldOfView(1.0471976f, 4.0f / 3.0f);
        }
        ~ReflectionStage()
        {
            reflection.reset();
            kernel.reset();
            source->Release();
        }
        WaterReflectionCamera& Make(int width, int height, bool cube, float fov = 60.0f, float aspect = 4.0f / 3.0f)
        {
            reflection = std::make_unique<WaterReflectionCamera>();
            reflection->Init(kernel.get(), width, height, source, -20, fov, aspect, cube);
            return *reflection;
        }

        std::unique_ptr<AppCore> core;
        std::unique_ptr<ReflectionKernel> kernel;
        RecordingDisplay* display = nullptr;
        Camera* source = nullptr;
        std::unique_ptr<WaterReflectionCamera> reflection;
        bool ok = false;
    };

    // A node that queues one item on every view that walks it.
    class Marker : public Particle
    {
    public:
        bool IsInView(ViewPort*) override { return true; }
        void Render(ViewPort* viewport, const Matrix4& matrix) override
        {
            RenderItem item;
            item.world = matrix;
            item.element = this;
            viewport->AddItem(item);
        }
        void Draw(Display*, Layer*, const RenderItem&) override { drawnInMainPass.push_back(GetMultiPassFlag()); }
        std::vector<bool> drawnInMainPass;
    };

    Vector3 Transform(const Matrix4& m, const Vector3& p)
    {
        Vector4 out;
        m.Transform(Vector4(p.x, p.y, p.z, 1.0f), out);
        return Vector3(out.x, out.y, out.z);
    }
}

TEST(WaterReflection, LaysOutPlainAndCubeTargets)
{
    ReflectionStage stage;
    ASSERT_TRUE(stage.ok);
    WaterReflectionCamera& plain = stage.Make(1000, 600, false);
    EXPECT_STREQ(plain.GetName().Text(), "WaterReflectionCamera");
    EXPECT_EQ(plain.GetOrder(), -20);
    // Halved until it fits the 800 x 600 display mode.
    EXPECT_EQ(plain.GetTextureWidth(), 500);
    EXPECT_EQ(plain.GetTextureHeight(), 600);
    int32_t x, y, w, h;
    plain.GetViewportRect(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{1, 1, 498, 598}));
    EXPECT_FALSE(plain.GetViewport()->IsEnabled());
    EXPECT_EQ(plain.GetViewport()->GetClearFlags(), 0u);
    EXPECT_FLOAT_EQ(plain.GetDistance(), -1.0f);
    Texture* texture = plain.GetTexture();
    ASSERT_NE(texture, nullptr);
    int first = 0;
    ASSERT_EQ(std::sscanf(texture->GetName().Text(), "WaterReflectionCameraTexture%d", &first), 1);
    texture->Release();

    WaterReflectionCamera& cube = stage.Make(256, 256, true, 60.0f, 1.0f);
    EXPECT_NEAR(cube.GetFractionX(), 0.57735f, 1e-4f);
    cube.GetViewportRect(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{0, 0, 147, 147}));
    cube.GetCopyOffset(x, y);
    EXPECT_EQ(x, 54);
    EXPECT_EQ(y, 54);
    texture = cube.GetTexture();
    EXPECT_EQ(texture->GetDisplayTexture()->GetDescription().dimension, 1);
    int second = 0;
    ASSERT_EQ(std::sscanf(texture->GetName().Text(), "WaterReflectionCameraTexture%d", &second), 1);
    texture->Release();
    // A cube map has no depth texture (asked before the next Make ends this camera).
    EXPECT_EQ(cube.GetDepthTexture(), nullptr);
    stage.display->ClearLog();
    WaterReflectionCamera& third = stage.Make(64, 64, false);
    texture = third.GetTexture();
    int number = 0;
    ASSERT_EQ(std::sscanf(texture->GetName().Text(), "WaterReflectionCameraTexture%d", &number), 1);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(number, first + 2);
    texture->Release();
    // The new texture is filled with the clear colour, edge to edge, and a depth texture of its size gets its
    // storage.
    EXPECT_EQ(stage.display->CountOf("TextureUpload"), 2u);
    ASSERT_NE(third.GetDepthTexture(), nullptr);
    EXPECT_EQ(third.GetDepthTexture()->GetDescription().size, (Size{64, 64}));

    // Switching the mode without a new texture lays the old one out again; a layer without a texture keeps its
    // rectangle.
    third.CreateTexture(true, false, 0, 0);
    third.GetViewportRect(x, y, w, h);
    EXPECT_EQ(x, 0);
    WaterReflectionCamera bare;
    bare.CreateTexture(true, false, 0, 0);
    bare.SetTexture(nullptr, false);
    bare.GetViewportRect(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(bare.GetTexture(), nullptr);
}

TEST(WaterReflection, MirrorsTheSourceCameraAndMeasuresTheReflectingBox)
{
    ReflectionStage stage;
    ASSERT_TRUE(stage.ok);
    WaterReflectionCamera& pass = stage.Make(128, 128, false);
    pass.SetWaterHeight(2.0f);
    stage.source->SetPosition(Vector3(3, -40, 12));
    stage.source->LookAt(Vector3(3, 0, 2), Vector3(0, 0, 1));
    pass.Enable();
    pass.Update(0.02f);
    Camera* mirror = pass.GetCamera();
    EXPECT_EQ(mirror->GetPosition(), Vector3(3, -40, -8));
    const Vector3 f = stage.source->Forward(), g = mirror->Forward();
    EXPECT_NEAR(g.x, f.x, 1e-5f);
    EXPECT_NEAR(g.y, f.y, 1e-5f);
    EXPECT_NEAR(g.z, -f.z, 1e-5f);
    EXPECT_NEAR(mirror->GetUp().z, stage.source->GetUp().z, 1e-5f);
    EXPECT_FLOAT_EQ(pass.GetDistance(), 100.0f);

    // The corner taken per axis by the view direction (+y, -z here: maximum y, minimum z).
    pass.SetBounds(Vector3(-10, -10, -5), Vector3(10, 30, 5));
    pass.Update(0.02f);
    EXPECT_NEAR(pass.GetDistance(), (Vector3(10, 30, -5) - Vector3(3, -40, -8)).Length(), 1e-4f);
    // With the eye on that corner: 100.
    pass.SetBounds(Vector3(-10, -10, -8), Vector3(3, -40, 5));
    pass.Update(0.02f);
    EXPECT_FLOAT_EQ(pass.GetDistance(), 100.0f);
}

TEST(WaterReflection, WorksOnlyInEnabledFramesAboveTheWater)
{
    ReflectionStage stage;
    ASSERT_TRUE(stage.ok);
    WaterReflectionCamera& pass = stage.Make(128, 128, false);
    auto* root = new Particle();
    auto* marker = new Marker();
    root->AddChild(marker);
    marker->Release();
    pass.SetSceneRoot(root);
    stage.source->SetPosition(Vector3(0, -10, 5));
    stage.source->LookAt(Vector3(0, 0, 0), Vector3(0, 0, 1));
    RecordingDisplay& display = *stage.display;

    // Two Enable calls render once; a frame without one renders nothing.
    pass.Enable();
    pass.Enable();
    display.ClearLog();
    stage.kernel->Update(0.02f);
    // The colours and their depths.
    EXPECT_EQ(display.CountOf("TextureCopyFromFrameBuffer"), 2u);
    EXPECT_EQ(pass.GetViewport()->Items().size(), 1u);
    EXPECT_NE(pass.GetFlags() & WaterReflectionCamera::kHasReflection, 0);
    EXPECT_EQ(pass.GetFlags() & WaterReflectionCamera::kEnabled, 0);
    display.ClearLog();
    stage.kernel->Update(0.02f);
    EXPECT_EQ(display.CountOf("TextureCopyFromFrameBuffer"), 0u);
    EXPECT_EQ(display.CountOf("Clear"), 0u);

    // Just above the plane (by less than 0.0001) and below it: the scene is dropped, the target is still cleared
    // and copied, so the texture holds the clear colour alone; then the frame gets its rectangle back.
    for (float z : {0.00005f, -3.0f})
    {
        stage.source->SetPosition(Vector3(0, -10, z));
        pass.Enable();
        display.ClearLog();
        stage.kernel->Update(0.02f);
        EXPECT_TRUE(pass.GetViewport()->Items().empty()) << z;
        EXPECT_EQ(pass.GetFlags() & WaterReflectionCamera::kHasScene, 0) << z;
        EXPECT_EQ(display.CountOf("Clear"), 2u) << z;
        EXPECT_EQ(display.CountOf("TextureCopyFromFrameBuffer"), 2u) << z;
    }
    pass.SetSceneRoot(nullptr);
    root->Release();
}

TEST(WaterReflection, TheTargetsDisplayCallsAndTheMainPassFlag)
{
    ReflectionStage stage;
    ASSERT_TRUE(stage.ok);
    WaterReflectionCamera& pass = stage.Make(256, 128, false);
    pass.SetClearColour(0.25f, 0.5f, 0.75f);
    auto* marker = new Marker();
    pass.SetSceneRoot(marker);
    stage.source->SetPosition(Vector3(0, -10, 5));
    stage.source->LookAt(Vector3(0, 0, 0), Vector3(0, 0, 1));
    RecordingDisplay& display = *stage.display;
    pass.Enable();
    pass.Update(0.02f);
    display.ClearLog();
    ASSERT_TRUE(GetMultiPassFlag());
    pass.Render();
    EXPECT_TRUE(GetMultiPassFlag());
    // The scene is drawn with the flag off; the clear before it and everything after the copy with it on.
    EXPECT_EQ(marker->drawnInMainPass, std::vector<bool>{false});
    pass.SetSceneRoot(nullptr);
    marker->Release();
    std::vector<std::string> target;
    for (const std::string& call : display.calls)
        if (call.rfind("SetViewport", 0) == 0 || call.rfind("SetScissor", 0) == 0 || call.rfind("Clear", 0) == 0 ||
            call.rfind("SetClear", 0) == 0 || call.rfind("TextureCopy", 0) == 0 || call.rfind("SetPerspective", 0) == 0)
            target.push_back(call);
    // 600 high: the cleared rectangle (0, 0, 256, 128) counted from the top is y 472 from the bottom; the drawn one
    // lies one pixel inside; the copies take exactly the cleared rectangle into the texture and the depth texture at
    // (0, 0); then that rectangle of the frame is cleared to the frame's own colour, depth and stencil, so the
    // screen never shows it.
    ASSERT_EQ(target.size(), 13u);
    EXPECT_EQ(target[0], "SetViewport 0 472 256 128");
    EXPECT_EQ(target[1], "SetScissor 0 472 256 128");
    EXPECT_EQ(target[2].rfind("SetClearColour 0.25 0.5 0.75 1", 0), 0u) << target[2];
    EXPECT_EQ(target[3], "Clear 3 main");
    EXPECT_EQ(target[4], "SetViewport 1 473 254 126");
    EXPECT_EQ(target[5], "SetScissor 1 473 254 126");
    EXPECT_EQ(target[6].rfind("SetPerspective", 0), 0u) << target[6];
    EXPECT_EQ(target[7].substr(target[7].find(" level")), " level 0 face 0 from 0 472 to 0 0 256x128 = 1");
    EXPECT_EQ(target[8].substr(target[8].find(" level")), " level 0 face 0 from 0 472 to 0 0 256x128 = 1");
    EXPECT_NE(target[7], target[8]) << "the depth goes into a texture of its own";
    EXPECT_EQ(target[9], "SetViewport 0 472 256 128");
    EXPECT_EQ(target[10], "SetScissor 0 472 256 128");
    EXPECT_EQ(target[11].rfind("SetClearColour 0 0 0 1", 0), 0u) << target[11];
    EXPECT_EQ(target[12], "Clear 7 main");
    int32_t x = 0, y = 0;
    pass.GetCopySource(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 472);
}

TEST(WaterReflection, TheTextureMatrixCarriesSourceEyeSpaceIntoMirroredEyeSpace)
{
    ReflectionStage stage;
    ASSERT_TRUE(stage.ok);
    WaterReflectionCamera& pass = stage.Make(128, 128, false);
    pass.SetWaterHeight(1.5f);
    stage.source->SetPosition(Vector3(4, -25, 9));
    stage.source->LookAt(Vector3(-2, 5, 0), Vector3(0, 0, 1));
    pass.Enable();
    pass.Update(0.02f);
    pass.Render();
    const Matrix4& sourceView = stage.source->GetViewMatrix();
    const Matrix4& mirrorView = pass.GetCamera()->GetViewMatrix();
    for (const Vector3& p : {Vector3(0, 0, 1.5f), Vector3(3, 7, 1.5f), Vector3(-5, 2, 6), Vector3(10, 20, 30)})
    {
        const Vector3 sourceEye = Transform(sourceView, p);
        const Vector3 expected = Transform(mirrorView, p);
        const Vector3 got = Transform(pass.GetTextureMatrix(), sourceEye);
        EXPECT_NEAR(got.x, expected.x, 1e-3f);
        EXPECT_NEAR(got.y, expected.y, 1e-3f);
        EXPECT_NEAR(got.z, expected.z, 1e-3f);
    }
}
