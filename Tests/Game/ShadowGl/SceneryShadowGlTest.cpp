// A scenery object's projected shadow on the OpenGL display: lit by a sun of the test's own (the light named
// "MainSunLight"), the keeper's house darkens the ground beside it on the side away from the light, and with the
// player's shadows switched off the same frame has no shadow.
#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/ShadowObject.h"
#include "Game/Objects/TrxObject.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/Render3DCore/RenderPlane.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Trellan::Test {
namespace {

constexpr int kWidth = 320, kHeight = 240;

class SwitchHost : public ApplicationServices {
public:
    bool AreShadowsOn() const override { return shadowsOn; }
    bool shadowsOn = true;
};

// Reads the frame back after every other layer has drawn.
class GrabLayer : public Qov::Layer {
public:
    GrabLayer() : Layer(Qov::PooledString("ShadowGrab"), 0x7FFFFFFF, true) {}
    ~GrabLayer() override { delete image; }
    void Draw() override
    {
        if (!GetDisplay())
            return;
        delete image;
        image = GetDisplay()->GrabScreen();
    }
    Qov::PixelBuffer* image = nullptr;
};

class SceneryShadowGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X server";
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        Qov::PluginSystem::Acquire();
        core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "TestGameShadowGl");
        core->options->Parse(Qov::Options::kDefaultOptions);
        core->options->Parse(" -Render=OpenGL -Windowed -Width=320 -Height=240");
        kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
        ASSERT_TRUE(kernel->Init(core.get(), nullptr)) << "the OpenGL display did not open";
        MeshObject::SetRenderKernel(kernel.get());
        Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
        ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
        registry.Unload();
        const char* text =
            "version 1.0\nType(house) { RTType = object; Mesh = \"house.im\"; ShadowMesh = \"house.im\"; }\n";
        ASSERT_EQ(parser.LoadFromMemory(text, std::strlen(text), "test"), Qov::ConfigParser::kLoaded);
        registry.AddDefinitions(*parser.GetRoot());
        TrxObject::SetApplication(&host);

        root = new Qov::Particle();
        auto* ground = new Qov::RenderPlane();
        ASSERT_TRUE(ground->Create(kernel.get(), Qov::Colour{0.8f, 0.8f, 0.8f, 1.0f}, 60.0f, 60.0f, 1, 1, 0));
        root->AddChild(ground);
        ground->Release();
        house = static_cast<TrxSceneObject*>(registry.CreateObject("house"));
        ASSERT_NE(house, nullptr);
        ASSERT_NE(house->GetSceneMesh().GetShadow(), nullptr);
        house->AttachToParent(root);
        // The sun shines along (1, 0, -1): the shadow falls to +x of the house.
        sun = new Qov::ParallelLight(Qov::Vector3(-10.0f, 0.0f, 10.0f),
                                     Qov::Quaternion(0.0f, -0.38268343f, 0.0f, 0.92387953f), 1000.0f,
                                     Qov::Colour{1.0f, 1.0f, 1.0f, 1.0f});
        sun->SetName(Qov::PooledString("MainSunLight"));
        root->AddChild(sun);
        Mesh().AddLight(sun);

        camera = new Qov::Camera();
        camera->SetPosition(Qov::Vector3(0.0f, -26.0f, 22.0f));
        camera->SetFieldOfView(60.0f * 3.14159265f / 180.0f, float(kWidth) / float(kHeight));
        camera->LookAt(Qov::Vector3(0.0f, 0.0f, 0.0f), Qov::Vector3(0.0f, 0.0f, 1.0f));
        camera->SetSceneRoot(root);
        Qov::ViewRect rect{0, 0, kWidth, kHeight};
        auto* view = new Qov::ViewPort(camera, &rect);
        view->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        grab = new GrabLayer();
    }
    void TearDown() override
    {
        if (house)
        {
            Mesh().RemoveLight(sun);
            house->DetachFromParent(root);
            house->Release();
        }
        GetObjectPrototypeRegistry().Unload();
        TrxObject::SetApplication(nullptr);
        if (camera)
            camera->SetSceneRoot(nullptr);
        if (root)
            root->Release();
        if (sun)
            sun->Release();
        MeshObject::SetRenderKernel(nullptr);
        kernel.reset();
        if (camera)
            camera->Release();
        core.reset();
    }

    MeshObject& Mesh() { return const_cast<MeshObject&>(house->GetSceneMesh()); }

    // The frame's pixels after two frames, as 0xAARRGGBB.
    std::vector<uint32_t> Frame()
    {
        for (int i = 0; i < 2; ++i)
            kernel->Update(0.02f);
        std::vector<uint32_t> pixels;
        if (!grab->image)
            return pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels.push_back(grab->image->GetPixel(Qov::Point{x, y}));
        return pixels;
    }

    static int Grey(uint32_t argb) { return int((argb >> 16) & 0xFF) + int((argb >> 8) & 0xFF) + int(argb & 0xFF); }

    std::unique_ptr<Qov::AppCore> core;
    std::unique_ptr<Qov::RenderKernel> kernel;
    Qov::ConfigParser parser;
    SwitchHost host;
    Qov::Particle* root = nullptr;
    TrxSceneObject* house = nullptr;
    Qov::Light* sun = nullptr;
    Qov::Camera* camera = nullptr;
    GrabLayer* grab = nullptr;
};

TEST_F(SceneryShadowGl, TheSunCastsTheShadowOnTheGroundUnlessShadowsAreOff)
{
    const std::vector<uint32_t> shaded = Frame();
    host.shadowsOn = false;
    const std::vector<uint32_t> plain = Frame();
    ASSERT_EQ(shaded.size(), size_t(kWidth * kHeight));
    ASSERT_EQ(plain.size(), shaded.size());
    // Pixels the shadow darkens, and where they lie against the house's own pixels (those that differ from the
    // ground in the plain frame are the house's or the black sky's).
    int darker = 0;
    long sumX = 0;
    for (int i = 0; i < kWidth * kHeight; ++i)
        if (Grey(shaded[size_t(i)]) + 30 < Grey(plain[size_t(i)]))
        {
            ++darker;
            sumX += i % kWidth;
        }
    EXPECT_GT(darker, 300) << "the shadow darkens almost nothing";
    // The house stands on the view's centre line; its shadow lies to the right.
    ASSERT_GT(darker, 0);
    EXPECT_GT(sumX / darker, kWidth / 2);
}

} // namespace
} // namespace Trellan::Test
