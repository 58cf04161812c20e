#pragma once
// The bridge's material ("m.bridge", plugin "bridge"). Per chunk and frame it chooses the program pair that draws
// the piece: bump lighting by the first directional light with one additive pass per spot light; simple lighting
// clipped at the water plane while the water's reflection draws; and position only during the load test's stress
// display (the stress colours) or while the piece is selected. The chunk writes its whole batch's constants, so
// one draw call covers a batch.
#include "Game/Render/BatchChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/Programs/ExtendedGfxLanguage.h"

namespace Qov {
class AlphaBlendCache;
class MaterialChunkCache;
class RenderKernel;
class TextureCombiner;
class Texture;
class VertexProgram;
} // namespace Qov

namespace Trellan {

class ApplicationServices;
class TrxAlphaBlendCache;

// The programs a bridge material draws with; each non-null handle counted by whoever holds the set.
struct BridgeProgramSet {
    Qov::VertexProgram* bump = nullptr;
    Qov::VertexProgram* spot = nullptr;
    Qov::VertexProgram* simple = nullptr;
    Qov::VertexProgram* posOnly = nullptr;
    Qov::TextureCombiner* lit = nullptr;
    Qov::TextureCombiner* spotLight = nullptr;
    Qov::TextureCombiner* stress = nullptr;
    Qov::TextureCombiner* selection = nullptr;
    Qov::TextureCombiner* modulate = nullptr;

    bool IsComplete() const;
    void AddRefAll() const;
    void ReleaseAll();
};

// The display's vertex-program constant count: 96 when the display makes no program to ask.
int32_t BridgeConstantCount(Qov::Display* display);
// The substitutions that size the bridge programs for the display: its vertex-program constant count (96 when
// the display makes no program to ask) and whether it has several address components (capability 12).
Qov::StringPairArray BridgeSubstitutionsFor(Qov::Display* display);

class BridgeBaseMaterial : public Qov::Material {
public:
    static constexpr int kBaseChannel = 1;
    static constexpr int kIgnoredChannel = 6;
    static constexpr int kBumpChannel = 8;

    // The application whose stress display mode, reflection pass and clip plane the material follows; none
    // draws as if the stress display were off and no reflection ran.
    static void SetApplication(ApplicationServices* application) { s_application = application; }
    static ApplicationServices* GetApplication() { return s_application; }

    BridgeBaseMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunkCache,
                       Qov::AlphaBlendCache* alphaCache, const BridgeProgramSet& programs);

    Qov::Material* Clone() override;
    bool Equals(const Qov::Material& other) const override;
    Qov::PooledString GetType() const override;
    // The tag: kept, and handed to the base and bump textures (and to textures set later).
    void SetTimeValue(float value) override;
    // Marks the base texture, then the bump texture, as used this frame.
    void RequestTextures(int unused) override;
    Qov::GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                    uint32_t extra, int32_t usage, const Qov::ChunkCreateInfo* info) override;
    int MakeTextureUnique(int channel) override;
    Qov::Texture* GetTexture(int channel) override;
    const Qov::Texture* GetTextureConst(int channel) const override;
    int SetTexture(int channel, Qov::Texture* texture, int32_t source) override;
    int SetTextureByName(int channel, Qov::ResourceDatabase* database, const char* name, int32_t source) override;
    void BeginRender(Qov::Display&, void*, bool) override {}
    void EndRender(Qov::Display&, void*, bool) override {}
    void Submit(Qov::Display* display, Qov::Layer* view, Qov::GeometryChunk* chunk, const Qov::LightList* lights,
                const Qov::Matrix4& matrix) override;
    void DrawChunk(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* chunk, const Qov::LightList* lights,
                   const Qov::Matrix4& matrix) override;
    void DrawChunks(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* const* chunks,
                    const Qov::LightList* const* lights, const Qov::Matrix4* matrices, uint32_t count) override;
    void DrawChunkTriangles(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* chunk,
                            const Qov::LightList* lights, const Qov::Matrix4& matrix, uint32_t indexCount,
                            const uint16_t* indices, uint32_t primitiveCount, int32_t primitiveCode) override;

    // The additive spot passes of a chunk drawn lit: the spot program and combiner, one draw per light with
    // blending (one, one) and depth test less-or-equal; the blend and depth state are restored.
    virtual void DrawSpotPasses(Qov::Display& display, const Qov::Layer* view, BridgeBaseChunk& chunk,
                                const std::vector<const Qov::DisplayLight*>& spots, const Qov::Matrix4& pieceMatrix,
                                bool cubeBound);
    // Prepares the colours (kinds 1 and 2) and lets the chunk write its batch's constants.
    virtual void SetupPieceConstants(Qov::VertexProgram& program, Qov::TextureCombiner* combiner,
                                     Qov::Display& display, const Qov::Layer* view, const Qov::Matrix4& pieceMatrix,
                                     BridgeBaseChunk& chunk, const Qov::DisplayLight* light, int32_t kind,
                                     int32_t stressMode);
    virtual void SetupSpotConstants(Qov::VertexProgram& program, Qov::TextureCombiner* combiner,
                                    Qov::Display& display, const Qov::DisplayLight& spot, const Qov::Layer* view,
                                    const Qov::Matrix4& pieceMatrix, BridgeBaseChunk& chunk);

    // Every spot light of the list, in list order.
    static std::vector<const Qov::DisplayLight*> CollectSpotLights(const Qov::LightList* lights);
    // The first directional light of the list, or null.
    static const Qov::DisplayLight* FirstDirectionalLight(const Qov::LightList* lights);

    const BridgeProgramSet& GetPrograms() const { return m_programs; }
    uint8_t cubeOnUnit3 = 0;

protected:
    ~BridgeBaseMaterial() override;

    // The drawing modes of one chunk: stress or selection, the reflection pass, lit.
    enum class Mode { Stress, Selection, Reflection, Lit };
    int32_t StressModeNow() const;
    bool ReflectionNow() const;
    void BeginState(Qov::Display& display);
    void RestoreState(Qov::Display& display);
    void BindLitTextures(Qov::Display& display);
    void ClearLitTextures(Qov::Display& display, bool all);
    // Modes 1 and 2: one program pair, one draw.
    void DrawPlain(Qov::Display& display, const Qov::Layer* view, BridgeBaseChunk& chunk, const Qov::Matrix4& matrix,
                   Qov::VertexProgram* program, Qov::TextureCombiner* combiner, const Qov::DisplayLight* light,
                   int32_t kind, int32_t stressMode);
    // A list of pieces with one program pair, begun once: each piece writes its constants and draws. With
    // litTextures the bump and cube textures are bound once for the list.
    struct ListEntry {
        BridgeBaseChunk* chunk;
        const Qov::LightList* lights;
        const Qov::Matrix4* matrix;
    };
    void DrawList(Qov::Display& display, const Qov::Layer* view, const std::vector<ListEntry>& list,
                  Qov::VertexProgram* program, Qov::TextureCombiner* combiner, const Qov::DisplayLight* light,
                  int32_t kind, int32_t stressMode, bool litTextures);
    // Mode 3: the bump-lit draw and the chunk's spot passes; false when the chunk's drawing did not begin.
    bool DrawLit(Qov::Display& display, const Qov::Layer* view, BridgeBaseChunk& chunk, const Qov::Matrix4& matrix,
                 const Qov::DisplayLight* light, const std::vector<const Qov::DisplayLight*>& spots);
    Qov::Texture*& Slot(int channel);

    Qov::MaterialChunkCache* m_chunkCache = nullptr;
    Qov::AlphaBlendCache* m_alphaCache = nullptr;
    BridgeProgramSet m_programs;
    Qov::Texture* m_baseTexture = nullptr;
    Qov::Texture* m_bumpTexture = nullptr;
    Qov::Texture* m_normCube = nullptr;
    Qov::Texture* m_spotCube = nullptr;

    static inline ApplicationServices* s_application = nullptr;
};

// The programs of one bridge plugin's set, by name; the stress and selection combiners are every set's.
struct BridgeProgramNames {
    const char* bump = "bridgeStdBump";
    const char* simple = "bridgeSimple";
    const char* spot = "bridgeSpot";
    const char* posOnly = "bridgePosOnly";
    const char* modulate = "bridgeModulate";
    const char* lit = "bridgeStdLight";
    const char* spotLight = "bridgeSpotLight";
};

// The material factory "bridge": whether the display runs the set, the caches, the set compiled once.
class BridgeBaseMaterialPlugin : public Qov::MaterialPlugin {
public:
    BridgeBaseMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId,
                             const BridgeProgramNames& names = {});

    // Capabilities 16 (fragment programs), 10 (vertex programs) and 18 (cube maps); else "gf4bridge".
    bool IsSupported(Qov::Display* display, Qov::PooledString* kind) override;
    // Null without a kernel or when a program of the set does not compile; a later call tries the set again.
    Qov::Material* CreateMaterial(Qov::MaterialManager* manager, Qov::RenderKernel* kernel) override;

    // The set compiled on the display (fresh references in out); false, with nothing held, at the first failure.
    static bool CompileProgramSet(Qov::Display* display, Qov::RenderKernel* kernel, BridgeProgramSet& out,
                                  const BridgeProgramNames& names = {});

    const BridgeProgramSet& GetPrograms() const { return m_programs; }
    const BridgeProgramNames& GetProgramNames() const { return m_names; }

protected:
    ~BridgeBaseMaterialPlugin() override;
    // The material this plugin makes over its compiled set.
    virtual BridgeBaseMaterial* NewMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunks,
                                            Qov::AlphaBlendCache* alpha, const BridgeProgramSet& programs);

private:
    BridgeProgramNames m_names;
    BridgeProgramSet m_programs;
    Qov::VertexProgram* m_secondSpot = nullptr;
    Qov::MaterialChunkCache* m_chunkCache = nullptr;
    TrxAlphaBlendCache* m_alphaCache = nullptr;
};

} // namespace Trellan
