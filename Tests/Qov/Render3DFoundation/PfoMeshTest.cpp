// The "pfo" reader: axes, normals and texture seams as the scenery models need them, and damaged files failing
// with a fault instead of reading past their end or handing out indices beyond the vertices.
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DFoundation/CLIndexedMeshInstance.h"
#include "Qov/Render3DFoundation/PfoMesh.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace Qov::PluginRegistration
{
    // The instance tests load materials of this kind, so PfoPlugins calls this registration with
    // the matching plugin entry.
    void RegisterOneTextureMaterial(const PluginEntry& entry);
}

namespace
{
    // One triangle corner as the file stores it: a vertex index with texture coordinates of its
    // own. Two corners may name the same vertex with different coordinates, and that is what makes
    // a seam.
    struct PfoCorner
    {
        int32_t index;
        float u, v;
    };

    // A file in the format's own axes (y up), field by field, little-endian.
    class PfoBytes
    {
    public:
        // Writes the lowest byte first whatever the host's byte order: 0x10000 becomes the bytes
        // 0, 0, 1, 0. The cast to unsigned gives negative values their two's complement pattern,
        // so -1 becomes four 0xFF bytes.
        PfoBytes& Int(int32_t value)
        {
            for (int k = 0; k < 4; ++k)
                bytes.push_back(uint8_t(uint32_t(value) >> (8 * k)));
            return *this;
        }
        // Copies the bit pattern and passes it to Int, so floats and integers share one byte
        // order.
        PfoBytes& Float(float value)
        {
            int32_t bits;
            std::memcpy(&bits, &value, 4);
            return Int(bits);
        }
        // Lays out the vertex count, 12 bytes per position, the triangle count, then 12 bytes of
        // indices and 24 of coordinates per triangle. Three vertices and one triangle take 4 + 36
        // + 4 + 12 + 24 = 80 bytes. Nothing is checked here, so tests can also write indices that
        // no valid file has.
        static std::vector<uint8_t> Make(const std::vector<Vector3>& positions,
                                         const std::vector<std::vector<PfoCorner>>& triangles)
        {
            PfoBytes b;
            b.Int(int32_t(positions.size()));
            for (const Vector3& p : positions)
                b.Float(p.x).Float(p.y).Float(p.z);
            b.Int(int32_t(triangles.size()));
            for (const auto& t : triangles)
                for (const PfoCorner& c : t)
                    b.Int(c.index);
            // A second pass over the triangles, because the coordinates follow the indices of all
            // triangles instead of being interleaved with them.
            for (const auto& t : triangles)
                for (const PfoCorner& c : t)
                    b.Float(c.u).Float(c.v);
            return b.bytes;
        }
        std::vector<uint8_t> bytes;
    };

    bool Read(const std::vector<uint8_t>& bytes, PfoMesh& mesh, std::string& fault)
    {
        return ReadPfoMesh(bytes.data(), bytes.size(), mesh, fault);
    }

    // The tolerance is absolute, so a component of 1e-22 counts as 0. A NaN fails the comparison.
    void ExpectVector(const Vector3& v, float x, float y, float z)
    {
        EXPECT_NEAR(v.x, x, 1e-6f);
        EXPECT_NEAR(v.y, y, 1e-6f);
        EXPECT_NEAR(v.z, z, 1e-6f);
    }
}

TEST(PfoMesh, FileAxesBecomeSceneAxesAndNormalsAreSummed)
{
    // Two triangles flat in the file's x-z plane (its floor), facing the file's +y: the scene's +z. The shared
    // corners sum (0, 0, 2) before normalising; vertex 4 is in no triangle.
    const std::vector<Vector3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {1, 0, -1}, {5, 6, 7}};
    const auto bytes = PfoBytes::Make(positions, {{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}, {{1, 1, 0}, {3, 1, 1}, {2, 0, 1}}});
    PfoMesh mesh;
    std::string fault;
    ASSERT_TRUE(Read(bytes, mesh, fault)) << fault;
    ASSERT_EQ(mesh.vertices.size(), 5u);
    ASSERT_EQ(mesh.GetTriangleCount(), 2u);
    // The scene takes (x, -z, y) of the file: (0, 0, -1) becomes (0, 1, 0), and (5, 6, 7) becomes
    // (5, -7, 6).
    ExpectVector(mesh.vertices[2].position, 0, 1, 0);
    ExpectVector(mesh.vertices[4].position, 5, -7, 6);
    ExpectVector(mesh.faceNormals[0], 0, 0, 1);
    ExpectVector(mesh.faceNormals[1], 0, 0, 1);
    for (int v : {0, 1, 2, 3})
        ExpectVector(mesh.vertices[v].normal, 0, 0, 1);
    // A vertex that no triangle uses has nothing to sum: its normal stays zero instead of becoming
    // NaN, and its coordinates keep the marker -1.
    ExpectVector(mesh.vertices[4].normal, 0, 0, 0);
    EXPECT_EQ(mesh.vertices[4].u, -1.0f);
    EXPECT_EQ(mesh.vertices[4].v, -1.0f);
    EXPECT_EQ(mesh.vertices[3].u, 1.0f);
    EXPECT_EQ(mesh.vertices[3].v, 1.0f);
    Vector3 low, high;
    mesh.GetBounds(low, high);
    // The unused vertex 4 counts towards the bounds: it alone gives the low y of -7 and the high x
    // and z of 5 and 6, while the high y of 1 comes from vertices 2 and 3.
    ExpectVector(low, 0, -7, 0);
    ExpectVector(high, 5, 1, 6);
}

TEST(PfoMesh, SeamsSplitVerticesOncePerCoordinates)
{
    const std::vector<Vector3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Vertex 1 is (1, 0) in the first triangle, (0.5, 0.5) in the second (a copy), then each again in the third
    // and fourth: both reuse what is there.
    const auto bytes = PfoBytes::Make(positions, {{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}},
                                                  {{1, 0.5f, 0.5f}, {3, 1, 1}, {2, 0, 1}},
                                                  {{1, 1, 0}, {3, 1, 1}, {2, 0, 1}},
                                                  {{1, 0.5f, 0.5f}, {3, 1, 1}, {2, 0, 1}}});
    PfoMesh mesh;
    std::string fault;
    ASSERT_TRUE(Read(bytes, mesh, fault)) << fault;
    // Four vertices from the file and one copy, appended at index 4 so that the file's own indices
    // stay valid.
    ASSERT_EQ(mesh.vertices.size(), 5u);
    EXPECT_EQ(mesh.indices[0 * 3], 0);
    EXPECT_EQ(mesh.indices[0 * 3 + 1], 1);
    EXPECT_EQ(mesh.indices[1 * 3], 4);
    EXPECT_EQ(mesh.indices[2 * 3], 1);
    EXPECT_EQ(mesh.indices[3 * 3], 4);
    const PfoVertex& copy = mesh.vertices[4];
    // The copy differs from vertex 1 in its coordinates only; an equal normal keeps the lighting
    // continuous across the seam.
    EXPECT_TRUE(copy.position == mesh.vertices[1].position);
    EXPECT_TRUE(copy.normal == mesh.vertices[1].normal);
    EXPECT_EQ(copy.u, 0.5f);
    EXPECT_EQ(copy.v, 0.5f);
}

TEST(PfoMesh, HighBitsOfCornerIndicesAreIgnored)
{
    // Only the low 16 bits select the vertex: 0x10000 gives 0 and 0x7FFF0001 gives 1. Range
    // checking has to come after the masking, or these corners would be refused.
    const auto bytes = PfoBytes::Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                      {{{0x10000, 0, 0}, {0x7FFF0001, 1, 0}, {2, 0, 1}}});
    PfoMesh mesh;
    std::string fault;
    ASSERT_TRUE(Read(bytes, mesh, fault)) << fault;
    EXPECT_EQ(mesh.indices[0], 0);
    EXPECT_EQ(mesh.indices[1], 1);
}

TEST(PfoMesh, DegenerateTriangleAddsNothingToNormals)
{
    // Triangle 1 has two equal corners: its cross product is zero.
    const auto bytes = PfoBytes::Make({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}},
                                      {{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}}});
    // The zero cross product must not be divided by its zero length: the resulting NaN would
    // spread through the sums into the corners shared with triangle 0.
    PfoMesh mesh;
    std::string fault;
    ASSERT_TRUE(Read(bytes, mesh, fault)) << fault;
    ExpectVector(mesh.faceNormals[1], 0, 0, 0);
    for (const PfoVertex& v : mesh.vertices)
    {
        EXPECT_FALSE(std::isnan(v.normal.x) || std::isnan(v.normal.y) || std::isnan(v.normal.z));
        ExpectVector(v.normal, 0, 0, 1);
    }
}

// Cross products and normal sums far from length 1 still give unit normals: the squares of their components
// vanish, lose their precision as denormals or overflow long before the vectors themselves do.
TEST(PfoMesh, NormalsOfTinyAndHugeVectorsAreUnit)
{
    const float r = std::sqrt(0.5f);
    // Inputs are in the file's axes and expected normals in the scene's, so each case also passes
    // through the axis change.
    struct Case
    {
        const char* name;
        std::vector<Vector3> positions; // in the file's axes
        std::vector<std::vector<PfoCorner>> triangles;
        std::vector<Vector3> faceNormals, vertexNormals; // in the scene's
    };
    const std::vector<std::vector<PfoCorner>> one = {{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}};
    // A right triangle with legs of length s, whose cross product has length s * s and points
    // along the scene's +z.
    const auto square = [](float s) { return std::vector<Vector3>{{0, 0, 0}, {s, 0, 0}, {0, 0, -s}}; };
    // With s = 1e-15 the cross product is 1e-30 and its square, 1e-60, is below the smallest
    // float. With 1e12 it is 1e24, whose square passes the float maximum of about 3.4e38. With
    // 1e20 the product 1e40 itself overflows, no direction is left, and the expected normal is
    // zero. The denormal case gives (1e-22, 1e-22, 0), with squares near 1e-44.
    const Case cases[] = {
        {"a plain triangle", square(1), one, {{0, 0, 1}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
        {"a cross product whose squares underflow to zero", square(1e-15f), one, {{0, 0, 1}},
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
        {"a cross product whose squares are denormal", {{0, 0, 0}, {0, 1e-11f, 0}, {1e-11f, 0, 1e-11f}}, one,
         {{r, r, 0}}, {{r, r, 0}, {r, r, 0}, {r, r, 0}}},
        {"a cross product whose squares overflow", square(1e12f), one, {{0, 0, 1}},
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
        {"a cross product past the float range", square(1e20f), one, {{0, 0, 0}},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        // Facing up and (nearly) down: vertices 0 and 2, in both, sum to (1e-22, 0, 0).
        {"face normals that nearly cancel at a corner", {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {1, 1e-22f, 0}},
         {{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}, {{0, 0, 0}, {2, 0, 1}, {3, 1, 1}}},
         {{0, 0, 1}, {1e-22f, 0, -1}},
         {{1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1e-22f, 0, -1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PfoMesh mesh;
        std::string fault;
        ASSERT_TRUE(Read(PfoBytes::Make(c.positions, c.triangles), mesh, fault)) << fault;
        // These two counts must be fatal when wrong, since the loops below index the mesh by the
        // size of the expected lists. The vertex count also shows that no seam copy was made.
        ASSERT_EQ(mesh.GetTriangleCount(), c.faceNormals.size());
        ASSERT_EQ(mesh.vertices.size(), c.vertexNormals.size());
        for (size_t t = 0; t < c.faceNormals.size(); ++t)
            ExpectVector(mesh.faceNormals[t], c.faceNormals[t].x, c.faceNormals[t].y, c.faceNormals[t].z);
        for (size_t v = 0; v < c.vertexNormals.size(); ++v)
            ExpectVector(mesh.vertices[v].normal, c.vertexNormals[v].x, c.vertexNormals[v].y, c.vertexNormals[v].z);
    }
}

TEST(PfoMesh, DamagedFilesFail)
{
    // 80 bytes in all; the cuts below are measured from its start or end.
    const auto good = PfoBytes::Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}});
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // Twenty bytes hold the count, one whole position and a third of the next one.
    cases.push_back({"cut in the positions", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
    cases.push_back({"no triangle count", std::vector<uint8_t>(good.begin(), good.begin() + 4 + 36)});
    cases.push_back({"cut in the coordinates", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    {
        // Counts whose byte sizes wrap in 32 bits.
        PfoBytes b;
        // At 12 bytes a position, 0x40000000 vertices need 0x300000000 bytes, which is 0 in 32
        // bits: a wrapped size would seem to fit in an empty remainder.
        b.Int(0x40000000);
        cases.push_back({"huge vertex count", b.bytes});
        std::vector<uint8_t> t(good.begin(), good.begin() + 4 + 36);
        PfoBytes c;
        // At 36 bytes a triangle, this count needs 8 * 2^32 + 4 bytes, which wraps to 4. The 64
        // bytes appended below would satisfy such a wrapped size, so only a wider calculation
        // refuses the file.
        c.Int(0x38E38E39);
        t.insert(t.end(), c.bytes.begin(), c.bytes.end());
        t.resize(t.size() + 64);
        cases.push_back({"huge triangle count", t});
    }
    {
        PfoBytes b;
        b.Int(-1);
        cases.push_back({"negative vertex count", b.bytes});
    }
    // Index 3 is the first one beyond three vertices, which tests the exact edge of the range.
    cases.push_back({"index past the vertices",
                     PfoBytes::Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 0, 0}, {3, 1, 0}, {2, 0, 1}}})});
    // Masking leaves 0xFFFF, or 65535, which is still beyond the three vertices. The negative
    // index below has the same low bits.
    cases.push_back({"low bits past the vertices",
                     PfoBytes::Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 0, 0}, {0x1FFFF, 1, 0}, {2, 0, 1}}})});
    cases.push_back({"negative index", PfoBytes::Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{-1, 0, 0}, {1, 1, 0}, {2, 0, 1}}})});
    for (const Case& c : cases)
    {
        PfoMesh mesh;
        std::string fault;
        EXPECT_FALSE(Read(c.bytes, mesh, fault)) << c.name;
        EXPECT_FALSE(fault.empty()) << c.name;
        // A failed read hands out no partial mesh, even where the damage lies behind positions
        // that were complete.
        EXPECT_TRUE(mesh.vertices.empty() && mesh.indices.empty()) << c.name;
    }
}

TEST(PfoMesh, SeamCopiesStopAtSixteenBitIndices)
{
    // As many vertices as 16-bit indices reach: the first seam copy would be one too many.
    std::vector<Vector3> positions(kPfoMaxVertices);
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = Vector3(float(i), 0, 0);
    PfoMesh mesh;
    std::string fault;
    // Each vertex has one pair of coordinates here, so no copy is needed and a mesh of exactly the
    // maximum size is accepted.
    ASSERT_TRUE(Read(PfoBytes::Make(positions, {{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}}), mesh, fault)) << fault;
    EXPECT_FALSE(Read(PfoBytes::Make(positions, {{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}, {{0, 0.5f, 0}, {1, 1, 0}, {2, 0, 1}}}),
                      mesh, fault));
    EXPECT_NE(fault.find("16-bit"), std::string::npos);
    // One position over the limit fails by its count alone, without any triangle.
    positions.emplace_back(1, 2, 3);
    EXPECT_FALSE(Read(PfoBytes::Make(positions, {}), mesh, fault));
}

namespace
{
    void PfoPlugins() { PluginRegistration::RegisterOneTextureMaterial(PluginEntries::Render3DCore_onetex); }

    // A null display's kernel and a database over a scratch folder with an "OriginalModels" folder.
    class PfoInstanceTest : public ::testing::Test
    {
    protected:
        PfoInstanceTest()
        {
            // The static runs this once per process, however many fixtures are built. The
            // registration list is set before the system is acquired.
            static PluginSystem* plugins = [] {
                PluginSystem::SetRegistrationList(&PfoPlugins);
                return PluginSystem::Acquire();
            }();
            (void)plugins;
            PfoPlugins();
            // The object's address keeps the folders of fixtures alive at the same time in one
            // process apart.
            root = std::filesystem::temp_directory_path() /
                   ("qov-pfo-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
            std::filesystem::create_directories(root / "art" / "OriginalModels");
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
            core->options->Parse("-NullRender -Width=64 -Height=48");
            kernel = std::make_unique<RenderKernel>(nullptr, 8.0f);
            // Fatal assertions cannot be used in a constructor, so the result is kept and each
            // test asserts it first.
            started = kernel->Init(core.get(), nullptr);
            database = std::make_unique<ResourceDatabase>("art", root.string().c_str());
        }
        ~PfoInstanceTest() override
        {
            // The kernel goes before the database, and both before the folder is deleted. The core
            // outlives this body because the kernel was initialised with it. The error code
            // overload keeps a failed removal from throwing out of the destructor.
            kernel.reset();
            database.reset();
            std::error_code error;
            std::filesystem::remove_all(root, error);
        }
        // Binary mode keeps bytes equal to a newline from being translated. The stream closes on
        // return, so the file is complete before a test loads it.
        void Write(const std::string& name, const std::vector<uint8_t>& bytes)
        {
            std::ofstream out(root / "art" / "OriginalModels" / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }

        std::filesystem::path root;
        std::unique_ptr<AppCore> core;
        std::unique_ptr<RenderKernel> kernel;
        std::unique_ptr<ResourceDatabase> database;
        bool started = false;
    };
}

TEST_F(PfoInstanceTest, LoadsOneTwoSidedChunkAndClonesShareIt)
{
    ASSERT_TRUE(started);
    // Vertex 1 has u = 1 in the first triangle and 0.5 in the second, so the four positions become
    // five vertices, while the index count stays at 2 * 3.
    Write("arch.pfo", PfoBytes::Make({{0, 0, 0}, {2, 0, 0}, {0, 0, -2}, {2, 0, -2}},
                                     {{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}, {{1, 0.5f, 0}, {3, 1, 1}, {2, 0, 1}}}));
    auto* mesh = new CLIndexedMeshInstance(kernel.get());
    ASSERT_TRUE(mesh->LoadPfo(database.get(), "OriginalModels", "arch.pfo")) << mesh->GetFault();
    ASSERT_EQ(mesh->GetChunkCount(), 1u);
    GeometryChunk* chunk = mesh->GetChunk(0);
    EXPECT_EQ(chunk->GetVertexCount(), 5u);
    EXPECT_EQ(chunk->GetIndexCount(), 6u);
    EXPECT_EQ(mesh->GetTriangleCount(), 2u);
    const Material* material = mesh->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    // The material's name comes from the model's file name: "arch" without its extension, then
    // "m".
    EXPECT_STREQ(material->GetDecoratedName().Text(), "archm.onetex");
    EXPECT_TRUE(material->IsTwoSided());
    // The square is 2 by 2 and flat: its extent sphere has radius sqrt(2).
    EXPECT_NEAR(mesh->GetMeshRadius(), std::sqrt(2.0f), 1e-5f);
    auto* copy = static_cast<CLIndexedMeshInstance*>(mesh->Clone());
    // The same pointer, not an equal chunk: cloning does not duplicate the geometry.
    EXPECT_EQ(copy->GetChunk(0), chunk);
    copy->Release();
    mesh->Release();
}

TEST_F(PfoInstanceTest, MissingOrDamagedFileLeavesTheInstanceEmpty)
{
    ASSERT_TRUE(started);
    // A count of three vertices followed by 2 of the 36 position bytes they need.
    Write("cut.pfo", {3, 0, 0, 0, 1, 2});
    for (const char* name : {"none.pfo", "cut.pfo"})
    {
        // A new instance for each name, so the empty state cannot be left over from the other
        // failure.
        auto* mesh = new CLIndexedMeshInstance(kernel.get());
        EXPECT_FALSE(mesh->LoadPfo(database.get(), "OriginalModels", name)) << name;
        EXPECT_FALSE(mesh->GetFault().empty()) << name;
        EXPECT_EQ(mesh->GetChunkCount(), 0u) << name;
        mesh->Release();
    }
}
