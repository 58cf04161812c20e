/*
 * Implements the untextured, one-texture and null materials and picks the vertex layout and
 * skinning program for their chunks. CreateChunk turns the usage into flags, has PlanBasicChunk
 * decide layout, program and processor work, and has CreatePlannedChunk build the result. Submit
 * files a chunk with either the blend cache or the chunk cache, and the draw methods put SetUp and
 * Restore around the lighting and drawing of each chunk. Caches, textures and programs are
 * reference-counted by hand, so every pointer kept here must be matched by a Release.
 */
#include "Qov/Render3DCore/BasicMaterials.h"

#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <cstdio>

namespace Qov
{
    namespace
    {
        // The display capability of vertex programs.
        constexpr int kCapVertexPrograms = 10;

        LogSource* BasicMaterialLog()
        {
            static LogSource* const source = Log::GetSource("Materials");
            return source;
        }

        // Null and empty names both become "(unnamed)", so the log formats get a printable string.
        const char* MaterialNameOf(const Material& m)
        {
            return m.GetDecoratedName().Text() && *m.GetDecoratedName().Text() ? m.GetDecoratedName().Text()
                                                                               : "(unnamed)";
        }

        // Null for a missing chunk as well as for one without a single-stream form; the draw
        // methods skip both.
        GeometryChunkSingleStream* AsSingleStreamChunk(GeometryChunk* chunk)
        {
            return chunk ? chunk->AsSingleStream() : nullptr;
        }

        // Layouts of the skinned formats by weights (byte weights, then one to four floats), for normals and
        // CPU-lit colours, without and with texture coordinates.
        constexpr int32_t kSkinnedLayouts[5][4] = {
            {7, 8, 21, 22}, {9, 13, 23, 27}, {10, 14, 24, 28}, {11, 15, 25, 29}, {12, 16, 26, 30}};

        // Makes untextured materials. The factory holds its caches until it is destroyed, and each
        // material takes references of its own, so a material may outlive the factory.
        class NoTextureMaterialPlugin : public MaterialPlugin
        {
        public:
            using MaterialPlugin::MaterialPlugin;

            bool IsSupported(Display*, PooledString*) override { return true; }

            Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override
            {
                AlphaBlendCache* blend = nullptr;
                MaterialChunkCache* chunks = nullptr;
                // Without a kernel the material gets null caches: it can still be made and edited,
                // but its Submit drops every chunk.
                if (kernel)
                {
                    blend = HoldKernelCache(kernel, m_blendCache);
                    chunks = HoldKernelCache(kernel, m_chunkCache);
                }
                auto* material = new NoTextureMaterial(manager, chunks, blend);
                material->SetFactory(this);
                return material;
            }

        protected:
            ~NoTextureMaterialPlugin() override
            {
                if (m_blendCache)
                    m_blendCache->Release();
                if (m_chunkCache)
                    m_chunkCache->Release();
            }

        private:
            AlphaBlendCache* m_blendCache = nullptr;
            MaterialChunkCache* m_chunkCache = nullptr;
        };

        // Makes one-texture materials under the same ownership rule as the untextured factory,
        // with the alpha mask cache held in addition.
        class OneTextureMaterialPlugin : public MaterialPlugin
        {
        public:
            using MaterialPlugin::MaterialPlugin;

            bool IsSupported(Display*, PooledString*) override { return true; }

            Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override
            {
                MaterialChunkCache* chunks = nullptr;
                AlphaMaskCache* mask = nullptr;
                AlphaBlendCache* blend = nullptr;
                if (kernel)
                {
                    chunks = HoldKernelCache(kernel, m_chunkCache);
                    mask = HoldKernelCache(kernel, m_maskCache);
                    blend = HoldKernelCache(kernel, m_blendCache);
                }
                auto* material = new OneTextureMaterial(manager, chunks, mask, blend);
                material->SetFactory(this);
                return material;
            }

        protected:
            ~OneTextureMaterialPlugin() override
            {
                if (m_chunkCache)
                    m_chunkCache->Release();
                if (m_maskCache)
                    m_maskCache->Release();
                if (m_blendCache)
                    m_blendCache->Release();
            }

        private:
            MaterialChunkCache* m_chunkCache = nullptr;
            AlphaMaskCache* m_maskCache = nullptr;
            AlphaBlendCache* m_blendCache = nullptr;
        };

        template <class Record>
        GeometryChunkPacked* NewChunkOf(bool normalArray, uint32_t v, uint32_t p, uint32_t i, uint32_t f,
                                        uint32_t flags)
        {
            // Decided at compile time so that the separate-normal class is never instantiated for
            // records that have no such variant. For those records normalArray is ignored and the
            // plain chunk is made.
            if constexpr (PackedVertexTraits<Record>::kNormalVariant)
                if (normalArray)
                    return new GeometryChunkNmlTemplate<Record>(v, p, i, f, flags);
            return new GeometryChunkTemplate<Record>(v, p, i, f, flags);
        }
    }

    // Maps a layout number to the chunk class for its vertex record. Returns null for a layout
    // outside the format list; otherwise the caller owns the new chunk and must release it.
    GeometryChunkPacked* CreatePackedChunk(int32_t layout, bool normalArray, uint32_t vertexCount,
                                           uint32_t primitiveCount, uint32_t indexCount, uint32_t faceCount,
                                           uint32_t flags)
    {
        // The bridge formats 41 and 42 have chunk classes of their own.
        if (layout == PackedVertexTraits<PackedVertexPNTAI>::kLayout ||
            layout == PackedVertexTraits<PackedVertexPWNTAI>::kLayout)
            return nullptr;
// The format list expands this into one test per format, so a format added to the list is handled
// here without further change.
#define QOV_PACKED_CHUNK_CASE(Letters, Layout, NormalVariant, Components)                                            \
    if (layout == Layout)                                                                                            \
        return NewChunkOf<PackedVertex##Letters>(normalArray, vertexCount, primitiveCount, indexCount, faceCount,    \
                                                 flags);
        QOV_PACKED_VERTEX_FORMATS(QOV_PACKED_CHUNK_CASE)
#undef QOV_PACKED_CHUNK_CASE
        return nullptr;
    }

    // Decides how a chunk is to be built without touching a display or creating anything. Missing
    // or invalid info gives the plain layout, 17 with texture coordinates and 2 without, and
    // leaves every kind of processor work off.
    BasicChunkPlan PlanBasicChunk(bool textured, const ChunkCreateInfo* info, bool displayRunsPrograms)
    {
        BasicChunkPlan plan;
        plan.ok = true;
        plan.layout = textured ? 17 : 2; // PNT, PN
        if (!info || !info->IsValid())
            return plan;
        const bool skinned = (info->flags & ChunkCreateInfo::kSkinned) != 0;
        plan.litOnProcessor = (info->flags & ChunkCreateInfo::kLitOnProcessor) != 0;
        // The program path needs all three: a skinned mesh, no request for processor skinning, and
        // a display that runs programs. Otherwise a skinned mesh is animated on the processor, and
        // its weight count is not checked because neither the layout nor a program depends on it.
        if (!skinned || (info->flags & ChunkCreateInfo::kSkinOnProcessor) || !displayRunsPrograms)
        {
            plan.animatedOnProcessor = skinned;
            if (plan.litOnProcessor)
            {
                plan.layout = textured ? 18 : 3; // PCT, PC with their normals apart
                plan.normalArray = true;
            }
            return plan;
        }
        plan.programPath = true;
        const bool floatWeights = (info->flags & ChunkCreateInfo::kFloatWeights) != 0;
        const int32_t n = info->weightCount;
        // The count picks the table row and is part of the program's name, and both exist for one
        // to four weights only. CreateChunk reports the refusal and makes no chunk.
        if (n < 1 || n > 4)
        {
            plan.ok = false;
            return plan;
        }
        // Byte weights use row 0 whatever their count; float weights use the row of their count.
        // The column adds 2 for a texture and 1 for processor lighting. Three float weights with a
        // texture and no processor lighting give row 3, column 2, which is layout 25.
        plan.layout = kSkinnedLayouts[floatWeights ? n : 0][(textured ? 2 : 0) + (plan.litOnProcessor ? 1 : 0)];
        plan.normalArray = plan.litOnProcessor;
        char name[64];
        // Two byte weights with a texture give "anim2bBasicLightTex1", four float weights without
        // one give "anim4basicLight", and three float weights lit on the processor with a texture
        // give "anim3ColoredTex1". The capital in "BasicLight" depends on the weight kind, so both
        // spellings must be kept.
        std::snprintf(name, sizeof name, "anim%d%s%s%s", n, floatWeights ? "" : "b",
                      plan.litOnProcessor ? "Colored" : floatWeights ? "basicLight" : "BasicLight",
                      textured ? "Tex1" : "");
        plan.program = name;
        // Bone counts come from mesh files: computed wide so that no count overflows the text.
        const long long constants = (long long)info->boneCount * 3 + (textured ? 20 : 22);
        // Each bone takes three constants on top of a fixed part: 30 bones make 110 with a texture
        // and 112 without. The buffer has room for any 64-bit number.
        char value[32];
        std::snprintf(value, sizeof value, "%lld", constants);
        plan.maxConst = value;
        return plan;
    }

    // ---- BasicMaterial ----

    BasicMaterial::BasicMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaBlendCache* blendCache,
                                 bool textured)
        : Material(manager), m_chunkCache(chunkCache), m_blendCache(blendCache), m_textured(textured)
    {
        // Every material holds its own reference to each cache and gives it back in the
        // destructor. Null caches are allowed and stay null.
        if (m_chunkCache)
            m_chunkCache->AddRef();
        if (m_blendCache)
            m_blendCache->AddRef();
    }

    BasicMaterial::~BasicMaterial()
    {
        if (m_chunkCache)
            m_chunkCache->Release();
        if (m_blendCache)
            m_blendCache->Release();
    }

    void BasicMaterial::Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                               const Matrix4& matrix)
    {
        // Made without a render kernel: there is nowhere to file the chunk.
        if (!display || !chunk || !m_chunkCache || !m_blendCache)
            return;
        // Asked first, so that a texture's alpha kind is settled at every submit.
        const bool textureBlends = NeedsBlending();
        // The two alphas multiply, so an opaque material with a chunk at 0.5 is blended. Only a
        // product of at least 1 with a texture that needs no blending goes to the ordinary chunk
        // cache.
        if (m_alpha * chunk->GetAlpha() < 1.0f || textureBlends)
            m_blendCache->AddChunk(*display, view, this, chunk, lights, matrix);
        else
            m_chunkCache->AddChunk(*display, view, this, chunk, lights, matrix);
    }

    // Sets the state shared by all chunks of this material. Each call must be followed by Restore,
    // or the disabled texturing, the cull mode and the blending carry over into whatever is drawn
    // next.
    void BasicMaterial::SetUp(Display& display)
    {
        if (!m_textured)
            display.EnableTextureCached(false);
        display.SetCullModeCached(IsTwoSided() ? 0 : 1);
        if (m_textured)
        {
            // The cast relies on m_textured being set for OneTextureMaterial objects only; another
            // subclass of BasicMaterial that passed true would make it invalid.
            Texture* texture = static_cast<OneTextureMaterial*>(this)->m_texture;
            // Without a texture the stage is emptied, so that the texture of an earlier material
            // does not show on this one.
            if (texture)
                texture->Bind(0);
            else
                display.UnbindTexture(0);
        }
        SaveAndSetBlend(display);
    }

    // Goes back to fixed values, texturing on and cull mode 1, rather than to what was set before
    // SetUp; only the blending is saved and restored. The bound texture stays bound.
    void BasicMaterial::Restore(Display& display)
    {
        if (!m_textured)
            display.EnableTextureCached(true);
        display.SetCullModeCached(1);
        RestoreBlend(display);
    }

    // Draws one chunk and must run between SetUp and Restore. Lighting is set for each chunk
    // because the lights and the combined alpha can differ from one to the next. viewMatrix is
    // null when there is no view context.
    void BasicMaterial::DrawOne(Display& display, const Matrix4* viewMatrix, GeometryChunk* chunk,
                                const LightList* lights, const Matrix4& matrix)
    {
        GeometryChunkSingleStream* single = AsSingleStreamChunk(chunk);
        if (!single)
            return;
        VertexProgram* program = single->GetVertexProgram();
        SetupLighting(display, viewMatrix, chunk, program, lights, m_alpha * chunk->GetAlpha(), false);
        display.SetWorldMatrix(matrix);
        single->GetVertexTypeFor(display);
        single->Draw(display, program, true);
    }

    // The view matrix is copied into a local, and its address is passed on only when a context
    // exists, so DrawOne can tell a missing view from an identity matrix.
    void BasicMaterial::DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                  const Matrix4& matrix)
    {
        Matrix4 viewMatrix;
        const ViewContext* context = ViewContextOf(view);
        if (context)
            viewMatrix = context->GetViewMatrix();
        SetUp(display);
        DrawOne(display, context ? &viewMatrix : nullptr, chunk, lights, matrix);
        Restore(display);
    }

    // Draws a batch with a single SetUp and Restore, which is the gain over calling DrawChunk
    // repeatedly. The three arrays run in parallel and need count entries each; a chunk without a
    // single-stream form is skipped and the rest are still drawn.
    void BasicMaterial::DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks,
                                   const LightList* const* lights, const Matrix4* matrices, uint32_t count)
    {
        Matrix4 viewMatrix;
        const ViewContext* context = ViewContextOf(view);
        if (context)
            viewMatrix = context->GetViewMatrix();
        SetUp(display);
        for (uint32_t i = 0; i < count; ++i)
            DrawOne(display, context ? &viewMatrix : nullptr, chunks[i], lights[i], matrices[i]);
        Restore(display);
    }

    // Draws the chunk's vertices with the caller's index list in place of the chunk's own. The
    // stream check comes before SetUp, so the early return leaves no display state to restore.
    void BasicMaterial::DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                           const Matrix4& matrix, uint32_t indexCount, const uint16_t* indices,
                                           uint32_t primitiveCount, int32_t primitiveCode)
    {
        GeometryChunkSingleStream* single = AsSingleStreamChunk(chunk);
        if (!single)
            return;
        Matrix4 viewMatrix;
        const ViewContext* context = ViewContextOf(view);
        if (context)
            viewMatrix = context->GetViewMatrix();
        SetUp(display);
        VertexProgram* program = single->GetVertexProgram();
        SetupLighting(display, context ? &viewMatrix : nullptr, chunk, program, lights, m_alpha * chunk->GetAlpha(),
                      false);
        display.SetWorldMatrix(matrix);
        single->GetVertexTypeFor(display);
        single->DrawWith(display, program, indices, indexCount, primitiveCount, primitiveCode, true);
        Restore(display);
    }

    // Builds the chunk a plan describes, or returns null when the layout or the program cannot be
    // had. The caller owns the chunk. The display is used on the program path only, so it may be
    // null for any other plan.
    GeometryChunk* CreatePlannedChunk(const Material& material, Display* display, const BasicChunkPlan& plan,
                                      const ChunkCreateInfo* info, uint32_t vertexCount, uint32_t primitiveCount,
                                      uint32_t indexCount, uint32_t extra, uint32_t flags)
    {
        GeometryChunkPacked* chunk =
            CreatePackedChunk(plan.layout, plan.normalArray, vertexCount, primitiveCount, indexCount, extra, flags);
        if (!chunk)
            return nullptr;
        if (plan.programPath)
        {
            // The skinning program, compiled for this bone count; without it the mesh part has no chunk.
            VertexProgramManager* programs = display->GetVertexProgramManager();
            VertexProgram* program = nullptr;
            int result = 0;
            const StringPairArray defines{{"%MAXCONST", plan.maxConst}};
            // A missing manager, a non-zero result and a null program all count as failure,
            // because a chunk laid out for skinning by a program cannot be drawn properly without
            // one.
            if (!programs ||
                programs->GetProgramForType(result, material.GetManager() ? material.GetManager()->GetKernel() : nullptr, program, nullptr,
                                            true, PooledString(plan.program.c_str()), PooledString(), nullptr,
                                            &defines) != 0 ||
                !program)
            {
                Log::Print(BasicMaterialLog(), "%s: no vertex program \"%s\" (%%MAXCONST %s, result %d): no chunk",
                           MaterialNameOf(material), plan.program.c_str(), plan.maxConst.c_str(), result);
                // Nobody else has seen the chunk yet, so giving up this reference is all the
                // clean-up the failure needs.
                chunk->Release();
                return nullptr;
            }
            // The reference that came with the lookup is given back once the chunk has been handed
            // the program, so this function keeps none.
            chunk->SetVertexProgram(program);
            program->Release();
        }
        // Mode 1 asks for client arrays in every case, mode 2 only when the processor animates the
        // vertices; processor lighting alone does not count for mode 2.
        if (info && (info->bufferMode == 1 || (info->bufferMode == 2 && plan.animatedOnProcessor)))
            chunk->SetClientArrays(true);
        // Processor work is tested first, so a chunk skinned by a program but lit on the processor
        // gets -2, not -3. A chunk with neither keeps the mode it was created with.
        if (plan.animatedOnProcessor || plan.litOnProcessor)
            chunk->SetBufferMode(-2, false);
        else if (plan.programPath)
            chunk->SetBufferMode(-3, false);
        if (info && info->memoryIndices == 1)
            chunk->SetStatic();
        return chunk;
    }

    // The caller must pass the same skip value to EndRender, or the state is set without being
    // restored, or restored without being set.
    void BasicMaterial::BeginRender(Display& display, void*, bool skip)
    {
        if (!skip)
            SetUp(display);
    }

    void BasicMaterial::EndRender(Display& display, void*, bool skip)
    {
        if (!skip)
            Restore(display);
    }

    // Returns null, with a log line, when the usage has no primitive kind or the weight count
    // cannot be served. Nothing is allocated before both checks have passed.
    GeometryChunk* BasicMaterial::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                              uint32_t extra, int32_t usage, const ChunkCreateInfo* info)
    {
        uint32_t flags = 0;
        if (!GetMaterialPassFlags(usage, info, flags))
        {
            Log::Print(BasicMaterialLog(), "%s: chunk usage %d has no primitive kind: no chunk", MaterialNameOf(*this), usage);
            return nullptr;
        }
        Display* display = GetDisplay();
        // Having no display counts as having no programs, so a skinned mesh created then is
        // planned for the processor.
        const bool programs = display && display->HasCapability(kCapVertexPrograms);
        const BasicChunkPlan plan = PlanBasicChunk(m_textured, info, programs);
        if (!plan.ok)
        {
            Log::Print(BasicMaterialLog(), "%s: %d bone weights per vertex: no chunk", MaterialNameOf(*this),
                       info ? info->weightCount : 0);
            return nullptr;
        }
        return CreatePlannedChunk(*this, display, plan, info, vertexCount, primitiveCount, indexCount, extra, flags);
    }

    // ---- NoTextureMaterial ----

    NoTextureMaterial::NoTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                         AlphaBlendCache* blendCache)
        : BasicMaterial(manager, chunkCache, blendCache, false)
    {
    }

    // The string is built once and shared by all calls. Clone passes the same name on to have the
    // copy made, so it must match the kind under which the factory is known.
    PooledString NoTextureMaterial::GetType() const
    {
        static const PooledString kType("notex");
        return kType;
    }

    // Goes through creation by type name instead of copying the object, so it returns null when
    // that kind cannot be made.
    Material* NoTextureMaterial::Clone()
    {
        // A clone carries the original's properties, as the clones of every other kind do.
        Material* copy = CreateMaterialOfType(GetType(), m_manager);
        if (copy)
            CloneInto(*copy);
        return copy;
    }

    // ---- OneTextureMaterial ----

    OneTextureMaterial::OneTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                           AlphaMaskCache* maskCache, AlphaBlendCache* blendCache)
        : BasicMaterial(manager, chunkCache, blendCache, true), m_maskCache(maskCache)
    {
        if (m_maskCache)
            m_maskCache->AddRef();
    }

    OneTextureMaterial::~OneTextureMaterial()
    {
        if (m_texture)
            m_texture->Release();
        if (m_maskCache)
            m_maskCache->Release();
    }

    PooledString OneTextureMaterial::GetType() const
    {
        static const PooledString kType("onetex");
        return kType;
    }

    // The new texture gains its reference before the old one loses its own; in the other order,
    // setting the current texture again could destroy it. Null is accepted and leaves the material
    // without a texture.
    void OneTextureMaterial::ReplaceTexture(Texture* texture)
    {
        if (texture)
            texture->AddRef();
        if (m_texture)
            m_texture->Release();
        m_texture = texture;
    }

    // The copy shares this material's texture and holds a reference of its own. MakeTextureUnique
    // is what separates the two.
    Material* OneTextureMaterial::Clone()
    {
        Material* copy = CreateMaterialOfType(GetType(), m_manager);
        if (!copy)
            return nullptr;
        CloneInto(*copy);
        // Creation by name returns a general Material, so the type is checked before the texture
        // is handed over.
        if (auto* other = dynamic_cast<OneTextureMaterial*>(copy))
            other->ReplaceTexture(m_texture);
        return copy;
    }

    // The exact type test makes the cast below valid. Textures are compared by address, so two
    // separate copies of one image count as different.
    bool OneTextureMaterial::Equals(const Material& other) const
    {
        if (typeid(*this) != typeid(other))
            return false;
        const auto& o = static_cast<const OneTextureMaterial&>(other);
        return m_texture == o.m_texture && m_alphaKind == o.m_alphaKind && EqualProperties(other);
    }

    // The value is also kept in the material, so a texture set later starts from it.
    void OneTextureMaterial::SetTimeValue(float value)
    {
        m_timeValue = value;
        if (m_texture)
            m_texture->SetTimeValue(value);
    }

    void OneTextureMaterial::RequestTextures(int)
    {
        if (m_texture)
            m_texture->MarkUsed();
    }

    // Gives the material a texture no other holder shares. The old one is released only once the
    // copy exists, so a failure leaves the material as it was, and the copy's first reference
    // becomes the material's.
    int OneTextureMaterial::MakeTextureUnique(int channel)
    {
        if (channel != kDiffuseChannel)
            return kTextureChannelNotHandled;
        if (!m_texture)
            return kTextureMissing;
        Texture* copy = m_texture->Clone();
        if (!copy)
            return kTextureMissing;
        m_texture->Release();
        m_texture = copy;
        return kTextureDone;
    }

    Texture* OneTextureMaterial::GetTexture(int channel) { return channel == kDiffuseChannel ? m_texture : nullptr; }

    const Texture* OneTextureMaterial::GetTextureConst(int channel) const
    {
        return channel == kDiffuseChannel ? m_texture : nullptr;
    }

    // The opacity channel is accepted and ignored, so setting it reports success and changes
    // nothing. A null texture is refused and the current one stays, unlike a failed lookup in
    // SetTextureByName, which clears it.
    int OneTextureMaterial::SetTexture(int channel, Texture* texture, int32_t source)
    {
        if (channel == kOpacityChannel)
            return kTextureDone;
        if (channel != kDiffuseChannel)
            return kTextureChannelNotHandled;
        if (!texture)
            return kTextureMissing;
        ReplaceTexture(texture);
        m_texture->SetTimeValue(m_timeValue);
        // -1 means not yet known: it makes NeedsBlending ask the new texture instead of keeping
        // the answer for the old one.
        m_alphaKind = -1;
        SetTextureRecord(kDiffuseChannel, m_texture->GetName(), source);
        return kTextureDone;
    }

    int OneTextureMaterial::SetTextureByName(int channel, ResourceDatabase* database, const char* name,
                                             int32_t source)
    {
        if (channel == kOpacityChannel)
            return kTextureDone;
        if (channel != kDiffuseChannel)
            return kTextureChannelNotHandled;
        TextureManager* textures = m_manager ? m_manager->GetTextureManager() : nullptr;
        // Looked up before the old texture is released, so naming the current texture again does
        // not destroy it. The reference that comes with the result becomes the material's, hence
        // no AddRef.
        Texture* found = textures && name ? textures->GetTexture(database, name) : nullptr;
        // The old texture goes even when the name finds none: the material then draws white.
        if (m_texture)
            m_texture->Release();
        m_texture = found;
        m_alphaKind = -1;
        if (!found)
        {
            Log::Print(BasicMaterialLog(), "%s: texture \"%s\" not found", MaterialNameOf(*this), name ? name : "");
            return kTextureMissing;
        }
        m_texture->SetTimeValue(m_timeValue);
        // A texture can only have been found for a non-null name, so the name is valid from here
        // on.
        SetTextureRecord(kDiffuseChannel, PooledString(name), source);
        return kTextureDone;
    }

    // Having no texture is reported in the same way as one that is still loading.
    int OneTextureMaterial::CheckReady()
    {
        return m_texture && m_texture->IsReady() ? kTextureDone : kTextureNotResident;
    }

    // Reads the texture's alpha hint once it is ready and remembers it until another texture is
    // set. Up to then the answer is false, so only the alpha values decide where Submit files the
    // chunk.
    bool OneTextureMaterial::NeedsBlending()
    {
        if (m_alphaKind == -1 && CheckReady() == kTextureDone)
            m_alphaKind = m_texture->GetAlphaHint();
        return m_alphaKind == 1;
    }

    // ---- NullMaterial ----

    NullMaterial::NullMaterial(MaterialManager* manager, const PooledString& kind)
        : Material(manager), m_requestedKind(kind)
    {
    }

    // Made directly and without a manager, since no factory stands behind this kind. The requested
    // kind goes along, so the copy still tells which material was asked for.
    Material* NullMaterial::Clone()
    {
        auto* copy = new NullMaterial(nullptr, m_requestedKind);
        CloneInto(*copy);
        return copy;
    }

    // Two null materials that replace different kinds are unequal even when all their properties
    // agree.
    bool NullMaterial::Equals(const Material& other) const
    {
        if (typeid(*this) != typeid(other))
            return false;
        return m_requestedKind == static_cast<const NullMaterial&>(other).m_requestedKind && EqualProperties(other);
    }

    // Uses the PNT layout whatever the info says about skinning or lighting, with no plan and no
    // program. Of the buffer modes only 1 has an effect, and an unsuitable usage returns null
    // without a log line.
    GeometryChunk* NullMaterial::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                             uint32_t extra, int32_t usage, const ChunkCreateInfo* info)
    {
        uint32_t flags = 0;
        if (!GetMaterialPassFlags(usage, info, flags))
            return nullptr;
        auto* chunk = new GeometryChunkTemplate<PackedVertexPNT>(vertexCount, primitiveCount, indexCount, extra, flags);
        if (info && info->bufferMode == 1)
            chunk->SetClientArrays(true);
        return chunk;
    }

    namespace PluginRegistration
    {
        void RegisterNoTextureMaterial(const PluginEntry& entry)
        {
            // The static makes the factory on the first call only; later calls create nothing,
            // whatever entry they pass.
            static NoTextureMaterialPlugin* const factory = NewPluginFactory<NoTextureMaterialPlugin>(entry);
            (void)factory;
        }

        void RegisterOneTextureMaterial(const PluginEntry& entry)
        {
            static OneTextureMaterialPlugin* const factory = NewPluginFactory<OneTextureMaterialPlugin>(entry);
            (void)factory;
        }
    }
}
