/*
 * Draws water surfaces, either with vertex and pixel programs or with fixed texture stages,
 * depending on what the display offers. A WaterDisplaySetup holds the texture stages and the
 * wave-grid vertex layout, and the plugin at the end hands it to the materials it creates. Setup
 * copies the configuration, tests capabilities and records the outcome in m_bits, which later
 * decisions read, so it has to run before the richer paths can be used. PrepareFrame then renders
 * the blended bump map and the opacity map into small off-screen targets. Submit queues chunks by
 * transparency, and DrawChunks tries DrawPrograms first and passes the chunks it leaves to
 * DrawFixed.
 */
#include "Qov/Water/WaterMaterial.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/SubstituteTexture.h"
#include "Qov/RenderSystem/TexCombineOp.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/RenderSystem/TextureManager.h"
#include "Qov/RenderSystem/VertexType.h"
#include "Qov/RenderSystem/ViewContext.h"
#include "Qov/Water/WaterAnimation.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterPrograms.h"
#include "Qov/Water/WaterReflectionCamera.h"
#include "Qov/Water/WaterTextureAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Capability numbers that Setup passes to HasCapability. The dot product and combine pair
        // gate the bump detail, the cube number gates the kFourthSet bit, and the last two must
        // both be present before programs are fetched.
        constexpr int kCapDot3 = 19;
        constexpr int kCapCombine4 = 3;
        constexpr int kCapCube = 18;
        constexpr int kCapVertexPrograms = 10;
        constexpr int kCapTextureCombiners = 14;
        // The full-target quad's layout: position, colour and two texture sets.
        constexpr int kQuadLayout = 33;

        // One argument as the stage table writes it: (modifier, operand, source).
        struct ArgWords
        {
            // The initialisers in kStageRows depend on this member order: {0, 1, 2} reads as no
            // modifier, operand alpha, source texture. MakeWaterOp copies the words by member
            // name, so the order inside TexCombineArg does not matter.
            int32_t modifier, operand, source;
        };
        struct OpRow
        {
            // For interpolate the third argument is the weight of the first: result = a0 * a2 + a1
            // * (1 - a2). Swapping the first two arguments in a row would therefore reverse a
            // blend.
            int32_t operation;
            int argCount;
            ArgWords args[3];
        };
        // One texture stage, with separate operations for colour and alpha on the same unit.
        // GetRecords and MakeSet index the table directly by the stage constants of
        // WaterDisplaySetup, so a row that is moved or inserted must be matched there. Two rows
        // may name the same unit when they are alternatives, as the plain and opacity first stages
        // of the detail set do.
        struct StageRow
        {
            int unit;
            OpRow colour;
            OpRow alpha;
        };

        // Operations: 0 replace, 1 modulate, 6 interpolate, 8 dot product. Sources: 0 previous, 1 primary colour,
        // 2 texture, 3 constant; operands 0 colour, 1 alpha; modifier 1 one-minus.
        const StageRow kStageRows[WaterDisplaySetup::kStageCount] = {
            // Frame blend: the current frame, then the next one mixed in by the clock's fraction.
            {0, {0, 1, {{0, 0, 2}}}, {0, 1, {{0, 1, 2}}}},
            {1, {6, 3, {{0, 0, 2}, {0, 0, 0}, {0, 0, 3}}}, {6, 3, {{0, 1, 2}, {0, 1, 0}, {0, 1, 3}}}},
            // Bump light: N . L against the constant light direction, times the light colour of the vertices.
            {0, {8, 2, {{0, 0, 2}, {0, 0, 3}}}, {0, 1, {{0, 1, 1}}}},
            {1, {1, 2, {{0, 0, 0}, {0, 0, 1}}}, {0, 1, {{0, 1, 1}}}},
            // Opacity: the opacity texture's alpha over the amount in the constant.
            {0, {0, 1, {{0, 0, 1}}}, {6, 3, {{0, 1, 2}, {1, 1, 1}, {0, 1, 3}}}},
            {1, {6, 3, {{0, 0, 2}, {0, 0, 1}, {0, 1, 0}}}, {0, 1, {{0, 1, 1}}}},
            // Detail: the water colour (plain) or the opacity target, then times the lit bump map.
            {0, {0, 1, {{0, 0, 3}}}, {0, 1, {{0, 1, 1}}}},
            {0, {0, 1, {{0, 0, 2}}}, {0, 1, {{0, 1, 1}}}},
            {1, {1, 2, {{0, 0, 0}, {0, 0, 2}}}, {0, 1, {{0, 1, 3}}}},
            {0, {6, 3, {{0, 0, 2}, {0, 0, 1}, {0, 0, 3}}}, {0, 1, {{0, 1, 1}}}},
        };

        // Turns a table row into the record the display takes. The slots are first filled with one
        // fixed set of words, so a row with a single argument still yields defined values in the
        // slots past argCount.
        TexCombineOp MakeWaterOp(int unit, int32_t result, const OpRow& row)
        {
            TexCombineArg args[TexCombineOp::kMaxArgs];
            for (int i = 0; i < TexCombineOp::kMaxArgs; ++i)
            {
                args[i].source = 3;
                args[i].operand = 3;
                args[i].modifier = 0;
            }
            for (int i = 0; i < row.argCount; ++i)
            {
                args[i].source = row.args[i].source;
                args[i].operand = row.args[i].operand;
                args[i].modifier = row.args[i].modifier;
            }
            return TexCombineOp(unit, result, row.operation, args);
        }

        Colour WaterColour(const Vector4& v) { return Colour{v.x, v.y, v.z, v.w}; }
        Vector4 WaterVector(const Colour& c) { return Vector4(c.r, c.g, c.b, c.a); }

        // Compares each component with a tolerance of 0.01, so tiny light changes do not cause a
        // new light pass. The other side of the comparison is the light last rendered, not the
        // last one seen, so slow drift still adds up: from 0.500 a step to 0.508 is ignored, but
        // reaching 0.511 counts as a change.
        bool LightDiffers(const Vector4& a, const Vector4& b)
        {
            return std::fabs(a.x - b.x) > 0.01f || std::fabs(a.y - b.y) > 0.01f || std::fabs(a.z - b.z) > 0.01f ||
                   std::fabs(a.w - b.w) > 0.01f;
        }
        bool LightDiffers(const Vector3& a, const Vector3& b)
        {
            return std::fabs(a.x - b.x) > 0.01f || std::fabs(a.y - b.y) > 0.01f || std::fabs(a.z - b.z) > 0.01f;
        }

        // Builds a texture matrix that shifts coordinates by (u, v). Just the two translation
        // elements are written, so this relies on a new Matrix4 being the identity.
        Matrix4 ScrollMatrix(float u, float v)
        {
            Matrix4 m;
            m.m[12] = u;
            m.m[13] = v;
            return m;
        }

        // The rotation part of m applied to v, and its transpose.
        Vector3 RotateByView(const Matrix4& m, const Vector3& v)
        {
            // The translation is left out because the callers pass directions, which must not move
            // with the position of the camera or the chunk.
            return Vector3(m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z,
                           m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z,
                           m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z);
        }
        Vector3 RotateIntoLocal(const Matrix4& m, const Vector3& v)
        {
            // Dots v with the columns, which multiplies by the transpose. That undoes the rotation
            // as long as the matrix carries no scale: with a uniform scale of 2, the vector (2, 0,
            // 0) would come out as (4, 0, 0) and not as (1, 0, 0).
            return Vector3(m.At(0, 0) * v.x + m.At(1, 0) * v.y + m.At(2, 0) * v.z,
                           m.At(0, 1) * v.x + m.At(1, 1) * v.y + m.At(2, 1) * v.z,
                           m.At(0, 2) * v.x + m.At(1, 2) * v.y + m.At(2, 2) * v.z);
        }

        // A render pass into a 128 x 128 target: the projection, viewport and the states the pass turns off are
        // saved at the start and put back at the end.
        class TargetPass
        {
        public:
            // The saving has to come before the first state change below, or the destructor would
            // put back the pass's own states. The world matrix is replaced without being saved;
            // the draw loops in DrawPrograms and DrawFixed set it for each chunk they draw.
            TargetPass(Display& display, DisplayTexture* target, bool lightPass) : m_display(display)
            {
                Display::DisplayContext* c = display.GetContext();
                m_projectionKind = c->projectionKind;
                std::copy(c->projection, c->projection + 6, m_projection);
                m_viewport = c->viewport;
                m_scissor = c->scissor;
                m_depthTest = (c->flagsA & Display::DisplayContext::kDepthTest) != 0;
                m_lighting = (c->flagsB & Display::DisplayContext::kLighting) != 0;
                m_blend = (c->flagsA & Display::DisplayContext::kBlend) != 0;
                m_cull = c->cullMode;
                m_texturing = c->texturing != 0;
                m_lightPass = lightPass;

                display.SetRenderTarget(target, 0);
                const DisplayRect rect{0, 0, WaterMaterialFresWave::kTargetSize, WaterMaterialFresWave::kTargetSize};
                display.SetViewport(rect);
                display.SetScissor(rect);
                // The projection is written into the context's record as well as being sent to the
                // display. The constructor of a later pass reads that record to learn what to
                // restore, so the two must agree.
                c->projectionKind = 0;
                const float ortho[6] = {-1, 1, -1, 1, -1000, 1000};
                std::copy(ortho, ortho + 6, c->projection);
                display.SetOrthographic(-1, 1, -1, 1, -1000, 1000);
                display.SetWorldMatrix(Matrix4());
                display.EnableDepthTestCached(false);
                display.EnableLightingCached(false);
                display.EnableTextureCached(true);
                // Culling and blending are changed for the light pass alone, and the destructor
                // tests the same flag before putting them back. A new state set in this branch
                // needs its counterpart in that one.
                if (lightPass)
                {
                    display.SetCullModeCached(0);
                    display.EnableBlendCached(true);
                }
            }

            // Draws the quad covering the target, its vertices in the colour.
            void DrawQuad(const Colour& colour)
            {
                // The corners at -1 and 1 fill the orthographic volume set by the constructor, so
                // the quad covers the whole target. Both texture sets run from 0 to 1 in step,
                // which makes units 0 and 1 sample the same point. The four corners form a fan of
                // two triangles.
                const uint32_t packed = m_display.PackColour(colour);
                const PackedVertexPCTT quad[4] = {{{-1, -1, 0}, packed, {0, 0}, {0, 0}},
                                                  {{1, -1, 0}, packed, {1, 0}, {1, 0}},
                                                  {{1, 1, 0}, packed, {1, 1}, {1, 1}},
                                                  {{-1, 1, 0}, packed, {0, 1}, {0, 1}}};
                m_display.DrawThroughVertexType(kQuadLayout, kPrimTriangleFan, 2, quad, 4);
            }

            // Ends the pass when the object leaves its scope, on early returns too. The normal
            // render target comes back first, so the viewport and scissor that follow are set with
            // it in place and not with the small target.
            ~TargetPass()
            {
                Display& display = m_display;
                Display::DisplayContext* c = display.GetContext();
                display.SetRenderTarget(nullptr, 0);
                display.SetViewport(m_viewport);
                display.SetScissor(m_scissor);
                c->projectionKind = m_projectionKind;
                std::copy(m_projection, m_projection + 6, c->projection);
                // Kind 0 uses all six saved numbers and kind 2 the first four. For another kind,
                // just the context's record is restored and no projection call is made.
                if (m_projectionKind == 0)
                    display.SetOrthographic(m_projection[0], m_projection[1], m_projection[2], m_projection[3],
                                            m_projection[4], m_projection[5]);
                else if (m_projectionKind == 2)
                    display.SetPerspective(m_projection[0], m_projection[1], m_projection[2], m_projection[3]);
                display.EnableDepthTestCached(m_depthTest);
                display.EnableLightingCached(m_lighting);
                display.EnableTextureCached(m_texturing);
                if (m_lightPass)
                {
                    display.SetCullModeCached(m_cull);
                    display.EnableBlendCached(m_blend);
                }
            }

            // A copy would run the destructor a second time and restore states that may have
            // changed since the pass ended.
            TargetPass(const TargetPass&) = delete;
            TargetPass& operator=(const TargetPass&) = delete;

        private:
            Display& m_display;
            int32_t m_projectionKind;
            float m_projection[6];
            DisplayRect m_viewport, m_scissor;
            bool m_depthTest, m_lighting, m_blend, m_texturing, m_lightPass;
            int32_t m_cull;
        };

        // The stages a pass set up go back to their defaults.
        void ResetWaterStages(Display& display, int count)
        {
            // The passes call this while their TargetPass is still alive, so the stages are
            // cleared before the render target and the saved states come back.
            for (int unit = count - 1; unit >= 0; --unit)
            {
                display.UnbindTexture(unit);
                display.ResetTexEnv(unit);
            }
        }
    }

    // ---- WaterDisplaySetup ----

    WaterDisplaySetup::WaterDisplaySetup(Display* display)
        : RenderingCache(PooledString(kName), 1000.0f), m_display(display)
    {
        // Describes the wave-grid vertex: position, a two-float attribute, a four-float attribute
        // and one texture set, all in stream 0. CreateChunkEx pairs this layout with
        // PackedVertexPA2A4T, so the component order and sizes have to match that structure.
        // Registering it by name lets a material without a setup object find it through
        // VertexType::Find.
        m_layout = new VertexType(kWaveLayout);
        m_layout->SetStreamCount(1);
        m_layout->SetComponentCount(0, 4);
        m_layout->AddComponent(0, kVcPosition, -1, 0, -1, -1);
        m_layout->AddComponent(0, kVcGeneric0 + 1, 2, kVfFloat, -1, -1);
        m_layout->AddComponent(0, kVcGeneric0 + 2, 4, kVfFloat, -1, -1);
        m_layout->AddComponent(0, kVcTexCoord0, -1, 0, -1, -1);
        VertexType::Register(m_layout, PooledString("WaterPA2A4T"));
        // Only the wave programs draw this layout: its wave weights reach them as generic attributes.
        display->SetupVertexType(m_layout, true, 0);

        // Each call makes one group that is usable as a whole or not at all, so a display that
        // refuses one group can still offer the others. The detail range takes in both
        // alternatives for its first stage, and the fourth group is a single stage.
        MakeSet(kFrameBlend0, kFrameBlend1);
        MakeSet(kBumpLight0, kBumpLight1);
        MakeSet(kDetailPlain0, kDetail1);
        MakeSet(kFourth0, kFourth0);
        MakeSet(kOpacity0, kOpacity1);
    }

    // Freeing stages goes through m_display, so the display must still exist here. If
    // SetManager(nullptr) has already run, the stage pointers are null and Free does nothing more;
    // the layout is kept until this point.
    WaterDisplaySetup::~WaterDisplaySetup()
    {
        Free();
        if (m_layout)
            m_layout->Release();
    }

    // The stage is used as an index without a range check. Colour and alpha get the same unit
    // because they are the two halves of one texture stage.
    void WaterDisplaySetup::GetRecords(int stage, TexCombineOp& colour, TexCombineOp& alpha)
    {
        const StageRow& row = kStageRows[stage];
        colour = MakeWaterOp(row.unit, TexCombineOp::kColour, row.colour);
        alpha = MakeWaterOp(row.unit, TexCombineOp::kAlpha, row.alpha);
    }

    // A set is whole or absent: its first stage, then the others while each succeeds.
    void WaterDisplaySetup::MakeSet(int first, int last)
    {
        for (int stage = first; stage <= last; ++stage)
        {
            TexCombineOp colour, alpha;
            GetRecords(stage, colour, alpha);
            m_stages[stage] = m_display->CreateTexEnv(kStageRows[stage].unit, colour, alpha);
            if (m_stages[stage])
                continue;
            // Rolls back the stages made before the failing one, whose own slot already holds
            // null. If the second frame-blend stage fails, the first is freed as well and both
            // slots end up null. Drawing code can therefore test a set once and then apply its
            // stages without testing each pointer.
            for (int made = first; made < stage; ++made)
            {
                m_display->FreeTexEnv(m_stages[made]);
                m_stages[made] = nullptr;
            }
            return;
        }
    }

    // A null manager means the setup is being detached, so the stages are given back now and do
    // not wait for the last material to drop its reference. Has-set tests made afterwards must
    // then steer materials away from these stages.
    void WaterDisplaySetup::SetManager(RenderingCacheManager* manager)
    {
        if (!manager)
            Free();
        RenderingCache::SetManager(manager);
    }

    void WaterDisplaySetup::Free()
    {
        // The loop variable is a reference to the slot, so setting it to null clears the array
        // itself. That makes a second call harmless, which matters because SetManager and the
        // destructor can both run this.
        for (TexEnv*& stage : m_stages)
        {
            if (stage)
                m_display->FreeTexEnv(stage);
            stage = nullptr;
        }
    }

    // ---- WaterMaterial ----

    WaterMaterial::WaterMaterial(MaterialManager* manager, RenderKernel* kernel) : Material(manager)
    {
        // Without a kernel neither cache is fetched, which is why Submit and the destructor test
        // each cache pointer before using it.
        if (kernel)
        {
            HoldKernelCache(kernel, m_chunkCache);
            HoldKernelCache(kernel, m_alphaCache);
        }
    }

    WaterMaterial::~WaterMaterial()
    {
        if (m_chunkCache)
            m_chunkCache->Release();
        if (m_alphaCache)
            m_alphaCache->Release();
    }

    // Stores the range without turning fog on, since m_fog is a separate switch.
    // SetProgramConstants sends the range as a reciprocal: 100 to 300 gives 1 / 200 = 0.005. An
    // end that is not beyond the start gives a factor of 0 and avoids a division by zero.
    void WaterMaterial::SetFog(const Vector4& colour, float start, float end)
    {
        m_fogColour = colour;
        m_fogStart = start;
        m_fogEnd = end;
    }

    void WaterMaterial::GetFog(Vector4& colour, float& start, float& end) const
    {
        colour = m_fogColour;
        start = m_fogStart;
        end = m_fogEnd;
    }

    void WaterMaterial::CopyTo(WaterMaterial& other) const
    {
        // The references for the new holder are taken before the old ones are dropped. If both
        // materials share a cache, or other is this same object, the count then cannot reach zero
        // halfway through.
        if (m_chunkCache)
            m_chunkCache->AddRef();
        if (m_alphaCache)
            m_alphaCache->AddRef();
        if (other.m_chunkCache)
            other.m_chunkCache->Release();
        if (other.m_alphaCache)
            other.m_alphaCache->Release();
        other.m_chunkCache = m_chunkCache;
        other.m_alphaCache = m_alphaCache;
        other.m_waterColour = m_waterColour;
        other.m_lightColour = m_lightColour;
        other.m_ambient = m_ambient;
        other.m_lightDirection = m_lightDirection;
        other.m_fog = m_fog;
        other.m_fogColour = m_fogColour;
        other.m_fogStart = m_fogStart;
        other.m_fogEnd = m_fogEnd;
        other.m_underWater = m_underWater;
    }

    // ---- WaterMaterialFresWave ----

    WaterMaterialFresWave::WaterMaterialFresWave(MaterialManager* manager, RenderKernel* kernel,
                                                 WaterDisplaySetup* setup)
        : WaterMaterial(manager, kernel), m_setup(setup)
    {
        // The setup can be null when there is no display. HasSet answers false for each group in
        // that case, and the material works without the stages.
        if (m_setup)
            m_setup->AddRef();
        // -1 stands for a constant that the program does not have; SetProgramConstants skips
        // negative registers. SelectPrograms replaces these values once programs are chosen.
        std::fill(m_waveConstants, m_waveConstants + kConstantCount, -1);
        std::fill(m_noWaveConstants, m_noWaveConstants + kConstantCount, -1);
    }

    // FetchPrograms stores each program under its position in this list, while SelectPrograms
    // picks by the kVs constants, so the names must stay in the order of those constants.
    const char* const WaterMaterialFresWave::kVertexProgramNames[kVertexProgramCount] = {
        "vsWaterMatWave", "vsWaterMatWaveAnim", "vsWaterMatWaveRefl", "vsWaterMatWaveAnimRefl",
        "vsWaterMatAnimRefl", "vsWaterMatRefl"};
    // The position here becomes the index into m_pixelPrograms, which SelectPrograms reads through
    // the kPs constants. There is no entry for the plain wave program because that one runs
    // without a pixel program.
    const char* const WaterMaterialFresWave::kPixelProgramNames[kPixelProgramCount] = {
        "psWaterMatWaveAnim", "psWaterMatWaveRefl", "psWaterMatWaveAnimRefl"};
    // The position in this list is the constant number used for m_waveConstants, m_noWaveConstants
    // and the set calls in SetProgramConstants. The spelling must match the name in the program
    // text, or the lookup finds no register for it.
    const char* const WaterMaterialFresWave::kConstantNames[kConstantCount] = {
        "lightDir", "time", "tanu", "tanv", "scroll", "scale", "localToCube", "eyeToCube",
        "locCamPos", "fresTerm", "lightColor", "ambColor", "waterColor", "fog", "refract"};

    WaterMaterialFresWave::~WaterMaterialFresWave()
    {
        // Programs, work targets, textures and the setup are the references dropped here. Some of
        // these are absent on a display without the matching capability, hence the null tests.
        ReleasePrograms();
        for (DisplayTexture* target : {m_interpolationTarget, m_lightTarget, m_opacityTarget})
            if (target)
                target->Release();
        if (m_opacityTexture)
            m_opacityTexture->Release();
        if (m_cubeTexture)
            m_cubeTexture->Release();
        if (m_setup)
            m_setup->Release();
    }

    PooledString WaterMaterialFresWave::GetType() const
    {
        static const PooledString kType("WaterMaterialFresWave");
        return kType;
    }

    Material* WaterMaterialFresWave::Clone()
    {
        // Makes the copy through the factory registered for the type name, so it is created with
        // its own kernel caches and setup. Null comes back when no factory makes this type.
        auto* copy = dynamic_cast<WaterMaterialFresWave*>(CreateMaterialOfType(GetType(), m_manager));
        if (!copy)
            return nullptr;
        CloneInto(*copy);
        CopyTo(*copy);
        copy->ReplaceTexture(copy->m_cubeTexture, m_cubeTexture);
        copy->ReplaceTexture(copy->m_opacityTexture, m_opacityTexture);
        copy->m_reflectionCamera = m_reflectionCamera;
        copy->m_bumpAnimation = m_bumpAnimation;
        copy->m_clock = m_clock;
        // The flags are copied but the program objects are not. Until Setup runs on the copy,
        // DrawPrograms finds no program for its chunks and leaves them to DrawFixed, even with
        // kPrograms set.
        copy->m_bits = m_bits;
        copy->m_wavePhase = m_wavePhase;
        copy->m_gridSpacing = m_gridSpacing;
        copy->m_fresnelR0 = m_fresnelR0;
        copy->m_scrollU = m_scrollU;
        copy->m_scrollV = m_scrollV;
        copy->m_scrollSpeedU = m_scrollSpeedU;
        copy->m_scrollSpeedV = m_scrollSpeedV;
        copy->m_renderMode = m_renderMode;
        copy->m_normalScale = m_normalScale;
        copy->m_opacityAmount = m_opacityAmount;
        // The copy makes its own work targets when it is set up; until then it draws without them.
        return copy;
    }

    bool WaterMaterialFresWave::Equals(const Material& other) const
    {
        // Compares settings and not running state: wave phase, scroll offset, clock, bump
        // animation and reflection camera are left out, so two materials that were updated for
        // different lengths of time can still be equal. Textures count as equal when they are the
        // same object, and floats must match exactly.
        auto* o = dynamic_cast<const WaterMaterialFresWave*>(&other);
        if (!o || !EqualProperties(other))
            return false;
        auto same4 = [](const Vector4& a, const Vector4& b) {
            return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
        };
        return same4(m_waterColour, o->m_waterColour) && same4(m_lightColour, o->m_lightColour) &&
               same4(m_ambient, o->m_ambient) && m_lightDirection == o->m_lightDirection && m_fog == o->m_fog &&
               same4(m_fogColour, o->m_fogColour) && m_fogStart == o->m_fogStart && m_fogEnd == o->m_fogEnd &&
               m_underWater == o->m_underWater && m_cubeTexture == o->m_cubeTexture &&
               m_opacityTexture == o->m_opacityTexture && m_bits == o->m_bits && m_gridSpacing == o->m_gridSpacing &&
               m_fresnelR0 == o->m_fresnelR0 && m_scrollSpeedU == o->m_scrollSpeedU &&
               m_scrollSpeedV == o->m_scrollSpeedV && m_renderMode == o->m_renderMode &&
               m_normalScale == o->m_normalScale && m_opacityAmount == o->m_opacityAmount;
    }

    // Takes the new reference before dropping the old one, so passing the texture that is already
    // in the slot cannot destroy it. A null texture empties the slot.
    void WaterMaterialFresWave::ReplaceTexture(Texture*& slot, Texture* texture)
    {
        if (texture)
            texture->AddRef();
        if (slot)
            slot->Release();
        slot = texture;
    }

    // ---- textures ----

    const Texture* WaterMaterialFresWave::GetTextureConst(int channel) const { return GetTexturePointer(channel); }

    // The pointer is handed out without a reference; a caller that wants to keep it has to add
    // one.
    Texture* WaterMaterialFresWave::GetTexturePointer(int number) const
    {
        if (number == kCubeTexture)
            return m_cubeTexture;
        if (number == kOpacityTexture)
            return m_opacityTexture;
        return nullptr;
    }

    int WaterMaterialFresWave::SetTexture(int number, Texture* texture, int32_t source)
    {
        // Water has no diffuse texture. The channel is reported as done and ignored, so code that
        // sets a diffuse map on materials in general does not see a failure.
        if (number == kDiffuseChannel)
            return kTextureDone;
        if (number != kCubeTexture && number != kOpacityTexture)
            return kTextureChannelNotHandled;
        // Null is refused and the texture already in the slot stays.
        if (!texture)
            return kTextureMissing;
        if (number == kCubeTexture)
            ReplaceTexture(m_cubeTexture, texture);
        else
        {
            // For the opacity texture the source word doubles as the blend amount. OpacityPass
            // weighs the texture's alpha by it against one minus the water's alpha: 1 uses the
            // texture's alpha alone, 0 ignores it. Texture and amount are both baked into the
            // opacity target, so the target is marked for redrawing.
            ReplaceTexture(m_opacityTexture, texture);
            m_opacityDirty = 1;
            m_opacityAmount = float(source);
        }
        SetTextureRecord(number, texture->GetName(), source);
        return kTextureDone;
    }

    int WaterMaterialFresWave::LoadTexture(int number, ResourceDatabase* resolver, const char* name, int32_t source)
    {
        if (number == kDiffuseChannel)
            return kTextureDone;
        if (number != kCubeTexture && number != kOpacityTexture)
            return kTextureChannelNotHandled;
        RenderKernel* kernel = m_manager ? m_manager->GetKernel() : nullptr;
        TextureManager* textures = kernel ? kernel->GetTextureManager() : nullptr;
        // The opacity texture needs a resolver, whereas the cube texture can be requested from the
        // texture manager by name without one.
        if (!name || !*name || !textures || (number == kOpacityTexture && !resolver))
            return kTextureMissing;
        Texture* texture = textures->GetTexture(resolver, name);
        // A stand-in for a file that is not there is no texture for the water.
        if (!texture || dynamic_cast<SubstituteTexture*>(texture))
        {
            if (texture)
                texture->Release();
            Log::Print(WaterLog(), "water material %s: texture \"%s\" not found", GetDecoratedName().Text(), name);
            return kTextureMissing;
        }
        // SetTexture takes its own reference, so the one received from the texture manager is
        // dropped right after, whatever the result.
        const int result = SetTexture(number, texture, source);
        texture->Release();
        return result;
    }

    int WaterMaterialFresWave::DuplicateTexture(int number)
    {
        if (number != kCubeTexture && number != kOpacityTexture)
            return kTextureChannelNotHandled;
        // Gives this material a private copy of a texture it may share. The clone is made before
        // the old texture is released, so a failed clone leaves the slot as it was. The slot takes
        // over the clone's initial reference, so none is added.
        Texture*& slot = number == kCubeTexture ? m_cubeTexture : m_opacityTexture;
        if (!slot)
            return kTextureMissing;
        Texture* clone = slot->Clone();
        if (!clone)
            return kTextureMissing;
        slot->Release();
        slot = clone;
        return kTextureDone;
    }

    int WaterMaterialFresWave::IsReady()
    {
        // The cube texture is required, so a material without one reports not resident. The
        // opacity texture is optional and is checked when it is set.
        if (!m_cubeTexture || !m_cubeTexture->IsReady())
            return kTextureNotResident;
        if (m_opacityTexture && !m_opacityTexture->IsReady())
            return kTextureNotResident;
        return kTextureDone;
    }

    // ---- settings ----

    void WaterMaterialFresWave::SetRefractionIndex(float n)
    {
        // Reflectance at straight-on view between air and a medium of index n. For n = 1.33, r is
        // -0.33 / 2.33 = -0.142 and its square about 0.02, so roughly 2 percent is reflected. An
        // index of 1 gives 0, and n must not be -1. SetProgramConstants sends this value together
        // with its complement to 1.
        const float r = (1.0f - n) / (1.0f + n);
        m_fresnelR0 = r * r;
    }

    void WaterMaterialFresWave::SetWaterColor(const Vector4& colour)
    {
        // The w component also becomes the material's alpha, which decides in Submit between the
        // opaque and the alpha cache. The colour is blended into the opacity target as well, so
        // that has to be drawn again.
        m_waterColour = colour;
        m_alpha = colour.w;
        m_opacityDirty = 1;
    }

    void WaterMaterialFresWave::SetScrollSpeed(float u, float v)
    {
        m_scrollSpeedU = u;
        m_scrollSpeedV = v;
    }

    void WaterMaterialFresWave::GetScrollSpeed(float& u, float& v) const
    {
        u = m_scrollSpeedU;
        v = m_scrollSpeedV;
    }

    void WaterMaterialFresWave::GetScrollOffset(float& u, float& v) const
    {
        u = m_scrollU;
        v = m_scrollV;
    }

    void WaterMaterialFresWave::SetScrollOffset(float u, float v)
    {
        m_scrollU = u;
        m_scrollV = v;
    }

    // Returns the whole previous flag byte, not just the interpolation bit, so a caller that wants
    // the old state has to mask it with kInterpolate. Turning it on takes effect when the
    // frame-blend stages exist and the detail map is possible; otherwise the bit is cleared.
    uint8_t WaterMaterialFresWave::SetInterpolation(bool on)
    {
        const uint8_t old = m_bits;
        const bool bit = on && HasSet(&WaterDisplaySetup::HasFrameBlend) && (m_bits & kDetailPossible);
        m_bits = bit ? uint8_t(m_bits | kInterpolate) : uint8_t(m_bits & ~kInterpolate);
        return old;
    }

    // The request is dropped when Setup found the detail map impossible. The choice of programs
    // depends on kDetailOn, so they have to be selected again after the bit changes.
    void WaterMaterialFresWave::SetDetailAnimation(bool on)
    {
        const bool bit = on && (m_bits & kDetailPossible);
        m_bits = bit ? uint8_t(m_bits | kDetailOn) : uint8_t(m_bits & ~kDetailOn);
        if (m_bits & kPrograms)
            SelectPrograms();
    }

    // Treats a material without a setup as having none of the stage sets, which spares the callers
    // a separate null test.
    bool WaterMaterialFresWave::HasSet(bool (WaterDisplaySetup::*has)() const) const
    {
        return m_setup && (m_setup->*has)();
    }

    void WaterMaterialFresWave::Update(float dt)
    {
        // The phase grows by 3 radians per unit of dt and is not wrapped, because it is used
        // through sine and cosine, which repeat by themselves. One wave cycle takes about 2.09
        // units of dt.
        m_wavePhase += 3.0f * dt;
        m_scrollU += m_scrollSpeedU * dt;
        m_scrollV += m_scrollSpeedV * dt;
        // An offset of 1 is one full repeat of the texture, so taking it off leaves the picture
        // unchanged and keeps the number small: 0.95 plus a step of 0.1 becomes 0.05.
        if (m_scrollU > 1.0f)
            m_scrollU -= 1.0f;
        if (m_scrollV > 1.0f)
            m_scrollV -= 1.0f;
    }

    // Returns whether the requested mode is in force. Without programs the mode falls to 0, so a
    // request for reflection returns false. Mode 2 needs a reflection camera, and without one the
    // current mode stays. A number above 2 is stored as 2 but still answers false, so a caller
    // should read the mode back after a refusal.
    bool WaterMaterialFresWave::SetRenderMode(int mode)
    {
        if (mode == m_renderMode)
            return true;
        if (!(m_bits & kPrograms))
        {
            m_renderMode = 0;
            return mode == 0;
        }
        if (mode == 0 || mode == 1)
        {
            m_renderMode = mode;
            SelectPrograms();
            return true;
        }
        if (mode == 2 && m_reflectionCamera)
        {
            m_renderMode = 2;
            SelectPrograms();
            return true;
        }
        if (mode > 2)
            m_renderMode = 2;
        SelectPrograms();
        return false;
    }

    // Points the active programs at entries of the fetched arrays without adding references;
    // ReleasePrograms must therefore clear these pointers along with the arrays.
    void WaterMaterialFresWave::SelectPrograms()
    {
        const bool detail = (m_bits & kDetailOn) != 0;
        if (m_renderMode == 0 || m_renderMode < 0)
        {
            m_waveProgram = m_vertexPrograms[detail ? kVsWaveAnim : kVsWave];
            // Modes without reflection have no program for chunks outside the wave layout.
            // DrawPrograms puts such chunks on its list of leftovers, and DrawFixed draws them.
            m_noWaveProgram = nullptr;
            // Without the detail animation the wave program lights the water itself: its colour is drawn as it
            // is, with no pixel program reading it as a light direction.
            m_pixelProgram = detail ? m_pixelPrograms[kPsWaveAnim] : nullptr;
        }
        else
        {
            m_waveProgram = m_vertexPrograms[detail ? kVsWaveAnimRefl : kVsWaveRefl];
            m_noWaveProgram = m_vertexPrograms[detail ? kVsAnimRefl : kVsRefl];
            m_pixelProgram = m_pixelPrograms[detail ? kPsWaveAnimRefl : kPsWaveRefl];
        }
        // Registers differ between programs, so they are looked up again by name on each
        // selection. The time and the two tangent constants belong to the wave grid and are not
        // requested from the no-wave program; their registers stay -1 there.
        for (int c = 0; c < kConstantCount; ++c)
        {
            const PooledString name(kConstantNames[c]);
            m_waveConstants[c] = m_waveProgram ? m_waveProgram->FindRegisterIndex(name) : -1;
            const bool waveOnly = c == kTime || c == kTanU || c == kTanV;
            m_noWaveConstants[c] = m_noWaveProgram && !waveOnly ? m_noWaveProgram->FindRegisterIndex(name) : -1;
        }
    }

    void WaterMaterialFresWave::ReleasePrograms()
    {
        for (VertexProgram*& program : m_vertexPrograms)
        {
            if (program)
                program->Release();
            program = nullptr;
        }
        for (TextureCombiner*& program : m_pixelPrograms)
        {
            if (program)
                program->Release();
            program = nullptr;
        }
        // These are borrowed pointers into the arrays just released and would otherwise dangle.
        m_waveProgram = m_noWaveProgram = nullptr;
        m_pixelProgram = nullptr;
    }

    // Fetches the full set or none. The first missing program releases those already held and
    // returns false, and Setup then falls back to the fixed path. The vertex program manager is
    // used without a test, so the caller must have checked that the display has one.
    bool WaterMaterialFresWave::FetchPrograms(Display& display)
    {
        VertexProgramManager* vertexPrograms = display.GetVertexProgramManager();
        TextureCombinerManager* pixelPrograms = display.GetTextureCombinerManager();
        RenderKernel* kernel = m_manager ? m_manager->GetKernel() : nullptr;
        ReleasePrograms();
        VertexType* layout = m_setup ? m_setup->GetWaveLayout() : VertexType::Find("WaterPA2A4T");
        for (int i = 0; i < kVertexProgramCount; ++i)
        {
            int result = 0;
            VertexProgram* program = nullptr;
            const PooledString name(kVertexProgramNames[i]);
            // The plain wave program is asked for the wave-grid layout; the others find theirs by name.
            if (i == kVsWave)
                vertexPrograms->GetProgram(result, kernel, program, true, WaterDisplaySetup::kWaveLayout, layout, false,
                                           name, PooledString(""), nullptr, nullptr);
            else
                vertexPrograms->GetProgram(result, kernel, program, false, 0, nullptr, false, name, PooledString(""),
                                           nullptr, nullptr);
            if (!program)
            {
                Log::Print(WaterLog(), "water material %s: no vertex program \"%s\" (result %d): it draws without "
                           "programs", GetDecoratedName().Text(), name.Text(), result);
                ReleasePrograms();
                return false;
            }
            // A program compiled from its registered text before the wave grid's layout existed knows no layout;
            // the chunk draws through the program's layout, so the wave programs get the grid's.
            const bool waveProgram = i == kVsWave || i == kVsWaveAnim || i == kVsWaveRefl || i == kVsWaveAnimRefl;
            // A layout that the program already has is kept; just a wave program without one
            // receives the grid's layout.
            if (waveProgram && layout && !program->GetVertexType())
                program->SetVertexType(layout);
            m_vertexPrograms[i] = program;
        }
        for (int i = 0; i < kPixelProgramCount; ++i)
        {
            int result = 0;
            TextureCombiner* program = nullptr;
            const PooledString name(kPixelProgramNames[i]);
            // A display without a combiner manager takes the same route as a missing program: the
            // pointer stays null, the name is logged and the fetch fails.
            if (pixelPrograms)
                pixelPrograms->GetCombiner(result, kernel, program, name, nullptr);
            if (!program)
            {
                Log::Print(WaterLog(), "water material %s: no pixel program \"%s\" (result %d): it draws without "
                           "programs", GetDecoratedName().Text(), name.Text(), result);
                ReleasePrograms();
                return false;
            }
            m_pixelPrograms[i] = program;
        }
        return true;
    }

    // Makes one square work target with a single level and returns it with a reference for the
    // caller, or null after releasing a half-made one. With zeroed set, the texture has defined
    // contents before a pass has drawn into it.
    DisplayTexture* WaterMaterialFresWave::MakeTarget(Display& display, int format, bool zeroed)
    {
        DisplayTexture* target = display.CreateTexture();
        if (!target)
            return nullptr;
        TextureDescription d;
        d.size = {kTargetSize, kTargetSize};
        d.format = format;
        d.levels = 1;
        d.hint = 1;
        d.tileS = d.tileT = 2;
        // Drawn into through an off-screen surface (a framebuffer object on OpenGL) copied into the texture.
        d.renderTarget.kind = 1;
        d.renderTarget.pbuffer = 1;
        bool ok = target->Create(d);
        if (ok && zeroed)
        {
            PixelBuffer image;
            ok = image.Create(d.size, 0, PixelBuffer::kARGB, nullptr, 0) && image.GetData();
            if (ok)
            {
                // The size is taken from the pitch and not from the width, so rows with padding
                // are cleared in full. The upload then fills level 0 from this image.
                std::memset(image.GetData(), 0, size_t(image.GetPitch()) * size_t(kTargetSize));
                ok = target->Upload(0, kTexRGBA8888, image, 0);
            }
        }
        if (!ok)
        {
            target->Release();
            return nullptr;
        }
        return target;
    }

    bool WaterMaterialFresWave::Setup(int, const WaterManagerConfig& config, WaterFrameClock* clock,
                                      WaterTextureAnimation* animation, int renderMode)
    {
        // Clock and animation are stored as given, with no reference added here, so they must stay
        // alive for as long as the material draws with them. Either may be null, which rules out
        // the detail map below.
        m_clock = clock;
        m_bumpAnimation = animation;
        SetWaterColor(config.material.colour);
        SetAmbient(config.material.ambient);
        SetLightDir(config.material.lightDirection);
        SetLightColor(config.material.lightColour);
        m_bits = config.material.fresnel != 0 ? uint8_t(m_bits | kFresnel) : uint8_t(m_bits & ~kFresnel);
        SetRefractionIndex(config.material.refractionIndex);
        // Makes the stamp differ from the current frame counter, so the next PrepareFrame does its
        // work even if it already ran in this frame.
        m_frameStamp = -1;

        Display* display = GetDisplay();
        // A missing display reads as having no capabilities. kPrograms can thus be set here just
        // when a display exists, which is what permits the dereference in the block below.
        auto cap = [display](int n) { return display && display->HasCapability(n); };
        auto setBit = [this](uint8_t bit, bool on) { m_bits = on ? uint8_t(m_bits | bit) : uint8_t(m_bits & ~bit); };
        setBit(kFourthSet, cap(kCapCube) && HasSet(&WaterDisplaySetup::HasFourth));
        // The detail map needs the whole chain: a clock, at least one bump frame, both combiner
        // capabilities, and the stage sets for lighting the map and for applying it. If one of
        // them is missing, the water is drawn without bumps.
        const bool detail = clock && animation && animation->GetTextureCount() > 0 && cap(kCapDot3) &&
                            cap(kCapCombine4) && HasSet(&WaterDisplaySetup::HasBumpLight) &&
                            HasSet(&WaterDisplaySetup::HasDetail);
        setBit(kDetailPossible, detail);
        setBit(kInterpolate, HasSet(&WaterDisplaySetup::HasFrameBlend));
        setBit(kDetailOn, detail);
        setBit(kPrograms, cap(kCapVertexPrograms) && cap(kCapTextureCombiners));
        if (m_bits & kPrograms)
        {
            // A program that cannot be had leaves the material on the fixed path, and so does a display that
            // names the capabilities but makes no programs (the null display of the headless tools).
            if (!display->GetVertexProgramManager() || !FetchPrograms(*display))
                setBit(kPrograms, false);
        }

        if (display)
        {
            // Targets are created when needed and still absent, so a repeated Setup keeps those it
            // has. A failed target ends Setup with false before the render mode is applied.
            if ((m_bits & kInterpolate) && (m_bits & kDetailPossible) && !m_interpolationTarget)
            {
                m_interpolationTarget = MakeTarget(*display, 1, true);
                if (!m_interpolationTarget)
                    return false;
            }
            if ((m_bits & kDetailPossible) && !m_lightTarget)
            {
                m_lightTarget = MakeTarget(*display, 5, false);
                if (!m_lightTarget)
                    return false;
            }
            if (HasSet(&WaterDisplaySetup::HasOpacity) && !m_opacityTarget)
            {
                m_opacityTarget = MakeTarget(*display, 5, false);
                if (!m_opacityTarget)
                    return false;
            }
        }
        // Comes last because the choice of programs reads the program and detail bits settled
        // above, and because without programs SetRenderMode forces mode 0.
        SetRenderMode(renderMode);
        return true;
    }

    // ---- chunks ----

    GeometryChunk* WaterMaterialFresWave::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                      uint32_t indexCount, uint32_t, int32_t,
                                                      const ChunkCreateInfo* info)
    {
        return CreateChunkEx(vertexCount, primitiveCount, indexCount, info, true);
    }

    // Chooses the vertex format for a chunk. Wave vertices are made when the caller wants waves
    // and the programs are available, since the fixed path has no use for the wave attributes.
    // Other chunks get PackedVertexPNTT. The decision is made at creation, so a chunk keeps its
    // format if the program bit changes later.
    GeometryChunk* WaterMaterialFresWave::CreateChunkEx(uint32_t vertexCount, uint32_t primitiveCount,
                                                        uint32_t indexCount, const ChunkCreateInfo*, bool waves)
    {
        uint32_t flags = 0;
        GetMaterialPassFlags(0, nullptr, flags);
        if (waves && (m_bits & kPrograms))
        {
            VertexType* layout = m_setup ? m_setup->GetWaveLayout() : VertexType::Find("WaterPA2A4T");
            auto* chunk = new GeometryChunkTemplate<PackedVertexPA2A4T, GeometryChunkPacked>(
                vertexCount, primitiveCount, indexCount, 0, flags);
            if (layout)
                chunk->SetVertexType(layout);
            return chunk;
        }
        return new GeometryChunkTemplate<PackedVertexPNTT>(vertexCount, primitiveCount, indexCount, 0, flags);
    }

    void WaterMaterialFresWave::Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                       const Matrix4& matrix)
    {
        if (!display || !chunk)
            return;
        // Water with an alpha below 1 goes to the alpha cache, and an alpha of exactly 1 counts as
        // opaque. A chunk whose cache is missing is dropped without a message.
        if (m_alpha < 1.0f)
        {
            if (m_alphaCache)
                m_alphaCache->AddChunk(*display, view, this, chunk, lights, matrix);
        }
        else if (m_chunkCache)
            m_chunkCache->AddChunk(*display, view, this, chunk, lights, matrix);
    }

    void WaterMaterialFresWave::DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                          const Matrix4& matrix)
    {
        DrawChunks(display, view, &chunk, &lights, &matrix, 1);
    }

    // ---- per frame ----

    Texture* WaterMaterialFresWave::DetailTexture() const
    {
        if (!(m_bits & kDetailOn) || !m_bumpAnimation || !m_clock || m_bumpAnimation->GetTextureCount() == 0)
            return nullptr;
        // The clock is separate from the animation and may count past its frames, so the index is
        // clamped: with 16 textures a frame number of 20 gives the last one, 15. The texture is
        // returned without a reference.
        const int frame = std::clamp(m_clock->currentFrame, 0, m_bumpAnimation->GetTextureCount() - 1);
        return m_bumpAnimation->GetTexture(frame);
    }

    void WaterMaterialFresWave::PrepareFrame(float)
    {
        Display* display = GetDisplay();
        // Does its work once per display frame however many times it is called, since several
        // chunks or views may ask for it.
        if (!display || int32_t(display->GetFrameCounter()) == m_frameStamp)
            return;
        if ((m_bits & kDetailOn) && (m_bits & kInterpolate) && m_bumpAnimation && m_clock && m_interpolationTarget)
            InterpolationPass(*display);
        m_frameStamp = int32_t(display->GetFrameCounter());
        if (m_cubeTexture)
            m_cubeTexture->MarkUsed();
        // The opacity target is needed just where the fixed path or mode 0 draws. In a reflecting
        // mode the dirty flag is left set, so the pass is made up for when the mode returns to 0.
        // Otherwise it runs again when the colour, texture or amount has changed.
        if ((m_renderMode == 0 || !m_cubeTexture) && m_opacityDirty && m_opacityTexture && m_opacityTarget)
        {
            OpacityPass(*display);
            m_opacityDirty = 0;
        }
    }

    void WaterMaterialFresWave::InterpolationPass(Display& display)
    {
        const int count = m_bumpAnimation->GetTextureCount();
        if (count == 0 || !HasSet(&WaterDisplaySetup::HasFrameBlend))
            return;
        const int current = std::clamp(m_clock->currentFrame, 0, count - 1);
        // The frame after the last is the first, so the blend loops without a jump: with 16
        // frames, frame 15 mixes with frame 0.
        const int next = (current + 1) % count;
        TargetPass pass(display, m_interpolationTarget, false);
        m_bumpAnimation->GetTexture(current)->Bind(0);
        m_bumpAnimation->GetTexture(next)->Bind(1);
        // The fraction is the share of the next frame in the mix. At 0.25 the target holds a
        // quarter of the next frame and three quarters of the current one, in colour and in alpha.
        const float f = m_clock->fraction;
        display.SetTexEnvColour(1, Colour{f, f, f, f});
        display.ApplyTexEnv(m_setup->GetStage(WaterDisplaySetup::kFrameBlend0));
        display.ApplyTexEnv(m_setup->GetStage(WaterDisplaySetup::kFrameBlend1));
        pass.DrawQuad(Colour{1, 1, 1, 1});
        ResetWaterStages(display, 2);
    }

    void WaterMaterialFresWave::OpacityPass(Display& display)
    {
        if (!HasSet(&WaterDisplaySetup::HasOpacity))
            return;
        TargetPass pass(display, m_opacityTarget, false);
        // The same texture goes to both units because the first stage reads its alpha to work out
        // the weight, and the second reads its colour.
        m_opacityTexture->Bind(0);
        m_opacityTexture->Bind(1);
        // The first stage reads the alpha of this constant as the blend amount; the stage rows use
        // none of its colour components.
        const Colour amount{0, 0, 0, m_opacityAmount};
        display.SetTexEnvColour(0, amount);
        display.SetTexEnvColour(1, amount);
        display.ApplyTexEnv(m_setup->GetStage(WaterDisplaySetup::kOpacity0));
        display.ApplyTexEnv(m_setup->GetStage(WaterDisplaySetup::kOpacity1));
        // The water colour enters as the vertex colour. With a texture alpha of 0.5 and an amount
        // of 1 the weight is 0.5, so the target gets half texture colour and half water colour.
        // The alpha written is the water's own.
        pass.DrawQuad(WaterColour(m_waterColour));
        ResetWaterStages(display, 2);
    }

    void WaterMaterialFresWave::LightPass(Display& display, Texture* detail)
    {
        // DrawFixed must fill m_lightCache before calling this, because the direction and colour
        // are read from there and not passed in.
        if (!m_lightTarget || !HasSet(&WaterDisplaySetup::HasBumpLight))
            return;
        ++m_lightPasses;
        TargetPass pass(display, m_lightTarget, true);
        // The bump map: the blend of two frames when they are interpolated, else the current frame.
        if ((m_bits & kInterpolate) && m_interpolationTarget)
            m_interpolationTarget->Bind(0);
        else if (detail)
            detail->Bind(0);
        // Stage 1 only multiplies by the vertex colour; without an interpolation target it stays empty.
        if (m_interpolationTarget)
            m_interpolationTarget->Bind(1);
        // The cached direction points the way the light travels, while the dot product needs the
        // vector towards the light, so it is negated: light going along (0, 0, -1) becomes (0, 0,
        // 1) and gives 1 against a flat bump normal. The components can be negative, hence the
        // signed form of the constant.
        const Vector3& d = m_lightCache.direction;
        display.SetTexEnvSignedColour(0, Colour{-d.x, -d.y, -d.z, 0.0f});
        display.ApplyTexEnv(m_setup->GetStage(WaterDisplaySetup::kBumpLight0));
        display.ApplyTexEnv(m_setup->GetStage(WaterDisplaySetup::kBumpLight1));
        pass.DrawQuad(WaterColour(m_lightCache.colour));
        ResetWaterStages(display, 2);
    }

    // ---- drawing ----

    void WaterMaterialFresWave::DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks,
                                           const LightList* const* lights, const Matrix4* matrices, uint32_t count)
    {
        // Lighting, texturing and depth writing are remembered here and put back at the end. The
        // chunk, light and matrix arrays run in parallel with count entries each; a single chunk
        // or light list may be null, but the arrays themselves are indexed without a test.
        Display::DisplayContext* c = display.GetContext();
        const bool depthWrite = (c->flagsA & Display::DisplayContext::kDepthWrite) != 0;
        const bool lighting = (c->flagsB & Display::DisplayContext::kLighting) != 0;
        const bool texturing = c->texturing != 0;
        display.EnableDepthWriteCached(true);
        // Receives the indices of the chunks that DrawPrograms could not draw, so that each is
        // handled by one of the two paths and not by both.
        std::vector<uint32_t> left;
        if (m_bits & kPrograms)
        {
            Matrix4 viewMatrix;
            if (const ViewContext* context = ViewContextOf(view))
                viewMatrix = context->GetViewMatrix();
            DrawPrograms(display, viewMatrix, chunks, lights, matrices, count, left);
        }
        if (!(m_bits & kPrograms))
            DrawFixed(display, view, chunks, lights, matrices, count);
        else if (!left.empty())
        {
            // The chunks the programs left, in their order.
            std::vector<GeometryChunk*> restChunks;
            std::vector<const LightList*> restLights;
            std::vector<Matrix4> restMatrices;
            for (uint32_t i : left)
            {
                restChunks.push_back(chunks[i]);
                restLights.push_back(lights[i]);
                restMatrices.push_back(matrices[i]);
            }
            DrawFixed(display, view, restChunks.data(), restLights.data(), restMatrices.data(), uint32_t(left.size()));
        }
        // Both paths leave unit 0 to be cleaned up here, after clearing the higher units
        // themselves. Culling is not remembered at the start: it is set to mode 1 whatever it was
        // before.
        display.UnbindTexture(0);
        display.ResetTexEnv(0);
        display.ResetTextureMatrix(0);
        display.EnableTextureCached(texturing);
        display.EnableLightingCached(lighting);
        display.SetCullModeCached(1);
        display.EnableDepthWriteCached(depthWrite);
    }

    void WaterMaterialFresWave::DrawPrograms(Display& display, const Matrix4& view, GeometryChunk* const* chunks,
                                             const LightList* const* lights, const Matrix4* matrices, uint32_t count,
                                             std::vector<uint32_t>& left)
    {
        // A reflection needs the cube texture even in the mode that draws from the reflection
        // camera. Without it, chunks outside the wave layout are left for the fixed path.
        const bool reflection = m_renderMode != 0 && m_cubeTexture;
        bool anyWave = false;
        for (uint32_t i = 0; i < count && !anyWave; ++i)
            anyWave = chunks[i] && chunks[i]->GetLayout() == WaterDisplaySetup::kWaveLayout;
        // With no reflection and no wave chunk there is nothing a program could draw, so the whole
        // batch is passed on before any texture is bound.
        if (!reflection && !anyWave)
        {
            for (uint32_t i = 0; i < count; ++i)
                left.push_back(i);
            return;
        }
        // Cube space: the reflection camera's mirror, or the cube texture turned from the z-up world.
        Matrix4 cube, camera;
        const bool mirrored = m_renderMode != 1 && m_reflectionCamera;
        if (mirrored)
        {
            // Maps (x, y, z) to (-z, -y, -x), so (1, 0, 0) becomes (0, 0, -1). It is combined with
            // the matrix of the reflection camera, while the other branch uses the view's own
            // rotation.
            const float p[16] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
            std::copy(p, p + 16, cube.m);
            camera = m_reflectionCamera->GetTextureMatrix();
        }
        else
        {
            // Keeps x and exchanges y and z with one sign turned, which moves the z-up world onto
            // the axes of the cube texture.
            const float p[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
            std::copy(p, p + 16, cube.m);
            // Copies the view's rotation transposed, which is its inverse and leads from view
            // space back to the world. The translation is left out because a cube map is looked up
            // by direction.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    camera.At(r, c) = view.At(c, r);
        }
        // Stage 3 holds the reflection only while one is drawn: in mode 0 the plain wave program runs with no pixel
        // program, and the fixed stages would multiply its lit colour by whatever is enabled there.
        Texture* reflectionTexture = nullptr;
        if (reflection && mirrored)
            reflectionTexture = m_reflectionCamera->GetTexture();
        else if (reflection)
        {
            // The added reference matches the one that the camera's GetTexture returns, so the
            // single Release at the end fits both branches.
            reflectionTexture = m_cubeTexture;
            reflectionTexture->AddRef();
        }
        if (reflectionTexture)
            reflectionTexture->Bind(3);
        Texture* detail = DetailTexture();
        for (uint32_t i = 0; i < count; ++i)
        {
            GeometryChunkSingleStream* single = chunks[i] ? chunks[i]->AsSingleStream() : nullptr;
            const bool wave = chunks[i] && chunks[i]->GetLayout() == WaterDisplaySetup::kWaveLayout;
            // Wave chunks use the wave program, others the no-wave program while reflecting. If
            // there is none, or the chunk is not single-stream, its index goes to the leftovers.
            VertexProgram* program = wave ? m_waveProgram : reflection ? m_noWaveProgram : nullptr;
            if (!single || !program)
            {
                left.push_back(i);
                continue;
            }
            // The blended bump map is preferred over the single frame. Without a detail texture
            // nothing is bound to unit 0 here.
            if ((m_bits & kInterpolate) && m_interpolationTarget && detail)
                m_interpolationTarget->Bind(0);
            else if (detail)
                detail->Bind(0);
            display.SetWorldMatrix(matrices[i]);
            SetProgramConstants(program, m_pixelProgram, display, view, lights[i], matrices[i], cube, camera, wave);
            if (m_pixelProgram)
                m_pixelProgram->Begin();
            else
                display.EnableTextureCached(false);  // the lit colour as it is, through no texture stage
            // The draw enables the vertex program around the chunk and disables it after.
            single->GetVertexTypeFor(display);
            single->Draw(display, program, true);
            if (m_pixelProgram)
                m_pixelProgram->End();
        }
        // Units 3 to 1 are cleared here so that the fixed path, which may draw the leftovers next,
        // starts with them empty. DrawChunks clears unit 0.
        for (int unit = 3; unit >= 1; --unit)
            display.UnbindTexture(unit);
        if (reflectionTexture)
            reflectionTexture->Release();
    }

    void WaterMaterialFresWave::SetProgramConstants(VertexProgram* vertexProgram, TextureCombiner* pixelProgram,
                                                    Display& display, const Matrix4& view, const LightList* lights,
                                                    const Matrix4& modelView, const Matrix4& cube,
                                                    const Matrix4& camera, bool wave)
    {
        if (!vertexProgram)
            return;
        // These helpers ignore a constant without a register and a missing pixel program. The code
        // below can thus state values for the various programs in one place without asking which
        // one is active.
        auto set = [&](int constant, float x, float y, float z, float w) {
            const int index = GetConstantIndex(wave, constant);
            const float v[4] = {x, y, z, w};
            if (index >= 0)
                vertexProgram->SetLocalParameter(index, v);
        };
        auto setRows = [&](int constant, const Matrix4& m) {
            const int index = GetConstantIndex(wave, constant);
            for (int r = 0; index >= 0 && r < 3; ++r)
            {
                // Each matrix row fills one register, so the constant takes three in a row
                // starting at its index. The fourth component is 0, which drops the translation
                // and leaves a transform for directions.
                const float v[4] = {m.At(r, 0), m.At(r, 1), m.At(r, 2), 0.0f};
                vertexProgram->SetLocalParameter(index + r, v);
            }
        };
        auto setRegister = [&](int index, const Vector4& v) {
            const float value[4] = {v.x, v.y, v.z, v.w};
            if (pixelProgram)
                pixelProgram->SetRegister(index, value);
        };
        // 1. Local space into cube space.
        Matrix4 toCube = cube;
        toCube.MultiplyInPlace(camera);
        toCube.MultiplyInPlace(modelView);
        // 2. The light.
        const DisplayLight* light = lights && lights->Size() > 0 ? *lights->begin() : nullptr;
        // The material's own light is the fallback. If the chunk has lights, the first in its list
        // replaces it and further ones are ignored; the scene's ambient is then added to the
        // light's ambient.
        Vector4 colour = m_lightColour, ambient = m_ambient;
        Vector3 direction = m_lightDirection;
        if (light)
        {
            colour = WaterVector(light->diffuse);
            const Colour& global = display.GetContext()->ambient;
            ambient = Vector4(global.r + light->ambient.r, global.g + light->ambient.g, global.b + light->ambient.b, 0);
            direction = light->direction;
        }
        else
            ambient.w = 0.0f;
        // The direction goes from world to view space and from there into the chunk's local space,
        // so the vertex program can use it with untransformed vertices.
        const Vector3 local = RotateIntoLocal(modelView, RotateByView(view, direction));
        set(kLightDir, local.x, local.y, local.z, 0.0f);
        // 3. The eye in local space: R^T (-t).
        const bool detail = (m_bits & kDetailOn) != 0;
        Vector3 eye;
        // The eye is the origin of view space. For an unrotated chunk translated by (0, 0, -10) it
        // lies at (0, 0, 10) in the chunk's space.
        if (detail || m_renderMode != 0)
            eye = RotateIntoLocal(modelView, Vector3(-modelView.m[12], -modelView.m[13], -modelView.m[14]));
        // 4. The waves.
        if (wave)
        {
            const float s = std::sin(m_wavePhase), c = std::cos(m_wavePhase);
            set(kTime, s, c, s, c);
            set(kTanU, m_gridSpacing, 0, 0, 0);
            set(kTanV, 0, m_gridSpacing, 0, 0);
        }
        // 5. Colours.
        if (detail)
        {
            set(kScroll, m_scrollU, m_scrollV, 0, 0);
            // With the detail map the pixel program does the lighting, so water colour, ambient
            // and light colour go into its registers 0 to 2 and not into the vertex program.
            setRegister(0, m_waterColour);
            setRegister(1, ambient);
            setRegister(2, colour);
        }
        else
        {
            set(kLightColor, colour.x, colour.y, colour.z, colour.w);
            set(kAmbColor, ambient.x, ambient.y, ambient.z, ambient.w);
            // The plain reflecting programs still take the water colour from pixel register 0. In
            // mode 0 without detail there is no pixel program, so the colour has to travel as a
            // vertex constant.
            if (m_renderMode != 0)
                setRegister(0, m_waterColour);
            else
                set(kWaterColor, m_waterColour.x, m_waterColour.y, m_waterColour.z, m_waterColour.w);
        }
        // 6. Reflection.
        if (m_renderMode != 0)
        {
            // The program receives the reciprocal: a normal scale of 2 is sent as 0.5. A scale of
            // 0 is replaced by 1 to avoid dividing by zero.
            const float k = m_normalScale != 0.0f ? 1.0f / m_normalScale : 1.0f;
            set(kScale, k, k, 1, 1);
            setRows(kLocalToCube, toCube);
            setRows(kEyeToCube, toCube);
            set(kLocCamPos, eye.x, eye.y, eye.z, 1);
            set(kRefract, 1, 1, m_underWater ? -1.0f : 1.0f, 1);
            set(kFresTerm, m_fresnelR0, 1.0f - m_fresnelR0, 0, 0);
        }
        // 7. Fog.
        if (m_fog)
            set(kFog, m_fogStart, m_fogEnd > m_fogStart ? 1.0f / (m_fogEnd - m_fogStart) : 0.0f, 0, 1);
        else
            set(kFog, 0, 0, 0, 1);
        // The fog colour is sent even when fog is off; the fog constant then carries zeros for the
        // range.
        setRegister(3, m_fogColour);
    }

    // Draws without programs, in one of two ways. With a detail texture and its stages, the lit
    // bump map is rendered once and applied to the whole batch. Otherwise each chunk is lit by the
    // ordinary vertex lighting, with the opacity target as an optional texture.
    void WaterMaterialFresWave::DrawFixed(Display& display, Layer* view, GeometryChunk* const* chunks,
                                          const LightList* const* lights, const Matrix4* matrices, uint32_t count)
    {
        if (count == 0)
            return;
        Matrix4 viewMatrix;
        const ViewContext* context = ViewContextOf(view);
        if (context)
            viewMatrix = context->GetViewMatrix();
        Texture* detail = DetailTexture();
        if (detail && m_setup && HasSet(&WaterDisplaySetup::HasDetail))
        {
            // Both units scroll by the same offset so that the opacity target and the lit bump map
            // move together.
            display.SetTextureMatrix(0, ScrollMatrix(m_scrollU, m_scrollV));
            display.SetTextureMatrix(1, ScrollMatrix(m_scrollU, m_scrollV));
            // The light of the first chunk lights the whole batch.
            const DisplayLight* light = lights[0] && lights[0]->Size() > 0 ? *lights[0]->begin() : nullptr;
            Vector4 colour = m_lightColour, ambient = m_ambient;
            Vector3 direction = m_lightDirection;
            if (light)
            {
                colour = WaterVector(light->diffuse);
                const Colour& global = display.GetContext()->ambient;
                ambient = Vector4(global.r + light->ambient.r, global.g + light->ambient.g,
                                  global.b + light->ambient.b, global.a + light->ambient.a);
                direction = light->direction;
            }
            // One lit bump map serves the whole batch, so the direction is brought into the local
            // space of the first chunk. Chunks in the batch that are turned differently still use
            // this result.
            const Vector3 local = RotateIntoLocal(matrices[0], RotateByView(viewMatrix, direction));
            const int32_t frame = int32_t(display.GetFrameCounter());
            // Batches in the same frame with nearly the same light reuse the target. A new frame
            // forces a pass even under a constant light, because the bump frame or its blend may
            // have moved on.
            if (LightDiffers(colour, m_lightCache.colour) || LightDiffers(ambient, m_lightCache.ambient) ||
                LightDiffers(local, m_lightCache.direction) || m_lightCache.frame != frame)
            {
                // LightPass reads these fields, so they have to be written before the call.
                m_lightCache.colour = colour;
                m_lightCache.ambient = ambient;
                m_lightCache.direction = local;
                m_lightCache.frame = frame;
                LightPass(display, detail);
            }
            // These states are set after the light pass because the end of that pass restores the
            // lighting and texturing it found when it began.
            display.EnableLightingCached(false);
            display.EnableTextureCached(true);
            // A stage without a texture is skipped on OpenGL: without the opacity target the first stage, which
            // only takes the constant water colour, runs over the light target.
            if (m_opacityTarget)
                m_opacityTarget->Bind(0);
            else if (m_lightTarget)
                m_lightTarget->Bind(0);
            if (m_lightTarget)
                m_lightTarget->Bind(1);
            // Selects the first stage: the opacity target if there is an opacity texture, else the
            // constant water colour, which is supplied just for that case.
            const bool opacity = m_opacityTexture && m_opacityTarget;
            if (!opacity)
                display.SetTexEnvColour(0, WaterColour(m_waterColour));
            display.ApplyTexEnv(m_setup->GetStage(opacity ? WaterDisplaySetup::kDetailOpacity0
                                                           : WaterDisplaySetup::kDetailPlain0));
            // The second stage takes its alpha from this constant, so the water colour's w is what
            // reaches the blending, whichever first stage was chosen.
            display.SetTexEnvColour(1, WaterColour(m_waterColour));
            display.ApplyTexEnv(m_setup->GetStage(WaterDisplaySetup::kDetail1));
            for (uint32_t i = 0; i < count; ++i)
            {
                GeometryChunkSingleStream* single = chunks[i] ? chunks[i]->AsSingleStream() : nullptr;
                if (!single)
                    continue;
                display.SetWorldMatrix(matrices[i]);
                single->GetVertexTypeFor(display);
                single->Draw(display, nullptr, true);
            }
            display.UnbindTexture(1);
            display.ResetTexEnv(1);
            display.ResetTextureMatrix(1);
            return;
        }

        const bool opacity = m_opacityTexture && m_opacityTarget;
        // With the opacity target the material is white, since the water colour is already in the
        // texture and would be multiplied in twice. The diffuse alpha still carries the water's w.
        m_colours.ambient = opacity ? Colour{1, 1, 1, 1} : WaterColour(m_waterColour);
        m_colours.diffuse = opacity ? Colour{1, 1, 1, m_waterColour.w} : WaterColour(m_waterColour);
        if (opacity)
        {
            display.EnableTextureCached(true);
            m_opacityTarget->Bind(0);
            display.SetTextureMatrix(0, ScrollMatrix(m_scrollU, m_scrollV));
        }
        else
            display.EnableTextureCached(false);
        for (uint32_t i = 0; i < count; ++i)
        {
            GeometryChunkSingleStream* single = chunks[i] ? chunks[i]->AsSingleStream() : nullptr;
            if (!single)
                continue;
            const DisplayLight* light = lights[i] && lights[i]->Size() > 0 ? *lights[i]->begin() : nullptr;
            display.SetWorldMatrix(matrices[i]);
            // SetupLighting is used for chunks that have a light; the others are drawn with
            // lighting off. The choice is made anew for each chunk, so one unlit chunk does not
            // affect the next.
            if (light)
                SetupLighting(display, context ? &viewMatrix : nullptr, chunks[i], nullptr, lights[i],
                              m_colours.diffuse.a, false);
            else
                display.EnableLightingCached(false);
            // Set again after the lighting setup, which is handed the view matrix, so that the
            // draw uses the chunk's own matrix whatever that call left in place.
            display.SetWorldMatrix(matrices[i]);
            single->GetVertexTypeFor(display);
            single->Draw(display, nullptr, true);
        }
    }
}

namespace Qov
{
    WaterMaterialFresWavePlugin::~WaterMaterialFresWavePlugin()
    {
        if (m_setup)
            m_setup->Release();
    }

    // Fetches the setup from the kernel's caches, with a function that makes it for the kernel's
    // display, and keeps it in m_setup. Without a kernel or display the result is null, and the
    // material is then created without stage sets.
    WaterDisplaySetup* WaterMaterialFresWavePlugin::PrepareDisplay(RenderKernel* kernel)
    {
        if (!kernel || !kernel->GetDisplay())
            return nullptr;
        HoldKernelCache(kernel, m_setup, [kernel] { return new WaterDisplaySetup(kernel->GetDisplay()); });
        return m_setup;
    }

    Material* WaterMaterialFresWavePlugin::CreateMaterial(MaterialManager* manager, RenderKernel* kernel)
    {
        // The material adds its own reference to the setup, so it can outlive the plugin. It still
        // needs Setup with a configuration before it draws with programs or detail.
        auto* material = new WaterMaterialFresWave(manager, kernel, PrepareDisplay(kernel));
        material->SetFactory(this);
        return material;
    }

    namespace PluginRegistration
    {
        void RegisterWaterMaterialFresWave(const PluginEntry& entry)
        {
            // The static makes the factory once, on the first call, and keeps it for the life of
            // the process. Registering the built-in programs here makes them known before a
            // material asks for them by name in FetchPrograms.
            static auto* const factory = NewPluginFactory<WaterMaterialFresWavePlugin>(entry);
            (void)factory;
            RegisterBuiltinWaterPrograms();
        }
    }
}
