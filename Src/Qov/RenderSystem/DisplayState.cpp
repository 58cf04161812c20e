// The display's cached render state: the device-order state operations (empty in the base), the cached setters
// that skip redundant device calls, the reset that pushes the whole state, and the predefined vertex layouts.
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/DisplayLight.h"

#include <cstring>

namespace Qov
{
    // With these empty bodies the cached setters and ResetState still work on a plain Display: the
    // context record is updated and nothing reaches a device.
    void Display::SetWireframe(bool) {}
    void Display::SetViewport(const DisplayRect&) {}
    void Display::SetScissor(const DisplayRect&) {}
    void Display::EnableScissor(bool) {}
    void Display::SetClearColour(const Colour&) {}
    void Display::SetClearDepth(float) {}
    void Display::SetClearStencil(int32_t) {}
    // In the calls below the first argument selects the mask: 1 for the colour channels, with four
    // bits, and 2 for depth writes, with 0 or 1.
    void Display::SetWriteMask(int, uint32_t) {}
    void Display::SetDepthFunc(int) {}
    void Display::EnableDepthTest(bool) {}
    void Display::EnableDepthClamp(bool) {}
    // The base reports that it has no stencil, so EnableStencilTestCached never records the test
    // as on unless a derived display returns true.
    bool Display::EnableStencil(bool, bool) { return false; }
    void Display::SetStencilWriteMask(int, uint32_t) {}
    void Display::SetStencilFunc(int, int, int32_t, uint32_t) {}
    void Display::SetStencilOp(int, int, int, int) {}
    void Display::SetStencil(int, int, int32_t, uint32_t, int, int, int) {}
    void Display::EnableMultiSample(bool) {}
    void Display::SetCullMode(int) {}
    void Display::SetBlendFunc(int, int) {}
    void Display::SetBlendEquation(int) {}
    void Display::EnableAlphaTest(bool) {}
    void Display::SetAlphaFunc(int, float) {}
    void Display::EnableBlend(bool) {}
    void Display::EnableLighting(bool) {}
    void Display::SetFogMode(int) {}
    void Display::SetFogDensity(float) {}
    void Display::SetFogRange(float, float) {}
    void Display::SetFogColour(const Colour&) {}
    void Display::SetColourMaterial(int) {}
    void Display::EnableVertexWeighting(bool) {}
    void Display::EnableTexture(bool) {}
    void Display::SetProjectedTexturing(bool, bool) {}
    void Display::SetMaterial(const DisplayMaterial&) {}
    void Display::EnableLight(int, bool) {}
    void Display::LoadMatrix(const Matrix4&) {}
    void Display::SetLight(int, const DisplayLight*) {}
    void Display::SetAmbientLight(const Colour&) {}
    void Display::SetPolygonOffset(float, float) {}
    void Display::EnablePolygonOffset(int, bool) {}
    void Display::InitTextureFormats(const Options*) {}
    void Display::SetTexCoordGen(int, int, int) {}

    void DisplayLight::BatchCalculateDiffuse(Display*, uint32_t, uint32_t, const Vector3*, uint32_t, const Vector3*,
                                             uint32_t, uint32_t*, const Material*)
    {
    }

    namespace
    {
        // The bit operations promote to int, hence the cast back. Flags 5 with bit 4 switched off
        // become 1; other bits are untouched.
        void SetBit(uint8_t& flags, uint8_t bit, bool on)
        {
            flags = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
        }
    }

    // Shows the pattern of the cached setters: compare with the context, call the device
    // operation, then record the value. Calling SetWireframe directly would leave the record
    // behind, and a later cached call could be dropped as a repeat although the device holds
    // something else.
    void Display::SetWireframeCached(bool on)
    {
        if (((m_context->flagsA & DisplayContext::kWireframe) != 0) == on)
            return;
        SetWireframe(on);
        SetBit(m_context->flagsA, DisplayContext::kWireframe, on);
    }

    // Depth writing goes through the shared SetWriteMask but is recorded as a flag bit, while the
    // colour mask has a field of its own.
    void Display::EnableDepthWriteCached(bool on)
    {
        if (((m_context->flagsA & DisplayContext::kDepthWrite) != 0) == on)
            return;
        SetWriteMask(2, on ? 1 : 0);
        SetBit(m_context->flagsA, DisplayContext::kDepthWrite, on);
    }

    void Display::EnableDepthTestCached(bool on)
    {
        if (((m_context->flagsA & DisplayContext::kDepthTest) != 0) == on)
            return;
        EnableDepthTest(on);
        SetBit(m_context->flagsA, DisplayContext::kDepthTest, on);
    }

    void Display::EnableBlendCached(bool on)
    {
        if (((m_context->flagsA & DisplayContext::kBlend) != 0) == on)
            return;
        EnableBlend(on);
        SetBit(m_context->flagsA, DisplayContext::kBlend, on);
    }

    // The lighting bit lives in flagsB, unlike the switches above, so the test and the update must
    // both use that byte.
    void Display::EnableLightingCached(bool on)
    {
        if (((m_context->flagsB & DisplayContext::kLighting) != 0) == on)
            return;
        EnableLighting(on);
        SetBit(m_context->flagsB, DisplayContext::kLighting, on);
    }

    // Both factors travel in one device call, so a change in either one sends the pair again.
    void Display::SetBlendFuncCached(int source, int destination)
    {
        if (m_context->blendSource == source && m_context->blendDestination == destination)
            return;
        SetBlendFunc(source, destination);
        m_context->blendSource = source;
        m_context->blendDestination = destination;
    }

    // Answers from the record without asking the device, so it is right only while blend changes
    // go through SetBlendFuncCached or ResetState.
    void Display::GetBlendFuncCached(int& source, int& destination) const
    {
        source = m_context->blendSource;
        destination = m_context->blendDestination;
    }

    void Display::SetScissorCached(const DisplayRect& rectangle)
    {
        if (m_context->scissor == rectangle)
            return;
        SetScissor(rectangle);
        m_context->scissor = rectangle;
    }

    void Display::SetFogModeCached(int mode)
    {
        if (m_context->fogMode == mode)
            return;
        SetFogMode(mode);
        m_context->fogMode = mode;
    }

    void Display::SetCullModeCached(int mode)
    {
        if (m_context->cullMode == mode)
            return;
        // Mirroring reverses the winding of triangles, so modes 1 and 2 change places on the way
        // to the device and other values pass unchanged. The record keeps the caller's mode: a
        // mirrored request for 1 sends 2 and stores 1, so repeating the request is still
        // recognised.
        int sent = mode;
        if (m_mirrored)
            sent = mode == 1 ? 2 : mode == 2 ? 1 : mode;
        SetCullMode(sent);
        m_context->cullMode = mode;
    }

    void Display::EnableStencilTestCached(bool on, bool twoSided)
    {
        using C = DisplayContext;
        // Two-sided means nothing while the test is off. Folding it to false makes off with
        // twoSided equal to plain off, so the comparison below sees no false difference.
        twoSided = on && twoSided;
        const bool wasOn = (m_context->flagsA & C::kStencilTest) != 0;
        const bool wasTwoSided = (m_context->flagsA & C::kTwoSidedStencil) != 0;
        if (wasOn == on && wasTwoSided == twoSided)
            return;
        // A display without a stencil buffer refuses: the record keeps saying the test is off.
        if (!EnableStencil(on, twoSided) && on)
            return;
        // Reached when the device accepted, or when the test is being switched off; switching off
        // is recorded whatever EnableStencil returned.
        SetBit(m_context->flagsA, C::kStencilTest, on);
        SetBit(m_context->flagsA, C::kTwoSidedStencil, twoSided);
    }

    void Display::SetStencilStateCached(int face, int function, int32_t reference, uint32_t mask, int fail,
                                        int depthFail, int pass)
    {
        // Face 0 is the front; any other value selects the back record.
        DisplayContext::StencilFace& f = face == 0 ? m_context->front : m_context->back;
        // The six values go to the device together, so a change in one resends them all. The write
        // mask is not among them; it has its own setter below.
        if (f.function == function && f.reference == reference && f.mask == mask && f.fail == fail &&
            f.depthFail == depthFail && f.pass == pass)
            return;
        SetStencil(face, function, reference, mask, fail, depthFail, pass);
        f.function = function;
        f.reference = reference;
        f.mask = mask;
        f.fail = fail;
        f.depthFail = depthFail;
        f.pass = pass;
    }

    void Display::SetStencilWriteMaskCached(int face, uint32_t mask)
    {
        DisplayContext::StencilFace& f = face == 0 ? m_context->front : m_context->back;
        if (f.writeMask == mask)
            return;
        SetStencilWriteMask(face, mask);
        f.writeMask = mask;
    }

    void Display::EnableScissorCached(bool on)
    {
        if ((m_context->scissorTest != 0) == on)
            return;
        EnableScissor(on);
        m_context->scissorTest = on;
    }

    void Display::SetColourMaskCached(uint32_t mask)
    {
        // Only four channel bits count. Trimming first lets 0xFF match a recorded 15 instead of
        // causing a needless call.
        mask &= 15u;
        if (m_context->colourWriteMask == mask)
            return;
        SetWriteMask(1, mask);
        m_context->colourWriteMask = mask;
    }

    void Display::SetDepthFuncCached(int function)
    {
        if (m_context->depthFunction == function)
            return;
        SetDepthFunc(function);
        m_context->depthFunction = function;
    }

    void Display::EnableDepthClampCached(bool on)
    {
        if (((m_context->flagsA & DisplayContext::kDepthClamp) != 0) == on)
            return;
        EnableDepthClamp(on);
        SetBit(m_context->flagsA, DisplayContext::kDepthClamp, on);
    }

    void Display::EnableAlphaTestCached(bool on)
    {
        if (((m_context->flagsA & DisplayContext::kAlphaTest) != 0) == on)
            return;
        EnableAlphaTest(on);
        SetBit(m_context->flagsA, DisplayContext::kAlphaTest, on);
    }

    bool Display::IsTextureEnabled() const { return m_context->texturing != 0; }

    void Display::EnableTextureCached(bool on)
    {
        if ((m_context->texturing != 0) == on)
            return;
        // While texturing is disallowed the request is only recorded. AllowTexturing reads that
        // record when it lifts the ban, so the last request takes effect then.
        if (m_texturingAllowed)
            EnableTexture(on);
        m_context->texturing = on;
    }

    bool Display::IsTexturingAllowed() const { return m_texturingAllowed != 0; }

    // A master switch over EnableTextureCached. It leaves the context's texturing record alone, so
    // disallowing and allowing again brings back whatever was requested last, including requests
    // made in between.
    void Display::AllowTexturing(bool on)
    {
        if ((m_texturingAllowed != 0) == on)
            return;
        m_texturingAllowed = on;
        // The device gets texturing only if it is both allowed and requested.
        EnableTexture(on && m_context->texturing);
    }

    void Display::SetTexGenCached(bool on, bool blended)
    {
        if ((m_context->projectedTexturing != 0) == on)
            return;
        SetProjectedTexturing(on, blended);
        m_context->projectedTexturing = on;
    }

    void Display::SetMaterialCached(const DisplayMaterial& material)
    {
        // The comparison walks the material as 17 consecutive floats starting at ambient.r.
        // DisplayMaterial must keep that layout: a field added beyond the seventeenth float would
        // not be compared, and a change in it alone would be dropped.
        const float* a = &m_context->material.ambient.r;
        const float* b = &material.ambient.r;
        bool same = true;
        for (int i = 0; i < 17 && same; ++i)
            same = a[i] == b[i];
        if (same)
            return;
        SetMaterial(material);
        m_context->material = material;
    }

    // Switches off the recorded lights from first upwards, then loads the matrix. Lights already
    // off cost no device call.
    void Display::DisableLightsFrom(int first, const Matrix4& matrix)
    {
        // A negative first leaves the lights as they are. The second bound matters because the
        // switch array is sized in ResetState and need not match the present light count.
        if (first >= 0)
            for (int i = first; i < m_lightCount && i < m_context->lightSwitchCount; ++i)
                if (m_context->lightSwitches[i])
                {
                    EnableLight(i, false);
                    m_context->lightSwitches[i] = 0;
                }
        // Loaded in every case, even when no light was touched.
        LoadMatrix(matrix);
    }

    // Pushes a whole context to the device. A null context means the current one. firstTime also
    // creates the vertex types, texture formats and program managers and implies the defaults;
    // setDefaults rewrites the record's defaults first; with neither, the record is sent as it
    // stands, which restores known state on a device that has lost it. The steps must keep this
    // order, since the pushes read the fields that the defaults block has just written.
    bool Display::ResetState(DisplayContext* context, bool firstTime, bool setDefaults, const Options* options)
    {
        if (!context)
            context = m_context;
        DisplayContext& c = *context;
        if (firstTime)
        {
            // CreateVertexType releases a type already in the slot, so a second first-time reset
            // replaces the types instead of piling them up.
            for (int layout = 0; layout < VertexType::kPredefinedCount; ++layout)
                CreateVertexType(layout);
            InitTextureFormats(options);
            // The program managers, for a driver that offers the programs.
            if (m_vertexProgramsAvailable && !m_vertexProgramManager)
                m_vertexProgramManager = new VertexProgramManager(this);
            // Like the vertex program manager, it is made only if none exists, so a repeated
            // first-time reset keeps the present one.
            if (m_textureCombinersAvailable && !m_textureCombinerManager)
                m_textureCombinerManager = new TextureCombinerManager(this);
            if (options && options->Has("SwapAtStart"))
                m_swapAtStart = 1;
        }
        if (firstTime || setDefaults)
        {
            // The context owns this array. It is rebuilt because the light count may differ from
            // the one it was made for; the old pointer must be valid or null.
            delete[] c.lightSwitches;
            c.lightSwitchCount = m_lightCount > 0 ? m_lightCount : 0;
            // The trailing parentheses zero the array, so all lights start off. With no lights the
            // pointer is null and the count 0, which keeps the loops over it empty.
            c.lightSwitches = c.lightSwitchCount ? new uint8_t[c.lightSwitchCount]() : nullptr;
            // Kind 4 matches none of the projection branches below, so no projection is sent after
            // a reset to defaults.
            c.projectionKind = 4;
            c.cullMode = 1;
            c.clearColour = {0, 0, 0, 0};
            c.clearDepth = 1.0f;
            c.clearStencil = 0;
            c.scissorTest = 1;
            c.texturing = 1;
            c.projectedTexturing = 0;
            c.blendSource = 1;
            c.blendDestination = 0;
            c.blendEquation = 0;
            c.colourWriteMask = 15;
            // Sets the depth test and clears three bits; the wireframe, depth write and stencil
            // bits keep their recorded values and are pushed that way below.
            c.flagsA = static_cast<uint8_t>((c.flagsA | DisplayContext::kDepthTest) &
                                            ~(DisplayContext::kAlphaTest | DisplayContext::kDepthClamp |
                                              DisplayContext::kBlend));
            c.flagsB &= static_cast<uint8_t>(~DisplayContext::kLighting);
            // Multisampling defaults to on, but only where the context is marked as having it.
            if (c.flagsB & DisplayContext::kMultiSampleAvailable)
                c.flagsB |= DisplayContext::kMultiSampleOn;
            c.ambient = {1, 1, 1, 1};
            c.texGenMode = 0;
            c.texGenCount = 2;
            std::memset(c.polygonOffset, 0, sizeof c.polygonOffset);
            c.polygonOffsetFactor = 0;
            c.polygonOffsetUnits = 0;
            c.alphaReference = 0;
            c.alphaFunction = 7;
            c.depthFunction = 2;
            // Both faces return to the values a new StencilFace starts with, write mask included.
            c.front = DisplayContext::StencilFace();
            c.back = DisplayContext::StencilFace();
        }
        // From here on the plain operations are used, not the cached ones. The device may hold
        // anything at this point, and a cached setter would skip each value that merely equals the
        // record.
        SetWriteMask(1, c.colourWriteMask);
        SetBlendEquation(c.blendEquation);
        EnableDepthTest((c.flagsA & DisplayContext::kDepthTest) != 0);
        SetDepthFunc(c.depthFunction);
        EnableScissor(c.scissorTest != 0);
        SetCullMode(c.cullMode);
        EnableAlphaTest((c.flagsA & DisplayContext::kAlphaTest) != 0);
        SetAlphaFunc(c.alphaFunction, c.alphaReference);
        EnableBlend((c.flagsA & DisplayContext::kBlend) != 0);
        SetBlendFunc(c.blendSource, c.blendDestination);
        EnableLighting((c.flagsB & DisplayContext::kLighting) != 0);
        EnableTexture(c.texturing != 0);
        EnableStencil((c.flagsA & DisplayContext::kStencilTest) != 0, (c.flagsA & DisplayContext::kTwoSidedStencil) != 0);
        SetClearStencil(c.clearStencil);
        SetClearColour(c.clearColour);
        SetClearDepth(c.clearDepth);
        EnableDepthClamp((c.flagsA & DisplayContext::kDepthClamp) != 0);
        SetTexCoordGen(0, c.texGenMode, c.texGenCount);
        SetAmbientLight(c.ambient);
        SetPolygonOffset(c.polygonOffsetFactor, c.polygonOffsetUnits);
        for (int i = 0; i < 3; ++i)
            EnablePolygonOffset(i, c.polygonOffset[i] != 0);
        // The kind decides how many numbers count: kinds 0 and 1 use six for an orthographic view,
        // kind 2 uses four for a perspective one, and kind 3 also adds p[4] to the third. With
        // p[2] = 1 and p[4] = 0.5, SetPerspective receives 1.5.
        const float* p = c.projection;
        if (c.projectionKind == 0 || c.projectionKind == 1)
            SetOrthographic(p[0], p[1], p[2], p[3], p[4], p[5]);
        else if (c.projectionKind == 2)
            SetPerspective(p[0], p[1], p[2], p[3]);
        else if (c.projectionKind == 3)
            SetPerspective(p[0], p[1], p[2] + p[4], p[3]);
        // A zero viewport has not been set yet. Neither it nor the scissor is sent then, so the
        // device keeps its own rectangles.
        if (!c.viewport.IsZero())
        {
            SetViewport(c.viewport);
            SetScissor(c.scissor);
        }
        // Marked as off so that the next SetTexGenCached call that asks for it on reaches the
        // device.
        c.projectedTexturing = 0;
        SetFogMode(c.fogMode);
        SetFogColour(c.fogColour);
        SetFogDensity(c.fogDensity);
        SetFogRange(c.fogStart, c.fogEnd);
        SetColourMaterial(c.colourMaterial);
        SetWireframe((c.flagsA & DisplayContext::kWireframe) != 0);
        // The second write mask, for depth; the colour mask went out at the start of the pushes.
        SetWriteMask(2, (c.flagsA & DisplayContext::kDepthWrite) ? 1 : 0);
        SetAmbientLight(c.ambient);
        // The packed form must follow the ambient colour, so it is recomputed whenever the record
        // is pushed.
        c.packedAmbient = PackColour(c.ambient);
        SetStencilWriteMask(0, c.front.writeMask);
        SetStencil(0, c.front.function, c.front.reference, c.front.mask, c.front.fail, c.front.depthFail,
                   c.front.pass);
        // Back-face stencil values go only to a device that can tell the faces apart; the record
        // keeps them either way.
        if (HasCapability(kCapTwoSidedStencil))
        {
            SetStencilWriteMask(1, c.back.writeMask);
            SetStencil(1, c.back.function, c.back.reference, c.back.mask, c.back.fail, c.back.depthFail,
                       c.back.pass);
        }
        // Sends the off switches as well, since a light may still be on in the device from before
        // the reset.
        for (int i = 0; i < c.lightSwitchCount; ++i)
            EnableLight(i, c.lightSwitches[i] != 0);
        SetMaterial(c.material);
        EnableMultiSample((c.flagsB & DisplayContext::kMultiSampleOn) != 0);
        return true;
    }

    namespace
    {
        // One predefined layout: its number, registered name, stream count and stride text.
        struct LayoutRow
        {
            int layout;
            const char* name;
            int streams;
            const char* strides;
        };
        // One component of a layout. The rows of all layouts share a single table and are picked
        // out by layout and stream.
        struct ComponentRow
        {
            int layout, stream, kind, count, format;
        };
        // The list is included twice with different macros: here the layout lines become rows and
        // the component lines vanish, and below the reverse. Both tables therefore come from one
        // source and cannot drift apart.
        constexpr LayoutRow kLayouts[] = {
#define QOV_VERTEX_LAYOUT(layout, name, streams, strides) {layout, name, streams, strides},
#define QOV_VERTEX_COMPONENT(layout, stream, kind, count, format)
#include "Qov/RenderSystem/VertexLayouts.inc"
#undef QOV_VERTEX_LAYOUT
#undef QOV_VERTEX_COMPONENT
        };
        constexpr ComponentRow kComponents[] = {
#define QOV_VERTEX_LAYOUT(layout, name, streams, strides)
#define QOV_VERTEX_COMPONENT(layout, stream, kind, count, format) {layout, stream, kind, count, format},
#include "Qov/RenderSystem/VertexLayouts.inc"
#undef QOV_VERTEX_LAYOUT
#undef QOV_VERTEX_COMPONENT
        };
        // Lookups index kLayouts directly by layout number. This checks the number of rows but not
        // their order, so the rows in the list must stay in layout order.
        static_assert(sizeof kLayouts / sizeof kLayouts[0] == VertexType::kPredefinedCount);
    }

    const char* PredefinedVertexLayoutName(int layout)
    {
        return layout >= 0 && layout < VertexType::kPredefinedCount ? kLayouts[layout].name : nullptr;
    }

    const char* PredefinedVertexLayoutStrides(int layout)
    {
        return layout >= 0 && layout < VertexType::kPredefinedCount ? kLayouts[layout].strides : nullptr;
    }

    // Builds a new, unregistered vertex type from the two tables, or returns null for a number out
    // of range. The caller takes over the object.
    VertexType* NewPredefinedVertexType(int layout)
    {
        if (layout < 0 || layout >= VertexType::kPredefinedCount)
            return nullptr;
        auto* type = new VertexType(layout);
        const LayoutRow& row = kLayouts[layout];
        type->SetStreamCount(static_cast<uint32_t>(row.streams));
        for (int s = 0; s < row.streams; ++s)
        {
            uint32_t n = 0;
            // The components are counted in a pass of their own because the stream's component
            // count is set before any component is added. Each comparison adds 0 or 1.
            for (const ComponentRow& c : kComponents)
                n += c.layout == layout && c.stream == s;
            type->SetComponentCount(static_cast<uint32_t>(s), n);
            // Components are added in table order, so reordering rows within a stream changes the
            // order in the vertex type.
            for (const ComponentRow& c : kComponents)
                if (c.layout == layout && c.stream == s)
                    type->AddComponent(static_cast<uint32_t>(s), c.kind, c.count, c.format, -1, -1);
        }
        return type;
    }

    // Fills the display's slot for one layout, registers the type under its table name and then
    // has the display set it up.
    void Display::CreateVertexType(int layout)
    {
        VertexType* type = NewPredefinedVertexType(layout);
        // Null also means the number was out of range, so this check protects the array accesses
        // below.
        if (!type)
            return;
        if (m_vertexTypes[layout])
            m_vertexTypes[layout]->Release();
        // Stored without AddRef: the slot takes over the new object and releases it when it is
        // replaced.
        m_vertexTypes[layout] = type;
        VertexType::Register(type, PooledString(kLayouts[layout].name));
        SetupVertexType(type, false, 0);
    }

    // Hands out the display's own pointer without AddRef. Use CopyVertexType for a type that is to
    // be changed.
    VertexType* Display::GetVertexType(int layout) const
    {
        return layout >= 0 && layout < VertexType::kPredefinedCount ? m_vertexTypes[layout] : nullptr;
    }

    // The copy is a separate object that belongs to the caller and is not placed in the display's
    // slots. An empty slot or a bad number gives null.
    VertexType* Display::CopyVertexType(int layout) const
    {
        VertexType* type = GetVertexType(layout);
        return type ? new VertexType(*type) : nullptr;
    }
}
