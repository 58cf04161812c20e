#pragma once
// Heat haze: "haze" sheets shimmer what lies behind them. The haze material draws nothing with the scene; it files
// its chunks with the kernel's HazeChunkCache, which copies the frame buffer under them into a texture, tile by
// tile, and draws them through a vertex program and a fragment program that read the copy at displaced places.
// Objects that must show through the haze use "onetexhaze": one-texture materials whose opaque chunks go to the
// PreHazeChunkCache, flushed just before the haze cache, so they are in the frame buffer when it is copied.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/RenderSystem/Modifier.h"
#include "Qov/RenderSystem/RenderingCache.h"

#include <vector>

namespace Qov
{
    class DisplayTexture;
    class RenderKernel;
    class ResourceDatabase;
    class Texture;
    class TextureCombiner;
    class VertexProgram;

    class HazeChunkCache : public RenderingCache, public Modifier
    {
    public:
        static constexpr const char* kName = "HazeCache";
        static constexpr float kOrder = 9.0f;
        static constexpr float kPriority = 0.5f;
        static constexpr int kCopyWidth = 512;
        static constexpr int kCopyHeight = 256;
        // Display capabilities the haze needs: vertex programs of language 1.1 and fragment programs.
        static constexpr int kCapVertexPrograms11 = 11;
        static constexpr int kCapFragmentPrograms = 16;
        static constexpr const char* kVertexSourceName = "HazeShimmer_Vtx";
        static constexpr const char* kVertexProgramName = "HazeShimmer_NoTex";
        static constexpr const char* kCombinerName = "HazeShimmer";

        // The game's settings make the cache when a kernel has none.
        explicit HazeChunkCache(RenderKernel* kernel);

        // ---- RenderingCache ----
        void Reset() override;
        void BeginView(Display* display, Layer* view) override;
        void Flush(Display* display, Layer* view) override;
        void LayerBegin(Display* display, Layer* view, bool flag) override;
        void LayerEnd(Display* display, Layer* view, bool flag) override;
        // ---- Modifier ----
        int Update(float dt) override;

        void BeginFrame();
        void AdvancePhase(float dt);
        void AddChunk(Display& display, Layer* view, Material* material, GeometryChunk* chunk, const LightList* lights,
                      const Matrix4& matrix);
        void SetOffsetTexture(ResourceDatabase* database, const char* name);
        // The name the texture was asked for by (empty when it was handed over as a texture, or none is kept).
        const PooledString& GetOffsetTextureName() const { return m_offsetTextureName; }
        // Keeps the texture (one more reference), the previous one released; for owners that hold it already.
        void SetOffsetTexture(Texture* texture);
        void ReleaseOffsetTexture();

        // The chunk's rectangle in window pixels (y up) under the matrix, and the clip matrix (projection x
        // matrix) it was measured with.
        static Rect GetScreenBounds(GeometryChunk& chunk, const Matrix4& clip, int32_t viewX, int32_t viewY,
                                    int32_t viewWidth, int32_t viewHeight, int32_t displayHeight);
        // The union of two rectangles; an empty one (width or height below 1) adds nothing.
        static Rect Unite(const Rect& a, const Rect& b);

        float tilingX = 2.0f, tilingY = 4.0f;
        float scaleX = 0.02f, scaleY = 0.02f;
        float speed = 0.25f;
        // The scale over the day; EvaluateScale makes its value at a time (folded into the day) the current
        // scale, (0, 0) without keys.
        KeyTrack<Vector2> scaleTrack;
        void EvaluateScale(float dayTime);

        float GetPhase() const { return m_phase; }
        void SetPhase(float phase) { m_phase = phase; }
        bool IsPrepared() const { return m_prepared != 0; }
        const Rect& GetDirtyRect() const { return m_dirty; }
        uint32_t GetChunkCount() const { return uint32_t(m_chunks.size()); }
        const float* GetRows(uint32_t i) const { return m_rows.data() + size_t(i) * 16; }
        Texture* GetOffsetTexture() const { return m_offsetTexture; }
        DisplayTexture* GetCopyTexture() const { return m_copyTexture; }
        VertexProgram* GetVertexProgram() const { return m_program; }
        TextureCombiner* GetCombiner() const { return m_combiner; }
        bool IsEnabled() const { return m_enabled; }
        void SetEnabled(bool on) { m_enabled = on; }

        // Registers the two program texts with the program registries (once per process).
        static void RegisterProgramTexts();
        static const char* VertexProgramText();
        static const char* CombinerText();

    protected:
        ~HazeChunkCache() override;

    private:
        Texture* m_offsetTexture = nullptr;
        PooledString m_offsetTextureName;
        DisplayTexture* m_copyTexture = nullptr;
        VertexProgram* m_program = nullptr;
        TextureCombiner* m_combiner = nullptr;
        RenderKernel* m_kernel;
        float m_phase = 0.0f;
        uint8_t m_prepared = 0;
        bool m_enabled = true;
        std::vector<GeometryChunk*> m_chunks;
        std::vector<float> m_rows;
        Rect m_dirty;
    };

    class HazeMaterial : public Material
    {
    public:
        HazeMaterial(MaterialManager* manager, HazeChunkCache* cache);

        Material* Clone() override;
        bool Equals(const Material& other) const override;
        PooledString GetType() const override;
        int SetTexture(int channel, Texture* texture, int32_t source) override;
        int SetTextureByName(int channel, ResourceDatabase* database, const char* name, int32_t source) override;
        int GetLayerCount() const override { return 1; }
        void Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                    const Matrix4& matrix) override;
        void DrawChunk(Display&, Layer*, GeometryChunk*, const LightList*, const Matrix4&) override {}
        void DrawChunks(Display&, Layer*, GeometryChunk* const*, const LightList* const*, const Matrix4*,
                        uint32_t) override
        {
        }
        void DrawChunkTriangles(Display&, Layer*, GeometryChunk*, const LightList*, const Matrix4&, uint32_t,
                                const uint16_t*, uint32_t, int32_t) override
        {
        }
        GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t extra,
                                   int32_t usage, const ChunkCreateInfo* info) override;
        int CheckReady() override { return kTextureDone; }

        HazeChunkCache* GetCache() const { return m_cache; }

    protected:
        ~HazeMaterial() override;

    private:
        HazeChunkCache* m_cache;
    };

    class PreHazeChunkCache : public RenderingCache
    {
    public:
        static constexpr uint32_t kSlots = 32;
        static constexpr uint32_t kEntries = 32;
        static constexpr const char* kName = "PreHazeCache";
        static constexpr float kOrder = 8.0f;

        PreHazeChunkCache();

        void Reset() override;
        void BeginView(Display* display, Layer* view) override;
        void Flush(Display* display, Layer* view) override;
        void LayerBegin(Display* display, Layer* view, bool flag) override;
        void LayerEnd(Display* display, Layer* view, bool flag) override;

        void AddChunk(Display& display, Layer* view, Material* material, GeometryChunk* chunk,
                      const LightList* lights, const Matrix4& matrix);

        uint32_t GetSlotCount() const { return m_slotCount; }
        uint32_t GetEntryCount(uint32_t slot) const { return m_counts[slot]; }
        Material* GetSlotMaterial(uint32_t slot) const { return m_materials[slot]; }

    protected:
        ~PreHazeChunkCache() override = default;

    private:
        void DrawSlot(Display& display, Layer* view, uint32_t slot);

        GeometryChunk* m_chunks[kSlots][kEntries] = {};
        const LightList* m_lights[kSlots][kEntries] = {};
        Matrix4 m_matrices[kSlots][kEntries];
        Material* m_materials[kSlots] = {};
        uint32_t m_slotCount = 0;
        uint32_t m_counts[kSlots] = {};
    };

    class HazeOneTextureMaterial : public OneTextureMaterial
    {
    public:
        HazeOneTextureMaterial(MaterialManager* manager, PreHazeChunkCache* preHaze, AlphaMaskCache* maskCache,
                               AlphaBlendCache* blendCache);

        Material* Clone() override;
        PooledString GetType() const override;
        void Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                    const Matrix4& matrix) override;

        PreHazeChunkCache* GetPreHazeCache() const { return m_preHaze; }

    protected:
        ~HazeOneTextureMaterial() override;

    private:
        PreHazeChunkCache* m_preHaze;
    };
}
