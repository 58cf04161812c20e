/*
 * Draws four variants of the one-texture material: billboards, vertex-coloured surfaces,
 * reflective surfaces and gloss-masked reflective ones. A factory for each kind hands its
 * materials the kernel's shared render caches, and those caches later call back into DrawChunk,
 * DrawChunks or DrawChunkTriangles. Each draw sets up display state, lights the chunk, loads a
 * matrix, draws and restores the state, so set-up and restore calls must stay paired. The
 * reflective kinds also use a second texture unit, whose environments belong to a cache object
 * listed with the kernel, and fall back to computing reflection coordinates on the processor.
 */
#include "Qov/Render3DCore/MoreMaterials.h"

#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/TexCombineOp.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        constexpr int kMoreCapVertexPrograms = 10;
        // Texture-coordinate generation modes of the display.
        constexpr int kTexGenOff = 0;
        constexpr int kTexGenSphereMap = 2;
        constexpr int kTexGenReflectionMap = 4;

        // Looked up on the first call and kept for the life of the program.
        LogSource* MoreMaterialsLog()
        {
            static LogSource* const source = Log::GetSource("Materials");
            return source;
        }

        // Never returns null, so the result can go straight into a log format.
        const char* MoreMaterialName(const Material& m)
        {
            const char* text = m.GetDecoratedName().Text();
            return text && *text ? text : "(unnamed)";
        }

        // The factory part every one-texture variant shares: its three cache references.
        class OneTextureKindPlugin : public MaterialPlugin
        {
        public:
            using MaterialPlugin::MaterialPlugin;

            bool IsSupported(Display*, PooledString*) override { return true; }

        protected:
            // Gives back the references HoldKernelCache took. They are null when no material was
            // ever made with a kernel.
            ~OneTextureKindPlugin() override
            {
                if (m_chunkCache)
                    m_chunkCache->Release();
                if (m_maskCache)
                    m_maskCache->Release();
                if (m_blendCache)
                    m_blendCache->Release();
            }

            // Cheap to call for each new material: while the kernel stays the same the held caches
            // are returned unchanged. For another kernel the old references are swapped for that
            // kernel's caches.
            void EnsureCaches(RenderKernel* kernel)
            {
                if (!kernel)
                    return;
                HoldKernelCache(kernel, m_chunkCache);
                HoldKernelCache(kernel, m_maskCache);
                HoldKernelCache(kernel, m_blendCache);
            }

            MaterialChunkCache* m_chunkCache = nullptr;
            AlphaMaskCache* m_maskCache = nullptr;
            AlphaBlendCache* m_blendCache = nullptr;
        };

        template <class Kind>
        class SimpleOneTextureKindPlugin : public OneTextureKindPlugin
        {
        public:
            using OneTextureKindPlugin::OneTextureKindPlugin;

            Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override
            {
                EnsureCaches(kernel);
                // Without a kernel the material gets null caches, even if the factory still holds
                // some from an earlier kernel.
                auto* material = new Kind(manager, kernel ? m_chunkCache : nullptr, kernel ? m_maskCache : nullptr,
                                          kernel ? m_blendCache : nullptr);
                material->SetFactory(this);
                return material;
            }
        };

        TexCombineArg CombineArg(int32_t source, int32_t operand)
        {
            TexCombineArg arg;
            arg.source = source;
            arg.operand = operand;
            arg.modifier = 0;
            return arg;
        }

        // Arguments not given are default ones, and the fourth is always a default, because the
        // operations used here take at most three.
        TexCombineOp CombineRecord(int32_t unit, int32_t result, int32_t operation, TexCombineArg a,
                                   TexCombineArg b = TexCombineArg(), TexCombineArg c = TexCombineArg())
        {
            const TexCombineArg args[TexCombineOp::kMaxArgs] = {a, b, c, TexCombineArg()};
            return TexCombineOp(unit, result, operation, args);
        }

        // Sources and operands of the combine records.
        constexpr int32_t kPrev = 0, kPrimary = 1, kTex = 2, kConst = 3;
        constexpr int32_t kOpColour = 0, kOpAlpha = 1;
        constexpr int32_t kReplace = 0, kModulate = 1, kInterpolate = 6;

        // The four records of a reflective kind: unit 0 colour and alpha, unit 1 colour and alpha.
        struct ReflectCombineRecords
        {
            TexCombineOp records[4];
        };

        // Unit 0 multiplies the incoming colour by the base texture. Unit 1 then mixes that result
        // with the reflection texture, weighted by the constant colour for the plain kind and by
        // the alpha leaving unit 0 for the gloss kind.
        ReflectCombineRecords MakeReflectRecords(bool gloss)
        {
            ReflectCombineRecords r;
            r.records[0] = CombineRecord(0, TexCombineOp::kColour, kModulate, CombineArg(kPrev, kOpColour),
                                         CombineArg(kTex, kOpColour));
            // The gloss kind brings the base texture's alpha into the running alpha, where unit 1
            // picks it up as its weight. The plain kind passes the incoming alpha through.
            r.records[1] = gloss ? CombineRecord(0, TexCombineOp::kAlpha, kModulate, CombineArg(kPrev, kOpAlpha),
                                                 CombineArg(kTex, kOpAlpha))
                                 : CombineRecord(0, TexCombineOp::kAlpha, kReplace, CombineArg(kPrev, kOpAlpha));
            r.records[2] = CombineRecord(1, TexCombineOp::kColour, kInterpolate, CombineArg(kTex, kOpColour),
                                         CombineArg(kPrev, kOpColour),
                                         gloss ? CombineArg(kPrev, kOpAlpha) : CombineArg(kConst, kOpColour));
            // Takes the alpha of the primary colour again, so that the gloss mask used as a weight
            // does not become the final alpha.
            r.records[3] = CombineRecord(1, TexCombineOp::kAlpha, kReplace, CombineArg(kPrimary, kOpAlpha));
            return r;
        }

        // The two texture set-ups of a reflective kind on one kernel's display. Kept in the kernel's cache list so
        // that they are given back to the display while it still exists: when the kernel detaches its caches,
        // before it releases the display.
        class ReflectiveSetupCache : public RenderingCache
        {
        public:
            // Ends with both set-ups or with none, so the count is either 2 or 0 and users never
            // meet half a pair.
            ReflectiveSetupCache(const char* name, Display* display, const ReflectCombineRecords& r)
                : RenderingCache(PooledString(name), 1000.0f), m_display(display)
            {
                m_setups[0] = display->CreateTexEnv(0, r.records[0], r.records[1]);
                if (!m_setups[0])
                    return;
                m_setups[1] = display->CreateTexEnv(1, r.records[2], r.records[3]);
                if (!m_setups[1])
                {
                    // The first set-up is of no use without the second and is returned at once;
                    // the count is still 0 here, so FreeSetups would not do it.
                    display->FreeTexEnv(m_setups[0]);
                    m_setups[0] = nullptr;
                    return;
                }
                m_count = 2;
            }

            // The object queues nothing. It sits in the cache list for its lifetime, not for
            // drawing.
            void Reset() override {}
            void BeginView(Display*, Layer*) override {}
            void Flush(Display*, Layer*) override {}
            // A null manager means the kernel is letting go of the cache. The set-ups are freed
            // first, while the display pointer can still be used.
            void SetManager(RenderingCacheManager* manager) override
            {
                if (!manager)
                    FreeSetups();
                RenderingCache::SetManager(manager);
            }

            uint32_t GetCount() const { return m_count; }
            // Returns the member array itself, which materials keep as a pointer. It is valid as
            // long as this object is.
            TexEnv* const* GetSetups() const { return m_setups; }

        protected:
            // Covers a cache destroyed without being detached first. After a detach the count is 0
            // and the call does nothing.
            ~ReflectiveSetupCache() override { FreeSetups(); }

        private:
            // Clearing the pointers and the count makes a second call harmless.
            void FreeSetups()
            {
                for (uint32_t i = 0; i < m_count; ++i)
                    m_display->FreeTexEnv(m_setups[i]);
                m_setups[0] = m_setups[1] = nullptr;
                m_count = 0;
            }

            Display* m_display;
            TexEnv* m_setups[2] = {};
            uint32_t m_count = 0;
        };

        template <class Kind, bool Gloss>
        class ReflectiveKindPlugin : public OneTextureKindPlugin
        {
        public:
            using OneTextureKindPlugin::OneTextureKindPlugin;

            // Texture-environment combine is needed for the second unit; without it the mesh takes "onetex".
            bool IsSupported(Display* display, PooledString* kind) override
            {
                // A null display counts as unsupported. The capability is asked for before any
                // material is made, so the caller can switch to the kind named below.
                if (display && display->HasCapability(ReflectiveMaterial::kCapCombine))
                    return true;
                if (kind)
                    *kind = PooledString("onetex");
                return false;
            }

            Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override
            {
                EnsureCaches(kernel);
                // May be null, when there is no kernel or no display. The material then gets a
                // count of 0 and BeginReflectivePass stops after the plain one-texture set-up.
                ReflectiveSetupCache* setups = CreateTextureSetups(kernel);
                auto* material = new Kind(manager, kernel ? m_chunkCache : nullptr, kernel ? m_maskCache : nullptr,
                                          kernel ? m_blendCache : nullptr, setups ? setups->GetCount() : 0,
                                          setups ? setups->GetSetups() : nullptr);
                material->SetFactory(this);
                return material;
            }

            // Built once per template instance, so the plain and the gloss factory each have their
            // own set.
            static const ReflectCombineRecords& Records()
            {
                static const ReflectCombineRecords records = MakeReflectRecords(Gloss);
                return records;
            }

        protected:
            // Drops this factory's own reference; the base destructor then releases the three
            // render caches.
            ~ReflectiveKindPlugin() override
            {
                if (m_setups)
                    m_setups->Release();
            }

        private:
            // Once per kernel: the set-ups the kernel holds for this kind, made on its display when it has none.
            ReflectiveSetupCache* CreateTextureSetups(RenderKernel* kernel)
            {
                if (!kernel || !kernel->GetDisplay())
                    return nullptr;
                // The manager comparison detects a change of kernel, and also a cache that has
                // been detached and has no manager any more.
                if (m_setups && m_setups->GetManager() == static_cast<RenderingCacheManager*>(kernel))
                    return m_setups;
                // Separate names keep the two kinds from finding each other's set-ups, whose
                // combine records differ.
                const char* name = Gloss ? "GlossTextureSetups" : "ReflectTextureSetups";
                auto* found = dynamic_cast<ReflectiveSetupCache*>(kernel->FindCache(PooledString(name)));
                // An object found in the list needs a reference of its own. A new one already
                // comes with the reference the factory keeps.
                if (found)
                    found->AddRef();
                else
                {
                    found = new ReflectiveSetupCache(name, kernel->GetDisplay(), Records());
                    kernel->AddCache(found);
                }
                // The old set-ups are released once the new ones are in hand, after which the
                // member can be replaced.
                if (m_setups)
                    m_setups->Release();
                m_setups = found;
                return found;
            }

            ReflectiveSetupCache* m_setups = nullptr;
        };

        // The chunk's vertex program, for chunks of a single stream.
        VertexProgram* ProgramOf(GeometryChunk* chunk)
        {
            // A null chunk or one that is not single-stream gives null, which the callers treat as
            // drawing without a vertex program.
            GeometryChunkSingleStream* single = chunk ? chunk->AsSingleStream() : nullptr;
            return single ? single->GetVertexProgram() : nullptr;
        }

        // The chunk must not be null. One that is not single-stream is skipped without an error.
        // With range set the given index list is drawn; otherwise the chunk's own contents are,
        // and the list arguments are ignored.
        void DrawChunkBody(Display& display, GeometryChunk* chunk, VertexProgram* program, uint32_t indexCount,
                           const uint16_t* indices, uint32_t primitiveCount, int32_t primitiveCode, bool range)
        {
            GeometryChunkSingleStream* single = chunk->AsSingleStream();
            if (!single)
                return;
            single->GetVertexTypeFor(display);
            if (range)
                single->DrawWith(display, program, indices, indexCount, primitiveCount, primitiveCode, true);
            else
                single->Draw(display, program, true);
        }

        // Leaves out untouched when the layer has no view context, so callers must test the
        // result. They pass a null view matrix to the lighting in that case.
        bool ViewMatrixOf(Layer* view, Matrix4& out)
        {
            const ViewContext* context = ViewContextOf(view);
            if (!context)
                return false;
            out = context->GetViewMatrix();
            return true;
        }
    }

    // ---- BillboardMaterial ----

    PooledString BillboardMaterial::GetType() const
    {
        static const PooledString kType("billboard");
        return kType;
    }

    Material* BillboardMaterial::Clone() { return OneTextureMaterial::Clone(); }

    bool BillboardMaterial::Equals(const Material& other) const { return OneTextureMaterial::Equals(other); }

    // Carries over a position and nothing else, so the rotation and scale of the chunk's matrix
    // are lost. That is what keeps the billboard from turning with its object.
    Matrix4 BillboardMaterial::MatrixAt(float x, float y, float z)
    {
        Matrix4 b;
        b.m[12] = x;
        b.m[13] = y;
        b.m[14] = z;
        return b;
    }

    // Expects SetUp to have been called and Restore to follow, which lets DrawChunks share one
    // pair among many chunks.
    void BillboardMaterial::DrawFacing(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                       const Matrix4& facing, uint32_t indexCount, const uint16_t* indices,
                                       uint32_t primitiveCount, int32_t primitiveCode, bool range)
    {
        if (!chunk)
            return;
        Matrix4 viewMatrix;
        const bool haveView = ViewMatrixOf(view, viewMatrix);
        VertexProgram* program = ProgramOf(chunk);
        // The world matrix goes first: the light set-up reloads it when it ends.
        display.SetWorldMatrix(facing);
        // The material's and the chunk's alpha multiply: 0.5 and 0.5 light the chunk with an alpha
        // of 0.25.
        SetupLighting(display, haveView ? &viewMatrix : nullptr, chunk, program, lights, m_alpha * chunk->GetAlpha(),
                      false);
        DrawChunkBody(display, chunk, program, indexCount, indices, primitiveCount, primitiveCode, range);
    }

    void BillboardMaterial::DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                      const Matrix4& matrix)
    {
        SetUp(display);
        // Reads the translation directly, which equals the transformed origin used by the other
        // two draw methods when the matrix is affine. The zeros and the null are fillers, ignored
        // because range is false.
        DrawFacing(display, view, chunk, lights, MatrixAt(matrix.m[12], matrix.m[13], matrix.m[14]), 0, nullptr, 0, 0,
                   false);
        Restore(display);
    }

    // Changes material state once for the batch. Null chunks are skipped inside DrawFacing.
    void BillboardMaterial::DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks,
                                       const LightList* const* lights, const Matrix4* matrices, uint32_t count)
    {
        SetUp(display);
        for (uint32_t i = 0; i < count; ++i)
        {
            Vector4 origin;
            // Sends the chunk's origin through the matrix and divides by w, giving the point where
            // the billboard stands. A matrix with translation (2, 3, -10) and w of 1 gives just
            // that point.
            matrices[i].Transform(Vector4(0, 0, 0, 1), origin);
            origin.Homogenize();
            DrawFacing(display, view, chunks[i], lights[i], MatrixAt(origin.x, origin.y, origin.z), 0, nullptr, 0, 0,
                       false);
        }
        Restore(display);
    }

    // Reached from the blend cache for chunks it has sorted or split, with an index list the cache
    // owns; the list is needed only during the call.
    void BillboardMaterial::DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk,
                                               const LightList* lights, const Matrix4& matrix, uint32_t indexCount,
                                               const uint16_t* indices, uint32_t primitiveCount, int32_t primitiveCode)
    {
        Vector4 origin;
        matrix.Transform(Vector4(0, 0, 0, 1), origin);
        origin.Homogenize();
        SetUp(display);
        DrawFacing(display, view, chunk, lights, MatrixAt(origin.x, origin.y, origin.z), indexCount, indices,
                   primitiveCount, primitiveCode, true);
        Restore(display);
    }

    // ---- ColorOneTextureMaterial ----

    PooledString ColorOneTextureMaterial::GetType() const
    {
        static const PooledString kType("coloronetex");
        return kType;
    }

    Material* ColorOneTextureMaterial::Clone() { return OneTextureMaterial::Clone(); }

    bool ColorOneTextureMaterial::Equals(const Material& other) const { return OneTextureMaterial::Equals(other); }

    // Adds vertex colours to the base set-up by letting them feed the ambient and diffuse material
    // colours. The context remembers the mode, so the display is called only when it differs;
    // without a context the mode is not touched.
    void ColorOneTextureMaterial::SetUpColours(Display& display)
    {
        SetUp(display);
        Display::DisplayContext* state = display.GetContext();
        if (state && state->colourMaterial != kColourMaterialAmbientDiffuse)
        {
            display.SetColourMaterial(kColourMaterialAmbientDiffuse);
            state->colourMaterial = kColourMaterialAmbientDiffuse;
        }
    }

    // Must follow each SetUpColours. If the mode stayed on, later materials would take their
    // colours from vertex data.
    void ColorOneTextureMaterial::RestoreColours(Display& display)
    {
        Restore(display);
        Display::DisplayContext* state = display.GetContext();
        if (state && state->colourMaterial != kColourMaterialOff)
        {
            display.SetColourMaterial(kColourMaterialOff);
            state->colourMaterial = kColourMaterialOff;
        }
    }

    // With skip set neither this nor EndRender touches the display, so both must be given the same
    // value.
    void ColorOneTextureMaterial::BeginRender(Display& display, void*, bool skip)
    {
        if (!skip)
            SetUpColours(display);
    }

    void ColorOneTextureMaterial::EndRender(Display& display, void*, bool skip)
    {
        if (!skip)
            RestoreColours(display);
    }

    // Set-up and restore run even for a null chunk, which keeps them paired on every path.
    void ColorOneTextureMaterial::DrawChunk(Display& display, Layer* view, GeometryChunk* chunk,
                                            const LightList* lights, const Matrix4& matrix)
    {
        SetUpColours(display);
        Matrix4 viewMatrix;
        const bool haveView = ViewMatrixOf(view, viewMatrix);
        if (chunk)
            DrawOne(display, haveView ? &viewMatrix : nullptr, chunk, lights, matrix);
        RestoreColours(display);
    }

    // The view matrix is fetched once because all chunks of a batch belong to the same layer.
    void ColorOneTextureMaterial::DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks,
                                             const LightList* const* lights, const Matrix4* matrices, uint32_t count)
    {
        SetUpColours(display);
        Matrix4 viewMatrix;
        const bool haveView = ViewMatrixOf(view, viewMatrix);
        for (uint32_t i = 0; i < count; ++i)
            if (chunks[i])
                DrawOne(display, haveView ? &viewMatrix : nullptr, chunks[i], lights[i], matrices[i]);
        RestoreColours(display);
    }

    void ColorOneTextureMaterial::DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk,
                                                     const LightList* lights, const Matrix4& matrix,
                                                     uint32_t indexCount, const uint16_t* indices,
                                                     uint32_t primitiveCount, int32_t primitiveCode)
    {
        SetUpColours(display);
        if (chunk)
        {
            Matrix4 viewMatrix;
            const bool haveView = ViewMatrixOf(view, viewMatrix);
            VertexProgram* program = ProgramOf(chunk);
            // Goes before the world matrix, so that the chunk's own matrix is the one in force
            // when it is drawn.
            SetupLighting(display, haveView ? &viewMatrix : nullptr, chunk, program, lights,
                          m_alpha * chunk->GetAlpha(), false);
            display.SetWorldMatrix(matrix);
            DrawChunkBody(display, chunk, program, indexCount, indices, primitiveCount, primitiveCode, true);
        }
        RestoreColours(display);
    }

    // Builds a packed chunk with vertex colours and adjusts the creation record on the way.
    // Returns null when the usage gives no pass flags or the chunk cannot be made.
    GeometryChunk* ColorOneTextureMaterial::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                        uint32_t indexCount, uint32_t extra, int32_t usage,
                                                        const ChunkCreateInfo* info)
    {
        if (info && info->IsValid())
        {
            // Mesh loaders hand over their own modifiable record and read the rewritten flags back.
            auto* changed = const_cast<ChunkCreateInfo*>(info);
            // This happens before the pass flags are worked out, so they are derived from the
            // changed record.
            changed->flags &= static_cast<uint8_t>(~ChunkCreateInfo::kLitOnProcessor);
            Display* display = GetDisplay();
            // A skinned mesh that has not asked for processor skinning is switched to it when the
            // display offers vertex programs. The change is written to the record, where the mesh
            // loader sees it.
            if ((changed->flags & ChunkCreateInfo::kSkinned) && !(changed->flags & ChunkCreateInfo::kSkinOnProcessor) &&
                display && display->HasCapability(kMoreCapVertexPrograms))
                changed->flags |= ChunkCreateInfo::kSkinOnProcessor;
        }
        uint32_t flags = 0;
        if (!GetMaterialPassFlags(usage, info, flags))
            return nullptr;
        GeometryChunkPacked* chunk = CreatePackedChunk(PackedVertexTraits<PackedVertexPCNT>::kLayout, false,
                                                       vertexCount, primitiveCount, indexCount, extra, flags);
        if (!chunk)
            return nullptr;
        const bool skinned = info && info->IsValid() && (info->flags & ChunkCreateInfo::kSkinned);
        // Mode 1 asks for client arrays in any case, mode 2 only for a skinned chunk. A rigid
        // chunk with mode 2 keeps the default.
        if (info && (info->bufferMode == 1 || (info->bufferMode == 2 && skinned)))
            chunk->SetClientArrays(true);
        if (skinned)
            chunk->SetBufferMode(-2, false);
        if (info && info->memoryIndices == 1)
            chunk->SetStatic();
        return chunk;
    }

    // ---- ReflectiveMaterial ----

    ReflectiveMaterial::ReflectiveMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                           AlphaMaskCache* maskCache, AlphaBlendCache* blendCache, uint32_t setupCount,
                                           TexEnv* const* setups)
        : OneTextureMaterial(manager, chunkCache, maskCache, blendCache), m_setupCount(setupCount), m_setups(setups)
    {
        // Stores the abilities as bits, 1 for sphere maps and 2 for cube maps, so that draws need
        // not ask the display. Without a display both stay clear and sphere coordinates are
        // computed on the processor.
        Display* display = GetDisplay();
        if (display)
        {
            if (display->HasCapability(kCapSphereMap))
                m_capabilities |= 1;
            if (display->HasCapability(kCapCubeMap))
                m_capabilities |= 2;
        }
        // Turns a direction (x, y, z) into (-x, z, -y).
        const float axis[16] = {-1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        // The array is laid out by columns, with any translation in elements 12 to 14. The
        // direction (1, 2, 3) therefore becomes (-1, 3, -2).
        std::memcpy(m_axis.m, axis, sizeof axis);
    }

    // Returns the one reference held on the reflection texture. The set-ups are not owned here and
    // are left alone.
    ReflectiveMaterial::~ReflectiveMaterial()
    {
        if (m_reflection)
            m_reflection->Release();
    }

    PooledString ReflectiveMaterial::GetType() const
    {
        static const PooledString kType("reflect");
        return kType;
    }

    void ReflectiveMaterial::CloneInto(ReflectiveMaterial& target) const
    {
        // The new reference is taken before the target's old one is dropped. If both materials
        // share the texture, the other order could destroy it in between.
        if (m_reflection)
            m_reflection->AddRef();
        if (target.m_reflection)
            target.m_reflection->Release();
        target.m_reflection = m_reflection;
        target.m_amount = m_amount;
        target.m_setupCount = m_setupCount;
        // Shares the pointer to the set-ups; both materials depend on the cache object that owns
        // them.
        target.m_setups = m_setups;
        target.m_capabilities = m_capabilities;
        target.m_axis = m_axis;
        Material::CloneInto(target);
        target.ReplaceTexture(const_cast<ReflectiveMaterial*>(this)->OneTextureMaterial::GetTexture(kDiffuseChannel));
    }

    // Goes through the factory for the virtual type name, so a derived kind gets a copy of its own
    // kind.
    Material* ReflectiveMaterial::Clone()
    {
        Material* copy = CreateMaterialOfType(GetType(), m_manager);
        auto* target = dynamic_cast<ReflectiveMaterial*>(copy);
        // If creation yields a material that is not reflective, only the part common to all
        // materials is copied. A null result is passed on to the caller.
        if (target)
            CloneInto(*target);
        else if (copy)
            Material::CloneInto(*copy);
        return copy;
    }

    // Compares textures and set-ups by pointer. Equal-looking materials made for different kernels
    // therefore count as different.
    bool ReflectiveMaterial::Equals(const Material& other) const
    {
        const auto* o = dynamic_cast<const ReflectiveMaterial*>(&other);
        if (!o)
            return false;
        return m_reflection == o->m_reflection && m_amount == o->m_amount && m_setupCount == o->m_setupCount &&
               m_setups == o->m_setups && GetTextureConst(kDiffuseChannel) == o->GetTextureConst(kDiffuseChannel) &&
               GetAlphaKind() == o->GetAlphaKind() && EqualProperties(other);
    }

    // The reflection texture can be animated too, so it follows the same clock as the base
    // texture.
    void ReflectiveMaterial::SetTimeValue(float value)
    {
        OneTextureMaterial::SetTimeValue(value);
        if (m_reflection)
            m_reflection->SetTimeValue(value);
    }

    void ReflectiveMaterial::RequestTextures(int unused)
    {
        if (m_reflection)
            m_reflection->MarkUsed();
        OneTextureMaterial::RequestTextures(unused);
    }

    // Replaces the shared reflection texture by a private copy. The old one is released only after
    // the copy succeeds, so a failure leaves the material as it was.
    int ReflectiveMaterial::MakeTextureUnique(int channel)
    {
        if (channel != kReflectionChannel)
            return OneTextureMaterial::MakeTextureUnique(channel);
        if (!m_reflection)
            return kTextureMissing;
        Texture* copy = m_reflection->Clone();
        if (!copy)
            return kTextureMissing;
        m_reflection->Release();
        // The copy's initial reference passes to the material, so no AddRef is needed.
        m_reflection = copy;
        return kTextureDone;
    }

    Texture* ReflectiveMaterial::GetTexture(int channel)
    {
        return channel == kReflectionChannel ? m_reflection : OneTextureMaterial::GetTexture(channel);
    }

    const Texture* ReflectiveMaterial::GetTextureConst(int channel) const
    {
        return channel == kReflectionChannel ? m_reflection : OneTextureMaterial::GetTextureConst(channel);
    }

    // For the reflection channel the source number doubles as the reflection amount: a source of 1
    // sets the amount to 1.0. A null texture is refused and the present one stays.
    int ReflectiveMaterial::SetTexture(int channel, Texture* texture, int32_t source)
    {
        if (channel != kReflectionChannel)
            return OneTextureMaterial::SetTexture(channel, texture, source);
        if (!texture)
            return kTextureMissing;
        // Taken before the release below, so setting the texture already in use cannot destroy it.
        texture->AddRef();
        if (m_reflection)
            m_reflection->Release();
        m_reflection = texture;
        // A texture attached late is brought to the material's current time.
        m_reflection->SetTimeValue(m_timeValue);
        m_amount = static_cast<float>(source);
        SetTextureRecord(kReflectionChannel, m_reflection->GetName(), source);
        return kTextureDone;
    }

    int ReflectiveMaterial::SetTextureByName(int channel, ResourceDatabase* database, const char* name,
                                             int32_t source)
    {
        if (channel != kReflectionChannel)
            return OneTextureMaterial::SetTextureByName(channel, database, name, source);
        TextureManager* textures = m_manager ? m_manager->GetTextureManager() : nullptr;
        // A missing manager, a null name and a failed search all end as null and take the same
        // path below.
        Texture* found = textures && name ? textures->GetTexture(database, name) : nullptr;
        if (m_reflection)
            m_reflection->Release();
        // The reference from the lookup becomes the material's, hence no AddRef as in SetTexture.
        // Unlike there, a failure here clears the old reflection, while the amount and the texture
        // record keep their values.
        m_reflection = found;
        if (!found)
        {
            Log::Print(MoreMaterialsLog(), "%s: reflection texture \"%s\" not found: drawn without it",
                       MoreMaterialName(*this), name ? name : "");
            return kTextureMissing;
        }
        m_reflection->SetTimeValue(m_timeValue);
        m_amount = static_cast<float>(source);
        SetTextureRecord(kReflectionChannel, PooledString(name), source);
        return kTextureDone;
    }

    int ReflectiveMaterial::CheckReady()
    {
        if (OneTextureMaterial::CheckReady() != kTextureDone)
            return kTextureNotResident;
        // A material without a reflection texture is not held up; one that has it waits until the
        // display has it too.
        if (m_reflection && !m_reflection->GetDisplayTexture())
            return kTextureNotResident;
        return kTextureDone;
    }

    // Requires the texture to be on the display, so a cube map that is not yet there is treated as
    // no cube map.
    bool ReflectiveMaterial::IsCubeReflection() const
    {
        return m_reflection && m_reflection->GetDisplayTexture() && m_reflection->GetDimension() == 1;
    }

    bool ReflectiveMaterial::ReflectionOnDisplay() const { return m_reflection && m_reflection->GetDisplayTexture(); }

    bool ReflectiveMaterial::HardwareReflection() const
    {
        return (m_capabilities & 1) || (IsCubeReflection() && (m_capabilities & 2));
    }

    // Switches coordinate generation of unit 1 on or off. Switching on is silently skipped when
    // the reflection is not on the display or its kind of map is not supported.
    void ReflectiveMaterial::SetReflectionTexGen(Display& display, bool generate)
    {
        Display::DisplayContext* state = display.GetContext();
        int mode = kTexGenOff, count = 2;
        if (generate)
        {
            if (!ReflectionOnDisplay())
                return;
            if (IsCubeReflection())
            {
                if (!(m_capabilities & 2))
                    return;
                mode = kTexGenReflectionMap;
                // A cube map is addressed by a direction and needs three coordinates; a sphere map
                // keeps the two set above.
                count = 3;
            }
            else
            {
                if (!(m_capabilities & 1))
                    return;
                mode = kTexGenSphereMap;
            }
        }
        // Both values must match before the call is skipped, since the mode alone does not
        // describe the display's state.
        if (state && state->texGenMode == mode && state->texGenCount == count)
            return;
        display.SetTexCoordGen(1, mode, count);
        if (state)
        {
            state->texGenMode = mode;
            state->texGenCount = count;
        }
    }

    // The base set-up always runs, even when the reflective part is left out, so EndReflectivePass
    // can always restore it.
    void ReflectiveMaterial::BeginReflectivePass(Display& display, bool generate)
    {
        SetUp(display);
        // Both units are needed for the effect. Without the set-ups or the reflection the chunk is
        // drawn as an ordinary one-texture surface.
        if (m_setupCount < 2 || !m_reflection)
            return;
        m_reflection->Bind(1);
        // Leaves before the environments are applied, so that unit 1 is not combined with a
        // texture the display does not have.
        if (!m_reflection->GetDisplayTexture())
            return;
        if (generate)
            SetReflectionTexGen(display, true);
        // The amount fills all four components, so it reads the same whichever component a combine
        // record uses.
        const Colour amount{m_amount, m_amount, m_amount, m_amount};
        for (uint32_t i = 0; i < m_setupCount; ++i)
        {
            display.SetTexEnvColour(static_cast<int>(i), amount);
            display.ApplyTexEnv(m_setups[i]);
        }
    }

    void ReflectiveMaterial::EndReflectivePass(Display& display)
    {
        // Unwinds the units from last to first. The test before the decrement lets the unsigned
        // counter stop at zero.
        for (uint32_t i = m_setupCount; i-- > 0;)
            display.ResetTexEnv(static_cast<int>(i));
        // The same conditions under which generation can have been switched on. If it is off
        // already, the call finds the recorded state equal and does nothing.
        if (ReflectionOnDisplay() && ((IsCubeReflection() && (m_capabilities & 2)) ||
                                      (!IsCubeReflection() && (m_capabilities & 1))))
            SetReflectionTexGen(display, false);
        // Culling through the cache and the blend state the pass saved: the opaque chunks after this one must
        // find both as they were.
        Restore(display);
    }

    // Generation stays off here, because whether it is wanted depends on each chunk having a
    // vertex program.
    void ReflectiveMaterial::BeginRender(Display& display, void*, bool skip)
    {
        if (!skip)
            BeginReflectivePass(display, false);
    }

    void ReflectiveMaterial::EndRender(Display& display, void*, bool skip)
    {
        if (!skip)
            EndReflectivePass(display);
    }

    // Transposes the upper 3x3 part, which inverts a pure rotation, and combines it with the fixed
    // axis turn. Translation is left out because a cube map is looked up by direction.
    Matrix4 ReflectiveMaterial::CubeMapMatrix(const Matrix4& eye) const
    {
        Matrix4 rotation;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                rotation.At(r, c) = eye.At(c, r);
        Matrix4 t = m_axis;
        t.MultiplyInPlace(rotation);
        return t;
    }

    // Writes sphere-map coordinates into the chunk's second texture set. It depends on the matrix
    // and must be repeated when the chunk or the view turns. Chunks lacking one of the three
    // components are left unchanged.
    void ReflectiveMaterial::ComputeSphereMapCoordinates(GeometryChunk* chunk, const Matrix4& matrix)
    {
        if (!chunk)
            return;
        const ComponentAccess positions = chunk->GetComponent(kVcPosition);
        const ComponentAccess normals = chunk->GetComponent(kVcNormal);
        const ComponentAccess second = chunk->GetComponentForWrite(kVcTexCoord0 + 1);
        if (!positions.data || !normals.data || !second.data)
            return;
        const float* m = matrix.m;
        const uint32_t count = chunk->GetVertexCount();
        for (uint32_t v = 0; v < count; ++v)
        {
            float n[3];
            std::memcpy(n, normals.data + size_t(v) * normals.stride, sizeof n);
            const float u = m[0] * n[0] + m[4] * n[1] + m[8] * n[2];
            const float w = m[1] * n[0] + m[5] * n[1] + m[9] * n[2];
            // Maps the x and y of the turned normal from -1..1 to 0..1, with y flipped. A normal
            // facing straight along z gives (0.5, 0.5), one along +x gives (1, 0.5) and one along
            // +y gives (0.5, 0).
            const float st[2] = {0.5f * u + 0.5f, -0.5f * w + 0.5f};
            std::memcpy(second.data + size_t(v) * second.stride, st, sizeof st);
        }
        // Tells the chunk that its vertex data has been rewritten, so that a copy made earlier is
        // not taken as current.
        chunk->MarkChanged(true);
    }

    // Shared by the whole-chunk and the index-list draws. Each call opens and closes a full
    // reflective pass of its own.
    void ReflectiveMaterial::DrawOneReflective(Display& display, Layer* view, GeometryChunk* chunk,
                                               const LightList* lights, const Matrix4& matrix, uint32_t indexCount,
                                               const uint16_t* indices, uint32_t primitiveCount,
                                               int32_t primitiveCode, bool range)
    {
        if (!chunk)
            return;
        VertexProgram* program = ProgramOf(chunk);
        // A chunk with a vertex program has its coordinates produced by that program, so the
        // display generates them only when there is none.
        BeginReflectivePass(display, program == nullptr);
        Matrix4 viewMatrix;
        const bool haveView = ViewMatrixOf(view, viewMatrix);
        SetupLighting(display, haveView ? &viewMatrix : nullptr, chunk, program, lights, m_alpha * chunk->GetAlpha(),
                      false);
        if (m_reflection)
        {
            if (haveView && (m_capabilities & 2) && IsCubeReflection())
                display.SetTextureMatrix(1, CubeMapMatrix(viewMatrix));
            // With no sphere-map support the coordinates for a flat reflection texture are
            // computed now, before the chunk is drawn. Cube maps are excluded because two
            // coordinates cannot address them.
            if (!(m_capabilities & 1) && m_reflection->GetDimension() != 1)
                ComputeSphereMapCoordinates(chunk, matrix);
        }
        display.SetWorldMatrix(matrix);
        DrawChunkBody(display, chunk, program, indexCount, indices, primitiveCount, primitiveCode, range);
        if (!range)
            display.ResetTextureMatrix(1);
        EndReflectivePass(display);
    }

    void ReflectiveMaterial::DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                       const Matrix4& matrix)
    {
        DrawOneReflective(display, view, chunk, lights, matrix, 0, nullptr, 0, 0, false);
    }

    // The index list replaces the chunk's own, as the blend cache needs for its far-to-near order.
    void ReflectiveMaterial::DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk,
                                                const LightList* lights, const Matrix4& matrix, uint32_t indexCount,
                                                const uint16_t* indices, uint32_t primitiveCount,
                                                int32_t primitiveCode)
    {
        DrawOneReflective(display, view, chunk, lights, matrix, indexCount, indices, primitiveCount, primitiveCode,
                          true);
    }

    // Draws a batch within one reflective pass, changing only what differs from chunk to chunk.
    void ReflectiveMaterial::DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks,
                                        const LightList* const* lights, const Matrix4* matrices, uint32_t count)
    {
        // Coordinate generation starts in the state the first chunk needs. A null first chunk
        // counts as having no program.
        bool hadProgram = count > 0 && ProgramOf(chunks[0]) != nullptr;
        BeginReflectivePass(display, !hadProgram);
        Matrix4 viewMatrix;
        const bool haveView = ViewMatrixOf(view, viewMatrix);
        const bool cube = IsCubeReflection();
        if (haveView && (m_capabilities & 2) && cube)
            display.SetTextureMatrix(1, CubeMapMatrix(viewMatrix));
        for (uint32_t i = 0; i < count; ++i)
        {
            GeometryChunk* chunk = chunks[i];
            if (!chunk)
                continue;
            if (m_reflection)
            {
                if (!(m_capabilities & 1) && m_reflection->GetDimension() != 1)
                    ComputeSphereMapCoordinates(chunk, matrices[i]);
                else if (haveView && cube)
                    display.SetTextureMatrix(1, CubeMapMatrix(matrices[i]));
            }
            VertexProgram* program = ProgramOf(chunk);
            // Switches generation only where the need changes: for chunks with a program, a
            // program and none, there is one switch, before the third.
            if ((program != nullptr) != hadProgram)
            {
                SetReflectionTexGen(display, program == nullptr);
                hadProgram = program != nullptr;
            }
            SetupLighting(display, haveView ? &viewMatrix : nullptr, chunk, program, lights[i],
                          m_alpha * chunk->GetAlpha(), false);
            display.SetWorldMatrix(matrices[i]);
            DrawChunkBody(display, chunk, program, 0, nullptr, 0, 0, false);
        }
        // Undone once for the batch, so that the next user of unit 1 does not inherit the cube-map
        // rotation.
        display.ResetTextureMatrix(1);
        EndReflectivePass(display);
    }

    // Puts the name together from the weight count, the lighting and weight form, and the
    // reflection mode. Two float weights lit on the processor with mode 2 give
    // "anim2ColoredTex1cube2"; four weights with both switches off and mode 0 give
    // "anim4bBasicLightTex2".
    std::string ReflectiveMaterial::SkinningProgramName(int weightCount, bool floatWeights, bool litOnProcessor,
                                                        int mode)
    {
        static const char* const kLighting[2][2] = {{"bBasicLight", "basicLight"}, {"bColored", "Colored"}};
        static const char* const kSuffix[3] = {"Tex2", "Tex1sphere2", "Tex1cube2"};
        // Also protects the suffix table from an index outside 0 to 2. An empty name tells the
        // caller that there is no such program.
        if (weightCount < 1 || weightCount > 4 || mode < 0 || mode > 2)
            return std::string();
        char name[64];
        std::snprintf(name, sizeof name, "anim%d%s%s", weightCount, kLighting[litOnProcessor][floatWeights],
                      kSuffix[mode]);
        return name;
    }

    // Plans the chunk like a basic one, then adjusts the vertex layout and the program to where
    // the reflection coordinates will come from.
    GeometryChunk* ReflectiveMaterial::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                   uint32_t indexCount, uint32_t extra, int32_t usage,
                                                   const ChunkCreateInfo* info)
    {
        uint32_t flags = 0;
        if (!GetMaterialPassFlags(usage, info, flags))
            return nullptr;
        Display* display = GetDisplay();
        const bool programs = display && display->HasCapability(kMoreCapVertexPrograms);
        // The plan decides between the program path and the fixed one, and fails on a weight count
        // it cannot serve.
        BasicChunkPlan plan = PlanBasicChunk(true, info, programs);
        if (!plan.ok)
        {
            Log::Print(MoreMaterialsLog(), "%s: %d bone weights per vertex: no chunk", MoreMaterialName(*this),
                       info ? info->weightCount : 0);
            return nullptr;
        }
        // Where the reflection coordinates come from the processor the record carries a second texture set.
        const bool cube = m_reflection && m_reflection->GetDimension() == 1;
        // A cube map on the display counts as hardware support only on the program path. On the
        // fixed path sphere-map support alone decides, and without it the layout gains the extra
        // set.
        const bool hardware = plan.programPath ? ((m_capabilities & 1) || (cube && (m_capabilities & 2)))
                                               : (m_capabilities & 1) != 0;
        if (!hardware)
        {
            switch (plan.layout)
            {
            case 17: plan.layout = 32; break; // PNT -> PNTT
            case 18: plan.layout = 33; break; // PCT -> PCTT
            case 21: plan.layout = 43; break; // PWb4INT -> PWb4INTT
            case 22: plan.layout = 44; break; // PWb4ICT -> PWb4ICTT
            default:
                // Adds 22 to reach the matching layout with two sets: 23 becomes 45 and 30 becomes
                // 52. A layout not named here stays as planned.
                if (plan.layout >= 23 && plan.layout <= 30) // PWnINT, PWnICT -> their TT forms
                    plan.layout += 22;
                break;
            }
        }
        if (plan.programPath)
        {
            // Mode 2 is for a supported cube map, 1 for a supported sphere map. Mode 0 covers the
            // rest, including a cube map on a display that has only sphere maps.
            const int mode = cube && (m_capabilities & 2) ? 2 : !cube && (m_capabilities & 1) ? 1 : 0;
            const bool floatWeights = (info->flags & ChunkCreateInfo::kFloatWeights) != 0;
            plan.program = SkinningProgramName(info->weightCount, floatWeights, plan.litOnProcessor, mode);
            // Three constants per bone plus 22 fixed ones, so 20 bones need 82. The sum is made in
            // 64 bits to avoid overflow with a large bone count.
            const long long constants = (long long)info->boneCount * 3 + 22;
            plan.maxConst = std::to_string(constants);
        }
        return CreatePlannedChunk(*this, display, plan, info, vertexCount, primitiveCount, indexCount, extra, flags);
    }

    // ---- GlossMaterial ----

    PooledString GlossMaterial::GetType() const
    {
        static const PooledString kType("gloss");
        return kType;
    }

    // The base version asks the virtual GetType, so the copy is requested as "gloss".
    Material* GlossMaterial::Clone() { return ReflectiveMaterial::Clone(); }

    // The type test comes first so that a plain reflective material with the same textures is not
    // taken as equal.
    bool GlossMaterial::Equals(const Material& other) const
    {
        return dynamic_cast<const GlossMaterial*>(&other) && ReflectiveMaterial::Equals(other);
    }

    // Sends the chunk to the blend cache or the opaque cache. Without a display, a chunk or either
    // cache the submission is dropped.
    void GlossMaterial::Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                               const Matrix4& matrix)
    {
        if (!display || !chunk || !m_chunkCache || !m_blendCache)
            return;
        // Settles the alpha kind; the base texture's alpha is the gloss mask, so it never sends the chunk to the
        // blend cache.
        (void)NeedsBlending();
        if (!(m_capabilities & 1))
            ComputeSphereMapCoordinates(chunk, matrix);
        // Opacity is decided by the two alpha factors alone: 1.0 times 0.5 goes to the blend
        // cache, while 1.0 times 1.0 is batched as opaque.
        if (m_alpha * chunk->GetAlpha() < 1.0f)
            m_blendCache->AddChunk(*display, view, this, chunk, lights, matrix);
        else
            m_chunkCache->AddChunk(*display, view, this, chunk, lights, matrix);
    }

    namespace PluginRegistration
    {
        // The static local makes registration happen once; later calls return without creating
        // another factory, whatever entry they pass.
        void RegisterBillboardMaterial(const PluginEntry& entry)
        {
            static auto* const factory = NewPluginFactory<SimpleOneTextureKindPlugin<BillboardMaterial>>(entry);
            (void)factory;
        }

        void RegisterColorOneTextureMaterial(const PluginEntry& entry)
        {
            static auto* const factory = NewPluginFactory<SimpleOneTextureKindPlugin<ColorOneTextureMaterial>>(entry);
            (void)factory;
        }

        // The false argument selects the combine records that weight the reflection by the
        // constant amount.
        void RegisterReflectiveMaterial(const PluginEntry& entry)
        {
            static auto* const factory = NewPluginFactory<ReflectiveKindPlugin<ReflectiveMaterial, false>>(entry);
            (void)factory;
        }

        // The true argument selects the records that weight it by the base texture's alpha, and
        // the separate set-up name that goes with them.
        void RegisterGlossMaterial(const PluginEntry& entry)
        {
            static auto* const factory = NewPluginFactory<ReflectiveKindPlugin<GlossMaterial, true>>(entry);
            (void)factory;
        }
    }
}
