#pragma once
// The material that draws water: WaterMaterial holds the colours, light and fog settings every water kind shares;
// WaterMaterialFresWave draws the wave grids. Without vertex and pixel programs it takes the fixed-function path:
// the animated detail bump map is lit into a small target once per light change, the opacity texture is rendered
// into another, and the combiner stages the plugin made mix them with the water colour. The material also animates
// the wave phase and the scrolling detail texture.
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderingCache.h"
#include "Qov/RenderSystem/TexCombineOp.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class AlphaBlendCache;
    class DisplayTexture;
    class MaterialChunkCache;
    class TexEnv;
    class TextureCombiner;
    class VertexProgram;
    class WaterManagerConfig;
    class WaterReflectionCamera;
    class WaterTextureAnimation;
    struct WaterFrameClock;

    // The display set-up of the water on one render kernel: the wave-grid vertex layout and the ten fixed-function
    // combiner stages. Listed with the kernel's caches so that the stages go back to the display while it still
    // exists (when the kernel lets its caches go, before it closes the display); afterwards every handle is null
    // and the sets count as missing.
    class WaterDisplaySetup : public RenderingCache
    {
    public:
        enum Stage : int
        {
            kFrameBlend0,
            kFrameBlend1,
            kBumpLight0,
            kBumpLight1,
            kOpacity0,
            kOpacity1,
            kDetailPlain0,
            kDetailOpacity0,
            kDetail1,
            kFourth0,
            kStageCount
        };
        static constexpr const char* kName = "WaterDisplaySetup";
        static constexpr int kWaveLayout = 95;

        // Registers the layout and builds the stages on the display.
        explicit WaterDisplaySetup(Display* display);

        void Reset() override {}
        void BeginView(Display*, Layer*) override {}
        void Flush(Display*, Layer*) override {}
        void SetManager(RenderingCacheManager* manager) override;

        TexEnv* GetStage(int stage) const { return m_stages[stage]; }
        bool HasFrameBlend() const { return m_stages[kFrameBlend0] && m_stages[kFrameBlend1]; }
        bool HasBumpLight() const { return m_stages[kBumpLight0] && m_stages[kBumpLight1]; }
        bool HasDetail() const
        {
            return m_stages[kDetailPlain0] && m_stages[kDetailOpacity0] && m_stages[kDetail1];
        }
        bool HasFourth() const { return m_stages[kFourth0] != nullptr; }
        bool HasOpacity() const { return m_stages[kOpacity0] && m_stages[kOpacity1]; }
        VertexType* GetWaveLayout() const { return m_layout; }
        Display* GetDisplay() const { return m_display; }

        // The combine records of a stage: colour first, alpha second.
        static void GetRecords(int stage, TexCombineOp& colour, TexCombineOp& alpha);

    protected:
        ~WaterDisplaySetup() override;

    private:
        void MakeSet(int first, int last);
        void Free();

        Display* m_display;
        VertexType* m_layout = nullptr;
        TexEnv* m_stages[kStageCount] = {};
    };

    class WaterMaterial : public Material
    {
    public:
        const Vector4& GetWaterColor() const { return m_waterColour; }
        const Vector4& GetAmbient() const { return m_ambient; }
        const Vector4& GetLightColor() const { return m_lightColour; }
        const Vector3& GetLightDir() const { return m_lightDirection; }
        virtual void SetAmbient(const Vector4& colour) { m_ambient = colour; }
        virtual void SetLightDir(const Vector3& direction) { m_lightDirection = direction; }
        virtual void SetLightColor(const Vector4& colour) { m_lightColour = colour; }
        virtual void SetFogEnabled(bool on) { m_fog = on; }
        bool IsFogEnabled() const { return m_fog != 0; }
        // Colour and (start, end).
        virtual void SetFog(const Vector4& colour, float start, float end);
        void GetFog(Vector4& colour, float& start, float& end) const;
        virtual void SetUnderWater(bool on) { m_underWater = on; }
        bool IsUnderWater() const { return m_underWater != 0; }
        // Copies the fields of this part, with references to the caches.
        void CopyTo(WaterMaterial& other) const;

        MaterialChunkCache* GetChunkCache() const { return m_chunkCache; }
        AlphaBlendCache* GetAlphaCache() const { return m_alphaCache; }

    protected:
        WaterMaterial(MaterialManager* manager, RenderKernel* kernel);
        ~WaterMaterial() override;

        MaterialChunkCache* m_chunkCache = nullptr;
        AlphaBlendCache* m_alphaCache = nullptr;
        Vector4 m_waterColour{0.15f, 0.35f, 0.35f, 1.0f};
        Vector4 m_lightColour{1.0f, 1.0f, 1.0f, 1.0f};
        Vector4 m_ambient{0.1f, 0.1f, 0.1f, 1.0f};
        Vector3 m_lightDirection{0.0f, 0.0f, -1.0f};
        uint8_t m_fog = 0;
        Vector4 m_fogColour{1.0f, 1.0f, 1.0f, 1.0f};
        float m_fogStart = 3.4028235e38f;
        float m_fogEnd = 3.4028235e38f;
        uint8_t m_underWater = 0;
    };

    class WaterMaterialFresWave : public WaterMaterial
    {
    public:
        enum FlagBits : uint8_t
        {
            kInterpolate = 1,
            kFresnel = 2,
            kPrograms = 4,
            kFourthSet = 8,
            kDetailPossible = 16,
            kDetailOn = 32
        };
        // The six vertex programs, the three pixel programs and the named constants of the programs.
        enum VertexProgramIndex : int
        {
            kVsWave,
            kVsWaveAnim,
            kVsWaveRefl,
            kVsWaveAnimRefl,
            kVsAnimRefl,
            kVsRefl,
            kVertexProgramCount
        };
        enum PixelProgramIndex : int
        {
            kPsWaveAnim,
            kPsWaveRefl,
            kPsWaveAnimRefl,
            kPixelProgramCount
        };
        enum Constant : int
        {
            kLightDir,
            kTime,
            kTanU,
            kTanV,
            kScroll,
            kScale,
            kLocalToCube,
            kEyeToCube,
            kLocCamPos,
            kFresTerm,
            kLightColor,
            kAmbColor,
            kWaterColor,
            kFog,
            kRefract,
            kConstantCount
        };
        static const char* const kVertexProgramNames[kVertexProgramCount];
        static const char* const kPixelProgramNames[kPixelProgramCount];
        static const char* const kConstantNames[kConstantCount];
        static constexpr int kCubeTexture = 9;
        static constexpr int kOpacityTexture = 6;
        static constexpr int kTargetSize = 128;

        WaterMaterialFresWave(MaterialManager* manager, RenderKernel* kernel, WaterDisplaySetup* setup);

        // ---- Material ----
        Material* Clone() override;
        bool Equals(const Material& other) const override;
        PooledString GetType() const override;
        // The once-a-frame preparation (the value is ignored): frame interpolation and the opacity target.
        void SetDrawValue(float value) override { PrepareFrame(value); }
        GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t extra,
                                   int32_t usage, const ChunkCreateInfo* info) override;
        int MakeTextureUnique(int channel) override { return DuplicateTexture(channel); }
        Texture* GetTexture(int channel) override { return GetTexturePointer(channel); }
        const Texture* GetTextureConst(int channel) const override;
        int SetTexture(int channel, Texture* texture, int32_t source) override;
        int SetTextureByName(int channel, ResourceDatabase* database, const char* name, int32_t source) override
        {
            return LoadTexture(channel, database, name, source);
        }
        void BeginRender(Display&, void*, bool) override {}
        void EndRender(Display&, void*, bool) override {}
        void Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                    const Matrix4& matrix) override;
        void DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                       const Matrix4& matrix) override;
        void DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks, const LightList* const* lights,
                        const Matrix4* matrices, uint32_t count) override;
        int CheckReady() override { return IsReady(); }

        // ---- the water material ----
        virtual void PrepareFrame(float unused);
        virtual int DuplicateTexture(int number);
        virtual Texture* GetTexturePointer(int number) const;
        virtual int LoadTexture(int number, ResourceDatabase* resolver, const char* name, int32_t source);
        virtual int IsReady();
        virtual bool Setup(int unused, const WaterManagerConfig& config, WaterFrameClock* clock,
                           WaterTextureAnimation* animation, int renderMode);
        virtual bool SetRenderMode(int mode);
        int GetRenderMode() const { return m_renderMode; }
        virtual void SetDetailAnimation(bool on);
        bool IsDetailAnimation() const { return (m_bits & kDetailOn) != 0; }
        virtual void SetNormalScale(float scale) { m_normalScale = scale; }
        float GetNormalScale() const { return m_normalScale; }
        virtual void Update(float dt);
        virtual void SetRefractionIndex(float n);
        virtual void SetWaterColor(const Vector4& colour);
        virtual void SetScrollSpeed(float u, float v);
        void GetScrollSpeed(float& u, float& v) const;
        // Bit 0 from the argument, the frame-blend set and bit 4; the old flags.
        virtual uint8_t SetInterpolation(bool on);
        virtual GeometryChunk* CreateChunkEx(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                             const ChunkCreateInfo* info, bool waves);
        virtual void SetReflectionCamera(WaterReflectionCamera* camera) { m_reflectionCamera = camera; }
        // The program constants of one chunk: model-view M, cube matrix P, camera matrix Q, the view matrix that
        // carries world directions into view space.
        virtual void SetProgramConstants(VertexProgram* vertexProgram, TextureCombiner* pixelProgram, Display& display,
                                         const Matrix4& view, const LightList* lights, const Matrix4& modelView,
                                         const Matrix4& cube, const Matrix4& camera, bool wave);

        VertexProgram* GetWaveProgram() const { return m_waveProgram; }
        VertexProgram* GetNoWaveProgram() const { return m_noWaveProgram; }
        TextureCombiner* GetPixelProgram() const { return m_pixelProgram; }
        // The local-parameter index of a constant in the wave or the no-wave program; -1 when it has none.
        int GetConstantIndex(bool wave, int constant) const
        {
            return wave ? m_waveConstants[constant] : m_noWaveConstants[constant];
        }

        uint8_t GetBits() const { return m_bits; }
        float GetWavePhase() const { return m_wavePhase; }
        void SetWavePhase(float tau) { m_wavePhase = tau; }
        float GetGridSpacing() const { return m_gridSpacing; }
        void SetGridSpacing(float g) { m_gridSpacing = g; }
        float GetFresnelR0() const { return m_fresnelR0; }
        void GetScrollOffset(float& u, float& v) const;
        void SetScrollOffset(float u, float v);
        float GetOpacityAmount() const { return m_opacityAmount; }
        // The opacity pass's stage constant, a fraction: the texture operations carry only whole numbers.
        void SetOpacityAmount(float amount)
        {
            m_opacityAmount = amount;
            m_opacityDirty = 1;
        }
        bool IsOpacityDirty() const { return m_opacityDirty != 0; }
        DisplayTexture* GetInterpolationTarget() const { return m_interpolationTarget; }
        DisplayTexture* GetLightTarget() const { return m_lightTarget; }
        DisplayTexture* GetOpacityTarget() const { return m_opacityTarget; }
        WaterDisplaySetup* GetDisplaySetup() const { return m_setup; }
        WaterReflectionCamera* GetReflectionCamera() const { return m_reflectionCamera; }
        int32_t GetFrameStamp() const { return m_frameStamp; }
        // How often the light pass ran (for checks of its once-per-change rule).
        uint32_t GetLightPassCount() const { return m_lightPasses; }
        WaterTextureAnimation* GetBumpAnimation() const { return m_bumpAnimation; }
        WaterFrameClock* GetFrameClock() const { return m_clock; }

    protected:
        ~WaterMaterialFresWave() override;
        // For a material kind with a mode of its own beyond the engine's: the mode is kept as it is given.
        void StoreRenderMode(int mode) { m_renderMode = mode; }

    private:
        struct LightCache
        {
            Vector4 colour{0, 0, 0, 1};
            Vector4 ambient{0, 0, 0, 1};
            Vector3 direction;
            int32_t frame = 0;
        };

        bool HasSet(bool (WaterDisplaySetup::*has)() const) const;
        bool FetchPrograms(Display& display);
        void ReleasePrograms();
        void SelectPrograms();
        void DrawPrograms(Display& display, const Matrix4& view, GeometryChunk* const* chunks,
                          const LightList* const* lights, const Matrix4* matrices, uint32_t count,
                          std::vector<uint32_t>& left);
        DisplayTexture* MakeTarget(Display& display, int format, bool zeroed);
        Texture* DetailTexture() const;
        void InterpolationPass(Display& display);
        void OpacityPass(Display& display);
        void LightPass(Display& display, Texture* detail);
        void DrawFixed(Display& display, Layer* view, GeometryChunk* const* chunks, const LightList* const* lights,
                       const Matrix4* matrices, uint32_t count);
        void ReplaceTexture(Texture*& slot, Texture* texture);

        WaterDisplaySetup* m_setup;
        VertexProgram* m_vertexPrograms[kVertexProgramCount] = {};
        TextureCombiner* m_pixelPrograms[kPixelProgramCount] = {};
        VertexProgram* m_waveProgram = nullptr;
        VertexProgram* m_noWaveProgram = nullptr;
        TextureCombiner* m_pixelProgram = nullptr;
        int m_waveConstants[kConstantCount];
        int m_noWaveConstants[kConstantCount];
        Texture* m_cubeTexture = nullptr;
        Texture* m_opacityTexture = nullptr;
        WaterReflectionCamera* m_reflectionCamera = nullptr;
        DisplayTexture* m_interpolationTarget = nullptr;
        DisplayTexture* m_lightTarget = nullptr;
        DisplayTexture* m_opacityTarget = nullptr;
        WaterTextureAnimation* m_bumpAnimation = nullptr;
        WaterFrameClock* m_clock = nullptr;
        int32_t m_frameStamp = -1;
        uint8_t m_bits = kInterpolate | kFresnel | kPrograms | kDetailOn;
        float m_wavePhase = 0.0f;
        float m_gridSpacing = 1.0f;
        float m_fresnelR0 = 0.02f;
        float m_scrollU = 0.0f, m_scrollV = 0.0f;
        float m_scrollSpeedU = 0.0f, m_scrollSpeedV = 0.0f;
        int m_renderMode = -1;
        float m_normalScale = 1.0f;
        float m_opacityAmount = 0.0f;
        uint8_t m_opacityDirty = 1;
        LightCache m_lightCache;
        uint32_t m_lightPasses = 0;
    };

    // Makes the water materials. The first material made on a render kernel prepares that kernel's display
    // (the wave-grid layout and the combiner stages); every later one shares what was made.
    class WaterMaterialFresWavePlugin : public MaterialPlugin
    {
    public:
        using MaterialPlugin::MaterialPlugin;

        bool IsSupported(Display*, PooledString*) override { return true; }
        Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override;

        WaterDisplaySetup* GetSetup() const { return m_setup; }

    protected:
        ~WaterMaterialFresWavePlugin() override;
        // The kernel's set-up, made on its display when the kernel has none.
        WaterDisplaySetup* PrepareDisplay(RenderKernel* kernel);

    private:
        WaterDisplaySetup* m_setup = nullptr;
    };
}
