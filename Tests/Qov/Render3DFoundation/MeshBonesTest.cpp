// Bones and attachment points: the bone's cheap setters and its sphere, listeners of attachment points, the
// attachment-name rule, texture paths beside the mesh, and the points a mesh instance gets from its file.
#include "MeshFileBytes.h"

#include "Qov/KernelStandard/Math/FastHypot.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DFoundation/AttachmentPoint.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/IndexedMeshResource.h"
#include "Qov/Render3DFoundation/ParticleBone.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qov;

namespace Qov::PluginRegistration
{
    // Declared by hand so the instance test can register the material plugin that its "grey.notex"
    // quads need before anything is loaded.
    void RegisterNoTextureMaterial(const PluginEntry& entry);
}

namespace
{
    // Holds one reference to each node made in a test.
    template <class T>
    struct Held
    {
        // Taken over as it comes from new or Clone, without another reference being added. The
        // destructor releases it unconditionally, so it must not be null.
        T* node;
        explicit Held(T* n) : node(n) {}
        ~Held() { node->Release(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        T* operator->() const { return node; }
    };

    // Logs its calls as text, "+name", "-name" and "gone", so a test can compare the whole
    // sequence, order and repeats included, in one check.
    struct RecordingListener : AttachmentListener
    {
        std::vector<std::string> heard;
        void OnAttached(Particle* node) override { heard.push_back("+" + std::string(node->GetName().Text())); }
        void OnDetached(Particle* node) override { heard.push_back("-" + std::string(node->GetName().Text())); }
        void OnUnregistered() override { heard.push_back("gone"); }
    };

    // The caller gets the creating reference and must release it; the tests hand it straight to a
    // Held.
    Particle* NamedNode(const char* name)
    {
        auto* node = new Particle();
        node->SetName(PooledString(name));
        return node;
    }
}

TEST(MeshBones, SettersLeaveTheParentsSphereAlone)
{
    Held<Particle> parent(new Particle());
    Held<ParticleBone> bone(new ParticleBone());
    Held<Particle> child(new Particle());
    parent->AddChild(bone.node);
    bone->AddChild(child.node);
    parent->RefreshBounds();
    bone->RefreshBounds();
    child->RefreshBounds();
    // The baseline: unless the flags are clear here, the checks below could not tell which setter
    // marked the parent.
    ASSERT_EQ(parent->GetFlags() & (Particle::kSphereStale | Particle::kWorldCentreStale), 0);

    // A bone's setter marks the world centres of the bone and of what hangs below it, but leaves
    // the parent's sphere flag as it was.
    bone->SetPosition(Vector3(2, 0, 0));
    EXPECT_EQ(parent->GetFlags() & Particle::kSphereStale, 0);
    EXPECT_NE(bone->GetFlags() & Particle::kWorldCentreStale, 0);
    EXPECT_NE(child->GetFlags() & Particle::kWorldCentreStale, 0);
    EXPECT_EQ(bone->GetPosition().x, 2.0f);
    bone->SetPositionAndOrientation(Vector3(0, 3, 0), Quaternion(0, 0, 0.70710678f, 0.70710678f));
    EXPECT_EQ(parent->GetFlags() & Particle::kSphereStale, 0);
    // A quarter turn about z, with w as the last argument: the element at row 1, column 0 is 2 * z
    // * w = 2 * 0.70710678 * 0.70710678, which is 1.
    EXPECT_NEAR(bone->GetOrientation().At(1, 0), 1.0f, 1e-6f);

    // A plain node does move its parent's sphere.
    child->SetPosition(Vector3(1, 1, 1));
    // The child's parent is the bone, so the mark lands there. This is the contrast to the bone's
    // own setters above.
    EXPECT_NE(bone->GetFlags() & Particle::kSphereStale, 0);
}

TEST(MeshBones, SphereCoversTheBoneAndItsChildren)
{
    // Alone: the segment from the parent's origin, centred halfway.
    Held<ParticleBone> alone(new ParticleBone());
    alone->SetPosition(Vector3(4, 0, 3));
    // The segment runs from (0, 0, 0) to (4, 0, 3), so its middle is (2, 0, 1.5) and the half
    // extents are 2, 0 and 1.5. The horizontal radius takes x and y alone, hence 2.
    const Sphere& s = alone->GetBoundingSphere(true);
    EXPECT_FLOAT_EQ(s.m_centre.x, 2.0f);
    EXPECT_FLOAT_EQ(s.m_centre.z, 1.5f);
    // The expected value goes through the same nested FastHypot calls rather than the exact 2.5,
    // so an approximation in that function cannot fail the test.
    EXPECT_FLOAT_EQ(s.m_radius, FastHypot(FastHypot(2.0f, 0.0f), 1.5f));
    EXPECT_FLOAT_EQ(s.m_horizontalRadius, 2.0f);
    // A move of 0.005 on every axis keeps the stored centre.
    alone->SetPosition(Vector3(4.01f, 0.01f, 3.01f));
    // Without this the old centre could simply be a cached one; the check is meant to show that it
    // survives a recomputation. The exact new centre would have x = 2.005.
    alone->InvalidateBounds();
    EXPECT_FLOAT_EQ(alone->GetBoundingSphere(true).m_centre.x, 2.0f);

    // At its parent's origin: exactly its children's sphere.
    Held<ParticleBone> hub(new ParticleBone());
    Held<ParticleBone> tip(new ParticleBone());
    tip->SetPosition(Vector3(0, 6, 0));
    hub->AddChild(tip.node);
    const Sphere& children = tip->GetBoundingSphere(true);
    // With the hub at the origin its own segment has no length and adds nothing. The tip's segment
    // to (0, 6, 0) gives a sphere centred at y = 3, and the hub must report that one.
    const Sphere& whole = hub->GetBoundingSphere(true);
    EXPECT_FLOAT_EQ(whole.m_centre.y, children.m_centre.y);
    EXPECT_FLOAT_EQ(whole.m_radius, children.m_radius);

    // Away from it: a sphere holding both the bone's segment and the children's.
    hub->SetPosition(Vector3(10, 0, 0));
    // The hub's segment alone has its centre at x = 5 and radius 5, while the tip's sphere now
    // sits around (10, 3, 0). A sphere round both needs a larger radius and a centre between 5 and
    // 10; the checks leave the exact merge open.
    hub->InvalidateBounds();
    const Sphere& both = hub->GetBoundingSphere(true);
    EXPECT_GT(both.m_radius, 5.0f);
    EXPECT_GT(both.m_centre.x, 5.0f);
    EXPECT_LT(both.m_centre.x, 10.0f);

    // Cloning is deep and keeps node types: the tip comes along, and as a bone, not as a plain
    // node.
    Held<Particle> copy(hub->Clone());
    EXPECT_EQ(copy->GetType(), Particle::kParticleBone);
    ASSERT_EQ(copy->ChildCount(), 1);
    EXPECT_EQ(copy->ChildAt(0)->GetType(), Particle::kParticleBone);
}

TEST(MeshBones, AttachmentPointsTellTheirListeners)
{
    Held<AttachmentPoint> point(new AttachmentPoint(PooledString("b.hand")));
    // Declared after the point, so they are destroyed before it. The second is still registered
    // when the test ends and takes itself off a point that is still alive.
    RecordingListener first, second;
    point->AddListener(&first);
    point->AddListener(&second);
    EXPECT_EQ(first.GetAttachmentPoint(), point.node);

    Held<Particle> sword(NamedNode("sword")), shield(NamedNode("shield")), torch(NamedNode("torch"));
    point->AddChild(sword.node);
    point->AddChild(sword.node); // already here: told again, not linked twice
    EXPECT_EQ(point->ChildCount(), 1);
    // The children go from [sword] to [shield, sword] to [shield, sword, torch]. Once the shield
    // is removed the sword is at index 0, and after its erasure the torch is the last one left to
    // pop.
    point->AddChildFront(shield.node);
    point->InsertChildAfter(1, torch.node);
    EXPECT_TRUE(point->RemoveChild(shield.node));
    // A node that is no longer a child gives false and no message, which is why the expected list
    // has "-shield" once.
    EXPECT_FALSE(point->RemoveChild(shield.node));
    point->EraseChild(0); // sword
    Particle* popped = point->PopBackChild();
    EXPECT_EQ(popped, torch.node);
    // A popped child comes back with the reference the point held, so the caller has to release
    // it. The torch lives on through its Held.
    popped->Release();
    EXPECT_EQ(point->PopFrontChild(), nullptr);
    const std::vector<std::string> expected = {"+sword", "+sword", "+shield", "+torch", "-shield", "-sword", "-torch"};
    EXPECT_EQ(first.heard, expected);
    EXPECT_EQ(second.heard, expected);

    // The bulk operations are quiet.
    first.heard.clear();
    point->AddChild(sword.node);
    point->AddChild(shield.node);
    // The detached nodes are handed over with their references, which the loop must give back.
    for (Particle* loose : point->DetachAllChildren())
        loose->Release();
    point->AddChild(torch.node);
    point->DeleteAllChildren();
    EXPECT_EQ(first.heard, (std::vector<std::string>{"+sword", "+shield", "+torch"}));

    // Moving a node from one point to another detaches it from the first.
    Held<AttachmentPoint> other(new AttachmentPoint());
    point->AddChild(sword.node);
    // Cleared after the add, so that the one entry left to hear is the detach caused by the other
    // point.
    first.heard.clear();
    other->AddChild(sword.node);
    EXPECT_EQ(first.heard, (std::vector<std::string>{"-sword"}));

    // Clones keep the bone name, not the listeners.
    Held<Particle> copy(point->Clone());
    EXPECT_EQ(copy->GetType(), Particle::kAttachmentPoint);
    EXPECT_EQ(static_cast<AttachmentPoint*>(copy.node)->GetBoneName(), PooledString("b.hand"));
    EXPECT_EQ(static_cast<AttachmentPoint*>(copy.node)->ListenerCount(), 0u);

    first.heard.clear();
    // Removal sends OnUnregistered to the listener and clears its link to the point. The second
    // call finds nothing, returns false and adds no further "gone".
    EXPECT_TRUE(point->RemoveListener(&first));
    EXPECT_FALSE(point->RemoveListener(&first));
    EXPECT_EQ(first.heard, (std::vector<std::string>{"gone"}));
    EXPECT_EQ(first.GetAttachmentPoint(), nullptr);
    {
        // A listener that goes first takes itself off.
        RecordingListener brief;
        point->AddListener(&brief);
    }
    // The one left is the second listener: the first was removed by hand and the brief one by its
    // own destructor.
    EXPECT_EQ(point->ListenerCount(), 1u);
}

TEST(MeshBones, PointsGoneTellListenersTheyAreUnregistered)
{
    RecordingListener listener;
    auto* point = new AttachmentPoint();
    point->AddListener(&listener);
    // This drops the sole reference and destroys the point. It has to clear the listener's link on
    // the way, because the listener outlives it and its destructor would otherwise turn to a point
    // that is gone.
    point->Release();
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"gone"}));
    EXPECT_EQ(listener.GetAttachmentPoint(), nullptr);
}

TEST(MeshBones, AttachmentNamesAndSiblingPaths)
{
    // The point's name is what follows the slash, or the whole name if there is none. The bone's
    // name is what precedes the slash with its leading a or A turned into b: "a.hand/grip" gives
    // "grip" and "b.hand". An empty name gives two empty strings.
    struct Case
    {
        const char* name;
        const char* point;
        const char* bone;
    } cases[] = {
        {"a.hand", "a.hand", "b.hand"},
        {"a.hand/grip", "grip", "b.hand"},
        {"AMuzzle", "AMuzzle", "bMuzzle"},
        {"a/", "", "b"},
        {"a", "a", "b"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        std::string point, bone;
        SplitAttachmentName(c.name, point, bone);
        EXPECT_EQ(point, c.point) << c.name;
        EXPECT_EQ(bone, c.bone) << c.name;
    }

    // The texture's own directory is dropped, whether written with backslashes or slashes, and the
    // mesh's directory put in front. A mesh without a directory, or no mesh at all, leaves the
    // bare file name.
    Held<IndexedMeshResource> crane(new IndexedMeshResource(PooledString("Models/crane.im"), nullptr));
    EXPECT_EQ(MakeSiblingPath(crane.node, "c:\\art\\steel.tga"), "Models/steel.tga");
    EXPECT_EQ(MakeSiblingPath(crane.node, "rust.tga"), "Models/rust.tga");
    Held<IndexedMeshResource> loose(new IndexedMeshResource(PooledString("crane.im"), nullptr));
    EXPECT_EQ(MakeSiblingPath(loose.node, "textures/rust.tga"), "rust.tga");
    EXPECT_EQ(MakeSiblingPath(nullptr, "textures/rust.tga"), "rust.tga");
}

TEST(MeshBones, InstancesHangTheirAttachmentPoints)
{
    PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
    MaterialManager* manager = new MaterialManager(nullptr);
    MeshTest::Mesh m;
    m.chunks = {MeshTest::Quad()};
    m.attachments = {{"a.hand/grip", {1, 0, 2}}, {"a.foot", {0, 5, 0}}, {"pivot", {9, 9, 9}}, {"hand", {0, 0, 1}}};
    // Written before the bones are added, so both files have the same chunk and attachments and
    // differ just in the skeleton.
    const std::vector<uint8_t> plainBytes = MeshTest::Write(m);
    m.bones = {{"b.root", "", {0, 0, 1}, {}}, {"b.hand", "b.root", {1, 0, 0}, {}}};
    const std::vector<uint8_t> skinnedBytes = MeshTest::Write(m);

    // With a skeleton: the grip hangs on the instance's own copy of b.hand, carried into its frame; the foot,
    // whose bone is missing, on the instance at the record's place; pivot and hand make no points.
    IndexedMeshDefinition skinned;
    ASSERT_EQ(skinned.LoadFromMemory(nullptr, manager, nullptr, skinnedBytes.data(), skinnedBytes.size(), ~0u), kMeshOk)
        << skinned.GetFault();
    ASSERT_NE(skinned.GetSkeletonRoot(), nullptr);
    Held<IndexedMeshInstance> instance(new IndexedMeshInstance(nullptr));
    instance->Attach(nullptr, &skinned);
    // One child is the copied skeleton, the other the foot, for which there is no "b.foot" bone.
    ASSERT_EQ(instance->ChildCount(), 2);
    Particle* root = instance->ChildAt(0);
    // The instance must own its nodes; sharing the definition's skeleton would make a pose set on
    // one instance show in the others.
    EXPECT_NE(root, skinned.GetSkeletonRoot());
    EXPECT_EQ(root->GetName(), PooledString("b.root"));
    Particle* hand = root->FindDescendant("b.hand");
    ASSERT_NE(hand, nullptr);
    ASSERT_EQ(hand->ChildCount(), 1);
    auto* grip = static_cast<AttachmentPoint*>(hand->ChildAt(0));
    EXPECT_EQ(grip->GetType(), Particle::kAttachmentPoint);
    EXPECT_EQ(grip->GetName(), PooledString("grip"));
    EXPECT_EQ(grip->GetBoneName(), PooledString("b.hand"));
    // The hand lies at (0, 0, 1) + (1, 0, 0) = (1, 0, 1) with no rotation, so the record's (1, 0,
    // 2) becomes (0, 0, 1) in the hand's frame. Going back through the hand below must give the
    // record's place again.
    EXPECT_FLOAT_EQ(grip->GetPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(grip->GetPosition().z, 1.0f);
    const Vector3 world = Particle::LocalToWorldPoint(hand, grip->GetPosition());
    EXPECT_FLOAT_EQ(world.x, 1.0f);
    EXPECT_FLOAT_EQ(world.z, 2.0f);
    Particle* foot = instance->ChildAt(1);
    EXPECT_EQ(foot->GetName(), PooledString("a.foot"));
    EXPECT_FLOAT_EQ(foot->GetPosition().y, 5.0f);
    // A record that makes no node can still be looked up by name, with its position as stored.
    EXPECT_EQ(instance->FindStructurePoint(PooledString("pivot"))->position.x, 9.0f);

    // A clone carries its own skeleton and points.
    Held<Particle> clone(instance->Clone());
    Particle* cloneHand = clone->FindDescendant("b.hand");
    ASSERT_NE(cloneHand, nullptr);
    EXPECT_NE(cloneHand, hand);
    EXPECT_EQ(cloneHand->ChildAt(0)->GetType(), Particle::kAttachmentPoint);

    // Without a skeleton every point hangs on the instance, placed at its record.
    IndexedMeshDefinition plain;
    ASSERT_EQ(plain.LoadFromMemory(nullptr, manager, nullptr, plainBytes.data(), plainBytes.size(), ~0u), kMeshOk);
    Held<IndexedMeshInstance> flat(new IndexedMeshInstance(nullptr));
    flat->Attach(nullptr, &plain);
    // The grip and the foot; "pivot" and "hand" make no nodes here either.
    ASSERT_EQ(flat->ChildCount(), 2);
    EXPECT_EQ(flat->ChildAt(0)->GetName(), PooledString("grip"));
    // The record's own z, not the 1 it had in the hand's frame.
    EXPECT_FLOAT_EQ(flat->ChildAt(0)->GetPosition().z, 2.0f);
    manager->Release();
}
