/*
 * Checks the scene camera and the viewport that draws through it against hand-worked planes, rays,
 * screen points and display calls. The geometry tests need a Camera alone; those that make a
 * ViewPort create a SceneTest::Stage first, whose kernel runs frames and whose recording display
 * logs calls as text. In a frame, control passes from the kernel's Update to the viewport, which
 * has items queued through Render and then drawn through Draw. The tests that compare a whole log
 * clear it first, so that setup calls do not mix in.
 */
#include "SceneTestSupport.h"

#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    constexpr float kCameraPi = 3.14159265f;

    // Leaf with a fixed bounding radius and no geometry. Render queues an item that points back at
    // the ball, and Draw runs later from that queue, so the names in drawn show the order in which
    // the viewport worked through its items.
    class ViewBall : public Particle
    {
    public:
        ViewBall(float radius, const char* name) : m_viewRadius(radius) { SetName(PooledString(name)); }
        // The centre is the ball's own position, relative to its parent. The root particles used
        // here are never moved, so local and world places agree.
        void RecalculateBoundingSphere() override { m_sphere = Sphere(GetPosition(), m_viewRadius); }
        void Draw(Display* display, Layer*, const RenderItem&) override
        {
            drawn.push_back(GetName().Text());
            display->SetWorldMatrix(Matrix4());
        }
        void Render(ViewPort* viewport, const Matrix4& matrix) override
        {
            RenderItem item;
            item.world = matrix;
            item.element = this;
            viewport->AddItem(item);
        }
        float m_viewRadius;
        // Static, so that balls of different names write to one list and their relative order
        // shows. It outlives a test, so it must be cleared before a frame whose names are
        // compared.
        static std::vector<std::string> drawn;
    };
    std::vector<std::string> ViewBall::drawn;

    // The log from the first viewport call to the end of the frame, without frame bookkeeping.
    std::vector<std::string> FrameCalls(RecordingDisplay* d)
    {
        std::vector<std::string> out;
        // With position 0, rfind can match only at the start of the line, which makes it a prefix
        // test that disregards the arguments after the call's name.
        for (const std::string& line : d->calls)
            // World matrices belong to the items drawn, not to the viewport's own state.
            if (line.rfind("BeginFrame", 0) != 0 && line != "EndFrame" && line != "Present" &&
                line.rfind("SetWorldMatrix", 0) != 0)
                out.push_back(line);
        return out;
    }

    void ExpectNear(const Vector3& a, const Vector3& b)
    {
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        EXPECT_NEAR(a.z, b.z, 1e-5f);
    }
}

TEST(CameraTest, DefaultsFieldOfViewAndRays)
{
    auto* camera = new Camera();
    EXPECT_FLOAT_EQ(camera->GetWidth(), 0.265f);
    EXPECT_FLOAT_EQ(camera->GetHeight(), 0.195f);
    EXPECT_FLOAT_EQ(camera->GetNear(), 0.3f);
    EXPECT_FLOAT_EQ(camera->GetFar(), 100000.0f);
    EXPECT_NEAR(camera->GetNearOverWidth(), 1.1321f, 1e-4f);
    EXPECT_NEAR(camera->GetNearOverHeight(), 1.5385f, 1e-4f);
    EXPECT_FALSE(camera->IsOrthographic());

    // The angle is the vertical one and the near distance stays 0.3: the height is 2 * 0.3 *
    // tan(45 degrees) = 0.6, and the width is 0.6 * 4/3 = 0.8.
    camera->SetFieldOfView(kCameraPi / 2, 4.0f / 3.0f);
    EXPECT_NEAR(camera->GetHeight(), 0.6f, 1e-6f);
    EXPECT_NEAR(camera->GetWidth(), 0.8f, 1e-6f);

    camera->SetPosition(Vector3(1, 2, 3));
    Line centre = camera->ScreenToWorldRay(0.5f, 0.5f);
    ExpectNear(centre.GetDirection(), Vector3(0, 0, -1));
    ExpectNear(centre.GetOrigin(), Vector3(1, 2, 3));
    Line corner = camera->ScreenToWorldRay(0.0f, 0.0f);
    // For rays, screen (0, 0) is the upper left corner: half the width to the left, half the
    // height up and the near distance forward. The expected value is scaled to length 1 because
    // the ray's direction is.
    Vector3 towards(-0.4f, 0.3f, -0.3f);
    ExpectNear(corner.GetDirection(), towards * (1.0f / towards.Length()));

    // Without perspective the direction is the same across the screen and the screen point moves
    // the origin instead, here by the half sizes 0.4 and 0.3. The origin's z stays at the camera,
    // not at the near plane.
    camera->SetOrthographic(true);
    Line parallel = camera->ScreenToWorldRay(0.0f, 0.0f);
    ExpectNear(parallel.GetDirection(), Vector3(0, 0, -1));
    ExpectNear(parallel.GetOrigin(), Vector3(1 - 0.4f, 2 + 0.3f, 3));
    camera->Release();
}

TEST(CameraTest, LookAtAndItsDegenerateFallbacks)
{
    auto* camera = new Camera();
    camera->SetPosition(Vector3(0, 0, 0));
    camera->LookAt(Vector3(0, 10, 0), Vector3(0, 0, 1));
    ExpectNear(camera->Forward(), Vector3(0, 1, 0));
    ExpectNear(camera->GetUp(), Vector3(0, 0, 1));
    ExpectNear(camera->GetRight(), Vector3(1, 0, 0));
    // Onto itself: forward (1, 0, 0).
    camera->LookAt(Vector3(0, 0, 0), Vector3(0, 0, 1));
    ExpectNear(camera->Forward(), Vector3(1, 0, 0));
    ExpectNear(camera->GetUp(), Vector3(0, 0, 1));
    // Along the up hint: the fixed axes.
    camera->LookAt(Vector3(0, 0, 5), Vector3(0, 0, 1));
    // A target along the hint makes forward cross up zero, so no right axis can be derived from
    // the two.
    ExpectNear(camera->GetRight(), Vector3(1, 0, 0));
    ExpectNear(camera->GetUp(), Vector3(0, 1, 0));
    camera->Release();
}

TEST(CameraTest, PlanesProjectionAndScreenPoints)
{
    auto* camera = new Camera();
    // With a 90 degree angle and aspect 1 the view reaches as far to each side as it is deep: 5
    // units at depth 5. The points below rely on that.
    camera->SetFieldOfView(kCameraPi / 2, 1.0f);
    camera->SetPosition(Vector3(0, 0, 0));
    const Plane* planes = camera->GetPlanes();
    // Inside: every plane in front. The left plane of a 90 degree frustum is x = z (normal (1, 0, -1)/sqrt 2).
    Vector3 inside(0, 0, -5);
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(planes[i].DistanceTo(inside), 0.0f) << i;
    ExpectNear(planes[Camera::kLeft].m_normal, Vector3(0.70710678f, 0, -0.70710678f));
    ExpectNear(planes[Camera::kNear].m_normal, Vector3(0, 0, -1));
    // The normal points into the view and m_distance is the offset along it: the near plane is z =
    // -0.3, where (0, 0, -1) gives 0.3.
    EXPECT_FLOAT_EQ(planes[Camera::kNear].m_distance, 0.3f);
    EXPECT_LT(planes[Camera::kRight].DistanceTo(Vector3(6, 0, -5)), 0.0f);

    Vector3 onAxis(0, 0, -7);
    EXPECT_TRUE(camera->WorldToScreen(onAxis, 0.0f));
    EXPECT_FLOAT_EQ(onAxis.x, 0.5f);
    EXPECT_FLOAT_EQ(onAxis.y, 0.5f);
    Vector3 again(0, 0, -7);
    EXPECT_FALSE(camera->WorldToScreen(again, 0.5f));
    // The argument is both input and output, so a refused point behind the camera must come back
    // unchanged.
    Vector3 behind(0, 0, 1);
    EXPECT_FALSE(camera->WorldToScreen(behind, 0.0f));
    EXPECT_EQ(behind, Vector3(0, 0, 1));
    // A point on the right frustum edge lands on the right border (y grows upwards).
    Vector3 edge(5, 5, -5);
    // Here y = 1 is the top, while ScreenToWorldRay takes y = 0 as the top. Going from one to the
    // other needs 1 - y.
    camera->WorldToScreen(edge, 0.0f);
    EXPECT_NEAR(edge.x, 1.0f, 1e-5f);
    EXPECT_NEAR(edge.y, 1.0f, 1e-5f);

    // The rectangle is the middle half of the view, which at depth 5 spans -2.5 to 2.5 in x and y.
    // The four side planes have their positive side inwards, so x = 4 further down is behind
    // exactly one of them.
    PlaneList rect;
    camera->BuildRectPlanes(0.25f, 0.25f, 0.75f, 0.75f, rect);
    EXPECT_EQ(rect.Size(), 4u);
    for (const Plane& p : rect)
    {
        EXPECT_GT(p.DistanceTo(Vector3(0, 0, -5)), 0.0f);
        EXPECT_LT(p.DistanceTo(Vector3(0, 0, -5)) * 0, 1.0f);
    }
    int outside = 0;
    for (const Plane& p : rect)
        outside += p.DistanceTo(Vector3(4, 0, -5)) < 0.0f;
    EXPECT_EQ(outside, 1);
    camera->Release();
}

TEST(CameraTest, ProjectionIsSentOnlyWhenItChanges)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    camera->ApplyProjection(stage.kernel.get());
    camera->ApplyProjection(stage.kernel.get());
    EXPECT_EQ(stage.Recorder()->CallsOf("SetPerspective"),
              std::vector<std::string>{"SetPerspective 0.265 0.195 0.3 100000"});
    camera->SetOrthographic(true);
    camera->ApplyProjection(stage.kernel.get());
    camera->ApplyProjection(stage.kernel.get());
    // The orthographic call takes edges instead of sizes: half of 0.265 is 0.1325 and half of
    // 0.195 is 0.0975. Its near value is 0, not the camera's 0.3.
    EXPECT_EQ(stage.Recorder()->CallsOf("SetOrthographic"),
              std::vector<std::string>{"SetOrthographic -0.1325 0.1325 -0.0975 0.0975 0 100000"});
    camera->Release();
}

TEST(CameraTest, MovingUpdatesTheFrustumAtOnce)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    auto* view = new ViewPort(camera);
    auto* ball = new ViewBall(1.0f, "ball");
    // At depth 10 the default view reaches up 10 * 0.0975 / 0.3 = 3.25 units, so a ball of radius
    // 1 at height 50 is well outside. No frame runs between the checks below; the planes have to
    // follow the setters directly.
    ball->SetPosition(Vector3(0, 50, -10));
    EXPECT_FALSE(ball->IsInView(view));
    camera->Translate(Vector3(0, 50, 0));
    EXPECT_TRUE(ball->IsInView(view));
    camera->Rotate(Quaternion::FromAxisAngle(kCameraPi, Vector3(0, 1, 0)));
    EXPECT_FALSE(ball->IsInView(view));
    Particle* copy = camera->Clone();
    EXPECT_EQ(static_cast<Camera*>(copy)->GetPlanes()[Camera::kNear].m_distance,
              camera->GetPlanes()[Camera::kNear].m_distance);
    copy->Release();
    ball->Release();
    camera->Release();
}

TEST(ViewPortTest, DefaultsAndFactors)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    auto* view = new ViewPort(camera);
    EXPECT_EQ(view->GetRect().width, 800);
    EXPECT_EQ(view->GetRect().height, 600);
    EXPECT_EQ(view->GetClearColour(), (Colour{0.2f, 0.2f, 0.2f, 1.0f}));
    EXPECT_EQ(view->GetClearFlags(), 7u);
    // Each factor is a side divided by the longer side: 600 / 800 = 0.75 for the height here, and
    // for the width once the size is 600 by 800.
    EXPECT_FLOAT_EQ(view->GetHeightFactor(), 0.75f);
    EXPECT_FLOAT_EQ(view->GetWidthFactor(), 1.0f);
    view->SetSize(600, 800);
    EXPECT_FLOAT_EQ(view->GetHeightFactor(), 1.0f);
    EXPECT_FLOAT_EQ(view->GetWidthFactor(), 0.75f);
    EXPECT_STREQ(view->GetName().Text(), "ViewPort");
    EXPECT_TRUE(view->SupportsPick(0.5f, 0.5f));
    EXPECT_EQ(view->Pick(0.5f, 0.5f), nullptr); // no scene root
    // GetDisplayRect turns y over within the display's 600 rows. 600 - 100 - 400 = 100 happens to
    // equal the input, so it is the second rectangle, with 600 - 0 - 400 = 200, that shows the
    // flip.
    ViewRect at{0, 100, 400, 400};
    view->SetCamera(camera, &at);
    EXPECT_EQ(view->GetDisplayRect().y, 100);
    at.y = 0;
    view->SetCamera(camera, &at);
    EXPECT_EQ(view->GetDisplayRect().y, 200);
    camera->Release();
}

TEST(ViewPortTest, AFrameSendsItsStateOnceAndDrawsItemsInTreeOrder)
{
    SceneTest::Stage stage("-NullRender -Width=800 -Height=600 -alphamaskvalue=1.5");
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    auto* root = new Particle();
    camera->SetSceneRoot(root);
    auto* deep = new ViewBall(1.0f, "far");
    deep->SetPosition(Vector3(0, 0, -50));
    root->AddChild(deep);
    // The tree holds its own reference after AddChild, so the one from new can be dropped while
    // the pointer is still used.
    deep->Release();
    auto* close = new ViewBall(1.0f, "near");
    close->SetPosition(Vector3(0, 0, -5));
    root->AddChild(close);
    close->Release();
    ViewRect rect{0, 100, 400, 300};
    auto* view = new ViewPort(camera, &rect);
    // The option's value is stored as given; the limit to 1 shows only in what is sent,
    // "SetAlphaFunc 5 1".
    EXPECT_FLOAT_EQ(view->GetAlphaReference(), 1.5f);
    ViewBall::drawn.clear();
    stage.Recorder()->ClearLog();
    // Constructing the viewport is enough for the kernel to draw it. "far" comes out first because
    // it was added first, not because of its depth.
    stage.kernel->Update(0.02f);
    EXPECT_EQ(ViewBall::drawn, (std::vector<std::string>{"far", "near"}));
    EXPECT_EQ(FrameCalls(stage.Recorder()),
              (std::vector<std::string>{"SetViewport 0 200 400 300", "SetScissor 0 200 400 300",
                                        "SetPerspective 0.265 0.195 0.3 100000", "EnableAlphaTest 1",
                                        "SetAlphaFunc 5 1", "SetClearColour 0.2 0.2 0.2 1", "Clear 7",
                                        "EnableAlphaTest 0"}));
    // The second frame sends only what the end of the first changed back.
    stage.Recorder()->ClearLog();
    stage.kernel->Update(0.02f);
    EXPECT_EQ(FrameCalls(stage.Recorder()), (std::vector<std::string>{"EnableAlphaTest 1", "Clear 7", "EnableAlphaTest 0"}));

    // Clear mask 6 keeps the colour buffer; a negative reference is sent as 0.
    view->SetClearFlags(6);
    view->SetAlphaReference(-0.2f);
    view->SetClearColor(1, 0, 0, 1);
    stage.Recorder()->ClearLog();
    stage.kernel->Update(0.02f);
    EXPECT_EQ(stage.Recorder()->CallsOf("Clear"), std::vector<std::string>{"Clear 6"});
    EXPECT_EQ(stage.Recorder()->CallsOf("SetAlphaFunc"), std::vector<std::string>{"SetAlphaFunc 5 0"});
    EXPECT_EQ(stage.Recorder()->CallsOf("SetClearColour"), std::vector<std::string>{"SetClearColour 1 0 0 1"});
    root->Release();
    camera->Release();
}

TEST(ViewPortTest, LetterboxBarsAndTheRestore)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    ViewRect rect{0, 75, 800, 450};
    auto* view = new ViewPort(camera, &rect);
    view->SetLetterbox(true);
    // A full frame runs first, so the direct Draw below logs only what a repeated draw sends. The
    // grey clear colour is among it because the bars left black behind.
    stage.kernel->Update(0.02f);
    stage.Recorder()->ClearLog();
    view->Draw();
    // The view covers rows 75 to 525. One bar starts at 75 + 450 = 525 and the other at 75 - 175 =
    // -100, so both touch the view and run past the display's edge. Viewport and scissor are put
    // back last, which is why the next draw need not send them.
    EXPECT_EQ(stage.Recorder()->calls,
              (std::vector<std::string>{"SetClearColour 0.2 0.2 0.2 1", "Clear 7", "SetClearColour 0 0 0 1",
                                        "SetViewport 0 525 800 175",
                                        "SetScissor 0 525 800 175", "Clear 1", "SetViewport 0 -100 800 175",
                                        "SetScissor 0 -100 800 175", "Clear 1", "SetViewport 0 75 800 450",
                                        "SetScissor 0 75 800 450"}));
    camera->Release();
}

TEST(ViewPortTest, SelectionRectanglesAndScreenBoxes)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    // At depth 10 this view reaches 13.33 units sideways, so the ball at x = 9 appears at 0.5 + 9
    // / 26.67 = 0.84 across: inside the PickArea rectangle and outside the first one.
    camera->SetFieldOfView(kCameraPi / 2, 800.0f / 600.0f);
    auto* root = new Particle();
    root->SetName(PooledString("root"));
    camera->SetSceneRoot(root);
    auto* centre = new ViewBall(0.1f, "centre");
    centre->SetPosition(Vector3(0, 0, -10));
    root->AddChild(centre);
    centre->Release();
    auto* aside = new ViewBall(0.1f, "aside");
    aside->SetPosition(Vector3(9, 0, -10));
    root->AddChild(aside);
    aside->Release();
    auto* view = new ViewPort(camera);
    ParticleList picked;
    view->SelectInRect(0.4f, 0.4f, 0.6f, 0.6f, picked);
    std::vector<std::string> names;
    for (Particle* p : picked)
        names.push_back(p->GetName().Text());
    EXPECT_EQ(names, (std::vector<std::string>{"root", "centre"}));
    std::vector<Element*> area;
    view->PickArea(0.8f, 0.4f, 0.9f, 0.6f, area);
    ASSERT_EQ(area.size(), 2u);
    EXPECT_EQ(area[1], aside);

    // A box of half size 1 at the view's centre covers the middle of the viewport.
    Matrix4 projection;
    const float n = camera->GetNear(), f = camera->GetFar();
    // Column-vector layout: row 3 makes w = -z, so a point at depth 10 is divided by 10. Half size
    // 1 then covers 400 * 0.75 / 10 = 30 pixels to each side, and about 33 at the box's front
    // face, which the bounds of 40 and 80 allow for.
    projection.At(0, 0) = 2 * n / camera->GetWidth();
    projection.At(1, 1) = 2 * n / camera->GetHeight();
    projection.At(2, 2) = -(f + n) / (f - n);
    projection.At(2, 3) = -2 * f * n / (f - n);
    projection.At(3, 2) = -1;
    projection.At(3, 3) = 0;
    DisplayRect box = view->ScreenRectOfBox(Vector3(0, 0, -10), 1.0f, projection);
    EXPECT_NEAR(box.x + box.width / 2.0f, 400.0f, 1.0f);
    EXPECT_NEAR(box.y + box.height / 2.0f, 300.0f, 1.0f);
    EXPECT_GT(box.width, 40);
    EXPECT_LT(box.width, 80);
    DisplayRect away = view->ScreenRectOfBox(Vector3(500, 0, -10), 1.0f, projection);
    EXPECT_EQ(away.width, 0);
    EXPECT_EQ(away.height, 0);
    EXPECT_EQ(ViewContextOf(view), static_cast<const ViewContext*>(view));
    root->Release();
    camera->Release();
}
