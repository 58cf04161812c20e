// The mesh file: chunk strings, every "INFO"/"GEOM" version, dropped chunks, the order of the optional chunks,
// skeletons, bounds, and damaged files that must give result codes without reading past their bytes.
#include "MeshFileBytes.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DFoundation/ChunkString.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/ParticleBone.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Qov;
using MeshTest::Mesh;

namespace Qov::PluginRegistration
{
    void RegisterNoTextureMaterial(const PluginEntry& entry);
}

namespace
{
    // Registers the material plugin and holds one reference to a manager. Tests declare it first,
    // so it is destroyed after the meshes loaded with it. Registration runs again in each test
    // that makes one, so it has to bear repetition.
    struct Materials
    {
        Materials()
        {
            PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
            manager = new MaterialManager(nullptr);
        }
        ~Materials() { manager->Release(); }
        Materials(const Materials&) = delete;
        Materials& operator=(const Materials&) = delete;
        MaterialManager* manager;
    };

    // Chunks lit on the processor keep vertex colours, so the colour words can be checked.
    MeshOverrides LitOnProcessor()
    {
        MeshOverrides o;
        // The value and its present mark are set together, since an override consists of both.
        o.value[MeshOverrides::kSoftwareLighting] = o.present[MeshOverrides::kSoftwareLighting] = 1;
        return o;
    }

    // The colour is what vertices get when the file's "GEOM" version carries none. Its default
    // differs from the 0xFF336699 that the writer puts into version 104, so a test can tell the
    // two apart.
    int LoadBytes(IndexedMeshDefinition& mesh, MaterialManager* manager, const std::vector<uint8_t>& bytes,
                  uint32_t colour = 0x11223344u)
    {
        return mesh.LoadFromMemory(nullptr, manager, nullptr, bytes.data(), bytes.size(), colour);
    }

    std::vector<float> Positions(GeometryChunk* chunk)
    {
        std::vector<float> out;
        // Goes through the component's stride because other vertex data may lie between the
        // positions; the 12 bytes copied are three floats, and copying asks for no alignment.
        ComponentAccess p = chunk->GetComponent(kVcPosition);
        for (uint32_t v = 0; v < chunk->GetVertexCount(); ++v)
        {
            float xyz[3];
            std::memcpy(xyz, p.data + size_t(v) * p.stride, 12);
            out.insert(out.end(), xyz, xyz + 3);
        }
        return out;
    }

    uint32_t ColourOf(GeometryChunk* chunk, uint32_t v)
    {
        ComponentAccess c = chunk->GetComponent(kVcColour);
        // Stays 0 when the chunk has no colour component, which matches neither of the colours the
        // tests expect.
        uint32_t word = 0;
        if (c.data)
            std::memcpy(&word, c.data + size_t(v) * c.stride, 4);
        return word;
    }

    // A mesh that uses the optional parts: neighbours, face normals, a second material, a two-bone
    // skeleton and attachments. Several tests start from it and then change one thing.
    Mesh TwoQuads()
    {
        Mesh m;
        m.chunks = {MeshTest::Quad(0), MeshTest::Quad(2, "red.notex")};
        m.chunks[1].positions[0] = -3; // stretch the box in x
        m.chunks[0].writeNeighbours = true;
        // Three words for each of the two triangles. Triangle 0 names face 1, triangle 1 names
        // face 0 in return, and 0xFFFFFFFF stands for no neighbour.
        m.chunks[0].neighbours = {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
        // Must be 0 or the number of triangles, here 2; other counts are refused on loading.
        m.chunks[0].faceNormals = 2;
        m.bones = {{"hip", ""}, {"knee", "hip"}};
        // The knee acts on vertices 0 and 3 of chunk 1. No bone acts on chunk 0, so the two chunks
        // differ in every skinning check.
        m.bones[1].lists = {{1, {0, 3}}};
        m.chunks[1].weights = 1; // the bones acting on it, as a saved file says
        m.attachments = {{"aWheel.hip", {1, 2, 3}}, {"pTop", {0, 0, 5}}};
        return m;
    }
}

TEST(ChunkString, WritesPaddedAndReadsEveryForm)
{
    std::vector<uint8_t> out;
    WriteChunkString(out, "abcde");
    ASSERT_EQ(out.size(), 12u);
    // Five characters are padded to 8, and the length word holds the padded size: 4 + 8 = 12 bytes
    // in all.
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 9), "abcde");
    EXPECT_EQ(out[9] | out[10] | out[11], 0);
    out.clear();
    WriteChunkString(out, "");
    WriteChunkString(out, nullptr);
    // An empty string is written as length 0xFFFFFFFF and a null one as length 0. Neither has
    // bytes after it, and both read back as empty.
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));

    // Starts out non-empty, so the read has to clear it rather than leave it alone.
    std::string text = "x";
    const uint8_t* at = out.data();
    ASSERT_TRUE(ReadChunkString(at, out.data() + out.size(), text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(ReadChunkString(at, out.data() + out.size(), text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(at, out.data() + out.size());

    // UTF-16 of 3000 bytes: the first 2046 bytes are the text, the rest is passed over.
    std::vector<uint8_t> wide = {0xB8, 0x0B, 0, 0x40};
    // The length word above is 0x40000BB8: 0xBB8 is 3000 bytes and the top byte 0x40 marks
    // two-byte characters, so 1500 of them follow.
    for (int i = 0; i < 1500; ++i)
    {
        wide.push_back(uint8_t('a' + i % 26));
        wide.push_back(0);
    }
    // A marker after the text. Finding it under the cursor shows that all 3000 bytes were passed
    // over, not just those kept.
    wide.push_back(7);
    at = wide.data();
    ASSERT_TRUE(ReadChunkString(at, wide.data() + wide.size(), text));
    // 2046 bytes at two per character.
    EXPECT_EQ(text.size(), 1023u);
    EXPECT_EQ(text.substr(0, 3), "abc");
    EXPECT_EQ(*at, 7);

    // A length beyond the bytes there is refused and the cursor stays.
    const uint8_t cut[] = {16, 0, 0, 0, 'a', 'b'};
    at = cut;
    EXPECT_FALSE(ReadChunkString(at, cut + sizeof cut, text));
    EXPECT_EQ(at, cut);
}

TEST(MeshDefinition, LoadsEverythingAndSavesTheSameAgain)
{
    Materials materials;
    // Without lighting on the processor the chunk need not keep vertex colours, and the colour
    // check below would have nothing to read.
    IndexedMeshDefinition mesh(LitOnProcessor());
    ASSERT_EQ(LoadBytes(mesh, materials.manager, MeshTest::Write(TwoQuads())), kMeshOk) << mesh.GetFault();
    ASSERT_EQ(mesh.GetChunkCount(), 2u);
    EXPECT_EQ(mesh.GetTotalVertexCount(), 8u);
    EXPECT_EQ(mesh.GetTotalTriangleCount(), 4u);
    EXPECT_EQ(Positions(mesh.GetChunk(0)), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(ColourOf(mesh.GetChunk(0), 2), 0xFF336699u);
    EXPECT_EQ(std::string(mesh.GetMaterial(1)->GetDecoratedName().Text()), "red.notex");
    EXPECT_EQ(mesh.GetMaterial(1)->GetDisplayMaterial().diffuse, (Colour{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(std::string(mesh.GetMaterial(0)->FindTextureSet(PooledString("season")).Text()), "winter");
    EXPECT_EQ(mesh.GetNeighbours(0), (std::vector<uint32_t>{0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    // A chunk without neighbour data keeps an empty list; it is not filled with "none" entries.
    EXPECT_TRUE(mesh.GetNeighbours(1).empty());
    ASSERT_EQ(mesh.GetAttachments().size(), 2u);
    EXPECT_EQ(std::string(mesh.GetAttachments()[0].name.Text()), "aWheel.hip");
    EXPECT_EQ(mesh.GetAttachments()[0].position[2], 3.0f);
    ASSERT_EQ(mesh.GetBones().size(), 2u);
    EXPECT_EQ(mesh.GetSkeletonRootIndex(), 0);
    EXPECT_EQ(mesh.GetBones()[1].parentIndex, 0);
    EXPECT_EQ(mesh.CountInfluencingBones(1), 1u);
    EXPECT_EQ(mesh.CountInfluencingBones(0), 0u);
    // Bounds: x from -3 to 1, y 0 to 1, z 0 to 2.
    EXPECT_FLOAT_EQ(mesh.GetBoundsCentre()[0], -1.0f);
    EXPECT_FLOAT_EQ(mesh.GetBoundsCentre()[2], 1.0f);
    // The extents are 4, 1 and 2; the horizontal radius leaves out z. The writer stores just zeros
    // and a one in "INFO", so the centre at x = -1 and these radii must come from the vertices.
    EXPECT_FLOAT_EQ(mesh.GetBoundsRadius(), 0.5f * std::sqrt(16.0f + 1.0f + 4.0f));
    EXPECT_FLOAT_EQ(mesh.GetHorizontalRadius(), 0.5f * std::sqrt(17.0f));

    std::vector<uint8_t> first, second;
    // The two saves are compared with each other, not with the hand-made bytes: those hold bounds
    // that do not fit the vertices, so a correct save may differ from them.
    mesh.SaveToMemory(nullptr, first);
    IndexedMeshDefinition again(LitOnProcessor());
    ASSERT_EQ(LoadBytes(again, materials.manager, first), kMeshOk) << again.GetFault();
    again.SaveToMemory(nullptr, second);
    EXPECT_EQ(first, second);
    // The saved file is the current version of each chunk.
    EXPECT_EQ(first[20], 102); // "INFO" version after QIRF, size, IDXM, tag, length
    EXPECT_EQ(again.GetNeighbours(0), mesh.GetNeighbours(0));
    EXPECT_EQ(again.GetBones()[1].lists[0].entries.size(), 2u);
    EXPECT_EQ(std::string(again.GetMaterial(0)->FindTextureSet(PooledString("season")).Text()), "winter");
}

TEST(MeshDefinition, ReadsEveryVersionAndRefusesOthers)
{
    Materials materials;
    // The accepted ranges are 100 to 103 for "INFO" and 101 to 104 for "GEOM", with one version
    // tried just outside each end. Colours are in the file from "GEOM" 104 on; older chunks take
    // the colour passed to the load.
    struct Case
    {
        uint32_t info, geom;
        int result;
        bool defaultColour;
    } cases[] = {
        {100, 104, kMeshOk, false}, {101, 104, kMeshOk, false}, {102, 104, kMeshOk, false},
        {103, 104, kMeshOk, false}, {102, 101, kMeshOk, true},  {102, 102, kMeshOk, true},
        {102, 103, kMeshOk, true},  {99, 104, kMeshFileVersionError, false},
        {104, 104, kMeshFileVersionError, false}, {102, 100, kMeshFileVersionError, false},
        {102, 105, kMeshFileVersionError, false},
    };
    for (const Case& c : cases)
    {
        Mesh m;
        m.infoVersion = c.info;
        m.chunks = {MeshTest::Quad()};
        m.chunks[0].geomVersion = c.geom;
        // The writer honours this from version 103 on and writes one set before that, so the size
        // of a vertex record changes with the version.
        m.chunks[0].textureSets = 2;
        IndexedMeshDefinition mesh(LitOnProcessor());
        ASSERT_EQ(LoadBytes(mesh, materials.manager, MeshTest::Write(m)), c.result) << c.info << " " << c.geom;
        if (c.result != kMeshOk)
            continue;
        EXPECT_EQ(ColourOf(mesh.GetChunk(0), 1), c.defaultColour ? 0x11223344u : 0xFF336699u) << c.geom;
        // The x of vertex 2. It comes out as 1 if the reader stepped over the right number of
        // texture coordinates: a record is 7 floats with two sets and 5 with one.
        EXPECT_EQ(Positions(mesh.GetChunk(0))[6], 1.0f);
    }
}

TEST(MeshDefinition, EmptyChunksAreDroppedAndTheNextTakesTheirPlace)
{
    Materials materials;
    // Whatever else an empty chunk lists (indices without vertices, triangles without indices) it is dropped,
    // not taken for a damaged file.
    MeshTest::Chunk noIndices = MeshTest::Quad(5);
    noIndices.indices.clear();
    MeshTest::Chunk noVertices = MeshTest::Quad(5);
    noVertices.positions.clear();
    // Copied from the chunk without indices, so it claims two triangles and lists no index for
    // them.
    MeshTest::Chunk noIndicesButTriangles = noIndices;
    noIndicesButTriangles.triangles = 2;
    MeshTest::Chunk noVerticesWithNormals = noVertices;
    noVerticesWithNormals.faceNormals = 2;
    const struct
    {
        const char* what;
        MeshTest::Chunk empty;
    } cases[] = {{"no indices", noIndices},
                 {"indices but no vertices", noVertices},
                 {"triangles but no indices", noIndicesButTriangles},
                 {"face normals but no vertices", noVerticesWithNormals}};
    for (const auto& c : cases)
    {
        Mesh m;
        // The real chunk stands between two empty ones and must end up as chunk 0 with its own
        // material, whatever its place in the file.
        m.chunks = {c.empty, MeshTest::Quad(1, "second.notex"), c.empty};
        IndexedMeshDefinition mesh;
        ASSERT_EQ(LoadBytes(mesh, materials.manager, MeshTest::Write(m)), kMeshOk) << c.what << ": " << mesh.GetFault();
        ASSERT_EQ(mesh.GetChunkCount(), 1u) << c.what;
        EXPECT_EQ(std::string(mesh.GetMaterial(0)->GetDecoratedName().Text()), "second.notex") << c.what;
        // The real quad lies at z = 1. If the vertices of a dropped chunk at z = 5 still counted,
        // the centre would be at 3.
        EXPECT_FLOAT_EQ(mesh.GetBoundsCentre()[2], 1.0f) << c.what;
    }
}

TEST(MeshDefinition, AttachmentsBeforeInfluencesAreAFormatError)
{
    Materials materials;
    Mesh m = TwoQuads();
    m.attachmentsFirst = true;
    IndexedMeshDefinition mesh;
    EXPECT_EQ(LoadBytes(mesh, materials.manager, MeshTest::Write(m)), kMeshFileFormatError);
    // Without bones no "INFL" chunk is written, so the same setting no longer puts anything out of
    // order and the file loads.
    m.bones.clear();
    IndexedMeshDefinition plain;
    EXPECT_EQ(LoadBytes(plain, materials.manager, MeshTest::Write(m)), kMeshOk);
}

TEST(MeshDefinition, SkeletonsFromParentNames)
{
    Materials materials;
    // The first bone with an empty parent name becomes the root. In the loop case x keeps y (index
    // 2) as its parent, while y's link back to x is replaced by the root, so {-1, 2, 0} is a tree
    // again. With no root at all, no links are made and the root index is -1.
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> bones;
        int32_t root;
        std::vector<int32_t> parents;
    } cases[] = {
        {{{"a", "b"}, {"b", "a"}}, -1, {-1, -1}},                          // no root at all
        {{{"r", ""}, {"s", ""}, {"t", "s"}}, 0, {-1, 0, 1}},               // a second root hangs below the first
        {{{"r", ""}, {"x", "missing"}}, 0, {-1, 0}},                       // a missing parent: the root
        {{{"r", ""}, {"x", "x"}}, 0, {-1, 0}},                             // itself: the root
        {{{"r", ""}, {"x", "y"}, {"y", "x"}}, 0, {-1, 2, 0}},              // a loop is cut at the root
    };
    for (const Case& c : cases)
    {
        Mesh m;
        m.chunks = {MeshTest::Quad()};
        for (const auto& [name, parent] : c.bones)
            m.bones.push_back({name, parent});
        IndexedMeshDefinition mesh;
        ASSERT_EQ(LoadBytes(mesh, materials.manager, MeshTest::Write(m)), kMeshOk);
        EXPECT_EQ(mesh.GetSkeletonRootIndex(), c.root) << c.bones[0].first;
        EXPECT_EQ(mesh.GetSkeletonRoot() != nullptr, c.root >= 0) << c.bones[0].first;
        // No root means no node tree, so there is nothing further to compare.
        if (c.root < 0)
            continue;
        // The bone nodes hang as the records say, the root's node named as its record.
        ParticleBone* root = mesh.GetSkeletonRoot();
        EXPECT_EQ(root->GetType(), Particle::kParticleBone);
        EXPECT_EQ(std::string(root->GetName().Text()), c.bones[size_t(c.root)].first);
        for (size_t i = 0; i < c.parents.size(); ++i)
        {
            EXPECT_EQ(mesh.GetBones()[i].parentIndex, c.parents[i]) << c.bones[i].first;
            if (c.parents[i] < 0)
                continue;
            Particle* node = root->FindDescendant(c.bones[i].first.c_str());
            ASSERT_NE(node, nullptr) << c.bones[i].first;
            EXPECT_EQ(std::string(node->GetParent()->GetName().Text()), c.bones[size_t(c.parents[i])].first);
        }
        // No bone is its own ancestor.
        for (size_t i = 0; i < mesh.GetBones().size(); ++i)
        {
            int32_t up = mesh.GetBones()[i].parentIndex;
            // The step limit ends the walk even if the parents run in a circle that does not
            // include bone i. The index is then still 0 or more and the check after the loop
            // fails, instead of the test hanging.
            for (size_t steps = 0; up >= 0 && steps <= mesh.GetBones().size(); ++steps)
            {
                ASSERT_NE(up, int32_t(i));
                up = mesh.GetBones()[size_t(up)].parentIndex;
            }
            EXPECT_LT(up, 0);
        }
    }
}

TEST(MeshDefinition, SkinnedChunksWithoutVertexProgramsAreSkinnedOnTheProcessor)
{
    Materials materials;
    Mesh m = TwoQuads();
    m.maxWeights = 5;
    m.palette = 2;
    IndexedMeshDefinition mesh;
    ASSERT_EQ(LoadBytes(mesh, materials.manager, MeshTest::Write(m)), kMeshOk);
    // The load gets no renderer objects, just the manager, and must fall back to the processor for
    // the five weights asked for here.
    EXPECT_FALSE(mesh.IsHardwareSkinned());
    std::vector<uint8_t> saved;
    mesh.SaveToMemory(nullptr, saved);
    IndexedMeshDefinition again;
    ASSERT_EQ(LoadBytes(again, materials.manager, saved), kMeshOk);
    // Checked after a save and a second load. The writer gives both chunks flags 4, so bit 0x40
    // was added on the way, and just for the chunk the knee acts on.
    EXPECT_EQ(again.GetChunk(1)->GetFlags() & 0x40u, 0x40u);
    EXPECT_EQ(again.GetChunk(0)->GetFlags() & 0x40u, 0u);
}

TEST(MeshDefinition, DamagedFilesGiveResultCodes)
{
    Materials materials;
    // Starts from one good quad and lets the case spoil it, so each file has a single thing wrong.
    // The parameter is a plain function pointer, so the lambdas passed in cannot capture anything.
    auto damaged = [](void (*spoil)(Mesh&)) {
        Mesh m;
        m.chunks = {MeshTest::Quad()};
        spoil(m);
        return MeshTest::Write(m);
    };
    // The quad has 4 vertices, 6 indices and 2 triangles. Index 4 is therefore one too high, 3
    // triangles would need 9 indices, and the neighbour list needs 6 words where 3 are given.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"index beyond the vertices", damaged([](Mesh& m) { m.chunks[0].indices[4] = 4; }), kMeshFileFormatError},
        {"face normals neither 0 nor F", damaged([](Mesh& m) { m.chunks[0].faceNormals = 1; }), kMeshFileFormatError},
        {"nine texture sets", damaged([](Mesh& m) { m.chunks[0].textureSets = 9; }), kMeshFileFormatError},
        {"primitive bits 3", damaged([](Mesh& m) { m.chunks[0].flags = 3; }), kMeshFileFormatError},
        {"more triangles than indices", damaged([](Mesh& m) { m.chunks[0].triangles = 3; }), kMeshFileFormatError},
        {"short neighbours", damaged([](Mesh& m) {
             m.chunks[0].writeNeighbours = true;
             m.chunks[0].neighbours = {1, 2, 3};
         }), kMeshFileFormatError},
        {"empty file", {}, kMeshFileFormatError},
        {"not a chunk file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, kMeshFileFormatError},
    };
    for (const Case& c : cases)
    {
        IndexedMeshDefinition mesh;
        EXPECT_EQ(LoadBytes(mesh, materials.manager, c.bytes), c.result) << c.what;
        // A refusal must also leave a text saying what was wrong.
        EXPECT_FALSE(mesh.GetFault().empty()) << c.what;
    }

    // A form longer than the file; a chunk count far beyond the chunks there.
    std::vector<uint8_t> good = MeshTest::Write(TwoQuads());
    std::vector<uint8_t> longForm = good;
    // Bytes 4 to 7 hold the length of the form, lowest byte first. Setting the lower two makes it
    // 65535, far more than this small file has.
    longForm[4] = 0xFF;
    longForm[5] = 0xFF;
    IndexedMeshDefinition a;
    EXPECT_EQ(LoadBytes(a, materials.manager, longForm), kMeshFileFormatError);
    std::vector<uint8_t> manyChunks = good;
    // The chunk count lies after the 12 bytes of the form's head, the 8 of the "INFO" tag and
    // length, the 4 of the version and 28 for seven floats. It becomes 0xFFFFFFFF, which the
    // loader must not take at its word.
    std::memset(&manyChunks[12 + 8 + 4 + 28], 0xFF, 4);
    IndexedMeshDefinition b;
    EXPECT_EQ(LoadBytes(b, materials.manager, manyChunks), kMeshFileFormatError);
    // No material manager.
    IndexedMeshDefinition c;
    // The bytes are the good ones, so the result can come from nothing but the absent manager.
    EXPECT_EQ(LoadBytes(c, nullptr, good), kMeshNoMaterialManager);
    EXPECT_STREQ(MeshResultName(kMeshFileVersionError), "RES_FILE_VERSION_ERROR");
    EXPECT_STREQ(MeshResultMessage(kMeshChunkCreateFailed), "Failed to create geometry chunk");
}

TEST(MeshDefinition, EveryCutAndFlippedFileIsRefusedOrLoadsSafely)
{
    Materials materials;
    const std::vector<uint8_t> good = MeshTest::Write(TwoQuads());
    // Runs from no bytes at all up to one byte short. Even a cut inside the last chunk must be
    // refused, as the form's length then reaches beyond the data.
    for (size_t n = 0; n < good.size(); ++n)
    {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        IndexedMeshDefinition mesh;
        EXPECT_NE(LoadBytes(mesh, materials.manager, cut), kMeshOk) << n;
    }
    // Flipping any byte: either a clean refusal or a load (a float or a name changed); never a read past the end,
    // which the sanitizer builds would catch.
    for (size_t n = 0; n < good.size(); ++n)
    {
        std::vector<uint8_t> flipped = good;
        // Changes four bits, the highest and the lowest among them, so counts and lengths move
        // both a little and a lot.
        flipped[n] ^= 0xA5;
        IndexedMeshDefinition mesh;
        const int r = LoadBytes(mesh, materials.manager, flipped);
        // A missing manager or a failed chunk creation is not an acceptable answer here: damaged
        // bytes have to be caught before they lead to that.
        EXPECT_TRUE(r == kMeshOk || r == kMeshFileFormatError || r == kMeshFileVersionError ||
                    r == kMeshUnknownMaterial || r == kMeshUnsupportedMaterial)
            << n << " " << r;
    }
}

TEST(MeshDefinition, NeighboursNamingMissingFacesMeanNone)
{
    Materials materials;
    Mesh m;
    m.chunks = {MeshTest::Quad()};
    m.chunks[0].writeNeighbours = true;
    // The mesh has one chunk with faces 0 and 1. The entries 5 << 16, 7 and 2 lie outside it and
    // become 0xFFFFFFFF, while 1 and 0 are kept; the load itself still succeeds.
    m.chunks[0].neighbours = {1, (5u << 16) | 0, 7, 0, 0xFFFFFFFFu, 2};
    IndexedMeshDefinition mesh;
    ASSERT_EQ(LoadBytes(mesh, materials.manager, MeshTest::Write(m)), kMeshOk);
    EXPECT_EQ(mesh.GetNeighbours(0), (std::vector<uint32_t>{1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}));
}
