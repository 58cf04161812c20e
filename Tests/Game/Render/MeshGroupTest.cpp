// Mesh groups: which meshes merge and which stay out, the capacity of a merged record in members and vertices,
// the slot bytes and offsets of merged geometry, and the per-frame queue: index lists reused while the same
// members show, rebuilt when one is culled, kept per pass; members the group does not know draw themselves.
#include "Game/Objects/TrxObject.h"
#include "Game/Render/BridgeChunks.h"
#include "Game/Render/MeshGroup.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/VertexType.h"
#include "RenderTestKernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Trellan::BatchChunk;
using Trellan::MergedChunkRecord;
using Trellan::MeshGroup;

// What one submit of a merged chunk carried.
struct Submitted {
    Qov::GeometryChunk* chunk;
    const Qov::LightList* lights;
    const uint16_t* indexData;
    std::vector<uint16_t> indices;
    std::vector<int32_t> slots;
};

// A material whose chunks are batch chunks (or plain chunks), and which notes what is submitted.
class TestMaterial : public Qov::Material {
public:
    explicit TestMaterial(bool batch) : batch(batch) {}
    Qov::GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                    uint32_t faces, int32_t usage, const Qov::ChunkCreateInfo* info) override
    {
        if (!batch)
        {
            uint32_t flags = 0;
            Qov::GetMaterialPassFlags(usage, info, flags);
            return new Qov::GeometryChunkTemplate<Qov::PackedVertexPNT>(vertexCount, primitiveCount, indexCount,
                                                                         faces, flags);
        }
        return Trellan::CreateBridgeChunk<Trellan::BridgeStdChunk>(vertexCount, primitiveCount, indexCount, faces,
                                                                    usage, info);
    }
    void Submit(Qov::Display*, Qov::Layer*, Qov::GeometryChunk* chunk, const Qov::LightList* lights,
                const Qov::Matrix4&) override
    {
        Submitted s{chunk, lights, chunk->GetIndices(), {}, {}};
        s.indices.assign(chunk->GetIndices(), chunk->GetIndices() + chunk->GetIndexCount());
        if (auto* b = dynamic_cast<BatchChunk*>(chunk); b && b->GetBatch())
            for (const Trellan::BatchEntry& e : *b->GetBatch())
                s.slots.push_back(e.pieceSlot);
        submitted.push_back(s);
    }
    bool batch;
    std::vector<Submitted> submitted;

protected:
    ~TestMaterial() override = default;
};

// A grouped mesh whose chunks a test hands it.
class TestMesh : public Qov::GroupedIndexedMesh {
public:
    // A chunk of `vertices` vertices (x = first + i) and two triangles per four vertices.
    Qov::GeometryChunk* AddChunk(Qov::Material* material, uint32_t vertices, float first = 0.0f)
    {
        const uint32_t quads = vertices / 4;
        Qov::GeometryChunk* chunk = material->CreateChunk(vertices, 2 * quads, 6 * quads, 2 * quads, 0, nullptr);
        Qov::ComponentAccess positions = chunk->GetComponentForWrite(Qov::kVcPosition);
        for (uint32_t v = 0; v < vertices; ++v)
        {
            const float p[3] = {first + float(v), 0.0f, 0.0f};
            std::memcpy(positions.data + size_t(v) * positions.stride, p, sizeof p);
        }
        uint16_t* indices = chunk->GetIndicesForWrite();
        for (uint32_t q = 0; q < quads; ++q)
        {
            const uint16_t b = uint16_t(4 * q);
            const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
            std::memcpy(indices + 6 * q, quad, sizeof quad);
        }
        for (uint32_t f = 0; f < chunk->GetFaceCount(); ++f)
            chunk->GetFaceNormals()[3 * f + 2] = first;
        material->AddRef();
        m_materials.push_back(material);
        m_chunks.push_back(chunk);
        return chunk;
    }

protected:
    ~TestMesh() override = default;
};

uint8_t SlotByte(Qov::GeometryChunk* chunk, uint32_t vertex)
{
    const int32_t offset = chunk->FindComponent(Qov::kVcGeneric0 + 6);
    return chunk->GetVertexData()[size_t(vertex) * chunk->GetStride() + size_t(offset)];
}

float XOf(Qov::GeometryChunk* chunk, uint32_t vertex)
{
    Qov::ComponentAccess a = chunk->GetComponent(Qov::kVcPosition);
    float x;
    std::memcpy(&x, a.data + size_t(vertex) * a.stride, sizeof x);
    return x;
}

class MeshGroups : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedCapacity = Trellan::bridgeBatchCapacity;
        Trellan::bridgeBatchCapacity = 8;
        ASSERT_TRUE(stage.Start());
        Trellan::TrxObject::SetApplication(&stage.application);
        camera = new Qov::Camera();
        viewport = new Qov::ViewPort(camera);
        bark = new TestMaterial(true);
        stone = new TestMaterial(true);
        plain = new TestMaterial(false);
        group = std::make_unique<MeshGroup>(stage.kernel.get());
    }
    void TearDown() override
    {
        group.reset();
        for (TestMesh* m : meshes)
            m->Release();
        for (TestMaterial* m : {bark, stone, plain})
            m->Release();
        delete viewport;
        camera->Release();
        Trellan::TrxObject::SetApplication(nullptr);
        Trellan::bridgeBatchCapacity = savedCapacity;
    }

    TestMesh* Mesh()
    {
        meshes.push_back(new TestMesh);
        return meshes.back();
    }
    // A one-chunk mesh of the material.
    TestMesh* Quad(TestMaterial* material, float first, uint32_t vertices = 4)
    {
        TestMesh* m = Mesh();
        m->AddChunk(material, vertices, first);
        return m;
    }
    void NextFrame() { stage.kernel->Recorder()->BeginFrame(0.0f); }
    std::vector<Qov::Element*> QueuedElements()
    {
        std::vector<Qov::Element*> out;
        for (const Qov::RenderItem& item : viewport->Items())
            out.push_back(item.element);
        viewport->Items().clear();
        return out;
    }
    // Queues the meshes as a frame's visible members and draws the group's item.
    const Submitted& DrawFrame(std::initializer_list<TestMesh*> visible)
    {
        for (TestMesh* m : visible)
            m->Render(viewport, Qov::Matrix4());
        group->Draw(stage.kernel->GetDisplay(), viewport, Qov::RenderItem());
        return bark->submitted.back();
    }

    RenderTest::Stage stage;
    int32_t savedCapacity = 1;
    Qov::Camera* camera = nullptr;
    Qov::ViewPort* viewport = nullptr;
    TestMaterial *bark = nullptr, *stone = nullptr, *plain = nullptr;
    std::vector<TestMesh*> meshes;
    std::unique_ptr<MeshGroup> group;
};

TEST_F(MeshGroups, MembersOfOneKeyShareAMergedChunkWithTheirSlotInTheFirstIndexByte)
{
    TestMesh* a = Quad(bark, 100.0f);
    TestMesh* b = Quad(bark, 200.0f, 8);
    TestMesh* both = Mesh();
    both->AddChunk(stone, 4, 300.0f);
    both->AddChunk(bark, 4, 400.0f);
    for (TestMesh* m : {a, b, both})
    {
        ASSERT_TRUE(group->Add(m));
        EXPECT_EQ(m->GetGroup(), group.get());
    }
    ASSERT_EQ(group->GetRecords().size(), 2u);
    const MergedChunkRecord& barkRecord = *group->GetRecords()[0];
    EXPECT_EQ(barkRecord.material, bark);
    EXPECT_EQ(barkRecord.members.size(), 3u);
    EXPECT_EQ(barkRecord.vertexOffsets, (std::vector<uint32_t>{0, 4, 12}));
    Qov::GeometryChunk* merged = barkRecord.merged;
    ASSERT_EQ(merged->GetVertexCount(), 16u);
    ASSERT_EQ(merged->GetIndexCount(), 6u + 12u + 6u);
    const struct {
        uint32_t vertex;
        float x;
        uint8_t slot;
    } vertices[] = {{0, 100, 0}, {3, 103, 0}, {4, 200, 1}, {11, 207, 1}, {12, 400, 2}, {15, 403, 2}};
    for (const auto& v : vertices)
    {
        EXPECT_EQ(XOf(merged, v.vertex), v.x) << v.vertex;
        EXPECT_EQ(SlotByte(merged, v.vertex), v.slot) << v.vertex;
    }
    const uint16_t* indices = merged->GetIndices();
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(std::vector<uint16_t>(indices + 18, indices + 24), (std::vector<uint16_t>{12, 13, 14, 12, 14, 15}));
    EXPECT_EQ(merged->GetFaceNormals()[3 * 6 + 2], 400.0f);

    const Trellan::GroupMemberRecord* member = group->FindMember(both);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->slots, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(member->chunkIndices, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(member->records[0]->material, stone);
}

TEST_F(MeshGroups, MeshesThatCannotBatchStayOutAndDrawThemselves)
{
    Trellan::bridgeBatchCapacity = 2;
    TestMesh* first = Quad(bark, 0.0f);
    ASSERT_TRUE(group->Add(first));
    const struct {
        const char* name;
        std::vector<std::pair<TestMaterial*, uint32_t>> chunks;
        bool answer;
    } cases[] = {
        // A plain chunk beside a batch chunk: accepted, nothing merged.
        {"not a batch chunk", {{bark, 4}, {plain, 4}}, true},
        // Two chunks of the record's key would give it three members.
        {"two chunks of one key", {{bark, 4}, {bark, 4}}, false},
        // Three chunks of one key fill no group: the mesh draws itself.
        {"more than any group", {{stone, 4}, {stone, 4}, {stone, 4}}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestMesh* mesh = Mesh();
        for (const auto& [material, count] : c.chunks)
            mesh->AddChunk(material, count);
        EXPECT_EQ(group->Add(mesh), c.answer);
        EXPECT_EQ(mesh->GetGroup(), nullptr);
        EXPECT_EQ(group->FindMember(mesh), nullptr);
        ASSERT_EQ(group->GetRecords().size(), 1u);
        EXPECT_EQ(group->GetRecords()[0]->VertexCount(), 4u);
        mesh->Render(viewport, Qov::Matrix4());
        EXPECT_EQ(QueuedElements(), (std::vector<Qov::Element*>{mesh}));
    }

    // At the capacity the next mesh of the key is refused whole and draws itself.
    ASSERT_TRUE(group->Add(Quad(bark, 10.0f)));
    TestMesh* third = Quad(bark, 20.0f);
    EXPECT_FALSE(group->Add(third));
    EXPECT_EQ(third->GetGroup(), nullptr);
    EXPECT_EQ(group->GetRecords()[0]->members.size(), 2u);
    EXPECT_EQ(group->GetRecords()[0]->VertexCount(), 8u);
    third->Render(viewport, Qov::Matrix4());
    EXPECT_EQ(QueuedElements(), (std::vector<Qov::Element*>{third}));

    // A group told of an instance it has no record of does not queue it.
    EXPECT_FALSE(group->QueueMember(third, viewport, Qov::Matrix4()));
    EXPECT_TRUE(QueuedElements().empty());
}

TEST_F(MeshGroups, AMergedChunkStaysBelow65535Vertices)
{
    ASSERT_TRUE(group->Add(Quad(bark, 0.0f, 40000)));
    TestMesh* over = Quad(bark, 0.0f, 25535);  // 65535 together
    EXPECT_FALSE(group->Add(over));
    EXPECT_EQ(group->GetRecords()[0]->VertexCount(), 40000u);
    TestMesh* under = Quad(bark, 0.0f, 25532);
    EXPECT_TRUE(group->Add(under));
    EXPECT_EQ(group->GetRecords()[0]->VertexCount(), 65532u);
    // A fresh group takes what the full one refused.
    MeshGroup fresh(stage.kernel.get());
    EXPECT_TRUE(fresh.Add(over));
    EXPECT_EQ(over->GetGroup(), &fresh);
}

TEST_F(MeshGroups, IndexListsAreReusedWhileTheSameMembersShowAndKeptPerPass)
{
    TestMesh* a = Quad(bark, 0.0f);
    TestMesh* b = Quad(bark, 10.0f);
    TestMesh* c = Quad(bark, 20.0f);
    for (TestMesh* m : {a, b, c})
        ASSERT_TRUE(group->Add(m));
    const MergedChunkRecord& record = *group->GetRecords()[0];

    // The group queues itself once a frame, whatever the number of visible members.
    NextFrame();
    for (TestMesh* m : {a, b, c})
        m->Render(viewport, Qov::Matrix4());
    EXPECT_EQ(QueuedElements(), (std::vector<Qov::Element*>{group.get()}));
    group->Draw(stage.kernel->GetDisplay(), viewport, Qov::RenderItem());
    const Submitted all = bark->submitted.back();
    EXPECT_EQ(all.chunk, record.merged);
    EXPECT_EQ(all.slots, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(all.indices.size(), 18u);

    // The same members again: the list built when they joined is drawn once more.
    NextFrame();
    EXPECT_EQ(DrawFrame({a, b, c}).indexData, all.indexData);

    // One culled: a new list of the two that show, reused in the next frame.
    NextFrame();
    const Submitted two = DrawFrame({a, c});
    EXPECT_NE(two.indexData, all.indexData);
    EXPECT_EQ(two.slots, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(two.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 8, 9, 10, 8, 10, 11}));
    NextFrame();
    EXPECT_EQ(DrawFrame({a, c}).indexData, two.indexData);

    // The mirrored pass of the same frame keeps its own list.
    stage.application.reflectionPass = true;
    const Submitted mirrored = DrawFrame({b});
    EXPECT_EQ(mirrored.slots, (std::vector<int32_t>{1}));
    EXPECT_EQ(mirrored.indices, (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(group->GetQueued(0).size(), 1u);
    EXPECT_EQ(record.passes[0].builtFor, (std::vector<int32_t>{0, 2}));
    stage.application.reflectionPass = false;
}

TEST_F(MeshGroups, ACloneOfAMemberDrawsItself)
{
    TestMesh* a = Quad(bark, 0.0f);
    ASSERT_TRUE(group->Add(a));
    auto* copy = static_cast<Qov::GroupedIndexedMesh*>(a->Clone());
    EXPECT_EQ(copy->GetGroup(), nullptr);
    NextFrame();
    copy->Render(viewport, Qov::Matrix4());
    EXPECT_EQ(QueuedElements(), (std::vector<Qov::Element*>{copy}));
    copy->Release();

    // Members keep their geometry and lose their group with it.
    a->AddRef();
    group.reset();
    EXPECT_EQ(a->GetGroup(), nullptr);
    a->Release();
}

} // namespace
