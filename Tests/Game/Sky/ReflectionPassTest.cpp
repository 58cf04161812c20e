// The game's water reflection on the recording display: the mirrored camera and its far distance, the order of
// the pass (flags, collects, clears, the sky, the objects without the clip plane, the clipped world, the copy),
// which objects take part and how, frames without a request, and the world root that asks for the pass.
#include "Game/Objects/TrxObject.h"
#include "Game/World/TrxReflectionCamera.h"
#include "Game/World/TrxReflectionScene.h"
#include "Qov/Render3DCore/MultiPassRender.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/KernelStandard/Files/File.h"
#include "SkyTestStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Trellan::TrxReflectionCamera;

// The application: its pass flags are the ones its objects read; every flag change and every display call is
// written into one event list.
struct ReflectionApplication : SkyTest::SkyApplication, Trellan::ReflectionPassHost {
    Qov::RecordingDisplay* display = nullptr;
    Trellan::Level* level = nullptr;
    bool clip = true;
    std::vector<std::string> events;
    int recordedPlanes = 0;

    void Note(const std::string& what)
    {
        if (display)
            display->calls.push_back(what);
        events.push_back(what);
    }
    void SetReflectionPassFlag(bool on) override
    {
        reflectionPass = on;
        Note(on ? "pass on" : "pass off");
    }
    void SetNoClipPassFlag(bool on) override
    {
        noClipPass = on;
        Note(on ? "noclip on" : "noclip off");
    }
    bool IsReflectionClipOn() const override { return clip; }
    Trellan::Level* GetReflectionLevel() const override { return level; }
    void RecordReflectionClipPlane(const Qov::Camera&) override { ++recordedPlanes; }
};

// A node that queues one item on every view that walks it and notes where the walking camera stood and what it
// drew under.
struct Marker : Qov::Particle {
    explicit Marker(ReflectionApplication& a, const char* n) : app(a), name(n) {}
    bool IsInView(Qov::ViewPort*) override { return true; }
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override
    {
        Qov::RenderItem item;
        item.world = matrix;
        item.element = this;
        viewport->AddItem(item);
        collectedFrom.push_back(viewport->GetCamera()->GetPosition());
    }
    void Draw(Qov::Display*, Qov::Layer*, const Qov::RenderItem&) override { app.Note("draw " + name); }
    ReflectionApplication& app;
    std::string name;
    std::vector<Qov::Vector3> collectedFrom;
};

// A node the views always walk into.
struct Open : Qov::Particle {
    bool IsInView(Qov::ViewPort*) override { return true; }
};

// A level object with its reflection flags and a marker for its mesh.
struct FlaggedObject : Trellan::TrxObject {
    FlaggedObject(ReflectionApplication& app, const char* name, bool reflects, bool noClip)
    {
        reflect = reflects;
        noClipReflect = noClip;
        marker = new Marker(app, name);
        AddChild(marker);
        marker->Release();
    }
    bool IsInView(Qov::ViewPort*) override { return true; }
    TrxObject* NewInstance() const override { return nullptr; }
    Marker* marker;
};

// The sky's background scene of the sample level "clear" with a marker under it, a level root with objects, a
// world root, and the main camera.
class ReflectionPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stage.started);
        app.display = stage.Recorder();
        Trellan::TrxObject::SetApplication(&app);
        Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
        stage.level->skyName = "Samples/clear";
        ASSERT_TRUE(stage.level->LoadSky());
        ASSERT_NE(stage.level->sky->GetBackground(), nullptr);
        skyMarker = new Marker(app, "sky");
        stage.level->sky->GetBackground()->AddChild(skyMarker);
        skyMarker->Release();
        source = new Qov::Camera();
        source->SetFieldOfView(1.0471976f, 4.0f / 3.0f);
        world = new Qov::Particle();
        level = new Open();
        world->AddChild(level);
        worldMarker = new Marker(app, "world");
        world->AddChild(worldMarker);
        worldMarker->Release();
    }
    void TearDown() override
    {
        camera.reset();
        Trellan::TrxObject::SetApplication(nullptr);
        level->Release();
        world->Release();
        source->Release();
    }

    // Made as the application makes it, over the level when `withLevel`.
    TrxReflectionCamera& Make(bool withLevel = true)
    {
        app.level = withLevel ? stage.level.get() : nullptr;
        camera = std::make_unique<TrxReflectionCamera>(&app);
        EXPECT_TRUE(camera->Init(stage.kernel.get(), 512, 512, source, 50, 55.0f, 1.0f, false));
        camera->SetSceneRoot(world);
        camera->SetLevelSceneRoot(withLevel ? level : nullptr);
        camera->SetWaterHeight(2.0f);
        return *camera;
    }
    void Place(const Qov::Vector3& position, const Qov::Vector3& target, const Qov::Vector3& up = {0, 0, 1})
    {
        source->SetPosition(position);
        source->LookAt(target, up);
    }
    std::vector<std::string> Between(const std::string& from, const std::string& to) const
    {
        const std::vector<std::string>& calls = stage.Recorder()->calls;
        auto a = std::find(calls.begin(), calls.end(), from);
        auto b = std::find(a, calls.end(), to);
        return std::vector<std::string>(a, b == calls.end() ? b : b + 1);
    }

    SkyTest::SkyStage stage;
    ReflectionApplication app;
    Marker* skyMarker = nullptr;
    Qov::Camera* source = nullptr;
    Qov::Particle* world = nullptr;
    Qov::Particle* level = nullptr;
    Marker* worldMarker = nullptr;
    std::unique_ptr<TrxReflectionCamera> camera;
};

TEST_F(ReflectionPass, MirrorsTheMainCameraInTheWaterPlane)
{
    TrxReflectionCamera& c = Make();
    c.Enable();
    // Looking along +y and down; the up vector tilted so that its mirror image tells (-Ux, -Uy, Uz) apart.
    Place({10.0f, 20.0f, 30.0f}, {10.0f, 60.0f, 10.0f}, {0.3f, 0.0f, 1.0f});
    const Qov::Vector3 p = source->GetPosition(), d = source->Forward(), u = source->GetUp();
    c.Update(0.02f);
    const Qov::Camera& own = *c.GetCamera();
    EXPECT_EQ(own.GetPosition(), Qov::Vector3(10.0f, 20.0f, 4.0f - 30.0f));
    const Qov::Vector3 target(p.x + d.x, p.y + d.y, 4.0f - (p.z + d.z));
    const Qov::Vector3 look = target - own.GetPosition();
    const Qov::Vector3 f = own.Forward();
    const float length = look.Length();
    EXPECT_NEAR(f.x, look.x / length, 1e-5f);
    EXPECT_NEAR(f.y, look.y / length, 1e-5f);
    EXPECT_NEAR(f.z, look.z / length, 1e-5f);
    // The own up lies in the plane of the forward axis and (-Ux, -Uy, Uz), on its side.
    const Qov::Vector3 hint(-u.x, -u.y, u.z);
    const Qov::Vector3 up = own.GetUp();
    EXPECT_NEAR(up.Dot(f), 0.0f, 1e-5f);
    EXPECT_GT(up.Dot(hint), 0.9f);
    EXPECT_LT(up.Dot(Qov::Vector3(u.x, u.y, -u.z)), up.Dot(hint));
}

// At the surface plus 0.0001 or below it, the own camera takes the main camera's place and turn unchanged.
TEST_F(ReflectionPass, DoesNotMirrorAtOrBelowTheSurface)
{
    TrxReflectionCamera& c = Make();
    for (float z : {2.0001f, 2.0f, -5.0f})
    {
        c.Enable();
        Place({1.0f, 2.0f, z}, {1.0f, 30.0f, z - 3.0f});
        c.Update(0.02f);
        EXPECT_EQ(c.GetCamera()->GetPosition(), source->GetPosition()) << z;
        const Qov::Vector3 a = c.GetCamera()->Forward(), b = source->Forward();
        EXPECT_NEAR((a - b).Length(), 0.0f, 1e-6f) << z;
    }
}

TEST_F(ReflectionPass, FarDistanceReachesTheWaterCornerAhead)
{
    TrxReflectionCamera& c = Make();
    Place({0.0f, 0.0f, 12.0f}, {10.0f, 10.0f, 2.0f});
    c.Enable();
    c.Update(0.02f);
    EXPECT_FLOAT_EQ(c.GetDistance(), 100.0f) << "no bounds";
    // Looking toward +x, +y and down: the corner is (max x, max y, min z), seen from (0, 0, -8).
    c.SetBounds({-50.0f, -40.0f, 1.0f}, {30.0f, 60.0f, 3.0f});
    c.Enable();
    c.Update(0.02f);
    EXPECT_NEAR(c.GetDistance(), Qov::Vector3(30.0f, 60.0f, 9.0f).Length(), 1e-4f);
    // The corner where the camera stands gives 100.
    c.SetBounds({-50.0f, -40.0f, -8.0f}, {0.005f, 0.0f, 3.0f});
    c.Enable();
    c.Update(0.02f);
    EXPECT_FLOAT_EQ(c.GetDistance(), 100.0f);
}

TEST_F(ReflectionPass, UpdateCollectsTheSkyFromTheOriginThenTheObjectsThenTheWorld)
{
    auto* both = new FlaggedObject(app, "noclip", true, true);
    level->AddChild(both);
    both->Release();
    TrxReflectionCamera& c = Make();
    ASSERT_NE(c.GetSkyViewport(), nullptr);
    ASSERT_NE(c.GetObjectViewport(), nullptr);
    Place({5.0f, 5.0f, 20.0f}, {5.0f, 40.0f, 0.0f});
    c.Enable();
    app.events.clear();
    c.Update(0.02f);
    EXPECT_EQ(app.events, (std::vector<std::string>{"pass on", "noclip on", "noclip off", "pass off"}));
    ASSERT_EQ(skyMarker->collectedFrom.size(), 1u);
    EXPECT_EQ(skyMarker->collectedFrom[0], Qov::Vector3());
    EXPECT_EQ(both->marker->collectedFrom.size(), 1u);
    EXPECT_EQ(worldMarker->collectedFrom.size(), 1u);
    EXPECT_EQ(c.GetCamera()->GetPosition(), Qov::Vector3(5.0f, 5.0f, -16.0f)) << "put back after the sky";
    EXPECT_EQ(c.GetCamera()->GetSceneRoot(), world);
    EXPECT_TRUE(c.AreObjectsPrepared());
    EXPECT_TRUE(c.GetFlags() & Qov::WaterReflectionCamera::kHasScene);
    EXPECT_FALSE(app.reflectionPass);
}

TEST_F(ReflectionPass, RenderDrawsSkyObjectsAndClippedWorldIntoTheTexture)
{
    level->AddChild(new FlaggedObject(app, "noclip", true, true));
    level->ChildAt(0)->Release();
    TrxReflectionCamera& c = Make();
    c.SetClearColour(0.1f, 0.2f, 0.3f, 0.5f);
    Place({5.0f, 5.0f, 20.0f}, {5.0f, 40.0f, 0.0f});
    c.Enable();
    c.Update(0.02f);
    stage.Recorder()->calls.clear();
    c.Render();
    const std::vector<std::string> calls = Between("pass on", "pass off");
    const auto at = [&](const std::string& what) {
        return std::find(calls.begin(), calls.end(), what) - calls.begin();
    };
    const auto first = [&](const char* prefix) {
        return std::find_if(calls.begin(), calls.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }) -
               calls.begin();
    };
    const long n = long(calls.size());
    ASSERT_LT(at("pass off"), n);
    EXPECT_LT(at("Clear 3"), at("draw sky"));
    EXPECT_LT(at("draw sky"), at("Clear 2"));
    EXPECT_LT(at("Clear 2"), at("noclip on"));
    EXPECT_LT(at("noclip on"), at("draw noclip"));
    EXPECT_LT(at("draw noclip"), at("noclip off"));
    EXPECT_LT(at("noclip off"), first("SetClipPlane 0 0 0 1 -2"));
    EXPECT_LT(first("SetClipPlane 0 0 0 1 -2"), at("EnableClipPlane 0 1"));
    EXPECT_LT(at("EnableClipPlane 0 1"), at("draw world"));
    EXPECT_LT(at("draw world"), first("TextureCopyFromFrameBuffer"));
    EXPECT_LT(first("TextureCopyFromFrameBuffer"), at("EnableClipPlane 0 0"));
    EXPECT_LT(at("EnableClipPlane 0 0"), at("pass off"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "draw noclip"), 1);
    EXPECT_EQ(app.recordedPlanes, 1);
    EXPECT_FALSE(c.GetFlags() & Qov::WaterReflectionCamera::kEnabled);
    EXPECT_TRUE(c.GetFlags() & Qov::WaterReflectionCamera::kHasReflection);
    EXPECT_TRUE(Qov::GetMultiPassFlag()) << "the copy marks the reflection made";
    EXPECT_FALSE(c.AreObjectsPrepared());
    // The sky viewport clears nothing of its own; it takes the picture's full colour.
    EXPECT_EQ(c.GetSkyViewport()->GetClearFlags(), 0u);
    EXPECT_EQ(c.GetSkyViewport()->GetClearColour(), (Qov::Colour{0.1f, 0.2f, 0.3f, 0.5f}));
    EXPECT_EQ(c.GetViewport()->GetClearColour(), (Qov::Colour{0.1f, 0.2f, 0.3f, 1.0f}));
    // With the clip off, no clip plane at all.
    app.clip = false;
    c.Enable();
    c.Update(0.02f);
    stage.Recorder()->calls.clear();
    c.Render();
    EXPECT_TRUE(stage.Recorder()->CallsOf("EnableClipPlane").empty());
    EXPECT_EQ(app.recordedPlanes, 1);
}

// Which pass takes an object: NoClipReflect with Reflect once without the clip plane, Reflect alone once with
// it, neither never; in the main view every object.
TEST_F(ReflectionPass, ObjectsDrawOnceInThePassTheirFlagsChoose)
{
    const struct {
        const char* name;
        bool reflect, noClip;
        int unclipped, clipped;
    } cases[] = {{"both", true, true, 1, 0}, {"reflect", true, false, 0, 1}, {"none", false, false, 0, 0}};
    for (const auto& k : cases)
    {
        auto* object = new FlaggedObject(app, k.name, k.reflect, k.noClip);
        level->AddChild(object);
        object->Release();
    }
    // The world root holds the level root as the game's does.
    TrxReflectionCamera& c = Make();
    Place({5.0f, 5.0f, 20.0f}, {5.0f, 40.0f, 0.0f});
    c.Enable();
    c.Update(0.02f);
    stage.Recorder()->calls.clear();
    c.Render();
    const std::vector<std::string> calls = Between("pass on", "pass off");
    const auto on = std::find(calls.begin(), calls.end(), "EnableClipPlane 0 1");
    ASSERT_NE(on, calls.end());
    for (const auto& k : cases)
    {
        const std::string draw = std::string("draw ") + k.name;
        EXPECT_EQ(std::count(calls.begin(), on, draw), k.unclipped) << k.name;
        EXPECT_EQ(std::count(on, calls.end(), draw), k.clipped) << k.name;
    }
    EXPECT_TRUE(Trellan::TrxObject::GetApplication() == &app);
    EXPECT_TRUE(static_cast<FlaggedObject*>(level->ChildAt(2))->DrawsInCurrentPass()) << "outside the pass";
}

TEST_F(ReflectionPass, AFrameWithoutARequestKeepsTheTextureAndEmptiesTheQueuesOnce)
{
    level->AddChild(new FlaggedObject(app, "noclip", true, true));
    level->ChildAt(0)->Release();
    TrxReflectionCamera& c = Make();
    Place({5.0f, 5.0f, 20.0f}, {5.0f, 40.0f, 0.0f});
    c.Enable();
    c.Update(0.02f);
    c.Render();
    c.Update(0.02f);
    EXPECT_FALSE(c.GetFlags() & Qov::WaterReflectionCamera::kHasScene);
    EXPECT_TRUE(c.GetFlags() & Qov::WaterReflectionCamera::kHasReflection);
    EXPECT_TRUE(c.GetViewport()->Items().empty());
    EXPECT_TRUE(c.GetSkyViewport()->Items().empty());
    EXPECT_TRUE(c.GetObjectViewport()->Items().empty());
    EXPECT_EQ(c.GetCamera()->GetSceneRoot(), world);
    // Nothing is drawn or copied in such a frame.
    stage.Recorder()->calls.clear();
    c.Render();
    EXPECT_TRUE(stage.Recorder()->calls.empty());
}

TEST_F(ReflectionPass, WithoutALevelAtInitThereAreNoSkyOrObjectViewports)
{
    TrxReflectionCamera& c = Make(false);
    EXPECT_EQ(c.GetSkyViewport(), nullptr);
    EXPECT_EQ(c.GetObjectViewport(), nullptr);
    EXPECT_EQ(c.GetSkyScene(), nullptr);
    // The mirrored picture starts from the clear colour, and the world is still drawn.
    Place({5.0f, 5.0f, 20.0f}, {5.0f, 40.0f, 0.0f});
    c.Enable();
    c.Update(0.02f);
    stage.Recorder()->calls.clear();
    c.Render();
    const std::vector<std::string> calls = Between("pass on", "pass off");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "draw world"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "draw sky"), 0);
}

// The world root asks for the reflection only while its bounds are out of date and the setting is on.
struct SceneHost : Trellan::ReflectionSceneHost {
    bool setting = true;
    int requests = 0;
    bool IsReflectionSettingOn() const override { return setting; }
    void EnsureReflectionCamera() override { ++requests; }
};

TEST_F(ReflectionPass, TheWorldRootAsksOnlyWhileItsBoundsAreStale)
{
    SceneHost host;
    auto* scene = new Trellan::TrxReflectionScene(&host, stage.kernel.get());
    EXPECT_STREQ(scene->GetModifier().GetName().Text(), "TrxReflectionScene");
    EXPECT_NE(scene->GetModifier().GetHost(), nullptr) << "joins the kernel's modifier list";
    auto* child = new Qov::Particle();
    scene->AddChild(child);
    child->Release();
    EXPECT_EQ(scene->GetModifier().Update(0.02f), 0);
    EXPECT_EQ(host.requests, 1) << "stale from construction";
    scene->GetBoundingSphere(true);
    scene->GetModifier().Update(0.02f);
    EXPECT_EQ(host.requests, 1) << "clean bounds";
    child->SetPosition(Qov::Vector3(1.0f, 0.0f, 0.0f));
    scene->GetModifier().Update(0.02f);
    EXPECT_EQ(host.requests, 2) << "a moved child";
    host.setting = false;
    child->SetPosition(Qov::Vector3(2.0f, 0.0f, 0.0f));
    scene->GetModifier().Update(0.02f);
    EXPECT_EQ(host.requests, 2) << "the setting off";
    scene->Release();
}

} // namespace
