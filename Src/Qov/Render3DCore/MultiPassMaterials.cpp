/*
 * Draws lit geometry either with one pass per light through MultiPassRenderState or, while the
 * multi-pass flag is off, with a single fixed-function draw. Submit sorts each chunk into the
 * blend cache or the opaque chunk cache; the draw methods later set up display state, run the
 * passes and put the state back. The base class does nearly all the work, and the derived kinds
 * mainly vary the channel list, the chunk format and the type name. The texture slots own
 * references, while the texture list handed to the passes is a plain copy of those pointers and
 * must be rebuilt after every slot change. BuildBumpPassSets makes the two pass tables, normal and
 * double intensity, that the bump materials choose between when drawing.
 */
#include "Qov/Render3DCore/MultiPassMaterials.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/BuiltinLightingTextures.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/Render3DCore/MultiPassBumpChunk.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <typeinfo>

namespace Qov
{
    namespace
    {
        std::string MultiPassLower(const PooledString& s)
        {
            // A string with no text becomes empty, since building std::string from a null pointer
            // is undefined.
            std::string out = s.Text() ? s.Text() : "";
            for (char& c : out)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            return out;
        }

        // Puts a counted pointer into an owning slot, with null allowed on either side. The slot
        // must already hold null or a reference it owns, because the old value is released.
        template <class T>
        void MultiPassHold(T*& slot, T* value)
        {
            // The new value gains its reference before the old one is dropped. If both are the
            // same object and the slot holds its last reference, releasing first would destroy it
            // before it could be stored again.
            if (value)
                value->AddRef();
            if (slot)
                slot->Release();
            slot = value;
        }
    }

    // ---- MultiPassNoTextureMaterial ----

    MultiPassNoTextureMaterial::MultiPassNoTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                                           AlphaBlendCache* blendCache, MPLightRender* normalPasses,
                                                           MPLightRender* doublePasses)
        : Material(manager), m_chunkCache(nullptr), m_blendCache(nullptr), m_normalPasses(nullptr),
          m_doublePasses(nullptr)
    {
        // These slots were set to null in the initializer list because MultiPassHold releases
        // whatever a slot holds, and an uninitialised pointer would be released here.
        MultiPassHold(m_chunkCache, chunkCache);
        MultiPassHold(m_blendCache, blendCache);
        MultiPassHold(m_normalPasses, normalPasses);
        MultiPassHold(m_doublePasses, doublePasses);
        TextureManager* textures = manager ? manager->GetTextureManager() : nullptr;
        // The plain white texture stands in when the wanted cube cannot be had. If that fails too,
        // the slot may stay null, so users of the list have to expect null entries.
        if (!GetBuiltinLightingTexture(kBuiltinNormCube, textures, m_normCube))
            GetBuiltinLightingTexture(kBuiltinWhite, textures, m_normCube);
        if (!GetBuiltinLightingTexture(kBuiltinSpotCube, textures, m_spotCube))
            GetBuiltinLightingTexture(kBuiltinWhite, textures, m_spotCube);
        // Virtual calls in a constructor reach this class's own Channels, so the list holds just
        // the two cubes at this point, whatever kind is being built. The derived constructors call
        // BuildTextureList again for that reason.
        BuildTextureList();
    }

    // Drops the one reference held in each non-null slot. The pointers in m_textureList are not
    // counted, so they need no release.
    MultiPassNoTextureMaterial::~MultiPassNoTextureMaterial()
    {
        for (Texture* t : {m_baseTexture, m_bumpMap, m_normCube, m_spotCube})
            if (t)
                t->Release();
        if (m_chunkCache)
            m_chunkCache->Release();
        if (m_blendCache)
            m_blendCache->Release();
        if (m_normalPasses)
            m_normalPasses->Release();
        if (m_doublePasses)
            m_doublePasses->Release();
    }

    // The order is part of the contract: a channel's position here is its index in the texture
    // list. The static vector is built on the first call and shared by all materials of the kind.
    const std::vector<int>& MultiPassNoTextureMaterial::Channels() const
    {
        static const std::vector<int> channels = {kNormCubeChannel, kSpotCubeChannel};
        return channels;
    }

    // Maps a channel to its member by reference, so callers can replace the texture in place. It
    // does not check that the kind holds the channel.
    Texture*& MultiPassNoTextureMaterial::Slot(int channel)
    {
        switch (channel)
        {
        case kDiffuseChannel: return m_baseTexture;
        case kBumpChannel: return m_bumpMap;
        case kNormCubeChannel: return m_normCube;
        // Every other number lands on the spot cube, so an unknown channel such as 5 would give
        // that slot. Code that takes a channel from outside must ask Holds first.
        default: return m_spotCube;
        }
    }

    // The const_cast lets const methods share the one switch in Slot; the pointer is returned by
    // value, so nothing is modified through it.
    Texture* MultiPassNoTextureMaterial::SlotConst(int channel) const
    {
        return const_cast<MultiPassNoTextureMaterial*>(this)->Slot(channel);
    }

    bool MultiPassNoTextureMaterial::Holds(int channel) const
    {
        const std::vector<int>& c = Channels();
        return std::find(c.begin(), c.end(), channel) != c.end();
    }

    // Copies the slots in Channels order without taking references. An empty slot still adds a
    // null entry, which keeps the later indices in place. Skipping this call after a slot changes
    // would leave the list pointing at a texture the slot may already have released.
    uint32_t MultiPassNoTextureMaterial::BuildTextureList()
    {
        m_textureList.clear();
        for (int channel : Channels())
            m_textureList.push_back(Slot(channel));
        return uint32_t(m_textureList.size());
    }

    PooledString MultiPassNoTextureMaterial::GetType() const
    {
        static const PooledString kType("mpnotex");
        return kType;
    }

    // Creates a fresh material by type name, then copies the state on top. The caches and pass
    // sets are not copied here; the copy keeps those it was created with. Textures are shared with
    // the source, each gaining a reference, so MakeTextureUnique is needed before changing one for
    // the copy alone.
    Material* MultiPassNoTextureMaterial::Clone()
    {
        Material* made = CreateMaterialOfType(GetType(), m_manager);
        // The type name may yield null or some unrelated material; in the latter case the object
        // is released before null is returned, or it would leak.
        auto* copy = dynamic_cast<MultiPassNoTextureMaterial*>(made);
        if (!copy)
        {
            if (made)
                made->Release();
            return nullptr;
        }
        CloneInto(*copy);
        for (int channel : Channels())
            if (copy->Holds(channel))
                MultiPassHold(copy->Slot(channel), Slot(channel));
        copy->m_alphaKind = m_alphaKind;
        copy->m_smoothBlend = m_smoothBlend;
        copy->m_singlePass = m_singlePass;
        copy->m_intensity = m_intensity;
        copy->m_debug = m_debug;
        copy->BuildTextureList();
        return copy;
    }

    bool MultiPassNoTextureMaterial::Equals(const Material& other) const
    {
        // Comparing the dynamic types makes the downcast below valid, and it tells apart kinds
        // that answer the same GetType, such as MultiPassBumpMaterial and MultiPassBump2Material.
        if (typeid(*this) != typeid(other))
            return false;
        const auto& o = static_cast<const MultiPassNoTextureMaterial&>(other);
        for (int channel : Channels())
            if (SlotConst(channel) != o.SlotConst(channel))
                return false;
        return m_alphaKind == o.m_alphaKind && m_smoothBlend == o.m_smoothBlend && m_singlePass == o.m_singlePass &&
               m_intensity == o.m_intensity && m_debug == o.m_debug && EqualProperties(other);
    }

    void MultiPassNoTextureMaterial::RequestTextures(int)
    {
        // Textures load when first bound here; asking readiness starts nothing more.
    }

    GeometryChunk* MultiPassNoTextureMaterial::NewChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                       uint32_t indexCount, uint32_t extra, uint32_t flags)
    {
        return new GeometryChunkTemplate<PackedVertexPN>(vertexCount, primitiveCount, indexCount, extra, flags);
    }

    // Works on a copy of the creation info, so the caller's struct stays unchanged. Returns null
    // when GetMaterialPassFlags rejects the request. The format comes from the virtual NewChunk,
    // and the buffer options apply just to single-stream chunks that came with creation info.
    GeometryChunk* MultiPassNoTextureMaterial::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                           uint32_t indexCount, uint32_t extra, int32_t usage,
                                                           const ChunkCreateInfo* info)
    {
        // Multi-pass chunks never carry CPU-lit colours nor run skinning programs: skinned ones skin on the CPU.
        ChunkCreateInfo local;
        bool animated = false;
        if (info)
        {
            local = *info;
            // Info that is not valid is still copied and passed on, but its flags stay as they are
            // and the chunk does not count as animated.
            if (local.IsValid())
            {
                animated = (local.flags & ChunkCreateInfo::kSkinned) != 0;
                local.flags &= uint8_t(~ChunkCreateInfo::kLitOnProcessor);
                if (animated)
                    local.flags |= ChunkCreateInfo::kSkinOnProcessor;
            }
        }
        uint32_t flags = 0;
        if (!GetMaterialPassFlags(usage, info ? &local : nullptr, flags))
            return nullptr;
        GeometryChunk* chunk = NewChunk(vertexCount, primitiveCount, indexCount, extra, flags);
        GeometryChunkSingleStream* single = chunk ? chunk->AsSingleStream() : nullptr;
        if (single && info)
        {
            // Mode 1 asks for client arrays whatever the chunk is, mode 0 never does, and other
            // modes do so for skinned chunks. For example, mode 2 gives client arrays to a skinned
            // chunk and leaves a rigid one alone.
            if (local.bufferMode == 1 || (local.bufferMode != 0 && animated))
                single->SetClientArrays(true);
            if (animated)
                single->SetBufferMode(-2, false);
            if (local.memoryIndices == 1)
                single->SetStatic();
        }
        return chunk;
    }

    // Replaces a shared texture with a private clone. When cloning fails, the old texture stays in
    // the slot, since it is released after the clone exists.
    int MultiPassNoTextureMaterial::MakeTextureUnique(int channel)
    {
        if (!Holds(channel))
            return kTextureChannelNotHandled;
        Texture*& slot = Slot(channel);
        if (!slot)
            return kTextureMissing;
        Texture* copy = slot->Clone();
        if (!copy)
            return kTextureMissing;
        slot->Release();
        // The clone's own reference moves into the slot, hence no AddRef here.
        slot = copy;
        BuildTextureList();
        return kTextureDone;
    }

    Texture* MultiPassNoTextureMaterial::GetTexture(int channel) { return Holds(channel) ? Slot(channel) : nullptr; }

    const Texture* MultiPassNoTextureMaterial::GetTextureConst(int channel) const
    {
        return Holds(channel) ? SlotConst(channel) : nullptr;
    }

    // Shares the caller's texture by adding a reference; the caller keeps its own. A null texture
    // is refused with kTextureMissing and does not clear the slot.
    int MultiPassNoTextureMaterial::SetTexture(int channel, Texture* texture, int32_t source)
    {
        if (!Holds(channel))
            return kTextureChannelNotHandled;
        if (!texture)
            return kTextureMissing;
        MultiPassHold(Slot(channel), texture);
        texture->SetTimeValue(m_timeValue);
        SetTextureRecord(channel, texture->GetName(), source);
        // Minus one marks the alpha kind as unknown, so Translucent asks the base texture again
        // instead of using the answer for the old one.
        if (channel == kDiffuseChannel || channel == kBumpChannel)
            m_alphaKind = -1;
        BuildTextureList();
        return kTextureDone;
    }

    int MultiPassNoTextureMaterial::SetTextureByName(int channel, ResourceDatabase* database, const char* name,
                                                     int32_t source)
    {
        if (!Holds(channel))
            return kTextureChannelNotHandled;
        // A missing manager, a null name and a failed lookup all end as kTextureMissing, with the
        // current texture left in place.
        TextureManager* textures = m_manager ? m_manager->GetTextureManager() : nullptr;
        Texture* found = textures && name ? textures->GetTexture(database, name) : nullptr;
        if (!found)
            return kTextureMissing;
        Texture*& slot = Slot(channel);
        if (slot)
            slot->Release();
        // The reference from GetTexture is kept as the slot's own. Using MultiPassHold here, as
        // SetTexture does, would add one that nothing releases.
        slot = found;
        found->SetTimeValue(m_timeValue);
        SetTextureRecord(channel, PooledString(name), source);
        if (channel == kDiffuseChannel || channel == kBumpChannel)
            m_alphaKind = -1;
        BuildTextureList();
        return kTextureDone;
    }

    void MultiPassNoTextureMaterial::AddTextureSet(const PooledString& key, const PooledString& value)
    {
        const std::string k = MultiPassLower(key);
        const std::string v = MultiPassLower(value);
        // Anything but these two words switches a property on: "Off" is lowered to "off" and gives
        // false, while "0" or an empty value gives true.
        const bool on = v != "false" && v != "off";
        if (k == "smoothblend")
            m_smoothBlend = on;
        else if (k == "singlepass")
            m_singlePass = on;
        else if (k == "intensity")
            m_intensity = on;
        else if (k == "debug")
            m_debug = on;
        // The base receives the lowered pair, so "SinglePass" with "TRUE" arrives as "singlepass"
        // with "true".
        Material::AddTextureSet(PooledString(k.c_str()), PooledString(v.c_str()));
    }

    // Untextured kinds are ready at once. For the others, each held diffuse or bump channel needs
    // a texture with a display texture behind it; the two cubes are not waited for.
    int MultiPassNoTextureMaterial::CheckReady()
    {
        if (!IsTextured())
            return kTextureDone;
        for (int channel : {kDiffuseChannel, kBumpChannel})
            if (Holds(channel) && (!Slot(channel) || !Slot(channel)->GetDisplayTexture()))
                return kTextureNotResident;
        return kTextureDone;
    }

    // Decides between the blend and the opaque route. A material alpha of 0.5 on a chunk of alpha
    // 1.0 gives 0.5, which is below 1 and so translucent; at full alpha, a textured kind is still
    // translucent when its alpha kind is 1.
    bool MultiPassNoTextureMaterial::Translucent(const GeometryChunk& chunk)
    {
        // The hint is read once the display texture exists and is then cached in m_alphaKind,
        // which is why this method is not const. Until then the kind stays -1 and the texture
        // alone does not make the chunk translucent.
        if (IsTextured() && m_alphaKind == -1 && m_baseTexture && m_baseTexture->GetDisplayTexture())
            m_alphaKind = m_baseTexture->GetAlphaHint();
        return m_alpha * chunk.GetAlpha() < 1.0f || (IsTextured() && m_alphaKind == 1);
    }

    void MultiPassNoTextureMaterial::Submit(Display* display, Layer* view, GeometryChunk* chunk,
                                            const LightList* lights, const Matrix4& matrix)
    {
        // Without a display, chunk or either cache the chunk is dropped silently.
        if (!display || !chunk || !m_chunkCache || !m_blendCache)
            return;
        if (Translucent(*chunk))
            m_blendCache->AddChunk(*display, view, this, chunk, lights, matrix);
        else
            m_chunkCache->AddChunk(*display, view, this, chunk, lights, matrix);
    }

    // Sets the state for drawing with this material's blend. With skip set, the shared part
    // (lighting, culling, saving the blend state) is left out, while the texture and blend
    // function are still applied.
    void MultiPassNoTextureMaterial::BeginRender(Display& display, void*, bool skip)
    {
        if (!skip)
        {
            display.EnableLightingCached(false);
            display.EnableTextureCached(true);
            display.SetCullModeCached(IsTwoSided() ? 0 : 1);
            // The blend state has to be read before the calls below change it. It goes into
            // members, so a second save before the matching restore would overwrite the first.
            m_savedBlendEnable = display.GetContext() && (display.GetContext()->flagsA & Display::DisplayContext::kBlend);
            display.GetBlendFuncCached(m_savedBlendSource, m_savedBlendDestination);
        }
        if (IsTextured())
        {
            if (m_baseTexture)
                m_baseTexture->Bind(0);
            else
                display.UnbindTexture(0);
        }
        display.SetBlendFuncCached(m_blendSource, m_blendDestination);
        display.EnableBlendCached(true);
        if (!IsTextured())
            display.EnableTextureCached(false);
    }

    // Undoes BeginRender. It restores the blend state from the saved members, so a call without
    // skip needs an earlier BeginRender without skip.
    void MultiPassNoTextureMaterial::EndRender(Display& display, void*, bool skip)
    {
        if (!skip)
        {
            // Culling goes back to mode 1 rather than to a saved value; mode 1 is what other
            // drawing is assumed to start from.
            display.SetCullModeCached(1);
            display.EnableBlendCached(m_savedBlendEnable != 0);
            display.SetBlendFuncCached(m_savedBlendSource, m_savedBlendDestination);
        }
        // Untextured kinds switched texturing off even when skip was set, so it is switched back
        // on outside the skip test.
        if (!IsTextured())
            display.EnableTextureCached(true);
    }

    // Saves the blend state in the same members as BeginRender, so the two cannot be nested. The
    // blend function for drawing is not set here; that is left to the passes. RestoreMultiPass
    // must follow.
    void MultiPassNoTextureMaterial::SetUpMultiPass(Display& display)
    {
        display.EnableLightingCached(false);
        display.EnableTextureCached(true);
        display.SetCullModeCached(IsTwoSided() ? 0 : 1);
        m_savedBlendEnable = display.GetContext() && (display.GetContext()->flagsA & Display::DisplayContext::kBlend);
        display.GetBlendFuncCached(m_savedBlendSource, m_savedBlendDestination);
    }

    void MultiPassNoTextureMaterial::RestoreMultiPass(Display& display)
    {
        display.SetCullModeCached(1);
        display.EnableBlendCached(m_savedBlendEnable != 0);
        display.SetBlendFuncCached(m_savedBlendSource, m_savedBlendDestination);
    }

    // Prepares the single fixed-function pass. Texturing is turned off for untextured kinds, and
    // RestoreFixed must follow to turn it on again and undo the blend change.
    void MultiPassNoTextureMaterial::SetUpFixed(Display& display)
    {
        if (IsTextured())
        {
            if (m_baseTexture)
                m_baseTexture->Bind(0);
            else
                display.UnbindTexture(0);
        }
        else
            display.EnableTextureCached(false);
        display.SetCullModeCached(IsTwoSided() ? 0 : 1);
        SaveAndSetBlend(display);
    }

    void MultiPassNoTextureMaterial::RestoreFixed(Display& display)
    {
        if (!IsTextured())
            display.EnableTextureCached(true);
        display.SetCullModeCached(1);
        RestoreBlend(display);
    }

    void MultiPassNoTextureMaterial::RunPasses(MultiPassRenderState& state)
    {
        // The intensity property selects the double set. Either set may be null, in which case no
        // light pass is drawn.
        MPLightRender* passes = m_intensity ? m_doublePasses : m_normalPasses;
        if (passes)
        {
            if (m_singlePass)
                state.RenderPassesSingle(*passes);
            else
                state.RenderPasses(*passes);
        }
        // Runs even when there was no pass set, so each state that reaches this method is closed.
        state.EndPasses();
    }

    void MultiPassNoTextureMaterial::DrawChunk(Display& display, Layer* view, GeometryChunk* chunk,
                                               const LightList* lights, const Matrix4& matrix)
    {
        // Treats the single chunk as arrays of length one by passing the addresses of the
        // parameters.
        DrawChunks(display, view, &chunk, &lights, &matrix, 1);
    }

    // The chunks, lights and matrices are parallel arrays of count entries, and null chunks are
    // skipped. Display setup and restore happen once around the whole batch, so nothing inside the
    // loops may return early.
    void MultiPassNoTextureMaterial::DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks,
                                                const LightList* const* lights, const Matrix4* matrices,
                                                uint32_t count)
    {
        // This check comes before any setup, so leaving here needs no restore.
        const ViewContext* context = ViewContextOf(view);
        if (!context)
            return;
        if (GetMultiPassFlag())
        {
            SetUpMultiPass(display);
            for (uint32_t i = 0; i < count; ++i)
            {
                if (!chunks[i])
                    continue;
                const bool translucent = Translucent(*chunks[i]);
                // A new state is built per chunk because lights, alpha and matrix differ. It is
                // given the address of m_textureList, so the list must not be rebuilt while the
                // state is in use.
                MultiPassRenderState state(*this, display, context, *chunks[i], lights[i],
                                           m_alpha * chunks[i]->GetAlpha(), translucent, matrices[i], &m_textureList,
                                           m_smoothBlend);
                RunPasses(state);
            }
            RestoreMultiPass(display);
            return;
        }
        const Matrix4 viewMatrix = context->GetViewMatrix();
        SetUpFixed(display);
        for (uint32_t i = 0; i < count; ++i)
        {
            // The fixed path needs a single-stream chunk and passes over others; the multi-pass
            // path above has no such limit.
            GeometryChunkSingleStream* single = chunks[i] ? chunks[i]->AsSingleStream() : nullptr;
            if (!single)
                continue;
            VertexProgram* program = single->GetVertexProgram();
            SetupLighting(display, &viewMatrix, single, program, lights[i], m_alpha * single->GetAlpha(), false);
            display.SetWorldMatrix(matrices[i]);
            single->GetVertexTypeFor(display);
            single->Draw(display, program, true);
        }
        RestoreFixed(display);
    }

    // Same two paths as DrawChunks, for one chunk and a caller-supplied index list in place of the
    // chunk's own. All early returns come before display setup or after its restore.
    void MultiPassNoTextureMaterial::DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk,
                                                        const LightList* lights, const Matrix4& matrix,
                                                        uint32_t indexCount, const uint16_t* indices,
                                                        uint32_t primitiveCount, int32_t primitiveCode)
    {
        const ViewContext* context = ViewContextOf(view);
        if (!context || !chunk)
            return;
        if (GetMultiPassFlag())
        {
            SetUpMultiPass(display);
            MultiPassRenderState state(*this, display, context, *chunk, lights, m_alpha * chunk->GetAlpha(),
                                       Translucent(*chunk), matrix, &m_textureList, m_smoothBlend, indexCount,
                                       indices, primitiveCount, primitiveCode);
            RunPasses(state);
            RestoreMultiPass(display);
            return;
        }
        GeometryChunkSingleStream* single = chunk->AsSingleStream();
        if (!single)
            return;
        const Matrix4 viewMatrix = context->GetViewMatrix();
        SetUpFixed(display);
        VertexProgram* program = single->GetVertexProgram();
        SetupLighting(display, &viewMatrix, single, program, lights, m_alpha * single->GetAlpha(), false);
        display.SetWorldMatrix(matrix);
        single->GetVertexTypeFor(display);
        single->DrawWith(display, program, indices, indexCount, primitiveCount, primitiveCode, true);
        RestoreFixed(display);
    }

    // ---- the textured kinds ----

    MultiPassOneTextureMaterial::MultiPassOneTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                                             AlphaBlendCache* blendCache,
                                                             MPLightRender* normalPasses, MPLightRender* doublePasses)
        : MultiPassNoTextureMaterial(manager, chunkCache, blendCache, normalPasses, doublePasses)
    {
        // The base constructor leaves the diffuse slot null, so the white texture goes in as the
        // starting base texture until SetTexture or SetTextureByName replaces it.
        GetBuiltinLightingTexture(kBuiltinWhite, manager ? manager->GetTextureManager() : nullptr, m_baseTexture);
        // The list built by the base constructor had two entries; now Channels resolves to this
        // class and gives three, with the diffuse texture first.
        BuildTextureList();
    }

    PooledString MultiPassOneTextureMaterial::GetType() const
    {
        static const PooledString kType("mponetex");
        return kType;
    }

    const std::vector<int>& MultiPassOneTextureMaterial::Channels() const
    {
        static const std::vector<int> channels = {kDiffuseChannel, kNormCubeChannel, kSpotCubeChannel};
        return channels;
    }

    GeometryChunk* MultiPassOneTextureMaterial::NewChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                        uint32_t indexCount, uint32_t extra, uint32_t flags)
    {
        return new GeometryChunkTemplate<PackedVertexPNT>(vertexCount, primitiveCount, indexCount, extra, flags);
    }

    MultiPassBumpMaterial::MultiPassBumpMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                                 AlphaBlendCache* blendCache, MPLightRender* normalPasses,
                                                 MPLightRender* doublePasses)
        : MultiPassOneTextureMaterial(manager, chunkCache, blendCache, normalPasses, doublePasses)
    {
        GetBuiltinLightingTexture(kBuiltinFlatNormal, manager ? manager->GetTextureManager() : nullptr, m_bumpMap);
        // Rebuilt once more, as the bump slot takes index 1 and moves both cubes up by one.
        BuildTextureList();
    }

    PooledString MultiPassBumpMaterial::GetType() const
    {
        static const PooledString kType("mpbumptex");
        return kType;
    }

    const std::vector<int>& MultiPassBumpMaterial::Channels() const
    {
        // Resulting list indices: 0 diffuse, 1 bump, 2 norm cube, 3 spot cube. Reordering the
        // entries would make the passes pick the wrong textures.
        static const std::vector<int> channels = {kDiffuseChannel, kBumpChannel, kNormCubeChannel, kSpotCubeChannel};
        return channels;
    }

    GeometryChunk* MultiPassBumpMaterial::NewChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                                   uint32_t extra, uint32_t flags)
    {
        // Goes through the second virtual so that the kinds with another bump chunk type override
        // just CreateBumpChunk.
        return CreateBumpChunk(vertexCount, primitiveCount, indexCount, extra, flags);
    }

    GeometryChunk* MultiPassBumpMaterial::CreateBumpChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                          uint32_t indexCount, uint32_t extra, uint32_t flags)
    {
        return new MultiPassBumpChunkT(vertexCount, primitiveCount, indexCount, extra, flags);
    }

    GeometryChunk* MultiPassBump2Material::CreateBumpChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                           uint32_t indexCount, uint32_t extra, uint32_t flags)
    {
        return new MultiPassBumpChunkT2(vertexCount, primitiveCount, indexCount, extra, flags);
    }

    PooledString MultiPassBumpSpecMaterial::GetType() const
    {
        static const PooledString kType("mpbumpspec");
        return kType;
    }

    GeometryChunk* MultiPassBumpSpec2Material::CreateBumpChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                               uint32_t indexCount, uint32_t extra, uint32_t flags)
    {
        return new MultiPassBumpChunkT2(vertexCount, primitiveCount, indexCount, extra, flags);
    }

    // ---- pass tables ----

    bool BuildBumpPassSets(const BumpPassPrograms& family, BumpProgramLookup lookup, void* context,
                           MPLightRender*& normalPasses, MPLightRender*& doublePasses)
    {
        static const char* const kCombinerNames[5] = {"AmbientLight", "ParallelLight", "PointLight", "SpotLight",
                                                      "CubeMapLight"};
        // Per pass-set kind: the light counts' kind, the program index (the second cube kind lights like a spot).
        static const int kProgramOf[6] = {0, 1, 2, 3, 4, 3};
        normalPasses = new MPLightRender();
        doublePasses = new MPLightRender();
        bool ok = true;
        for (int kind = 0; ok && kind < MPLightRender::kKindCount; ++kind)
        {
            for (int twice = 0; ok && twice < 2; ++twice)
            {
                const int program = kProgramOf[kind];
                const int lightKind = std::min(kind, 4);
                auto* pass = new MultiPassLightRender(lightKind == 0, lightKind == 1, lightKind == 2, lightKind == 3,
                                                      lightKind == 4);
                // For example, prefix "MPBumpTexMat_", kind 2 and the double set give
                // "MPBumpTexMat_PointLightx2".
                const std::string combiner =
                    std::string(family.combinerPrefix) + kCombinerNames[program] + (twice ? "x2" : "");
                VertexProgram* vp = nullptr;
                TextureCombiner* tc = nullptr;
                if (!lookup(context, family.vertexPrograms[program], combiner.c_str(), vp, tc))
                {
                    // This pass has not been added to a set yet, so it must be released here. Any
                    // pointers the lookup wrote are not released, so a failing lookup must keep no
                    // references in them.
                    pass->Release();
                    ok = false;
                    break;
                }
                // The lookup's references are dropped right after this call, so the pass has to
                // hold its own. Either program may be null even when the lookup succeeds.
                pass->AddSubPass(vp, tc);
                if (vp)
                    vp->Release();
                if (tc)
                    tc->Release();
                // The double set pairs halved constants with the "x2" combiners; mixing a halved
                // binding with a plain combiner would change the brightness.
                const int diffuse = twice ? kBindHalfScaledDiffuse : kBindScaledDiffuse;
                const int ambient = twice ? kBindHalfScaledAmbientAlpha : kBindScaledAmbientAlpha;
                switch (kind)
                {
                case 0:
                    pass->AddVertexBinding(twice ? kBindHalfLightAmbientAlpha : kBindLightAmbientAlpha, 4, 0);
                    pass->AddTextureUnit(0, 0);
                    break;
                case 1:
                    pass->AddVertexBinding(kBindLightDirection, 7, 0);
                    pass->AddPixelBinding(diffuse, 0, 0);
                    pass->AddPixelBinding(ambient, 1, 0);
                    pass->AddTextureUnit(0, 0);
                    pass->AddTextureUnit(1, 1);
                    break;
                // Kinds 2 to 5 all have a light position and range, and so also get a scissor for
                // their light, unlike the ambient and parallel kinds above.
                default:
                    pass->AddVertexBinding(kBindLightPosition, 5, 0);
                    pass->AddVertexBinding(kBindInverseRange, 6, 0);
                    if (kind == 2 && family.specular)
                        pass->AddVertexBinding(kBindCameraPosition, 13, 0);
                    if (kind == 3)
                        pass->AddVertexBinding(kBindSpotBasis, 9, 0);
                    // Both cube kinds bind their basis at 9, the place the spot basis takes for
                    // kind 3; a pass gets one or the other.
                    if (kind >= 4)
                        pass->AddVertexBinding(kBindCubeBasis, 9, 0);
                    pass->AddPixelBinding(diffuse, 0, 0);
                    pass->AddPixelBinding(ambient, 1, 0);
                    if (kind == 4)
                        pass->AddPixelBinding(kBindCubeTexture, 2, 0);
                    // Kind 5 runs the spot programs, so its cube texture is bound at 3 rather than
                    // at 2 as for kind 4.
                    if (kind == 5)
                        pass->AddPixelBinding(kBindCubeTexture, 3, 0);
                    pass->AddTextureUnit(0, 0);
                    if (kind != 4)
                        pass->AddTextureUnit(1, 1);
                    if (kind == 2)
                        pass->AddTextureUnit(2, 3);
                    if (kind == 3)
                        pass->AddTextureUnit(3, 3);
                    pass->AddScissorLight(0);
                    break;
                }
                (twice ? doublePasses : normalPasses)->Add(kind, pass);
            }
        }
        if (!ok)
        {
            // Releasing the sets gives up the passes added so far, so a caller sees either two
            // full tables or none.
            normalPasses->Release();
            doublePasses->Release();
            normalPasses = doublePasses = nullptr;
        }
        return ok;
    }
}
