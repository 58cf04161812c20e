// Packed formats, chunk templates, the basic materials and their caches, checked on the recording display.
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexBufferManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Gives a test a recording display that is open and has an empty log. The struct holds the one
    // reference the constructor made and releases it at the end of the scope, so chunks and
    // materials that a test makes on the display are released before that, at the end of the test
    // body.
    struct OpenedRecorder
    {
        OpenedRecorder()
        {
            display = new RecordingDisplay();
            display->Open(nullptr);
            // Drops the calls that Open itself recorded, so that a test expecting a count of 0 or
            // an exact list of calls sees its own calls alone.
            display->ClearLog();
        }
        ~OpenedRecorder() { display->Release(); }
        // Copying is forbidden because both copies would release the same display, which was
        // created with a single reference.
        OpenedRecorder(const OpenedRecorder&) = delete;
        OpenedRecorder& operator=(const OpenedRecorder&) = delete;
        RecordingDisplay* display;
    };

    // Builds a model-view matrix that only translates. Elements 12 to 14 are the translation, so
    // EyeAt(0, 0, -10) puts an object 10 units in front of an eye that looks along -Z. The display
    // logs the same three numbers, as in "SetWorldMatrix 0 0 -10", and the tests tell draws apart
    // by them.
    Matrix4 EyeAt(float x, float y, float z)
    {
        Matrix4 m;
        m.m[12] = x;
        m.m[13] = y;
        m.m[14] = z;
        return m;
    }

    // A quad of two triangles in the XY plane, uploaded.
    GeometryChunkPacked* UploadedQuad(Display& display, int32_t layout = 2)
    {
        // The numbers are 4 vertices, 2 primitives and 6 indices; the last argument is the flags,
        // whose low five bits hold the primitive kind, here 4 for a triangle list.
        GeometryChunkPacked* chunk = CreatePackedChunk(layout, false, 4, 2, 6, 0, 4);
        const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        ComponentAccess p = chunk->GetComponentForWrite(kVcPosition);
        // Steps by the stride of the chosen layout and not by 12 bytes, since colour, normal or
        // texture coordinates may lie between one position and the next.
        for (int v = 0; v < 4; ++v)
            std::memcpy(p.data + v * p.stride, corners[v], sizeof corners[v]);
        // The triangles share the diagonal from corner 0 to corner 2. The test of the layer
        // windows compares split triangles with exactly these two index triples, so a change here
        // must be made there too.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(chunk->GetIndicesForWrite(), indices, sizeof indices);
        EXPECT_TRUE(chunk->IsReady(0, 0, 0, 0));
        EXPECT_TRUE(chunk->Upload(display));
        // The caller owns the returned chunk and has to release it before the display goes.
        return chunk;
    }

    // Materials with their caches, as the factories make them for one kernel.
    struct MaterialCacheSet
    {
        // Each cache starts with the reference made here, which the destructor gives back. Tests
        // declare the set before their materials and release those materials in the body, so the
        // caches outlive the materials that file into them.
        MaterialCacheSet() : chunks(new MaterialChunkCache()), mask(new AlphaMaskCache()), blend(new AlphaBlendCache()) {}
        ~MaterialCacheSet()
        {
            chunks->Release();
            mask->Release();
            blend->Release();
        }
        // Passes no kernel, so the material gets its caches directly and has no display from which
        // to take a vertex program. The caller owns the result.
        NoTextureMaterial* NoTex() { return new NoTextureMaterial(nullptr, chunks, blend); }
        MaterialChunkCache* chunks;
        AlphaMaskCache* mask;
        AlphaBlendCache* blend;
    };

    // Finds the first entry equal to the whole line, at or after from, and returns npos if there
    // is none. Feeding each result back in as from checks that lines appear in a given order while
    // other calls may lie between them. The search includes from itself, so this works as long as
    // the expected lines differ from one another.
    size_t IndexOfCall(const std::vector<std::string>& calls, const std::string& line, size_t from = 0)
    {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i] == line)
                return i;
        return std::string::npos;
    }
}

// Holds the packed records, which the chunks use in memory, against the vertex types the display
// builds for the same layout number. If a stride differed, the display would step through the
// vertices wrongly.
TEST(PackedVertex, RecordsAgreeWithTheDisplayLayouts)
{
    uint32_t count = 0;
    const PackedVertexFormat* formats = GetPackedVertexFormats(count);
    // A fixed count makes this fail when a format is added or dropped, as a reminder to look at
    // the layouts that go with it.
    ASSERT_EQ(count, 45u);
    for (uint32_t i = 0; i < count; ++i)
    {
        const PackedVertexFormat& f = formats[i];
        // Layout 95 has a packed record but no predefined vertex type, so the null result is
        // expected here and the comparison of strides is skipped.
        if (f.layout == 95)
        {
            EXPECT_EQ(NewPredefinedVertexType(95), nullptr);
            continue;
        }
        VertexType* type = NewPredefinedVertexType(f.layout);
        ASSERT_NE(type, nullptr) << f.name;
        EXPECT_EQ(type->GetStride(0), f.stride) << f.name;
        EXPECT_STREQ(PredefinedVertexLayoutName(f.layout), f.name);
        type->Release();
    }
}

// Checks the byte offset of a component kind within one vertex; -1 means that the layout lacks it.
// In layout 11 the position takes bytes 0 to 11, kind 7 the next 12, kind 10 starts at 24 and kind
// 4 at 28. The rows for layout 2 ask for kinds it does not have, among them the negative kind -1,
// which must also end in -1.
TEST(PackedVertex, OffsetsByKind)
{
    struct Case
    {
        int32_t layout;
        int32_t kind;
        int32_t offset;
    } cases[] = {
        {8, 9, 12}, {8, 10, 16}, {8, 2, 20}, {8, 4, -1},   // PWb4IC: 24 bytes, nothing in between
        {11, 7, 12}, {11, 10, 24}, {11, 4, 28},            // PW3IN
        {38, 15, 24}, {38, 16, 32}, {38, 26, 40},          // PNTTA: second set is kind 16
        {36, 24, 12}, {36, 15, 20},                        // PTA12: attribute before coordinates
        {2, 0, -1}, {2, 3, -1}, {2, 23, -1}, {2, 38, -1}, {2, 39, -1}, {2, -1, -1},
    };
    for (const Case& c : cases)
    {
        // One vertex is enough, since the offsets depend on the layout and not on the count.
        GeometryChunkPacked* chunk = CreatePackedChunk(c.layout, false, 1, 0, 0, 0, 0);
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->FindComponent(c.kind), c.offset) << c.layout << " kind " << c.kind;
        ComponentAccess a = chunk->GetComponent(c.kind);
        // FindComponent and GetComponent have to agree: the data pointer is null exactly when the
        // offset is negative, so a caller may test either one.
        EXPECT_EQ(a.data == nullptr, c.offset < 0);
        chunk->Release();
    }
    // The bridge formats have chunk classes of their own.
    EXPECT_EQ(CreatePackedChunk(41, false, 1, 0, 0, 0, 0), nullptr);
}

// Layout 3 has no room for a normal in its record. The variant made with true keeps the normals in
// an array of their own, reached through the same component call but with a different stride.
TEST(GeometryChunkTemplates, NormalArrayVariantServesNormalsApart)
{
    GeometryChunkPacked* plain = CreatePackedChunk(3, false, 3, 1, 3, 0, 4);
    GeometryChunkPacked* lit = CreatePackedChunk(3, true, 3, 1, 3, 0, 4);
    EXPECT_EQ(plain->GetComponent(kVcNormal).data, nullptr);
    ComponentAccess normals = lit->GetComponentForWrite(kVcNormal);
    ASSERT_NE(normals.data, nullptr);
    // Three floats per normal, tightly packed, while the vertex record next to it keeps its 16
    // bytes. Code that walks both must use the stride of each.
    EXPECT_EQ(normals.stride, 12u);
    EXPECT_EQ(lit->GetStride(), 16u);

    const float n[3] = {0, 0, 1};
    // Writes the normal of vertex 2, at byte 24. Growing the chunk to 5 vertices has to carry the
    // separate array along with the records, or this normal would be lost.
    std::memcpy(normals.data + 2 * 12, n, sizeof n);
    lit->SetVertexCount(5);
    float kept[3];
    std::memcpy(kept, lit->GetComponent(kVcNormal).data + 2 * 12, sizeof kept);
    EXPECT_EQ(kept[2], 1.0f);
    lit->SetVertexCount(0);
    EXPECT_EQ(lit->GetVertexCount(), 0u);
    // A chunk shrunk to nothing still hands out a pointer that is not null, so a null test cannot
    // stand in for a look at the vertex count.
    EXPECT_NE(lit->GetVertexData(), nullptr);

    // Create makes a chunk of the same class and flags with new sizes. If it fell back to the
    // plain class, the new chunk would have no place for normals.
    GeometryChunk* same = lit->Create(2, 0, 0, 0);
    EXPECT_EQ(typeid(*same), typeid(*lit));
    EXPECT_EQ(same->GetFlags(), lit->GetFlags());
    same->Release();
    plain->Release();
    lit->Release();
}

// Clones share vertex storage until one of them asks for write access. The test follows a single
// float, the x of the first position, through 1, 2 and 3 to see at which step the two chunks part.
TEST(GeometryChunkTemplates, ClonesShareUntilAWriteMakesThemUnique)
{
    GeometryChunkPacked* first = CreatePackedChunk(17, false, 10, 0, 0, 0, 4);
    // GetComponent gives a pointer into storage that may be shared and does not separate it.
    // Anything written through it also shows in the clones made later.
    float* p = reinterpret_cast<float*>(first->GetComponent(kVcPosition).data);
    p[0] = 1.0f;
    GeometryChunkPacked* clone = first->Clone();
    EXPECT_EQ(typeid(*clone), typeid(*first));
    // In place through the reading access: both see it.
    p[0] = 2.0f;
    EXPECT_EQ(reinterpret_cast<float*>(clone->GetVertexData())[0], 2.0f);
    // Through the writing access the writer gets its own copy.
    reinterpret_cast<float*>(first->GetComponentForWrite(kVcPosition).data)[0] = 3.0f;
    EXPECT_EQ(reinterpret_cast<float*>(clone->GetVertexData())[0], 2.0f);
    // Makes the clone's storage its own without changing the contents, so the value must still be
    // 2 and not the 3 that the first chunk wrote to its copy.
    clone->MakeVerticesUnique();
    EXPECT_EQ(reinterpret_cast<float*>(clone->GetVertexData())[0], 2.0f);

    // Growing keeps the first records, shrinking the first few.
    for (int v = 0; v < 10; ++v)
        reinterpret_cast<PackedVertexPNT*>(first->GetVertexDataForWrite())[v].uv[0] = float(v);
    // Both directions copy the records that fit: after growing to 20, record 9 still holds 9, and
    // after shrinking to 4, record 3 still holds 3.
    first->SetVertexCount(20);
    EXPECT_EQ(reinterpret_cast<PackedVertexPNT*>(first->GetVertexData())[9].uv[0], 9.0f);
    first->SetVertexCount(4);
    EXPECT_EQ(first->GetVertexCount(), 4u);
    EXPECT_EQ(reinterpret_cast<PackedVertexPNT*>(first->GetVertexData())[3].uv[0], 3.0f);
    first->Release();
    clone->Release();
}

namespace
{
    // A display whose vertex buffers are too small to take the vertices while `shortBuffers` is set.
    class ShortBufferDisplay : public RecordingDisplay
    {
    public:
        // Read at each allocation, so a test can turn it off and let a later upload on the same
        // display succeed.
        bool shortBuffers = true;
        StaticVertexBuffer* AllocateVertexBuffer(uint32_t count, uint32_t stride) override
        {
            // Halves the request: 4 vertices get a buffer for 2. A count of 1 passes unchanged,
            // because 1 / 2 would ask for a buffer of no vertices.
            return RecordingDisplay::AllocateVertexBuffer(shortBuffers && count > 1 ? count / 2 : count, stride);
        }
        StaticVertexBuffer* AllocateIndexBuffer(uint32_t count, bool wide) override
        {
            // The same cut for indices, so 6 become 3. Both kinds of buffer go back to full size
            // together when shortBuffers is cleared.
            return RecordingDisplay::AllocateIndexBuffer(shortBuffers && count > 1 ? count / 2 : count, wide);
        }

    protected:
        // Protected like the destructors of the other test displays here: an instance lives on the
        // heap and goes away through Release, never through delete or at the end of a scope.
        ~ShortBufferDisplay() override = default;
    };
}

TEST(GeometryChunkTemplates, AFailedUploadLeavesNoBufferBehind)
{
    auto* display = new ShortBufferDisplay();
    display->Open(nullptr);
    auto* buffers = static_cast<HeapVertexBufferManager*>(display->GetVertexBufferManager());
    // Taken before the chunk exists, as the level to which the count must return after a failed
    // upload and again after the chunk is released.
    const uint32_t live = buffers->GetLiveBuffers();
    GeometryChunkPacked* chunk = CreatePackedChunk(2, false, 4, 2, 6, 0, 4);
    // The chunk has 4 vertices and the buffer it gets holds 2, so Upload has to refuse and give
    // the buffer back instead of keeping one that is too small.
    EXPECT_FALSE(chunk->Upload(*display));
    EXPECT_EQ(chunk->GetVertexBuffer(), nullptr);
    EXPECT_EQ(buffers->GetLiveBuffers(), live);
    // The next upload is not fooled into success by a buffer made before.
    EXPECT_FALSE(chunk->Upload(*display));
    display->shortBuffers = false;
    EXPECT_TRUE(chunk->Upload(*display));
    EXPECT_NE(chunk->GetVertexBuffer(), nullptr);
    EXPECT_NE(chunk->GetIndexBuffer(), nullptr);
    chunk->Release();
    EXPECT_EQ(buffers->GetLiveBuffers(), live);
    display->Release();
}

// The usage picks the primitive and pass bits, and valid info adds the two processor bits. For
// usage 0 with info the result is 4 | 0x20 | 0x40 = 0x64. Usage 5 succeeds with no bits at all, so
// 0 is a proper result and failure shows only in the return value.
TEST(Materials, PassFlagsByUsage)
{
    ChunkCreateInfo info;
    info.valid = 1;
    info.flags = ChunkCreateInfo::kLitOnProcessor | ChunkCreateInfo::kSkinOnProcessor;
    struct Case
    {
        int32_t usage;
        const ChunkCreateInfo* info;
        bool ok;
        uint32_t flags;
    } cases[] = {{0, nullptr, true, 4}, {1, nullptr, true, 8}, {2, nullptr, true, 0x10}, {3, nullptr, true, 1},
                 {4, nullptr, true, 2},  {5, nullptr, true, 0},  {0, &info, true, 0x64},     {6, nullptr, false, 0},
                 {-1, nullptr, false, 0}, {1000000, &info, false, 0}};
    for (const Case& c : cases)
    {
        uint32_t flags = 0;
        EXPECT_EQ(GetMaterialPassFlags(c.usage, c.info, flags), c.ok) << c.usage;
        // The flags are compared only after success; for a refused usage the test promises nothing
        // about their value.
        if (c.ok)
        {
            EXPECT_EQ(flags, c.flags) << c.usage;
        }
    }
}

// PlanBasicChunk chooses the layout, the normal array and the vertex program without creating
// anything, so the whole decision can be tested as a table. The program name is put together from
// the weight count, a "b" for weights that are not floats, the lighting variant and "Tex1" when
// textured.
TEST(Materials, ChunkFormatProgramAndDefinePerInfo)
{
    using F = ChunkCreateInfo;
    // maxConst is a base of 22, or 20 with a texture, plus 3 for each bone: 22 + 3 x 10 = 52 and
    // 20 + 3 x 10 = 50. The last row gives 20 + 3 x 2147483647 = 6442450961, which does not fit in
    // 32 bits, so the sum needs a wider type. Weight counts 0 and 5 fail where a program would be
    // needed.
    struct Case
    {
        bool textured;
        bool valid;
        uint8_t flags;
        int32_t weights;
        int32_t bones;
        bool programs;
        bool ok;
        int32_t layout;
        bool normals;
        const char* program;
        const char* maxConst;
    } cases[] = {
        {false, false, 0, 0, 0, true, true, 2, false, "", ""},
        {true, false, F::kSkinned, 4, 9, true, true, 17, false, "", ""}, // not valid: flags ignored
        {false, true, F::kLitOnProcessor, 0, 0, true, true, 3, true, "", ""},
        {true, true, F::kLitOnProcessor, 0, 0, true, true, 18, true, "", ""},
        {false, true, F::kSkinned | F::kSkinOnProcessor, 4, 9, true, true, 2, false, "", ""},
        {true, true, F::kSkinned | F::kSkinOnProcessor | F::kLitOnProcessor, 4, 9, true, true, 18, true, "", ""},
        {false, true, F::kSkinned, 2, 9, false, true, 2, false, "", ""}, // no vertex programs
        {false, true, F::kSkinned, 1, 10, true, true, 7, false, "anim1bBasicLight", "52"},
        {true, true, F::kSkinned | F::kLitOnProcessor, 3, 10, true, true, 22, true, "anim3bColoredTex1", "50"},
        {false, true, F::kSkinned | F::kFloatWeights, 2, 0, true, true, 10, false, "anim2basicLight", "22"},
        {true, true, F::kSkinned | F::kFloatWeights, 4, 1, true, true, 26, false, "anim4basicLightTex1", "23"},
        {false, true, F::kSkinned | F::kFloatWeights | F::kLitOnProcessor, 3, 2, true, true, 15, true,
         "anim3Colored", "28"},
        {true, true, F::kSkinned | F::kFloatWeights | F::kLitOnProcessor, 1, 0, true, true, 27, true,
         "anim1ColoredTex1", "20"},
        {false, true, F::kSkinned | F::kFloatWeights, 5, 0, true, false, -1, false, "", ""},
        {false, true, F::kSkinned, 0, 0, true, false, -1, false, "", ""},
        {true, true, F::kSkinned, 4, 2147483647, true, true, 21, false, "anim4bBasicLightTex1", "6442450961"},
    };
    for (const Case& c : cases)
    {
        ChunkCreateInfo info;
        info.valid = c.valid ? 1 : 0;
        info.flags = c.flags;
        info.weightCount = c.weights;
        info.boneCount = c.bones;
        const BasicChunkPlan plan = PlanBasicChunk(c.textured, &info, c.programs);
        // Puts the program name and layout into each failure message, because all rows run through
        // the same expectations.
        SCOPED_TRACE(std::string(c.program) + " layout " + std::to_string(c.layout));
        EXPECT_EQ(plan.ok, c.ok);
        // After a failed plan the other fields mean nothing to a caller, so they are not compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(plan.layout, c.layout);
        EXPECT_EQ(plan.normalArray, c.normals);
        EXPECT_EQ(plan.program, c.program);
        EXPECT_EQ(plan.maxConst, c.maxConst);
    }
}

// Checks that CreateChunk turns the plan and the buffer requests in the info into a real chunk
// with the right layout and flags.
TEST(Materials, CreateChunkMakesTheFormatAndBufferRequests)
{
    MaterialCacheSet caches;
    NoTextureMaterial* material = caches.NoTex();
    ChunkCreateInfo info;
    info.valid = 1;
    info.flags = ChunkCreateInfo::kLitOnProcessor;
    info.bufferMode = 1;
    info.memoryIndices = 1;
    GeometryChunk* chunk = material->CreateChunk(3, 1, 3, 0, 0, &info);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->GetLayout(), 3);
    EXPECT_NE(chunk->GetComponent(kVcNormal).data, nullptr); // the normal array
    const uint32_t f = chunk->GetFlags();
    // The low five bits are the primitive kind and must come out as 4 for usage 0, untouched by
    // the lighting and buffer bits set above them.
    EXPECT_EQ(f & 0x1F, 4u);
    EXPECT_TRUE(f & GeometryChunk::kLitOnProcessor);
    EXPECT_TRUE(f & GeometryChunk::kClientArrays);
    EXPECT_TRUE(f & GeometryChunk::kDeviceDataInvalid); // dynamic: remade from memory
    EXPECT_TRUE(f & GeometryChunk::kStatic);
    chunk->Release();

    // A skinned chunk needs a vertex program: without a display that runs them it is skinned on the CPU.
    info = ChunkCreateInfo();
    info.valid = 1;
    info.flags = ChunkCreateInfo::kSkinned;
    // A weight count of 9 would fail if a program were needed. Here it does no harm, as the plan
    // drops to the plain layout 2 before the weights matter.
    info.weightCount = 9;
    info.bufferMode = 2;
    chunk = material->CreateChunk(3, 1, 3, 0, 0, &info);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->GetLayout(), 2);
    EXPECT_TRUE(chunk->GetFlags() & GeometryChunk::kClientArrays);
    chunk->Release();

    // Usages run from 0 to 5. For one outside that range the pass flags cannot be worked out, and
    // the caller gets null instead of a chunk with guessed flags.
    EXPECT_EQ(material->CreateChunk(3, 1, 3, 0, 9, nullptr), nullptr);
    material->Release();
}

// The material's and the chunk's alpha count together, as a product: 1 x 0.999 is below 1 and
// blends, while 2 x 0.5 is exactly 1 and goes to the opaque cache. Looking at the chunk alpha
// alone would blend the last case by mistake.
TEST(Materials, SubmitRoutesByAlphaAndTextureAlpha)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    NoTextureMaterial* material = caches.NoTex();
    GeometryChunkPacked* chunk = UploadedQuad(*o.display);
    struct Case
    {
        float materialAlpha;
        float chunkAlpha;
        bool blended;
    } cases[] = {{1.0f, 0.999f, true}, {1.0f, 1.0f, false}, {0.5f, 1.0f, true}, {2.0f, 0.5f, false}};
    for (const Case& c : cases)
    {
        // Both caches are emptied before each case, because the counts below are absolute and an
        // opaque chunk from the case before would still hold its slot.
        caches.chunks->BeginView(o.display, nullptr);
        caches.blend->Reset();
        material->SetAlpha(c.materialAlpha);
        chunk->SetVertexAlpha(*o.display, c.chunkAlpha);
        material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -10));
        EXPECT_EQ(caches.chunks->GetSlotCount(), c.blended ? 0u : 1u) << c.materialAlpha << " " << c.chunkAlpha;
        // At distance 10 the chunk lands in bucket 2, as each bucket covers 5 units.
        EXPECT_EQ(caches.blend->GetBucketSize(2), c.blended ? 1u : 0u);
    }
    caches.blend->Reset();
    // Made without a kernel: nowhere to file.
    auto* orphan = new NoTextureMaterial(nullptr, nullptr, nullptr);
    orphan->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -10));
    orphan->Release();
    chunk->Release();
    material->Release();
}

// The opaque cache keeps 32 slots, one for each material, with up to eight chunks in each. The
// test overfills first one slot and then the table, and counts the draws that this forces.
TEST(Materials, ChunkCacheBatchesAndEvictsTheFullestSlot)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    GeometryChunkPacked* chunk = UploadedQuad(*o.display);
    std::vector<NoTextureMaterial*> materials;
    // One material more than there are slots, so that the last one has to push another out.
    for (int i = 0; i < 33; ++i)
        materials.push_back(caches.NoTex());

    // The ninth chunk of a material draws its first eight at once.
    for (int i = 0; i < 8; ++i)
        materials[0]->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -float(i)));
    EXPECT_EQ(o.display->CountOf("DrawIndexed"), 0u);
    materials[0]->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -9));
    EXPECT_EQ(o.display->CountOf("DrawIndexed"), 8u);
    // The eight older chunks have been drawn and the ninth is the only one waiting, so slot 0 is
    // no longer the fullest when the table runs out.
    EXPECT_EQ(caches.chunks->GetEntryCount(0), 1u);

    // Slots 1..31 take one chunk each, slot 5 three: the 33rd material evicts slot 5, the fullest.
    for (int m = 1; m < 32; ++m)
        materials[m]->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -1));
    materials[5]->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -1));
    materials[5]->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -1));
    o.display->ClearLog();
    materials[32]->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -1));
    // The three waiting chunks of slot 5 must be drawn before the slot changes hands; otherwise
    // they would be missing from the picture.
    EXPECT_EQ(o.display->CountOf("DrawIndexed"), 3u);
    EXPECT_EQ(caches.chunks->GetSlotCount(), 32u);
    EXPECT_EQ(caches.chunks->GetSlotMaterial(5), materials[32]);
    EXPECT_EQ(caches.chunks->GetEntryCount(5), 1u);

    o.display->ClearLog();
    caches.chunks->Flush(o.display, nullptr);
    // Slot 5 now holds the single chunk of the new material and the other 31 slots hold one each,
    // which makes 32 draws.
    EXPECT_EQ(o.display->CountOf("DrawIndexed"), 32u);
    for (NoTextureMaterial* m : materials)
        m->Release();
    chunk->Release();
}

// A bucket is the key divided by 5 and cut to a whole number, so 194.9 gives 38. The last bucket,
// 39, takes everything from 195 on. Infinity and NaN belong there too and must be caught before
// the conversion, because turning them into an integer is undefined in C++.
TEST(Materials, BlendBucketsByDistance)
{
    MaterialCacheSet caches;
    struct Case
    {
        float key;
        uint32_t bucket;
    } cases[] = {{0.0f, 0}, {4.99f, 0}, {5.0f, 1}, {79.9f, 15}, {80.0f, 16}, {194.9f, 38}, {195.0f, 39},
                 {1e30f, 39}, {std::numeric_limits<float>::infinity(), 39},
                 {std::numeric_limits<float>::quiet_NaN(), 39}};
    for (const Case& c : cases)
        EXPECT_EQ(caches.blend->BucketOf(c.key), c.bucket) << c.key;
    // The length is an approximation, hence the tolerance of 0.1 for the 3-4-5 triangle; zero has
    // to come out exactly.
    EXPECT_NEAR(ApproximateLength(3, 4), 5.0f, 0.1f);
    EXPECT_EQ(ApproximateLength(0, 0), 0.0f);
}

// Blended chunks have to be drawn from far to near, as each is mixed with what is already there.
// Buckets give the rough order and keys settle it within a bucket. Chunks in buckets below 16,
// nearer than 80, also have their own triangles sorted.
TEST(Materials, BlendedChunksDrawFarToNearAndNearOnesSorted)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    NoTextureMaterial* material = caches.NoTex();
    material->SetAlpha(0.5f);
    GeometryChunkPacked* chunk = UploadedQuad(*o.display);
    // Submitted near to far; the two at 120 have the same key: the later one draws first.
    const float z[] = {79.9f, 120.0f, 80.0f, 120.0f, 300.0f};
    for (float d : z)
        material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -d));
    // 79.9 / 5 falls in bucket 15 and 120 / 5 in bucket 24, which holds both chunks of that
    // distance.
    EXPECT_EQ(caches.blend->GetBucketSize(15), 1u);
    EXPECT_EQ(caches.blend->GetBucketSize(24), 2u);
    o.display->ClearLog();
    caches.blend->Flush(o.display, nullptr);
    std::vector<std::string> worlds = o.display->CallsOf("SetWorldMatrix");
    ASSERT_EQ(worlds.size(), 5u);
    EXPECT_EQ(worlds[0], "SetWorldMatrix 0 0 -300");
    EXPECT_EQ(worlds[1], "SetWorldMatrix 0 0 -120");
    EXPECT_EQ(worlds[2], "SetWorldMatrix 0 0 -120");
    EXPECT_EQ(worlds[3], "SetWorldMatrix 0 0 -80");
    EXPECT_EQ(worlds[4], "SetWorldMatrix 0 0 -79.9");
    // The sorted chunk (79.9) is the only one drawn with indices of its own, sorted far to near.
    ASSERT_EQ(o.display->indexedDraws.size(), 5u);
    // The sorted draw takes its indices from memory and so has no index buffer. The chunk at
    // exactly 80 is in bucket 16 and still draws with the buffer it was uploaded with.
    EXPECT_EQ(o.display->indexedDraws[4].indexBuffer, nullptr);
    EXPECT_NE(o.display->indexedDraws[3].indexBuffer, nullptr);
    const uint16_t* sorted = o.display->indexedDraws[4].indexData;
    ASSERT_NE(sorted, nullptr);
    EXPECT_EQ(o.display->indexedDraws[4].indexCount, 6u);
    EXPECT_EQ(o.display->indexedDraws[4].primitiveKind, kPrimTriangles);
    // Blending state: on around the flush with depth writes off, off again after, factors SRC_ALPHA, 1-SRC_ALPHA.
    EXPECT_NE(IndexOfCall(o.display->calls, "SetBlendFunc 4 5"), std::string::npos);
    EXPECT_EQ(o.display->calls.back(), "SetWriteMask 2 1");
    // A flush empties the buckets; if entries stayed, the next flush would draw them again.
    EXPECT_EQ(caches.blend->GetBucketSize(24), 0u);
    chunk->Release();
    material->Release();
}

// Ties are drawn with the later submission first. Both chunks are at distance 100, in bucket 20,
// so neither is sorted by triangle and the order of the two draws depends on the filing alone.
TEST(Materials, EqualKeysDrawInReverseOrderOfSubmission)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    NoTextureMaterial* first = caches.NoTex();
    NoTextureMaterial* second = caches.NoTex();
    first->SetAlpha(0.5f);
    second->SetAlpha(0.5f);
    second->GetDisplayMaterial().shininess = 7.0f; // tells the two draws apart in the log
    GeometryChunkPacked* chunk = UploadedQuad(*o.display);
    first->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -100));
    second->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -100));
    o.display->ClearLog();
    caches.blend->Flush(o.display, nullptr);
    std::vector<std::string> materials = o.display->CallsOf("SetMaterial");
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0], "SetMaterial 7");
    EXPECT_EQ(materials[1], "SetMaterial 0");
    chunk->Release();
    first->Release();
    second->Release();
}

// The blend and mask caches set their render state even with nothing to draw, so the state after a
// flush does not depend on whether there were any chunks. The opaque cache makes no calls when it
// is empty.
TEST(Materials, EmptyFlushesStillSetTheirState)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    // Set by hand before the flush, since the check that alpha testing is off afterwards would
    // prove nothing if it had been off from the start.
    o.display->GetContext()->flagsA |= Display::DisplayContext::kAlphaTest;
    caches.blend->Flush(o.display, nullptr);
    const uint8_t flags = o.display->GetContext()->flagsA;
    EXPECT_FALSE(flags & Display::DisplayContext::kBlend);
    EXPECT_FALSE(flags & Display::DisplayContext::kAlphaTest);
    EXPECT_TRUE(flags & Display::DisplayContext::kDepthWrite);
    o.display->ClearLog();
    caches.mask->Flush(o.display, nullptr);
    EXPECT_EQ(o.display->calls,
              (std::vector<std::string>{"EnableAlphaTest 1", "SetAlphaFunc 5 0", "EnableAlphaTest 0"}));
    EXPECT_EQ(o.display->GetContext()->alphaFunction, 5);
    o.display->ClearLog();
    caches.chunks->Flush(o.display, nullptr);
    EXPECT_TRUE(o.display->calls.empty());
}

// A chunk nearer than the split distance is filed triangle by triangle, so that each triangle can
// be ordered against other chunks. Here the distance is 10 and the limit 50.
TEST(Materials, SplitChunksFileEachPrimitiveByItsOwnDistance)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    caches.blend->SetSplitDistance(50.0f);
    NoTextureMaterial* material = caches.NoTex();
    material->SetAlpha(0.5f);
    // A strip and a fan with indices out of the vertices: those primitives are skipped, not read.
    for (uint32_t kind : {8u, 16u})
    {
        GeometryChunkPacked* chunk = CreatePackedChunk(2, false, 4, 0, 5, 0, kind);
        // Vertices 0 to 3 exist and 900 does not. The strip yields (0,1,2), (1,2,3) and (2,3,900),
        // the fan (0,1,2), (0,2,3) and (0,3,900), so in both cases two triangles remain.
        const uint16_t indices[5] = {0, 1, 2, 3, 900};
        std::memcpy(chunk->GetIndicesForWrite(), indices, sizeof indices);
        chunk->Upload(*o.display);
        material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -10));
        // Summed over all buckets, because each triangle is filed by its own distance and the two
        // need not share a bucket.
        uint32_t filed = 0;
        for (uint32_t b = 0; b < AlphaBlendCache::kBucketCount; ++b)
            filed += caches.blend->GetBucketSize(b);
        EXPECT_EQ(filed, 2u) << kind;
        // Also clears the recorded draws; without that the second kind would find the two draws of
        // the first still in the list and count four.
        o.display->ClearLog();
        caches.blend->Flush(o.display, nullptr);
        ASSERT_EQ(o.display->indexedDraws.size(), 2u);
        for (const DrawIndexedRecord& r : o.display->indexedDraws)
        {
            EXPECT_EQ(r.indexCount, 3u);
            EXPECT_EQ(r.primitiveKind, kPrimTriangles);
        }
        chunk->Release();
    }
    material->Release();
}

// A near chunk can turn out to have nothing to sort. It is still filed at its distance, but the
// flush must then skip it completely and not even set its world matrix.
TEST(Materials, ASortedChunkWithoutPrimitivesDrawsNothing)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    NoTextureMaterial* material = caches.NoTex();
    material->SetAlpha(0.5f);
    GeometryChunkPacked* outside = CreatePackedChunk(2, false, 4, 2, 6, 0, 4);
    const uint16_t far[6] = {900, 901, 902, 903, 904, 905};
    std::memcpy(outside->GetIndicesForWrite(), far, sizeof far);
    GeometryChunkPacked* unknownKind = UploadedQuad(*o.display);
    // Replaces just the primitive bits with 3, a value that stands for no primitive kind, and
    // leaves the other flags of the uploaded quad as they were.
    unknownKind->SetFlags((unknownKind->GetFlags() & ~GeometryChunk::kPrimitiveMask) | 3);
    const struct
    {
        const char* what;
        GeometryChunkPacked* chunk;
    } cases[] = {{"every index outside the chunk", outside}, {"a primitive kind outside the table", unknownKind}};
    for (const auto& c : cases)
    {
        c.chunk->Upload(*o.display);
        // Twice: a new entry and then one taken back from the free list behave alike.
        for (int round = 0; round < 2; ++round)
        {
            material->Submit(o.display, nullptr, c.chunk, nullptr, EyeAt(0, 0, -20));
            // Distance 20 gives bucket 4, inside the range that is sorted by triangle when
            // flushed.
            EXPECT_EQ(caches.blend->GetBucketSize(4), 1u) << c.what << " keeps its distance";
            o.display->ClearLog();
            caches.blend->Flush(o.display, nullptr);
            EXPECT_EQ(o.display->CountOf("SetWorldMatrix"), 0u) << c.what << ", round " << round;
            EXPECT_TRUE(o.display->indexedDraws.empty() && o.display->clientDraws.empty()) << c.what;
        }
    }
    outside->Release();
    unknownKind->Release();
    material->Release();
}

// A separate layer gets a window of buckets of its own, and LayerEnd draws it and returns to the
// outer one. The test files whole and split chunks in both windows to show that neither disturbs
// the other.
TEST(Materials, LayerWindowsDrawTheirOwnChunksAndKeepTheOuterOnes)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    caches.blend->SetSplitDistance(30.0f);
    NoTextureMaterial* material = caches.NoTex();
    material->SetAlpha(0.5f);
    GeometryChunkPacked* chunk = UploadedQuad(*o.display);
    // Outside any pass: a chunk far off and one split into its two triangles.
    material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -100));
    // Nearer than the split distance of 30, so the quad is filed as two triangles. That is why its
    // matrix appears twice in the list of calls further down.
    material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -10));
    // A layer without the flag opens no window.
    caches.blend->LayerBegin(o.display, nullptr, false);
    EXPECT_EQ(caches.blend->GetBucketSize(20), 1u);
    caches.blend->LayerEnd(o.display, nullptr, false);
    EXPECT_EQ(caches.blend->GetBucketSize(20), 1u);

    // A separate pass: its chunks (one split too) go to a fresh window and are drawn far to near when it ends.
    caches.blend->LayerBegin(o.display, nullptr, true);
    EXPECT_EQ(caches.blend->GetWindowCount(), 2u);
    EXPECT_EQ(caches.blend->GetBucketSize(20), 0u);
    material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -50));
    material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -150));
    material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -5));
    o.display->ClearLog();
    caches.blend->LayerEnd(o.display, nullptr, true);
    // Four draws from three submissions: the chunk at 5 is split in two. The outer chunk at 100
    // must not appear between 150 and 50, although its distance lies there.
    EXPECT_EQ(o.display->CallsOf("SetWorldMatrix"),
              (std::vector<std::string>{"SetWorldMatrix 0 0 -150", "SetWorldMatrix 0 0 -50", "SetWorldMatrix 0 0 -5",
                                        "SetWorldMatrix 0 0 -5"}));

    // Back in the outer window: its entries are still there, the split ones with their own triangles.
    EXPECT_EQ(caches.blend->GetBucketSize(20), 1u);
    o.display->ClearLog();
    caches.blend->Flush(o.display, nullptr);
    EXPECT_EQ(o.display->CallsOf("SetWorldMatrix"),
              (std::vector<std::string>{"SetWorldMatrix 0 0 -100", "SetWorldMatrix 0 0 -10", "SetWorldMatrix 0 0 -10"}));
    ASSERT_EQ(o.display->indexedDraws.size(), 3u);
    std::vector<std::vector<uint16_t>> split;
    // Starts at 1 because draw 0 is the whole chunk at distance 100, which has not been split.
    for (size_t i = 1; i < 3; ++i)
    {
        const DrawIndexedRecord& r = o.display->indexedDraws[i];
        ASSERT_NE(r.indexData, nullptr);
        ASSERT_EQ(r.indexCount, 3u);
        split.emplace_back(r.indexData, r.indexData + 3);
    }
    // Sorted before comparing, since the test asks which triangles were kept and not which of the
    // two was drawn first. The layer also split a chunk in the meantime and must not have written
    // over these indices.
    std::sort(split.begin(), split.end());
    EXPECT_EQ(split, (std::vector<std::vector<uint16_t>>{{0, 1, 2}, {0, 2, 3}}));
    // Closing more windows than were opened stays in the outer one.
    caches.blend->LayerEnd(o.display, nullptr, true);
    material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -100));
    EXPECT_EQ(caches.blend->GetBucketSize(20), 1u);
    caches.blend->Reset();
    chunk->Release();
    material->Release();
}

// DrawChunk sets its state, draws and puts the state back, so that the next material does not
// inherit culling or blending from this one.
TEST(Materials, DrawSetsCullingBlendingAndLights)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    NoTextureMaterial* material = caches.NoTex();
    GeometryChunkPacked* chunk = UploadedQuad(*o.display);
    // Defaults: the blend state is left alone.
    material->DrawChunk(*o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -5));
    EXPECT_EQ(o.display->CountOf("SetBlendFunc"), 0u);
    EXPECT_EQ(o.display->CountOf("EnableBlend"), 0u);
    // With no light list the lights are switched off from index 0, so none left over from an
    // earlier draw can shine on this chunk.
    EXPECT_EQ(o.display->CallsOf("DisableLightsFrom"), std::vector<std::string>{"DisableLightsFrom 0"});

    // Two-sided with its own blending and more lights than the display has.
    material->SetTwoSided(true);
    // While this flag is set the material leaves the blend state alone, as the first half of the
    // test shows, so it must be cleared for the factors below to have an effect.
    material->SetFlags(material->GetFlags() & ~Material::kLeaveBlendState);
    material->SetBlendFactors(1, 1);
    // The list below keeps pointers to these records, so the vector must not grow after this, or
    // the pointers would dangle.
    std::vector<DisplayLight> lightRecords(10, DisplayLight(DisplayLight::kPoint));
    LightList lights;
    for (DisplayLight& l : lightRecords)
        lights.PushBack(&l);
    o.display->ClearLog();
    material->DrawChunk(*o.display, nullptr, chunk, &lights, EyeAt(0, 0, -5));
    const std::vector<std::string> expectedOrder = {"SetCullMode 0",   "SetBlendFunc 1 1", "EnableBlend 1",
                                                    "DisableLightsFrom 10", "SetLight 7 1", "ApplyWorldMatrix",
                                                    "SetWorldMatrix 0 0 -5", "DrawIndexed 3 2 4 6 0 0",
                                                    "SetCullMode 1",   "EnableBlend 0",    "SetBlendFunc 1 0"};
    size_t at = 0;
    for (const std::string& line : expectedOrder)
    {
        // Carries on from the last match, so a line that is present but comes too early fails as
        // well. That matters for the closing calls, which have to follow the draw.
        at = IndexOfCall(o.display->calls, line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    // Ten lights are offered, but SetLight is called only for as many as the display has, even
    // though DisableLightsFrom receives the full 10.
    EXPECT_EQ(o.display->CountOf("SetLight"), size_t(DisplayNull::kLightCount));
    EXPECT_EQ(o.display->GetContext()->cullMode, 1);
    chunk->Release();
    material->Release();
}

// A clone gets a name of its own, made of eight hexadecimal digits, "%%" and the name of the
// original, and the manager can find it under that name.
TEST(Materials, ClonesAreNamedAndListed)
{
    // Makes the "notex" extension known before the manager is asked for a material with that
    // ending.
    PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
    auto* manager = new MaterialManager(nullptr);
    Material* abc = nullptr;
    ASSERT_EQ(manager->GetMaterial(abc, "abc.notex"), kMaterialOk);
    abc->SetAlpha(0.25f);
    Material* clone = abc->Clone();
    ASSERT_NE(clone, nullptr);
    const std::string name = clone->GetDecoratedName().Text();
    // 8 digits, 2 percent signs and the 9 characters of "abc.notex" add up to 19.
    ASSERT_EQ(name.size(), 8u + 2 + 9);
    EXPECT_EQ(name.substr(8), "%%abc.notex");
    EXPECT_EQ(clone->GetAlpha(), 0.25f);
    EXPECT_TRUE(clone->Equals(*abc));
    EXPECT_EQ(manager->FindMaterial(clone->GetDecoratedName()), clone);

    Material* again = clone->Clone();
    const std::string second = again->GetDecoratedName().Text();
    // Cloning a clone replaces the number in front instead of adding another, so names do not grow
    // with each generation. The next line shows that the number goes up by one.
    EXPECT_EQ(second.substr(8), "%%abc.notex");
    EXPECT_EQ(std::stoul(second.substr(0, 8), nullptr, 16), std::stoul(name.substr(0, 8), nullptr, 16) + 1);
    EXPECT_EQ(Material::MakeCloneName(PooledString("")).Length(), 10u);

    // Flag bit 1 is not compared; the two-sided bit is.
    again->SetFlags(again->GetFlags() ^ Material::kLeaveBlendState);
    EXPECT_TRUE(again->Equals(*abc));
    again->SetTwoSided(true);
    EXPECT_FALSE(again->Equals(*abc));

    // Starts as true so that the check below proves that the call itself set it to false.
    bool found = true;
    EXPECT_TRUE(abc->FindTextureSetEx(PooledString("missing"), found).IsEmpty());
    EXPECT_FALSE(found);
    again->Release();
    clone->Release();
    abc->Release();
    manager->Release();
}

// A textured material must still be usable before its texture arrives. The results tell three
// cases apart: channel 1 needs a texture and reports it missing, channel 6 accepts null, and
// channel 2 is not handled by this material at all.
TEST(Materials, OneTextureWithoutTextureDrawsWhite)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    auto* material = new OneTextureMaterial(nullptr, caches.chunks, caches.mask, caches.blend);
    EXPECT_EQ(material->SetTexture(1, nullptr, 0), Material::kTextureMissing);
    EXPECT_EQ(material->SetTexture(6, nullptr, 0), Material::kTextureDone);
    EXPECT_EQ(material->SetTexture(2, nullptr, 0), Material::kTextureChannelNotHandled);
    EXPECT_EQ(material->SetTextureByName(1, nullptr, "nothing.tga", 0), Material::kTextureMissing);
    EXPECT_EQ(material->CheckReady(), Material::kTextureNotResident);
    EXPECT_EQ(material->MakeTextureUnique(1), Material::kTextureMissing);
    GeometryChunkPacked* chunk = UploadedQuad(*o.display, 17);
    material->DrawChunk(*o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -1));
    // Unbinding keeps the texture of an earlier draw from showing on this chunk.
    EXPECT_EQ(o.display->CountOf("UnbindTexture"), 1u);
    // Not resident: the alpha kind stays unknown and the chunk goes to the opaque cache.
    material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -1));
    EXPECT_EQ(caches.chunks->GetSlotCount(), 1u);
    EXPECT_EQ(material->GetAlphaKind(), -1);
    chunk->Release();
    material->Release();
}

namespace
{
    // A vertex program that writes what the chunk and the material do with it into the display's log.
    class LoggingProgram : public VertexProgram
    {
    public:
        LoggingProgram(RecordingDisplay* display, bool lightsItself)
            : VertexProgram(display, nullptr), m_log(display)
        {
            // In this test 0 stands for a program that does the lighting itself. The manager below
            // always asks for that, so the drawing test expects ProgramLights and no lighting
            // calls on the display.
            m_reserved = lightsItself ? 0 : 1;
        }
        bool Enable(bool upload) override
        {
            m_log->calls.push_back("ProgramEnable " + std::to_string(upload));
            return true;
        }
        bool End() override
        {
            m_log->calls.push_back("ProgramEnd");
            return true;
        }
        void UpdateStateConstants(const std::vector<const DisplayLight*>& lights, const Colour&,
                                  const DisplayMaterial& material, const Matrix4&) override
        {
            // Cuts the number after four characters, so that 0.500000 is logged as 0.50 and the
            // expected line stays short.
            m_log->calls.push_back("ProgramLights " + std::to_string(lights.size()) + " alpha " +
                                   std::to_string(material.diffuse.a).substr(0, 4));
        }
        void SetInfluenceMatrices(const std::vector<Matrix4>& matrices) override
        {
            m_log->calls.push_back("ProgramPalette " + std::to_string(matrices.size()));
        }

    protected:
        ~LoggingProgram() override = default;

    private:
        RecordingDisplay* m_log;
    };

    // Hands out logging programs by name, and nothing for names that start with "missing".
    class LoggingProgramManager : public VertexProgramManager
    {
    public:
        explicit LoggingProgramManager(RecordingDisplay* display) : VertexProgramManager(display), m_log(display) {}
        // Logs the request with its name, file, clone flag and substitutions, then answers by
        // name: one that begins with "anim4" yields result 6 and no program, any other a new
        // program and 0. The test can so check what was asked for and also force a failure.
        int GetProgram(int& result, RenderKernel*, VertexProgram*& out, bool, int, VertexType*, bool clone,
                       const PooledString& name, const PooledString& fileName, ResourceDatabase*,
                       const StringPairArray* substitutions) override
        {
            std::string line = std::string("GetProgram ") + name.Text() + " file '" +
                               (fileName.Text() ? fileName.Text() : "") + "' clone " + std::to_string(clone);
            if (substitutions)
                for (const auto& pair : *substitutions)
                    line += " " + pair.first + "=" + pair.second;
            m_log->calls.push_back(line);
            // Cleared first, so that a caller never finds an old pointer there after a refusal.
            out = nullptr;
            result = std::strncmp(name.Text(), "anim4", 5) == 0 ? 6 : 0;
            if (result == 0)
                out = new LoggingProgram(m_log, true);
            return result;
        }

    protected:
        ~LoggingProgramManager() override = default;

    private:
        RecordingDisplay* m_log;
    };

    class SkinningDisplay : public RecordingDisplay
    {
    public:
        bool Open(const Options* options) override
        {
            const bool ok = RecordingDisplay::Open(options);
            // Installed after the base class has opened, so that the logging manager is the one in
            // place when Open returns.
            m_vertexProgramManager = new LoggingProgramManager(this);
            return ok;
        }

    protected:
        ~SkinningDisplay() override = default;
    };

    class SkinningKernel : public RenderKernel
    {
    public:
        SkinningKernel() : RenderKernel(nullptr, 8.0f) {}
        // The cast holds because NewNullDisplay below makes a SkinningDisplay, which is a
        // RecordingDisplay; it depends on the kernel being started with the null renderer.
        RecordingDisplay* Recorder() const { return static_cast<RecordingDisplay*>(GetDisplay()); }

    protected:
        Display* NewNullDisplay() override { return new SkinningDisplay(); }
    };
}

// Follows a skinned chunk through a whole kernel: the material plans the program, asks the
// display's manager for it, and the draw wraps it around the chunk. The program does the lighting,
// so the display's own light calls must stay away.
TEST(Materials, SkinnedChunksGetTheirProgramFromTheDisplay)
{
    PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
    AppCore core(nullptr, "", nullptr, "Test");
    // The options have to be parsed before Init, which decides from them which display the kernel
    // creates.
    core.options->Parse("-NullRender -NullRenderCapabilities=1024");
    SkinningKernel kernel;
    ASSERT_TRUE(kernel.Init(&core, nullptr));
    RecordingDisplay* display = kernel.Recorder();
    Material* material = nullptr;
    ASSERT_EQ(kernel.GetMaterialManager()->GetMaterial(material, "skin.notex"), kMaterialOk);

    ChunkCreateInfo info;
    info.valid = 1;
    info.flags = ChunkCreateInfo::kSkinned;
    info.weightCount = 3;
    info.boneCount = 10;
    display->ClearLog();
    GeometryChunk* chunk = material->CreateChunk(4, 2, 6, 0, 0, &info);
    ASSERT_NE(chunk, nullptr);
    // Three weights that are not floats and no texture give anim3bBasicLight, and ten bones give
    // 22 + 3 x 10 = 52. Creating the chunk makes this one call and no other.
    EXPECT_EQ(display->calls, std::vector<std::string>{"GetProgram anim3bBasicLight file '' clone 1 %MAXCONST=52"});
    EXPECT_EQ(chunk->GetLayout(), 7);
    auto* single = dynamic_cast<GeometryChunkSingleStream*>(chunk);
    ASSERT_NE(single->GetVertexProgram(), nullptr);
    EXPECT_TRUE(chunk->GetFlags() & GeometryChunk::kBufferMode);
    EXPECT_FALSE(chunk->GetFlags() & GeometryChunk::kDeviceDataInvalid);

    // The program lights the chunk itself and is begun with the palette around the draw.
    single->FindOrAddUserData(7);
    display->ClearLog();
    material->SetAlpha(0.5f);
    material->DrawChunk(*display, nullptr, chunk, nullptr, EyeAt(0, 0, -3));
    size_t at = 0;
    // The order matters: the lights and the world matrix are set before the program is enabled,
    // the palette follows, and the program ends only after the draw. The alpha of 0.50 shows that
    // the material's own alpha reaches the program.
    for (const char* line : {"ProgramLights 0 alpha 0.50", "SetWorldMatrix 0 0 -3", "ProgramEnable 1",
                             "ProgramPalette 1", "DrawIndexed 3 2 4 6 0 0", "ProgramEnd"})
    {
        at = IndexOfCall(display->calls, line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    EXPECT_EQ(display->CountOf("EnableLighting"), 0u);
    EXPECT_EQ(display->CountOf("DisableLightsFrom"), 0u);

    // A clone shares the program.
    GeometryChunk* clone = chunk->Clone();
    EXPECT_EQ(dynamic_cast<GeometryChunkSingleStream*>(clone)->GetVertexProgram(), single->GetVertexProgram());
    clone->Release();
    chunk->Release();

    // A program the manager cannot give: no chunk.
    info.weightCount = 4;
    info.flags |= ChunkCreateInfo::kFloatWeights;
    EXPECT_EQ(material->CreateChunk(4, 2, 6, 0, 0, &info), nullptr);
    material->Release();
}

// Without indices the sorter numbers the vertices itself, three to a triangle, and the draw
// becomes an indexed one with 6 indices.
TEST(Materials, AChunkWithoutIndicesIsSortedByVertexNumbers)
{
    OpenedRecorder o;
    MaterialCacheSet caches;
    NoTextureMaterial* material = caches.NoTex();
    material->SetAlpha(0.5f);
    GeometryChunkPacked* chunk = CreatePackedChunk(2, false, 6, 2, 0, 0, 4);
    // With the eye 10 units away, the first triangle lies at depth 10 and the second, at z = -5,
    // at depth 15, so vertices 3 to 5 have to come out first.
    const float positions[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -5}, {1, 0, -5}, {0, 1, -5}};
    ComponentAccess p = chunk->GetComponentForWrite(kVcPosition);
    for (int v = 0; v < 6; ++v)
        std::memcpy(p.data + v * p.stride, positions[v], sizeof positions[v]);
    // Keeps the vertices in memory, which is why the draw is looked up in clientDraws and not in
    // indexedDraws.
    chunk->SetClientArrays(true);
    chunk->Upload(*o.display);
    material->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -10));
    caches.blend->Flush(o.display, nullptr);
    ASSERT_EQ(o.display->clientDraws.size(), 1u);
    const DrawClientRecord& r = o.display->clientDraws[0];
    ASSERT_EQ(r.indexCount, 6u);
    const std::vector<uint16_t> sorted(r.indexData, r.indexData + 6);
    EXPECT_EQ(sorted, (std::vector<uint16_t>{3, 4, 5, 0, 1, 2})); // the farther triangle first
    chunk->Release();
    material->Release();
}

// Stands in for a material type by name: it creates ordinary chunks, so that loading can go on,
// but submitting or drawing them makes no display calls.
TEST(Materials, NullMaterialMakesChunksAndDrawsNothing)
{
    OpenedRecorder o;
    auto* placeholder = new NullMaterial(nullptr, PooledString("mpbumptex"));
    EXPECT_STREQ(placeholder->GetType().Text(), "mpbumptex");
    ChunkCreateInfo info;
    info.bufferMode = 1;
    GeometryChunk* chunk = placeholder->CreateChunk(3, 1, 3, 0, 0, &info);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->GetLayout(), 17);
    EXPECT_TRUE(chunk->GetFlags() & GeometryChunk::kClientArrays);
    placeholder->Submit(o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -1));
    placeholder->DrawChunk(*o.display, nullptr, chunk, nullptr, EyeAt(0, 0, -1));
    EXPECT_TRUE(o.display->calls.empty());
    Material* copy = placeholder->Clone();
    EXPECT_TRUE(copy->Equals(*placeholder));
    auto* other = new NullMaterial(nullptr, PooledString("gloss"));
    // Two such materials are equal only if they carry the same type name, so "gloss" and
    // "mpbumptex" stay distinct although both draw nothing.
    EXPECT_FALSE(other->Equals(*placeholder));
    other->Release();
    copy->Release();
    chunk->Release();
    placeholder->Release();
}
