// The height map: the quadtree that thins flat ground, the chunks it becomes on the null display (points,
// indices, normals, colours), the water sheets, its keys, and its place in a level load.
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/LightingSystem.h"
#include "Game/World/ReflectionWater.h"
#include "Game/World/Sky.h"
#include "Game/World/TrxHeightMap.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"
#include "Qov/Water/WaterManager.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Trellan::Test::HeightMapTests {
namespace {

// Checks the height map from its triangle builder up to a whole level load, by building ground
// from plain arrays of heights and reading the results back. The free helpers make the heights and
// read points and colours out of finished chunks, so the tests compare real vertex data. The
// HeightMap fixture starts a render kernel before it makes a map, and the tests build that map
// again and again with new keys, heights or water. Tests of render passes put a host of their own
// in as the application for a while and set the old one back before they end.
constexpr int kGrid = TrxHeightMap::kGrid;
// Counts points, not cells: 65 points on a side make 64 cells, so the last point index in a row or
// column is kSide - 1.
constexpr int kSide = CellTriangles::kSide;

using Heights = std::vector<float>;

// One height for each grid point, 512 x 512 of them; the cast makes the product a size_t before it
// can overflow an int.
Heights Flat(float z = 0.0f) { return Heights(size_t(kGrid) * kGrid, z); }

// Rows follow one another, so c runs along x and r along y. The index is not checked: c and r must
// stay within 0 to 511.
float& At(Heights& h, int c, int r) { return h[size_t(r) * kGrid + c]; }

// The order of the arguments sets the sign: x cross y points up, y cross x points down. The tests
// below depend on it to tell which way a triangle faces.
Qov::Vector3 Cross(const Qov::Vector3& a, const Qov::Vector3& b)
{
    return Qov::Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Divides by the length without a check, so the vector must not be zero.
Qov::Vector3 Unit(const Qov::Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Qov::Vector3(v.x / length, v.y / length, v.z / length);
}

// The tolerance is absolute. Above 128 neighbouring floats lie further apart than 1e-5, so for
// ground coordinates such as 1280 this asks for the exact value.
void ExpectNear(const Qov::Vector3& got, const Qov::Vector3& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// A 65 x 65 block at 5-unit spacing with the given heights (z of point y * 65 + x).
std::vector<Qov::Vector3> Block(const std::vector<std::pair<int, float>>& raised = {})
{
    std::vector<Qov::Vector3> points(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            points[size_t(y) * kSide + x] = Qov::Vector3(x * 5.0f, y * 5.0f, 0.0f);
    // Moves the height alone; x and y stay on the even 5-unit spacing that the area sum below
    // counts on.
    for (const auto& [index, z] : raised)
        points[size_t(index)].z = z;
    return points;
}

// The position is one component among others in a vertex, so the vertices are a stride apart, not
// three floats. Copying the bytes out avoids reading them through a float pointer. The vertex
// number must be below the chunk's vertex count.
Qov::Vector3 Position(Qov::GeometryChunk* chunk, uint32_t vertex)
{
    Qov::ComponentAccess a = chunk->GetComponent(Qov::kVcPosition);
    float p[3];
    std::memcpy(p, a.data + size_t(vertex) * a.stride, sizeof p);
    return Qov::Vector3(p[0], p[1], p[2]);
}

uint32_t PackedColour(Qov::GeometryChunk* chunk, uint32_t vertex)
{
    Qov::ComponentAccess a = chunk->GetComponent(Qov::kVcColour);
    uint32_t c = 0;
    // A chunk without a colour component gives 0 here instead of a read through null.
    if (a.data)
        std::memcpy(&c, a.data + size_t(vertex) * a.stride, sizeof c);
    return c;
}

// A square that is not flat splits into four quadrants, down to single cells. For the point (10,
// 10) the squares of side 64, 32, 16 and 8 each leave three flat quadrants, 4 * 6 = 24 triangles.
// The square of side 4 has the point at its centre, so its four quadrants each become four cells,
// 4 * 8 = 32, which makes 56.
TEST(HeightMapCells, FlatGroundIsTwoTrianglesAndARaisedPointSubdividesOnlyItsQuadrants)
{
    const struct {
        const char* name;
        std::vector<std::pair<int, float>> raised;
        size_t triangles;
    } cases[] = {
        {"flat", {}, 2},
        // Three flat quadrants at sides 64, 32, 16, 8 and 4, then one 2 x 2 square in single cells.
        {"odd point (9, 9)", {{9 * kSide + 9, 3.0f}}, 4 * 6 + 6 + 8},
        // A point on the corner of four 2 x 2 squares splits all four.
        {"even point (10, 10)", {{10 * kSide + 10, 3.0f}}, 4 * 6 + 32},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Qov::Vector3> points = Block(c.raised);
        CellTriangles cells;
        // The last two arguments are the far corner as point indices, inclusive: 64, not 65.
        BuildCellTriangles(points.data(), cells, 0, 0, kSide - 1, kSide - 1);
        ASSERT_EQ(cells.faceNormals.size(), c.triangles);
        // The sizes must be right before the loop indexes by triangle, so a mismatch ends the test
        // here.
        ASSERT_EQ(cells.indices.size(), 3 * c.triangles);
        // The triangles cover the block once: their areas add up to 64 x 64 cells.
        double area = 0.0;
        for (size_t t = 0; t < c.triangles; ++t)
        {
            const Qov::Vector3 p0 = points[cells.indices[3 * t]], p1 = points[cells.indices[3 * t + 1]],
                               p2 = points[cells.indices[3 * t + 2]];
            // Half the z of the cross product is the triangle's area seen from above, so a raised
            // point does not change the sum: (64 * 5) squared is 102400 whatever the heights.
            area += std::fabs(Cross(p1 - p0, p2 - p0).z) * 0.5;
            // These two edges in this order give the opposite of Cross(p1 - p0, p2 - p0). The
            // ground's triangles run clockwise seen from above, and this order makes their normals
            // point up.
            ExpectNear(cells.faceNormals[t], Unit(Cross(p2 - p1, p2 - p0)));
        }
        EXPECT_DOUBLE_EQ(area, 64.0 * 64.0 * 25.0);
        int used = 0;
        // A point shared by several triangles counts once, so the count must agree with the flags
        // and not with the number of indices.
        for (uint8_t u : cells.used)
            used += u;
        EXPECT_EQ(cells.usedCount, used);
    }
    // The flat block's two triangles, their face normals pointing up.
    const std::vector<Qov::Vector3> flat = Block();
    CellTriangles cells;
    BuildCellTriangles(flat.data(), cells, 0, 0, kSide - 1, kSide - 1);
    // Point indices 64, 4224 and 4160; both triangles share the diagonal from point 0 to the far
    // corner.
    const int corner = kSide - 1, far = kSide * kSide - 1, top = (kSide - 1) * kSide;
    EXPECT_EQ(cells.indices,
              (std::vector<uint16_t>{0, uint16_t(far), uint16_t(corner), 0, uint16_t(top), uint16_t(far)}));
    // Six indices, but the diagonal's two ends are used twice, which leaves four points.
    EXPECT_EQ(cells.usedCount, 4);
    ExpectNear(cells.faceNormals[0], Qov::Vector3(0, 0, 1));
    ExpectNear(cells.faceNormals[1], Qov::Vector3(0, 0, 1));
}

TEST(HeightMapNormals, FanPairsGiveThePlaneNormalAndTheCornerOnlyItsTwoPairs)
{
    // A tilted plane: every point's normal is the plane's, at the corners, the edges and inside.
    Heights plane = Flat();
    // Height rises 0.5 per column and falls 0.25 per row. With points 5 units apart the slopes are
    // 0.1 and -0.05, and the normal is (-0.1, 0.05, 1) made unit length.
    for (int r = 0; r < kGrid; ++r)
        for (int c = 0; c < kGrid; ++c)
            At(plane, c, r) = 0.5f * c - 0.25f * r;
    const Qov::Vector3 want = Unit(Qov::Vector3(-0.5f / 5.0f, 0.25f / 5.0f, 1.0f));
    for (auto [c, r] : {std::pair{0, 0}, {200, 300}, {511, 511}, {0, 511}, {511, 0}})
    {
        SCOPED_TRACE(std::to_string(c) + "," + std::to_string(r));
        // A grid corner has fewer neighbours than an inner point, yet any pair of edges in a plane
        // has the same normal, so the answer must not change there.
        ExpectNear(TrxHeightMap::VertexNormal(plane.data(), c, r), want);
    }

    // Bent ground at (0, 0): only (1, 0)-(1, 1) and (1, 1)-(0, 1) pair; (0, 1) and (1, 0) are not neighbours
    // in the fan.
    Heights bent = Flat();
    At(bent, 0, 1) = 5.0f;
    At(bent, 1, 1) = 1.0f;
    const Qov::Vector3 e2(5, 0, 0), e3(5, 5, 1), e4(0, 5, 5);
    // The cross products are added before the length is made one, so larger faces weigh more. Here
    // (0, -5, 25) + (20, -25, 25) = (20, -30, 50). Pairing (0, 1) with (1, 0) as well would add
    // (0, 25, -25) and tilt the result.
    ExpectNear(TrxHeightMap::VertexNormal(bent.data(), 0, 0), Unit(Cross(e2, e3) + Cross(e3, e4)));

    // Inside, all six pairs count.
    Heights bump = Flat();
    At(bump, 100, 100) = 4.0f;
    // Edges from the bump to its six neighbours, counterclockwise from the lower left. The other
    // two diagonal points are missing because the cells are split along the diagonal from lower
    // left to upper right.
    const Qov::Vector3 e[6] = {{-5, -5, -4}, {0, -5, -4}, {5, 0, -4}, {5, 5, -4}, {0, 5, -4}, {-5, 0, -4}};
    Qov::Vector3 sum;
    // The remainder closes the ring by pairing the last edge with the first. The sideways parts
    // cancel, so the sum is (0, 0, 150) and the normal at the top points straight up.
    for (int i = 0; i < 6; ++i)
        sum += Cross(e[i], e[(i + 1) % 6]);
    ExpectNear(TrxHeightMap::VertexNormal(bump.data(), 100, 100), Unit(sum));
}

// Gives each test a fresh map on a kernel of its own. The map is held by the one reference it was
// made with.
class HeightMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.StartRenderKernel());
        kernel = MeshObject::GetRenderKernel();
        map = new TrxHeightMap;
    }
    // Runs before the members are destroyed, so the map goes while the host and its kernel are
    // still there.
    void TearDown() override { map->Release(); }

    Qov::Display* Display() const { return kernel->GetDisplay(); }
    // Packs through the display itself, so the expected value has the same channel order and
    // rounding as the vertex colour.
    uint32_t Pack(const Qov::Vector4& c) const { return Display()->PackColour({c.x, c.y, c.z, c.w}); }

    // A failed ASSERT leaves this helper only; the calling test carries on with the map as it is.
    void LoadKeys(const char* text)
    {
        Qov::ConfigParser parser;
        ParseText(parser, text);
        ASSERT_TRUE(map->Load(*parser.GetRoot()));
    }

    TestHost host;
    Qov::RenderKernel* kernel = nullptr;
    TrxHeightMap* map = nullptr;
};

TEST_F(HeightMap, FlatGroundGivesEveryChunkFourPointsInOrderAndTwoTriangles)
{
    Heights h = Flat(1.5f);
    // Beyond the grid the last row and column are read again: the far corner of the last chunk.
    At(h, 511, 511) = 1.5f;
    ASSERT_TRUE(map->Build(kernel, nullptr, h.data(), 0.0f));
    ASSERT_TRUE(map->HasChunks());
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
        {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            // Chunks are numbered row by row: i counts along y and j along x.
            HMapParticle* particle = map->GetChunk(i * 8 + j);
            ASSERT_NE(particle, nullptr);
            EXPECT_EQ(particle->GetParent(), map);
            Qov::GeometryChunk* chunk = particle->GetChunk();
            ASSERT_EQ(chunk->GetVertexCount(), 4u);
            ASSERT_EQ(chunk->GetPrimitiveCount(), 2u);
            const uint16_t* indices = chunk->GetIndices();
            // The chunk keeps just the points in use, renumbered in their old order. The block's
            // points 0, 64, 4160 and 4224 become 0, 1, 2 and 3, so the block's two triangles turn
            // into these indices.
            EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 3, 1, 0, 2, 3}));
            // The ground is centred on the origin: chunk 0 starts at -256 * 5 = -1280, and chunk 7
            // of a row starts at 960 and ends at 1280.
            const float x0 = (64 * j - 256) * 5.0f, y0 = (64 * i - 256) * 5.0f;
            ExpectNear(Position(chunk, 0), Qov::Vector3(x0, y0, 1.5f));
            ExpectNear(Position(chunk, 1), Qov::Vector3(x0 + 320, y0, 1.5f));
            ExpectNear(Position(chunk, 2), Qov::Vector3(x0, y0 + 320, 1.5f));
            ExpectNear(Position(chunk, 3), Qov::Vector3(x0 + 320, y0 + 320, 1.5f));
            ExpectNear(particle->GetCentre(), Qov::Vector3(x0 + 160, y0 + 160, 1.5f));
            // The radius is half the diagonal by the map's approximate length, not a square root,
            // so the test goes through the same function.
            EXPECT_NEAR(particle->GetRadius(), 0.5f * HMapParticle::ApproximateLength(320, 320), 1e-3f);
        }
}

// The last chunk covers points 448 to 512, but the grid ends at 511. Its far corner at (1280,
// 1280) therefore repeats the height of point (511, 511).
TEST_F(HeightMap, IndicesAboveTheGridReadItsLastRowAndColumn)
{
    Heights h = Flat();
    At(h, 511, 511) = 7.0f;
    ASSERT_TRUE(map->Build(kernel, nullptr, h.data(), 0.0f));
    Qov::GeometryChunk* last = map->GetChunk(63)->GetChunk();
    // Without this flag the test would pass when the corner is missing from the chunk altogether.
    bool found = false;
    for (uint32_t v = 0; v < last->GetVertexCount(); ++v)
    {
        const Qov::Vector3 p = Position(last, v);
        if (p.x == 1280.0f && p.y == 1280.0f)
        {
            found = true;
            EXPECT_EQ(p.z, 7.0f);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(HeightMap, VertexColoursFollowTheTrackByHeight)
{
    Heights h = Flat();
    // Fills the points of chunk 0, the one chunk read below. Neighbouring columns differ in
    // height, which keeps flat squares from being merged and their points dropped.
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c)
            At(h, c, r) = float(c % 3) * 50.0f;  // 0, 50, 100
    // A height's place in the range picks the colour: 50 in 0 to 100 is 0.5, halfway from blue to
    // white, so (0.5, 0.5, 1). The cases share one map, so their order counts: the plain "Height =
    // 10.0, 10.0;" follows a case with its own colours and still expects green, which holds only
    // if a load without Color brings the default track back.
    const struct {
        const char* keys;
        float z;
        Qov::Vector4 colour;
    } cases[] = {
        {"Height = 0.0, 100.0;", 0.0f, {0, 0.7f, 0, 1}},
        {"Height = 0.0, 100.0;", 50.0f, {0, 0.7f, 0, 1}},
        {"Height = 0.0, 100.0;", 100.0f, {0.7f, 0.7f, 0, 1}},
        {"Height = 0.0, 200.0;", 100.0f, {0, 0.7f, 0, 1}},
        {"Height = 0.0, 100.0; Color { \"0.0\" = 0.0, 0.0, 1.0, 1.0; \"1.0\" = 1.0, 1.0, 1.0, 1.0; }", 50.0f,
         {0.5f, 0.5f, 1.0f, 1.0f}},
        // An empty range takes the track's start everywhere.
        {"Height = 10.0, 10.0;", 100.0f, {0, 0.7f, 0, 1}},
        {"Height = 10.0, 10.0; Color { \"0.0\" = 1.0, 0.0, 0.0, 1.0; \"1.0\" = 0.0, 0.0, 1.0, 1.0; }", 0.0f,
         {1, 0, 0, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.keys) + " at " + std::to_string(c.z));
        LoadKeys((std::string("version 1.0\n") + c.keys + "\n").c_str());
        ASSERT_TRUE(map->Build(kernel, nullptr, h.data(), 0.0f));
        Qov::GeometryChunk* chunk = map->GetChunk(0)->GetChunk();
        int checked = 0;
        // The exact comparison works because 0, 50 and 100 have exact float values.
        for (uint32_t v = 0; v < chunk->GetVertexCount(); ++v)
            if (Position(chunk, v).z == c.z)
            {
                EXPECT_EQ(PackedColour(chunk, v), Pack(c.colour));
                ++checked;
            }
        // Guards against a pass in which no vertex of this height was found.
        EXPECT_GT(checked, 0);
    }
}

TEST_F(HeightMap, WaterSheetsLieAtTheWaterLevelAndWithoutHeightsAreAllThereIs)
{
    ASSERT_TRUE(map->Build(kernel, nullptr, nullptr, -4.0f));
    EXPECT_FALSE(map->HasChunks());
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(map->GetChunk(i), nullptr);
    const char* const kinds[3] = {"notex", "onetex", "onetex"};
    for (int s = 0; s < 3; ++s)
    {
        SCOPED_TRACE(s);
        HMapParticle* sheet = map->GetSheet(s);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetParent(), map);
        EXPECT_STREQ(sheet->GetMaterial()->GetKind().Text(), kinds[s]);
        EXPECT_TRUE(sheet->GetMaterial()->IsTwoSided());
        Qov::GeometryChunk* chunk = sheet->GetChunk();
        // 17 points on a side make 16 x 16 squares of two triangles, hence 512.
        ASSERT_EQ(chunk->GetVertexCount(), 17u * 17u);
        ASSERT_EQ(chunk->GetPrimitiveCount(), 512u);
        // The sheets are stacked 0.05 apart: here at -4, -3.95 and -3.9.
        const float z = -4.0f + 0.05f * s;
        ExpectNear(Position(chunk, 0), Qov::Vector3(-1280, 1280, z));
        // Points run along x from the corner (-1280, 1280), and each row lies 160 lower in y.
        // Vertex 18 is the second point of the second row.
        ExpectNear(Position(chunk, 18), Qov::Vector3(-1120, 1120, z));
        ExpectNear(Position(chunk, 17 * 17 - 1), Qov::Vector3(1280, -1280, z));
        const uint16_t* indices = chunk->GetIndices();
        EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 17, 18, 0, 18, 1}));
    }
    EXPECT_EQ(map->GetSheet(0)->GetChunk()->GetAlpha(), 0.5f);
    const Qov::Colour water{0.29f, 0.414f, 0.613f, 0.5f};
    EXPECT_EQ(map->GetSheet(0)->GetMaterial()->GetDisplayMaterial().diffuse, water);

    // A second build replaces the first: no node is left behind.
    ASSERT_TRUE(map->Build(kernel, nullptr, Flat().data(), 0.0f));
    EXPECT_EQ(map->ChildCount(), 64 + 3);
}

TEST_F(HeightMap, WithoutItsGroundMaterialTheLoadFails)
{
    // No render kernel: no material can be had. Heights then fail the build; water alone is left out.
    EXPECT_FALSE(map->Build(nullptr, nullptr, Flat().data(), 0.0f));
    EXPECT_EQ(map->ChildCount(), 0);
    EXPECT_TRUE(map->Build(nullptr, nullptr, nullptr, 0.0f));
    EXPECT_EQ(map->ChildCount(), 0);
}

TEST_F(HeightMap, KeysSaveAndLoadBackWithWholeTimesWrittenWithAPoint)
{
    ColourTrack track;
    // Added from last to first, so the names below also show that the track sorts its keys.
    track.AddKey(1.0f, Qov::Vector4(1, 1, 1, 1));
    track.AddKey(0.25f, Qov::Vector4(0.5f, 0.5f, 0.5f, 1));
    track.AddKey(0.0f, Qov::Vector4(0, 0, 0, 1));
    Qov::ConfigParser written(Qov::AllocConfigNode());
    WriteColourTrack(*written.GetRoot(), track);
    std::vector<std::string> names;
    for (const Qov::ConfigNode* key : written.GetRoot()->Children())
        names.push_back(key->GetNameText());
    EXPECT_EQ(names, (std::vector<std::string>{"0.0", "0.25", "1.0"}));

    LoadKeys("version 1.0\nTexture = \"ground.tga\"; WaterTexture1 = \"w1.tga\"; Height = -5.0, 40.0;\n"
             "Color { \"0.0\" = 0.1, 0.2, 0.3, 1.0; \"0.5\" = 0.4, 0.5, 0.6, 1.0; \"1.0\" = 0.7, 0.8, 0.9, 1.0; }\n");
    Qov::ConfigParser saved(Qov::AllocConfigNode());
    map->Save(*saved.GetRoot());
    // A water texture that was never set leaves no key in the saved tree.
    EXPECT_EQ(FindKey(*saved.GetRoot(), "WaterTexture2"), nullptr);

    // Through the text form, as a level file keeps it.
    Qov::ConfigParser reread;
    ParseText(reread, saved.FormatText().c_str());
    auto* again = new TrxHeightMap;
    ASSERT_TRUE(again->Load(*reread.GetRoot()));
    EXPECT_STREQ(again->GetTexture().Text(), "ground.tga");
    EXPECT_STREQ(again->GetWaterTexture(1).Text(), "w1.tga");
    EXPECT_EQ(again->GetHeightRange()[0], -5.0f);
    EXPECT_EQ(again->GetHeightRange()[1], 40.0f);
    std::vector<float> times;
    for (const auto& key : again->GetColourTrack().Keys())
        times.push_back(key.time);
    EXPECT_EQ(times, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    // At the time of the last key the track must give that key's value exactly, after a trip
    // through text.
    EXPECT_EQ(again->GetColourTrack().Evaluate(1.0f).z, 0.9f);
    again->Release();

    // A shared type is never copied.
    auto* copy = new TrxHeightMap;
    EXPECT_FALSE(map->CopyTo(copy));
    EXPECT_TRUE(map->IsShared());
    copy->Release();
}

// The level's water as the height map asks for it: a manager (never built) and the box of its surface.
struct LevelWater {
    // The finder is a plain function without a context argument, so the current water has to be
    // reachable from a static.
    static LevelWater*& Current()
    {
        static LevelWater* current = nullptr;
        return current;
    }
    static bool Find(ReflectionWater& water)
    {
        if (!Current())
            return false;
        water.manager = Current()->manager;
        water.boundsMin = Current()->low;
        water.boundsMax = Current()->high;
        return true;
    }
    LevelWater() { SetReflectionWaterFinder(&Find); }
    // The finder is taken out before the manager is released, so no later query can be handed a
    // manager that is gone.
    ~LevelWater()
    {
        SetReflectionWaterFinder(nullptr);
        Current() = nullptr;
        manager->Release();
    }
    Qov::WaterManager* manager = new Qov::WaterManagerGeneric();
    Qov::Vector3 low, high;
};

class CameraHost : public TestHost {
public:
    bool IsCameraUnderWater() const override { return under; }
    bool under = false;
};

TEST_F(HeightMap, SheetsGoUnderTheLevelsWaterSurfaceOnlyWhileItIsThereAndSeenFromAbove)
{
    ASSERT_TRUE(map->Build(kernel, nullptr, Flat().data(), -4.0f));
    CameraHost camera;
    ApplicationServices* const before = TrxObject::GetApplication();
    // From here to the end the test uses EXPECT alone. An early return would leave the application
    // pointing at a local host that no longer exists.
    TrxObject::SetApplication(&camera);
    LevelWater water;
    Qov::Camera* eye = new Qov::Camera;
    eye->SetPosition(Qov::Vector3(0.0f, 0.0f, 100.0f));
    // The view runs straight down z, so the up vector has to be another axis; y serves.
    eye->LookAt(Qov::Vector3(0.0f, 0.0f, 0.0f), Qov::Vector3(0.0f, 1.0f, 0.0f));
    eye->Update(0.0f);
    Qov::ViewPort view(eye);
    // A node matrix that also turns and moves (as a model-view one does): the sheets go down its own z axis.
    Qov::Matrix4 matrix;
    // The z column is (0, 1, 0), so a drop d must change the second row's translation from 5 to 5
    // - d. A drop along the world's z would change the 7 in the third row instead.
    const float rows[3][4] = {{0, -1, 0, 3}, {0, 0, 1, 5}, {-1, 0, 0, 7}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            matrix.At(r, c) = rows[r][c];
    // The surface is a box without height but with an area in x and y; in the last case both
    // corners are zero and there is no area, so a manager alone must not lower the sheets.
    const struct {
        const char* name;
        bool water;
        Qov::Vector3 low, high;
        bool under;
        float drop;
    } cases[] = {
        {"no water", false, {}, {}, false, 0.0f},
        {"a surface seen from above", true, {0, -300, 0}, {50, 300, 0}, false, TrxHeightMap::kSheetDrop},
        {"a surface seen from below", true, {0, -300, 0}, {50, 300, 0}, true, 0.0f},
        {"a manager without a surface", true, {}, {}, false, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LevelWater::Current() = c.water ? &water : nullptr;
        water.low = c.low;
        water.high = c.high;
        camera.under = c.under;
        // The view is shared by the cases, so the last case's items must go before the new ones
        // are counted.
        view.Items().clear();
        map->Render(&view, matrix);
        EXPECT_EQ(map->GetSheetDrop(), c.drop);
        int sheets = 0, chunks = 0;
        for (const Qov::RenderItem& item : view.Items())
        {
            const bool sheet = item.element == map->GetSheet(0) || item.element == map->GetSheet(1) ||
                               item.element == map->GetSheet(2);
            sheets += sheet;
            chunks += item.element != map && !sheet;
            const float drop = sheet ? c.drop : 0.0f;
            for (int r = 0; r < 4; ++r)
            {
                // The moved column is the result of arithmetic and gets a float tolerance; the
                // turning part must be passed on bit for bit.
                EXPECT_FLOAT_EQ(item.world.At(r, 3), matrix.At(r, 3) - drop * matrix.At(r, 2)) << r;
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(item.world.At(r, k), matrix.At(r, k));
            }
        }
        EXPECT_EQ(sheets, 3);
        // Shows that ground chunks were queued too, so the check that they do not sink really ran.
        EXPECT_GT(chunks, 0);
    }
    eye->Release();
    TrxObject::SetApplication(before);
}

// The reflection pass as the height map asks for it: which sub-pass draws, whether it cuts at the water.
class PassHost : public TestHost {
public:
    bool IsReflectionPass() const override { return reflection; }
    bool IsNoClipReflectionPass() const override { return noClip; }
    bool IsReflectionClipOn() const override { return clip; }
    // Always reports a level, so the cases differ in where the water is, never in whether there is
    // any.
    bool GetWaterLevel(float& level) const override
    {
        level = water;
        return true;
    }
    bool reflection = false, noClip = false, clip = false;
    float water = 0.0f;
};

// A camera over the flat ground looking straight down, 90 degrees wide and high: from height h it sees a square
// of side 2h around the point below it.
Qov::Camera* LookingDown(const Qov::Vector3& place)
{
    // The caller gets the camera's one reference and must release it.
    Qov::Camera* eye = new Qov::Camera;
    eye->SetFieldOfView(float(M_PI) / 2.0f, 1.0f);
    eye->SetPosition(place);
    eye->LookAt(Qov::Vector3(place.x, place.y, 0.0f), Qov::Vector3(0.0f, 1.0f, 0.0f));
    // Comes after the place and direction are set, so the camera is updated from their final
    // values.
    eye->Update(0.0f);
    return eye;
}

// The indices of the chunks a render of the map queued in the view.
std::vector<int> QueuedChunks(TrxHeightMap* map, Qov::ViewPort& view, const Qov::Matrix4& matrix)
{
    view.Items().clear();
    map->Render(&view, matrix);
    std::vector<int> queued;
    for (const Qov::RenderItem& item : view.Items())
        for (int i = 0; i < TrxHeightMap::kChunkCount; ++i)
            if (item.element == map->GetChunk(i))
                queued.push_back(i);
    return queued;
}

TEST_F(HeightMap, APassQueuesOnlyTheChunksItsViewCanShowAndNoneTheWaterCutsAway)
{
    // Chunk 36 spans x and y from 0 to 320. From (150, 150, 100) the camera sees the square from 50 to 250 on
    // the ground, inside that chunk alone; the bounding spheres of its neighbours still reach into the view.
    Qov::ConfigParser definition(Qov::AllocConfigNode());
    AddKey(*definition.GetRoot(), "Reflect")->SetBool(true);
    ASSERT_TRUE(map->LoadDefinition(*definition.GetRoot()));
    ASSERT_TRUE(map->Build(kernel, nullptr, Flat().data(), -50.0f));
    PassHost pass;
    ApplicationServices* const before = TrxObject::GetApplication();
    TrxObject::SetApplication(&pass);
    // Chunk 36 is row 4, column 4, and 64 * 4 - 256 = 0 puts its near corner at the origin.
    Qov::Camera* eye = LookingDown(Qov::Vector3(150.0f, 150.0f, 100.0f));
    Qov::ViewPort view(eye);
    const Qov::Matrix4 identity;
    // The ground lies at height 0. A cut at 10 removes the whole chunk, a cut at 0 or -10 leaves
    // it, and a level of 10 has no effect while the cut is off.
    const struct {
        const char* name;
        bool reflection, noClip, clip;
        float water;
        std::vector<int> queued;
    } cases[] = {
        {"the main view", false, false, false, 10.0f, {36}},
        {"the reflection cut over the ground", true, false, true, 10.0f, {}},
        {"the reflection cut at the ground's height", true, false, true, 0.0f, {36}},
        {"the reflection cut under the ground", true, false, true, -10.0f, {36}},
        {"the reflection without its cut", true, false, false, 10.0f, {36}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pass.reflection = c.reflection;
        pass.noClip = c.noClip;
        pass.clip = c.clip;
        pass.water = c.water;
        EXPECT_EQ(QueuedChunks(map, view, identity), c.queued);
    }
    // Some neighbour's sphere reaches into the view: the sphere alone would have queued it.
    int spheresInView = 0;
    // The neighbours one column to either side and one row to either side of chunk 36.
    for (int neighbour : {35, 37, 28, 44})
    {
        const HMapParticle* chunk = map->GetChunk(neighbour);
        bool inside = true;
        // A sphere counts as outside when its centre lies a radius or more behind any plane. For
        // chunk 35 the centre (-160, 160, 0) is about 148 behind the left plane, less than its
        // radius of roughly 226, so its sphere reaches in although its ground does not.
        for (int i = 0; i < 6; ++i)
            inside = inside && eye->GetPlanes()[i].DistanceTo(chunk->GetCentre()) > -chunk->GetRadius();
        spheresInView += inside;
    }
    EXPECT_GT(spheresInView, 0);
    eye->Release();
    TrxObject::SetApplication(before);
}

TEST_F(HeightMap, TheSkyMarksAChunkOnlyWhereItCoversAGoodPartOfTheView)
{
    ASSERT_TRUE(map->Build(kernel, nullptr, Flat().data(), -50.0f));
    // Chunk 36 spans x and y from 0 to 320, chunk 0 lies in the far corner of the ground.
    const struct {
        const char* name;
        Qov::Vector3 place, target;
        int chunk;
        bool orthographic;
        bool pays;
    } cases[] = {
        {"filling the view", {160, 160, 100}, {160, 160, 0}, 36, false, true},
        {"a quarter of the view", {160, 160, 320}, {160, 160, 0}, 36, false, true},
        {"a sixteenth of the view", {160, 160, 640}, {160, 160, 0}, 36, false, false},
        {"out of the view", {160, 160, 100}, {160, 160, 0}, 0, false, false},
        {"reaching behind the eye", {100, 160, 10}, {1000, 160, 10}, 36, false, true},
        {"a camera without perspective", {160, 160, 640}, {160, 160, 0}, 36, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new camera for each case, so no projection setting carries over to the next.
        Qov::Camera* eye = new Qov::Camera;
        eye->SetFieldOfView(float(M_PI) / 2.0f, 1.0f);
        eye->SetOrthographic(c.orthographic);
        eye->SetPosition(c.place);
        eye->LookAt(c.target, Qov::Vector3(0.0f, 1.0f, 0.0f));
        eye->Update(0.0f);
        EXPECT_EQ(SkyViewport::MarkingPays(*map->GetChunk(c.chunk), eye->BuildViewMatrix(), *eye), c.pays);
        eye->Release();
    }
}

TEST_F(HeightMap, TheLightListIsRefilledEveryFrame)
{
    LightingSystem lighting(0.1f);
    LightObject* lamp = new LightObject();
    lamp->CreateLight(LightObject::kOmni, 50.0f, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f);
    lighting.RegisterLight(lamp);
    ASSERT_TRUE(map->Build(kernel, nullptr, Flat().data(), 0.0f));
    const Qov::RenderItem item;
    // The second frame is the real check: a list that was added to instead of refilled would hold
    // two lights.
    for (int frame = 0; frame < 2; ++frame)
    {
        map->Draw(Display(), nullptr, item);
        ASSERT_EQ(map->GetLightList().Size(), 1u);
        EXPECT_EQ(*map->GetLightList().Begin(), static_cast<Qov::DisplayLight*>(lamp->GetLight()));
    }
    // The lamp stays registered, so the empty list comes from the switch alone.
    lighting.SetEnabled(false);
    map->Draw(Display(), nullptr, item);
    EXPECT_EQ(map->GetLightList().Size(), 0u);
    lighting.UnregisterLight(lamp);
    lamp->Release();
}

// Sets up what a level load needs: a render kernel, a type "ground" made as a height map, and
// "Data" pointing at a temporary folder.
class HeightMapLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.StartRenderKernel());
        LoadDefinitions("version 1.0\nType(ground) { RTType = heightmap; Height = 0.0, 10.0; }\n");
        Qov::File::SetSubst("Data", folder.Path().c_str(), true);
    }
    // The registry holds the shared map, so it is unloaded while the host is still alive.
    void TearDown() override { GetObjectPrototypeRegistry().Unload(); }

    QovTest::TempFolder folder;
    TestHost host;
};

TEST_F(HeightMapLevel, TheLevelsHeightsBecomeTheGroundAndAMissingFileLeavesTheWater)
{
    // The file is bare floats without a header, row by row, 512 * 512 * 4 = 1048576 bytes; zero
    // bytes read as height 0.
    std::string block(size_t(kGrid) * kGrid * 4, '\0');
    const float raised = 3.0f;
    // The point (100, 100) starts at byte (100 * 512 + 100) * 4 = 205200.
    std::memcpy(&block[(size_t(100) * kGrid + 100) * 4], &raised, 4);
    folder.Write("Levels/Pack/site.landscape", block);
    // The definitions stay loaded between the rounds, so the second load must also show no chunks
    // from the first.
    for (const char* file : {"site.landscape", "missing.landscape"})
    {
        SCOPED_TRACE(file);
        Qov::ConfigParser parser;
        ParseText(parser, (std::string("version 1.0\nScene { Node(ground) { } }\nLevel { WaterLevel = 2.5; "
                                       "Landscape = \"") + file + "\"; }\n").c_str());
        Level level(&host);
        ASSERT_TRUE(level.LoadFromTree("Pack", "Site", "Site.level", *parser.GetRoot())) << level.GetLastError();
        ASSERT_EQ(level.sceneObjects.Count(), 1);
        auto* map = dynamic_cast<TrxHeightMap*>(level.sceneObjects.At(0));
        ASSERT_NE(map, nullptr);
        // The scene's node has no keys of its own, so this value comes from the type's definition.
        EXPECT_EQ(map->GetHeightRange()[1], 10.0f);
        ASSERT_NE(map->GetSheet(2), nullptr);
        // The third sheet lies two steps of 0.05 above the water level of 2.5.
        EXPECT_EQ(Position(map->GetSheet(2)->GetChunk(), 0).z, 2.6f);
        if (std::string(file) == "missing.landscape")
        {
            EXPECT_FALSE(map->HasChunks());
            continue;
        }
        ASSERT_TRUE(map->HasChunks());
        // The raised point is in chunk (1, 1); its neighbours stay flat.
        EXPECT_GT(map->GetChunk(9)->GetChunk()->GetVertexCount(), 4u);
        EXPECT_EQ(map->GetChunk(8)->GetChunk()->GetVertexCount(), 4u);
        EXPECT_EQ(map->GetChunk(10)->GetChunk()->GetVertexCount(), 4u);
        // The registry hands out the one height map.
        TrxObject* again = GetObjectPrototypeRegistry().CreateObject("ground");
        EXPECT_EQ(again, map);
        // Asking the registry again gives a further reference to the same map, which has to be
        // released here.
        again->Release();
    }
}

} // namespace
} // namespace Trellan::Test::HeightMapTests
