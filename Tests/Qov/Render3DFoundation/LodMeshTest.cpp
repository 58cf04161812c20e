// Level-of-detail meshes: the "LODM" file (round trips, the material table's order, bones and influences,
// damaged files), the ".lm.txt" descriptor and its rules, the level selector with its hysteresis, and the
// instances (current set, level choice, lighting flags, per-instance and skinned chunk copies).
#include "LodFileBytes.h"
#include "NullViewStage.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DCore/Sphere.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DFoundation/ChunkString.h"
#include "Qov/Render3DFoundation/IndexedMeshLODDefinition.h"
#include "Qov/Render3DFoundation/IndexedMeshLODInstance.h"
#include "Qov/Render3DFoundation/IndexedMeshLODResource.h"
#include "Qov/Render3DFoundation/ObjectLOD.h"
#include "Qov/Render3DFoundation/ParticleBone.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace Qov;
using LodTest::Level;

namespace Qov::PluginRegistration
{
    void RegisterNoTextureMaterial(const PluginEntry& entry);
}

namespace
{
    // Holds the material manager for one test. The material plug-in is registered before the
    // manager exists, and the manager is given back through Release. Copying is off because two
    // holders would release the same pointer twice. Tests declare this before their definitions,
    // so it is destroyed after them.
    struct LodMaterials
    {
        LodMaterials()
        {
            PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
            manager = new MaterialManager(nullptr);
        }
        ~LodMaterials() { manager->Release(); }
        LodMaterials(const LodMaterials&) = delete;
        LodMaterials& operator=(const LodMaterials&) = delete;
        MaterialManager* manager;
    };

    // Loads from memory with neither display nor resource. Without a display no vertex programs
    // exist, so no level comes out as skinnable here; tests of that need a kernel.
    int LoadLod(IndexedMeshLODDefinition& lod, MaterialManager* manager, const std::vector<uint8_t>& bytes)
    {
        return lod.LoadFromMemory(nullptr, manager, nullptr, bytes.data(), bytes.size(), ~0u);
    }

    // Two threshold levels and a larger "collision" level; two bones with influences in both threshold levels;
    // the material table in an order the writer will not keep.
    LodTest::File SampleLod()
    {
        LodTest::File f;
        // The levels use this table in the order 1, then 2 and 0, then 1. Counted by first use
        // that is red, grey, blue, which differs from the order given here.
        f.materials = {"blue.notex", "red.notex", "grey.notex"};
        // The first value is an index into the levels. "collision" names level 2, which has no
        // threshold and would be refused without a name; "shadow" points at threshold level 0 and
        // is animated.
        f.references = {{2, "collision", false}, {0, "shadow", true}};
        f.bones = {{"b.hip", ""}, {"b.knee", "b.hip"}};
        f.attachments = {{"aLamp.b.hip", {0, 0, 2}}};
        f.calcPoint = 1;
        f.offset = 0.05f;
        f.multiplier = 1.5f;
        f.cutOff = 0.2f;
        Level low;
        low.threshold = 0.3f;
        low.chunks = {LodTest::Square(1)};
        low.chunks[0].weights = 1;
        low.materials = {1};
        // One entry list per bone: the hip moves vertices 0 and 1 of chunk 0, the knee moves
        // nothing. Vertices 2 and 3 therefore belong to no bone at this level.
        low.bones = {{{0, {0, 1}}}, {}};
        low.maxWeights = 1;
        low.palette = 1;
        Level high;
        high.threshold = 1.0f;
        high.chunks = {LodTest::Square(2), LodTest::Square(2, 1)};
        high.chunks[0].weights = 2;
        high.chunks[0].faceNormals = 2;
        high.chunks[1].weights = 1;
        high.chunks[1].writeNeighbours = true;
        // Three entries per triangle. Entry 1 links triangle 0 to triangle 1, and entry 3, the
        // first of triangle 1, links back to triangle 0.
        high.chunks[1].neighbours = {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
        high.materials = {2, 0};
        // Vertex 2 of chunk 0 is moved by both bones, which is why the level needs two weights and
        // a palette of two. The knee lists chunk 1 before chunk 0, so a test can see whether the
        // written order survives.
        high.bones = {{{0, {0, 1, 2}}}, {{1, {0}}, {0, {2}}}};
        high.maxWeights = 2;
        high.palette = 2;
        Level collision;
        // The threshold stays at its default of -1, so this level takes no part in the choice by
        // size and must come after the levels that do.
        collision.chunks = {LodTest::Square(4)};
        collision.materials = {1};
        f.levels = {low, high, collision};
        return f;
    }

    // The decorated material names of the "MATL" chunks, in file order.
    std::vector<std::string> MaterialNamesIn(const std::vector<uint8_t>& bytes)
    {
        std::vector<std::string> names;
        // Looks at every byte offset, since strings and single bytes leave chunks unaligned. The
        // name starts 12 bytes in, after the tag, the size and the version word. Adding 12 on the
        // left keeps the comparison right for inputs shorter than that, where an unsigned
        // subtraction would wrap.
        for (size_t at = 0; at + 12 <= bytes.size(); ++at)
            if (!std::memcmp(&bytes[at], "MATL", 4))
            {
                const uint8_t* cursor = &bytes[at + 12];
                std::string name;
                // The end pointer limits the read; a string that cannot be read adds no name, so
                // the list comes out shorter.
                if (ReadChunkString(cursor, bytes.data() + bytes.size(), name))
                    names.push_back(name);
            }
        return names;
    }

    // A null material becomes a readable text, so a comparison fails with a message instead of
    // dereferencing null.
    std::string MaterialName(const Material* m) { return m ? m->GetDecoratedName().Text() : "(none)"; }
}

// Loads the sample and checks it field by field against the values in SampleLod. Most numbers
// below can be derived from its squares and bone lists, so a change to the sample means working
// them out again.
TEST(LodMeshFile, LoadsLevelsThresholdsReferencesBonesAndTheCurrentSet)
{
    LodMaterials materials;
    IndexedMeshLODDefinition lod;
    ASSERT_EQ(LoadLod(lod, materials.manager, LodTest::Write(SampleLod())), kMeshOk) << lod.GetFault();

    EXPECT_EQ(lod.GetLevelCount(), 3u);
    // Three levels but two thresholds: the collision level's -1 is not among them.
    EXPECT_EQ(lod.GetThresholds(), (std::vector<float>{0.3f, 1.0f}));
    EXPECT_EQ(lod.GetCalcPoint(), 1);
    EXPECT_EQ(lod.GetOffset(), 0.05f);
    EXPECT_EQ(lod.GetMultiplier(), 1.5f);
    EXPECT_EQ(lod.GetAnimationCutOff(), 0.2f);
    ASSERT_EQ(lod.GetReferences()->size(), 2u);
    EXPECT_STREQ((*lod.GetReferences())[0].name.Text(), "collision");
    EXPECT_EQ((*lod.GetReferences())[0].level, 2u);
    EXPECT_TRUE((*lod.GetReferences())[1].animated);

    const LodChunkEntry& high = lod.GetLevels()[1];
    EXPECT_EQ(high.chunkCount, 2u);
    // Two squares with 4 vertices and 2 triangles each.
    EXPECT_EQ(high.vertexTotal, 8u);
    EXPECT_EQ(high.triangleTotal, 4u);
    EXPECT_FALSE(high.skinnable) << "no vertex programs without a display";
    EXPECT_EQ(MaterialName(high.materials->items[0]), "grey.notex");
    EXPECT_EQ(MaterialName(high.materials->items[1]), "blue.notex");

    // The base mesh is the last threshold level: its chunks, bounds and this level's influences.
    EXPECT_EQ(lod.GetChunkCount(), 2u);
    EXPECT_EQ(lod.GetChunk(0), high.chunks->items[0]);
    // The two squares span 2 by 2 and lie at z 0 and 1, so the box is 2 x 2 x 1 with its centre at
    // (1, 1, 0.5). The radius is half its diagonal, sqrt(4 + 4 + 1) / 2 = 1.5.
    EXPECT_EQ(lod.GetBoundsCentre()[0], 1.0f);
    EXPECT_EQ(lod.GetBoundsCentre()[2], 0.5f);
    EXPECT_FLOAT_EQ(lod.GetBoundsRadius(), 1.5f);
    EXPECT_EQ(lod.GetNeighbours(1)[1], 1u);
    EXPECT_EQ(lod.GetMaxWeightsPerVertex(), 2u);
    EXPECT_EQ(lod.GetPaletteSize(), 2u);
    ASSERT_EQ(lod.GetBones().size(), 2u);
    EXPECT_TRUE(lod.HasSkeleton());
    EXPECT_EQ(lod.GetBones()[0].parentIndex, -1);
    EXPECT_EQ(lod.GetBones()[1].parentIndex, 0);
    EXPECT_EQ(lod.GetBones()[1].lists.size(), 2u);
    // The arguments are chunk, then level: hip and knee both move chunk 0 of level 1. The vertex
    // variant puts the vertex first; vertex 2 has two influences there and vertex 3 has none.
    EXPECT_EQ(lod.CountBoneChunkInfluences(0, 1), 2u);
    EXPECT_EQ(lod.CountVertexInfluences(2, 0, 1), 2u);
    EXPECT_EQ(lod.CountVertexInfluences(3, 0, 1), 0u);
    EXPECT_EQ(lod.MaxBonesPerChunk(0), 1u);
    EXPECT_EQ(lod.MaxWeightsPerVertex(2), 0u);
    EXPECT_EQ(lod.CountBoneChunkInfluences(0, 7), 0u) << "a level beyond the influence sets";
    // Indexed by bone, level and list: the hip, level 1, its first list. The third entry is vertex
    // 2, with the fixed weight and vector that Write gives each influence.
    const MeshVertexWeight& w = lod.GetBoneLevels()[0][1][0].entries[2];
    EXPECT_EQ(w.vertex, 2u);
    EXPECT_EQ(w.weight, 0.5f);
    EXPECT_EQ(w.vector[2], 3.0f);
    ASSERT_EQ(lod.GetAttachments().size(), 1u);
    EXPECT_EQ(lod.GetAttachments()[0].position[2], 2.0f);
}

// Saves twice, because the first save reorders the material table and so need not equal the input.
// The reloaded file already has first-use order, so saving it again must give the same bytes.
TEST(LodMeshFile, SavesInFirstUseMaterialOrderAndReloadsTheSame)
{
    LodMaterials materials;
    IndexedMeshLODDefinition lod;
    ASSERT_EQ(LoadLod(lod, materials.manager, LodTest::Write(SampleLod())), kMeshOk) << lod.GetFault();
    std::vector<uint8_t> first;
    ASSERT_EQ(lod.SaveToMemory(nullptr, first), kMeshOk);
    // Level 0 uses red, level 1 uses grey and blue, and level 2 uses red again, which adds
    // nothing. The input order was blue, red, grey.
    EXPECT_EQ(MaterialNamesIn(first), (std::vector<std::string>{"red.notex", "grey.notex", "blue.notex"}));

    IndexedMeshLODDefinition again;
    ASSERT_EQ(LoadLod(again, materials.manager, first), kMeshOk) << again.GetFault();
    std::vector<uint8_t> second;
    ASSERT_EQ(again.SaveToMemory(nullptr, second), kMeshOk);
    EXPECT_EQ(first, second);

    EXPECT_EQ(again.GetThresholds(), lod.GetThresholds());
    EXPECT_EQ(again.GetOffset(), lod.GetOffset());
    ASSERT_EQ(again.GetReferences()->size(), 2u);
    EXPECT_STREQ((*again.GetReferences())[1].name.Text(), "shadow");
    for (uint32_t level = 0; level < 3; ++level)
    {
        const LodChunkEntry& a = lod.GetLevels()[level];
        const LodChunkEntry& b = again.GetLevels()[level];
        ASSERT_EQ(a.chunkCount, b.chunkCount) << level;
        for (uint32_t k = 0; k < a.chunkCount; ++k)
        {
            EXPECT_EQ(MaterialName(a.materials->items[k]), MaterialName(b.materials->items[k]));
            EXPECT_EQ(a.chunks->items[k]->GetVertexCount(), b.chunks->items[k]->GetVertexCount());
            EXPECT_EQ(lod.CountBoneChunkInfluences(k, level), again.CountBoneChunkInfluences(k, level));
        }
    }
    ASSERT_EQ(again.GetBoneLevels().size(), 2u);
    EXPECT_EQ(again.GetBoneLevels()[1][1].size(), 2u);
    // The knee's second list is still the one for chunk 0: lists keep the order of the file and
    // are not sorted by chunk.
    EXPECT_EQ(again.GetBoneLevels()[1][1][1].chunk, 0u);
    EXPECT_EQ(again.GetBones()[1].parent, "b.hip");
    EXPECT_EQ(again.GetBones()[1].position[2], 2.0f);

    IndexedMeshLODDefinition empty;
    std::vector<uint8_t> none;
    // A definition that was never loaded reports 1 and leaves the output vector empty.
    EXPECT_EQ(empty.SaveToMemory(nullptr, none), 1);
    EXPECT_TRUE(none.empty());
}

// Each row changes one thing in a fresh sample and names the expected code. Thresholds may be
// equal (0.3, 0.3) but may not fall (0.3, 0.2). Where a change would break a second rule, the row
// adjusts that too: swapping levels 1 and 2 also moves the reference to 1, so the order alone is
// wrong.
TEST(LodMeshFile, RulesAndDamageGiveResultCodes)
{
    LodMaterials materials;
    struct Case
    {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*change)(LodTest::File&);
        int result;
    } cases[] = {
        {"the sample", [](LodTest::File&) {}, kMeshOk},
        {"equal thresholds", [](LodTest::File& f) { f.levels[1].threshold = 0.3f; }, kMeshOk},
        {"falling thresholds", [](LodTest::File& f) { f.levels[1].threshold = 0.2f; }, kMeshFileFormatError},
        {"a level without threshold nobody names", [](LodTest::File& f) { f.references.clear(); }, kMeshFileFormatError},
        {"a threshold level after a named one",
         [](LodTest::File& f) { std::swap(f.levels[1], f.levels[2]); f.references[0].level = 1; }, kMeshFileFormatError},
        {"no threshold level",
         [](LodTest::File& f) { f.levels = {f.levels[2]}; f.references = {{0, "collision"}}; }, kMeshFileFormatError},
        {"no bones and no attachments",
         [](LodTest::File& f) { f.bones.clear(); f.attachments.clear(); for (auto& l : f.levels) l.bones.clear(); },
         kMeshOk},
        {"\"BONT\" version 4", [](LodTest::File& f) { f.bontVersion = 4; }, kMeshOk},
        {"\"BONT\" version 5", [](LodTest::File& f) { f.bontVersion = 5; }, kMeshFileVersionError},
        {"\"INFO\" version 101", [](LodTest::File& f) { f.infoVersion = 101; }, kMeshFileVersionError},
        {"bytes left in \"INFO\"", [](LodTest::File& f) { f.extraInfoWord = true; }, kMeshFileFormatError},
        {"\"GEOM\" version 101 (no weight word)",
         [](LodTest::File& f) { for (auto& l : f.levels) for (auto& c : l.chunks) c.geomVersion = 101; }, kMeshOk},
        {"\"GEOM\" version 105", [](LodTest::File& f) { f.levels[0].chunks[0].geomVersion = 105; }, kMeshFileVersionError},
        {"a primitive kind outside the table", [](LodTest::File& f) { f.levels[0].chunks[0].flags = 3; }, kMeshFileFormatError},
        {"material index outside the table", [](LodTest::File& f) { f.levels[1].materials[1] = 3; }, kMeshFileFormatError},
        {"chunk index outside the level", [](LodTest::File& f) { f.levels[1].chunkIndices = {0, 2}; }, kMeshFileFormatError},
        {"influences on a chunk outside the level", [](LodTest::File& f) { f.levels[0].bones[1] = {{1, {0}}}; },
         kMeshFileFormatError},
        {"influence on a missing vertex", [](LodTest::File& f) { f.levels[0].bones[0] = {{0, {4}}}; }, kMeshFileFormatError},
        {"an index beyond the vertices", [](LodTest::File& f) { f.levels[0].chunks[0].indices[1] = 9; }, kMeshFileFormatError},
        {"more triangles than indices", [](LodTest::File& f) { f.levels[0].chunks[0].triangles = 3; }, kMeshFileFormatError},
    };
    for (const Case& c : cases)
    {
        // Built anew for each row, so no change carries over. Several rows sit just past a limit:
        // vertex 4 in a square with vertices 0 to 3, material 3 in a table of three, or 3
        // triangles, which need 9 indices where the square has 6.
        LodTest::File f = SampleLod();
        c.change(f);
        IndexedMeshLODDefinition lod;
        EXPECT_EQ(LoadLod(lod, materials.manager, LodTest::Write(f)), c.result) << c.what << ": " << lod.GetFault();
    }
    IndexedMeshLODDefinition plain;
    const std::vector<uint8_t> mesh = MeshTest::Write(MeshTest::Mesh{});
    EXPECT_EQ(LoadLod(plain, materials.manager, mesh), kMeshFileFormatError) << "an \"IDXM\" file is not an LOD mesh";
    // The same bytes that gave a format error now give the manager error, so a missing manager is
    // reported ahead of the content.
    EXPECT_EQ(plain.LoadFromMemory(nullptr, nullptr, nullptr, mesh.data(), mesh.size(), 0), kMeshNoMaterialManager);
    EXPECT_EQ(plain.Load(nullptr, materials.manager, nullptr, "/nonexistent/x.lm", 0), kMeshFileOpenError);
}

namespace
{
    // Skinning programs that do nothing, so that materials make chunks with weight and index streams.
    class LodSkinProgram : public VertexProgram
    {
    public:
        // The program stands for no real shader: it reports support for whatever it is asked and
        // parses successfully without reading, so no program text is needed.
        explicit LodSkinProgram(Display* display) : VertexProgram(display, nullptr) {}
        bool IsSupported(float) override { return true; }
        bool Parse(MemoryFile&, const PooledString&, const PooledString&) override { return true; }

    protected:
        ~LodSkinProgram() override = default;
    };

    // Answers each request with a new do-nothing program and result 0, ignoring the names and the
    // vertex type. Materials then find a program, which is what lets a level be skinned by one.
    class LodSkinProgramManager : public VertexProgramManager
    {
    public:
        using VertexProgramManager::VertexProgramManager;
        int GetProgram(int& result, RenderKernel*, VertexProgram*& out, bool, int, VertexType*, bool,
                       const PooledString&, const PooledString&, ResourceDatabase*, const StringPairArray*) override
        {
            out = new LodSkinProgram(GetDisplay());
            return result = 0;
        }

    protected:
        ~LodSkinProgramManager() override = default;
    };

    class LodSkinDisplay : public RecordingDisplay
    {
    public:
        bool Open(const Options* options) override
        {
            // The base class opens first and the manager is set afterwards, so nothing in the base
            // Open can replace it. The base result is returned unchanged.
            const bool ok = RecordingDisplay::Open(options);
            m_vertexProgramManager = new LodSkinProgramManager(this);
            return ok;
        }

    protected:
        ~LodSkinDisplay() override = default;
    };

    class LodSkinKernel : public RenderKernel
    {
    public:
        LodSkinKernel() : RenderKernel(nullptr, 8.0f) {}

    protected:
        // The kernel asks this factory for its display in null-render mode, so overriding it is
        // enough to bring in the display above with its skinning programs.
        Display* NewNullDisplay() override { return new LodSkinDisplay(); }
    };
}

// Follows one file through a display that has vertex programs: first which levels become
// skinnable, then the weight and index bytes in the chunks, then a palette that is too small, and
// last the palettes of an instance and its clone.
TEST(LodMeshFile, SkinnableIsDecidedPerLevel)
{
    // Vertex programs run on this display (capabilities 10 and 20); the first level asks for five weights a vertex.
    PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
    AppCore core(nullptr, "", nullptr, "Test");
    // 1049600 is 1024 + 1048576, that is bits 10 and 20. The options must be parsed before the
    // kernel is initialised, since that is when the display is made.
    core.options->Parse("-NullRender -NullRenderCapabilities=1049600");
    LodSkinKernel kernel;
    ASSERT_TRUE(kernel.Init(&core, nullptr));
    LodTest::File f = SampleLod();
    // Raises the declared count alone; the geometry still carries one weight per vertex. The
    // decision thus follows the level's header, and level 0 falls back to the processor while
    // level 1 does not.
    f.levels[0].maxWeights = 5;
    QovTest::TempFolder folder;
    const std::vector<uint8_t> bytes = LodTest::Write(f);
    folder.Write("arm.lm", std::string(bytes.begin(), bytes.end()));
    IndexedMeshLODDefinition lod;
    ASSERT_EQ(lod.Load(kernel.GetDisplay(), kernel.GetMaterialManager(), nullptr, folder.Path("arm.lm").c_str(), ~0u),
              kMeshOk)
        << lod.GetFault();
    EXPECT_FALSE(lod.GetLevels()[0].skinnable);
    EXPECT_EQ(lod.GetLevels()[0].chunks->items[0]->GetFlags() & 0x40u, 0x40u) << "skinned on the processor";
    EXPECT_TRUE(lod.GetLevels()[1].skinnable);
    EXPECT_EQ(lod.GetLevels()[1].chunks->items[0]->GetFlags() & 0x40u, 0u);
    EXPECT_TRUE(lod.IsHardwareSkinned()) << "the current set's level";
    EXPECT_FALSE(lod.GetLevels()[2].skinnable) << "a level without weights";

    // The hip and the knee share vertex 2 of the first chunk: palette slots 0 and 1 (index bytes 0 and 3).
    GeometryChunk* chunk = lod.GetLevels()[1].chunks->items[0];
    ComponentAccess weights = chunk->GetComponent(kVcWeightBytes);
    ComponentAccess bones = chunk->GetComponent(kVcBoneIndices);
    ASSERT_NE(weights.data, nullptr);
    ASSERT_NE(bones.data, nullptr);
    // Returns the four bytes of vertex v as ints, so that a failed comparison prints numbers.
    // Widening v before the multiplication keeps the offset out of 32-bit arithmetic.
    auto bytesOf = [](const ComponentAccess& a, uint32_t v) {
        return std::vector<int>(a.data + size_t(v) * a.stride, a.data + size_t(v) * a.stride + 4);
    };
    // A weight of 0.5 is stored as 127, since 0.5 x 255 = 127.5 loses its fraction. Vertex 2 has
    // two influences and fills two bytes; vertex 0 has one.
    EXPECT_EQ(bytesOf(weights, 2), (std::vector<int>{127, 127, 0, 0}));
    // Index bytes are the palette slot times three, so slot 1 appears as 3. The byte after the
    // last influence holds 254: the third for vertex 2, the second for vertex 0.
    EXPECT_EQ(bytesOf(bones, 2), (std::vector<int>{0, 3, 254, 0}));
    EXPECT_EQ(bytesOf(weights, 0), (std::vector<int>{127, 0, 0, 0}));
    EXPECT_EQ(bytesOf(bones, 0), (std::vector<int>{0, 254, 0, 0}));
    EXPECT_EQ(bytesOf(bones, 1)[0], 0);

    // A level whose chunk names more bones than its palette declares is refused.
    LodTest::File tight = SampleLod();
    // Chunk 0 of this level is moved by both hip and knee, so it needs two slots and one is too
    // few. The fault text must mention the palette, which separates this from other format errors.
    tight.levels[1].palette = 1;
    const std::vector<uint8_t> tightBytes = LodTest::Write(tight);
    folder.Write("tight.lm", std::string(tightBytes.begin(), tightBytes.end()));
    IndexedMeshLODDefinition refused;
    EXPECT_EQ(refused.Load(kernel.GetDisplay(), kernel.GetMaterialManager(), nullptr, folder.Path("tight.lm").c_str(), ~0u),
              kMeshFileFormatError);
    EXPECT_NE(refused.GetFault().find("palette"), std::string::npos) << refused.GetFault();
    EXPECT_EQ(lod.PrepareChunks(kernel.GetDisplay()), kMeshOk);
    EXPECT_STREQ(lod.GetSourceName().Text(), folder.Path("arm.lm").c_str());

    // The program-skinned level takes its palette from the instance's skeleton, in the instance's own chunk;
    // a clone's palette is its own from the start.
    auto* instance = new DynamicIndexedMeshLODInstance(&kernel);
    instance->Attach(nullptr, &lod);
    auto* camera = new Camera();
    camera->SetFrustum(1.0f, 1.0f, 0.5f);
    auto* view = new ViewPort(camera);
    // At this distance the sample's size value picks level 1, the level with program skinning that
    // the checks below need.
    instance->SetPosition(Vector3(-2, -2, -3));
    instance->Render(view, Matrix4());
    ASSERT_EQ(instance->GetSelectedLevel(), 1u);
    instance->GetSkeletonNode()->SetPosition(Vector3(10, 1, 2));
    // The argument is the frame and the result lists the levels posed: the chosen level 1 first,
    // then level 0, which the animated "shadow" reference names.
    EXPECT_EQ(instance->UpdateSkinning(1), (std::vector<uint32_t>{1, 0}));
    GeometryChunk* own = instance->GetLevelRecord(1).chunks->items[0];
    ASSERT_NE(own, chunk);
    // Searches a chunk's user data for the 16 floats stored under key 0 and returns element 12,
    // the x translation of a 4 x 4 matrix. When there is no such record the result is -1, which
    // matches none of the shifts expected below.
    auto hipShift = [](GeometryChunk* c) {
        for (const GeometryChunk::UserData& record : c->GetUserData())
            if (record.key == 0 && record.block.size() == 16)
                return record.block[12];
        return -1.0f;
    };
    EXPECT_FLOAT_EQ(hipShift(own), 10.0f) << "the hip moved 10 along x from its bind pose";
    EXPECT_NE(hipShift(chunk), 10.0f) << "the definition's chunk keeps its palette";
    // Cloned while the hip stands at 10, and read before the clone has been updated. The 10 must
    // therefore come from the cloning itself and not from a later UpdateSkinning.
    auto* clone = static_cast<DynamicIndexedMeshLODInstance*>(instance->Clone());
    GeometryChunk* cloneOwn = clone->GetLevelRecord(1).chunks->items[0];
    ASSERT_NE(cloneOwn, own);
    EXPECT_FLOAT_EQ(hipShift(cloneOwn), 10.0f) << "re-bound from the copied influences";
    instance->GetSkeletonNode()->SetPosition(Vector3(30, 1, 2));
    // A new frame number is needed: a level is posed once per frame, so passing 1 again would
    // leave the old palette in place.
    instance->UpdateSkinning(2);
    EXPECT_FLOAT_EQ(hipShift(own), 30.0f);
    EXPECT_FLOAT_EQ(hipShift(cloneOwn), 10.0f) << "the source's pose stays out of the clone";
    delete view;
    camera->Release();
    clone->Release();
    instance->Release();
}

// The override text is found by its name, "arm.mesh.txt" beside "arm.lm". It is applied to the
// material table before the levels pick their materials, so one rename reaches each level that
// uses the entry.
TEST(LodMeshFile, TheOverrideTextBesideTheFileWorksOnTheMaterialTable)
{
    LodMaterials materials;
    QovTest::TempFolder folder;
    const std::vector<uint8_t> bytes = LodTest::Write(SampleLod());
    folder.Write("arm.lm", std::string(bytes.begin(), bytes.end()));
    folder.Write("arm.mesh.txt", "version 1.0\n"
                                 "mesh { swLight }\n"
                                 "mat(blue.notex) { opacity = 0.5; }\n"
                                 "mat(red.notex) { rename = grey.notex; }\n");
    IndexedMeshLODDefinition lod;
    ASSERT_EQ(lod.Load(nullptr, materials.manager, nullptr, folder.Path("arm.lm").c_str(), ~0u), kMeshOk)
        << lod.GetFault();
    EXPECT_TRUE(lod.GetOverrideMessages().empty()) << lod.GetOverrideMessages()[0];
    EXPECT_TRUE(lod.GetOverrides().IsOn(MeshOverrides::kSoftwareLighting));
    // The override belongs to the whole mesh, so the collision level must carry the flag as well
    // as the levels that are drawn.
    for (uint32_t level = 0; level < lod.GetLevelCount(); ++level)
        for (GeometryChunk* chunk : lod.GetLevels()[level].chunks->items)
            EXPECT_NE(chunk->GetFlags() & 0x20u, 0u) << "every level's chunks are lit on the processor, level " << level;
    const LodChunkEntry& high = lod.GetLevels()[1];
    EXPECT_EQ(MaterialName(high.materials->items[1]), "blue.notex");
    EXPECT_EQ(high.materials->items[1]->GetAlpha(), 0.5f);
    EXPECT_EQ(MaterialName(lod.GetLevels()[0].materials->items[0]), "grey.notex") << "renamed before the levels";
    EXPECT_EQ(MaterialName(lod.GetLevels()[2].materials->items[0]), "grey.notex");
    std::vector<uint8_t> saved;
    ASSERT_EQ(lod.SaveToMemory(nullptr, saved), kMeshOk);
    // With red renamed, the levels use grey, then grey and blue, then grey. First use leaves two
    // names, so the two entries that now share a name are written once.
    EXPECT_EQ(MaterialNamesIn(saved), (std::vector<std::string>{"grey.notex", "blue.notex"}));

    // A broken text is reported under its own name; what it could read still applies and the mesh loads.
    folder.Write("arm.mesh.txt", "version 1.0\nmat(blue.notex) { opacity = 0.25; }\nmesh { swLight = 3; }\n");
    // A manager of its own keeps the 0.5 that the first load gave to blue.notex away from the 0.25
    // expected here.
    LodMaterials fresh;
    IndexedMeshLODDefinition broken;
    ASSERT_EQ(broken.Load(nullptr, fresh.manager, nullptr, folder.Path("arm.lm").c_str(), ~0u), kMeshOk)
        << broken.GetFault();
    ASSERT_FALSE(broken.GetOverrideMessages().empty());
    EXPECT_NE(broken.GetOverrideMessages()[0].find("arm.mesh.txt(3)"), std::string::npos)
        << broken.GetOverrideMessages()[0];
    EXPECT_EQ(broken.GetLevels()[1].materials->items[1]->GetAlpha(), 0.25f);
    EXPECT_FALSE(broken.GetOverrides().IsOn(MeshOverrides::kSoftwareLighting));
}

// Puts an empty chunk in front of the collision square and expects the level to end up with the
// square alone.
TEST(LodMeshFile, EmptyChunksLeaveTheirLevel)
{
    LodMaterials materials;
    // Indices without vertices do not make an empty chunk a damaged file either.
    MeshTest::Chunk noIndices = LodTest::Square(1);
    noIndices.indices.clear();
    MeshTest::Chunk noVertices = LodTest::Square(1);
    // The six indices stay, although there is no vertex left for them to refer to.
    noVertices.positions.clear();
    for (const MeshTest::Chunk& empty : {noIndices, noVertices})
    {
        LodTest::File f = SampleLod();
        f.levels[2].chunks.insert(f.levels[2].chunks.begin(), empty);
        // The empty chunk gets material 0, blue, and the square gets 1, red. Finding red at
        // position 0 shows that the material is dropped along with its chunk; otherwise the square
        // would be paired with blue.
        f.levels[2].materials = {0, 1};
        IndexedMeshLODDefinition lod;
        ASSERT_EQ(LoadLod(lod, materials.manager, LodTest::Write(f)), kMeshOk) << lod.GetFault();
        ASSERT_EQ(lod.GetLevels()[2].chunkCount, 1u);
        EXPECT_EQ(lod.GetLevels()[2].chunks->items.size(), 1u);
        EXPECT_EQ(MaterialName(lod.GetLevels()[2].materials->items[0]), "red.notex");
    }
}

TEST(LodMeshFile, EveryCutAndFlippedFileIsRefusedOrLoadsSafely)
{
    LodMaterials materials;
    const std::vector<uint8_t> good = LodTest::Write(SampleLod());
    // Tries the lengths 0, 3, 6 and so on. Each is shorter than the full file, so at least the
    // outermost chunk is incomplete and none may load.
    for (size_t n = 0; n < good.size(); n += 3)
    {
        std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        IndexedMeshLODDefinition lod;
        EXPECT_NE(LoadLod(lod, materials.manager, cut), kMeshOk) << n;
    }
    for (size_t at = 0; at < good.size(); at += 2)
    {
        std::vector<uint8_t> flipped = good;
        // XOR with a non-zero value changes the byte in any case. Some flips, such as one inside a
        // coordinate, still leave a well-formed file, so success is allowed here; what loads must
        // then also save.
        flipped[at] ^= 0xA5;
        IndexedMeshLODDefinition lod;
        if (LoadLod(lod, materials.manager, flipped) == kMeshOk)
        {
            std::vector<uint8_t> saved;
            EXPECT_EQ(lod.SaveToMemory(nullptr, saved), kMeshOk);
        }
    }
}

// ---- the descriptor ----

namespace
{
    // Mesh files in a temporary folder and descriptors over them.
    struct DescriptorFixture
    {
        // Writes the mesh files the descriptors refer to. low, mid and high have one, two and
        // three chunks, so a level's chunk count tells which file it came from; boxy is a single
        // large square.
        DescriptorFixture()
        {
            MeshTest::Mesh low, mid, high, boxy;
            low.chunks = {MeshTest::Quad(0)};
            mid.chunks = {MeshTest::Quad(0), MeshTest::Quad(1)};
            high.chunks = {MeshTest::Quad(0), MeshTest::Quad(1), MeshTest::Quad(2)};
            boxy.chunks = {LodTest::Square(8)};
            // Levels must agree on their attachments, so the usable files share one. The variants
            // each break one rule: "moved" shifts it by 0.001 and "boned" adds a bone that the
            // others lack.
            for (MeshTest::Mesh* m : {&low, &mid, &high, &boxy})
                m->attachments = {{"aLamp", {0, 0, 1}}};
            MeshTest::Mesh moved = low;
            moved.attachments[0].position[2] = 1.001f;
            MeshTest::Mesh boned = low;
            boned.bones.resize(1);
            boned.bones[0].name = "b.root";
            Save("low.im", low);
            Save("mid.im", mid);
            Save("high.im", high);
            Save("boxy.im", boxy);
            Save("moved.im", moved);
            Save("boned.im", boned);
            // Skinned levels: the same skeleton with influences of their own, and one whose second bone differs.
            MeshTest::Mesh armA, armB, armC;
            armA.chunks = {MeshTest::Quad(0)};
            armA.chunks[0].weights = 1;
            armA.bones.resize(2);
            armA.bones[0].name = "b.root";
            armA.bones[1].name = "b.tip";
            armA.bones[1].parent = "b.root";
            // The tip moves vertices 2 and 3 of chunk 0, and the root moves nothing.
            armA.bones[1].lists = {{0, {2, 3}}};
            // Copies the skeleton and the tip's influences, then adds a second chunk of which the
            // root moves vertex 0. The two levels thus share their bones but not their influences.
            armB = armA;
            armB.chunks.push_back(MeshTest::Quad(1));
            armB.bones[0].lists = {{1, {0}}};
            armC = armA;
            // The bone count stays at two, so the name is the only thing that can tell this
            // skeleton from armA's.
            armC.bones[1].name = "b.end";
            Save("armA.im", armA);
            Save("armB.im", armB);
            Save("armC.im", armC);
        }
        void Save(const std::string& name, const MeshTest::Mesh& m)
        {
            const std::vector<uint8_t> bytes = MeshTest::Write(m);
            folder.Write(name, std::string(bytes.begin(), bytes.end()));
        }
        // "mesh" items as (value, file) pairs, then extra root lines.
        int Load(IndexedMeshLODDefinition& lod, const std::vector<std::pair<std::string, std::string>>& items,
                 const std::string& extra = "", const std::string& version = "1.00")
        {
            std::string text = "version " + version + "\n";
            // Each item is a block with the full path of its file, in the order given, since order
            // is one of the rules under test. An item called "shadow" is marked as animated. The
            // extra lines come last, outside the blocks.
            for (const auto& item : items)
                text += "mesh(\"" + item.first + "\")\n{\n\tname = \"" + folder.Path(item.second) + "\";\n" +
                        (item.first == "shadow" ? "\tanimated = true;\n" : "") + "}\n";
            text += extra;
            return lod.LoadDescriptorFromText(nullptr, materials.manager, nullptr, text.data(), text.size(),
                                              "object.lm.txt", ~0u);
        }

        QovTest::TempFolder folder;
        // The manager lives in the fixture, and tests declare their definitions after it, so the
        // definitions are destroyed first.
        LodMaterials materials;
    };
}

// Five items give four levels. "collision" names mid.im, which is already threshold level 1, so it
// becomes a reference to that level. "shadow" names a new file and is appended as level 3.
TEST(LodDescriptor, BuildsThresholdLevelsThenNamedLevels)
{
    DescriptorFixture d;
    IndexedMeshLODDefinition lod;
    ASSERT_EQ(d.Load(lod, {{"0.05", "low.im"}, {"0.2", "mid.im"}, {"1.0", "high.im"}, {"collision", "mid.im"},
                           {"shadow", "boxy.im"}},
                     "offset = 0.1;\nmultiplier = 2;\nanimationCutOff = 0.4;\ncalcPoint = \"FAR\";\n"),
              kMeshOk)
        << lod.GetFault();
    EXPECT_EQ(lod.GetThresholds(), (std::vector<float>{0.05f, 0.2f, 1.0f}));
    ASSERT_EQ(lod.GetLevelCount(), 4u) << "the named item on a threshold file makes no level";
    EXPECT_EQ(lod.GetLevels()[2].chunkCount, 3u);
    EXPECT_EQ(lod.GetLevels()[3].chunkCount, 1u);
    ASSERT_EQ(lod.GetReferences()->size(), 2u);
    EXPECT_EQ((*lod.GetReferences())[0].level, 1u);
    EXPECT_FALSE((*lod.GetReferences())[0].animated);
    EXPECT_EQ((*lod.GetReferences())[1].level, 3u);
    EXPECT_TRUE((*lod.GetReferences())[1].animated);
    EXPECT_EQ(lod.GetOffset(), 0.1f);
    EXPECT_EQ(lod.GetMultiplier(), 2.0f);
    EXPECT_EQ(lod.GetAnimationCutOff(), 0.4f);
    // "FAR" is stored as 2, the value that ObjectLOD::CopyTo and the saved file also carry.
    EXPECT_EQ(lod.GetCalcPoint(), 2);
    EXPECT_EQ(lod.GetChunkCount(), 3u) << "the current set is the last threshold level";
    // Boxy spans 8 by 8, so its radius is sqrt(64 + 64) / 2, about 5.66, against about 1.22 for
    // the current set. A loaded "LODM" file differs here: the sample's radius is that of its
    // current set, although its collision square is larger.
    EXPECT_FLOAT_EQ(lod.GetBoundsRadius(), std::sqrt(128.0f) * 0.5f) << "the largest level's sphere";
    EXPECT_STREQ(lod.GetSourceName().Text(), "object.lm.txt");

    // What it builds saves as an "LODM" file that loads alike.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(lod.SaveToMemory(nullptr, bytes), kMeshOk);
    IndexedMeshLODDefinition file;
    ASSERT_EQ(LoadLod(file, d.materials.manager, bytes), kMeshOk) << file.GetFault();
    EXPECT_EQ(file.GetLevelCount(), 4u);
    EXPECT_EQ(file.GetCalcPoint(), 2);
}

TEST(LodDescriptor, RefusesWhatBreaksItsRules)
{
    DescriptorFixture d;
    using Items = std::vector<std::pair<std::string, std::string>>;
    // Each row lists its items in order. Unlike an "LODM" file, which may repeat a threshold, a
    // descriptor needs them to rise strictly: 0.1, 0.2 loads and 0.1, 0.1 does not. The first item
    // must be a threshold, and none may follow a named item.
    struct Case
    {
        const char* what;
        Items items;
        std::string version;
        int result;
    } cases[] = {
        {"version 1.001", {{"0.1", "low.im"}}, "1.001", kMeshOk},
        {"version 1.1", {{"0.1", "low.im"}}, "1.1", kMeshFileVersionError},
        {"no mesh", {}, "1.00", kMeshFileFormatError},
        {"thresholds 0.1, 0.2", {{"0.1", "low.im"}, {"0.2", "mid.im"}}, "1.00", kMeshOk},
        {"thresholds 0.1, 0.1", {{"0.1", "low.im"}, {"0.1", "mid.im"}}, "1.00", kMeshFileFormatError},
        {"a named item first", {{"collision", "low.im"}, {"0.1", "mid.im"}}, "1.00", kMeshFileFormatError},
        {"a threshold after a named item", {{"0.1", "low.im"}, {"collision", "low.im"}, {"0.2", "mid.im"}}, "1.00",
         kMeshFileFormatError},
        {"two named items alike", {{"0.1", "low.im"}, {"collision", "low.im"}, {"collision", "mid.im"}}, "1.00",
         kMeshFileFormatError},
        {"a missing mesh file", {{"0.1", "none.im"}}, "1.00", kMeshFileOpenError},
        {"an attachment moved by 0.001", {{"0.1", "low.im"}, {"0.2", "moved.im"}}, "1.00", kMeshFileFormatError},
        {"a different bone count", {{"0.1", "low.im"}, {"0.2", "boned.im"}}, "1.00", kMeshFileFormatError},
    };
    for (const Case& c : cases)
    {
        IndexedMeshLODDefinition lod;
        EXPECT_EQ(d.Load(lod, c.items, "", c.version), c.result) << c.what << ": " << lod.GetFault();
    }

    IndexedMeshLODDefinition lod;
    const std::string noName = "version 1.00\nmesh(\"0.1\")\n{\n}\n";
    EXPECT_EQ(lod.LoadDescriptorFromText(nullptr, d.materials.manager, nullptr, noName.data(), noName.size(), "x", 0),
              kMeshFileFormatError) << lod.GetFault();
    // Text that cannot be parsed gives the open error, the same code as a missing mesh file, and
    // not the format error that a block without a name gives.
    const std::string broken = "version 1.00\nmesh(0.1\n{\n";
    EXPECT_EQ(lod.LoadDescriptorFromText(nullptr, d.materials.manager, nullptr, broken.data(), broken.size(), "x", 0),
              kMeshFileOpenError);
    for (const char* word : {"\"NEAR\"", "\"Center\"", "\"sideways\""})
    {
        IndexedMeshLODDefinition tuned;
        ASSERT_EQ(d.Load(tuned, {{"0.1", "low.im"}}, std::string("calcPoint = ") + word + ";\n"), kMeshOk);
        // strcmp returns 0 for equal strings, so "NEAR" expects 1 and the other two expect 0. An
        // unknown word does not fail the load; it gives the same value as "Center".
        EXPECT_EQ(tuned.GetCalcPoint(), std::strcmp(word, "\"NEAR\"") ? 0 : 1) << word;
    }
}

// Each threshold level brings its own influence lists for one common skeleton. "shadow" uses
// armA.im again, so it refers to level 0 and adds no third set.
TEST(LodDescriptor, SkinnedLevelsAppendTheirInfluences)
{
    DescriptorFixture d;
    IndexedMeshLODDefinition lod;
    ASSERT_EQ(d.Load(lod, {{"0.2", "armA.im"}, {"1", "armB.im"}, {"shadow", "armA.im"}}), kMeshOk) << lod.GetFault();
    ASSERT_EQ(lod.GetBones().size(), 2u);
    EXPECT_TRUE(lod.HasSkeleton());
    ASSERT_EQ(lod.GetBoneLevels()[0].size(), 2u) << "one influence set per level";
    // In armA the root moves nothing, yet it still gets an empty set for level 0, so that sets and
    // levels keep the same index.
    EXPECT_TRUE(lod.GetBoneLevels()[0][0].empty());
    EXPECT_EQ(lod.GetBoneLevels()[0][1].size(), 1u);
    EXPECT_EQ(lod.CountBoneChunkInfluences(0, 0), 1u);
    EXPECT_EQ(lod.CountBoneChunkInfluences(1, 1), 1u);
    // The bones themselves show the lists of the last threshold level, armB, where the tip has one
    // list copied from armA.
    EXPECT_EQ(lod.GetBones()[1].lists.size(), 1u) << "the current set's lists";
    EXPECT_TRUE((*lod.GetReferences())[0].animated);

    std::vector<uint8_t> bytes;
    ASSERT_EQ(lod.SaveToMemory(nullptr, bytes), kMeshOk);
    IndexedMeshLODDefinition file;
    ASSERT_EQ(LoadLod(file, d.materials.manager, bytes), kMeshOk) << file.GetFault();
    EXPECT_EQ(file.GetBoneLevels()[1][1][0].entries.size(), 2u);

    IndexedMeshLODDefinition other;
    EXPECT_EQ(d.Load(other, {{"0.2", "armA.im"}, {"1", "armC.im"}}), kMeshFileFormatError) << "another skeleton";
}

// With a resource given, names are looked up in its database. The other descriptor tests pass no
// resource and use full file paths.
TEST(LodDescriptor, NamesResolveInTheDatabaseAndStayInsideIt)
{
    DescriptorFixture d;
    const std::filesystem::path folder = std::filesystem::path(d.folder.Path()).parent_path();
    // The last component of the folder becomes the database's name and the rest its location, so
    // "mid.im" is looked up among the files the fixture saved.
    auto* database = new ResourceDatabase(folder.filename().string().c_str(), folder.parent_path().string().c_str());
    auto* resource = new IndexedMeshLODResource(PooledString("object.lm"), database);
    struct Case
    {
        const char* name;
        int result;
    } cases[] = {
        {"mid.im", kMeshOk},
        {"/mid.im", kMeshOk},
        {"./mid.im", kMeshOk},
        {"../mid.im", kMeshFileFormatError},
        {"sub/../../mid.im", kMeshFileFormatError},
        {"Data:mid.im", kMeshFileFormatError},
    };
    // A leading slash counts from the database, not from the file system. "sub/../../mid.im" goes
    // one down and two up, which ends outside just like "../mid.im". A name with a colon prefix is
    // refused too.
    for (const Case& c : cases)
    {
        const std::string text = std::string("version 1.00\nmesh(\"0.1\")\n{\n\tname = \"") + c.name + "\";\n}\n";
        IndexedMeshLODDefinition lod;
        EXPECT_EQ(lod.LoadDescriptorFromText(nullptr, d.materials.manager, resource, text.data(), text.size(), "x", 0),
                  c.result)
            << c.name << ": " << lod.GetFault();
    }
    // Without a render kernel a load fails and leaves no definition.
    char path[] = "object.lm";
    EXPECT_EQ(resource->LoadBinary(0, path), 1);
    EXPECT_EQ(resource->GetDefinition(), nullptr);
    EXPECT_EQ(resource->CreateInstance(), nullptr);
    // The resource was made with the database, so it is released before the database is deleted.
    resource->Release();
    delete database;
}

// ---- the level selector ----

TEST(ObjectLOD, SelectsLevelsWithHysteresis)
{
    // The steps of a case build on each other: SelectLevel starts from the level chosen last. With
    // an offset of 0.05, level 1 is left upwards above 0.3 + 0.05 = 0.35, so 0.34 stays and 0.36
    // moves. Level 2 is left downwards below 0.3 - 0.05 = 0.25, so 0.26 stays and 0.24 moves.
    struct Step
    {
        float value;
        int32_t level;
    };
    struct Case
    {
        const char* what;
        float offset;
        int32_t start;
        std::vector<Step> steps;
    } cases[] = {
        {"no offset", 0.0f, 2, {{0.05f, 0}, {0.2f, 1}, {0.3f, 1}, {0.31f, 2}, {5.0f, 2}, {0.0f, 0}}},
        {"offset 0.05 going up", 0.05f, 1, {{0.34f, 1}, {0.36f, 2}}},
        {"offset 0.05 going down", 0.05f, 2, {{0.26f, 2}, {0.24f, 1}, {0.04f, 0}}},
        {"a jump over several levels", 0.0f, 0, {{0.9f, 2}}},
    };
    for (const Case& c : cases)
    {
        ObjectLOD lod;
        // Without an offset the choice is the first threshold not below the value: 0.3 still gives
        // level 1 and 0.31 gives 2. Values beyond the last threshold, such as 5.0, stay at the
        // last level.
        ASSERT_TRUE(lod.Setup({0.1f, 0.3f, 1.0f}, 0));
        EXPECT_EQ(lod.GetLevel(), 2) << "starts at the most detailed level";
        lod.SetOffset(c.offset);
        lod.SetLevel(c.start);
        for (const Step& s : c.steps)
            EXPECT_EQ(lod.SelectLevel(s.value), s.level) << c.what << " at " << s.value;
    }
    ObjectLOD twice;
    // An empty list is refused but does not use up the setup, so the next call succeeds. After
    // that a further Setup fails and the first thresholds remain.
    EXPECT_FALSE(twice.Setup({}, 0));
    EXPECT_TRUE(twice.Setup({0.5f}, 2));
    EXPECT_FALSE(twice.Setup({0.1f, 0.2f}, 0));
    EXPECT_EQ(twice.GetThresholds(), std::vector<float>{0.5f});
    EXPECT_EQ(twice.GetMaxValue(), 0.5f);
    ObjectLOD copy;
    twice.SetMultiplier(3);
    twice.CopyTo(copy);
    EXPECT_EQ(copy.GetThresholds(), twice.GetThresholds());
    EXPECT_EQ(copy.GetCalcPoint(), 2);
    EXPECT_EQ(copy.GetMultiplier(), 3.0f);
}

// The value is the radius divided by the depth, here without a further factor because of the
// frustum chosen. Sideways distance does not count: the first case lies off the axis and still
// gives 1 / 10.
TEST(ObjectLOD, SizeValueIsTheRadiusOverTheHalfScreenAtItsDepth)
{
    auto* camera = new Camera();
    camera->SetFrustum(1.0f, 0.5f, 0.5f); // half the larger extent over the near distance: 1
    // The near side takes the radius off the depth, 2 / (10 - 2) = 0.25, and the far side adds it,
    // 2 / 12. Results are limited to the last threshold, 0.8, before the multiplier applies, so
    // the case behind the camera gives 0.8 x 1.5 = 1.2. A near side behind the eye, at depth 1 - 2
    // = -1, also gives the limit.
    struct Case
    {
        const char* what;
        int32_t calcPoint;
        Vector3 centre;
        float radius, multiplier, value;
    } cases[] = {
        {"centre at depth 10", ObjectLOD::kCentre, {3, 2, -10}, 1, 1, 0.1f},
        {"near side", ObjectLOD::kNearSide, {0, 0, -10}, 2, 1, 0.25f},
        {"far side", ObjectLOD::kFarSide, {0, 0, -10}, 2, 1, 2.0f / 12.0f},
        {"multiplied", ObjectLOD::kCentre, {0, 0, -10}, 1, 2, 0.2f},
        {"clamped to the last threshold", ObjectLOD::kCentre, {0, 0, -1}, 5, 1, 0.8f},
        {"behind the camera", ObjectLOD::kCentre, {0, 0, 4}, 1, 1.5f, 1.2f},
        {"the camera inside, near side", ObjectLOD::kNearSide, {0, 0, -1}, 2, 1, 0.8f},
    };
    for (const Case& c : cases)
    {
        ObjectLOD lod;
        lod.Setup({0.1f, 0.8f}, c.calcPoint);
        lod.SetMultiplier(c.multiplier);
        EXPECT_FLOAT_EQ(lod.ComputeSizeValue(Sphere(c.centre, c.radius), *camera), c.value) << c.what;
        EXPECT_FLOAT_EQ(lod.GetLastValue(), c.value);
    }
    ObjectLOD lod;
    lod.Setup({0.1f, 0.8f}, 0);
    // 1 / 100 = 0.01 lies below the first threshold, so the level drops straight from the most
    // detailed one to 0.
    EXPECT_EQ(lod.UpdateLevel(Sphere(Vector3(0, 0, -100), 1), *camera), 0);
    camera->Release();
}

// ---- instances ----

namespace
{
    // Counts the relighting passes, one per ApplyLighting call.
    class CountingLodInstance : public IndexedMeshLODInstance
    {
    public:
        using IndexedMeshLODInstance::IndexedMeshLODInstance;
        // Replaces the lighting work with a note of the chunk count. The sample's levels have 1, 2
        // and 1 chunks, so the recorded list shows which levels were lit and in what order, and
        // the null display and view are never touched.
        void ApplyLighting(Display*, ViewPort*, const Matrix4&, uint32_t count, GeometryChunk* const*,
                           Material* const*) override
        {
            passes.push_back(count);
        }
        std::vector<uint32_t> passes;

    protected:
        ~CountingLodInstance() override = default;
    };

    struct InstanceFixture
    {
        InstanceFixture(const LodTest::File& file = SampleLod())
        {
            // EXPECT and not ASSERT, since ASSERT contains a return statement that a constructor
            // cannot use.
            EXPECT_EQ(LoadLod(lod, materials.manager, LodTest::Write(file)), kMeshOk) << lod.GetFault();
        }
        // Declared before the definition, so that the manager outlives the materials the
        // definition uses.
        LodMaterials materials;
        IndexedMeshLODDefinition lod;
    };
}

// Keeps three level numbers apart: the current set used for collision (2), the selector's level (1
// at the start) and the level chosen for drawing (0 until the first Render).
TEST(LodMeshInstance, PicksTheCollisionLevelAndDrawsTheThresholdLevels)
{
    InstanceFixture f;
    auto* instance = new IndexedMeshLODInstance(nullptr);
    instance->Attach(nullptr, &f.lod);
    EXPECT_EQ(instance->GetType(), Particle::kIndexedMeshLODInstance);
    EXPECT_EQ(instance->GetCurrentLevel(), 2) << "the level the reference \"collision\" names";
    EXPECT_EQ(instance->GetChunk(0), f.lod.GetLevels()[2].chunks->items[0]);
    EXPECT_EQ(instance->GetLevel(), 1) << "the selector starts at the most detailed level";
    EXPECT_EQ(instance->GetSelectedLevel(), 0u);
    EXPECT_EQ(instance->GetOffset(), 0.05f);
    EXPECT_EQ(instance->GetMultiplier(), 1.5f);
    EXPECT_FLOAT_EQ(instance->GetMeshRadius(), std::sqrt(32.0f) * 0.5f) << "bounds of the collision level";

    CollisionResult hit;
    // The line runs straight down z at x = y = 3.5 and meets the plane z = 0 there. That lies
    // within the square of size 4 but outside those of size 2, so a hit proves which level was
    // tested.
    EXPECT_TRUE(instance->TestCollision(Line(Vector3(0, 0, -1), Vector3(3.5f, 3.5f, 5)), hit, nullptr))
        << "the collision square reaches 4, the drawn ones 2";

    auto* camera = new Camera();
    camera->SetFrustum(1.0f, 1.0f, 0.5f);
    auto* view = new ViewPort(camera);
    instance->SetPosition(Vector3(-2, -2, -3)); // the near-side depth stays positive
    struct Step
    {
        float z;
        uint32_t level;
    } steps[] = {{-300, 0}, {-3, 1}, {-300, 0}};
    // Goes far, near and far again, so the level is seen to change in both directions. The items
    // are cleared in each round, which makes the count that of a single Render.
    for (const Step& s : steps)
    {
        instance->SetPosition(Vector3(-2, -2, s.z));
        view->Items().clear();
        instance->Render(view, Matrix4());
        EXPECT_EQ(instance->GetSelectedLevel(), s.level) << s.z;
        EXPECT_EQ(view->Items().size(), 1u);
        // A pass that redraws the geometry (shadows, projectors) draws the selected level, not the current set.
        auto* display = new RecordingDisplay();
        instance->DrawPass(display, view, Matrix4(), false);
        size_t drawn = 0;
        for (GeometryChunk* chunk : f.lod.GetLevels()[s.level].chunks->items)
            drawn += chunk->AsSingleStream() && chunk->GetIndexCount() > 0 ? 1 : 0;
        EXPECT_GT(drawn, 0u);
        EXPECT_EQ(display->CountOf("SetWorldMatrix"), drawn) << s.z;
        display->Release();
    }
    instance->SetAlpha(0);
    view->Items().clear();
    instance->Render(view, Matrix4());
    EXPECT_TRUE(view->Items().empty()) << "alpha 0 draws nothing";

    delete view;
    camera->Release();
    instance->Release();
}

// Render draws an instance only when it carries the stamp of the running frame, which SetContext
// gives it. The test walks through a current stamp, an outdated one, and a current stamp with
// alpha 0.
TEST(LodMeshInstance, AnInvisibleInstanceLeavesTheFrameAndMaterialsGetTheCameraFactor)
{
    InstanceFixture f;
    MeshTest::NullViewStage stage(Vector3(0, 0, 5)); // |P|^2 = 25
    Display* display = stage.display;
    ViewPort* view = stage.view;
    // The chunks' stored values go with the per-instance copies the instance makes of them.
    f.lod.GetLevels()[1].chunks->items[0]->SetStoredValue(2.0f);
    f.lod.GetLevels()[1].chunks->items[1]->SetStoredValue(0.5f);
    auto* instance = new IndexedMeshLODInstance(&stage.kernel);
    instance->Attach(nullptr, &f.lod);
    instance->SetPosition(Vector3(-2, -2, 2)); // near enough for the detailed level
    const LodChunkEntry& detailed = instance->GetLevelRecord(1);
    Material* red = instance->GetLevelRecord(0).materials->items[0];
    // A marker that drawing would overwrite. Red is used by levels 0 and 2 and not by the detailed
    // level, so it must still be there after level 1 is drawn.
    red->SetDrawValue(-1.0f);

    // Stamped by the walk in this frame: drawn, and the detailed level's materials get k x the chunk's value.
    instance->SetContext(display->GetFrameCounter());
    instance->Render(view, Matrix4());
    ASSERT_EQ(instance->GetSelectedLevel(), 1u);
    EXPECT_EQ(view->Items().size(), 1u);
    EXPECT_FALSE(instance->IsStale(display));
    // The factor is 1 / |P|^2 = 1 / 25, multiplied by the stored value of the chunk that goes with
    // the material: 2 / 25 and 0.5 / 25.
    EXPECT_FLOAT_EQ(detailed.materials->items[0]->GetDrawValue(), 2.0f / 25.0f);
    EXPECT_FLOAT_EQ(detailed.materials->items[1]->GetDrawValue(), 0.5f / 25.0f);
    EXPECT_EQ(red->GetDrawValue(), -1.0f) << "a level not drawn is left alone";

    // Not stamped in this frame: nothing queued.
    view->Items().clear();
    // Starting a frame moves the counter on, so the stamp set above is now that of an earlier
    // frame.
    display->BeginFrame(0.02f);
    instance->Render(view, Matrix4());
    EXPECT_TRUE(view->Items().empty());

    // Alpha 0: nothing queued, and the stamp is cleared, so that the passes drawn later in the frame (projectors
    // ask IsStale) leave the instance out instead of drawing it where it was last drawn.
    instance->SetAlpha(0.0f);
    instance->SetContext(display->GetFrameCounter());
    instance->Render(view, Matrix4());
    EXPECT_TRUE(view->Items().empty());
    EXPECT_TRUE(instance->IsStale(display));
    instance->Release();
}

TEST(LodMeshInstance, WithoutReferencesTheCurrentSetIsTheLastThresholdLevel)
{
    LodTest::File file = SampleLod();
    file.references.clear();
    // The collision level goes together with the references, since a level with neither threshold
    // nor name would make the load fail.
    file.levels.pop_back();
    InstanceFixture f(file);
    auto* instance = new IndexedMeshLODInstance(nullptr);
    instance->Attach(nullptr, &f.lod);
    EXPECT_EQ(instance->GetCurrentLevel(), 1);
    EXPECT_EQ(instance->GetChunkCount(), 2u);
    instance->Release();
}

// Each level has its own dirty flag, and UpdateLighting clears it once the level has been lit. The
// last two arguments limit the call to the threshold levels and force it regardless of the flags.
TEST(LodMeshInstance, LightingFlagsRelightEachLevelOnce)
{
    InstanceFixture f;
    auto* instance = new CountingLodInstance(nullptr);
    instance->Attach(nullptr, &f.lod);
    EXPECT_EQ(instance->GetDirtyLevelCount(), 3u);
    instance->SetDirty(true);
    instance->UpdateLighting(nullptr, nullptr, Matrix4(), true, false);
    // One chunk for level 0 and two for level 1. Level 2 was skipped, so it stays dirty, and so
    // does the instance as a whole.
    EXPECT_EQ(instance->passes, (std::vector<uint32_t>{1, 2})) << "the threshold levels only";
    EXPECT_TRUE(instance->IsLevelDirty(2));
    EXPECT_TRUE(instance->IsDirty());
    instance->UpdateLighting(nullptr, nullptr, Matrix4(), false, false);
    instance->UpdateLighting(nullptr, nullptr, Matrix4(), false, false);
    // The first of the two calls lights the remaining level 2, with its one chunk; the second
    // finds no flag set and adds nothing.
    EXPECT_EQ(instance->passes, (std::vector<uint32_t>{1, 2, 1})) << "each level once";
    EXPECT_FALSE(instance->IsDirty());
    EXPECT_EQ(instance->GetDirtyLevelCount(), 0u);
    instance->UpdateLighting(nullptr, nullptr, Matrix4(), false, true);
    // Three passes so far and three forced ones make six.
    EXPECT_EQ(instance->passes.size(), 6u) << "forced: every level again";
    instance->SetDirty(false);
    EXPECT_FALSE(instance->IsLevelDirty(0));
    instance->Release();
}

TEST(LodMeshInstance, ClonesShareLevelsAndCopyPerInstanceChunks)
{
    // Without weights: chunks skinned on the processor would all ask for their own copies.
    LodTest::File file = SampleLod();
    for (Level& level : file.levels)
        for (MeshTest::Chunk& chunk : level.chunks)
            chunk.weights = 0;
    InstanceFixture f(file);
    GeometryChunk* marked = f.lod.GetLevels()[0].chunks->items[0];
    // The flag must be set before Attach, which is where the instance decides which chunks to
    // copy.
    marked->SetFlags(marked->GetFlags() | IndexedMeshInstance::kPerInstanceCopy);
    auto* instance = new IndexedMeshLODInstance(nullptr);
    instance->Attach(nullptr, &f.lod);
    GeometryChunk* own = instance->GetLevelRecord(0).chunks->items[0];
    EXPECT_NE(own, marked) << "a chunk that needs a per-instance copy gets one";
    // Compares the chunk lists, not single chunks: a level without flagged chunks shares the whole
    // list with the definition.
    EXPECT_EQ(instance->GetLevelRecord(1).chunks, f.lod.GetLevels()[1].chunks) << "the others stay shared";
    EXPECT_EQ(f.lod.GetLevels()[0].chunks->items[0], marked);

    auto* clone = static_cast<IndexedMeshLODInstance*>(instance->Clone());
    EXPECT_EQ(clone->GetType(), Particle::kIndexedMeshLODInstance);
    EXPECT_NE(clone->GetLevelRecord(0).chunks->items[0], own);
    EXPECT_EQ(clone->GetLevelRecord(1).chunks, f.lod.GetLevels()[1].chunks);
    EXPECT_EQ(clone->GetCurrentLevel(), 2);
    EXPECT_EQ(clone->GetChunk(0), f.lod.GetLevels()[2].chunks->items[0]);
    EXPECT_EQ(clone->GetThresholds(), instance->GetThresholds());

    instance->MakeChunksUnique();
    // MakeChunksUnique gives the level a list of its own, while the chunks in it are still the
    // definition's. Replacing an entry then leaves the definition alone, but changing a chunk
    // would not.
    EXPECT_NE(instance->GetLevelRecord(2).chunks, f.lod.GetLevels()[2].chunks);
    EXPECT_EQ(instance->GetLevelRecord(2).chunks->items[0], f.lod.GetLevels()[2].chunks->items[0]);
    clone->Release();
    instance->Release();
}

// All three levels carry influences here, and without vertex programs they are skinned on the
// processor, which rewrites vertices. Each instance and each clone must therefore hold its own
// copy of every chunk.
TEST(LodMeshInstance, SkinnedInstancesAndClonesPoseTheirOwnChunks)
{
    LodTest::File file = SampleLod();
    // A named, animated level built from its own geometry, with influences of its own.
    file.levels[2].bones = {{{0, {1}}}, {}};
    // Both names point at level 2. One animated reference is enough to list the level for posing,
    // and it is listed once.
    file.references[1] = {2, "shadow", true};
    file.references[0] = {2, "collision", false};
    InstanceFixture f(file);
    auto* instance = new DynamicIndexedMeshLODInstance(nullptr);
    instance->Attach(nullptr, &f.lod);
    EXPECT_EQ(instance->GetType(), Particle::kDynamicIndexedMeshLODInstance);
    EXPECT_EQ(instance->GetAnimatedLevels(), std::vector<uint32_t>{2});
    EXPECT_EQ(instance->GetAnimationCutOff(), 0.2f);
    ASSERT_NE(f.lod.GetSkeletonRoot(), nullptr);
    bool skeleton = false;
    for (Particle* child : instance->GetChildren())
        skeleton = skeleton || child->GetName() == f.lod.GetSkeletonRoot()->GetName();
    EXPECT_TRUE(skeleton) << "the instance poses its own copy of the skeleton";
    for (uint32_t level = 0; level < 3; ++level)
        for (uint32_t k = 0; k < f.lod.GetLevels()[level].chunkCount; ++k)
            EXPECT_NE(instance->GetLevelRecord(level).chunks->items[k], f.lod.GetLevels()[level].chunks->items[k])
                << "level " << level << " chunk " << k << " is skinned";

    auto* clone = static_cast<DynamicIndexedMeshLODInstance*>(instance->Clone());
    EXPECT_EQ(clone->GetType(), Particle::kDynamicIndexedMeshLODInstance);
    for (uint32_t level = 0; level < 3; ++level)
    {
        EXPECT_NE(clone->GetLevelRecord(level).chunks, instance->GetLevelRecord(level).chunks) << level;
        for (uint32_t k = 0; k < f.lod.GetLevels()[level].chunkCount; ++k)
            EXPECT_NE(clone->GetLevelRecord(level).chunks->items[k], instance->GetLevelRecord(level).chunks->items[k])
                << "the source keeps its own chunks, level " << level;
    }
    EXPECT_EQ(clone->GetAnimatedLevels(), instance->GetAnimatedLevels());

    // Posed only above the cut-off: the near side at depth 5 gives 0.2 for radius 1 and 0.21 for radius 1.05.
    auto* camera = new Camera();
    camera->SetFrustum(1.0f, 1.0f, 0.5f);
    // The file's multiplier of 1.5 would scale the values worked out above, so it is set to 1.
    clone->SetMultiplier(1.0f);
    clone->ComputeSizeValue(Sphere(Vector3(0, 0, -6), 1.0f), *camera);
    // Depth 6 less radius 1 gives 1 / 5 = 0.2, equal to the cut-off and so not above it. The next
    // sphere gives 1.05 / 5 = 0.21 and is posed.
    EXPECT_TRUE(clone->UpdateSkinning(1).empty());
    clone->ComputeSizeValue(Sphere(Vector3(0, 0, -6.05f), 1.05f), *camera);
    // The clone was never rendered, so its chosen level is still 0; the animated level 2 follows
    // it.
    EXPECT_EQ(clone->UpdateSkinning(1), (std::vector<uint32_t>{0, 2}));
    EXPECT_TRUE(clone->UpdateSkinning(1).empty()) << "once per level and frame";
    EXPECT_EQ(clone->UpdateSkinning(2).size(), 2u);
    camera->Release();
    clone->Release();
    instance->Release();
}

namespace
{
    Vector3 LodVertex(GeometryChunk* chunk, uint32_t v)
    {
        ComponentAccess p = chunk->GetComponent(kVcPosition);
        float xyz[3];
        // Positions sit among other vertex data, one stride apart. Copying the bytes avoids
        // reading floats through a pointer that may not be aligned for them.
        std::memcpy(xyz, p.data + size_t(v) * p.stride, 12);
        return Vector3(xyz[0], xyz[1], xyz[2]);
    }

    void ExpectLodVertex(GeometryChunk* chunk, uint32_t v, const Vector3& expected, const char* what)
    {
        const Vector3 at = LodVertex(chunk, v);
        EXPECT_NEAR(at.x, expected.x, 1e-5f) << what;
        EXPECT_NEAR(at.y, expected.y, 1e-5f) << what;
        EXPECT_NEAR(at.z, expected.z, 1e-5f) << what;
    }
}

// Checks posed vertices by hand. A vertex is the sum over its influences of weight x (bone
// transform applied to the vector), so with unrotated bones it is 0.5 x (bone position + (1, 2,
// 3)).
TEST(LodMeshInstance, BonesPoseTheChosenLevelAndClonesPoseApart)
{
    LodTest::File file = SampleLod();
    file.references[1] = {2, "shadow", true}; // animated, but nothing of it is skinned
    InstanceFixture f(file);
    auto* instance = new DynamicIndexedMeshLODInstance(nullptr);
    instance->Attach(nullptr, &f.lod);
    Particle* hip = instance->GetSkeletonNode();
    ASSERT_NE(hip, nullptr);
    ASSERT_NE(hip->FindDescendant("b.knee"), nullptr);
    auto* camera = new Camera();
    camera->SetFrustum(1.0f, 1.0f, 0.5f);
    instance->SetMultiplier(1.0f);
    // Gives a size value of 1.05 / 5 = 0.21, just above the cut-off of 0.2. Without it
    // UpdateSkinning could skip posing altogether.
    instance->ComputeSizeValue(Sphere(Vector3(0, 0, -6.05f), 1.05f), *camera);

    // Every influence record weighs 0.5 and sits at (1, 2, 3) in its bone; the bones rest at (0, 1, 2) in their
    // parents, unrotated.
    GeometryChunk* low = instance->GetLevelRecord(0).chunks->items[0];
    GeometryChunk* high = instance->GetLevelRecord(1).chunks->items[1];
    hip->SetPosition(Vector3(10, 1, 2));
    EXPECT_EQ(instance->UpdateSkinning(1), (std::vector<uint32_t>{0, 2}));
    // 0.5 x ((10, 1, 2) + (1, 2, 3)) = (5.5, 1.5, 2.5). Both vertices get the same influence and
    // so end at the same point.
    ExpectLodVertex(low, 0, Vector3(5.5f, 1.5f, 2.5f), "moved by the hip");
    ExpectLodVertex(low, 1, Vector3(5.5f, 1.5f, 2.5f), "moved by the hip");
    // The sum over no influences is zero, so the vertex falls to the origin instead of keeping its
    // place from the file.
    ExpectLodVertex(low, 2, Vector3(), "named by no bone of the level");
    ExpectLodVertex(high, 0, Vector3(0, 0, 1), "a level not drawn keeps its shape");
    ExpectLodVertex(f.lod.GetLevels()[0].chunks->items[0], 1, Vector3(1, 0, 0), "the definition's chunk");

    auto* clone = static_cast<DynamicIndexedMeshLODInstance*>(instance->Clone());
    Particle* cloneHip = clone->GetSkeletonNode();
    ASSERT_NE(cloneHip, nullptr);
    EXPECT_NE(cloneHip, hip);
    GeometryChunk* cloneLow = clone->GetLevelRecord(0).chunks->items[0];
    cloneHip->SetPosition(Vector3(20, 1, 2));
    EXPECT_EQ(clone->UpdateSkinning(1).size(), 2u);
    // 0.5 x ((20, 1, 2) + (1, 2, 3)) = (10.5, 1.5, 2.5). Passing frame 1 again works because the
    // clone is posed separately from its source.
    ExpectLodVertex(cloneLow, 0, Vector3(10.5f, 1.5f, 2.5f), "the clone follows its own skeleton");
    ExpectLodVertex(low, 0, Vector3(5.5f, 1.5f, 2.5f), "the source keeps its pose");
    hip->SetPosition(Vector3(0, 1, 2));
    instance->UpdateSkinning(2);
    // The rest pose gives 0.5 x (1, 3, 5), not the vertex (0, 0, 0) of the file: the vectors in
    // the sample are fixed numbers and do not match the square's corners.
    ExpectLodVertex(low, 0, Vector3(0.5f, 1.5f, 2.5f), "the source back at rest");
    ExpectLodVertex(cloneLow, 0, Vector3(10.5f, 1.5f, 2.5f), "the clone untouched by the source");

    // Drawn near, the detailed level is chosen and posed, the knee through the hip.
    auto* view = new ViewPort(camera);
    instance->SetPosition(Vector3(-2, -2, -3));
    // Render chooses level 1 and renews the size value, so the UpdateSkinning call below poses
    // level 1 instead of level 0.
    instance->Render(view, Matrix4());
    ASSERT_EQ(instance->GetSelectedLevel(), 1u);
    hip->SetPosition(Vector3(10, 1, 2));
    EXPECT_EQ(instance->UpdateSkinning(3), (std::vector<uint32_t>{1, 2}));
    // The knee rests at (0, 1, 2) in the hip, so it now stands at (10, 2, 4). Then 0.5 x ((10, 2,
    // 4) + (1, 2, 3)) = (5.5, 2, 3.5), which fails if the hip's move is not passed on.
    ExpectLodVertex(high, 0, Vector3(5.5f, 2.0f, 3.5f), "moved by the knee");
    ExpectLodVertex(low, 0, Vector3(0.5f, 1.5f, 2.5f), "the level not drawn keeps its last pose");

    delete view;
    camera->Release();
    clone->Release();
    instance->Release();
}
