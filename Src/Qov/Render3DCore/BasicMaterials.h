#pragma once
// The two basic material kinds and the placeholder:
// - NoTextureMaterial ("notex"): lit or vertex-coloured geometry without texture.
// - OneTextureMaterial ("onetex"): the same with one texture (map channel 1, diffuse) on unit 0.
// - NullMaterial: what mesh loaders use when no manager can serve a material; it makes chunks and draws nothing.
// Both kinds choose the packed vertex format of each chunk a mesh asks for, send opaque chunks to the chunk cache
// and blended ones (material alpha x chunk alpha below 1, or a texture whose alpha blends) to the alpha-blend
// cache, and draw with culling, blending, texture and lighting set around each draw.
#include "Qov/RenderSystem/Material.h"

#include <string>

namespace Qov
{
    class AlphaBlendCache;
    class AlphaMaskCache;
    class GeometryChunkPacked;
    class GeometryChunkSingleStream;
    class MaterialChunkCache;

    // A chunk of a packed vertex format by its layout id, in the normal-array variant when asked and the format
    // has one; null for a layout without a chunk template.
    GeometryChunkPacked* CreatePackedChunk(int32_t layout, bool normalArray, uint32_t vertexCount,
                                           uint32_t primitiveCount, uint32_t indexCount, uint32_t faceCount,
                                           uint32_t flags);

    // How a basic material makes the chunk a mesh describes: the layout, whether it has the normal array, and for
    // skinned chunks on the vertex-program path the program's name and its "%MAXCONST" value.
    struct BasicChunkPlan
    {
        bool ok = false;            // false: no chunk (a weight count out of range)
        int32_t layout = -1;
        bool normalArray = false;
        bool animatedOnProcessor = false;
        bool litOnProcessor = false;
        bool programPath = false;
        std::string program;        // empty off the program path
        std::string maxConst;       // the decimal text of "%MAXCONST"
    };
    BasicChunkPlan PlanBasicChunk(bool textured, const ChunkCreateInfo* info, bool displayRunsPrograms);
    // The chunk a plan describes, with its skinning program and buffer requests; null (logged under the
    // material's name) when the plan's program cannot be had.
    GeometryChunk* CreatePlannedChunk(const Material& material, Display* display, const BasicChunkPlan& plan,
                                      const ChunkCreateInfo* info, uint32_t vertexCount, uint32_t primitiveCount,
                                      uint32_t indexCount, uint32_t extra, uint32_t flags);

    // Culling, texture, blending and lighting around the draws of both kinds.
    class BasicMaterial : public Material
    {
    public:
        void Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                    const Matrix4& matrix) override;
        void DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                       const Matrix4& matrix) override;
        void DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks, const LightList* const* lights,
                        const Matrix4* matrices, uint32_t count) override;
        void DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                const Matrix4& matrix, uint32_t indexCount, const uint16_t* indices,
                                uint32_t primitiveCount, int32_t primitiveCode) override;
        void BeginRender(Display& display, void* passData, bool skip) override;
        void EndRender(Display& display, void* passData, bool skip) override;
        GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t extra,
                                   int32_t usage, const ChunkCreateInfo* info) override;

        MaterialChunkCache* GetChunkCache() const { return m_chunkCache; }
        AlphaBlendCache* GetBlendCache() const { return m_blendCache; }

    protected:
        BasicMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaBlendCache* blendCache,
                      bool textured);
        ~BasicMaterial() override;

        // Whether the chunk must blend whatever its alpha (a texture whose alpha blends).
        virtual bool NeedsBlending() { return false; }
        void SetUp(Display& display);
        void Restore(Display& display);
        void DrawOne(Display& display, const Matrix4* viewMatrix, GeometryChunk* chunk, const LightList* lights,
                     const Matrix4& matrix);

        MaterialChunkCache* m_chunkCache;
        AlphaBlendCache* m_blendCache;
        bool m_textured;
    };

    class NoTextureMaterial : public BasicMaterial
    {
    public:
        NoTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaBlendCache* blendCache);

        Material* Clone() override;
        PooledString GetType() const override;

    protected:
        ~NoTextureMaterial() override = default;
    };

    class OneTextureMaterial : public BasicMaterial
    {
    public:
        OneTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaMaskCache* maskCache,
                           AlphaBlendCache* blendCache);

        Material* Clone() override;
        bool Equals(const Material& other) const override;
        void SetTimeValue(float value) override;
        PooledString GetType() const override;
        void RequestTextures(int unused) override;
        int MakeTextureUnique(int channel) override;
        Texture* GetTexture(int channel) override;
        const Texture* GetTextureConst(int channel) const override;
        int SetTexture(int channel, Texture* texture, int32_t source) override;
        int SetTextureByName(int channel, ResourceDatabase* database, const char* name, int32_t source) override;
        int CheckReady() override;

        int32_t GetAlphaKind() const { return m_alphaKind; }
        AlphaMaskCache* GetMaskCache() const { return m_maskCache; }

    protected:
        ~OneTextureMaterial() override;
        bool NeedsBlending() override;
        // Shares the texture (one more reference), the previous one released.
        void ReplaceTexture(Texture* texture);

    private:
        friend class BasicMaterial;

        AlphaMaskCache* m_maskCache;
        Texture* m_texture = nullptr;
        int32_t m_alphaKind = -1;
    };

    class NullMaterial : public Material
    {
    public:
        NullMaterial(MaterialManager* manager, const PooledString& kind);

        Material* Clone() override;
        bool Equals(const Material& other) const override;
        PooledString GetType() const override { return m_requestedKind; }
        GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t extra,
                                   int32_t usage, const ChunkCreateInfo* info) override;

    protected:
        ~NullMaterial() override = default;

    private:
        PooledString m_requestedKind;
    };
}
