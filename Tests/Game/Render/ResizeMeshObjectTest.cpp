#include "../Support/GeneratedBeam.h"

#include "Game/Objects/ResizeMeshObject.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using namespace Trellan;
using Trellan::Test::MakeBeam;

namespace {

constexpr float E = 2.0f;

struct Vertex {
    float x, y, z, u, v, weight;
};

Vertex VertexAt(Qov::GeometryChunk* chunk, uint32_t i)
{
    const uint8_t* record = chunk->GetVertexData() + size_t(i) * chunk->GetStride();
    Vertex out{};
    std::memcpy(&out.x, record + chunk->FindComponent(Qov::kVcPosition), 12);
    std::memcpy(&out.u, record + chunk->FindComponent(Qov::kVcTexCoord0), 8);
    if (chunk->FindComponent(Qov::kVcWeight1) >= 0)
        std::memcpy(&out.weight, record + chunk->FindComponent(Qov::kVcWeight1), 4);
    return out;
}

// Owns one reference of a chunk.
struct Held {
    explicit Held(Qov::GeometryChunk* c) : chunk(c) {}
    ~Held() { chunk->Release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Qov::GeometryChunk* chunk;
};

struct Stretched {
    StretchReport report;
    uint32_t vertices = 0, triangles = 0;
    float x0 = 0, x1 = 0;
    int atFirstSeam = 0; // vertices at x = E
};

Stretched Stretch(Qov::GeometryChunk* chunk, bool shadow, float length)
{
    Stretched s;
    s.report = ResizeMeshObject::StretchChunks(nullptr, shadow, {chunk}, length);
    s.vertices = chunk->GetVertexCount();
    s.triangles = chunk->GetIndexCount() / 3;
    s.x0 = std::numeric_limits<float>::max();
    s.x1 = -s.x0;
    for (uint32_t i = 0; i < s.vertices; ++i) {
        const float x = VertexAt(chunk, i).x;
        s.x0 = std::min(s.x0, x);
        s.x1 = std::max(s.x1, x);
        s.atFirstSeam += std::fabs(x - E) < 1e-4f;
    }
    return s;
}

// Every index names a vertex, every triangle keeps some area, and each per-triangle record (the outward normal the
// beam gave it) still points the way its triangle faces.
void ExpectSoundTriangles(Qov::GeometryChunk* chunk)
{
    const uint16_t* indices = chunk->GetIndices();
    const float* faces = chunk->GetFaceNormals();
    ASSERT_EQ(chunk->GetFaceCount(), chunk->GetIndexCount() / 3);
    for (uint32_t t = 0; t < chunk->GetIndexCount() / 3; ++t) {
        Vertex c[3];
        for (int k = 0; k < 3; ++k) {
            ASSERT_LT(indices[3 * t + k], chunk->GetVertexCount()) << "triangle " << t;
            c[k] = VertexAt(chunk, indices[3 * t + k]);
        }
        const float ax = c[1].x - c[0].x, ay = c[1].y - c[0].y, az = c[1].z - c[0].z;
        const float bx = c[2].x - c[0].x, by = c[2].y - c[0].y, bz = c[2].z - c[0].z;
        const float n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
        const float dot = n[0] * faces[3 * t] + n[1] * faces[3 * t + 1] + n[2] * faces[3 * t + 2];
        EXPECT_GT(dot, 0.0f) << "triangle " << t << " faces away from its record";
    }
}

} // namespace

// The beam (three slices, four sides, two caps) against the lengths a member can ask.
TEST(StretchChunks, RebuildsTheBeamToTheLength)
{
    const struct {
        const char* what;
        bool shadow;
        float length;
        int copies;
        uint32_t vertices, triangles;
        int atFirstSeam;
    } cases[] = {
        // Two copies (26 triangles each: 24 sides and the near cap) and a half cut through the middle slice: the
        // first slice whole (m = 0), the middle one's triangles split (m = 1 into two, m = 2 into one), the last
        // dropped (m = 3), and the near cap.
        {"2.5 E", false, 2.5f * E, 2, 36 + 36 + 4 + 16 + 12, 26 + 26 + 22, 20},
        // The shadow mesh drops both caps and welds its copies: the second copy's near end is the first's far end.
        {"2.5 E shadow", true, 2.5f * E, 2, 32 + 24 + 16 + 12, 24 + 24 + 20, 8},
        {"E", false, E, 1, 36, 26, 8},
        {"E shadow", true, E, 1, 32, 24, 8},
        {"within 0.01 of E", false, E - 0.008f, 1, 36, 26, 8},
        // Shorter than the mesh: only a cut piece (a quarter, through the first slice).
        {"0.25 E", false, 0.25f * E, 0, 4 + 8 + 12, 2 + 12, 0},
        // Too short for a cut piece: nothing remains.
        {"0.005", false, 0.005f, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Held beam(MakeBeam<BridgeStdChunk>(E, 3));
        const Stretched s = Stretch(beam.chunk, c.shadow, c.length);
        ASSERT_TRUE(s.report.rebuilt) << s.report.refusal;
        EXPECT_EQ(s.report.copies, c.copies);
        EXPECT_NEAR(s.report.meshLength, E, 1e-6f);
        EXPECT_NEAR(s.report.remainder, c.length - float(c.copies) * E, 1e-5f);
        EXPECT_EQ(s.vertices, c.vertices);
        EXPECT_EQ(s.triangles, c.triangles);
        EXPECT_EQ(s.atFirstSeam, c.atFirstSeam);
        if (s.vertices) {
            EXPECT_NEAR(s.x0, 0.0f, 1e-5f);
            EXPECT_NEAR(s.x1, c.length, 0.011f);
        }
        ExpectSoundTriangles(beam.chunk);
    }
}

TEST(StretchChunks, CopiesRunOnInTextureAndTheCutPieceStartsOver)
{
    Held beam(MakeBeam<BridgeStdChunk>(E, 3));
    ASSERT_TRUE(Stretch(beam.chunk, false, 2.5f * E).report.rebuilt);
    for (uint32_t i = 0; i < beam.chunk->GetVertexCount(); ++i) {
        const Vertex v = VertexAt(beam.chunk, i);
        const float copy = i < 72 ? float(i / 36) : 2.0f;
        // Each copy's u is its x over E, plus the copy's number; the cut piece keeps the mesh's own u.
        const float expected = (v.x - copy * E) / E + (i < 72 ? copy : 0.0f);
        EXPECT_NEAR(v.u, expected, 1e-5f) << "vertex " << i;
    }
}

TEST(StretchChunks, BendingWeightsRunAlongTheMember)
{
    for (float length : {0.37f * E, 2.5f * E, 5.3f * E}) {
        Held beam(MakeBeam<BridgeFlexChunk>(E, 3));
        ASSERT_TRUE(Stretch(beam.chunk, false, length).report.rebuilt);
        float lo = 2.0f, hi = -1.0f;
        for (uint32_t i = 0; i < beam.chunk->GetVertexCount(); ++i) {
            const Vertex v = VertexAt(beam.chunk, i);
            EXPECT_NEAR(v.weight, v.x / length, 1e-5f);
            lo = std::min(lo, v.weight);
            hi = std::max(hi, v.weight);
        }
        EXPECT_NEAR(lo, 0.0f, 1e-5f);
        EXPECT_NEAR(hi, 1.0f, 0.01f / length);
    }
}

// A mesh without length or a length that is not one leaves the chunk as it was.
TEST(StretchChunks, RefusesWhatHasNoLength)
{
    const struct {
        const char* what;
        float meshLength, length;
    } cases[] = {
        {"negative length", E, -1.0f},
        {"not a number", E, std::numeric_limits<float>::quiet_NaN()},
        {"infinite", E, std::numeric_limits<float>::infinity()},
        {"flat mesh", 0.0f, 3.0f},
        {"mesh of 0.01", 0.01f, 3.0f},
        {"too many copies for one chunk", E, 10000.0f * E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Held beam(MakeBeam<BridgeStdChunk>(c.meshLength, 3));
        const uint32_t vertices = beam.chunk->GetVertexCount(), indices = beam.chunk->GetIndexCount();
        const StretchReport report = ResizeMeshObject::StretchChunks(nullptr, false, {beam.chunk}, c.length);
        EXPECT_FALSE(report.rebuilt);
        EXPECT_FALSE(report.refusal.empty());
        EXPECT_EQ(beam.chunk->GetVertexCount(), vertices);
        EXPECT_EQ(beam.chunk->GetIndexCount(), indices);
    }
}

// ---- the cache ----

namespace {

std::shared_ptr<ChunkSet> NoChunks() { return std::make_shared<ChunkSet>(); }

int Entries(const std::vector<ResizedMeshCache::KeyEntries>& table)
{
    int n = 0;
    for (const auto& k : table)
        n += int(k.entries.size());
    return n;
}

} // namespace

TEST(ResizedMeshCache, FindsEntriesInBothTablesWithinTheTolerance)
{
    ResizedMeshCache cache;
    cache.SetLimit(50);
    const Qov::PooledString beam("beam"), cable("cable");
    cache.Add(beam, 4.0f, NoChunks());
    EXPECT_EQ(cache.Lookup(beam, 4.008f)->useCount, 2);
    EXPECT_EQ(cache.Lookup(beam, 4.02f), nullptr);
    EXPECT_EQ(cache.Lookup(cable, 4.0f), nullptr);
    cache.Release(beam, 4.0f);
    cache.Release(beam, 4.0f);
    EXPECT_EQ(cache.GetAgingCount(), 1);
    EXPECT_TRUE(cache.InUse().empty());
    // Back from the aging table with one use.
    ResizedMeshEntry* back = cache.Lookup(beam, 3.995f);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->useCount, 1);
    EXPECT_EQ(cache.GetAgingCount(), 0);
    EXPECT_TRUE(cache.Aging().empty());
    // A release that finds nothing does nothing.
    cache.Release(cable, 1.0f);
    cache.Release(beam, 7.0f);
    EXPECT_EQ(cache.Find(beam, 4.0f)->useCount, 1);
}

TEST(ResizedMeshCache, AgesOutTheOldestAtTheLimit)
{
    ResizedMeshCache cache;
    cache.SetLimit(50);
    const Qov::PooledString a("a"), b("b");
    for (int i = 0; i < 60; ++i)
        cache.Add(i % 2 ? b : a, float(i), NoChunks());
    for (int i = 0; i < 60; ++i)
        cache.Release(i % 2 ? b : a, float(i));
    EXPECT_EQ(cache.GetAgingCount(), 50);
    EXPECT_EQ(Entries(cache.Aging()), 50);
    // The first key's first entries made room: "a" lost 0 .. 18, "b" nothing.
    EXPECT_EQ(cache.Lookup(a, 0.0f), nullptr);
    EXPECT_EQ(cache.Lookup(a, 18.0f), nullptr);
    EXPECT_NE(cache.Lookup(a, 20.0f), nullptr);
    EXPECT_NE(cache.Lookup(b, 1.0f), nullptr);
    EXPECT_NE(cache.Lookup(b, 59.0f), nullptr);
    EXPECT_NE(cache.Lookup(a, 58.0f), nullptr);
}

TEST(ResizedMeshCache, LimitZeroDiscardsAtOnceAndSettingTheLimitEmptiesBoth)
{
    ResizedMeshCache cache;
    const Qov::PooledString key("beam");
    cache.Add(key, 1.0f, NoChunks());
    cache.Release(key, 1.0f);
    EXPECT_EQ(cache.GetAgingCount(), 0);
    EXPECT_TRUE(cache.Aging().empty());
    EXPECT_TRUE(cache.InUse().empty());

    cache.SetLimit(50);
    cache.Add(key, 1.0f, NoChunks());
    cache.Add(key, 2.0f, NoChunks());
    cache.Release(key, 2.0f);
    std::weak_ptr<ChunkSet> held = cache.Find(key, 1.0f)->chunks;
    cache.SetLimit(10);
    EXPECT_TRUE(cache.InUse().empty());
    EXPECT_TRUE(cache.Aging().empty());
    EXPECT_EQ(cache.GetLimit(), 10);
    EXPECT_TRUE(held.expired());
}

// ---- the objects ----

namespace {

// An instance over chunks a test makes (no mesh file).
class TestInstance : public Qov::IndexedMeshInstance {
public:
    TestInstance() : IndexedMeshInstance(nullptr) {}
    void Add(Qov::GeometryChunk* chunk)
    {
        m_chunks.push_back(chunk);
        m_materials.push_back(nullptr);
    }
};

// The prototypes: "beam" (a rigid chunk and a bending one), "plain" (no shadow mesh).
struct Prototypes {
    TestInstance* beam = new TestInstance;
    TestInstance* beamShadow = new TestInstance;
    Prototypes()
    {
        beam->Add(MakeBeam<BridgeStdChunk>(E, 3));
        beam->Add(MakeBeam<BridgeFlexChunk>(E, 3));
        beamShadow->Add(MakeBeam<BridgeStdChunk>(E, 3));
        ResizeMeshObject::SetPrototypeMeshFinder(&Find);
        ResizeMeshObject::SetCacheLimit(50);
        Current() = this;
    }
    ~Prototypes()
    {
        ResizeMeshObject::ClearCaches();
        ResizeMeshObject::SetPrototypeMeshFinder(nullptr);
        beam->Release();
        beamShadow->Release();
        Current() = nullptr;
    }
    static Prototypes*& Current()
    {
        static Prototypes* current = nullptr;
        return current;
    }
    static Qov::IndexedMeshInstance* Find(const char* name, bool shadow)
    {
        if (std::strcmp(name, "beam") == 0)
            return shadow ? Current()->beamShadow : Current()->beam;
        if (std::strcmp(name, "plain") == 0 && !shadow)
            return Current()->beam;
        return nullptr;
    }
};

// A member over the beam's chunks, as the prototype's mesh is cloned into a copy.
struct Member : ResizeMeshObject {
    Member()
    {
        auto* instance = static_cast<Qov::IndexedMeshInstance*>(Prototypes::Current()->beam->Clone());
        AdoptMesh(instance);
        SetMeshKey(Qov::PooledString("beam.m.bridge"));
        ReleaseHardwareBuffers();
    }
};

int UsesOf(const char* key, float length)
{
    ResizedMeshEntry* entry = ResizeMeshObject::Cache().Find(Qov::PooledString(key), length);
    return entry ? entry->useCount : 0;
}

} // namespace

TEST(ResizeMeshObject, MembersOfOneLengthShareTheRebuiltMesh)
{
    Prototypes prototypes;
    {
        Member a, b;
        EXPECT_TRUE(a.HasBendingChunks());
        a.ResizeTo(2.5f * E, "beam");
        b.ResizeTo(2.5f * E + 0.005f, "beam");
        EXPECT_EQ(UsesOf("beam.m.bridge", 2.5f * E), 2);
        EXPECT_EQ(a.GetMesh()->GetChunk(0)->GetVertexData(), b.GetMesh()->GetChunk(0)->GetVertexData());
        EXPECT_EQ(a.GetMesh()->GetChunk(0)->GetVertexCount(), 104u);
        // The prototype stays as it was modelled.
        EXPECT_EQ(prototypes.beam->GetChunk(0)->GetVertexCount(), 40u);
        // Within the tolerance nothing is rebuilt or released.
        a.ResizeTo(2.5f * E - 0.009f, "beam");
        EXPECT_EQ(UsesOf("beam.m.bridge", 2.5f * E), 2);
        // Another length releases the first: it ages when b lets go too.
        a.ResizeTo(E, "beam");
        EXPECT_EQ(UsesOf("beam.m.bridge", 2.5f * E), 1);
        EXPECT_EQ(UsesOf("beam.m.bridge", E), 1);
    }
    EXPECT_TRUE(ResizeMeshObject::Cache().InUse().empty());
    EXPECT_EQ(ResizeMeshObject::Cache().GetAgingCount(), 2);
}

TEST(ResizeMeshObject, ACopyTakesItsOwnUses)
{
    Prototypes prototypes;
    {
        Member original;
        original.ResizeTo(3.0f, "beam");
        {
            Member copy;
            original.CopyTo(copy, nullptr);
            EXPECT_EQ(UsesOf("beam.m.bridge", 3.0f), 2);
            EXPECT_NE(copy.GetMesh(), original.GetMesh());
            EXPECT_EQ(copy.GetMesh()->GetChunk(0)->GetVertexData(), original.GetMesh()->GetChunk(0)->GetVertexData());
            EXPECT_EQ(copy.GetMeshLength(), 3.0f);
        }
        // The copy gave back only its own use: the original's entry is still in use.
        EXPECT_EQ(UsesOf("beam.m.bridge", 3.0f), 1);
    }
    EXPECT_TRUE(ResizeMeshObject::Cache().InUse().empty());
    EXPECT_EQ(ResizeMeshObject::Cache().GetAgingCount(), 1);
}

TEST(ResizeMeshObject, RefusalsRebuildNothing)
{
    Prototypes prototypes;
    Member member;
    const uint32_t vertices = member.GetMesh()->GetChunk(0)->GetVertexCount();
    member.ResizeTo(3.0f, "no such type");
    member.ResizeTo(-1.0f, "beam");
    EXPECT_EQ(member.GetMeshLength(), ResizeMeshObject::kUnset);
    EXPECT_EQ(member.GetMesh()->GetChunk(0)->GetVertexCount(), vertices);
    EXPECT_TRUE(ResizeMeshObject::Cache().InUse().empty());
}

TEST(ResizeMeshObject, DisplayStateReachesTheBridgeChunks)
{
    Prototypes prototypes;
    Member member;
    member.ResizeTo(3.0f, "beam");
    member.SetStress(0.5f, 1, 0.75f, 0);
    member.SetSelected(true);
    const Qov::Vector3 p0(-1, 0, 0), p1(0, 0, 0), p2(3, 0, 1), p3(4, 0, 1);
    EXPECT_EQ(member.SetBendPoints(p0, p1, p2, p3, 2.0f), 0);
    auto* rigid = dynamic_cast<BridgeBaseChunk*>(member.GetMesh()->GetChunk(0));
    auto* bending = dynamic_cast<BridgeFlexBase*>(member.GetMesh()->GetChunk(1));
    ASSERT_TRUE(rigid && bending);
    for (BridgeBaseChunk* chunk : {rigid, static_cast<BridgeBaseChunk*>(bending)}) {
        EXPECT_EQ(chunk->stress, 0.5f);
        EXPECT_EQ(chunk->stressColour, 1);
        EXPECT_EQ(chunk->maxStress, 0.75f);
        EXPECT_EQ(chunk->maxStressColour, 0);
        EXPECT_EQ(chunk->selected, 1);
    }
    EXPECT_TRUE(bending->p2 == p2);
    EXPECT_EQ(bending->scale, 2.0f);
    // The members share the rebuilt vertices, never the display state: another member stays unstressed.
    Member other;
    other.ResizeTo(3.0f, "beam");
    EXPECT_EQ(dynamic_cast<BridgeBaseChunk*>(other.GetMesh()->GetChunk(0))->stress, 0.0f);
}
