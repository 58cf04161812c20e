// Grass on the recording display: placement by the level's grass manager (with a fixed seed), the grass
// material's wind timing, constants and draw state, and the patches it draws.
#include "RenderTestKernel.h"

#include "Game/Level/Level.h"
#include "Game/Render/GrassManager.h"
#include "Game/Render/GrassMaterial.h"
#include "Game/Render/GrassObject.h"
#include "Game/Render/GrassWind.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace Trellan;

namespace {

constexpr float kPi = 3.14159265f;

// A vertex program that keeps what is written into its registers and answers the grass's register names.
class GrassProgram : public Qov::VertexProgram {
public:
    GrassProgram() : VertexProgram(nullptr, nullptr)
    {
        if (Qov::VertexType* type = Qov::NewPredefinedVertexType(36)) {
            SetVertexType(type);
            type->Release();
        }
        // Names and kRegisters run in step: gust is register 10, wind 11, windStrength 12, origin
        // 14 and ambient 21. The tests below read the registers by these numbers.
        int index = 0;
        for (const char* name : {"gust", "wind", "windStrength", "origin", "ambient"})
            AddBinding(Qov::PooledString(name), kRegisters[index++], false, 1);
    }
    // A later write replaces an earlier one, so the map holds the last value of each register, and
    // its size tells how many different registers were written.
    bool SetConstantRegister(int index, const float v[4]) override
    {
        registers[index] = {v[0], v[1], v[2], v[3]};
        return true;
    }
    // Counts calls whether they switch the program on or off.
    bool Enable(bool) override
    {
        ++enabled;
        return true;
    }
    // A register that was never written makes at() throw, which fails the test instead of reading
    // as zeros.
    std::array<float, 4> At(int index) const { return registers.at(index); }
    static constexpr int kRegisters[5] = {10, 11, 12, 14, 21};
    std::map<int, std::array<float, 4>> registers;
    int enabled = 0;

protected:
    // Protected, so a test cannot delete the program or make it a local; it has to let go through
    // Release.
    ~GrassProgram() override = default;
};

// The grass material with any texture name accepted (the tests have no texture files).
class TestGrassMaterial : public GrassMaterial {
public:
    using GrassMaterial::GrassMaterial;
    // Keeps the name for the test to compare, a null one as an empty string, and reports success
    // so that a definition does not fail for want of a texture file.
    int SetTextureByName(int, Qov::ResourceDatabase*, const char* name, int32_t) override
    {
        texture = name ? name : "";
        return kTextureDone;
    }
    std::string texture;

protected:
    ~TestGrassMaterial() override = default;
};

// An application whose level ambient a test can set freely. A test that installs one in
// GrassMaterial must take it out again before this object ends.
struct AmbientApplication : RenderTest::TestApplication {
    Qov::Vector4 levelAmbient{0.0f, 0.0f, 0.0f, 0.0f};
    bool GetBillboardAmbient(Qov::Vector4& colour) const override
    {
        colour = levelAmbient;
        return true;
    }
};

// Keeps the wind switch as the test found it.
struct WindSwitch {
    // g_grassWind is global, so the destructor puts the old value back even when a failed ASSERT
    // leaves the test early.
    explicit WindSwitch(uint8_t on) : saved(g_grassWind) { g_grassWind = on; }
    ~WindSwitch() { g_grassWind = saved; }
    uint8_t saved;
};

// Copies the float in the machine's own byte order, which agrees with PutWord's order on a
// little-endian machine.
void PutFloat(std::string& bytes, float f)
{
    char b[4];
    std::memcpy(b, &f, 4);
    bytes.append(b, 4);
}

// Writes the lowest byte first: 0x80000000 becomes 00 00 00 80.
void PutWord(std::string& bytes, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char(w >> (8 * i)));
}

// One "GEOM" block of white-blue vertices (weight 1) at the points.
std::string Block(const std::vector<Qov::Vector3>& points, float blue = 0.0f)
{
    // The block is a tag, a zero word, the vertex count and then seven floats for each vertex, 12
    // + 28 n bytes in all, so one triangle takes 96.
    std::string bytes = "GEOM";
    PutWord(bytes, 0);
    PutWord(bytes, uint32_t(points.size()));
    for (const Qov::Vector3& p : points) {
        for (float f : {p.x, p.y, p.z, 0.0f, 1.0f, blue, 1.0f})
            PutFloat(bytes, f);
    }
    return bytes;
}

// The right triangle with legs a and b in the plane z = 0 at the offset.
std::vector<Qov::Vector3> Right(float a, float b, Qov::Vector3 at = {0, 0, 0})
{
    // The area is a x b / 2. Right(100, 101) has 5050, which at a density of 0.01 is 50.5 and
    // gives 50 blades; the half left over keeps rounding errors from changing the count.
    return {at, Qov::Vector3(at.x + a, at.y, at.z), Qov::Vector3(at.x, at.y + b, at.z)};
}

// Gives each test its own folder, stage, level and pair of programs. The usual order is
// ListMaterial, Define, Write and then Add, because Add is the call that reads the definition and
// the source and needs the material to be listed by then.
class GrassFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the path, so two tests do not share files, and what an
        // aborted run left behind is removed first.
        folder = ::testing::TempDir() + "grass-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "/Models");
        std::filesystem::create_directories(folder + "/Objects");
        // A folder, not an archive: the trailing separator.
        Qov::File::SetSubst("GrassTest", (folder + "/").c_str(), true);
        stage = std::make_unique<RenderTest::Stage>();
        stage->application.renderKernel = stage->kernel.get();
        ASSERT_TRUE(stage->Start());
        level = std::make_unique<Level>(&stage->application);
        grass = level->grassManager.get();
        grass->Seed(7);
        // Two separate programs let a test see which of them received the constants: wind while
        // the grass sways, still otherwise.
        wind = new GrassProgram();
        still = new GrassProgram();
    }
    void TearDown() override
    {
        // The level goes first, since its manager and patches use the material and the kernel. The
        // programs follow the material that was built on them, and the stage with its kernel comes
        // last.
        level.reset();
        if (material)
            material->Release();
        wind->Release();
        still->Release();
        stage.reset();
        std::filesystem::remove_all(folder);
    }

    void Write(const std::string& name, const std::string& text)
    {
        // Binary mode keeps line-end translation out of the geometry blocks. The temporary stream
        // closes at the end of the statement, so the file is complete when Add reads it.
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }
    // The level's grass material, listed before the first definition names it.
    TestGrassMaterial* ListMaterial()
    {
        Qov::MaterialManager* manager = stage->kernel->GetMaterialManager();
        char name[64];
        // This must match the name the manager forms for "m.grass" in the definition. The instance
        // number in eight hex digits keeps the levels apart: number 3 gives
        // "grass00000003_m.grass".
        std::snprintf(name, sizeof name, "grass%08x_m.grass", grass->GetInstanceNumber());
        // Replaces the pointer without releasing it, so a test that lists a second material has to
        // release the first one beforehand.
        material = new TestGrassMaterial(manager, nullptr, wind, still);
        material->SetNames(Qov::PooledString(name), Qov::PooledString(name), Qov::PooledString("grass"));
        manager->AddMaterial(material);
        return material;
    }
    // A definition with the keys given after the required ones.
    void Define(const std::string& keys, const char* name = "Objects/test.grass")
    {
        Write(name, "version 1.0\nMaterial = \"m.grass\";\nTexture = \"grass.tga\";\n" + keys);
    }
    // A level of its own, its material listed and its definition given the keys: only the first definition of a
    // level is read.
    void FreshLevel(const std::string& keys)
    {
        level = std::make_unique<Level>(&stage->application);
        // The old pointer belonged to the level that has just been destroyed, so it is fetched
        // again.
        grass = level->grassManager.get();
        if (material)
            material->Release();
        material = nullptr;
        ListMaterial();
        Define(keys);
    }
    bool Add(const char* source, const char* definition = "Objects/test.grass", Qov::Vector3 at = {0, 0, 0})
    {
        // Both paths are relative to the "GrassTest" substitution made in SetUp. The result says
        // whether the files could be read, not whether any grass grew.
        return grass->AddGrass("GrassTest", source, definition, at, Qov::Quaternion());
    }
    size_t PatchCount() const { return grass->GetPatches().size(); }

    std::string folder;
    std::unique_ptr<RenderTest::Stage> stage;
    std::unique_ptr<Level> level;
    GrassManager* grass = nullptr;
    GrassProgram* wind = nullptr;
    GrassProgram* still = nullptr;
    TestGrassMaterial* material = nullptr;
};

// A grass scene of one mesh whose faces are the triangles with one colour for all corners.
std::string SceneFile(const std::vector<std::vector<Qov::Vector3>>& triangles, const std::array<float, 3>& colour,
                      bool withColours = true, const std::string& faceIndices = "")
{
    // Every corner gets a position of its own, numbered in order, so two triangles use the indices
    // 0 to 5. Without colours both the Diffuse values and their indices are left out, and
    // faceIndices, when given, replaces the position indices so that a test can supply bad ones.
    std::string text = "version 1.0\nScenes\n{\nScene\n{\nNode(Geometry)\n{\nMesh\n{\nSoup\n{\nVertices\n{\nPosition\n{\n";
    std::string indices;
    int n = 0;
    for (const auto& t : triangles)
        for (const Qov::Vector3& p : t) {
            char line[128];
            std::snprintf(line, sizeof line, "p = %g, %g, %g;\n", double(p.x), double(p.y), double(p.z));
            text += line;
            indices += (n ? ", " : "") + std::to_string(n);
            ++n;
        }
    text += "}\n";
    char c[128];
    std::snprintf(c, sizeof c, "Diffuse\n{\nc = %g, %g, %g;\n}\n", double(colour[0]), double(colour[1]),
                  double(colour[2]));
    if (withColours)
        text += c;
    text += "}\nFaces\n{\nNumFaces = " + std::to_string(triangles.size()) + ";\nPosition = " +
            (faceIndices.empty() ? indices : faceIndices) + ";\n";
    // There is a single colour, so the colour index of each corner is 0.
    std::string zeros;
    for (int i = 0; i < n; ++i)
        zeros += i ? ", 0" : "0";
    if (withColours)
        text += "Diffuse = " + zeros + ";\n";
    text += "}\n}\n}\n}\n}\n}\n";
    return text;
}

} // namespace

// ---- placement ----

TEST_F(GrassFixture, BladesFollowAreaTimesDensityWithinBothBudgets)
{
    ListMaterial();
    Define("GrassDensity = 0.01;\nMaxGrassPerPolygon = 100;\n");
    // Area 5050 x 0.01: 50 blades, one patch.
    Write("Models/right.geom", Block(Right(100, 101)));
    ASSERT_TRUE(Add("Models/right.geom"));
    ASSERT_EQ(PatchCount(), 1u);
    EXPECT_EQ(grass->GetPatches()[0].blades, 50u);
    // Area 40 x 0.01 below one blade: no blade, no patch, and still read.
    Write("Models/small.geom", Block(Right(8, 10)));
    EXPECT_TRUE(Add("Models/small.geom"));
    EXPECT_EQ(PatchCount(), 1u);
}

TEST_F(GrassFixture, TheTriangleThatReachesThePatchLimitGetsOnlyTheRest)
{
    ListMaterial();
    // By area each triangle would get 50 blades, so the limit of 10 decides, and the patch limit
    // of 25 cuts the third triangle to 5.
    Define("GrassDensity = 0.01;\nMaxGrassPerPolygon = 10;\nMaxGrassPerChunk = 25;\n");
    std::vector<Qov::Vector3> four;
    // The triangles start at x = 0, 200, 400 and 600 and are 100 wide. The gaps between them let
    // the bounds 350 and 500 below tell which triangle a blade stands on.
    for (int i = 0; i < 4; ++i)
        for (const Qov::Vector3& p : Right(100, 101, Qov::Vector3(float(200 * i), 0, 0)))
            four.push_back(p);
    Write("Models/four.geom", Block(four));
    ASSERT_TRUE(Add("Models/four.geom"));
    ASSERT_EQ(PatchCount(), 1u);
    // 10 + 10 + 5, the fourth none: every blade lies on one of the first three triangles.
    EXPECT_EQ(grass->GetPatches()[0].blades, 25u);
    int third = 0;
    for (const GrassBlade& b : grass->GetLastBlades()) {
        const float x = (b.left.x + b.right.x) / 2;
        EXPECT_LT(x, 500.0f);
        third += x > 350.0f;
    }
    EXPECT_EQ(third, 5);
}

TEST_F(GrassFixture, FaceColoursChooseWhereGrassGrowsAndHowTall)
{
    ListMaterial();
    Define("GrassDensity = 0.01;\nMaxGrassPerPolygon = 100;\n");
    // White grows nothing, and neither does a green of 0.005. The two heights fit 0.99 - 0.33 x
    // blue: with a blue of 0.5 that is 0.99 - 0.165 = 0.825.
    const struct {
        std::array<float, 3> colour;
        size_t blades;
        float scale;
    } cases[] = {{{1, 1, 1}, 0, 0}, {{0, 1, 0}, 50, 0.99f}, {{0, 1, 0.5f}, 50, 0.825f}, {{0, 0.005f, 0}, 0, 0}};
    int i = 0;
    for (const auto& c : cases) {
        const std::string name = "Models/s" + std::to_string(i++) + ".scenetxt";
        Write(name, SceneFile({Right(100, 101)}, c.colour));
        // Patches of earlier rows stay in the manager, so the difference is checked and not the
        // total.
        const size_t before = PatchCount();
        ASSERT_TRUE(Add(name.c_str())) << name;
        EXPECT_EQ(PatchCount() - before, c.blades ? 1u : 0u) << name;
        if (!c.blades)
            continue;
        EXPECT_EQ(grass->GetLastBlades().size(), c.blades);
        for (const GrassBlade& b : grass->GetLastBlades())
            EXPECT_NEAR(b.scale, c.scale, 1e-5f) << name;
    }
}

TEST_F(GrassFixture, BladesTurnToFaceTheViewPointWithinTheRotateLimit)
{
    ListMaterial();
    for (float limit : {0.0f, 20.0f}) {
        SCOPED_TRACE(limit);
        // A level reads one definition only, so the second limit needs a new level and with it a
        // newly listed material.
        level = std::make_unique<Level>(&stage->application);
        grass = level->grassManager.get();
        grass->Seed(3);
        if (material)
            material->Release();
        material = nullptr;
        ListMaterial();
        Define("GrassDensity = 0.01;\nMaxGrassPerPolygon = 100;\nViewPoint = -30, 40;\nRotateLimit = " +
               std::to_string(limit) + ";\n");
        Write("Models/right.geom", Block(Right(100, 101)));
        ASSERT_TRUE(Add("Models/right.geom", "Objects/test.grass", Qov::Vector3(10, 20, 3)));
        ASSERT_FALSE(grass->GetLastBlades().empty());
        for (const GrassBlade& b : grass->GetLastBlades()) {
            const Qov::Vector3 base = b.right - b.left;
            const Qov::Vector3 mid((b.left.x + b.right.x) / 2, (b.left.y + b.right.y) / 2, b.left.z);
            // The view point is (-30, 40), so the way from it to the blade is (x + 30, y - 40).
            // Height plays no part.
            const Qov::Vector3 toView(mid.x + 30.0f, mid.y - 40.0f, 0.0f);
            // The angle between the base line and the perpendicular of the way to the view point.
            const float cosine = std::fabs(base.x * toView.x + base.y * toView.y) /
                                 (std::hypot(base.x, base.y) * std::hypot(toView.x, toView.y));
            // A blade that faces the view point has its base at a right angle to the way there, a
            // cosine of 0, so the arcsine is the angle by which it is turned away; 20 degrees are
            // 0.349. The min keeps a rounding error above 1 from making the arcsine NaN.
            EXPECT_LE(std::asin(std::min(cosine, 1.0f)), limit * kPi / 180.0f + 1e-3f);
            // The triangle lies in the plane z = 0, so the blades stand at the height of the place
            // given to Add.
            EXPECT_FLOAT_EQ(b.left.z, 3.0f);
            EXPECT_NEAR(std::hypot(base.x, base.y), b.scale, 1e-4f); // size 1
        }
    }
}

TEST_F(GrassFixture, TheFieldCircleGrowsAroundEveryPatch)
{
    ListMaterial();
    Define("GrassDensity = 0.01;\nMaxGrassPerPolygon = 100;\n");
    Write("Models/right.geom", Block(Right(100, 101)));
    ASSERT_TRUE(Add("Models/right.geom"));
    // The pointer leads to the manager's live circle of x, y and radius, which later calls to Add
    // change. The first state is therefore copied.
    const float* field = grass->GetFieldCircle();
    const std::array<float, 3> first = {field[0], field[1], field[2]};
    EXPECT_GT(first[2], 0.0f);
    // A patch inside the field leaves it; one far away makes the circle that holds both.
    ASSERT_TRUE(Add("Models/right.geom", "Objects/test.grass", Qov::Vector3(1, 1, 0)));
    ASSERT_TRUE(Add("Models/right.geom", "Objects/test.grass", Qov::Vector3(1000, 0, 0)));
    EXPECT_EQ(PatchCount(), 3u);
    // These are the blades of the far patch, the last one added.
    for (const GrassBlade& b : grass->GetLastBlades())
        for (const Qov::Vector3& p : {b.left, b.right})
            EXPECT_LE(std::hypot(p.x - field[0], p.y - field[1]), field[2] + 1e-2f);
    // One circle lies within another when the distance of the centres plus the inner radius is no
    // more than the outer radius.
    EXPECT_LE(std::hypot(first[0] - field[0], first[1] - field[1]) + first[2], field[2] + 1e-2f);
    // The material keeps the circle and recomputes its gust timing.
    EXPECT_EQ(material->field[2], field[2]);
    // -1 stands for timing not yet worked out; the next SetProgramConstants with the wind program
    // fills it in.
    EXPECT_EQ(material->gustStart, -1.0f);
}

TEST_F(GrassFixture, OnlyTheFirstDefinitionOfALevelCounts)
{
    ListMaterial();
    Define("GrassDensity = 0.01;\nMaxGrassPerPolygon = 100;\nWindStrength = 2, 0;\n");
    Define("GrassDensity = 0.1;\nMaxGrassPerPolygon = 1000;\n", "Objects/other.grass");
    Write("Models/right.geom", Block(Right(100, 101)));
    ASSERT_TRUE(Add("Models/right.geom"));
    ASSERT_TRUE(Add("Models/right.geom", "Objects/other.grass"));
    // This file does not exist, yet the call succeeds, because later definitions are not even
    // opened.
    ASSERT_TRUE(Add("Models/right.geom", "Objects/missing.grass"));
    ASSERT_EQ(PatchCount(), 3u);
    // With the second definition's density of 0.1 this patch would have 505 blades.
    EXPECT_EQ(grass->GetPatches()[1].blades, 50u);
    EXPECT_TRUE(grass->HasGrassMaterial());
    EXPECT_EQ(material->windStrength[0], 2.0f);
    // The folder is that of the source, Models, and not that of the definition, Objects.
    EXPECT_EQ(material->texture, "Models/grass.tga");
}

TEST_F(GrassFixture, AFailedDefinitionIsNotReadAgain)
{
    ListMaterial();
    Write("Models/right.geom", Block(Right(100, 101)));
    EXPECT_FALSE(Add("Models/right.geom", "Objects/missing.grass"));
    // Written now, and not read: the source is placed, but without a material no patch is made.
    Define("GrassDensity = 0.01;\n", "Objects/missing.grass");
    EXPECT_TRUE(Add("Models/right.geom", "Objects/missing.grass"));
    EXPECT_EQ(PatchCount(), 0u);
    EXPECT_EQ(grass->GetMaterial(), nullptr);
    // A definition without "Texture" fails as well.
    level = std::make_unique<Level>(&stage->application);
    grass = level->grassManager.get();
    Write("Objects/bare.grass", "version 1.0\nMaterial = \"m.grass\";\n");
    EXPECT_FALSE(Add("Models/right.geom", "Objects/bare.grass"));
    // The whole failure leaves one entry in the problem list.
    EXPECT_EQ(grass->GetProblems().size(), 1u);
}

TEST_F(GrassFixture, TexturePicturesAndTheirSizes)
{
    ListMaterial();
    // Sizes go to the pictures in order, so with two pictures the third size is unused, and a
    // single number serves the single picture. Of a, b and c only c is usable, and it becomes
    // picture 0.
    const struct {
        const char* keys;
        std::vector<std::array<float, 5>> expected; // u, v, width, height, size
    } cases[] = {
        {"", {{0, 1, 1, 1, 1}}},
        {"Size = 2.5;\n", {{0, 1, 1, 1, 2.5f}}},
        {"TextureOffsets { a = 0, 0, 0.5, 1; b = 0.5, 0, 0.5, 1; }\nSize = 2, 3, 4;\n",
         {{0, 0, 0.5f, 1, 2}, {0.5f, 0, 0.5f, 1, 3}}},
        // Entries short of four numbers or without width go (with a log line); none left is the default.
        {"TextureOffsets { a = 0, 0, 0, 1; b = 0.5, 0; c = 0.25, 0, 0.25, 0.5; }\n", {{0.25f, 0, 0.25f, 0.5f, 1}}},
        {"TextureOffsets { a = 0, 0, -1, 1; }\n", {{0, 1, 1, 1, 1}}},
        {"TextureOffsets { }\n", {{0, 1, 1, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        FreshLevel(c.keys);
        Write("Models/right.geom", Block(Right(100, 101)));
        ASSERT_TRUE(Add("Models/right.geom"));
        const auto& rects = grass->GetRectangles();
        ASSERT_EQ(rects.size(), c.expected.size());
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_EQ(rects[i].u, c.expected[i][0]);
            EXPECT_EQ(rects[i].v, c.expected[i][1]);
            EXPECT_EQ(rects[i].width, c.expected[i][2]);
            EXPECT_EQ(rects[i].height, c.expected[i][3]);
            EXPECT_EQ(rects[i].size, c.expected[i][4]);
        }
        // The index refers to the list that remains after bad entries were dropped. The cast turns
        // a negative index into a huge one, which fails as well.
        for (const GrassBlade& b : grass->GetLastBlades())
            EXPECT_LT(size_t(b.rectangle), rects.size());
    }
}

TEST_F(GrassFixture, BudgetsAreClampedAndBadTrianglesSkipped)
{
    ListMaterial();
    Define("GrassDensity = 1e30;\nMaxGrassPerPolygon = 7;\nMaxGrassPerChunk = 100000;\n");
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Qov::Vector3> points = Right(100, 101);
    // The second triangle has one corner at infinity and must be passed over without spoiling the
    // count of the others.
    for (const Qov::Vector3& p : {Qov::Vector3(0, 0, 0), Qov::Vector3(inf, 0, 0), Qov::Vector3(0, 1, 0)})
        points.push_back(p);
    // These corners are finite, but 1e20 x 1e20 is beyond the largest float, about 3.4e38, so the
    // area overflows. The triangle still counts and gets the full budget.
    for (const Qov::Vector3& p : Right(1e20f, 1e20f, Qov::Vector3(500, 0, 0)))
        points.push_back(p);
    Write("Models/odd.geom", Block(points));
    ASSERT_TRUE(Add("Models/odd.geom"));
    // A patch indexes its vertices with 16 bits and spends four on a blade, so more than 16384
    // blades could not be addressed, whatever number the file gives.
    EXPECT_EQ(grass->GetMaxGrassPerChunk(), GrassManager::kMaxBladesPerPatch);
    // The huge density and the huge triangle give the per-triangle budget; the infinite corner nothing.
    ASSERT_EQ(PatchCount(), 1u);
    // 7 for the first triangle, none for the second and 7 for the third.
    EXPECT_EQ(grass->GetPatches()[0].blades, 14u);
    // A negative budget places nothing rather than lowering the running total.
    level = std::make_unique<Level>(&stage->application);
    grass = level->grassManager.get();
    material->Release();
    material = nullptr;
    ListMaterial();
    Define("MaxGrassPerPolygon = -5;\nMaxGrassPerChunk = 3;\n");
    EXPECT_TRUE(Add("Models/odd.geom"));
    EXPECT_EQ(PatchCount(), 0u);
}

// ---- the sources' files ----

TEST_F(GrassFixture, GeometryBlocksAreReadWholeAndCheckedAgainstTheFile)
{
    ListMaterial();
    Define("GrassDensity = 0.01;\nMaxGrassPerPolygon = 100;\n");
    std::vector<Qov::Vector3> four = Right(100, 101);
    // Four vertices make one triangle and one left over. The extra vertex has to be read past, or
    // the next block would be looked for at the wrong place.
    four.push_back(Qov::Vector3(5, 5, 5));
    const std::string good = Block(four) + Block(Right(100, 101));
    std::string huge = Block(Right(100, 101)) + "GEOM";
    PutWord(huge, 0);
    // 0x80000000 vertices of 28 bytes come to exactly 0 when the product wraps at 32 bits, so a
    // size check done in 32 bits would find nothing missing.
    PutWord(huge, 0x80000000u);
    std::string tag = Block(Right(100, 101)) + "GEON";
    PutWord(tag, 0);
    PutWord(tag, 0);
    // patches counts what was placed before the fault: blocks ahead of a bad one keep their grass
    // although the file as a whole is reported as not read.
    const struct {
        const char* name;
        std::string bytes;
        bool read;
        size_t patches;
    } cases[] = {
        {"four-then-three", good, true, 2},
        {"cut", good.substr(0, good.size() - 10), false, 1},
        {"cut-header", good + "GEOM", false, 2},
        {"huge", huge, false, 1},
        {"tag", tag, false, 1},
        {"empty", "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("Models/") + c.name + ".geom";
        Write(name, c.bytes);
        // Both numbers grow from row to row, so each row compares differences.
        const size_t before = PatchCount(), problems = grass->GetProblems().size();
        EXPECT_EQ(Add(name.c_str()), c.read);
        EXPECT_EQ(PatchCount() - before, c.patches);
        // A file that fails adds exactly one problem, whichever way it is damaged.
        EXPECT_EQ(grass->GetProblems().size() - problems, c.read ? 0u : 1u);
    }
    EXPECT_FALSE(Add("Models/absent.geom"));
}

TEST_F(GrassFixture, SceneFilesWithoutColoursOrWithBadIndices)
{
    ListMaterial();
    Define("GrassDensity = 0.01;\nMaxGrassPerPolygon = 100;\n");
    // Without colours there is nothing to say where grass may grow, so the file is read without
    // complaint and gives no patch.
    Write("Models/plain.scenetxt", SceneFile({Right(100, 101)}, {0, 1, 0}, false));
    EXPECT_TRUE(Add("Models/plain.scenetxt"));
    EXPECT_EQ(PatchCount(), 0u);
    // The second face points past the positions: it is skipped with one line, the first is placed.
    Write("Models/bad.SCENETXT", SceneFile({Right(100, 101), Right(100, 101)}, {0, 1, 0}, true, "0, 1, 2, 3, 4, 99"));
    // The extension is matched without regard to case.
    EXPECT_TRUE(Add("Models/bad.SCENETXT"));
    ASSERT_EQ(PatchCount(), 1u);
    EXPECT_EQ(grass->GetPatches()[0].blades, 50u);
    // A single entry also means that the file without colours was not reported as a problem.
    EXPECT_EQ(grass->GetProblems().size(), 1u);
    // More faces claimed than indices given: those without indices are skipped too.
    std::string claimed = SceneFile({Right(100, 101)}, {0, 1, 0});
    // 12 is the length of "NumFaces = 1", so the claim is swapped while the three indices stay as
    // they were.
    claimed.replace(claimed.find("NumFaces = 1"), 12, "NumFaces = 1000000");
    Write("Models/claimed.scenetxt", claimed);
    EXPECT_TRUE(Add("Models/claimed.scenetxt"));
    EXPECT_EQ(PatchCount(), 2u);
    Write("Models/broken.scenetxt", "version 1.0\nScenes {\n");
    EXPECT_FALSE(Add("Models/broken.scenetxt"));
}

// A number no int32 holds in a whole-number key of the grass files is noted for the watch of the level that is
// loading, and charged to the grass file that holds it rather than to the level's.
TEST_F(GrassFixture, NumbersNoInt32HoldsAreChargedToTheGrassFileThatHoldsThem)
{
    Write("Models/field.scenetxt", SceneFile({Right(100, 101)}, {0, 1, 0}));
    std::string wide = SceneFile({Right(100, 101)}, {0, 1, 0});
    // -1.0e39 is beyond the range of a float as well as of an int32.
    wide.replace(wide.find("NumFaces = 1"), 12, "NumFaces = -1.0e39");
    Write("Models/wide.scenetxt", wide);
    // 2147483648 is one more than the largest int32, the smallest whole number that no longer
    // fits. The file column names the definition for the two budgets and the source for the face
    // count.
    const struct {
        const char* key;
        const char* definition;
        const char* source;
        const char* file;
    } cases[] = {
        {"MaxGrassPerChunk", "MaxGrassPerChunk = 1.0e30;\n", "Models/field.scenetxt", "GrassTest:Objects/test.grass"},
        {"MaxGrassPerPolygon", "MaxGrassPerPolygon = 2147483648.0;\n", "Models/field.scenetxt",
         "GrassTest:Objects/test.grass"},
        {"NumFaces", "", "Models/wide.scenetxt", "GrassTest:Models/wide.scenetxt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        FreshLevel(c.definition);
        // Has to exist before Add, since that is when the definition and the source are read.
        Qov::ConfigNarrowingWatch watch;
        // The result is left out of the test; only what the watch noted matters here.
        Add(c.source);
        EXPECT_TRUE(watch.HasFault());
        EXPECT_EQ(watch.Key(), c.key);
        EXPECT_EQ(watch.File(), c.file);
    }
}

// ---- the clock ----

TEST_F(GrassFixture, TheManagerAppliesTheClockResetAndRunsTheClockWhileGrassSways)
{
    WindSwitch on(1);
    ListMaterial();
    Define("WindStrength = 1, 0;\n");
    Write("Models/right.geom", Block(Right(100, 101)));
    ASSERT_TRUE(Add("Models/right.geom"));
    material->clock = 3.0f;
    material->gustStart = 499.5f;
    // The reset must come before the time step: the clock of 3 is replaced by the gust start 499.5
    // and then moves on by 0.25 to 499.75. In the other order it would end at 499.5.
    material->clockReset = 1;
    grass->Update(0.25f);
    EXPECT_EQ(material->clockReset, 0);
    EXPECT_FLOAT_EQ(material->clock, 499.75f);
    // With the switch off the grass does not sway, so the same call must leave the clock where it
    // is.
    g_grassWind = 0;
    grass->Update(0.25f);
    EXPECT_FLOAT_EQ(material->clock, 499.75f);
}

// ---- the material ----

TEST_F(GrassFixture, GustTimingAndTheFourConstants)
{
    WindSwitch on(1);
    ListMaterial();
    GrassMaterial& m = *material;
    m.SetWindStrength(0, 3);
    m.SetFieldCircle(5, 5, 10);
    m.SetGustFrequency(2);
    Qov::Display& display = *stage->kernel->GetDisplay();
    m.SetProgramConstants(display, *wind);
    // The front leaves (0, -10000) at 20 x 2 units a second: it reaches 9990 at 249.75 and 10010 at 250.25.
    EXPECT_FLOAT_EQ(m.gustStart, 249.75f);
    EXPECT_FLOAT_EQ(m.gustEnd, 250.25f);
    // Working out the timing asks for a clock reset, which the manager's Update then carries out.
    // The material does not move the clock itself here.
    EXPECT_EQ(m.clockReset, 1);
    m.clock = 10.0f;
    m.SetProgramConstants(display, *wind);
    // The first numbers are clock times frequency: 10 x 2 = 20 for the gust and 10 x 1 = 10 for
    // the wind. The second ones are the inverse wavelengths, still at their default of 0.05.
    const std::array<float, 4> gust = {20, 0.05f, 0.005f, 400}, windC = {10, 0.05f, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(wind->At(10)[i], gust[i]);
        EXPECT_FLOAT_EQ(wind->At(11)[i], windC[i]);
    }
    EXPECT_EQ(wind->At(12), (std::array<float, 4>{0, 3, 0, 1}));
    // The origin lies 10000 units against the direction of the wind. The strength of 3 does not
    // stretch it.
    EXPECT_EQ(wind->At(14), (std::array<float, 4>{0, -10000, 0, 1}));
    // Past the gust's end the clock goes back by whole wind periods to within one before the front arrives.
    for (float clock : {250.25f, 400.0f, 4000.0f}) {
        m.clock = clock;
        m.clockReset = 0;
        m.SetProgramConstants(display, *wind);
        // At the default wind frequency of 1 the sway repeats after 2 pi seconds.
        const float period = 2 * kPi;
        // The step back has to be a whole number of periods, or the blades would jump to another
        // phase of their sway.
        const float turns = (clock - m.gustStart) / period;
        EXPECT_EQ(m.clockReset, 1) << clock;
        // The tolerance widens with the number of turns, because float error grows with the clock:
        // 0.01 for few turns, about 0.06 for the nearly 600 turns at 4000.
        EXPECT_NEAR(turns, std::round(turns), 1e-2f * std::max(1.0f, turns / 100)) << clock;
        // The new start may lie up to one period before the front arrives at 249.75, but not after
        // it, so the field does not skip the beginning of a gust.
        EXPECT_LE(m.gustStart, 249.75f + 1e-3f) << clock;
        EXPECT_GT(m.gustStart, 249.75f - period) << clock;
    }
    // No wind: the origin is the world origin, and nothing is infinite.
    m.SetWindStrength(0, 0);
    // Marks the timing as not worked out, so that the call below computes it for a wind without
    // direction.
    m.gustStart = -1;
    m.SetProgramConstants(display, *wind);
    EXPECT_EQ(wind->At(14), (std::array<float, 4>{0, 0, 0, 1}));
    // Normalising a zero wind would divide 0 by 0, and a front with no speed would never arrive;
    // neither may reach the stored times.
    EXPECT_TRUE(std::isfinite(m.gustStart) && std::isfinite(m.gustEnd));
}

TEST_F(GrassFixture, ZeroRatesKeepTheDefaults)
{
    ListMaterial();
    GrassMaterial& m = *material;
    m.SetWindFrequency(0);
    m.SetGustFrequency(0);
    m.SetWindWavelength(0);
    // NaN is unequal to everything, so it would pass a plain test against zero; it has to be
    // turned down as well.
    m.SetGustWavelength(std::nanf(""));
    EXPECT_EQ(m.windFrequency, 1.0f);
    EXPECT_EQ(m.gustFrequency, 1.0f);
    EXPECT_EQ(m.inverseWindWavelength, 0.05f);
    EXPECT_EQ(m.inverseGustWavelength, 0.05f);
    // Wavelengths are stored inverted, 1 / 4 = 0.25, which is why a wavelength of zero has to be
    // refused.
    m.SetWindWavelength(4);
    EXPECT_EQ(m.inverseWindWavelength, 0.25f);
    // The same rule has to hold for values from a file. The wavelength of 10 is accepted and
    // replaces the 0.25 set above with 0.1.
    Define("WindFrequency = 0;\nGustWavelength = 0;\nWindWavelength = 10;\n");
    Write("Models/right.geom", Block(Right(100, 101)));
    ASSERT_TRUE(Add("Models/right.geom"));
    EXPECT_EQ(m.windFrequency, 1.0f);
    EXPECT_EQ(m.inverseGustWavelength, 0.05f);
    EXPECT_EQ(m.inverseWindWavelength, 0.1f);
}

TEST_F(GrassFixture, AmbientAddsTheLevelAmbientAndTheStillProgramGetsOnlyIt)
{
    AmbientApplication application;
    application.levelAmbient = {0.1f, 0.2f, 0.3f, 0.0f};
    // The application is shared by the whole class of materials and is a local here, so it is
    // taken out again below before the test ends.
    GrassMaterial::SetApplication(&application);
    ListMaterial();
    Qov::Display& display = *stage->kernel->GetDisplay();
    display.GetContext()->ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    material->GetDisplayMaterial().ambient = {1.0f, 0.5f, 2.0f, 1.0f};
    {
        WindSwitch off(0);
        EXPECT_EQ(material->CurrentProgram(), still);
        material->SetProgramConstants(display, *still);
    }
    GrassMaterial::SetApplication(nullptr);
    // One register written means that the still program received the ambient colour and no wind
    // constants.
    ASSERT_EQ(still->registers.size(), 1u);
    const std::array<float, 4> ambient = still->At(21);
    // The two ambients are added first and the sum is multiplied by the material's: (0.1 + 0.2) x
    // 1 = 0.3, (0.2 + 0.2) x 0.5 = 0.2 and (0.3 + 0.2) x 2 = 1.
    const std::array<float, 4> expected = {0.3f, 0.2f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(ambient[i], expected[i]);
    // Without wind the gust timing is not worked out, so no clock reset is asked for either.
    EXPECT_EQ(material->gustStart, -1.0f);
    EXPECT_EQ(material->clockReset, 0);
}

TEST_F(GrassFixture, DrawingSavesAndRestoresTheDisplayState)
{
    WindSwitch on(1);
    ListMaterial();
    material->SetAlphaMaskRef(1.7f);
    Qov::RecordingDisplay& display = *stage->kernel->Recorder();
    Qov::Display::DisplayContext& context = *display.GetContext();
    // Values of the test's own, so that putting the old state back can be told from setting some
    // fixed one.
    context.alphaFunction = 2;
    context.alphaReference = 0.25f;
    // Lighting starts out switched off, so finding it on after the draw shows that the material
    // turns it on and does not merely restore it.
    context.flagsB &= uint8_t(~Qov::Display::DisplayContext::kLighting);
    const uint8_t flagsA = context.flagsA, flagsB = context.flagsB;
    Qov::GeometryChunk* chunk = material->CreateChunk(4, 2, 6, 2, 0, nullptr);
    ASSERT_NE(chunk, nullptr);
    // Leaves only the calls of the draw itself in the log.
    display.ClearLog();
    material->DrawChunk(display, nullptr, chunk, nullptr, Qov::Matrix4());
    EXPECT_EQ(wind->enabled, 1);
    const std::vector<std::string> cull = display.CallsOf("SetCullMode");
    ASSERT_EQ(cull.size(), 2u);
    EXPECT_EQ(cull[0], "SetCullMode 0");
    EXPECT_EQ(cull[1], "SetCullMode 1");
    const std::vector<std::string> alpha = display.CallsOf("SetAlphaFunc");
    ASSERT_EQ(alpha.size(), 2u);
    EXPECT_EQ(alpha[0], "SetAlphaFunc 4 1"); // at least the reference, clamped to 1
    EXPECT_EQ(alpha[1], "SetAlphaFunc 2 0.25");
    EXPECT_EQ(context.alphaFunction, 2);
    EXPECT_EQ(context.alphaReference, 0.25f);
    EXPECT_EQ(context.flagsA, flagsA);
    // Lighting is off while grass draws and on after it, as every lit draw expects it.
    EXPECT_EQ(display.CallsOf("EnableLighting"), (std::vector<std::string>{"EnableLighting 1"}));
    EXPECT_EQ(context.flagsB, flagsB | Qov::Display::DisplayContext::kLighting);
    // With the keep-state argument the begin and end do nothing.
    display.ClearLog();
    material->BeginRender(display, nullptr, true);
    material->EndRender(display, nullptr, true);
    EXPECT_TRUE(display.calls.empty());
    chunk->Release();
}

TEST(GrassMaterialPluginTest, DisplaysWithoutProgramsDrawGrassOnetex)
{
    // A factory outside any library belongs to the test.
    struct Plugin : GrassMaterialPlugin {
        Plugin() : GrassMaterialPlugin("pluginTest", Qov::Guid{}, Qov::Guid{}) {}
        ~Plugin() override = default;
    };
    Plugin owned;
    Plugin* plugin = &owned;
    Qov::PooledString kind("grass");
    // The display may be null. The answer is then no, and the fallback name is still written over
    // the kind passed in.
    EXPECT_FALSE(plugin->IsSupported(nullptr, &kind));
    EXPECT_STREQ(kind.Text(), "onetex");
    // The null display claims vertex programs (10) but makes none.
    RenderTest::Stage stage;
    ASSERT_TRUE(stage.Start());
    // Makes sure the refusal below comes from the missing program and not from a missing
    // capability.
    ASSERT_TRUE(stage.kernel->GetDisplay()->HasCapability(10));
    // The first call left "onetex" here, so the name is set back to prove that the second call
    // writes it too.
    kind = Qov::PooledString("grass");
    EXPECT_FALSE(plugin->IsSupported(stage.kernel->GetDisplay(), &kind));
    EXPECT_STREQ(kind.Text(), "onetex");
    EXPECT_EQ(plugin->CreateMaterial(nullptr, stage.kernel.get()), nullptr);
    // Goes through the manager: a name ending in ".grass" still yields a material on such a
    // display, of the fallback kind.
    Qov::Material* made = nullptr;
    ASSERT_EQ(stage.kernel->GetMaterialManager()->GetMaterial(made, "lawn.m.grass"), Qov::kMaterialOk);
    EXPECT_STREQ(made->GetType().Text(), "onetex");
    made->Release();
}

TEST(GrassProgramTextTest, EightProgramsOnPta12WithANativeNvBodyAndACommonOne)
{
    const std::string text = GrassProgramTexts::Source();
    // With 0 as the last position rfind can match only at the very start of the text.
    EXPECT_EQ(text.rfind("version 2.0", 0), 0u);
    EXPECT_EQ(text.find("generation"), std::string::npos);
    for (int i = 0; i < GrassProgramTexts::kProgramCount; ++i)
        EXPECT_NE(text.find(std::string("program ") + GrassProgramTexts::ProgramNames()[i] + "(PTA12)"),
                  std::string::npos);
    EXPECT_LT(text.find("API_NATIVE(OpenGL_NV)"), text.find("API(common)"));
    EXPECT_NE(text.find("vertex.attrib[1]"), std::string::npos);
    EXPECT_NE(text.find("result.fogcoord"), std::string::npos);
}

// ---- patches ----

TEST_F(GrassFixture, APatchHasTwoTrianglesAndFourVerticesABlade)
{
    ListMaterial();
    // A rectangle is u, v, width, height and size, so picture 0 is a square quarter of the texture
    // each way and picture 1 is half as wide as it is high.
    std::vector<GrassTextureRect> rects = {{0.5f, 0.0f, 0.25f, 0.25f, 2.0f}, {0.0f, 0.0f, 0.5f, 1.0f, 1.0f}};
    std::vector<GrassBlade> blades = {{Qov::Vector3(0, 0, 1), Qov::Vector3(1, 0, 1), 0, 0.5f},
                                      {Qov::Vector3(5, 5, 0), Qov::Vector3(5, 6, 0), 1, 1.0f}};
    Qov::RandomGenerator random;
    random.Seed(1);
    auto* patch = new GrassObject();
    // The patch finds its material by name through the kernel, so the material has to be listed
    // before this call.
    ASSERT_TRUE(patch->Build(stage->kernel.get(), material->GetDecoratedName().Text(), Qov::Vector3(2, 2, 0), blades,
                             rects, random));
    EXPECT_TRUE(patch->HasSway());
    Qov::GeometryChunk* chunk = patch->GetChunk();
    ASSERT_EQ(chunk->GetVertexCount(), 8u);
    EXPECT_EQ(chunk->GetPrimitiveCount(), 4u);
    auto* records = reinterpret_cast<const Qov::PackedVertexPTA12*>(
        chunk->GetComponent(Qov::kVcPosition).data);
    const uint16_t* indices = chunk->GetIndices();
    // Each blade is two triangles that share the diagonal from vertex 0 to 2. The second blade
    // repeats the pattern with 4 added.
    const std::vector<uint16_t> expected = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 12), expected);
    // Square picture of size 2 at scale 0.5: a square blade of side 1, standing on its base.
    EXPECT_FLOAT_EQ(records[2].position[2], 2.0f);
    // Vertex 3 stands above vertex 0, so the top of the blade keeps the x of its base.
    EXPECT_FLOAT_EQ(records[3].position[0], 0.0f);
    // Picture 1 is twice as tall as wide: a blade of width 1 and height 2.
    EXPECT_FLOAT_EQ(records[6].position[2], 2.0f);
    // Vertices 0 and 1 are the base and take the picture's edge at v + height = 0.25, and the top
    // takes v = 0. Across, u runs from 0.5 to 0.5 + 0.25 = 0.75.
    const float uv[4][2] = {{0.5f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.0f}, {0.5f, 0.0f}};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(records[j].uv[0], uv[j][0]);
        EXPECT_EQ(records[j].uv[1], uv[j][1]);
    }
    // The phase is random but the same for the four vertices of a blade; with different ones the
    // blade would be torn out of shape as it sways.
    for (int k = 0; k < 2; ++k) {
        const float phase = records[4 * k].attribute[1];
        EXPECT_GE(phase, -kPi);
        EXPECT_LT(phase, kPi);
        const float scale = blades[size_t(k)].scale;
        // A sway of 0 pins the two base vertices to the ground, and the two at the top move in
        // proportion to the blade's scale.
        const float sway[4] = {0, 0, scale, scale};
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(records[4 * k + j].attribute[0], sway[j]);
            EXPECT_EQ(records[4 * k + j].attribute[1], phase);
        }
    }
    // The face records are the blades' horizontal normals.
    const float* faces = chunk->GetFaceNormals();
    // The base of blade 0 runs along x, so its normal lies along y, with either sign.
    EXPECT_FLOAT_EQ(std::fabs(faces[1]), 1.0f);
    EXPECT_FLOAT_EQ(faces[2], 0.0f);
    // A blade has two faces of three floats each, so blade 1 begins at float 6. Its base runs
    // along y and its normal along x.
    EXPECT_FLOAT_EQ(std::fabs(faces[6 + 0]), 1.0f);
    // Bounds: the box of the vertices, the sphere around it.
    const Qov::Sphere& sphere = patch->GetBoundingSphere();
    EXPECT_EQ(patch->GetBoxMin(), Qov::Vector3(0, 0, 0));
    EXPECT_EQ(patch->GetBoxMax(), Qov::Vector3(5, 6, 2));
    EXPECT_FLOAT_EQ(sphere.m_radius, 0.5f * std::sqrt(25.0f + 36.0f + 4.0f));
    // The horizontal radius leaves out the height of 2: about 3.91 against 4.03 for the full
    // sphere.
    EXPECT_FLOAT_EQ(sphere.m_horizontalRadius, 0.5f * std::sqrt(25.0f + 36.0f));
    // The centre is the middle of the box and not the (2, 2, 0) given to Build.
    EXPECT_NEAR(sphere.m_centre.x, 2.5f, 1e-5f);
    EXPECT_NEAR(sphere.m_centre.y, 3.0f, 1e-5f);
    patch->Release();
}

TEST(GrassPatchTest, PatchesBehindOnePlaneAreCulledAndTheFallbackDrawsWithTheView)
{
    RenderTest::PrimStage prims;
    Qov::RandomGenerator random;
    random.Seed(1);
    Qov::MaterialManager* manager = prims.kernel->GetMaterialManager();
    const char* name = "patchTest.m.grass";
    auto* wind = new GrassProgram();
    auto* still = new GrassProgram();
    auto* own = new TestGrassMaterial(manager, nullptr, wind, still);
    own->SetNames(Qov::PooledString(name), Qov::PooledString(name), Qov::PooledString("grass"));
    manager->AddMaterial(own);
    // One blade from a to b (vertices in world space), the node at the centre.
    auto build = [&](const char* material, Qov::Vector3 a, Qov::Vector3 b) {
        // The caller receives the patch's reference and has to release it, as the loop at the end
        // does.
        auto* patch = new GrassObject();
        const Qov::Vector3 centre((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
        EXPECT_TRUE(patch->Build(prims.kernel.get(), material, centre, {{a, b, 0, 1.0f}}, {GrassTextureRect{}}, random));
        return patch;
    };
    // The camera at (0, -40, 0) looks along +y.
    GrassObject* inside = build(name, Qov::Vector3(-1, 0, 0), Qov::Vector3(1, 0, 0));
    GrassObject* behind = build(name, Qov::Vector3(-1, -100, 0), Qov::Vector3(1, -100, 0));
    // One end of this blade is behind the camera and the other in front of it, so no single plane
    // has the whole patch on its outer side and it must be kept.
    GrassObject* cutting = build(name, Qov::Vector3(0, -100, 0), Qov::Vector3(0, 20, 0));
    EXPECT_TRUE(inside->IsInView(prims.viewport));
    EXPECT_FALSE(behind->IsInView(prims.viewport));
    EXPECT_TRUE(cutting->IsInView(prims.viewport));
    // Collects what a patch queues, so the matrix that goes with it can be examined.
    struct Capture : Qov::ViewPort {
        using ViewPort::ViewPort;
        void AddItem(const Qov::RenderItem& item) override { items.push_back(item); }
        std::vector<Qov::RenderItem> items;
    };
    auto* capture = new Capture(prims.camera); // a layer of the kernel, which deletes it
    Qov::Matrix4 composed;
    // A mark that the camera's view matrix does not carry, so the two matrices can be told apart.
    composed.m[12] = 99.0f;
    // The grass material's patch is queued with the composed matrix.
    inside->Render(capture, composed);
    ASSERT_EQ(capture->items.size(), 1u);
    EXPECT_EQ(capture->items[0].world.m[12], 99.0f);
    // Without the grass program ("onetex"): no sway attribute, queued with the camera's view matrix.
    GrassObject* plain = build("plain.m.onetex", Qov::Vector3(-1, 0, 0), Qov::Vector3(1, 0, 0));
    // The sway attribute depends on the material in use, and "onetex" has no place for it.
    EXPECT_FALSE(plain->HasSway());
    capture->items.clear();
    plain->Render(capture, composed);
    ASSERT_EQ(capture->items.size(), 1u);
    // All sixteen numbers must be those of the view, so the 99 passed in with the composed matrix
    // must not come through.
    const Qov::Matrix4 view = capture->GetViewMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(capture->items[0].world.m[i], view.m[i]);
    // The patches go first because they draw with the material, then the material, and then the
    // programs it was built on.
    for (GrassObject* p : {inside, behind, cutting, plain})
        p->Release();
    own->Release();
    wind->Release();
    still->Release();
}
