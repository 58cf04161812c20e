// Bump chunks' tangents and the built-in lighting textures, on the recording display.
#include "Qov/Render3DCore/BuiltinLightingTextures.h"
#include "Qov/Render3DCore/MultiPassBumpChunk.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Qov;

namespace
{
    using Vec3 = std::array<float, 3>;
    struct BumpVertex
    {
        Vec3 p, n;
        float s, t;
    };

    // A one-texture-set bump chunk holding the vertices and indices, of the primitive flag given.
    MultiPassBumpChunkT* BumpChunkOf(const std::vector<BumpVertex>& vertices, uint32_t primitives, uint32_t flag,
                                     const std::vector<uint16_t>& indices = {})
    {
        // The caller owns the chunk and gives it up with Release. Without indices the index count
        // is 0 and the vertices are used in their stored order.
        auto* chunk = new MultiPassBumpChunkT(uint32_t(vertices.size()), primitives, uint32_t(indices.size()), 0, flag);
        PackedVertexPNTA* r = chunk->GetRecordsForWrite();
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            // Twelve bytes are the three floats of a vector.
            std::memcpy(r[i].position, vertices[i].p.data(), 12);
            std::memcpy(r[i].normal, vertices[i].n.data(), 12);
            r[i].uv[0] = vertices[i].s, r[i].uv[1] = vertices[i].t;
            // No calculation gives a tangent of 7, 7, 7, so a vertex that was never written can be
            // told from one given the default axis.
            r[i].tangent[0] = r[i].tangent[1] = r[i].tangent[2] = 7.0f;
        }
        if (!indices.empty())
            std::memcpy(chunk->GetIndicesForWrite(), indices.data(), indices.size() * 2);
        return chunk;
    }

    Vec3 TangentOf(MultiPassBumpChunkT* chunk, uint32_t i)
    {
        const PackedVertexPNTA& r = chunk->GetRecords()[i];
        return {r.tangent[0], r.tangent[1], r.tangent[2]};
    }

    void ExpectNear(const Vec3& got, const Vec3& want, const char* what)
    {
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(got[a], want[a], 1e-5f) << what << " axis " << a;
    }

    // A normal along z leaves a tangent in the x-y plane as it is, so most cases show the tangent
    // before the normal plays a part.
    constexpr Vec3 kUp{0, 0, 1};
}

TEST(BumpTangents, SingleTrianglesAndStripsAndDegenerates)
{
    // The flag says how vertices form primitives: 4 is a triangle list, 8 a strip, 16 a fan and 2
    // lines. The wanted tangents are in vertex order, one for each vertex.
    struct Case
    {
        const char* name;
        std::vector<BumpVertex> vertices;
        uint32_t primitives, flag;
        std::vector<uint16_t> indices;
        std::vector<Vec3> want;
    };
    const float h = std::sqrt(0.5f);
    // A tangent points where s grows. Triangles add theirs to their vertices at full length, and
    // the sum is normalised afterwards: the fan's centre gets (1, 0) + (-1, -1) = (0, -1). The
    // part along the normal is then removed without normalising again: for (h, 0, h) the dot
    // product is h, leaving (1 - 0.5, 0, -0.5). The rows that skip their triangle have s growing
    // along y, so that the default x axis proves the skip.
    const std::vector<Case> cases = {
        {"s along x", {{{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 1, 0}, {{0, 1, 0}, kUp, 0, 1}}, 1, 4, {},
         {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
        {"s and t swapped", {{{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 0, 1}, {{0, 1, 0}, kUp, 1, 0}}, 1, 4, {},
         {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
        {"all coordinates equal: default axis", {{{0, 0, 0}, {0, 1, 0}, 0, 0}, {{1, 0, 0}, {0, 1, 0}, 0, 0},
                                                  {{0, 1, 0}, {0, 1, 0}, 0, 0}}, 1, 4, {},
         {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
        {"normal along the tangent: nothing left", {{{0, 0, 0}, {1, 0, 0}, 0, 0}, {{1, 0, 0}, {1, 0, 0}, 1, 0},
                                                     {{0, 1, 0}, {1, 0, 0}, 0, 1}}, 1, 4, {},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"orthogonalised against a tilted normal", {{{0, 0, 0}, {h, 0, h}, 0, 0}, {{1, 0, 0}, {h, 0, h}, 1, 0},
                                                     {{0, 1, 0}, {h, 0, h}, 0, 1}}, 1, 4, {},
         {{0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}}},
        // Strip of two: (0,1,2) then (1,3,2); the second triangle maps s to -y, so vertex 3 gets -y alone.
        {"strip", {{{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 1, 0}, {{0, 1, 0}, kUp, 0, 1}, {{1, 1, 0}, kUp, 0, 0}},
         2, 8, {}, {{1, 0, 0}, {h, -h, 0}, {h, -h, 0}, {0, -1, 0}}},
        // Fan of three rim vertices around 0: (0,1,2) and (0,2,3) both reach the last vertex.
        {"fan reaches its last vertex", {{{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 1, 0}, {{0, 1, 0}, kUp, 0, 1},
                                          {{-1, 0, 0}, kUp, 1, 1}}, 2, 16, {},
         {{0, -1, 0}, {1, 0, 0}, {0, -1, 0}, {-h, -h, 0}}},
        {"indexed list", {{{0, 1, 0}, kUp, 0, 1}, {{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 1, 0}}, 1, 4, {1, 2, 0},
         {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
        // An index past the vertices skips its triangle: every vertex keeps the default axis.
        {"index out of range", {{{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 0, 1}, {{0, 1, 0}, kUp, 1, 0}}, 1, 4,
         {0, 1, 9}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
        // More primitives than the index block holds: the second triangle is skipped.
        {"primitive past the index block", {{{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 0, 1}, {{0, 1, 0}, kUp, 1, 0}},
         2, 4, {0, 1, 2}, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
        {"lines define no triangle", {{{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 0, 1}}, 1, 2, {},
         {{1, 0, 0}, {1, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        for (bool pairwise : {false, true})
        {
            // Each way gets a new chunk, as the calculation overwrites the tangents in place.
            MultiPassBumpChunkT* chunk = BumpChunkOf(c.vertices, c.primitives, c.flag, c.indices);
            // The last argument picks the scan that compares vertices in pairs. The other way goes
            // through IsReady, which has to work out the tangents itself before the chunk is
            // drawn.
            if (pairwise)
                CalculateChunkTangents(*chunk, 0, 0, true);
            else
                EXPECT_TRUE(chunk->IsReady(0, 0, 0, 0));
            for (size_t i = 0; i < c.want.size(); ++i)
                ExpectNear(TangentOf(chunk, uint32_t(i)), c.want[i], c.name);
            chunk->Release();
        }
    }
}

TEST(BumpTangents, DuplicatedEdgeVerticesPoolAndFlagsZeroIsLeftAlone)
{
    // Two triangles over the unit square; the diagonal's vertices are duplicated with other coordinates.
    // Triangle A maps s to +x, triangle B maps s to +y: the shared vertices get the normalised sum.
    const std::vector<BumpVertex> v = {
        {{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 1, 0}, {{1, 1, 0}, kUp, 1, 1},  // A
        {{0, 0, 0}, kUp, 0, 0}, {{1, 1, 0}, kUp, 1, 1}, {{0, 1, 0}, kUp, 1, 0}}; // B
    MultiPassBumpChunkT* chunk = BumpChunkOf(v, 2, 4);
    chunk->IsReady(0, 0, 0, 0);
    // Vertices 0 and 3 share the origin and 2 and 4 the far corner, each pair with one vertex from
    // either triangle.
    const Vec3 a0 = TangentOf(chunk, 0), b0 = TangentOf(chunk, 3), a2 = TangentOf(chunk, 2), b1 = TangentOf(chunk, 4);
    ExpectNear(a0, b0, "welded origin");
    ExpectNear(a2, b1, "welded corner");
    const float h = std::sqrt(0.5f);
    // (1, 0) from A and (0, 1) from B add up to (1, 1), which has h on both axes once normalised.
    ExpectNear(a0, {h, h, 0}, "sum of both");
    // Vertices 1 and 5 have no twin, so each keeps the tangent of its one triangle.
    ExpectNear(TangentOf(chunk, 1), {1, 0, 0}, "A only");
    ExpectNear(TangentOf(chunk, 5), {0, 1, 0}, "B only");
    chunk->Release();

    // With flag 0 even IsReady leaves the 7s that the helper stored.
    MultiPassBumpChunkT* untouched = BumpChunkOf(v, 2, 0);
    untouched->IsReady(0, 0, 0, 0);
    ExpectNear(TangentOf(untouched, 0), {7, 7, 7}, "flags 0");
    untouched->Release();
}

TEST(BumpTangents, HashedWeldMatchesPairwiseScanOnAMesh)
{
    // A grid with seams (every vertex doubled, the copy with shifted coordinates), signed zeros and a NaN.
    std::vector<BumpVertex> v;
    std::vector<uint16_t> idx;
    const int n = 6;
    for (int copy = 0; copy < 2; ++copy)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                // -0.0 equals 0.0 in a comparison but has other bits, so a hash over the raw bytes
                // would part vertices that the pairwise scan joins.
                float px = copy && x == 0 ? -0.0f : float(x);
                // The uneven heights and the growing steps in t give neighbouring triangles
                // different tangents, so a wrong weld changes the result.
                v.push_back({{px, float(y), float((x * y) % 3) * 0.25f}, kUp, float(x) * 0.3f + float(copy),
                             float(y * y) * 0.1f});
            }
    // A NaN equals nothing, not even itself, so this vertex may not be joined to another by either
    // way.
    v[7].p[1] = std::nanf("");
    for (int copy = 0; copy < 2; ++copy)
        for (int y = 0; y + 1 < n; ++y)
            for (int x = 0; x + 1 < n; ++x)
            {
                // Each grid square gives two triangles. For copy 1, y 2, x 3 the corner is 36 + 12
                // + 3 = 51, and the triangles are 51, 52, 57 and 52, 58, 57.
                const uint16_t b = uint16_t(copy * n * n + y * n + x);
                for (uint16_t i : {b, uint16_t(b + 1), uint16_t(b + n), uint16_t(b + 1), uint16_t(b + n + 1),
                                   uint16_t(b + n)})
                    idx.push_back(i);
            }
    MultiPassBumpChunkT* hashed = BumpChunkOf(v, uint32_t(idx.size() / 3), 4, idx);
    MultiPassBumpChunkT* pairwise = BumpChunkOf(v, uint32_t(idx.size() / 3), 4, idx);
    CalculateChunkTangents(*hashed, 0, 0, false);
    CalculateChunkTangents(*pairwise, 0, 0, true);
    // The records are compared bit for bit, so both ways also have to add the tangents in a
    // matching order: float sums can differ in their last bits when the order changes.
    EXPECT_EQ(0, std::memcmp(hashed->GetRecords(), pairwise->GetRecords(), v.size() * sizeof(PackedVertexPNTA)));
    hashed->Release();
    pairwise->Release();
}

namespace
{
    // Reads one texel of the top level without its upper 8 bits. The failure value has those bits
    // set, so it cannot equal a 24-bit colour, and its lowest byte, 0xEF, matches none of the
    // bytes the tests expect.
    uint32_t BuiltinWord(Texture* texture, int x, int y, int face = 0)
    {
        auto* memory = dynamic_cast<MemoryTexture*>(texture->GetDisplayTexture());
        if (!memory || !memory->GetLevel(0, face))
            return 0xDEADBEEF;
        return memory->GetLevel(0, face)->Word(x, y) & 0xFFFFFFu;
    }
}

TEST(BuiltinLighting, TexelsOfEveryTexture)
{
    // The capability option is what lets textures 3 and 4, the cube maps, be created; the next
    // test shows them refused on a stage without it.
    SceneTest::Stage stage("-NullRender -NullRenderCapabilities=262144 -Width=64 -Height=64");
    ASSERT_TRUE(stage.ok);
    TextureManager* manager = stage.kernel->GetTextureManager();
    Texture* t[kBuiltinLightingCount] = {};
    for (int i = 0; i < kBuiltinLightingCount; ++i)
    {
        // Each successful request hands over a reference, which the loop at the end of the test
        // gives back.
        ASSERT_TRUE(GetBuiltinLightingTexture(i, manager, t[i])) << i;
        EXPECT_EQ(t[i]->GetName(), BuiltinLightingTextureName(i));
    }
    EXPECT_EQ(0xFFFFFFu, BuiltinWord(t[0], 0, 0));
    // Red and green at the middle and blue at full encode a normal pointing straight out along z.
    EXPECT_EQ(0x7F7FFFu, BuiltinWord(t[1], 0, 0));
    // The value grows with the square of the distance from the centre: halfway to the edge, 0.5 *
    // 0.5 * 255 = 63.75, stored as 63.
    EXPECT_EQ(0u, BuiltinWord(t[2], 32, 32) & 0xFF);
    EXPECT_EQ(63u, BuiltinWord(t[2], 48, 32) & 0xFF);
    // The whole border has to be white, because clamping repeats it for coordinates outside the
    // texture.
    for (int k = 0; k < 64; ++k)
        for (auto [x, y] : {std::pair{k, 0}, {k, 63}, {0, k}, {63, k}})
            ASSERT_EQ(0xFFFFFFu, BuiltinWord(t[2], x, y)) << x << "," << y;
    // Only the first face is lit, brightest in the middle and black at its edge, so the light
    // fades out before the next face begins.
    EXPECT_EQ(255u, BuiltinWord(t[3], 15, 15) & 0xFF);
    for (int y = 0; y < 32; ++y)
        EXPECT_EQ(0u, BuiltinWord(t[3], 0, y));
    for (int face = 1; face < 6; ++face)
        EXPECT_EQ(0u, BuiltinWord(t[3], 15, 15, face)) << face;
    // The first face looks along +X, so red is near full while green and blue are near the middle.
    // Either of two neighbouring values will do for those, depending on the rounding.
    const uint32_t centre = BuiltinWord(t[4], 128, 128, 0);
    EXPECT_EQ(253u, centre >> 16);
    EXPECT_TRUE((centre >> 8 & 0xFF) == 127 || (centre >> 8 & 0xFF) == 126);
    EXPECT_TRUE((centre & 0xFF) == 127 || (centre & 0xFF) == 126);
    EXPECT_LE(BuiltinWord(t[4], 128, 128, 5) & 0xFF, 2u); // -Z face centre: blue near 0

    // Creation parameters: nearest and repeat for the 1 x 1s, linear and clamp for the rest.
    EXPECT_EQ(0, t[0]->GetDisplayTexture()->GetDescription().minFilter);
    EXPECT_EQ(2, t[1]->GetDisplayTexture()->GetDescription().tileS);
    EXPECT_EQ(1, t[4]->GetDisplayTexture()->GetDescription().dimension);
    EXPECT_EQ(1, t[2]->GetDisplayTexture()->GetDescription().tileT);

    // A second request shares the texture with one more reference.
    Texture* again = nullptr;
    const int before = t[2]->RefCount();
    ASSERT_TRUE(GetBuiltinLightingTexture(2, manager, again));
    EXPECT_EQ(t[2], again);
    EXPECT_EQ(before + 1, t[2]->RefCount());
    again->Release();
    // Creating an existing name, or an index above 4, fails and leaves the slot.
    Texture* slot = t[0];
    // The slot borrows the reference held in t[0]. A failing call that released or replaced it
    // would upset the releases below.
    EXPECT_FALSE(CreateBuiltinLightingTexture(0, BuiltinLightingTextureName(0), manager, slot));
    EXPECT_FALSE(GetBuiltinLightingTexture(5, manager, slot));
    EXPECT_EQ(t[0], slot);
    // A data file's name for it goes through the manager's own key, never the built-in.
    EXPECT_EQ(nullptr, manager->FindTexture(TextureManager::MakeKey(PooledString("DalvoQovTexture"), "Default")));
    for (Texture* x : t)
        x->Release();
}

TEST(BuiltinLighting, CubeMapsNeedTheCapabilityAndEveryFailureKeepsTheSlot)
{
    // A stage without options has no cube map capability.
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    TextureManager* manager = stage.kernel->GetTextureManager();
    Texture* slot = nullptr;
    EXPECT_FALSE(GetBuiltinLightingTexture(3, manager, slot));
    EXPECT_FALSE(GetBuiltinLightingTexture(4, manager, slot));
    EXPECT_EQ(nullptr, slot);
    // A refused texture must not stay registered under its name, or a later request would find it.
    EXPECT_EQ(nullptr, manager->FindTexture(BuiltinLightingTextureName(4)));
    // The plain 1 x 1 texture needs no capability, so the earlier refusals must not stop it from
    // being made.
    ASSERT_TRUE(GetBuiltinLightingTexture(0, manager, slot));
    slot->Release();
}
