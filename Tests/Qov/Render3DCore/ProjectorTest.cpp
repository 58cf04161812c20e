// Texture projectors: the field of view and perspective, the frustum test, the texture matrix, the shared cache
// and the state sequence of drawing the receivers, on the recording display.
#include "SceneTestSupport.h"

#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/TextureProjector.h"
#include "Qov/Render3DCore/TriangleGeometry.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // A receiver that records its passes; drawn this frame unless stale is set.
    class FakeReceiver : public TriangleGeometry
    {
    public:
        FakeReceiver(const Vector3& centre, float radius) : sphere(centre, radius)
        {
            m_worldTransform.m[12] = centre.x;
            m_worldTransform.m[13] = centre.y;
            m_worldTransform.m[14] = centre.z;
        }
        void DrawPass(Display* display, ViewPort*, const Matrix4&, bool withLighting) override
        {
            ++passes;
            lit = withLighting;
            display->DrawThroughVertexType(3, kPrimTriangles, 1, nullptr, 3);
        }
        bool IsStale(const Display*) const override { return stale; }
        Sphere GetWorldSphere(bool) override { return sphere; }

        Sphere sphere;
        bool stale = false;
        int passes = 0;
        bool lit = false;
    };

    // A projector at the origin shining down its -Z axis, queued through its draw.
    TextureProjector* MakeProjector(RenderKernel* kernel, bool blend, bool clip)
    {
        auto* projector = new TextureProjector(kernel, blend, nullptr, clip);
        projector->SetFieldOfView(60.0f, 0.0f);
        return projector;
    }

    void Place(Display* display, TextureProjector& projector)
    {
        RenderItem item;
        item.element = &projector;
        projector.Draw(display, nullptr, item);
    }
}

TEST(TextureProjector, FieldOfViewAndPerspective)
{
    SceneTest::Stage stage;
    TextureProjector* p = MakeProjector(stage.kernel.get(), false, false);
    p->SetFieldOfView(90.0f, 0.0f);
    EXPECT_FLOAT_EQ(p->GetHorizontalAngle(), 3.1415927f / 2);
    EXPECT_FLOAT_EQ(p->GetVerticalAngle(), 3.1415927f / 2);
    const Matrix4 perspective = TextureProjector::Perspective(p->GetHorizontalAngle(), p->GetVerticalAngle());
    EXPECT_NEAR(perspective.m[0], 1.0f, 1e-6f);
    EXPECT_NEAR(perspective.m[5], 1.0f, 1e-6f);
    EXPECT_EQ(perspective.m[11], -1.0f);
    // The horizontal extent follows the ratio of the angles.
    const Matrix4 wide = TextureProjector::Perspective(1.0f, 0.5f);
    EXPECT_NEAR(wide.m[0], 2.0f * wide.m[5], 1e-5f);
    p->Release();
}

TEST(TextureProjector, FrustumPlanes)
{
    SceneTest::Stage stage;
    TextureProjector* p = MakeProjector(stage.kernel.get(), false, false);
    Place(stage.GetDisplay(), *p);
    // Unbounded: far along the axis is inside.
    EXPECT_EQ(p->IsSphereInside(Vector3(0, 0, -1000), 1.0f), 1);
    EXPECT_EQ(p->IsSphereInside(Vector3(0, 0, 5), 1.0f), 2); // behind the projector
    EXPECT_EQ(p->IsSphereInside(Vector3(100, 0, -20), 1.0f), 2);
    // Straddling a side plane counts as inside.
    const float edge = 20.0f * std::tan(30.0f * 3.1415927f / 180.0f);
    EXPECT_EQ(p->IsSphereInside(Vector3(edge, 0, -20), 1.0f), 3);
    EXPECT_EQ(p->IsSphereInside(Vector3(0, edge, -20), 1.0f), 3);
    // With a range the far plane cuts.
    p->SetRange(10.0f);
    Place(stage.GetDisplay(), *p);
    EXPECT_EQ(p->IsSphereInside(Vector3(0, 0, -20), 1.0f), 2);
    EXPECT_EQ(p->IsSphereInside(Vector3(0, 0, -5), 1.0f), 1);
    // The bounds reach the range.
    EXPECT_GE(p->GetBoundingSphere(true).m_radius, 10.0f);
    // Turned and moved, the frustum follows the node.
    p->SetPositionAndOrientation(Vector3(0, 0, 10), Quaternion(1, 0, 0, 0)); // half a turn about x: shines up
    p->SetRange(-1.0f);
    Place(stage.GetDisplay(), *p);
    EXPECT_EQ(p->IsSphereInside(Vector3(0, 0, 100), 1.0f), 1);
    EXPECT_EQ(p->IsSphereInside(Vector3(0, 0, 0), 1.0f), 2);
    p->Release();
}

TEST(TextureProjector, TextureMatrixMapsTheAxisToTheTextureCentre)
{
    SceneTest::Stage stage;
    TextureProjector* p = MakeProjector(stage.kernel.get(), false, false);
    p->SetFieldOfView(90.0f, 0.0f);
    RenderItem item;
    item.element = p;
    item.world.m[12] = 3.0f; // the projector's model-view: moved 3 along x
    p->Draw(stage.GetDisplay(), nullptr, item);
    const Matrix4& t = p->GetTextureMatrix();
    auto project = [&](float x, float y, float z) {
        Vector4 out;
        t.Transform(Vector4(x, y, z, 1.0f), out);
        return Vector3(out.x / out.w, out.y / out.w, out.z / out.w);
    };
    const Vector3 centre = project(3, 0, -5);
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    // The edge of the 90 degree cone lands on the texture's edge (y flipped by the bias).
    const Vector3 right = project(3 + 5, 0, -5);
    EXPECT_NEAR(right.x, 1.0f, 1e-5f);
    const Vector3 up = project(3, 5, -5);
    EXPECT_NEAR(up.y, 0.0f, 1e-5f);
    p->Release();
}

TEST(TextureProjector, ReceiversDrawnThisFrameAndInsideTheFrustum)
{
    SceneTest::Stage stage;
    RecordingDisplay* d = stage.Recorder();
    TextureProjector* p = MakeProjector(stage.kernel.get(), false, true);
    p->colour = Colour{0.5f, 0.6f, 0.7f, 1.0f};
    FakeReceiver inside(Vector3(0, 0, -10), 1.0f), outside(Vector3(50, 0, -10), 1.0f), stale(Vector3(0, 0, -12), 1.0f);
    stale.stale = true;
    for (FakeReceiver* r : {&inside, &outside, &stale})
        p->AddReceiver(r);
    Place(d, *p);
    ProjectorCache* cache = ProjectorCache::Get();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetQueuedCount(), 1u);
    d->ClearLog();
    cache->Flush(d, nullptr);
    EXPECT_EQ(inside.passes, 1);
    EXPECT_FALSE(inside.lit);
    EXPECT_EQ(outside.passes, 0);
    EXPECT_EQ(stale.passes, 0);
    std::vector<std::string> calls;
    for (const std::string& c : d->calls)
        if (c.rfind("SetTextureMatrix", 0) != 0)
            calls.push_back(c);
        else
            calls.push_back("SetTextureMatrix");
    const std::vector<std::string> expected = {
        "SetTextureMatrix",
        "ResetWorldMatrix",
        "SetWriteMask 2 0",
        "SetClipPlane 0 0 0 -1 0",
        "EnableClipPlane 0 1",
        "EnableLighting 1",
        "SetProjectedTexturing 1 0",
        "SetMaterial 0",
        "SetWorldMatrix 0 0 -10",
        "DrawThroughVertexType 3 3 1 3",
        "DrawArrays 3 1 3",
        "SetProjectedTexturing 0 0",
        "SetWriteMask 2 1",
        "EnableClipPlane 0 0",
        "ResetTextureMatrix 0",
    };
    EXPECT_EQ(calls, expected);
    // Ambient and diffuse take the projector's colour; specular and emissive are black, shininess 0.
    const DisplayMaterial& sent = d->GetContext()->material;
    EXPECT_EQ(sent.ambient, p->colour);
    EXPECT_EQ(sent.diffuse, p->colour);
    EXPECT_EQ(sent.specular, (Colour{0, 0, 0, 1}));
    EXPECT_EQ(sent.emissive, (Colour{0, 0, 0, 1}));

    // Blended: no material colours; the receivers are drawn lit. Nothing to draw: no state at all.
    p->alphaBlend = 1;
    d->ClearLog();
    cache->Flush(d, nullptr);
    EXPECT_EQ(d->CountOf("SetMaterial"), 0u);
    EXPECT_TRUE(inside.lit);
    p->RemoveReceiver(&inside);
    p->RemoveReceiver(&inside); // absent: nothing
    d->ClearLog();
    cache->Flush(d, nullptr);
    EXPECT_TRUE(d->calls.empty());
    // The cache forgets its queue when a view begins.
    cache->BeginView(d, nullptr);
    EXPECT_EQ(cache->GetQueuedCount(), 0u);
    p->Release();
}

TEST(TextureProjector, ProjectorsShareOneCache)
{
    SceneTest::Stage stage;
    TextureProjector* a = MakeProjector(stage.kernel.get(), false, false);
    TextureProjector* b = MakeProjector(stage.kernel.get(), true, false);
    ProjectorCache* cache = ProjectorCache::Get();
    EXPECT_EQ(stage.kernel->FindCache(PooledString("ProjectorCache")), cache);
    Place(stage.GetDisplay(), *a);
    Place(stage.GetDisplay(), *b);
    EXPECT_EQ(cache->GetQueuedCount(), 2u);
    a->Release();
    // The other keeps working; the one gone left the queue.
    EXPECT_EQ(cache->GetQueuedCount(), 1u);
    FakeReceiver r(Vector3(0, 0, -10), 1.0f);
    b->AddReceiver(&r);
    cache->Flush(stage.GetDisplay(), nullptr);
    EXPECT_EQ(r.passes, 1);
    // A clone copies the settings and joins the same cache.
    b->SetRange(7.0f);
    auto* copy = static_cast<TextureProjector*>(b->Clone());
    EXPECT_EQ(copy->GetRange(), 7.0f);
    EXPECT_EQ(copy->GetReceivers().size(), 1u);
    EXPECT_EQ(copy->alphaBlend, 1);
    EXPECT_EQ(ProjectorCache::Get(), cache);
    copy->Release();
    b->Release();
}

TEST(TextureProjector, InViewByItsReachNotItsSize)
{
    SceneTest::Stage stage;
    auto* camera = new Camera();
    camera->SetPosition(Vector3(0, -10, 0));
    camera->LookAt(Vector3(0, 0, 0), Vector3(0, 0, 1));
    ViewRect rect{0, 0, 800, 600};
    ViewPort view(camera, &rect);
    TextureProjector* p = MakeProjector(stage.kernel.get(), false, false);
    // A point far away and behind the camera: unbounded, it may still light what the camera sees.
    p->SetPosition(Vector3(0, -500, 0));
    EXPECT_TRUE(p->IsInView(&view));
    // With a range it is a sphere of that radius, and a small one in view is not dropped for its size.
    p->SetRange(1.0f);
    EXPECT_FALSE(p->IsInView(&view));
    p->SetPosition(Vector3(0, 200, 0));
    EXPECT_TRUE(p->IsInView(&view));
    p->Release();
    camera->Release();
}
