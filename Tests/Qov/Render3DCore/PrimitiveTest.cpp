#include "SceneTestSupport.h"

#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/RenderBox.h"
#include "Qov/Render3DCore/RenderCone.h"
#include "Qov/Render3DCore/RenderPlane.h"
#include "Qov/Render3DCore/RenderSphere.h"
#include "Qov/Render3DCore/ViewPort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace Qov;

namespace
{
    const Colour kWhite{1, 1, 1, 1};
    constexpr uint32_t kPick = RenderPrimitive::kPickable;
    constexpr uint32_t kTwo = RenderPrimitive::kTwoSided;

    // One table row: make builds the shape and passes on Create's result through the flag, and the
    // numbers are what its single chunk must hold.
    struct Shape
    {
        const char* what;
        std::function<RenderPrimitive*(RenderKernel*, bool&)> make;
        uint32_t vertices, primitives, indices;
        int32_t kind; // display primitive kind of the chunk: 1 lines, 2 line strip, 3 triangle list
    };

    // Lets a one-line lambda return the shape and still report Create, whose call is evaluated as
    // an argument before this body runs. The shape comes back even when Create failed, so the
    // caller can still release it.
    template <class T>
    T* Made(T* shape, bool& ok, bool result)
    {
        ok = result;
        return shape;
    }

    // Line takes the direction first and the origin second. On a miss, point keeps its old value,
    // so a variable reused across calls means something only after a true result.
    bool Hit(Particle* node, const Line& ray, Vector3* point = nullptr)
    {
        CollisionResult result;
        bool hit = node->TestCollision(ray, result, nullptr);
        if (hit && point)
            *point = result.point;
        return hit;
    }

    void ExpectPoint(const Vector3& a, const Vector3& b)
    {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }
}

TEST(RenderPrimitives, CountsPerShapeAndStyle)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    RenderKernel* k = stage.kernel.get();
    // The last Create argument picks the style: for planes and boxes 0 fills, 1 outlines and 2
    // draws the grid. Their outlines ignore the subdivision, so the 3x3x3 wire box still has 8
    // corners and 12 edges. The filled 2x2x2 box has 3 * 3 * 3 lattice points less the one inside,
    // 26. The 2x1x3 grid has 12 + 8 + 16 = 36 sides on its cross-section loops, less the 12 box
    // edges counted twice, 24.
    const Shape shapes[] = {
        {"plane filled", [](RenderKernel* kk, bool& ok) { auto* p = new RenderPlane(); return Made(p, ok, p->Create(kk, kWhite, 2, 1, 1, 1, 0)); }, 4, 2, 6, 3},
        {"plane grid", [](RenderKernel* kk, bool& ok) { auto* p = new RenderPlane(); return Made(p, ok, p->Create(kk, kWhite, 2, 1, 2, 2, 2)); }, 8, 6, 12, 1},
        {"plane outline", [](RenderKernel* kk, bool& ok) { auto* p = new RenderPlane(); return Made(p, ok, p->Create(kk, kWhite, 2, 1, 5, 5, 1)); }, 4, 4, 5, 2},
        {"box wire", [](RenderKernel* kk, bool& ok) { auto* p = new RenderBox(); return Made(p, ok, p->Create(kk, kWhite, 1, 1, 1, 3, 3, 3, 1)); }, 8, 12, 24, 1},
        {"box filled", [](RenderKernel* kk, bool& ok) { auto* p = new RenderBox(); return Made(p, ok, p->Create(kk, kWhite, 1, 1, 1, 1, 1, 1, 0)); }, 8, 12, 36, 3},
        {"box filled 2x2x2", [](RenderKernel* kk, bool& ok) { auto* p = new RenderBox(); return Made(p, ok, p->Create(kk, kWhite, 1, 1, 1, 2, 2, 2, 0)); }, 26, 48, 144, 3},
        {"box grid 2x1x3", [](RenderKernel* kk, bool& ok) { auto* p = new RenderBox(); return Made(p, ok, p->Create(kk, kWhite, 1, 1, 1, 2, 1, 3, 2)); }, 24, 24, 48, 1},
        {"sphere 6", [](RenderKernel* kk, bool& ok) { auto* p = new RenderSphere(); return Made(p, ok, p->Create(kk, kWhite, 1, 6, 0)); }, 14, 24, 72, 3},
        {"sphere 3 builds 4", [](RenderKernel* kk, bool& ok) { auto* p = new RenderSphere(); return Made(p, ok, p->Create(kk, kWhite, 1, 3, 0)); }, 6, 8, 24, 3},
        {"sphere wire 6", [](RenderKernel* kk, bool& ok) { auto* p = new RenderSphere(); return Made(p, ok, p->Create(kk, kWhite, 1, 6, 2)); }, 14, 30, 31, 2},
        {"cone 3 builds 4", [](RenderKernel* kk, bool& ok) { auto* p = new RenderCone(); return Made(p, ok, p->Create(kk, kWhite, 1, 2, 3, 0)); }, 6, 8, 24, 3},
        {"cone wire 12", [](RenderKernel* kk, bool& ok) { auto* p = new RenderCone(); return Made(p, ok, p->Create(kk, kWhite, 1, 2, 12, 1)); }, 14, 36, 72, 1},
    };
    for (const Shape& s : shapes)
    {
        SCOPED_TRACE(s.what);
        bool ok = false;
        RenderPrimitive* p = s.make(k, ok);
        EXPECT_TRUE(ok);
        // Has to stop the test on a mismatch, because the next line reads element 0.
        ASSERT_EQ(p->GetChunks().size(), 1u);
        GeometryChunk* chunk = p->GetChunks()[0];
        // A sphere of 6 has two poles and two rings of 6, 14 vertices; a request for 3 is raised
        // to 4, giving two poles and one ring of 4, 6 vertices. A cone has its rim plus two more,
        // so 12 gives 14.
        EXPECT_EQ(chunk->GetVertexCount(), s.vertices);
        EXPECT_EQ(chunk->GetPrimitiveCount(), s.primitives);
        // A triangle list takes three indices per primitive (48 give 144), separate lines take two
        // (24 give 48), and a line strip takes one more than its lines (30 give 31).
        EXPECT_EQ(chunk->GetIndexCount(), s.indices);
        EXPECT_EQ(chunk->GetPrimitiveKind(), s.kind);
        // Every index addresses a vertex, and every vertex carries the material's colour.
        const uint16_t* idx = chunk->GetIndices();
        for (uint32_t i = 0; i < s.indices; ++i)
            ASSERT_LT(idx[i], s.vertices);
        ComponentAccess colours = chunk->GetComponent(kVcColour);
        uint32_t c = 0;
        // Copies the last vertex's colour, which starts stride * (count - 1) bytes into the
        // component; memcpy needs no alignment. White packs to all ones whatever the channel
        // order.
        std::memcpy(&c, colours.data + colours.stride * (s.vertices - 1), 4);
        EXPECT_EQ(c, 0xFFFFFFFFu);
        p->Release();
    }
}

TEST(RenderPrimitives, MaterialsByColourAndRefusedShapes)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    RenderKernel* k = stage.kernel.get();
    auto* a = new RenderPlane();
    auto* b = new RenderSphere();
    ASSERT_TRUE(a->Create(k, kWhite, 1, 1, 1, 1, 0));
    ASSERT_TRUE(b->Create(k, kWhite, 1, 8, 0));
    EXPECT_STREQ(a->GetMaterial()->GetDecoratedName().Text(), "RPM_Color_FFFFFFFFm.notex");
    // Equal colour and flags must give the same material object, even for shapes of different
    // classes.
    EXPECT_EQ(a->GetMaterial(), b->GetMaterial());
    EXPECT_FALSE(a->CreateMaterial(k, Colour{1, 0, 0, 1}, 0)); // already has one
    auto* red = new RenderBox();
    ASSERT_TRUE(red->Create(k, Colour{1, 0, 0, 0.5f}, 1, 1, 1, 1, 1, 1, kTwo));
    // The hex digits run alpha, blue, green, red: 0.5 * 255 = 127.5 is cut to 7f, followed by 00,
    // 00 and ff.
    EXPECT_STREQ(red->GetMaterial()->GetName().Text(), "rpm_color_7f0000ffm"); // plain names are lower case
    EXPECT_TRUE(red->GetMaterial()->IsTwoSided());
    EXPECT_FLOAT_EQ(red->GetMaterial()->GetAlpha(), 0.5f);
    EXPECT_EQ(red->GetMaterial()->GetDisplayMaterial().diffuse, (Colour{1, 0, 0, 0.5f}));

    // Extents that are not positive, and shapes beyond 65536 vertices, are refused.
    auto* flat = new RenderPlane();
    EXPECT_FALSE(flat->Create(k, kWhite, 0, 1, 1, 1, 0));
    auto* huge = new RenderPlane();
    // 300 cells each way need 301 * 301 = 90601 vertices, more than a 16-bit index can address.
    EXPECT_FALSE(huge->Create(k, kWhite, 1, 1, 300, 300, 0));
    EXPECT_TRUE(huge->GetChunks().empty());
    auto* wide = new RenderSphere();
    // With the ring pattern of the smaller spheres, 1000 would need 499 rings of 1000 and two
    // poles, 499002 vertices.
    EXPECT_FALSE(wide->Create(k, kWhite, 1, 1000, 0));
    // Refused shapes are released too, since a false Create leaves the object with the caller. The
    // casts give the braced list a single element type.
    for (Particle* p : {static_cast<Particle*>(a), static_cast<Particle*>(b), static_cast<Particle*>(red),
                        static_cast<Particle*>(flat), static_cast<Particle*>(huge), static_cast<Particle*>(wide)})
        p->Release();
}

TEST(RenderPrimitives, HitsFromOutsideInsideAndBehind)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    RenderKernel* k = stage.kernel.get();
    auto* plane = new RenderPlane();
    // The plane reaches 1 unit each way from its node and faces +Z, so only rays travelling
    // towards -Z meet its front.
    ASSERT_TRUE(plane->Create(k, kWhite, 2, 2, 1, 1, kPick));
    plane->SetPosition(Vector3(0, 0, 1));
    Vector3 h;
    EXPECT_TRUE(Hit(plane, Line(Vector3(0, 0, -1), Vector3(0.5f, 0.5f, 5)), &h));
    ExpectPoint(h, Vector3(0.5f, 0.5f, 1));
    EXPECT_FALSE(Hit(plane, Line(Vector3(0, 0, 1), Vector3(0.5f, 0.5f, -5)))); // from behind, one-sided
    EXPECT_FALSE(Hit(plane, Line(Vector3(0, 0, 1), Vector3(0.5f, 0.5f, 5))));  // moving away
    EXPECT_FALSE(Hit(plane, Line(Vector3(0, 0, -1), Vector3(1.5f, 0, 5))));    // beside it
    auto* both = new RenderPlane();
    ASSERT_TRUE(both->Create(k, kWhite, 2, 2, 1, 1, kPick | kTwo));
    // Approaches from behind like the refused ray above, but kTwo makes the back count.
    EXPECT_TRUE(Hit(both, Line(Vector3(0, 0, 1), Vector3(0, 0, -5))));

    auto* ball = new RenderSphere();
    ASSERT_TRUE(ball->Create(k, kWhite, 1, 8, kPick));
    ball->SetPosition(Vector3(10, 0, 0));
    // The ball has radius 1 around x = 10, so the ray from the origin enters at 10 - 1 = 9.
    EXPECT_TRUE(Hit(ball, Line(Vector3(1, 0, 0), Vector3(0, 0, 0)), &h));
    ExpectPoint(h, Vector3(9, 0, 0));
    EXPECT_FALSE(Hit(ball, Line(Vector3(1, 0, 0), Vector3(10, 0, 0))));   // inside, one-sided
    EXPECT_FALSE(Hit(ball, Line(Vector3(-1, 0, 0), Vector3(0, 0, 0))));   // behind the origin
    auto* shell = new RenderSphere();
    ASSERT_TRUE(shell->Create(k, kWhite, 1, 8, kPick | kTwo));
    // Stretching x by 2 moves the surface to x = 2; a hit point left in the shape's unscaled space
    // would read 1.
    shell->SetScale(Vector3(2, 1, 1));
    EXPECT_TRUE(Hit(shell, Line(Vector3(1, 0, 0), Vector3(0, 0, 0)), &h));
    ExpectPoint(h, Vector3(2, 0, 0)); // the exit point of the stretched shell

    auto* box = new RenderBox();
    ASSERT_TRUE(box->Create(k, kWhite, 2, 2, 2, 1, 1, 1, kPick));
    box->SetPosition(Vector3(0, 5, 0));
    // The box spans y from 4 to 6, so the ray enters at 4 and keeps its x and z of 0.5.
    EXPECT_TRUE(Hit(box, Line(Vector3(0, 1, 0), Vector3(0.5f, 0, 0.5f)), &h));
    ExpectPoint(h, Vector3(0.5f, 4, 0.5f));
    EXPECT_FALSE(Hit(box, Line(Vector3(0, 1, 0), Vector3(0, 5, 0)))); // inside, one-sided
    EXPECT_FALSE(Hit(box, Line(Vector3(0, 1, 0), Vector3(1.5f, 0, 0))));
    auto* room = new RenderBox();
    ASSERT_TRUE(room->Create(k, kWhite, 2, 2, 2, 1, 1, 1, kPick | kTwo));
    EXPECT_TRUE(Hit(room, Line(Vector3(0, 0, 1), Vector3(0, 0, 0)), &h));
    ExpectPoint(h, Vector3(0, 0, 1));

    // Segments stop at their end; a node without the pickable flag is never hit.
    CollisionResult result;
    // LineSegment takes its two end points, unlike Line. The near face is at y = 4, so an end at 3
    // falls short and one at 4.5 crosses it.
    EXPECT_FALSE(box->TestCollision(LineSegment(Vector3(0, 0, 0), Vector3(0, 3, 0)), result, nullptr));
    EXPECT_TRUE(box->TestCollision(LineSegment(Vector3(0, 0, 0), Vector3(0, 4.5f, 0)), result, nullptr));
    auto* ghost = new RenderSphere();
    ASSERT_TRUE(ghost->Create(k, kWhite, 1, 8, 0));
    // The ray runs straight through the centre, so only the missing kPick explains the miss.
    EXPECT_FALSE(Hit(ghost, Line(Vector3(1, 0, 0), Vector3(-5, 0, 0))));
    for (Particle* p : {static_cast<Particle*>(plane), static_cast<Particle*>(both), static_cast<Particle*>(ball),
                        static_cast<Particle*>(shell), static_cast<Particle*>(box), static_cast<Particle*>(room),
                        static_cast<Particle*>(ghost)})
        p->Release();
}

TEST(RenderPrimitives, ConeBoundsAndHits)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    auto* cone = new RenderCone();
    ASSERT_TRUE(cone->Create(stage.kernel.get(), kWhite, 1, 2, 12, kPick));
    // With base radius 1 at z = 0 and the apex at z = 2, the sphere through rim and apex has
    // radius (4 + 1) / 4 = 1.25 and its centre at z = (4 - 1) / 4 = 0.75.
    EXPECT_FLOAT_EQ(cone->GetRadius(), 1.25f);
    Vector3 c;
    cone->GetCentre(c);
    EXPECT_EQ(c, Vector3(0, 0, 0.75f));
    EXPECT_EQ(cone->GetBoundingSphere().m_centre, Vector3(0, 0, 0.75f));
    Vector3 h;
    EXPECT_TRUE(Hit(cone, Line(Vector3(-1, 0, 0), Vector3(5, 0, 1)), &h));
    // Halfway up, the cone's radius has shrunk from 1 to 0.5.
    ExpectPoint(h, Vector3(0.5f, 0, 1));
    EXPECT_TRUE(Hit(cone, Line(Vector3(0, 0, 1), Vector3(0, 0, -5)), &h));
    ExpectPoint(h, Vector3(0, 0, 0));
    EXPECT_TRUE(Hit(cone, Line(Vector3(0, 0, -1), Vector3(0.25f, 0, 5)), &h)); // from above onto the side
    ExpectPoint(h, Vector3(0.25f, 0, 1.5f));
    EXPECT_FALSE(Hit(cone, Line(Vector3(1, 0, 0), Vector3(0, 0, 0.5f)))); // inside, one-sided
    EXPECT_FALSE(Hit(cone, Line(Vector3(-1, 0, 0), Vector3(5, 0, 3))));   // above the apex level
    auto* flat = new RenderCone();
    // This cone is wider than it is tall, so the same formula would put the centre below the base;
    // the bounds are instead centred on the base with the base radius.
    ASSERT_TRUE(flat->Create(stage.kernel.get(), kWhite, 2, 1, 4, kPick | kTwo));
    EXPECT_FLOAT_EQ(flat->GetRadius(), 2.0f);
    flat->GetCentre(c);
    EXPECT_EQ(c, Vector3(0, 0, 0));
    EXPECT_TRUE(Hit(flat, Line(Vector3(1, 0, 0), Vector3(0, 0, 0.2f)), &h)); // inside, two-sided: the side
    // The ray is horizontal, so a hit at its own height of 0.2 must lie on the side and not on the
    // base at 0.
    EXPECT_NEAR(h.z, 0.2f, 1e-5f);
    cone->Release();
    flat->Release();
}

TEST(RenderPrimitives, NearestOfTwoAlongARayAndPickingThroughTheViewport)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    auto* root = new Particle();
    camera->SetSceneRoot(root);
    auto* nearBall = new RenderSphere();
    auto* farBall = new RenderSphere();
    ASSERT_TRUE(farBall->Create(stage.kernel.get(), kWhite, 1, 8, kPick));
    ASSERT_TRUE(nearBall->Create(stage.kernel.get(), Colour{0, 1, 0, 1}, 1, 8, kPick));
    farBall->SetPosition(Vector3(0, 0, -20));
    nearBall->SetPosition(Vector3(0, 0, -10));
    // The far ball is added first, so taking the first child that is hit would give the wrong
    // answer.
    root->AddChild(farBall);
    root->AddChild(nearBall);
    auto* view = new ViewPort(camera);
    EXPECT_EQ(view->Pick(0.5f, 0.5f), nearBall);
    // The front of the near ball is at -10 + 1 = -9.
    ExpectPoint(view->GetLastPickPoint(), Vector3(0, 0, -9));
    EXPECT_EQ(view->Pick(0.05f, 0.05f), nullptr);
    nearBall->Release();
    farBall->Release();
    root->Release();
    camera->Release();
}

TEST(RenderPrimitives, DrawComposesTheOwnTransformAndSharesWithClones)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    auto* root = new Particle();
    camera->SetSceneRoot(root);
    auto* box = new RenderBox();
    ASSERT_TRUE(box->Create(stage.kernel.get(), kWhite, 1, 1, 1, 1, 1, 1, 0));
    box->SetPosition(Vector3(0, 0, -10));
    // Offsets add up, so two steps of 1 give 2.
    box->AddOffset(Vector3(1, 0, 0));
    box->AddOffset(Vector3(1, 0, 0));
    EXPECT_EQ(box->GetOffset(), Vector3(2, 0, 0));
    // Even a scale of one sets kOwnScale, as the flags check below shows.
    box->SetScale(Vector3(1, 1, 1));
    EXPECT_EQ(box->GetTransformFlags(), RenderPrimitive::kOwnOffset | RenderPrimitive::kOwnScale);
    EXPECT_EQ(box->GetBoundingSphere().m_centre, Vector3(2, 0, -10));
    root->AddChild(box);
    Particle* twin = box->Clone();
    static_cast<RenderPrimitive*>(twin)->SetAlpha(0.5f);
    // Compares chunk pointers: the clone refers to the same geometry. The material is shared as
    // well, so the alpha set on the twin shows on the box.
    EXPECT_EQ(static_cast<RenderPrimitive*>(twin)->GetChunks(), box->GetChunks());
    EXPECT_FLOAT_EQ(box->GetAlpha(), 0.5f);
    twin->Release();
    // Constructed for its effect alone: no pointer is kept, yet the Update below is expected to
    // draw the camera's scene through it.
    new ViewPort(camera);
    stage.kernel->Update(0.02f);
    ASSERT_EQ(SceneTest::Submissions().size(), 1u);
    const Matrix4& m = SceneTest::Submissions()[0].matrix;
    // The submitted translation combines both sources: x = 2 from the offset and z = -10 from the
    // position.
    EXPECT_FLOAT_EQ(m.At(0, 3), 2.0f);
    EXPECT_FLOAT_EQ(m.At(2, 3), -10.0f);
    EXPECT_EQ(stage.Recorder()->CountOf("DrawIndexed"), 1u);
    box->Release();
    root->Release();
    camera->Release();
}
