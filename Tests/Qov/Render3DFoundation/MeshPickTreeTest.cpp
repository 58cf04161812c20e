// Picking through the definition's shared triangle tree gives exactly what testing every face gives: the same
// face, chunk, hit point and normal for rays and segments, ties between faces included.
#include "MeshFileBytes.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/MeshPickTree.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace Qov;

namespace Qov::PluginRegistration
{
    void RegisterNoTextureMaterial(const PluginEntry& entry);
}

namespace
{
    constexpr int kGrid = 30;

    // Our own small generator, so the rays are the same on every machine.
    struct Lcg
    {
        uint32_t state = 12345;
        float Next()
        {
            state = state * 1664525u + 1013904223u;
            return float(state >> 8) * (1.0f / 16777216.0f);
        }
        float Between(float lo, float hi) { return lo + (hi - lo) * Next(); }
    };

    // n x n quads over [0, size]^2 at height z, the first `cells` of them; reversed: the triangles listed last
    // first, so that the walk meets the later of two tied faces before the earlier one.
    MeshTest::Chunk Grid(int n, float z, int cells, float size = 1.0f, bool reversed = false)
    {
        MeshTest::Chunk c;
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                c.positions.insert(c.positions.end(), {size * float(x) / float(n), size * float(y) / float(n), z});
        for (int y = 0; y < n && cells > 0; ++y)
            for (int x = 0; x < n && cells > 0; ++x, --cells)
            {
                const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + n + 1);
                c.indices.insert(c.indices.end(), {a, uint16_t(a + 1), uint16_t(b + 1), a, uint16_t(b + 1), b});
            }
        if (reversed)
            for (size_t i = 0, j = c.indices.size() - 3; i < j; i += 3, j -= 3)
                std::swap_ranges(c.indices.begin() + long(i), c.indices.begin() + long(i) + 3,
                                 c.indices.begin() + long(j));
        return c;
    }

    // A grid (many shared edges and vertices: ties), the grid's first row again in a later chunk (exact ties
    // between chunks), a two-sided soup of random triangles crossing everything, a strip, a fan, a degenerate
    // triangle, and over a quarter of it a grid whose faces are listed backwards.
    struct TreeFixture
    {
        TreeFixture()
        {
            PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
            manager = new MaterialManager(nullptr);
            MeshTest::Mesh m;
            m.chunks.push_back(Grid(kGrid, 0, kGrid * kGrid));
            MeshTest::Chunk soup;
            soup.material = "soup.notex";
            Lcg random;
            for (int i = 0; i < 1200; ++i)
            {
                soup.positions.push_back(random.Between(-0.2f, 1.2f));
                soup.positions.push_back(random.Between(-0.2f, 1.2f));
                soup.positions.push_back(random.Between(-0.5f, 0.5f));
                soup.indices.push_back(uint16_t(i));
            }
            soup.positions.insert(soup.positions.end(), {0.5f, 0.5f, 0.1f, 0.5f, 0.5f, 0.1f, 0.6f, 0.5f, 0.1f});
            soup.indices.insert(soup.indices.end(), {1200, 1201, 1202});
            m.chunks.push_back(soup);
            m.chunks.push_back(Grid(kGrid, 0, kGrid));
            MeshTest::Chunk strip;
            strip.flags = 8;
            strip.positions = {0, 0, 0.3f, 0, 1, 0.3f, 0.5f, 0, 0.3f, 0.5f, 1, 0.35f, 1, 0, 0.3f, 1, 1, 0.3f};
            strip.indices = {0, 1, 2, 3, 4, 5};
            strip.triangles = 4;
            m.chunks.push_back(strip);
            MeshTest::Chunk fan;
            fan.flags = 16;
            fan.positions = {0.5f, 0.5f, 0.4f, 1, 0.5f, 0.4f, 0.5f, 1, 0.45f, 0, 0.5f, 0.4f, 0.5f, 0, 0.42f};
            fan.indices = {0, 1, 2, 3, 4};
            fan.triangles = 3;
            m.chunks.push_back(fan);
            m.chunks.push_back(Grid(kGrid / 2, 0.6f, kGrid * kGrid, 0.5f, true));
            const std::vector<uint8_t> bytes = MeshTest::Write(m);
            EXPECT_EQ(definition.LoadFromMemory(nullptr, manager, nullptr, bytes.data(), bytes.size(), ~0u), kMeshOk);
            definition.GetMaterial(1)->SetTwoSided(true);
            shared = new IndexedMeshInstance(nullptr);
            shared->Attach(nullptr, &definition);
            // Every chunk a copy of its own: the face-by-face walk.
            plain = static_cast<IndexedMeshInstance*>(shared->Clone());
            for (uint32_t k = 0; k < plain->GetChunkCount(); ++k)
                plain->ReplaceChunkByCopy(k);
        }
        ~TreeFixture()
        {
            shared->Release();
            plain->Release();
            owned.reset();
            manager->Release();
        }
        TreeFixture(const TreeFixture&) = delete;
        TreeFixture& operator=(const TreeFixture&) = delete;

        MaterialManager* manager;
        std::unique_ptr<IndexedMeshDefinition> owned = std::make_unique<IndexedMeshDefinition>();
        IndexedMeshDefinition& definition = *owned;
        IndexedMeshInstance* shared;
        IndexedMeshInstance* plain;
    };

    bool SameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    template <class Query>
    void ExpectSamePick(TreeFixture& f, const Query& query, const CollisionResult& start, const char* what, int i)
    {
        CollisionResult viaTree = start, viaFaces = start;
        const bool treeHit = f.shared->TestCollision(query, viaTree, nullptr);
        const bool faceHit = f.plain->TestCollision(query, viaFaces, nullptr);
        ASSERT_EQ(treeHit, faceHit) << what << " " << i;
        if (!treeHit)
            return;
        ASSERT_EQ(viaTree.face.chunk, viaFaces.face.chunk) << what << " " << i;
        ASSERT_EQ(viaTree.face.face, viaFaces.face.face) << what << " " << i;
        ASSERT_TRUE(SameBits(viaTree.point, viaFaces.point)) << what << " " << i;
        ASSERT_TRUE(SameBits(f.shared->GetFaceNormal(viaTree.face.chunk, viaTree.face.face),
                             f.plain->GetFaceNormal(viaFaces.face.chunk, viaFaces.face.face)))
            << what << " " << i;
    }
}

TEST(MeshPickTree, SharedByInstancesAndLeftToChunksOfTheirOwn)
{
    TreeFixture f;
    const MeshPickTree* tree = f.definition.GetPickTree(0);
    ASSERT_NE(tree, nullptr);
    EXPECT_GT(tree->GetNodeCount(), 100u);
    EXPECT_EQ(tree, f.definition.GetPickTree(0)) << "built once";
    EXPECT_EQ(f.definition.GetPickTree(f.definition.GetChunkCount()), nullptr);
    EXPECT_EQ(f.shared->GetChunk(0), f.definition.GetChunk(0));
    EXPECT_NE(f.plain->GetChunk(0), f.definition.GetChunk(0));
}

TEST(MeshPickTree, RandomRaysAndSegmentsPickWhatEveryFaceGives)
{
    TreeFixture f;
    Lcg random;
    random.state = 777;
    for (int i = 0; i < 4000; ++i)
    {
        const Vector3 origin(random.Between(-1.5f, 2.5f), random.Between(-1.5f, 2.5f), random.Between(-2, 2));
        // Aimed at a point of the mesh's box, so that most queries reach triangles; the length varies.
        const Vector3 aim(random.Between(-0.2f, 1.2f), random.Between(-0.2f, 1.2f), random.Between(-0.5f, 0.5f));
        const Vector3 direction = (aim - origin) * random.Between(0.1f, 3.0f);
        ExpectSamePick(f, Line(direction, origin), CollisionResult(), "ray", i);
        ExpectSamePick(f, LineSegment(origin, origin + direction), CollisionResult(), "segment", i);
        // A caller that already holds a nearer hit elsewhere.
        CollisionResult held;
        held.point = origin + direction * random.Between(0.0f, 1.0f);
        ExpectSamePick(f, Line(direction, origin), held, "ray after a hit", i);
    }
}

TEST(MeshPickTree, RaysThroughSharedVerticesAndEdgesKeepTheEarliestFace)
{
    TreeFixture f;
    int hits = 0;
    for (int y = 0; y <= kGrid; ++y)
        for (int x = 0; x <= kGrid; x += 3)
        {
            const float u = float(x) / float(kGrid), v = float(y) / float(kGrid);
            // Straight down onto a vertex, down onto the middle of an edge, and slanted through a vertex.
            const Line queries[] = {Line({0, 0, -1}, {u, v, 3}),
                                    Line({0, 0, -2}, {u + 0.5f / float(kGrid), v, 3}),
                                    Line({0.25f, -0.5f, -3}, {u - 0.25f, v + 0.5f, 3})};
            for (const Line& q : queries)
            {
                ExpectSamePick(f, q, CollisionResult(), "through a vertex or edge", y * 100 + x);
                CollisionResult r;
                hits += f.shared->TestCollision(q, r, nullptr) ? 1 : 0;
            }
        }
    EXPECT_GT(hits, 200);
}
