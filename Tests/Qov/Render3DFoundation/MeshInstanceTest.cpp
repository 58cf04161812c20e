// Mesh instances: nearest-triangle picking (front, back, two-sided, segments, children), structure points,
// per-instance copies and bounds, and what Render hands the materials.
#include "MeshFileBytes.h"
#include "NullViewStage.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qov;

namespace Qov::PluginRegistration
{
    void RegisterNoTextureMaterial(const PluginEntry& entry);
}

namespace
{
    // Two unit quads facing +z, at heights 0 and 2, the upper one of a two-sided material; a 'p' and an 'a'
    // attachment.
    struct PickFixture
    {
        PickFixture()
        {
            PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
            manager = new MaterialManager(nullptr);
            MeshTest::Mesh m;
            m.chunks = {MeshTest::Quad(0, "lower.notex"), MeshTest::Quad(2, "upper.notex")};
            m.chunks[0].faceNormals = 2; // the lower quad's normals are stored, the upper's computed
            m.attachments = {{"p.deck/End", {1, 0, 0}}, {"aWheel", {0, 1, 0}}};
            const std::vector<uint8_t> bytes = MeshTest::Write(m);
            EXPECT_EQ(definition.LoadFromMemory(nullptr, manager, nullptr, bytes.data(), bytes.size(), ~0u), kMeshOk);
            definition.GetMaterial(1)->SetTwoSided(true);
            instance = new IndexedMeshInstance(nullptr);
            instance->Attach(nullptr, &definition);
        }
        ~PickFixture()
        {
            instance->Release();
            owned.reset();
            manager->Release();
        }
        PickFixture(const PickFixture&) = delete;
        PickFixture& operator=(const PickFixture&) = delete;

        MaterialManager* manager;
        std::unique_ptr<IndexedMeshDefinition> owned = std::make_unique<IndexedMeshDefinition>();
        IndexedMeshDefinition& definition = *owned;
        IndexedMeshInstance* instance;
    };
}

TEST(MeshInstance, RaysFindTheNearestFrontTriangle)
{
    PickFixture f;
    struct Case
    {
        const char* what;
        Vector3 origin, direction;
        bool hit;
        uint32_t chunk;
        float z;
    } cases[] = {
        {"from above: the upper quad first", {0.25f, 0.75f, 5}, {0, 0, -1}, true, 1, 2},
        {"between them: the lower quad in front", {0.25f, 0.75f, 1}, {0, 0, -1}, true, 0, 0},
        {"from below: only the two-sided upper", {0.25f, 0.75f, -1}, {0, 0, 1}, true, 1, 2},
        {"beside the quads", {3, 3, 5}, {0, 0, -1}, false, 0, 0},
        {"pointing away", {0.5f, 0.5f, 5}, {0, 0, 1}, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        CollisionResult result;
        const bool hit = f.instance->TestCollision(Line(c.direction, c.origin), result, nullptr);
        ASSERT_EQ(hit, c.hit) << c.what;
        if (!hit)
            continue;
        EXPECT_EQ(result.node, f.instance) << c.what;
        EXPECT_EQ(result.face.chunk, c.chunk) << c.what;
        EXPECT_EQ(result.face.geometry, f.instance) << c.what;
        EXPECT_FLOAT_EQ(result.point.z, c.z) << c.what;
        // (0.25, 0.75) lies in the second triangle (0, 2, 3).
        EXPECT_EQ(result.face.face, 1u) << c.what;
    }
}

TEST(MeshInstance, SegmentsHitFrontFacesWithinTheirEnds)
{
    PickFixture f;
    CollisionResult upward;
    EXPECT_FALSE(f.instance->TestCollision(LineSegment({0.5f, 0.5f, -1}, {0.5f, 0.5f, 3}), upward, nullptr));
    CollisionResult shortOne;
    EXPECT_FALSE(f.instance->TestCollision(LineSegment({0.5f, 0.5f, 5}, {0.5f, 0.5f, 3}), shortOne, nullptr));
    CollisionResult down;
    ASSERT_TRUE(f.instance->TestCollision(LineSegment({0.5f, 0.4f, 5}, {0.5f, 0.4f, 1}), down, nullptr));
    EXPECT_EQ(down.face.chunk, 1u);
    EXPECT_EQ(down.face.face, 0u);
    CollisionResult ignored;
    EXPECT_FALSE(f.instance->TestCollision(LineSegment({0.5f, 0.4f, 5}, {0.5f, 0.4f, 1}), ignored, f.instance));
}

TEST(MeshInstance, PlacedInstancesAndChildrenPickInTheCallersFrame)
{
    PickFixture f;
    f.instance->SetPosition(Vector3(10, 0, 0));
    auto* child = static_cast<IndexedMeshInstance*>(f.instance->Clone());
    child->SetPosition(Vector3(0, 0, 4));
    f.instance->AddChild(child);
    CollisionResult result;
    ASSERT_TRUE(f.instance->TestCollision(Line({0, 0, -1}, {10.5f, 0.5f, 20}), result, nullptr));
    EXPECT_EQ(result.node, child);
    EXPECT_FLOAT_EQ(result.point.x, 10.5f);
    EXPECT_FLOAT_EQ(result.point.z, 6.0f);
    child->Release();
}

TEST(MeshInstance, StructurePointsSharingAndPerInstanceCopies)
{
    PickFixture f;
    ASSERT_EQ(f.instance->GetStructurePoints().size(), 1u);
    const StructurePoint* end = f.instance->FindStructurePoint(PooledString("End"));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->position.x, 1.0f);
    EXPECT_EQ(f.instance->FindStructurePoint(PooledString("aWheel")), nullptr);

    auto* copy = static_cast<IndexedMeshInstance*>(f.instance->Clone());
    EXPECT_EQ(copy->GetChunk(0), f.instance->GetChunk(0));
    EXPECT_EQ(copy->GetStructurePoints().size(), 1u);
    copy->ReplaceChunkByCopy(0);
    EXPECT_NE(copy->GetChunk(0), f.instance->GetChunk(0));
    EXPECT_EQ(f.instance->GetChunk(0), f.definition.GetChunk(0));
    copy->Release();

    // Bounds of the mesh, recomputed after vertices move.
    EXPECT_FLOAT_EQ(f.instance->GetMeshCentre().z, 1.0f);
    EXPECT_EQ(f.instance->GetTriangleCount(), 4u);
    Vector3 corners[3];
    ASSERT_TRUE(f.instance->GetFaceVertexPositions(1, 1, corners));
    EXPECT_EQ(corners[2].y, 1.0f);
    EXPECT_FLOAT_EQ(f.instance->GetFaceNormal(0, 0).z, 1.0f);
    EXPECT_FALSE(f.instance->GetFaceVertexPositions(0, 2, corners));
}

TEST(MeshInstance, RaysPointingAwayMissWhateverTheSide)
{
    PickFixture f;
    for (float z : {-1.0f, 5.0f})
    {
        CollisionResult result;
        EXPECT_FALSE(f.instance->TestCollision(Line({0, 0, z < 0 ? -1.0f : 1.0f}, {0.25f, 0.75f, z}), result, nullptr))
            << z;
    }
}

TEST(MeshInstance, RenderHandsTheCameraFactorToTheMaterialsAndAlphaZeroClearsTheStamp)
{
    PickFixture f;
    MeshTest::NullViewStage stage(Vector3(0, 3, 4)); // |P|^2 = 25
    Display* display = stage.display;
    ViewPort* view = stage.view;
    f.instance->GetChunk(0)->SetStoredValue(5.0f);
    f.instance->GetChunk(1)->SetStoredValue(0.0f);
    f.instance->SetContext(display->GetFrameCounter());
    f.instance->Render(view, Matrix4());
    EXPECT_EQ(view->Items().size(), 1u);
    EXPECT_FLOAT_EQ(f.instance->GetMaterial(0)->GetDrawValue(), 0.2f);
    EXPECT_EQ(f.instance->GetMaterial(1)->GetDrawValue(), 0.0f);
    EXPECT_FALSE(f.instance->IsStale(display));
    // Hidden: nothing queued, and passes later in the frame (projectors) see it as not drawn.
    view->Items().clear();
    f.instance->SetAlpha(0.0f);
    f.instance->Render(view, Matrix4());
    EXPECT_TRUE(view->Items().empty());
    EXPECT_TRUE(f.instance->IsStale(display));
}
