// Skinning: weighted software skinning once per frame stamp, the hardware palette, the weights and palette
// indices written into hardware-skinned chunks, and skinned instances that animate and draw on their own.
#include "MeshFileBytes.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DFoundation/DynamicIndexedMeshInstance.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/InfluenceMesh.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Qov;

namespace Qov::PluginRegistration
{
    void RegisterNoTextureMaterial(const PluginEntry& entry);
}

namespace
{
    constexpr int32_t kLayoutPN = 2, kLayoutPWb4IN = 7, kLayoutPW1IN = 9, kLayoutPW4IN = 12;

    struct ChunkHolder
    {
        GeometryChunk* chunk;
        explicit ChunkHolder(int32_t layout, uint32_t vertices, uint32_t flags = 0)
            : chunk(CreatePackedChunk(layout, false, vertices, 0, 0, 0, flags))
        {
        }
        ~ChunkHolder() { chunk->Release(); }
        ChunkHolder(const ChunkHolder&) = delete;
        ChunkHolder& operator=(const ChunkHolder&) = delete;
        Vector3 Position(uint32_t v) const
        {
            ComponentAccess p = chunk->GetComponent(kVcPosition);
            float xyz[3];
            std::memcpy(xyz, p.data + size_t(v) * p.stride, 12);
            return Vector3(xyz[0], xyz[1], xyz[2]);
        }
        const uint8_t* Indices(uint32_t v) const
        {
            ComponentAccess p = chunk->GetComponent(kVcBoneIndices);
            return p.data + size_t(v) * p.stride;
        }
        const uint8_t* Bytes(uint32_t v, int32_t kind) const
        {
            ComponentAccess p = chunk->GetComponent(kind);
            return p.data + size_t(v) * p.stride;
        }
        float Weight(uint32_t v, int32_t kind, int k) const
        {
            float w;
            std::memcpy(&w, Bytes(v, kind) + 4 * k, 4);
            return w;
        }
    };

    MeshBone Bone(const char* name, const char* parent, Vector3 position)
    {
        MeshBone b;
        b.name = name;
        b.parent = parent;
        b.position[0] = position.x;
        b.position[1] = position.y;
        b.position[2] = position.z;
        return b;
    }

    void AddWeight(MeshBone& bone, uint32_t chunk, uint32_t vertex, float weight, Vector3 local = Vector3())
    {
        if (bone.lists.empty() || bone.lists.back().chunk != chunk)
            bone.lists.push_back({chunk, {}});
        bone.lists.back().entries.push_back({vertex, weight, {local.x, local.y, local.z}});
    }

    // A bone node tree matching the bones (names and parents), placed at the bind pose.
    Particle* Skeleton(const std::vector<MeshBone>& bones)
    {
        std::vector<Particle*> nodes;
        for (const MeshBone& b : bones)
        {
            auto* n = new Particle();
            n->SetName(PooledString(b.name.c_str()));
            n->SetPosition(Vector3(b.position[0], b.position[1], b.position[2]));
            nodes.push_back(n);
        }
        for (size_t i = 1; i < bones.size(); ++i)
            for (size_t j = 0; j < bones.size(); ++j)
                if (bones[j].name == bones[i].parent)
                    nodes[j]->AddChild(nodes[i]);
        for (size_t i = 1; i < nodes.size(); ++i)
            nodes[i]->Release();
        return nodes[0];
    }
}

TEST(Skinning, SoftwareWeightsSumTheBonesOncePerStamp)
{
    // Root at the origin, arm one unit up the z axis; vertex 0 belongs 0.25 to the root and 0.75 to the arm.
    std::vector<MeshBone> bones = {Bone("b.root", "", Vector3()), Bone("b.arm", "b.root", Vector3(0, 0, 1))};
    AddWeight(bones[0], 0, 0, 0.25f, Vector3(1, 0, 0));
    AddWeight(bones[1], 0, 0, 0.75f, Vector3(1, 0, 0));
    AddWeight(bones[1], 0, 7, 1.0f, Vector3(1, 0, 0)); // beyond the chunk's two vertices: skipped
    AddWeight(bones[1], 3, 0, 1.0f, Vector3(1, 0, 0)); // a chunk the mesh does not have: left out
    ChunkHolder skinned(kLayoutPN, 2, InfluenceMesh::kSoftwareSkinnedChunk);
    ChunkHolder plain(kLayoutPN, 1);
    {
        ComponentAccess p = plain.chunk->GetComponentForWrite(kVcPosition);
        const float at[3] = {5, 5, 5};
        std::memcpy(p.data, at, 12);
    }
    GeometryChunk* chunks[2] = {skinned.chunk, plain.chunk};
    InfluenceMesh mesh;
    mesh.Build(bones, false, 2, chunks);
    Particle* root = Skeleton(bones);
    mesh.BindSkeleton(root);
    // The arm turns a quarter about z: its local (1, 0, 0) points along y.
    Particle* arm = root->FindDescendant("b.arm");
    arm->SetOrientation(Quaternion::FromAxisAngle(1.5707963f, Vector3(0, 0, 1)));
    mesh.Update(2, chunks, 7, 0);
    const Vector3 expected = Vector3(1, 0, 0) * 0.25f + Vector3(0, 1, 1) * 0.75f;
    EXPECT_NEAR(skinned.Position(0).x, expected.x, 1e-5f);
    EXPECT_NEAR(skinned.Position(0).y, expected.y, 1e-5f);
    EXPECT_NEAR(skinned.Position(0).z, expected.z, 1e-5f);
    EXPECT_EQ(skinned.Position(1), Vector3()) << "named by no influence";
    EXPECT_EQ(plain.Position(0), Vector3(5, 5, 5)) << "a chunk the mesh does not skin keeps its positions";

    // The same stamp again skins nothing; stamp 0 always skins.
    arm->SetOrientation(Quaternion());
    mesh.Update(2, chunks, 7, 0);
    EXPECT_NEAR(skinned.Position(0).y, 0.75f, 1e-5f);
    mesh.Update(2, chunks, 0, 0);
    EXPECT_NEAR(skinned.Position(0).y, 0.0f, 1e-5f);
    EXPECT_NEAR(skinned.Position(0).x, 1.0f, 1e-5f);

    // Without its node a bone holds its bind pose.
    root->FindDescendant("b.arm")->SetName(PooledString("b.gone"));
    mesh.BindSkeleton(root);
    root->FindDescendant("b.gone")->SetPosition(Vector3(0, 0, 9));
    mesh.Update(2, chunks, 8, 0);
    EXPECT_NEAR(skinned.Position(0).z, 0.75f, 1e-5f);
    root->Release();
}

TEST(Skinning, HardwareMatricesCarryTheBindPoseAway)
{
    std::vector<MeshBone> bones = {Bone("b.root", "", Vector3(0, 0, 2)), Bone("b.free", "b.root", Vector3(1, 0, 0))};
    ChunkHolder chunk(kLayoutPW1IN, 1);
    AddWeight(bones[0], 0, 0, 1.0f);
    std::string fault;
    ASSERT_EQ(IndexedMeshDefinition::ApplyInfluences(bones, {chunk.chunk}, 2, fault), kMeshOk);
    GeometryChunk* chunks[1] = {chunk.chunk};
    InfluenceMesh mesh;
    mesh.Build(bones, true, 1, chunks);
    Particle* root = Skeleton({bones[0]});
    mesh.BindSkeleton(root);
    root->SetPosition(Vector3(0, 0, 5));
    mesh.Update(1, chunks, 1, 0);
    // Bound at z = 2, now at z = 5: the palette moves by 3. The bone without a node is its pose alone.
    EXPECT_FLOAT_EQ(mesh.GetInfluence(0).matrix.m[14], 3.0f);
    EXPECT_FLOAT_EQ(mesh.GetInfluence(1).matrix.m[12], 1.0f);
    EXPECT_FLOAT_EQ(mesh.GetInfluence(1).matrix.m[14], 5.0f);
    ASSERT_EQ(chunk.chunk->GetUserData().size(), 1u) << "the palette holds the bones the vertices name";
    EXPECT_FLOAT_EQ(chunk.chunk->GetUserData()[0].block[14], 3.0f);
    root->Release();
}

TEST(Skinning, InfluencesFillSlotsAndStartOverWhenNoneIsFree)
{
    // Five bones on vertex 0 under four float weights; two on vertex 1 under byte weights; one float weight.
    std::vector<MeshBone> bones;
    for (int i = 0; i < 5; ++i)
        bones.push_back(Bone(("b." + std::to_string(i)).c_str(), i ? "b.0" : "", Vector3()));
    ChunkHolder four(kLayoutPW4IN, 2), packed(kLayoutPWb4IN, 2), one(kLayoutPW1IN, 1);
    const float w[5] = {0.1f, 0.2f, 0.3f, 0.25f, 0.5f};
    for (int i = 0; i < 5; ++i)
    {
        AddWeight(bones[size_t(i)], 0, 0, w[i]);
        if (i < 2)
            AddWeight(bones[size_t(i)], 1, 1, i ? 0.75f : 0.25f);
        if (i >= 3)
            AddWeight(bones[size_t(i)], 2, 0, w[i]);
    }
    AddWeight(bones[4], 9, 0, 1.0f); // no such chunk
    std::string fault;
    ASSERT_EQ(IndexedMeshDefinition::ApplyInfluences(bones, {four.chunk, packed.chunk, one.chunk}, 5, fault), kMeshOk);
    // Slots 0-3 took bones 0-3; the fifth found none free and started the vertex over.
    const uint8_t* idx = four.Indices(0);
    EXPECT_EQ((std::vector<int>{idx[0], idx[1], idx[2], idx[3]}), (std::vector<int>{12, 254, 0, 0}));
    EXPECT_FLOAT_EQ(four.Weight(0, kVcWeight1 + 3, 0), 0.5f);
    EXPECT_FLOAT_EQ(four.Weight(0, kVcWeight1 + 3, 1), 0.0f);
    EXPECT_FLOAT_EQ(four.Weight(0, kVcWeight1 + 3, 3), 0.0f);
    // Bytes: the palette slot times three, weights times 255; the next slot marked free.
    const uint8_t* pidx = packed.Indices(1);
    const uint8_t* pw = packed.Bytes(1, kVcWeightBytes);
    EXPECT_EQ((std::vector<int>{pidx[0], pidx[1], pidx[2], pidx[3]}), (std::vector<int>{0, 3, 254, 0}));
    EXPECT_EQ((std::vector<int>{pw[0], pw[1]}), (std::vector<int>{63, 191}));
    // One float weight: every bone overwrites the one before; its slot is the chunk's own palette order.
    EXPECT_FLOAT_EQ(one.Weight(0, kVcWeight1, 0), 0.5f);
    EXPECT_EQ(one.Indices(0)[0], 3);

    // A chunk naming more bones than the palette the file declared is refused, not wrapped.
    ChunkHolder small(kLayoutPW4IN, 1);
    EXPECT_EQ(IndexedMeshDefinition::ApplyInfluences(bones, {small.chunk}, 4, fault), kMeshFileFormatError);
    EXPECT_FALSE(fault.empty());
}

namespace
{
    // Two quads on two bones, skinned on the processor (no display runs programs).
    struct SkinnedMeshFixture
    {
        SkinnedMeshFixture()
        {
            PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
            manager = new MaterialManager(nullptr);
            MeshTest::Mesh m;
            m.chunks = {MeshTest::Quad(0, "skin.notex"), MeshTest::Quad(1, "plain.notex")};
            m.chunks[0].weights = 1;
            m.bones = {{"b.root", ""}, {"b.tip", "b.root"}};
            m.bones[1].position[2] = 2;
            m.bones[1].lists = {{0, {0, 1, 2, 3}}};
            const std::vector<uint8_t> bytes = MeshTest::Write(m);
            EXPECT_EQ(definition.LoadFromMemory(nullptr, manager, nullptr, bytes.data(), bytes.size(), ~0u), kMeshOk);
        }
        ~SkinnedMeshFixture()
        {
            owned.reset();
            manager->Release();
        }
        SkinnedMeshFixture(const SkinnedMeshFixture&) = delete;
        SkinnedMeshFixture& operator=(const SkinnedMeshFixture&) = delete;

        MaterialManager* manager;
        std::unique_ptr<IndexedMeshDefinition> owned = std::make_unique<IndexedMeshDefinition>();
        IndexedMeshDefinition& definition = *owned;
    };

    float FirstZ(GeometryChunk* chunk)
    {
        ComponentAccess p = chunk->GetComponent(kVcPosition);
        float xyz[3];
        std::memcpy(xyz, p.data, 12);
        return xyz[2];
    }
}

TEST(Skinning, InstancesAndClonesSkinTheirOwnCopiesOfTheSkinnedChunks)
{
    SkinnedMeshFixture f;
    ASSERT_TRUE(f.definition.GetChunk(0)->GetFlags() & InfluenceMesh::kSoftwareSkinnedChunk);
    auto* a = new DynamicIndexedMeshInstance(nullptr);
    a->Attach(nullptr, &f.definition);
    auto* b = new DynamicIndexedMeshInstance(nullptr);
    b->Attach(nullptr, &f.definition);
    ASSERT_TRUE(a->GetSkeletonNode());
    EXPECT_NE(a->GetChunk(0), f.definition.GetChunk(0));
    EXPECT_NE(a->GetChunk(0), b->GetChunk(0));
    EXPECT_EQ(a->GetChunk(1), f.definition.GetChunk(1)) << "unskinned chunks stay shared";

    a->FindDescendant("b.tip")->SetPosition(Vector3(0, 0, 4));
    b->FindDescendant("b.tip")->SetPosition(Vector3(0, 0, 6));
    auto* c = static_cast<DynamicIndexedMeshInstance*>(a->Clone());
    c->FindDescendant("b.tip")->SetPosition(Vector3(0, 0, 8));
    EXPECT_NE(c->GetChunk(0), a->GetChunk(0));
    a->Skin(1);
    b->Skin(1);
    c->Skin(1);
    EXPECT_FLOAT_EQ(FirstZ(a->GetChunk(0)), 4.0f);
    EXPECT_FLOAT_EQ(FirstZ(b->GetChunk(0)), 6.0f);
    EXPECT_FLOAT_EQ(FirstZ(c->GetChunk(0)), 8.0f) << "the clone follows its own skeleton copy";
    EXPECT_FLOAT_EQ(FirstZ(f.definition.GetChunk(0)), 0.0f) << "the definition's chunk is untouched";
    // Deleting one instance leaves the others drawing their own poses.
    b->Release();
    a->FindDescendant("b.tip")->SetPosition(Vector3(0, 0, 3));
    a->Skin(2);
    c->Skin(2);
    EXPECT_FLOAT_EQ(FirstZ(a->GetChunk(0)), 3.0f);
    EXPECT_FLOAT_EQ(FirstZ(c->GetChunk(0)), 8.0f);
    c->Release();
    a->Release();
}
