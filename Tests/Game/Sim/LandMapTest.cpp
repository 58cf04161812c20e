// The landscape collision map: file form, building from heights, segment queries, probe and push-out.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Game/Sim/LandMap.h"

namespace Trellan::Test {
namespace {

// Writes a LANDMAP file: a 2 x 2 grid of 10 m cells (H = 1); one square of two triangles in cell (1, 1),
// the other cells empty.
struct MapFile {
    // The file image, built field by field by the constructor; tests load it from memory, cut or
    // patch copies of it, or write it to disk.
    std::vector<uint8_t> bytes;
    // Offset just past the last triangle record and before the cell count, so a test can cut the
    // file one byte inside the triangle block.
    size_t triangleBlockEnd = 0;

    // Appends the value low byte first by shifting, so the bytes are the same on any host: 0x0102
    // becomes 02 01 00 00.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Sends the float's bit pattern through U32, so floats and integers share one byte order.
    void F32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    // The defaults give a valid file, and each argument spoils one field. The half count goes only
    // into the header while cellCount sets how many lists are written, so the two can be made to
    // disagree. For badVertex and badEntry a negative value means "keep the valid index".
    MapFile(int32_t half = 1, uint32_t cellCount = 4, int32_t badVertex = -1, int32_t badEntry = -1)
    {
        for (char c : std::string_view("LANDMAP"))
            bytes.push_back(static_cast<uint8_t>(c));
        F32(-3.0f);  // ground height
        F32(10.0f);
        U32(static_cast<uint32_t>(half));
        const float v[4][3] = {{0, 0, 2}, {10, 0, 2}, {10, 10, 2}, {0, 10, 2}};
        U32(4);
        for (const auto& p : v)
            for (float c : p)
                F32(c);
        U32(2);
        // Both triangles share the diagonal from vertex 0 to vertex 2; badVertex replaces only the
        // last index of the second one.
        const int32_t t[2][3] = {{0, 1, 2}, {0, 2, badVertex >= 0 ? badVertex : 3}};
        for (const auto& tri : t) {
            for (int32_t i : tri)
                U32(static_cast<uint32_t>(i));
            F32(0.0f);
            F32(0.0f);
            F32(1.0f);
        }
        triangleBlockEnd = bytes.size();
        U32(cellCount);
        for (uint32_t c = 0; c < cellCount; ++c) {
            // Cells are numbered row by row, so cell (1, 1) of the 2 x 2 grid is 1 * 2 + 1 = 3.
            // With a cellCount of 3 this branch is not reached and no cell lists a triangle.
            if (c == 3) {
                U32(2);
                U32(0);
                U32(static_cast<uint32_t>(badEntry >= 0 ? badEntry : 1));
            } else {
                U32(0);
            }
        }
    }
};

TEST(LandMap, LoadsAValidFile)
{
    MapFile f;
    LandMap map;
    ASSERT_TRUE(map.LoadFromMemory(f.bytes.data(), f.bytes.size()));
    EXPECT_EQ(map.CellCount(), 4);
    EXPECT_EQ(map.TriangleCount(), 2u);
    SimVec3 hit, n;
    float t;
    // Over the triangles: the plane at 2.
    ASSERT_TRUE(map.IntersectSegment({5, 3, 10}, {5, 3, -10}, hit, n, t));
    EXPECT_FLOAT_EQ(hit.z, 2.0f);
    // The segment runs from 10 down to -10 and meets the plane at 2: (10 - 2) / 20 = 0.4.
    EXPECT_FLOAT_EQ(t, 0.4f);
    // Over an empty cell: the ground height.
    ASSERT_TRUE(map.IntersectSegment({-5, -5, 10}, {-5, -5, -10}, hit, n, t));
    EXPECT_FLOAT_EQ(hit.z, -3.0f);
    // Leaving the grid: no hit, even over ground.
    EXPECT_FALSE(map.IntersectSegment({-5, -5, 10}, {-25, -5, -10}, hit, n, t));
    std::vector<LandTriangle> tris;
    // CollectCellTriangles appends to the vector. Cell 3 gives two triangles, cell 0 is empty and
    // 99 lies outside the four cells, so the total stays at two.
    map.CollectCellTriangles(3, tris);
    map.CollectCellTriangles(0, tris);
    map.CollectCellTriangles(99, tris);
    EXPECT_EQ(tris.size(), 2u);
}

// Each case differs from a valid file in one respect. A failed load must leave no table and no
// triangles, yet the map must still answer queries with flat ground.
TEST(LandMap, DamagedFilesLeaveFlatGround)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    MapFile good;
    std::vector<uint8_t> shortTriangles(good.bytes.begin(), good.bytes.begin() + good.triangleBlockEnd - 1);
    std::vector<uint8_t> wrongMagic = good.bytes;
    wrongMagic[0] = 'X';
    // Two bytes off the end cut the last cell entry in half.
    std::vector<uint8_t> shortCells(good.bytes.begin(), good.bytes.end() - 2);
    // The bad indices are the first ones out of range: 4 with four vertices, 2 with two triangles.
    // A half count of 1 << 20 would mean 2^42 cells, more than 32 bits can count.
    Case cases[] = {
        {"triangle block one byte short", shortTriangles},
        {"wrong magic", wrongMagic},
        {"cell list short", shortCells},
        {"cell count not (2H)^2", MapFile(1, 3).bytes},
        {"vertex index outside", MapFile(1, 4, 4).bytes},
        {"cell entry outside", MapFile(1, 4, -1, 2).bytes},
        {"negative half count", MapFile(-1, 4).bytes},
        {"huge grid", MapFile(1 << 20, 4).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LandMap map;
        EXPECT_FALSE(map.LoadFromMemory(c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(map.HasTable());
        EXPECT_EQ(map.TriangleCount(), 0u);
        SimVec3 hit, n;
        float t;
        // In the valid file this segment hits the square at height 2, so a hit at ground height
        // shows that no triangle was kept.
        ASSERT_TRUE(map.IntersectSegment({5, 3, 10}, {5, 3, -10}, hit, n, t));
        // After the header the file's ground height holds; a wrong magic keeps the previous one.
        EXPECT_FLOAT_EQ(hit.z, c.bytes[0] == 'X' ? 0.0f : -3.0f);
    }
    LandMap map;
    EXPECT_FALSE(map.Load("/nonexistent/landscape.landmap"));
}

TEST(LandMap, FileOnDiskLoads)
{
    MapFile f;
    // A writable array, because mkstemp replaces the X characters in place with the name it
    // picked.
    char path[] = "/tmp/landmapXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* out = fdopen(fd, "wb");
    std::fwrite(f.bytes.data(), 1, f.bytes.size(), out);
    // Closing flushes the buffered bytes and also closes fd; it has to come before the map reads
    // the file.
    std::fclose(out);
    LandMap map;
    EXPECT_TRUE(map.Load(path));
    EXPECT_EQ(map.TriangleCount(), 2u);
    std::remove(path);
}

TEST(LandMap, EmptyMapIsGroundFromEitherDirection)
{
    LandMap map;
    SimVec3 hit, n;
    float t;
    ASSERT_TRUE(map.IntersectSegment({1, 2, 5}, {1, 2, -5}, hit, n, t));
    EXPECT_EQ(hit, SimVec3(1, 2, 0));
    EXPECT_EQ(n, SimVec3(0, 0, 1));
    EXPECT_FLOAT_EQ(t, 0.5f);
    // From below, the ground is 5 m along a 20 m segment, so t is 0.25; hits do not depend on the
    // direction of travel.
    ASSERT_TRUE(map.IntersectSegment({1, 2, -5}, {1, 2, 15}, hit, n, t));
    EXPECT_EQ(hit, SimVec3(1, 2, 0));
    EXPECT_FLOAT_EQ(t, 0.25f);
    // This segment ends 1 m above the ground, so it has no hit.
    EXPECT_FALSE(map.IntersectSegment({1, 2, 5}, {1, 2, 1}, hit, n, t));
}

// Fills a 512 x 512 table row by row. The callback gets indices relative to the middle, -256 to
// 255, so f(0, 0) lands at 256 * 512 + 256.
std::vector<float> Heights(float (*f)(int, int))
{
    std::vector<float> h(512 * 512);
    for (int j = 0; j < 512; ++j)
        for (int i = 0; i < 512; ++i)
            h[static_cast<size_t>(j) * 512 + static_cast<size_t>(i)] = f(i - 256, j - 256);
    return h;
}

TEST(LandMap, BuildsFromHeights)
{
    std::vector<float> flat = Heights([](int, int) { return 0.0f; });
    LandMap map;
    // An extent of 13 gives two cells on each side of the origin, so 4 x 4 = 16 cells. Each holds
    // 2 x 2 squares of two triangles, which makes 8, and the 8 squares along a side need 9 x 9 =
    // 81 vertices.
    map.BuildFromHeights(flat.data(), 13.0f);
    EXPECT_EQ(map.HalfCellCount(), 2);
    EXPECT_EQ(map.CellCount(), 16);
    EXPECT_EQ(map.VertexCount(), 81u);
    for (int c = 0; c < 16; ++c) {
        std::vector<LandTriangle> tris;
        map.CollectCellTriangles(c, tris);
        EXPECT_EQ(tris.size(), 8u) << c;
    }
    SimVec3 hit, n;
    float t;
    ASSERT_TRUE(map.IntersectSegment({1, 2, 5}, {1, 2, -5}, hit, n, t));
    EXPECT_EQ(hit, SimVec3(1, 2, 0));
    EXPECT_EQ(n, SimVec3(0, 0, 1));
    EXPECT_FLOAT_EQ(t, 0.5f);
    // Vertex 40 is the middle of the 9 x 9 nodes: 4 * 9 + 4.
    EXPECT_EQ(map.VertexNormals()[40], SimVec3(0, 0, 1));

    // The extent is limited by the table: 127 cells a side make 254 cells or 508 squares across,
    // whose 509 nodes fit in 512.
    map.BuildFromHeights(flat.data(), 5000.0f);
    EXPECT_EQ(map.HalfCellCount(), 127);
}

TEST(LandMap, HitComesFromTheTriangleThatHoldsThePoint)
{
    // Node heights rise with the square of the node's x index, so neighbouring triangles lie in different
    // planes; nodes are 5 m apart.
    std::vector<float> bowl = Heights([](int i, int) { return static_cast<float>(i * i); });
    LandMap map;
    map.BuildFromHeights(bowl.data(), 20.0f);
    // Points inside the square from x = 5 to 10, some on the lines of its neighbours' edges.
    for (SimVec3 p : {SimVec3(7.0f, 3.0f, 0.0f), SimVec3(7.0f, 2.0f, 0.0f), SimVec3(5.0f, 1.0f, 0.0f)}) {
        SimVec3 hit, n;
        float t;
        ASSERT_TRUE(map.IntersectSegment({p.x, p.y, 100}, {p.x, p.y, -100}, hit, n, t));
        // Between nodes 1 and 2 (heights 1 and 4) the surface is linear in x.
        float expected = 1.0f + (p.x - 5.0f) / 5.0f * 3.0f;
        // At x = 7 this is 1 + 0.4 * 3 = 2.2; at x = 5, on the shared edge, it is the node height
        // 1. A neighbour's plane extended to the point would give another height.
        EXPECT_NEAR(hit.z, expected, 1e-4f) << p.x << " " << p.y;
    }
}

TEST(LandMap, ProbeAndPushOut)
{
    LandMap map;  // flat ground at 0
    SimVec3 hit, n;
    EXPECT_FALSE(map.Probe({0, 0, 2}, 1.0f, hit, n));
    ASSERT_TRUE(map.Probe({0, 0, 0.5f}, 1.0f, hit, n));
    EXPECT_EQ(hit, SimVec3(0, 0, 0));
    SimVec3 p = {3, 4, 0.2f};
    // PushOut returns false when it had to move the point and true when the point was already
    // clear. It lifts to the radius plus 0.01, and from there the second call finds nothing to do.
    EXPECT_FALSE(map.PushOut(p, 1.0f));
    EXPECT_FLOAT_EQ(p.z, 1.01f);
    EXPECT_TRUE(map.PushOut(p, 1.0f));
}

} // namespace
} // namespace Trellan::Test
