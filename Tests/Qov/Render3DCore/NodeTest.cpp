/*
 * Builds small scene trees and checks how nodes keep their bounding spheres, children, placement
 * and clones, and which nodes a search or a render walk picks up; plane, polygon, box and distance
 * helpers are tested at the end. Most trees use a ball whose radius the test sets directly, so
 * each expected sphere can be worked out by hand. A parent holds the reference to its child, so
 * releasing the root releases the tree, while nodes detached from it must be released by the test.
 * Tests with a viewport first create a stage and stop if it failed.
 */
#include "SceneTestSupport.h"

#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DCore/Plane.h"
#include "Qov/Render3DCore/ReflectObject.h"
#include "Qov/Render3DCore/ViewPort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // A leaf with a sphere of its own; draws by journaling its name.
    class NodeBall : public Particle
    {
    public:
        explicit NodeBall(float radius, const char* name = "") : m_ballRadius(radius) { SetName(PooledString(name)); }
        // Ignores children, unlike a plain node, so a ball's sphere need not enclose what hangs
        // below it. The search and culling tests depend on that.
        void RecalculateBoundingSphere() override { m_sphere = Sphere(GetPosition(), m_ballRadius); }
        // Queues its own item before the base class goes on to the children, which is why a parent
        // precedes its children in the viewport's items. The item keeps a raw pointer to this
        // node.
        void Render(ViewPort* viewport, const Matrix4& matrix) override
        {
            RenderItem item;
            item.world = matrix;
            item.element = this;
            viewport->AddItem(item);
            Particle::Render(viewport, matrix);
        }
        // The radius goes through the constructor, and CopyPropertiesTo brings over the rest. The
        // caller owns the reference returned.
        Particle* Clone() const override
        {
            auto* copy = new NodeBall(m_ballRadius);
            CopyPropertiesTo(*copy);
            return copy;
        }
        // Writing this directly does not mark the sphere stale, so a test that changes it must
        // call InvalidateBounds before relying on the sphere.
        float m_ballRadius;
    };

    // Hands a new node over to the parent: AddChild takes a reference and Release drops the
    // creator's. The pointer returned is borrowed and valid while the parent holds the child.
    template <class T>
    T* Adopt(Particle* parent, T* child)
    {
        parent->AddChild(child);
        child->Release();
        return child;
    }

    std::vector<std::string> Names(ParticleList& list)
    {
        std::vector<std::string> out;
        for (Particle* p : list)
            out.push_back(p->GetName().Text());
        return out;
    }

    // Releases the root on scope exit, so the tree is freed even when an ASSERT leaves the test
    // early.
    struct Tree
    {
        Tree()
        {
            root = new Particle();
            root->SetName(PooledString("root"));
        }
        ~Tree() { root->Release(); }
        Particle* root;
    };
}

TEST(SceneNode, NewNodeDefaultsAndTypeNumbers)
{
    auto* node = new Particle();
    EXPECT_EQ(node->GetFlags(), 0x0F);
    EXPECT_EQ(node->GetType(), 1);
    EXPECT_TRUE(node->GetOrientationQuaternion().Equals(Quaternion(0, 0, 0, 1)));
    EXPECT_EQ(node->GetPosition(), Vector3(0, 0, 0));
    EXPECT_EQ(node->GetBoundingSphere(false).m_radius, 0.0f);
    EXPECT_TRUE(node->GetName().IsNull());
    auto* camera = new Camera();
    EXPECT_EQ(camera->GetType(), Particle::kNode);
    camera->Release();
    node->Release();
}

TEST(SceneNode, SpheresRebuildLazilyFromTheChildren)
{
    Tree t;
    // Alone: a point at its own position.
    t.root->SetPosition(Vector3(1, 2, 3));
    EXPECT_EQ(t.root->GetBoundingSphere().m_centre, Vector3(1, 2, 3));
    EXPECT_EQ(t.root->GetBoundingSphere().m_radius, 0.0f);

    // One child of radius 0 keeps the centre at the node's own position, not the child's.
    auto* dot = Adopt(t.root, new NodeBall(0.0f));
    dot->SetPosition(Vector3(5, 0, 0));
    EXPECT_EQ(t.root->GetBoundingSphere().m_centre, Vector3(1, 2, 3));

    // Two disjoint unit spheres 4 apart: radius 3 between them. A nested third changes nothing.
    t.root->SetPosition(Vector3(0, 0, 0));
    // The spheres span x from -3 to -1 and from 1 to 3, so the one around both has radius 3 and
    // centre 0. The third spans 1 to 2 and lies inside the second.
    dot->m_ballRadius = 1.0f;
    dot->SetPosition(Vector3(-2, 0, 0));
    dot->InvalidateBounds();
    Adopt(t.root, new NodeBall(1.0f))->SetPosition(Vector3(2, 0, 0));
    Adopt(t.root, new NodeBall(0.5f))->SetPosition(Vector3(1.5f, 0, 0));
    const Sphere& s = t.root->GetBoundingSphere();
    EXPECT_FLOAT_EQ(s.m_radius, 3.0f);
    EXPECT_NEAR(s.m_centre.x, 0.0f, 1e-6f);
}

TEST(SceneNode, ACurrentSphereMovesWithTheNodeAndSmallRebuildsKeepTheCentre)
{
    Tree t;
    auto* group = Adopt(t.root, new Particle());
    auto* ball = Adopt(group, new NodeBall(1.0f));
    ball->SetPosition(Vector3(0, 0, 0));
    // Brings the sphere up to date first; the test is about moving a current sphere, not a stale
    // one.
    group->GetBoundingSphere();
    group->SetPosition(Vector3(0.005f, 0, 0));
    EXPECT_FLOAT_EQ(group->GetBoundingSphere(false).m_centre.x, 0.005f);
    // The sphere stayed current: no rebuild, and the world centre follows through the parent chain.
    EXPECT_EQ(group->GetFlags() & Particle::kSphereStale, 0);
    EXPECT_FLOAT_EQ(ball->GetWorldCentre().x, 0.005f);

    // A rebuild that lands within 0.01 keeps the stored centre and leaves the world centre current.
    group->GetWorldCentre();
    // The rebuilt centre would be 0.005 + 0.004 = 0.009, which is 0.004 from the stored one and so
    // within the tolerance.
    ball->SetPosition(Vector3(0.004f, 0, 0));
    group->InvalidateBounds();
    group->GetBoundingSphere();
    EXPECT_FLOAT_EQ(group->GetBoundingSphere(false).m_centre.x, 0.005f);
    EXPECT_EQ(group->GetFlags() & Particle::kWorldCentreStale, 0);
}

TEST(SceneNode, TreeOperationsKeepOrderAndOwnership)
{
    Tree t;
    auto* a = Adopt(t.root, new Particle());
    auto* b = Adopt(t.root, new Particle());
    t.root->AddChild(a); // already a child: nothing changes
    EXPECT_EQ(t.root->ChildAt(0), a);
    // Not adopted, so the test holds its own reference until other hangs below deep.
    auto* other = new Particle();
    other->AddChild(b); // moves
    EXPECT_EQ(t.root->ChildCount(), 1);
    EXPECT_EQ(b->GetParent(), other);

    // Names: a direct child wins over a deeper node; the first child's subtree over the second's.
    auto* deep = Adopt(a, new Particle());
    deep->SetName(PooledString("x"));
    auto* second = Adopt(t.root, new Particle());
    auto* direct = Adopt(second, new Particle());
    direct->SetName(PooledString("y"));
    auto* deepY = Adopt(a, new Particle());
    deepY->SetName(PooledString("y"));
    EXPECT_EQ(t.root->FindDescendant("x"), deep);
    EXPECT_EQ(t.root->FindDescendant("y"), deepY);
    EXPECT_EQ(second->FindDescendant("y"), direct);
    // The search covers descendants and leaves out the node it starts from.
    EXPECT_EQ(t.root->FindDescendant("root"), nullptr);
    // An unknown name reports false and leaves other without a parent; the next line can still
    // place it.
    EXPECT_FALSE(t.root->AddChildTo(PooledString("none"), other));
    EXPECT_TRUE(t.root->AddChildTo(PooledString("x"), other));
    EXPECT_EQ(other->GetParent(), deep);
    other->Release();

    // Flattening leaves every node of the subtree loose and alive.
    std::vector<Particle*> loose = a->FlattenChildren();
    EXPECT_EQ(loose.size(), 4u); // deep, other, b, deepY
    for (Particle* p : loose)
    {
        EXPECT_EQ(p->GetParent(), nullptr);
        EXPECT_EQ(p->ChildCount(), 0);
        // Flattening hands the references to the caller, so each node needs its own release. The
        // same goes for the nodes popped below.
        p->Release();
    }
    EXPECT_EQ(t.root->PopFrontChild(), a);
    EXPECT_EQ(a->GetParent(), nullptr);
    a->Release();
    EXPECT_EQ(t.root->PopBackChild(), second);
    second->Release();
    EXPECT_EQ(t.root->PopBackChild(), nullptr);
}

TEST(SceneNode, PlacementComposesQuaternionsAndKeepsMatrices)
{
    Tree t;
    auto* arm = Adopt(t.root, new Particle());
    arm->SetPosition(Vector3(1, 0, 0));
    arm->SetOrientation(Quaternion::FromAxisAngle(3.14159265f / 2, Vector3(0, 0, 1)));
    auto* hand = Adopt(arm, new Particle());
    hand->SetPosition(Vector3(1, 0, 0));
    // The arm's quarter turn about z takes the hand's (1, 0, 0) to (0, 1, 0); adding the arm's
    // position gives (1, 1, 0).
    Vector3 w = hand->GetWorldPosition();
    EXPECT_NEAR(w.x, 1.0f, 1e-6f);
    EXPECT_NEAR(w.y, 1.0f, 1e-6f);
    EXPECT_NEAR(Particle::WorldToLocalPoint(arm, w).x, 1.0f, 1e-6f);
    Matrix4 m;
    hand->ComposeTransform(m, Matrix4());
    // Row 0, column 3 holds the x translation.
    EXPECT_EQ(m.At(0, 3), 1.0f);
    // A matrix orientation is kept exactly as given.
    Matrix3 exact = Matrix3::RotationX(0.3f);
    hand->SetOrientation(exact);
    // Compared without tolerance: a matrix rebuilt from a quaternion could differ in its last
    // bits.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(hand->GetOrientation().m[i], exact.m[i]);
    // Rotating about the parent's origin turns the position too.
    hand->RotateAboutParentOrigin(Quaternion::FromAxisAngle(3.14159265f, Vector3(0, 0, 1)));
    // A half turn about z takes (1, 0, 0) to (-1, 0, 0).
    EXPECT_NEAR(hand->GetPosition().x, -1.0f, 1e-6f);
}

TEST(SceneNode, ClonesCopyTheSubtreeAndTheNodeProperties)
{
    Tree t;
    auto* ball = Adopt(t.root, new NodeBall(2.0f, "ball"));
    ball->SetPosition(Vector3(3, 0, 0));
    t.root->SetOwnerWord(7);
    Particle* copy = t.root->Clone();
    EXPECT_EQ(copy->GetOwnerWord(), 7u);
    EXPECT_STREQ(copy->GetName().Text(), "root");
    // An ASSERT, since the next lines use the first child.
    ASSERT_EQ(copy->ChildCount(), 1);
    EXPECT_NE(copy->ChildAt(0), ball);
    EXPECT_EQ(copy->ChildAt(0)->GetPosition(), Vector3(3, 0, 0));
    // A radius of 2 shows that the child was cloned as a ball; a plain node without children would
    // give 0.
    EXPECT_FLOAT_EQ(copy->GetBoundingSphere().m_radius, 2.0f);
    copy->Release();
}

TEST(SceneNode, CollectionWalksVisitParentsFirstAndIgnoreVisibility)
{
    Tree t;
    auto* near = Adopt(t.root, new NodeBall(1.0f, "near"));
    auto* far = Adopt(near, new NodeBall(1.0f, "far"));
    far->SetPosition(Vector3(10, 0, 0));
    near->SetVisible(false);
    ParticleList found;
    Sphere query(Vector3(10, 0, 0), 0.5f);
    // Near's own sphere reaches no further than x = 1, so neither it nor the root touches the
    // query around x = 10.
    EXPECT_TRUE(t.root->CollectInSphere(query, found));
    EXPECT_EQ(Names(found), (std::vector<std::string>{"far"})); // the failing parent's children are searched

    PlaneList planes;
    planes.PushBack(Plane(Vector3(1, 0, 0), 2.0f)); // x >= 2
    ParticleList inPlanes;
    t.root->CollectInPlanes(planes, inPlanes);
    // "near" (radius 1 at x 0, its sphere its own) and the root around it lie wholly below x = 2.
    EXPECT_EQ(Names(inPlanes), (std::vector<std::string>{"far"}));
    ParticleList all;
    t.root->CollectInSphere(Sphere(Vector3(0, 0, 0), 100.0f), all);
    EXPECT_EQ(Names(all), (std::vector<std::string>{"root", "near", "far"}));
    PlaneList touching;
    touching.PushBack(Plane(Vector3(1, 0, 0), 1.0f));
    // The sphere just touches the plane at x = 1 and still counts as inside, whereas touching a
    // view plane from behind is culled.
    EXPECT_TRUE(near->IsInPlanes(touching));
    PlaneList empty;
    // With no planes there is nothing to fail.
    EXPECT_TRUE(near->IsInPlanes(empty));
}

TEST(SceneNode, RenderWalkQueuesDepthFirstAndCullsWholeSubtrees)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    camera->SetPositionAndOrientation(Vector3(0, 0, 0), Quaternion());
    auto* root = new Particle();
    camera->SetSceneRoot(root);
    // Looking along -Z: children at z = -10 are in view.
    auto* a = Adopt(root, new NodeBall(1.0f, "a"));
    a->SetPosition(Vector3(0, 0, -10));
    // Placed at its parent's origin, so it is also 10 in front of the eye.
    auto* a1 = Adopt(a, new NodeBall(1.0f, "a1"));
    a1->SetPosition(Vector3(0, 0, 0));
    auto* b = Adopt(root, new NodeBall(1.0f, "b"));
    b->SetPosition(Vector3(1, 0, -10));
    auto* behind = Adopt(root, new NodeBall(1.0f, "behind"));
    behind->SetPosition(Vector3(0, 0, 10));
    // A radius of 50 around z = 10 reaches into view, yet the child is skipped with its parent,
    // whose own sphere lies entirely behind the eye.
    Adopt(behind, new NodeBall(50.0f, "hidden-child"));
    auto* hidden = Adopt(root, new NodeBall(1.0f, "hidden"));
    hidden->SetPosition(Vector3(0, 0, -5));
    hidden->SetVisible(false);
    auto* view = new ViewPort(camera);
    // Starting the frame walks the camera's scene and fills the item list, with no separate render
    // call.
    view->BeginFrame(0.0f);
    std::vector<std::string> order;
    for (RenderItem& item : view->Items())
        order.push_back(static_cast<Particle*>(item.element)->GetName().Text());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "b"}));
    EXPECT_EQ(a->GetFrameStamp(), Element::GetRenderFrame());
    // The item matrix is view x node: a sits 10 in front of the eye.
    EXPECT_FLOAT_EQ(view->Items()[0].world.At(2, 3), -10.0f);
    root->Release();
    camera->Release();
}

TEST(SceneNode, CullTestEdges)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    auto* view = new ViewPort(camera);
    auto* ball = new NodeBall(1.0f);
    // Touching the near plane from behind (distance exactly -radius) is culled.
    ball->SetPosition(Vector3(0, 0, -0.3f + 1.0f));
    EXPECT_FALSE(ball->IsInView(view));
    ball->SetPosition(Vector3(0, 0, -0.3f + 0.999f));
    EXPECT_TRUE(ball->IsInView(view));
    // Size culling: radius / distance must exceed 1/320.
    ball->m_ballRadius = 0.01f;
    ball->InvalidateBounds();
    ball->SetPosition(Vector3(0, 0, -3.3f));
    EXPECT_FALSE(ball->IsInView(view));
    ball->SetPosition(Vector3(0, 0, -3.0f));
    EXPECT_TRUE(ball->IsInView(view));
    // Lifts the size limit, so the same distance of 3.3 now passes.
    ball->SetSizeCulling(false);
    ball->SetPosition(Vector3(0, 0, -3.3f));
    EXPECT_TRUE(ball->IsInView(view));
    // Without a camera nothing is in view.
    view->SetCamera(nullptr, nullptr);
    EXPECT_FALSE(ball->IsInView(view));
    ball->Release();
    camera->Release();
}

TEST(Shapes, PlanesPolygonsBoxesAndSegmentDistance)
{
    Plane p;
    // Takes a normal and a point on the plane; the distance is their dot product, 2.
    p.Set(Vector3(0, 0, 1), Vector3(0, 0, 2));
    EXPECT_EQ(p.m_distance, 2.0f);
    // Touching counts as being wholly on one side: at z = 3 the distance equals the radius of 1
    // and the result is front, at z = 1 it is behind. At 2.5 it is 0.5, so the sphere straddles.
    EXPECT_EQ(p.Classify(Vector3(0, 0, 3), 1.0f), Plane::kFront);
    EXPECT_EQ(p.Classify(Vector3(0, 0, 1), 1.0f), Plane::kBehind);
    EXPECT_EQ(p.Classify(Vector3(0, 0, 2.5f), 1.0f), Plane::kStraddling);
    Vector3 hit;
    float t = 0;
    LineSegment down(Vector3(0, 0, 5), Vector3(0, 0, 0));
    EXPECT_TRUE(p.IntersectSegment(false, down, hit, t));
    EXPECT_EQ(hit, Vector3(0, 0, 2));
    // The value is the length travelled from z = 5 to z = 2, not the fraction 0.6 of the segment.
    EXPECT_FLOAT_EQ(t, 3.0f);
    LineSegment shortDown(Vector3(0, 0, 5), Vector3(0, 0, 3));
    EXPECT_FALSE(p.IntersectSegment(false, shortDown, hit, t)); // the plane lies beyond the end
    LineSegment up(Vector3(0, 0, 0), Vector3(0, 0, 5));
    EXPECT_FALSE(p.IntersectSegment(false, up, hit, t)); // hits the back
    // True accepts a hit from either side; false rejects one that arrives from behind.
    EXPECT_TRUE(p.IntersectSegment(true, up, hit, t));
    // Line takes direction then origin, unlike LineSegment with its two end points. From z = 5
    // along +z, the plane at z = 2 is reached at -3.
    Line away(Vector3(0, 0, 1), Vector3(0, 0, 5));
    EXPECT_TRUE(p.IntersectLine(true, away, hit, t)); // behind the origin is fine for lines
    EXPECT_FLOAT_EQ(t, -3.0f);

    // The corners run counter-clockwise seen from +z, which gives a normal of +z.
    const Vector3 square[4] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    Polygon poly(4, square);
    EXPECT_EQ(poly.m_normal, Vector3(0, 0, 1));
    EXPECT_EQ(poly.m_distance, 1.0f);
    Polygon copy(poly);
    // Shrinking keeps the leading vertices, and the original's count of 4 shows that the copy has
    // its own.
    copy.Resize(2);
    EXPECT_EQ(copy.GetVertexCount(), 2);
    EXPECT_EQ(copy.GetVertices()[1], square[1]);
    EXPECT_EQ(poly.GetVertexCount(), 4);

    BoundingBox box;
    box.FromPoints(4, sizeof(Vector3), square);
    EXPECT_EQ(box.minimum, Vector3(0, 0, 1));
    EXPECT_EQ(box.maximum, Vector3(1, 1, 1));
    // Each coordinate is clamped to the box separately: 5 to 1, -5 to 0 and 0 to 1.
    EXPECT_EQ(box.ClosestPoint(Vector3(5, -5, 0)), Vector3(1, 0, 1));

    struct Case
    {
        Vector2 point;
        float expected;
    } cases[] = {{{-1, 0}, 1.0f}, {{3, 0}, 1.0f}, {{1, 2}, 4.0f}, {{0.5f, 0}, 0.0f}};
    // The distances are squared, so a point 2 above the middle gives 4. Points past an end are
    // measured to that end, not to the extended line.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(DistanceSquaredToSegment2D(c.point, Vector2(0, 0), Vector2(2, 0)), c.expected);
}

TEST(SceneNode, ReflectObjectsStartWithNoPassesAndKeepOnlyTheirThreeBits)
{
    class Mirrorable : public ReflectObject<Particle>
    {
    };
    auto* node = new Mirrorable();
    EXPECT_FALSE(node->IsReflected() || node->IsRefracted() || node->IsNoClipReflect());
    node->SetReflectFlags(0xFF);
    EXPECT_EQ(node->GetReflectFlags(), 7);
    // Setting replaces the flags rather than adding to them, so the reflect bit set just before is
    // gone.
    node->SetReflectFlags(Mirrorable::kRefract);
    EXPECT_TRUE(node->IsRefracted());
    EXPECT_FALSE(node->IsReflected());
    EXPECT_EQ(node->GetType(), 1);
    node->Release();
}
