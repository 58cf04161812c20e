/*
 * Checks the title scene from its start delay to its clean-up, without a real application or
 * graphics device. A recording host stands in for the application, a fake mirror camera for the
 * reflection and a recording display for the renderer. Each test writes a small script into a
 * temporary folder, builds a title from it and steps it with chosen frame times. It then compares
 * the title's state with what the host and display were asked to do. The reflection factory is
 * shared by all titles, so the fixture sets it before each test and clears it afterwards.
 */
#include "Game/App/TitleAnim.h"
#include "Game/Objects/MeshObject.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Trellan;

// The application as the title sees it, recording what it is asked.
struct RecordingHost : TitleHost {
    std::string prefix;
    Qov::RenderKernel* kernel = nullptr;
    Qov::Camera camera;
    // The view is built from the camera's address, so the camera has to be declared before it:
    // members are made in this order and destroyed in the reverse one.
    Qov::ViewPort view{&camera};
    std::vector<Qov::Colour> ambients;
    std::vector<bool> cursor;
    std::vector<Qov::Vector3> positions, focuses, ups;
    std::vector<std::string> sounds;
    int clockRestarts = 0;

    Qov::ResourceDatabase* GetTitleDatabase() override { return nullptr; }
    std::string GetTitleDataPrefix() override { return prefix; }
    Qov::RenderKernel* GetTitleRenderKernel() override { return kernel; }
    LightingSystem* GetTitleLighting() override { return nullptr; }
    void RegisterTitleLight(LightObject*) override {}
    void UnregisterTitleLight(LightObject*) override {}
    void SetTitleAmbient(const Qov::Colour& colour) override { ambients.push_back(colour); }
    void ShowTitleCursor(bool shown) override { cursor.push_back(shown); }
    void MoveTitleCamera(const Qov::Vector3& position, const Qov::Vector3& focus, const Qov::Vector3& up) override
    {
        positions.push_back(position);
        focuses.push_back(focus);
        ups.push_back(up);
    }
    // The handle is always 7, so a later "stop 7" in the list shows that the title gave back the
    // very handle it received here.
    uint32_t PlayTitleSound(const char* name) override
    {
        sounds.push_back(std::string("play ") + name);
        return 7;
    }
    void StopTitleSound(uint32_t handle) override { sounds.push_back("stop " + std::to_string(handle)); }
    Qov::ViewPort* GetTitleViewport() override { return &view; }
    Qov::Camera* GetTitleCamera() override { return &camera; }
    Qov::Particle* GetTitleScene() override { return nullptr; }
    void RestartTitleClock() override { ++clockRestarts; }
};

// A mirror camera that looks straight down its clip space: world x and y scaled into -1 to 1.
struct FakeReflection : TitleReflection {
    // The count and the last request are static because the tests never hold the mirror camera
    // itself: the factory hands it straight to the title. The request means something only once a
    // mirror has been made in the same test, as SetUp resets the count alone.
    static int made;
    static TitleReflectionRequest last;
    int updates = 0;
    void Update() override { ++updates; }
    Qov::DisplayTexture* GetTexture() override { return nullptr; }
    // Dividing by 1000 brings the grid's corners inside clip space, and w stays 1. A vertex at x =
    // -350 lands at -0.35, which as a texture coordinate is (-0.35 + 1) / 2 = 0.325.
    Qov::Matrix4 GetViewProjection() override
    {
        Qov::Matrix4 m;
        for (int i = 0; i < 16; ++i)
            m.m[i] = 0.0f;
        m.At(0, 0) = 1.0f / 1000.0f;
        m.At(1, 1) = 1.0f / 1000.0f;
        m.At(2, 2) = 1.0f;
        m.At(3, 3) = 1.0f;
        return m;
    }
};
int FakeReflection::made = 0;
TitleReflectionRequest FakeReflection::last;

TitleReflection* MakeFakeReflection(const TitleReflectionRequest& request)
{
    ++FakeReflection::made;
    FakeReflection::last = request;
    return new FakeReflection();
}
TitleReflection* RefuseReflection(const TitleReflectionRequest&) { return nullptr; }

// A program that writes its registers and its use into the display's log.
class LoggingProgram : public Qov::TextureCombiner {
public:
    explicit LoggingProgram(Qov::RecordingDisplay* display) : TextureCombiner(display), log(display) {}
    bool SetRegister(int index, const float v[4]) override
    {
        char line[160];
        // The mirror test builds its expected lines with this same format and compares them as
        // text, so a change here has to be made there too.
        std::snprintf(line, sizeof line, "Register %d %.6g %.6g %.6g %.6g", index, v[0], v[1], v[2], v[3]);
        log->calls.push_back(line);
        return true;
    }
    bool Begin() override { return log->calls.push_back("ProgramBegin"), true; }
    bool End() override { return log->calls.push_back("ProgramEnd"), true; }

private:
    Qov::RecordingDisplay* log;
};

class RecordingKernel : public Qov::RenderKernel {
public:
    RecordingKernel() : RenderKernel(nullptr, 8.0f) {}
    // The cast holds once Init has taken its display from NewNullDisplay below, which the mirror
    // test asks for with -NullRender.
    Qov::RecordingDisplay* Recorder() const { return static_cast<Qov::RecordingDisplay*>(GetDisplay()); }

protected:
    Qov::Display* NewNullDisplay() override { return new Qov::RecordingDisplay(); }
};

// The title with a progress of its watched animation that a check sets.
class SteeredTitle : public TitleAnim {
public:
    using TitleAnim::TitleAnim;
    // A negative value means that there is no animation to watch, and GetWatchedProgress then
    // returns false. Tests that leave it alone therefore run without a tint fade.
    float progress = -1.0f;
    void Free() { Release(); }

protected:
    bool GetWatchedProgress(float& p) const override
    {
        p = progress;
        return progress >= 0.0f;
    }
};

struct TitleDeleter {
    // The pointer ends a title through Release, by way of Free, and not with a plain delete.
    void operator()(SteeredTitle* title) const { title->Free(); }
};
using TitlePtr = std::unique_ptr<SteeredTitle, TitleDeleter>;

constexpr const char* kReflect = "Reflect { Blur = 1.0; Color = 0.1,0.15,0.25,0.6; Opacity = 0.8; FadeOut = 0.8; }\n";

class TitleAnimFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        MeshObject::SetRenderKernel(nullptr);
        // The title is given a bare file name. This prefix leads it to the temporary folder, where
        // the scripts are written under Title/.
        host.prefix = folder.Path();
        // The camera is above the mirror plane at z = 0; at or below it, Draw would leave the
        // mirror out.
        host.camera.SetPosition(Qov::Vector3(0.0f, -300.0f, 80.0f));
        // The flags and the colour differ from what the title sets (7 and black), so the last test
        // can tell a restored view from an untouched one.
        host.view.SetClearFlags(6);
        host.view.SetClearColor(0.2f, 0.3f, 0.4f, 0.5f);
        SetTitleReflectionFactory(&MakeFakeReflection);
        FakeReflection::made = 0;
    }
    void TearDown() override { SetTitleReflectionFactory(nullptr); }
    // Each call writes over the same t.txt, and some tests keep several titles alive at once. This
    // works only because a title has read its script by the time its constructor returns.
    TitlePtr Make(const std::string& script)
    {
        folder.Write("Title/t.txt", "version 1.00\n" + script);
        return TitlePtr(new SteeredTitle(host, "t.txt"));
    }
    // The path is an arc around the origin at height 50 with radius 100 at its points, and the
    // look-at spline stays on the origin. The camera test can therefore expect a constant height
    // and a view toward the centre.
    void WriteFlyPath()
    {
        folder.Write("Title/f.fly.txt", "version 1.0\nFlyThrough { Loop = false; Path { Speed = 10.0; "
                                        "Spline = \"p.spline.txt\"; LookAtSpline = \"l.spline.txt\"; } }\n");
        folder.Write("Title/p.spline.txt", "version 1.0\nspline(cardinal) { loop = false; tension = 0.0; points { "
                                           "p = 100.0, 0.0, 50.0; p = 0.0, 100.0, 50.0; p = -100.0, 0.0, 50.0; } }\n");
        folder.Write("Title/l.spline.txt", "version 1.0\nspline(cardinal) { loop = false; tension = 0.0; points { "
                                           "p = 0.0, 0.0, 0.0; p = 0.0, 0.0, 0.0; p = 0.0, 0.0, 0.0; } }\n");
    }

    QovTest::TempFolder folder;
    // Belongs to the fixture and so outlives the titles, which are locals of the test bodies and
    // still call the host while they are being released.
    RecordingHost host;
};

bool SameColour(const Qov::Colour& a, const Qov::Colour& b)
{
    return std::fabs(a.r - b.r) < 1e-6f && std::fabs(a.g - b.g) < 1e-6f && std::fabs(a.b - b.b) < 1e-6f &&
           std::fabs(a.a - b.a) < 1e-6f;
}

// The delay is over when the summed frame times are more than 0.3, not equal to it. Eight frames
// of 0.07 add up to 0.28 after the fourth and 0.35 after the fifth, so the scene shows in frame 4,
// counted from 0.
TEST_F(TitleAnimFixture, TheStartDelayEndsInTheFirstFramePastIt)
{
    const struct {
        std::vector<float> frames;
        int startFrame; // the frame (from 0) in which the scene shows
    } rows[] = {
        {{0.31f}, 0},
        {{0.2f, 0.2f}, 1},
        {{0.15f, 0.15f, 0.05f}, 2}, // 0.15 + 0.15 is 0.3 itself: not past it
        {{0.1f, 0.0f, 0.1f, 0.1f, 0.1f}, 4},
        {std::vector<float>(8, 0.07f), 4},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.startFrame);
        host.ambients.clear();
        // The title of the row before was released at the end of the loop body and left its "stop
        // 7" in this list.
        host.sounds.clear();
        TitlePtr title = Make("");
        ASSERT_EQ(host.ambients.size(), 1u);
        EXPECT_TRUE(SameColour(host.ambients[0], {0.0f, 0.0f, 0.0f, 1.0f}));
        EXPECT_FALSE(title->IsVisible());
        EXPECT_EQ(title->GetState(), TitleAnim::kCreated);
        for (size_t i = 0; i < row.frames.size(); ++i)
        {
            EXPECT_FALSE(title->UpdateTitle(row.frames[i]));
            const bool started = int(i) >= row.startFrame;
            EXPECT_EQ(title->IsVisible(), started) << i;
            EXPECT_EQ(title->GetState(), started ? TitleAnim::kRunning : TitleAnim::kWaiting) << i;
            EXPECT_EQ(host.ambients.size(), started ? 2u : 1u) << i;
        }
        // The counter stops at the limit however far the last frame went past it: a single frame
        // of 0.31 also reads 0.3.
        EXPECT_FLOAT_EQ(title->GetStartCounter(), 0.3f);
        EXPECT_TRUE(SameColour(host.ambients.back(), {0.3f, 0.3f, 0.3f, 1.0f}));
        EXPECT_EQ(host.sounds, std::vector<std::string>{"play Title.sound"});
    }
}

TEST_F(TitleAnimFixture, TheCameraFollowsThePathAndTheEndOfTheAnimationFinishesTheTitle)
{
    WriteFlyPath();
    TitlePtr title = Make("Camera = \"f.fly.txt\";\n");
    ASSERT_TRUE(title->GetFlyThrough().IsRunning());
    EXPECT_FALSE(title->UpdateTitle(0.1f));
    // The fly-through is already running after construction, but the camera isn't moved while the
    // start delay lasts.
    EXPECT_TRUE(host.positions.empty());
    EXPECT_FALSE(title->UpdateTitle(0.25f)); // the start: the path moves on at once
    ASSERT_EQ(host.positions.size(), 1u);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(title->UpdateTitle(0.5f));
    // One camera move for the update that ended the delay and one for each of the five that
    // followed.
    ASSERT_EQ(host.positions.size(), 6u);
    for (size_t i = 0; i < host.positions.size(); ++i)
    {
        // On the path's height, looking one unit ahead toward the centre, with an up vector of unit length.
        const Qov::Vector3 ahead = host.focuses[i] - host.positions[i];
        EXPECT_NEAR(host.positions[i].z, 50.0f, 1.0f) << i;
        EXPECT_NEAR(ahead.Length(), 1.0f, 1e-4f) << i;
        EXPECT_NEAR(host.ups[i].Length(), 1.0f, 1e-4f) << i;
        EXPECT_LT(ahead.x * host.positions[i].x + ahead.y * host.positions[i].y, 0.0f) << i;
    }
    // Five steps of 0.5 s at Speed 10.0 make about 25 along the curve. The straight line between
    // the ends is a little shorter, hence the bound of 20.
    EXPECT_GT((host.positions.back() - host.positions.front()).Length(), 20.0f);
    // The watched animation's end: the next update finishes the title.
    Qov::AnimationEvent event;
    event.value = 9;
    title->Notify(event);
    EXPECT_EQ(title->GetState(), TitleAnim::kAnimationEnded);
    // The event only changes the state; it is the update that reports the end, and it goes on
    // reporting it on later calls.
    EXPECT_TRUE(title->UpdateTitle(0.02f));
    EXPECT_TRUE(title->UpdateTitle(0.02f));
    // Other events change nothing.
    TitlePtr other = Make("");
    event.value = 10;
    other->Notify(event);
    EXPECT_FALSE(other->UpdateTitle(0.5f));
    // With no watched animation and no end event the title never finishes by itself, however much
    // time passes.
    EXPECT_FALSE(other->UpdateTitle(100.0f));
}

// The tint follows the animation's progress and not the start delay: the second title below has
// had only 0.2 s when its tint turns black.
TEST_F(TitleAnimFixture, TheTintKeepsItsColourUntilTheFadeStartsAndThenFades)
{
    TitlePtr title = Make(kReflect);
    ASSERT_TRUE(title->HasMirror());
    const Qov::Colour start{0.1f, 0.15f, 0.25f, 0.6f};
    EXPECT_TRUE(SameColour(title->GetTint(), start));
    for (float p : {0.0f, 0.5f, 0.8f})
    {
        title->progress = p;
        title->UpdateTitle(0.1f);
        EXPECT_TRUE(SameColour(title->GetTint(), start)) << p;
    }
    // Past 80 % each frame multiplies by (1 - p) / 0.2, so the fade compounds.
    title->progress = 0.9f;
    title->UpdateTitle(0.1f);
    // This gives 0.1 / 0.2 = 0.5, so red goes from 0.1 to 0.05 and then to 0.025 although the
    // progress stands still between the two frames. The fade thus depends on the number of frames
    // as well as on the progress.
    const float k = (1.0f - 0.9f) / (1.0f - 0.8f);
    EXPECT_TRUE(SameColour(title->GetTint(), {start.r * k, start.g * k, start.b * k, start.a * k}));
    title->UpdateTitle(0.1f);
    EXPECT_TRUE(SameColour(title->GetTint(), {start.r * k * k, start.g * k * k, start.b * k * k, start.a * k * k}));
    title->progress = 1.0f;
    title->UpdateTitle(0.1f);
    EXPECT_TRUE(SameColour(title->GetTint(), {0.0f, 0.0f, 0.0f, 0.0f}));

    // FadeOut 1 or more: the tint stays until the very end and then turns black.
    TitlePtr late = Make("Reflect { Color = 0.5,0.5,0.5,0.5; FadeOut = 1.0; }\n");
    late->progress = 0.99f;
    late->UpdateTitle(0.1f);
    EXPECT_TRUE(SameColour(late->GetTint(), {0.5f, 0.5f, 0.5f, 0.5f}));
    // With FadeOut at 1 the divisor 1 - FadeOut would be zero, so this case has its own result:
    // black with alpha 1, where the ordinary fade ends with all four parts at 0.
    late->progress = 1.0f;
    late->UpdateTitle(0.1f);
    EXPECT_TRUE(SameColour(late->GetTint(), {0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(TitleAnimFixture, TheMirrorGridHasItsCountsAndCorners)
{
    TitlePtr title = Make("");
    const auto& v = title->GetGridVertices();
    const auto& idx = title->GetGridIndices();
    // The grid has 40 x 25 cells, which makes 41 x 26 = 1066 vertices and 40 x 25 x 6 = 6000
    // indices. Both sides are 900 long, so a cell measures 22.5 by 36, and y falls from row to
    // row.
    ASSERT_EQ(v.size(), 1066u);
    ASSERT_EQ(idx.size(), 6000u);
    EXPECT_FLOAT_EQ(v.front().x, -350.0f);
    EXPECT_FLOAT_EQ(v.front().y, 450.0f);
    EXPECT_FLOAT_EQ(v.back().x, 550.0f);
    EXPECT_FLOAT_EQ(v.back().y, -450.0f);
    EXPECT_FLOAT_EQ(v[42].x, -327.5f); // row 1, column 1
    EXPECT_FLOAT_EQ(v[42].y, 414.0f);
    // Each cell is split along the diagonal from its first vertex to the one a row down and a
    // column on. The next row starts 41 vertices later, so cell 0 uses 0, 41, 42 and 0, 42, 1.
    EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.begin() + 6), (std::vector<uint16_t>{0, 41, 42, 0, 42, 1}));
    // The last cell: row 24, column 39, first vertex 24 x 41 + 39.
    EXPECT_EQ(std::vector<uint16_t>(idx.end() - 6, idx.end()),
              (std::vector<uint16_t>{1023, 1064, 1065, 1023, 1065, 1024}));
}

TEST_F(TitleAnimFixture, TheMirrorSetsItsRegistersAndRestoresTheRenderState)
{
    Qov::AppCore core(nullptr, "", nullptr, "Test");
    core.options->Parse("-NullRender -Width=800 -Height=600");
    RecordingKernel kernel;
    ASSERT_TRUE(kernel.Init(&core, nullptr));
    Qov::RecordingDisplay* display = kernel.Recorder();
    host.kernel = &kernel;
    TitlePtr title = Make(kReflect);
    ASSERT_TRUE(title->HasMirror());
    // The request: the main camera's field of view, its aspect and the plane's clip box.
    const TitleReflectionRequest& request = FakeReflection::last;
    EXPECT_EQ(request.textureSize, 512);
    EXPECT_FLOAT_EQ(request.value, 50.0f);
    // The angle is in degrees and comes from the camera's width at its near distance, so a change
    // of either also changes what the mirror camera is asked for.
    EXPECT_NEAR(request.fieldOfView,
                2.0f * std::atan(host.camera.GetWidth() / 2.0f / host.camera.GetNear()) * 180.0f / 3.14159265f, 1e-4f);
    EXPECT_FLOAT_EQ(request.clipMin.z, -10.0f);
    EXPECT_FLOAT_EQ(request.clipMax.z, 10.0f);
    auto* program = new LoggingProgram(display);
    title->SetProgram(program);
    // The test gives up its own reference straight away. The title has to hold one for as long as
    // it draws with the program.
    program->Release();

    Qov::Display::DisplayContext* context = display->GetContext();
    ASSERT_NE(context, nullptr);
    const uint8_t flagsBefore = context->flagsA;
    const int32_t cullBefore = context->cullMode, fogBefore = context->fogMode;
    const int32_t sourceBefore = context->blendSource, destinationBefore = context->blendDestination;
    display->ClearLog();
    Qov::RenderItem item;
    item.element = title.get();
    // Draw is called directly, with no update before it, so the mirror is drawn here although the
    // start delay has not run.
    title->Draw(display, &host.view, item);

    ASSERT_EQ(display->indexedDraws.size(), 1u);
    const Qov::DrawIndexedRecord& draw = display->indexedDraws[0];
    EXPECT_EQ(draw.primitiveKind, 3);
    EXPECT_EQ(draw.primitiveCount, 2000u);
    EXPECT_EQ(draw.vertexCount, 1066u);
    EXPECT_EQ(draw.indexCount, 6000u);
    EXPECT_EQ(draw.vertexType, display->GetVertexType(4));
    // Projective texture coordinates from the mirror camera's clip space.
    const auto& v = title->GetGridVertices();
    EXPECT_FLOAT_EQ(v.front().u, (-350.0f / 1000.0f + 1.0f) / 2.0f);
    EXPECT_FLOAT_EQ(v.front().v, (450.0f / 1000.0f + 1.0f) / 2.0f);

    // The blur distance for Blur = 1.0 is 0.004. The title computes it from the script's value, so
    // another Blur in the script constant needs another number here.
    const float s = 1.0f * 0.003f + 0.001f;
    std::vector<std::string> registers = display->CallsOf("Register");
    ASSERT_EQ(registers.size(), 10u);
    char line[160];
    std::snprintf(line, sizeof line, "Register 0 %.6g %.6g %.6g %.6g", 0.1f, 0.15f, 0.25f, 0.6f);
    EXPECT_EQ(registers[0], line);
    std::snprintf(line, sizeof line, "Register 1 %.6g %.6g %.6g %.6g", 0.8f, 0.8f, 0.8f, 0.8f);
    EXPECT_EQ(registers[1], line);
    // The eight neighbours of the centre, with x changing slowest and (0, 0) left out. They fill
    // registers 2 to 9; registers 0 and 1 hold the tint and the opacity, the latter in all four
    // parts.
    const float offsets[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    for (int k = 0; k < 8; ++k)
    {
        std::snprintf(line, sizeof line, "Register %d %.6g %.6g %.6g %.6g", 2 + k, s * offsets[k][0],
                      s * offsets[k][1], 0.0f, 0.0f);
        EXPECT_EQ(registers[size_t(2 + k)], line);
    }
    // The program runs around the draw only.
    const auto& calls = display->calls;
    const auto begin = std::find(calls.begin(), calls.end(), "ProgramBegin");
    const auto end = std::find(calls.begin(), calls.end(), "ProgramEnd");
    ASSERT_NE(begin, calls.end());
    ASSERT_NE(end, calls.end());
    EXPECT_LT(begin, end);
    // Blending, depth, culling, texturing and fog as they were; lighting stays on.
    EXPECT_EQ(context->flagsA, flagsBefore);
    EXPECT_EQ(context->cullMode, cullBefore);
    EXPECT_EQ(context->fogMode, fogBefore);
    EXPECT_EQ(context->blendSource, sourceBefore);
    EXPECT_EQ(context->blendDestination, destinationBefore);
    EXPECT_NE(context->flagsB & Qov::Display::DisplayContext::kLighting, 0);
    EXPECT_TRUE(SameColour(context->material.ambient, {0.25f, 0.25f, 0.25f, 1.0f}));
    EXPECT_TRUE(SameColour(context->material.diffuse, {1.0f, 1.0f, 1.0f, 1.0f}));

    // Nothing on the plane: a camera at or below it, or no program (the mirror would draw untextured).
    const struct {
        float cameraZ;
        bool program;
    } rows[] = {{-5.0f, true}, {0.0f, true}, {80.0f, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.cameraZ);
        host.camera.SetPosition(Qov::Vector3(0.0f, -300.0f, row.cameraZ));
        if (!row.program)
            title->SetProgram(nullptr);
        display->ClearLog();
        display->indexedDraws.clear();
        title->Draw(display, &host.view, item);
        EXPECT_TRUE(display->indexedDraws.empty());
        EXPECT_TRUE(display->CallsOf("Register").empty());
    }
    // The title goes while the kernel, a local of this test, is still there. The host lives on in
    // the fixture, so it must not keep a pointer to that kernel.
    title.reset();
    host.kernel = nullptr;
}

TEST_F(TitleAnimFixture, NoReflectNodeOrNoReflectionCameraMeansNoMirror)
{
    TitlePtr plain = Make("");
    EXPECT_FALSE(plain->HasMirror());
    // Without a Reflect node the factory isn't even asked. The two titles below do have the node,
    // but get a refusal or have no factory at all.
    EXPECT_EQ(FakeReflection::made, 0);
    SetTitleReflectionFactory(&RefuseReflection);
    TitlePtr refused = Make(kReflect);
    EXPECT_FALSE(refused->HasMirror());
    // The mirror's settings are still read.
    EXPECT_FLOAT_EQ(refused->GetOpacity(), 0.8f);
    EXPECT_FLOAT_EQ(refused->GetFadeOut(), 0.8f);
    SetTitleReflectionFactory(nullptr);
    TitlePtr none = Make(kReflect);
    EXPECT_FALSE(none->HasMirror());
    auto* display = new Qov::RecordingDisplay();
    Qov::RenderItem item;
    // Drawing a title without a mirror has to be harmless and leave the display untouched, as a
    // caller may draw it all the same.
    none->Draw(display, &host.view, item);
    EXPECT_TRUE(display->indexedDraws.empty());
    display->Release();
}

// A script that fails in whole or in part still gives a title that can be updated: it leaves its
// delay after one second and runs with no animated objects and no camera path.
TEST_F(TitleAnimFixture, BadScriptsGiveAnEmptySceneAndShortColoursKeepTheirDefaults)
{
    // Missing, broken, an entry whose mesh does not load.
    folder.Write("Title/broken.txt", "version 1.00\nAnim {\n");
    TitlePtr missing(new SteeredTitle(host, "absent.txt"));
    TitlePtr broken(new SteeredTitle(host, "broken.txt"));
    TitlePtr noMesh = Make("Anim { Mesh = \"nowhere.im\"; Anim = \"nowhere.kin\"; }\n");
    for (SteeredTitle* title : {missing.get(), broken.get(), noMesh.get()})
    {
        EXPECT_EQ(title->GetAnimatedCount(), 0);
        EXPECT_FALSE(title->GetFlyThrough().IsRunning());
        EXPECT_FALSE(title->UpdateTitle(1.0f));
        EXPECT_EQ(title->GetState(), TitleAnim::kRunning);
    }
    TitlePtr shortColour = Make("Reflect { Color = 0.5,0.25; Blur = 2.0; }\n");
    // Only red and green are in the script. Blue and alpha keep their defaults of 0 and 1, and the
    // settings that aren't named, Opacity and FadeOut, stay at 1 and 0.
    EXPECT_TRUE(SameColour(shortColour->GetTint(), {0.5f, 0.25f, 0.0f, 1.0f}));
    EXPECT_FLOAT_EQ(shortColour->GetBlur(), 2.0f);
    EXPECT_FLOAT_EQ(shortColour->GetOpacity(), 1.0f);
    EXPECT_FLOAT_EQ(shortColour->GetFadeOut(), 0.0f);
}

// The constructor changes the host's view, cursor and clock, and the release puts the first two
// back. The host's lists keep their order, so the cursor must read hidden, then shown.
TEST_F(TitleAnimFixture, DeletingTheTitleRestoresTheViewAndTheCursorAndStopsTheSound)
{
    TitlePtr title = Make("");
    EXPECT_EQ(host.view.GetClearFlags(), 7u);
    EXPECT_TRUE(SameColour(host.view.GetClearColour(), {0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(host.cursor, std::vector<bool>{false});
    EXPECT_EQ(host.clockRestarts, 1);
    // This is less than the start delay of 0.3, yet the sound has been played by the end of it.
    // The music doesn't wait for the scene to show, and a title released this early still has to
    // stop it.
    title->UpdateTitle(0.1f);
    title.reset();
    EXPECT_EQ(host.view.GetClearFlags(), 6u);
    EXPECT_TRUE(SameColour(host.view.GetClearColour(), {0.2f, 0.3f, 0.4f, 0.5f}));
    EXPECT_EQ(host.cursor, (std::vector<bool>{false, true}));
    EXPECT_EQ(host.sounds, (std::vector<std::string>{"play Title.sound", "stop 7"}));
}

} // namespace
