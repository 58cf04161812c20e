// Mesh instances: nearest-triangle picking (front, back, two-sided, segments, children), structure points,
// per-instance copies and bounds, and what Render hands the materials.
#include "MeshFileBytes.h"
#include "NullViewStage.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderTestSupport.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

using namespace Qov;

namespace Qov::PluginRegistration
{
    // Declared by hand so the tests can register the ".notex" material plugin themselves. Each
    // place here that loads a mesh calls it before it makes the MaterialManager.
    void RegisterNoTextureMaterial(const PluginEntry& entry);
}

namespace
{
    // Two unit quads facing +z, at heights 0 and 2, the upper one of a two-sided material; a 'p' and an 'a'
    // attachment.
    struct PickFixture
    {
        // Checks with EXPECT because gtest's ASSERT macros return from the function, which a
        // constructor does not allow. A failed load is therefore reported, but the test body still
        // runs.
        PickFixture()
        {
            PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
            manager = new MaterialManager(nullptr);
            MeshTest::Mesh m;
            m.chunks = {MeshTest::Quad(0, "lower.notex"), MeshTest::Quad(2, "upper.notex")};
            m.chunks[0].faceNormals = 2; // the lower quad's normals are stored, the upper's computed
            // The tests look up the first attachment as structure point "End", without the
            // "p.deck/" in front, and expect "aWheel" not to be a structure point at all.
            m.attachments = {{"p.deck/End", {1, 0, 0}}, {"aWheel", {0, 1, 0}}};
            const std::vector<uint8_t> bytes = MeshTest::Write(m);
            EXPECT_EQ(definition.LoadFromMemory(nullptr, manager, nullptr, bytes.data(), bytes.size(), ~0u), kMeshOk);
            // Material 1 belongs to the upper quad. Making only this one two-sided lets a ray from
            // below pass the lower quad's back and still hit the upper quad.
            definition.GetMaterial(1)->SetTwoSided(true);
            instance = new IndexedMeshInstance(nullptr);
            instance->Attach(nullptr, &definition);
        }
        // The order matters: first the instance, then the definition it was attached to, then the
        // manager the definition was loaded with. Without the explicit reset, owned would be
        // destroyed after this body, and so after the manager was released.
        ~PickFixture()
        {
            instance->Release();
            owned.reset();
            manager->Release();
        }
        // The destructor releases raw pointers, so two copies would release the same instance and
        // manager twice.
        PickFixture(const PickFixture&) = delete;
        PickFixture& operator=(const PickFixture&) = delete;

        MaterialManager* manager;
        std::unique_ptr<IndexedMeshDefinition> owned = std::make_unique<IndexedMeshDefinition>();
        // Bound to the object in owned, so owned has to stay declared above it: members are
        // initialised in declaration order. The reference dangles once the destructor has reset
        // owned.
        IndexedMeshDefinition& definition = *owned;
        IndexedMeshInstance* instance;
    };
}

// Each row fires one ray at the quads at z = 0 and z = 2. From z = 5 downwards both are in the way
// and the nearer, z = 2, must win. From z = 1 the upper quad is behind the origin, so z = 0 is
// found. From z = -1 upwards the lower quad shows its back and is passed over, and the ray goes on
// to the two-sided one.
TEST(MeshInstance, RaysFindTheNearestFrontTriangle)
{
    PickFixture f;
    struct Case
    {
        const char* what;
        // Listed origin first for reading, while Line takes the direction first.
        Vector3 origin, direction;
        bool hit;
        // For rows that miss, chunk and z are fillers that the loop does not compare.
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
        // A fresh result for each ray, so that nothing left from an earlier hit can satisfy the
        // checks.
        CollisionResult result;
        const bool hit = f.instance->TestCollision(Line(c.direction, c.origin), result, nullptr);
        ASSERT_EQ(hit, c.hit) << c.what;
        // The remaining checks read the hit's fields, which mean nothing after a miss.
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
    // This segment crosses both quads from behind, at z = 0 and at z = 2. It must miss even the
    // two-sided quad, which a ray from below does hit: for segments only front faces count.
    EXPECT_FALSE(f.instance->TestCollision(LineSegment({0.5f, 0.5f, -1}, {0.5f, 0.5f, 3}), upward, nullptr));
    CollisionResult shortOne;
    // Ends at z = 3, one unit above the upper quad. A ray the same way would hit, so this checks
    // that the far end limits the search.
    EXPECT_FALSE(f.instance->TestCollision(LineSegment({0.5f, 0.5f, 5}, {0.5f, 0.5f, 3}), shortOne, nullptr));
    CollisionResult down;
    // (0.5, 0.4) lies below the diagonal that the quad's two triangles share, so the hit belongs
    // clearly to face 0. At (0.5, 0.5) it would lie on the shared edge, and either face could
    // answer.
    ASSERT_TRUE(f.instance->TestCollision(LineSegment({0.5f, 0.4f, 5}, {0.5f, 0.4f, 1}), down, nullptr));
    EXPECT_EQ(down.face.chunk, 1u);
    EXPECT_EQ(down.face.face, 0u);
    CollisionResult ignored;
    // The same segment as the hit above, but the last argument names the instance itself, which is
    // then left out of the search.
    EXPECT_FALSE(f.instance->TestCollision(LineSegment({0.5f, 0.4f, 5}, {0.5f, 0.4f, 1}), ignored, f.instance));
}

TEST(MeshInstance, PlacedInstancesAndChildrenPickInTheCallersFrame)
{
    PickFixture f;
    f.instance->SetPosition(Vector3(10, 0, 0));
    auto* child = static_cast<IndexedMeshInstance*>(f.instance->Clone());
    // Set after cloning, so the child's place does not depend on what the clone took over from its
    // parent. The position is relative to the parent: in the caller's frame the child stands at
    // (10, 0, 4).
    child->SetPosition(Vector3(0, 0, 4));
    f.instance->AddChild(child);
    CollisionResult result;
    // Going down from z = 20 at x = 10.5, the ray first meets the child's upper quad at 2 + 4 = 6,
    // before the parent's at 2. The hit point must come back in the caller's frame, so x stays
    // 10.5 and is not the quad's own 0.5.
    ASSERT_TRUE(f.instance->TestCollision(Line({0, 0, -1}, {10.5f, 0.5f, 20}), result, nullptr));
    EXPECT_EQ(result.node, child);
    EXPECT_FLOAT_EQ(result.point.x, 10.5f);
    EXPECT_FLOAT_EQ(result.point.z, 6.0f);
    // Gives up the test's own reference from Clone, after the last check that uses child.
    child->Release();
}

TEST(MeshInstance, StructurePointsSharingAndPerInstanceCopies)
{
    PickFixture f;
    // Two attachments were written, but only one of them becomes a structure point.
    ASSERT_EQ(f.instance->GetStructurePoints().size(), 1u);
    const StructurePoint* end = f.instance->FindStructurePoint(PooledString("End"));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->position.x, 1.0f);
    EXPECT_EQ(f.instance->FindStructurePoint(PooledString("aWheel")), nullptr);

    auto* copy = static_cast<IndexedMeshInstance*>(f.instance->Clone());
    // A clone shares its chunks with the source by pointer. ReplaceChunkByCopy breaks the sharing
    // for one chunk of one instance, so the checks below expect a new pointer in the copy while
    // the source still points at the definition's chunk.
    EXPECT_EQ(copy->GetChunk(0), f.instance->GetChunk(0));
    EXPECT_EQ(copy->GetStructurePoints().size(), 1u);
    copy->ReplaceChunkByCopy(0);
    EXPECT_NE(copy->GetChunk(0), f.instance->GetChunk(0));
    EXPECT_EQ(f.instance->GetChunk(0), f.definition.GetChunk(0));
    copy->Release();

    // Bounds of the mesh, recomputed after vertices move.
    EXPECT_FLOAT_EQ(f.instance->GetMeshCentre().z, 1.0f);
    // Two quads of two triangles each.
    EXPECT_EQ(f.instance->GetTriangleCount(), 4u);
    Vector3 corners[3];
    ASSERT_TRUE(f.instance->GetFaceVertexPositions(1, 1, corners));
    // Face 1 is the triangle (0, 2, 3), so its last corner is the quad's vertex 3, where y is 1.
    EXPECT_EQ(corners[2].y, 1.0f);
    EXPECT_FLOAT_EQ(f.instance->GetFaceNormal(0, 0).z, 1.0f);
    // A quad has faces 0 and 1, so 2 is the first index out of range. The call has to report
    // failure instead of reading on.
    EXPECT_FALSE(f.instance->GetFaceVertexPositions(0, 2, corners));
}

// Facing alone cannot reject these rays. Going down from z = -1 runs against the quads' fronts,
// and going up from z = 5 meets the back of the two-sided quad. Both quads lie behind the origin
// each time, so only the sign of the distance rules them out.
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
    // Hands the instance the display's current frame before Render, so that IsStale has a frame to
    // compare with afterwards.
    f.instance->SetContext(display->GetFrameCounter());
    f.instance->Render(view, Matrix4());
    EXPECT_EQ(view->Items().size(), 1u);
    // The expected 0.2 is the chunk's stored value over the squared camera distance, 5 / 25. The
    // second chunk stores 0 and so gives 0.
    EXPECT_FLOAT_EQ(f.instance->GetMaterial(0)->GetDrawValue(), 0.2f);
    EXPECT_EQ(f.instance->GetMaterial(1)->GetDrawValue(), 0.0f);
    EXPECT_FALSE(f.instance->IsStale(display));
    // Hidden: nothing queued, and passes later in the frame (projectors) see it as not drawn.
    view->Items().clear();
    f.instance->SetAlpha(0.0f);
    f.instance->Render(view, Matrix4());
    EXPECT_TRUE(view->Items().empty());
    // The frame counter was not set again in between, so the change from not stale to stale comes
    // from the Render call at alpha zero.
    EXPECT_TRUE(f.instance->IsStale(display));
}

namespace
{
    // A definition whose materials a test may replace before instances take them.
    struct OpenDefinition : IndexedMeshDefinition
    {
        // Takes over the caller's reference: the old material is released and the new one is
        // stored without adding a reference, so a freshly made material can be passed directly. Do
        // not pass the material already in the slot, since it is released before it is stored
        // again. The index must be within m_materials.
        void PutMaterial(uint32_t i, Material* material)
        {
            if (m_materials[i])
                m_materials[i]->Release();
            m_materials[i] = material;
        }
    };

    // A material with one texture in one slot.
    struct SlotMaterial : Material
    {
        // Keeps the texture pointer without taking a reference, so whoever makes the material has
        // to hold the texture for as long as the material is in use.
        SlotMaterial(int slot, Texture* texture) : Material(nullptr), slot(slot), texture(texture) {}
        // Null for every other channel, which gives the update test a slot without a texture.
        Texture* GetTexture(int channel) override { return channel == slot ? texture : nullptr; }
        int slot;
        Texture* texture;
    };

    // Appends its name to a list shared by the entries, so one vector shows both who was told and
    // in what order. If removes is set, it also takes that entry off the owner's list while the
    // owner is still going through it.
    struct Entry : ReleaseListEntry
    {
        Entry(const char* n, std::vector<std::string>* c) : name(n), calls(c) {}
        std::string name;
        std::vector<std::string>* calls;
        Entry* removes = nullptr;
        void OnOwnerDestroyed(IndexedMeshInstance* owner) override
        {
            calls->push_back(name);
            if (removes)
                owner->RemoveReleaseListEntry(removes);
        }
    };
}

TEST(MeshInstance, MaterialTextureUpdatesGoToTheSlotsTextureInTheBuffersFormat)
{
    PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
    MaterialManager* manager = new MaterialManager(nullptr);
    QovTest::OpenedDisplay display;
    DisplayTexture* pixels = display->CreateTexture();
    TextureDescription d;
    d.size = {8, 8};
    d.format = kTexRGBA8888;
    d.levels = 1;
    ASSERT_TRUE(pixels->Create(d));
    PixelBuffer base;
    ASSERT_TRUE(base.Create({8, 8}, 0, PixelBuffer::kARGB, nullptr, 0));
    // Starts from all zero pixels, so that a later non-zero pixel can only come from an update.
    base.Fill(0);
    ASSERT_TRUE(pixels->Upload(0, kTexRGBA8888, base, 0));
    Texture* texture = new Texture(PooledString("patched"), nullptr, pixels, -1);
    {
        // Lives in an inner scope so that the definition, and the slot material it owns, are gone
        // before the texture and the manager are released at the end.
        OpenDefinition definition;
        MeshTest::Mesh m;
        m.chunks = {MeshTest::Quad(0)};
        const std::vector<uint8_t> bytes = MeshTest::Write(m);
        ASSERT_EQ(definition.LoadFromMemory(nullptr, manager, nullptr, bytes.data(), bytes.size(), ~0u), kMeshOk);
        // Put in place before Attach, because the instance takes its materials from the definition
        // there. Only channel 3 of this material has a texture.
        definition.PutMaterial(0, new SlotMaterial(3, texture));
        auto* instance = new IndexedMeshInstance(nullptr);
        instance->Attach(nullptr, &definition);

        // Each buffer format goes up in its texture format (the display's log names it).
        struct Case
        {
            int bufferFormat;
            uint32_t material;
            int slot;
            // Whether the update gets as far as the display. The three rows with false are an
            // indexed buffer, which has no matching texture format, slot 1, which has no texture,
            // and material 1, which a one-chunk mesh does not have.
            bool reached;
            int textureFormat;
        } cases[] = {
            {PixelBuffer::kRGB24, 0, 3, true, kTexRGB888},    {PixelBuffer::kARGB, 0, 3, true, kTexRGBA8888},
            {PixelBuffer::kXRGB, 0, 3, true, kTexRGB0888},    {PixelBuffer::kRGB565, 0, 3, true, kTexBGR555b},
            {PixelBuffer::kIndexed, 0, 3, false, 0},          {PixelBuffer::kARGB, 0, 1, false, 0},
            {PixelBuffer::kARGB, 1, 3, false, 0},
        };
        for (const Case& c : cases)
        {
            PixelBuffer patch;
            ASSERT_TRUE(patch.Create({2, 2}, 0, c.bufferFormat, nullptr, 0));
            // Emptied for each row, so the count below covers this one update.
            display->ClearLog();
            const bool taken = instance->UpdateMaterialTexture(4, 2, c.material, c.slot, patch);
            const std::vector<std::string> calls = display->CallsOf("TextureUpdateRegion");
            ASSERT_EQ(calls.size(), c.reached ? 1u : 0u) << c.bufferFormat;
            if (!c.reached)
            {
                EXPECT_FALSE(taken) << c.bufferFormat;
                continue;
            }
            const std::string expected = "at 4 2 2x2 format " + std::to_string(c.textureFormat);
            EXPECT_NE(calls[0].find(expected), std::string::npos) << calls[0];
            // Reaching the display is not the same as success. The RGB24 and RGB565 patches are
            // logged once like the others, yet the call returns false because the texture holds
            // four-byte pixels.
            EXPECT_EQ(taken, c.bufferFormat == PixelBuffer::kARGB || c.bufferFormat == PixelBuffer::kXRGB)
                << "a four-byte texture takes four-byte pixels";
        }

        // From a file: the picture's pixels land at (x, y); a file that does not load changes nothing.
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qov-mesh-texture-update";
        std::filesystem::create_directories(folder);
        PixelBuffer red;
        ASSERT_TRUE(red.Create({2, 2}, 0, PixelBuffer::kARGB, nullptr, 0));
        // An alpha of 0x80 instead of full shows that alpha, too, survives the file and the
        // upload.
        red.Fill(0x80FF0000u);
        const std::string file = (folder / "patch.tga").string();
        ASSERT_TRUE(red.WriteTGA(file.c_str()));
        EXPECT_TRUE(instance->UpdateMaterialTextureFromFile(6, 6, 0, 3, file.c_str()));
        // A 2x2 picture at (6, 6) covers 6 to 7 both ways, so (7, 7) is its last pixel and (5, 5)
        // lies just outside. The patches above went to columns 4 to 5 and rows 2 to 3, and so
        // touch neither.
        EXPECT_EQ(static_cast<MemoryTexture*>(pixels)->GetLevel(0)->Word(7, 7), 0x80FF0000u);
        EXPECT_EQ(static_cast<MemoryTexture*>(pixels)->GetLevel(0)->Word(5, 5), 0u);
        display->ClearLog();
        EXPECT_FALSE(instance->UpdateMaterialTextureFromFile(0, 0, 0, 3, (folder / "missing.tga").string().c_str()));
        EXPECT_EQ(display->CountOf("TextureUpdateRegion"), 0u);
        std::filesystem::remove_all(folder);
        instance->Release();
    }
    // The slot material pointed at this texture without a reference of its own, so it is released
    // only now that the material is gone.
    texture->Release();
    manager->Release();
}

TEST(MeshInstance, ReleaseListEntriesAreToldOnceWhenTheInstanceDies)
{
    PickFixture f;
    std::vector<std::string> calls;
    Entry first("first", &calls), second("second", &calls), removed("removed", &calls), later("later", &calls);
    // "later" is the last in the list, so it has not been told when "first" removes it and must
    // then stay silent. "second" comes after the removing entry and must still be told.
    first.removes = &later; // an entry that lets go of another while it is told
    for (Entry* e : {&first, &removed, &second, &later})
        f.instance->AddReleaseListEntry(e);
    f.instance->RemoveReleaseListEntry(&removed);
    auto* clone = static_cast<IndexedMeshInstance*>(f.instance->Clone());
    clone->Release();
    EXPECT_TRUE(calls.empty()) << "a clone does not take the entries";
    // Released here and not left to the fixture: the entries are declared after f and so are
    // destroyed before it, and the instance would then tell dead objects.
    f.instance->Release();
    // The fixture's destructor releases f.instance once more, so it needs a live instance without
    // entries.
    f.instance = new IndexedMeshInstance(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST(MeshInstance, FaceCornersMaterialsAndProjectedVerticesFollowTheTriangleOrder)
{
    PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
    MaterialManager* manager = new MaterialManager(nullptr);
    {
        IndexedMeshDefinition definition;
        MeshTest::Mesh m;
        // Four vertices, two faces: a strip along x, a fan along y at height 5.
        auto fourVertices = [](const char* material, uint32_t kind, std::vector<float> positions) {
            MeshTest::Chunk c;
            c.material = material;
            c.flags = kind;
            c.positions = std::move(positions);
            c.indices = {0, 1, 2, 3};
            // Four indices make two faces in a strip or a fan: after the first triangle, each
            // further index adds one.
            c.triangles = 2;
            return c;
        };
        // The strip's x and the fan's y equal the vertex number, so a corner's coordinate tells
        // directly which vertex was fetched.
        m.chunks = {fourVertices("strip.notex", 8, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}),
                    fourVertices("fan.notex", 16, {0, 0, 5, 0, 1, 5, 0, 2, 5, 0, 3, 5})};
        const std::vector<uint8_t> bytes = MeshTest::Write(m);
        ASSERT_EQ(definition.LoadFromMemory(nullptr, manager, nullptr, bytes.data(), bytes.size(), ~0u), kMeshOk);
        auto* instance = new IndexedMeshInstance(nullptr);
        instance->Attach(nullptr, &definition);

        struct Case
        {
            uint32_t chunk, face;
            // Read straight on, strip face 1 would be 1, 2, 3. Its last two corners change places,
            // which keeps its winding the same as that of face 0.
            float corners[3]; // x of the strip's corners, y of the fan's
        } cases[] = {
            {0, 0, {0, 1, 2}},
            {0, 1, {1, 3, 2}}, // odd strip faces turn
            {1, 0, {0, 1, 2}},
            {1, 1, {0, 2, 3}}, // a fan keeps its first vertex
        };
        for (const Case& c : cases)
        {
            for (int k = 0; k < 3; ++k)
            {
                const Vector3 v = instance->GetFaceVertex(c.chunk, c.face, k);
                EXPECT_EQ(c.chunk == 0 ? v.x : v.y, c.corners[k]) << c.chunk << " " << c.face << " " << k;
            }
            EXPECT_EQ(instance->GetFaceMaterial(c.chunk, c.face), instance->GetMaterial(c.chunk));
        }
        // Reading on past the end would give vertex 2 with x = 2 as the first corner of a third
        // strip face, so the 0 shows that the index was refused.
        EXPECT_EQ(instance->GetFaceVertex(0, 2, 0).x, 0.0f) << "beyond the faces";
        EXPECT_EQ(instance->GetFaceVertex(0, 1, 3).x, 0.0f) << "beyond the corners";
        EXPECT_EQ(instance->GetFaceMaterial(2, 0), nullptr);

        // (x, y) of M v + o for every vertex, appended after what the list held.
        SegmentedList<Vector2, 13> points;
        // A marker already in the list: it must still be first afterwards, which shows that the
        // call appends and does not clear.
        points.PushBack(Vector2(-1, -1));
        Matrix3 project;
        project.SetRows(1, 0, 2, 0, 1, 0, 0, 0, 1); // x + 2z, y
        // For the fan's last vertex (0, 3, 5), x is 0 + 2 * 5 + 10 = 20 and y is 3 + 20 = 23. The
        // strip lies at z = 0 and only has the offset added. The points follow chunk order, then
        // vertex order.
        instance->CollectProjectedVertices(points, project, Vector2(10, 20));
        std::vector<std::pair<float, float>> got;
        for (auto it = points.begin(); !it.IsEnd(); ++it)
            got.emplace_back(it->x, it->y);
        const std::vector<std::pair<float, float>> expected = {{-1, -1}, {10, 20}, {11, 20}, {12, 20}, {13, 20},
                                                               {20, 20}, {20, 21}, {20, 22}, {20, 23}};
        EXPECT_EQ(got, expected);
        instance->Release();
    }
    manager->Release();
}

TEST(MeshInstance, PickingAndBoundsFillTheirProfileCounters)
{
    PickFixture f;
    ResetProfileCounters();
    // Counting is switched on only after the fixture is built and off again before the counters
    // are read, so neither loading nor reading adds to them.
    SetProfileMask(kProfileCategoryEngine);
    CollisionResult ray, segment;
    f.instance->TestCollision(Line({0, 0, -1}, {0.25f, 0.75f, 5}), ray, nullptr);
    f.instance->TestCollision(LineSegment({0.5f, 0.4f, 5}, {0.5f, 0.4f, 1}), segment, nullptr);
    f.instance->RecalculateExtents();
    f.instance->GetBoundingSphere(true);
    SetProfileMask(0);
    std::map<std::string, uint32_t> counts;
    // Copied into a map before the reset. Looking up a counter that is not there then gives 0, so
    // a missing one fails its check without any crash.
    for (int i = 0; i < GetProfileCounterCount(); ++i)
        counts[GetProfileCounter(i)->name] = GetProfileCounter(i)->callCount;
    ResetProfileCounters();
    EXPECT_EQ(counts["IndexedMeshInstance::TestCollision:1"], 1u);
    // The segment form of TestCollision counts under number 4, the ray form under 1.
    EXPECT_EQ(counts["IndexedMeshInstance::TestCollision:4"], 1u);
    // At least one, not an exact number: how many faces are tested depends on how the search
    // narrows them down.
    EXPECT_GE(counts["IndexedMeshInstance::TestFaceCollision:1"], 1u);
    EXPECT_GE(counts["IndexedMeshInstance::TestFaceCollision:4"], 1u);
    EXPECT_GE(counts["IndexedMeshInstance::GetFaceVertexPositions"], 2u);
    EXPECT_EQ(counts["IndexedMeshInstance::RecalculateExtents"], 1u);
    EXPECT_GE(counts["IndexedMeshInstance::RecalculateBoundingSphere"], 1u);
}

TEST(MeshInstance, EachCollisionEntryIsCountedUnderItsOwnNumberThroughTheTree)
{
    // The entries answer alike; a walk through a plain parent reaches the instance by the same entry it was
    // started with, and only that entry's pair of counters moves.
    PickFixture f;
    Particle* root = new Particle;
    // The tree is only a way in: the fixture still holds its own reference to the instance and
    // releases it later.
    root->AddChild(f.instance);
    const Line ray({0, 0, -1}, {0.25f, 0.75f, 5});
    const LineSegment segment({0.5f, 0.4f, 5}, {0.5f, 0.4f, 1});
    struct Case
    {
        int entry;
        bool second, segment;
    };
    // The pairing under test: 1 is a ray and 4 a segment through TestCollision, 2 a ray and 3 a
    // segment through TestCollisionSecond.
    const Case cases[] = {{1, false, false}, {2, true, false}, {3, true, true}, {4, false, true}};
    for (const Case& c : cases)
    {
        ResetProfileCounters();
        SetProfileMask(kProfileCategoryEngine);
        CollisionResult result;
        bool hit;
        if (c.segment)
            hit = c.second ? root->TestCollisionSecond(segment, result, nullptr)
                           : root->TestCollision(segment, result, nullptr);
        else
            hit = c.second ? root->TestCollisionSecond(ray, result, nullptr) : root->TestCollision(ray, result, nullptr);
        SetProfileMask(0);
        std::map<std::string, uint32_t> counts;
        for (int i = 0; i < GetProfileCounterCount(); ++i)
            counts[GetProfileCounter(i)->name] = GetProfileCounter(i)->callCount;
        // The mask is already off and the counters are cleared before the ASSERT below, so a row
        // that fails and leaves the test does not leave profiling on for the next one.
        ResetProfileCounters();

        ASSERT_TRUE(hit) << "entry " << c.entry;
        EXPECT_EQ(result.node, f.instance) << "entry " << c.entry;
        // Both quads lie under the queries: the upper one (z = 2) is the nearer.
        EXPECT_FLOAT_EQ(result.point.z, 2.0f) << "entry " << c.entry;
        for (int n = 1; n <= 4; ++n)
        {
            const std::string number = std::to_string(n);
            const uint32_t calls = counts["IndexedMeshInstance::TestCollision:" + number];
            const uint32_t faces = counts["IndexedMeshInstance::TestFaceCollision:" + number];
            if (n == c.entry)
            {
                EXPECT_EQ(calls, 1u) << "entry " << c.entry;
                // The face counter must move along with the call counter of the same number. For
                // the other three numbers the sum of both has to be 0.
                EXPECT_GE(faces, 1u) << "entry " << c.entry;
            }
            else
                EXPECT_EQ(calls + faces, 0u) << "entry " << c.entry << " counted under " << n;
        }
    }
    root->Release();
}
