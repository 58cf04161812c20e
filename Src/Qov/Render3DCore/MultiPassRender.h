#pragma once
// Per-pixel lighting by passes: a chunk is drawn once per light that reaches it, each pass with the vertex and
// texture-combiner programs made for the light's kind, and the passes are summed in the frame buffer by blending.
// - MultiPassLightRender: one pass (its sub-passes' programs, texture units and per-light constant bindings).
// - MultiPassRenderState::MPLightRender: a pass set, one list of passes per light kind, shared by every material
//   of a kind.
// - MultiPassRenderState: the state of one chunk's draw: lights sorted and culled, the ambient light split into
//   passes, blending, light scissors and program constants set between passes, the display restored after.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/Material.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    class Display;
    class GeometryChunk;
    class GeometryChunkSingleStream;
    class Texture;
    class TextureCombiner;
    class VertexProgram;
    class ViewContext;
    class MultiPassRenderState;

    // What a pass writes into a constant register before it draws (LA/LD the light's ambient/diffuse colour,
    // MA/MD the material's, k = LD.a x MD.a; odd codes below 16 carry the state's alpha as fourth value).
    enum MultiPassBinding : int32_t
    {
        kBindLightAmbient = 0,
        kBindLightAmbientAlpha = 1,
        kBindHalfLightAmbient = 2,
        kBindHalfLightAmbientAlpha = 3,
        kBindAmbientProduct = 4,
        kBindAmbientProductAlpha = 5,
        kBindDiffuseProduct = 6,
        kBindDiffuseProductAlpha = 7,
        kBindScaledAmbient = 8,
        kBindScaledAmbientAlpha = 9,
        kBindScaledDiffuse = 10,
        kBindScaledDiffuseAlpha = 11,
        kBindHalfScaledAmbient = 12,
        kBindHalfScaledAmbientAlpha = 13,
        kBindHalfScaledDiffuse = 14,
        kBindHalfScaledDiffuseAlpha = 15,
        kBindLightDirection = 16,
        kBindLightPosition = 17,
        kBindCameraPosition = 18,
        kBindInverseRange = 19,
        kBindSpotBasis = 20,
        kBindCubeBasis = 21,
        kBindCubeTexture = 22
    };

    // The global switch between per-light passes (on) and one fixed-function pass (off). It starts on; a
    // reflection pass turns it off while it draws and back on after.
    bool GetMultiPassFlag();
    void SetMultiPassFlag(bool on);

    class MultiPassLightRender : public ReferenceCount
    {
    public:
        static constexpr int kLightSlots = 10;
        struct Binding
        {
            int32_t code = 0;
            int32_t reg = 0;
        };
        struct TextureUnit
        {
            int32_t slot = 0;
            int32_t unit = 0;
        };
        struct SubPass
        {
            std::vector<TextureUnit> textures;
            std::vector<Binding> vertexBindings[kLightSlots];
            std::vector<Binding> pixelBindings[kLightSlots];
            VertexProgram* vertexProgram = nullptr;
            TextureCombiner* combiner = nullptr;
        };

        MultiPassLightRender(uint32_t ambient, uint32_t parallel, uint32_t point, uint32_t spot, uint32_t cubeMap);

        void AddSubPass(VertexProgram* program, TextureCombiner* combiner);
        // To the last sub-pass; ignored without one or for a light index outside 0..9.
        void AddTextureUnit(int32_t slot, int32_t unit);
        void AddVertexBinding(int32_t code, int32_t reg, int32_t light);
        void AddPixelBinding(int32_t code, int32_t reg, int32_t light);
        void AddScissorLight(int32_t light);
        // Runs the pass for a light list of exactly the pass's light count; otherwise nothing.
        void Render(MultiPassRenderState& state, const std::vector<const DisplayLight*>& lights);

        const std::vector<SubPass>& GetSubPasses() const { return m_subPasses; }
        const std::vector<int32_t>& GetScissorLights() const { return m_scissor; }
        uint32_t GetTotalLightCount() const { return m_total; }

    protected:
        ~MultiPassLightRender() override;

    private:
        std::vector<SubPass> m_subPasses;
        std::vector<int32_t> m_scissor;
        uint32_t m_counts[5] = {};
        uint32_t m_total = 0;
    };

    class MultiPassRenderState
    {
    public:
        // Pass set: per light kind, the passes built for it; the last of a kind is used.
        class MPLightRender : public ReferenceCount
        {
        public:
            enum Kind : int
            {
                kAmbientPasses = 0,
                kParallelPasses,
                kPointPasses,
                kSpotPasses,
                kCubePasses,
                kCubeSecondPasses,
                kKindCount
            };
            MPLightRender() = default;
            // Takes the caller's reference.
            void Add(int kind, MultiPassLightRender* pass);
            MultiPassLightRender* Last(int kind) const;
            const std::vector<MultiPassLightRender*>& Passes(int kind) const { return m_passes[kind]; }

        protected:
            ~MPLightRender() override;

        private:
            std::vector<MultiPassLightRender*> m_passes[kKindCount];
        };

        // Whole chunk (mode 0 with fewer than two lights after sorting, else 2: drawn from a batch).
        MultiPassRenderState(Material& material, Display& display, const ViewContext* view, GeometryChunk& chunk,
                             const LightList* lights, float alpha, bool translucent, const Matrix4& modelView,
                             const std::vector<Texture*>* textures, bool softAdd);
        // A given index list (modes 1 and 3).
        MultiPassRenderState(Material& material, Display& display, const ViewContext* view, GeometryChunk& chunk,
                             const LightList* lights, float alpha, bool translucent, const Matrix4& modelView,
                             const std::vector<Texture*>* textures, bool softAdd, uint32_t indexCount,
                             const uint16_t* indices, uint32_t primitiveCount, int32_t primitiveCode);
        MultiPassRenderState(const MultiPassRenderState&) = delete;
        MultiPassRenderState& operator=(const MultiPassRenderState&) = delete;
        ~MultiPassRenderState();

        // False when the chunk refused the batch: then no pass runs and EndPasses ends no batch.
        bool IsReady() const { return m_ready; }
        void RenderPasses(const MPLightRender& passes);
        // The same passes; the material's "singlePass" property picks this entry point.
        void RenderPassesSingle(const MPLightRender& passes) { RenderPasses(passes); }
        void EndPasses();
        // The first ambient light; a black one is created when there is none.
        DisplayLight* GetAmbientLight();

        // ---- used by the passes ----
        void SetVertexConstants(const DisplayLight& light, const std::vector<MultiPassLightRender::Binding>& bindings,
                                VertexProgram* program);
        void SetPixelConstants(const DisplayLight& light, const std::vector<MultiPassLightRender::Binding>& bindings,
                               TextureCombiner* combiner);
        void BindTextures(const MultiPassLightRender::SubPass& subPass);
        void SetLightScissor(const std::vector<const DisplayLight*>& lights, const std::vector<int32_t>& scissor);
        void SetPassBlend();
        void DrawPass(VertexProgram* program);

        // The value a binding code writes for a light (codes 0 to 19; the first register for 20 and 21).
        void BindingValue(const DisplayLight& light, int32_t code, int index, float out[4]) const;
        int32_t GetDrawMode() const { return m_mode; }
        size_t GetAmbientLightCount() const { return m_ambient.size(); }
        const DisplayLight& GetAmbientLightAt(size_t i) const { return *m_ambient[i]; }

    private:
        void Init(const LightList* lights, const Matrix4& modelView);
        bool GatherLights(const LightList* lights, const Matrix4& modelView);
        void AddAmbientLights(float r, float g, float b);
        bool HasOtherLights() const;
        bool LightOutsideView(const DisplayLight& light) const;

        int32_t m_mode = 0;
        Display& m_display;
        const ViewContext* m_view;
        Material& m_material;
        GeometryChunk& m_chunk;
        GeometryChunkSingleStream* m_stream = nullptr;
        uint32_t m_indexCount = 0;
        const uint16_t* m_indices = nullptr;
        uint32_t m_primitiveCount = 0;
        int32_t m_primitiveCode = 0;
        bool m_firstPass = true;
        bool m_translucent = false;
        bool m_softAdd = false;
        bool m_ready = false;
        bool m_batchOpen = false;
        bool m_unitWarningGiven = false;
        float m_alpha = 1.0f;
        std::vector<std::unique_ptr<DisplayLight>> m_ambient;
        std::vector<const DisplayLight*> m_spot, m_point, m_parallel, m_cube, m_cubeSecond;
        Matrix4 m_worldToObject;
        float m_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        Matrix4 m_projection;
        DisplayRect m_savedScissor;
        VertexProgram* m_lastProgram = nullptr;
        std::vector<Texture*> m_unitTextures;
        const std::vector<Texture*>* m_textures;
    };

    using MPLightRender = MultiPassRenderState::MPLightRender;
}
