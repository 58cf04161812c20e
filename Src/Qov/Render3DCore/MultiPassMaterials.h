#pragma once
// The multi-pass material kinds: per-pixel lighting through MultiPassRenderState, one pass per light, or one
// fixed-function pass while the multi-pass flag is off (reflection passes).
// - MultiPassNoTextureMaterial ("mpnotex") and MultiPassOneTextureMaterial ("mponetex"): the bases; no factory.
// - MultiPassBumpMaterial ("mpbumptex"), MultiPassBump2Material ("mpbump2tex", answers "mpbumptex"): a base
//   texture and a tangent-space bump map; chunks carry tangents.
// - MultiPassBumpSpecMaterial ("mpbumpspec") and MultiPassBumpSpec2Material: the same with the specular programs.
#include "Qov/Render3DCore/MultiPassRender.h"
#include "Qov/RenderSystem/Material.h"

#include <vector>

namespace Qov
{
    class AlphaBlendCache;
    class MaterialChunkCache;

    class MultiPassNoTextureMaterial : public Material
    {
    public:
        static constexpr int kBumpChannel = 8;
        static constexpr int kNormCubeChannel = 12;
        static constexpr int kSpotCubeChannel = 13;

        MultiPassNoTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                   AlphaBlendCache* blendCache, MPLightRender* normalPasses,
                                   MPLightRender* doublePasses);

        Material* Clone() override;
        bool Equals(const Material& other) const override;
        PooledString GetType() const override;
        void RequestTextures(int unused) override;
        GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t extra,
                                   int32_t usage, const ChunkCreateInfo* info) override;
        int MakeTextureUnique(int channel) override;
        Texture* GetTexture(int channel) override;
        const Texture* GetTextureConst(int channel) const override;
        int SetTexture(int channel, Texture* texture, int32_t source) override;
        int SetTextureByName(int channel, ResourceDatabase* database, const char* name, int32_t source) override;
        void BeginRender(Display& display, void* passData, bool skip) override;
        void EndRender(Display& display, void* passData, bool skip) override;
        void Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                    const Matrix4& matrix) override;
        void DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                       const Matrix4& matrix) override;
        void DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks, const LightList* const* lights,
                        const Matrix4* matrices, uint32_t count) override;
        void DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                const Matrix4& matrix, uint32_t indexCount, const uint16_t* indices,
                                uint32_t primitiveCount, int32_t primitiveCode) override;
        // The properties "smoothblend", "singlePass", "intensity" and "debug" (keys in any case; values count
        // as true unless "false" or "off"); every pair is also kept as a texture set.
        void AddTextureSet(const PooledString& key, const PooledString& value) override;
        int CheckReady() override;

        void SetProperty(const PooledString& key, const PooledString& value) { AddTextureSet(key, value); }
        // Rebuilds the list the passes find their textures in by slot; answers its length.
        uint32_t BuildTextureList();
        const std::vector<Texture*>& GetTextureList() const { return m_textureList; }
        bool GetSmoothBlend() const { return m_smoothBlend; }
        bool GetSinglePass() const { return m_singlePass; }
        bool GetIntensity() const { return m_intensity; }
        bool GetDebug() const { return m_debug; }
        int32_t GetAlphaKind() const { return m_alphaKind; }
        MPLightRender* GetPassSet(bool doubleIntensity) const { return doubleIntensity ? m_doublePasses : m_normalPasses; }

    protected:
        ~MultiPassNoTextureMaterial() override;

        // The channels the kind holds, in the order of its texture list.
        virtual const std::vector<int>& Channels() const;
        virtual bool IsTextured() const { return false; }
        // The chunk in the kind's format.
        virtual GeometryChunk* NewChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                        uint32_t extra, uint32_t flags);
        Texture*& Slot(int channel);
        Texture* SlotConst(int channel) const;
        bool Holds(int channel) const;
        bool Translucent(const GeometryChunk& chunk);
        void SetUpMultiPass(Display& display);
        void RestoreMultiPass(Display& display);
        void SetUpFixed(Display& display);
        void RestoreFixed(Display& display);
        // The light passes of one chunk's draw, once its lights are gathered into the state.
        virtual void RunPasses(MultiPassRenderState& state);
        void FetchBuiltins();

        MaterialChunkCache* m_chunkCache;
        AlphaBlendCache* m_blendCache;
        Texture* m_baseTexture = nullptr;
        Texture* m_bumpMap = nullptr;
        Texture* m_normCube = nullptr;
        Texture* m_spotCube = nullptr;
        int32_t m_alphaKind = -1;
        bool m_smoothBlend = false;
        bool m_singlePass = false;
        bool m_intensity = false;
        bool m_debug = false;
        MPLightRender* m_normalPasses;
        MPLightRender* m_doublePasses;
        std::vector<Texture*> m_textureList;
    };

    class MultiPassOneTextureMaterial : public MultiPassNoTextureMaterial
    {
    public:
        MultiPassOneTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                    AlphaBlendCache* blendCache, MPLightRender* normalPasses,
                                    MPLightRender* doublePasses);
        PooledString GetType() const override;

    protected:
        ~MultiPassOneTextureMaterial() override = default;
        const std::vector<int>& Channels() const override;
        bool IsTextured() const override { return true; }
        GeometryChunk* NewChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t extra,
                                uint32_t flags) override;
    };

    class MultiPassBumpMaterial : public MultiPassOneTextureMaterial
    {
    public:
        MultiPassBumpMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaBlendCache* blendCache,
                              MPLightRender* normalPasses, MPLightRender* doublePasses);
        PooledString GetType() const override;
        virtual GeometryChunk* CreateBumpChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                               uint32_t extra, uint32_t flags);

    protected:
        ~MultiPassBumpMaterial() override = default;
        const std::vector<int>& Channels() const override;
        GeometryChunk* NewChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t extra,
                                uint32_t flags) override;
    };

    class MultiPassBump2Material : public MultiPassBumpMaterial
    {
    public:
        using MultiPassBumpMaterial::MultiPassBumpMaterial;
        GeometryChunk* CreateBumpChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                       uint32_t extra, uint32_t flags) override;

    protected:
        ~MultiPassBump2Material() override = default;
    };

    class MultiPassBumpSpecMaterial : public MultiPassBumpMaterial
    {
    public:
        using MultiPassBumpMaterial::MultiPassBumpMaterial;
        PooledString GetType() const override;

    protected:
        ~MultiPassBumpSpecMaterial() override = default;
    };

    class MultiPassBumpSpec2Material : public MultiPassBumpSpecMaterial
    {
    public:
        using MultiPassBumpSpecMaterial::MultiPassBumpSpecMaterial;
        GeometryChunk* CreateBumpChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                       uint32_t extra, uint32_t flags) override;

    protected:
        ~MultiPassBumpSpec2Material() override = default;
    };

    // The pass table of a bump family, built into two fresh pass sets (normal and double intensity) from
    // programs supplied by name. False (both sets null) when a program cannot be had.
    struct BumpPassPrograms
    {
        const char* vertexFile;               // "MPBumpTexMaterial_Vtx" or "MPBumpSpecMaterial_Vtx"
        const char* vertexPrograms[5];        // ambient, parallel, point, spot, cube map
        const char* combinerPrefix;           // "MPBumpTexMat_" or "MPBumpSpecMat_"
        bool specular;                        // the point pass also gets the camera position (18 -> 13)
    };
    using BumpProgramLookup = bool (*)(void* context, const char* vertexProgram, const char* combiner,
                                       VertexProgram*& program, TextureCombiner*& texCombiner);
    bool BuildBumpPassSets(const BumpPassPrograms& family, BumpProgramLookup lookup, void* context,
                           MPLightRender*& normalPasses, MPLightRender*& doublePasses);

    // A factory of a kind drawn with the bump-texture passes ("mpbumptex"), making its materials through `make`;
    // displays without the passes' capabilities get the fallback kind.
    using BumpMaterialMaker = MultiPassBumpMaterial* (*)(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                                         AlphaBlendCache* blendCache, MPLightRender* normalPasses,
                                                         MPLightRender* doublePasses);
    struct PluginEntry;
    MaterialPlugin* NewBumpTexturePlugin(const PluginEntry& entry, BumpMaterialMaker make, const char* fallback);
}
