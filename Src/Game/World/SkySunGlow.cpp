/*
 * Draws the glow of the sun over one target view, in proportion to how much of the sun's body the
 * scene leaves visible. Add records the body's clip matrix, screen rectangle, texture and colour;
 * Flush then uses the frame buffer's alpha as scratch space, marks the visible body there, copies
 * it into a small grab texture and adds two passes from it: a halo of growing quads and a textured
 * glow over the whole view. BeginView must have made the grab texture, programs and combiners
 * first, or Flush draws nothing. A recorded sun serves one Flush, and the grab must be zero again
 * between frames.
 */
#include "Game/World/SkySunGlow.h"

#include "Game/World/MainViewport.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>
#include <vector>

namespace Trellan {

namespace {

// The display's blend factors, colour-buffer clear bit and write-mask bits.
constexpr int kBlendZero = 0, kBlendOne = 1;
constexpr uint32_t kClearColour = 1;
constexpr uint32_t kWriteAlpha = 8, kWriteAll = 15;
// The vertex layout of position, colour and two texture-coordinate pairs.
constexpr int kLayoutPCTT = 33;
// How far each blur quad grows beyond the last, in view heights, and the brightness it starts from.
constexpr float kBlurGrowth = 0.0026f;
// A quad's brightness is its distance from the end of the row times both numbers: the outermost
// quad gets 1 * 0.025 * 0.095 = 0.002375, the one inside it twice that. The quads are added up, so
// the halo is brightest where they all overlap, over the sun itself.
constexpr float kBlurStep = 0.025f, kBlurBrightness = 0.095f;
// The unit orthographic projection: left 0, right 1, bottom 1, top 0, near -1, far 1 (y downward).
constexpr float kUnitProjection[6] = {0.0f, 1.0f, 1.0f, 0.0f, -1.0f, 1.0f};

// The body at the far plane at its own screen spot: the unhidden pixels of the sun get its texture's alpha.
constexpr const char* kGlareText = R"(version 2.0
// The sun's body, flattened onto the far plane where it stands on screen.
vertexProgram(SunGlareZ_Vtx)
{
    program SunGlareZ_OneTex(PNT) = OneTex;
}
API(common)
{
    PARAM rows[4] = { program.local[0..3] };
    PARAM colour = program.local[4];
    PARAM one = { 1, 1, 1, 1 };
    TEMP c, r;
    DP4 c.x, rows[0], vertex.position;
    DP4 c.y, rows[1], vertex.position;
    DP4 c.z, rows[2], vertex.position;
    DP4 c.w, rows[3], vertex.position;
    RCP r.x, c.w;
    MUL c.xy, c, r.x;
    MOV c.zw, one;
    MOV result.position, c;
    MOV result.color, colour;
%ifdef OneTex
    MOV result.texcoord[0], vertex.texcoord[0];
%endif
}
)";

// Quad b of the blur mesh: the corner picked by x (an address), moved outward by y steps, brightened by z.
constexpr const char* kBlurText = R"(version 2.0
// The grabbed sun, enlarged step by step and fading outward.
vertexProgram(SunBlur_Vtx)
{
    program SunBlur_OneTex(P) = OneTex;
}
API(common)
{
    PARAM rows[4] = { program.local[0..3] };
    PARAM corners[4] = { program.local[4..7] };
    PARAM coords[4] = { program.local[8..11] };
    PARAM colour = program.local[12];
    PARAM unit = { 0, 0, 0, 1 };
    ADDRESS a;
    TEMP o, p;
    ARL a.x, vertex.position.x;
    MOV o, corners[a.x + 0];
    MOV p, unit;
    MAD p.xy, vertex.position.y, o.zwzw, o.xyxy;
    DP4 result.position.x, rows[0], p;
    DP4 result.position.y, rows[1], p;
    DP4 result.position.z, rows[2], p;
    DP4 result.position.w, rows[3], p;
    MUL result.color.xyz, vertex.position.z, colour;
    MOV result.color.w, unit.w;
%ifdef OneTex
    MOV result.texcoord[0], coords[a.x + 0];
%endif
}
)";

// The grabbed visibility tinted by the vertex colour; alpha from the diffuse register.
constexpr const char* kBlurCombinerText = R"(version 1.1
// The sun disc and halo: t0 the grabbed visibility (alpha).
header(SunBlur)
{
  reg 0 (LightDiff) - 0.0, 0.0, 0.0, 1.0;
}
API(common)
{
  ps.1.1
  tex t0
  mul r0.rgb, v0, t0.a
  + mul r0.a, c0, t0
}
)";

// The glow texture (t1) times the average visible alpha (t0 read far beyond its size: its smallest level) times
// the brightness register, both looked up projectively; in both fragment-program dialects.
constexpr const char* kBrightCombinerText = R"(version 1.1
// The sun's bright glow over the whole view.
header(SunBright)
{
  reg 0 (LightDiff) - 0.0, 0.0, 0.0, 1.0;
  reg 1 (Brightness) - 0.0, 0.0, 0.0, 1.0;
}
API_NATIVE(OpenGL)
{
!!FP1.0
TXP R0, f[TEX0], TEX0, 2D;
TXP R1, f[TEX1], TEX1, 2D;
MUL R1, R1, R0.w;
MUL o[COLR].xyz, R1, p[1];
MOV o[COLR].w, {1, 1, 1, 1}.x;
END
}
API_NATIVE(OpenGL)
{
!!ARBfp1.0
PARAM bright = program.local[1];
TEMP g, t;
TXP g, fragment.texcoord[0], texture[0], 2D;
TXP t, fragment.texcoord[1], texture[1], 2D;
MUL t, t, g.w;
MUL result.color.xyz, t, bright;
MOV result.color.w, 1;
END
}
)";

// Gives up the one reference held and nulls the pointer, so a second call does nothing.
template <class T>
void Drop(T*& held)
{
    if (held)
        held->Release();
    held = nullptr;
}

// Takes the new reference before giving up the old one: when value is the object already held and
// this is its last reference, the other order would destroy it before it is stored again. A null
// value just empties the slot.
template <class T>
void Hold(T*& held, T* value)
{
    if (value)
        value->AddRef();
    Drop(held);
    held = value;
}

// A layer without a view context counts as covering the whole display.
Qov::ViewRect PixelRectOf(const Qov::Display& display, const Qov::Layer* view)
{
    if (const Qov::ViewContext* context = Qov::ViewContextOf(view))
        return context->GetPixelRect();
    Qov::ViewRect rect;
    rect.width = display.GetWidth();
    rect.height = display.GetHeight();
    return rect;
}

// Skips the display call when the context already records this projection, so code that changes
// the projection must keep that record true. Flush relies on it for both passes: the blur reads
// the matrix back and the bright quad goes through it.
void SetUnitProjection(Qov::Display& display)
{
    Qov::Display::DisplayContext& c = *display.GetContext();
    if (c.projectionKind == 1 && std::equal(kUnitProjection, kUnitProjection + 6, c.projection))
        return;
    // The kind the overlays give the same projection.
    c.projectionKind = 1;
    std::copy(kUnitProjection, kUnitProjection + 6, c.projection);
    display.SetOrthographic(kUnitProjection[0], kUnitProjection[1], kUnitProjection[2], kUnitProjection[3],
                            kUnitProjection[4], kUnitProjection[5]);
}

// Relies on the context's record of the clear colour in the same way; the record is updated with
// each change made here.
void SetClearColourCached(Qov::Display& display, const Qov::Colour& colour)
{
    Qov::Display::DisplayContext& c = *display.GetContext();
    if (c.clearColour == colour)
        return;
    display.SetClearColour(colour);
    c.clearColour = colour;
}

// Writes the matrix row by row, so that each group of four is one program parameter for a DP4. The
// last column lands at 3, 7, 11 and 15, where DrawBright looks for the sun's centre.
void TransposedRows(const Qov::Matrix4& m, float rows[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[4 * r + c] = m.At(r, c);
}

} // namespace

// Registers each text once per process, however many kernels come and go. The bright text has its
// own flag: were it under the common one, a first call without fragment programs would shut it out
// for a later display that has them.
void SkySunGlow::RegisterProgramTexts(bool fragmentPrograms)
{
    static std::once_flag common, bright;
    std::call_once(common, [] {
        Qov::RegisterInlineGfxPrograms(Qov::TextBuffer(kGlareSource), kGlareText);
        Qov::RegisterInlineGfxPrograms(Qov::TextBuffer(kBlurSource), kBlurText);
        Qov::RegisterTextureCombinerSource(Qov::PooledString(kBlurCombiner), kBlurCombinerText);
    });
    if (fragmentPrograms)
        std::call_once(bright,
                       [] { Qov::RegisterTextureCombinerSource(Qov::PooledString(kBrightCombiner), kBrightCombinerText); });
}

const char* SkySunGlow::GlareText() { return kGlareText; }
const char* SkySunGlow::BlurText() { return kBlurText; }
const char* SkySunGlow::BlurCombinerText() { return kBlurCombinerText; }
const char* SkySunGlow::BrightCombinerText() { return kBrightCombinerText; }

// One glow is kept per kernel, found by its cache name. When it exists already the caller gets a
// further reference to it and the target passed here is ignored: the glow stays with the viewport
// it was made for.
SkySunGlow* SkySunGlow::Obtain(Qov::RenderKernel* kernel, Qov::ViewPort* target)
{
    if (!kernel)
        return nullptr;
    if (auto* found = dynamic_cast<SkySunGlow*>(kernel->FindCache(Qov::PooledString(kCacheName))))
    {
        found->AddRef();
        return found;
    }
    auto* glow = new SkySunGlow(kernel, target);
    kernel->AddCache(glow);
    return glow;
}

// The fragment-program capability is read once, here; without it the bright combiner is never
// fetched and only the halo is drawn. The display resources wait for BeginView, while the blur
// mesh needs no display and is built at once.
SkySunGlow::SkySunGlow(Qov::RenderKernel* kernel, Qov::ViewPort* target)
    : RenderingCache(Qov::PooledString(kCacheName), kOrder), Modifier(Qov::PooledString(kModifierName), kPriority),
      m_kernel(kernel), m_target(target)
{
    Qov::Display* display = kernel ? kernel->GetDisplay() : nullptr;
    m_fragmentPrograms = display && display->HasCapability(kCapFragmentPrograms);
    RegisterProgramTexts(m_fragmentPrograms);
    BuildBlurMesh();
    if (kernel)
        AttachToKernel(kernel);
}

SkySunGlow::~SkySunGlow()
{
    ClearSun();
    Drop(m_blurMesh);
    Drop(m_glowTexture);
    Drop(m_glare);
    Drop(m_blur);
    Drop(m_blurCombiner);
    Drop(m_brightCombiner);
    Drop(m_grab);
}

// The mesh holds no places, only numbers for the blur program, so it never changes as the sun
// moves: the corners come as parameters with each draw. Its indices are 16 bits wide, so 4 *
// kBlurQuads vertices must stay within 65536.
void SkySunGlow::BuildBlurMesh()
{
    m_blurMesh = new Qov::GeometryChunkTemplate<Qov::PackedVertexP>(
        4 * kBlurQuads, 2 * kBlurQuads, 6 * kBlurQuads, 0, Qov::GeometryChunk::PrimitiveFlag(Qov::kPrimTriangles));
    Qov::PackedVertexP* v = m_blurMesh->GetRecordsForWrite();
    uint16_t* index = m_blurMesh->GetIndicesForWrite();
    for (int b = 0; b < kBlurQuads; ++b)
    {
        for (int k = 0; k < 4; ++k)
        {
            Qov::PackedVertexP& p = v[4 * b + k];
            // x picks the corner in the order BlurCorners writes them: left bottom, left top,
            // right bottom, right top. y is the count of growth steps, so quad 0 is exactly the
            // sun's rectangle.
            p.position[0] = float(k);
            p.position[1] = float(b);
            p.position[2] = float(kBlurQuads - b) * kBlurStep * kBlurBrightness;
        }
        const uint16_t first = uint16_t(4 * b);
        // Two triangles share the edge from corner 1 to corner 2; quad 2 gets 8, 9, 10 and 10, 9,
        // 11.
        const uint16_t quad[6] = {first, uint16_t(first + 1), uint16_t(first + 2),
                                  uint16_t(first + 2), uint16_t(first + 1), uint16_t(first + 3)};
        std::copy(quad, quad + 6, index + 6 * b);
    }
    m_blurMesh->SetClientArrays(true);
    m_blurMesh->SetStatic();
}

// Replaces the bright pass's texture. A null or empty path, or a kernel without a texture manager,
// leaves none, and DrawBright then draws nothing while the halo goes on. The scale is stored in
// either case.
void SkySunGlow::SetGlowTexture(Qov::ResourceDatabase* database, const char* path, float scale)
{
    Drop(m_glowTexture);
    Qov::TextureManager* textures = m_kernel ? m_kernel->GetTextureManager() : nullptr;
    if (textures && path && *path)
        m_glowTexture = textures->GetTexture(database, path);
    m_glowScale = scale;
}

// The empty rectangle is what makes Flush skip its passes; the references go too, so the glow does
// not keep a sun's texture or geometry alive between frames.
void SkySunGlow::ClearSun()
{
    m_sunRect = Qov::Rect();
    Drop(m_sunTexture);
    Drop(m_sunGeometry);
}

// Must be called while the display still has the projection the scene is drawn with, since that
// matrix is read back here and Flush later replaces it. A second sun overwrites the first; null
// geometry changes nothing.
void SkySunGlow::Add(Qov::Display& display, Qov::Layer* viewport, Qov::Material* material,
                     Qov::GeometryChunk* geometry, const Qov::Matrix4& modelView, float dayTime)
{
    if (!geometry)
        return;
    Qov::Matrix4 clip;
    display.GetProjectionMatrix(clip);
    clip.MultiplyInPlace(modelView);
    const Qov::ViewRect view = PixelRectOf(display, viewport);
    m_sunRect = Qov::HazeChunkCache::GetScreenBounds(*geometry, clip, view.x, view.y, view.width, view.height,
                                                     display.GetHeight());
    TransposedRows(clip, m_rows);
    Hold(m_sunGeometry, geometry);
    // Without a material there is no texture, and Flush then draws no glow, whatever the colour
    // below.
    Hold(m_sunTexture, material ? material->GetTexture(Qov::Material::kDiffuseChannel) : nullptr);
    m_colour = material ? material->GetDisplayMaterial().emissive : Qov::Colour{1, 1, 1, 1};
    m_dayTime = dayTime;
}

// Forgets a sun that was added but not flushed.
void SkySunGlow::Reset() { ClearSun(); }

// Gates both BeginView and Flush: only the target viewport has a glow, and a main viewport has
// none while its camera is under water. A target of another kind has no water test.
bool SkySunGlow::Acts(Qov::Layer* viewport) const
{
    if (!viewport || viewport != m_target)
        return false;
    const auto* main = dynamic_cast<const MainViewport*>(m_target);
    return !(main && main->IsCameraUnderWater());
}

// Makes what is missing and keeps what is there, so after the first success it costs only a few
// tests. Any failure leaves its slot null and returns, and the next view tries again.
void SkySunGlow::BeginView(Qov::Display* display, Qov::Layer* viewport)
{
    if (!display || !Acts(viewport))
        return;
    if (!m_grab)
    {
        Qov::DisplayTexture* grab = display->CreateTexture();
        if (!grab)
            return;
        Qov::TextureDescription description;
        description.size = {kGrabSize, kGrabSize};
        description.format = 1;
        description.levels = kGrabLevels;
        description.minFilter = 1;
        description.magFilter = 1;
        description.mipFilter = 1;
        // One block of zeros, as large as level 0, serves every smaller level as well. The texture
        // must start at zero because Flush copies only the sun's rectangle into it, while the
        // average taken from the smallest level counts the rest too.
        std::vector<uint32_t> zeros(size_t(kGrabSize) * kGrabSize, 0u);
        bool made = grab->Create(description);
        for (int level = 0; made && level < kGrabLevels; ++level)
        {
            const int side = std::max(1, kGrabSize >> level);
            Qov::PixelBuffer image;
            made = image.Create({side, side}, 0, Qov::PixelBuffer::kARGB, zeros.data(), int64_t(side) * side * 4) &&
                   grab->Upload(level, description.format, image, 0);
        }
        if (!made)
        {
            grab->Release();
            return;
        }
        // Stored only once every level is uploaded, so a half-made texture is never drawn from.
        m_grab = grab;
    }
    Qov::VertexProgramManager* programs = display->GetVertexProgramManager();
    for (auto [slot, name, source] : {std::tuple{&m_glare, kGlareProgram, kGlareSource},
                                      std::tuple{&m_blur, kBlurProgram, kBlurSource}})
    {
        if (*slot)
            continue;
        int result = 0;
        if (!programs || programs->GetProgramForType(result, m_kernel, *slot, nullptr, false, Qov::PooledString(name),
                                                     Qov::PooledString(source), nullptr, nullptr) != 0)
        {
            *slot = nullptr;
            // The combiners below are not tried until both vertex programs exist.
            return;
        }
    }
    Qov::TextureCombinerManager* combiners = display->GetTextureCombinerManager();
    for (auto [slot, name, text, wanted] :
         {std::tuple{&m_blurCombiner, kBlurCombiner, kBlurCombinerText, true},
          std::tuple{&m_brightCombiner, kBrightCombiner, kBrightCombinerText, m_fragmentPrograms}})
    {
        // The halo's combiner comes first, so a failure of the bright one costs only the bright
        // pass: Flush does not require it, and DrawBright tests for it itself.
        if (*slot || !wanted)
            continue;
        // A built-in text reaches only the managers made after it was registered and the one current then: a
        // later kernel's display is given it here.
        if (combiners && !combiners->Find(Qov::PooledString(name)))
            combiners->RegisterSource(Qov::PooledString(name), text);
        int result = 0;
        if (!combiners || combiners->GetCombiner(result, m_kernel, *slot, Qov::PooledString(name), nullptr) != 0)
        {
            *slot = nullptr;
            return;
        }
    }
}

// Runs after the scene's depth is in the buffer, since the depth test decides which parts of the
// body count as visible. Scissor, fog, cull mode and projection are put back for what is drawn
// next; depth testing is left on and blending off.
void SkySunGlow::Flush(Qov::Display* display, Qov::Layer* viewport)
{
    if (!display || !display->GetContext() || !Acts(viewport))
        return;
    Qov::Display::DisplayContext& c = *display->GetContext();
    const Qov::DisplayRect savedScissor = c.scissor;
    const int savedFog = c.fogMode;
    display->SetFogModeCached(0);
    Qov::Rect sun = m_sunRect;
    // The copy must fit the grab texture: a larger sun is cut to kGrabSize, keeping its x and y
    // edges.
    sun.width = std::min(sun.width, kGrabSize);
    sun.height = std::min(sun.height, kGrabSize);
    if (!sun.IsEmpty() && m_grab && m_sunTexture && m_sunGeometry && m_glare && m_blur && m_blurCombiner &&
        m_sunGeometry->AsSingleStream())
    {
            const int savedCull = c.cullMode;
        const Qov::DisplayRect sunScissor{sun.x, sun.y, sun.width, sun.height};
        const Qov::Point grabSource{sun.x, sun.y};
        // The sun sits in the middle of the grab whatever its place on screen, so that BlurCorners
        // can work out its texture coordinates from its size alone.
        const Qov::Rect grabPlace{kGrabSize / 2 - sun.width / 2, kGrabSize / 2 - sun.height / 2, sun.width,
                                  sun.height};
        SetUnitProjection(*display);
        // The bright quad goes through the fixed transform: no object's matrix may move it.
        display->ResetWorldMatrix();
        display->SetCullModeCached(0);

        // The sun rectangle's alpha cleared, then set where the body shows.
        display->SetColourMaskCached(kWriteAlpha);
        display->SetScissorCached(sunScissor);
        // With only alpha writable, neither the clear nor the body's draw touches the scene's
        // colours.
        SetClearColourCached(*display, Qov::Colour{0, 0, 0, 0});
        display->Clear(kClearColour);
        display->EnableTextureCached(true);
        display->EnableDepthTestCached(true);
        display->EnableBlendCached(true);
        // One and zero replace the alpha instead of adding to it.
        display->SetBlendFuncCached(kBlendOne, kBlendZero);
        m_glare->Enable(true);
        m_glare->SetLocalParameters(0, m_rows, 4);
        const float black[4] = {0, 0, 0, 1};
        // The colour mask keeps the black out; the alpha of 1 is the part that matters.
        m_glare->SetLocalParameter(4, black);
        m_sunTexture->Bind(0);
        Qov::GeometryChunkSingleStream* body = m_sunGeometry->AsSingleStream();
        // The body is never drawn by its own material: its device buffers are made here, once.
        body->Upload(*display);
        body->GetVertexTypeFor(*display);
        body->Draw(*display, nullptr, true);
        m_glare->End();
        display->EnableBlendCached(false);
        // The smaller levels follow level 0: the bright pass reads the smallest as the average alpha.
        m_grab->CopyFromFrameBuffer(-1, grabSource, grabPlace, 0);
        display->SetColourMaskCached(kWriteAll);
        // The halo and the bright quad reach beyond the sun's rectangle, so its scissor must be
        // gone before they are drawn.
        display->SetScissorCached(savedScissor);

        const Qov::ViewRect view = PixelRectOf(*display, viewport);
        DrawBlur(*display, sun, view);
        DrawBright(*display, sun, view);

        // The grabbed region back to zero for the next frame.
        display->SetColourMaskCached(kWriteAlpha);
        display->SetScissorCached(sunScissor);
        display->Clear(kClearColour);
        // Without this a smaller sun would leave the rim of the last one behind: after one 40
        // wide, a sun 20 wide overwrites only the middle, and 10 old columns on each side would
        // still count in the average.
        m_grab->CopyFromFrameBuffer(-1, grabSource, grabPlace, 0);
        display->SetColourMaskCached(kWriteAll);
        display->SetScissorCached(savedScissor);
        display->SetCullModeCached(savedCull);
        // The passes left the unit projection in place; the camera puts its own back.
        if (Qov::Camera* camera = m_target->GetCamera())
            camera->ApplyProjection(m_kernel);
    }
    display->SetFogModeCached(savedFog);
    // Also reached when nothing was drawn, so the sun must be added anew for each frame. A flush
    // for another viewport returns earlier and leaves the sun for the target's.
    ClearSun();
}

// Writes, for each corner, its place in the unit projection and its outward step, and the matching
// grab coordinates. The sun's rectangle counts y from the display's bottom, the view's from its
// top, and the results run downward. In an 800 by 600 view filling the display, a sun at 100, 150
// of 80 by 60 gets left 0.125, right 0.225, bottom 0.75 and top 0.65.
void SkySunGlow::BlurCorners(const Qov::Rect& sun, int32_t viewX, int32_t viewY, int32_t viewWidth,
                             int32_t viewHeight, int32_t displayHeight, float offsets[16], float coordinates[16])
{
    const float vw = float(viewWidth), vh = float(viewHeight);
    const float ax = float(sun.x - viewX), ay = float(sun.y + viewY + viewHeight - displayHeight);
    const float left = ax / vw, right = (ax + float(sun.width)) / vw;
    const float bottom = 1.0f - ay / vh, top = 1.0f - (ay + float(sun.height)) / vh;
    const float size = float(kGrabSize);
    // A sun a quarter as wide as the grab reads from 0.375 to 0.625.
    const float s0 = (size / 2 - float(sun.width) / 2) / size, s1 = s0 + float(sun.width) / size;
    const float t0 = (size / 2 - float(sun.height) / 2) / size, t1 = t0 + float(sun.height) / size;
    // The sideways step is scaled by the view's shape so that the halo grows by equal pixels each
    // way: at 800 by 600, 0.0026 * 600 and 0.00195 * 800 are both 1.56.
    const float g = kBlurGrowth, k = g * vh / vw;
    const float corners[16] = {left, bottom, -k, g, left, top, -k, -g, right, bottom, k, g, right, top, k, -g};
    const float grab[16] = {s0, t0, 0, 1, s0, t1, 0, 1, s1, t0, 0, 1, s1, t1, 0, 1};
    std::copy(corners, corners + 16, offsets);
    std::copy(grab, grab + 16, coordinates);
}

// Draws all quads in one call, each adding the sun's colour times its brightness times the grabbed
// alpha. Needs the unit projection set by Flush, as the corners are fractions of the view. The
// depth test is off so that the halo spills over whatever stands in front of the sun.
void SkySunGlow::DrawBlur(Qov::Display& display, const Qov::Rect& sun, const Qov::ViewRect& view)
{
    float offsets[16], coordinates[16], rows[16];
    BlurCorners(sun, view.x, view.y, view.width, view.height, display.GetHeight(), offsets, coordinates);
    Qov::Matrix4 projection;
    display.GetProjectionMatrix(projection);
    TransposedRows(projection, rows);
    const float colour[4] = {m_colour.r, m_colour.g, m_colour.b, m_colour.a};
    const float white[4] = {1, 1, 1, 1};
    display.EnableBlendCached(true);
    display.SetBlendFuncCached(kBlendOne, kBlendOne);
    display.EnableDepthTestCached(false);
    m_blur->Enable(true);
    m_blur->SetLocalParameters(0, rows, 4);
    m_blur->SetLocalParameters(4, offsets, 4);
    m_blur->SetLocalParameters(8, coordinates, 4);
    m_blur->SetLocalParameter(12, colour);
    m_blurCombiner->Begin();
    m_blurCombiner->SetRegister(0, white);
    m_grab->Bind(0);
    m_blurMesh->GetVertexTypeFor(display);
    m_blurMesh->Draw(display, nullptr, true);
    display.EnableDepthTestCached(true);
    m_blurCombiner->End();
    m_blur->End();
    display.EnableBlendCached(false);
}

// Strength of the bright pass: it falls with the sun's distance from the view's centre, from full
// there to 0 at the middle of an edge and below 0 toward the corners. Both y values must count
// from the bottom. In an 800 by 600 view, a 32 by 32 sun centred at 600, 300 gets (1 - 0.5) *
// 65536 / 1024 = 32.
float SkySunGlow::Brightness(const Qov::Rect& sun, int32_t viewX, int32_t viewY, int32_t viewWidth,
                             int32_t viewHeight, float dayTime)
{
    if (sun.IsEmpty() || viewWidth <= 0 || viewHeight <= 0)
        return 0.0f;
    const float cx = float(sun.x - viewX) + float(sun.width) / 2, cy = float(sun.y - viewY) + float(sun.height) / 2;
    const float fx = cx / float(viewWidth) - 0.5f, fy = cy / float(viewHeight) - 0.5f;
    // The average alpha is taken over the whole grab, so a small sun yields a small one; dividing
    // by the rectangle's area makes up for that.
    float q = (1.0f - std::sqrt(4 * fx * fx + 4 * fy * fy)) * 65536.0f / (float(sun.width) * float(sun.height));
    // Fades in over the first twentieth of the day and out over the last: 0.02 gives a factor of
    // 0.4, 0.97 gives 0.6, and both ends give 0.
    if (dayTime < 0.05f)
        q *= dayTime * 20.0f;
    else if (dayTime > 0.95f)
        q *= 1.0f - (dayTime - 0.95f) * 20.0f;
    return q;
}

// Texture coordinates at the view's left, right, bottom and top, chosen so that the texture's
// centre falls on the sun at nx, ny, each from -1 to 1. With scale 0, aspect 1 and nx 0, s runs
// from 0 to 1; with nx 1 it runs from -0.5 to 0.5, which puts the centre at the right edge. A
// scale of 0.25 shows the middle half, doubling the glow. The aspect widens s so that the glow is
// not stretched in a wide view.
void SkySunGlow::GlowCoordinates(float glowScale, float nx, float ny, float aspect, float out[4])
{
    const float g = glowScale, m = 0.5f - g;
    out[0] = (g - nx * m - 0.5f) * aspect + 0.5f;
    out[1] = ((1 - g) - nx * m - 0.5f) * aspect + 0.5f;
    out[2] = g - ny * m;
    out[3] = (1 - g) - ny * m;
}

void SkySunGlow::DrawBright(Qov::Display& display, const Qov::Rect& sun, const Qov::ViewRect& view)
{
    if (!m_glowTexture || !m_brightCombiner || view.width <= 0 || view.height <= 0)
        return;
    const float vw = float(view.width), vh = float(view.height);
    // The sun's centre (its geometry's origin) on screen: the matrix's last column over its fourth row.
    const float w = m_rows[15];
    // A w of 0 has no place on screen; the glow is then centred in the view.
    const float nx = w != 0.0f ? m_rows[3] / w : 0.0f, ny = w != 0.0f ? m_rows[7] / w : 0.0f;
    float st[4];
    GlowCoordinates(m_glowScale, nx, ny, vw / vh, st);
    // Brightness measures from the bottom like the sun's rectangle, so the view's top-based y is
    // turned over first.
    const int32_t viewBottom = display.GetHeight() - view.y - view.height;
    const float q = Brightness(sun, view.x, viewBottom, view.width, view.height, m_dayTime);
    const float places[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    // These run to the view's size in pixels instead of to 1: each pixel steps over a whole grab
    // texture, which drives the lookup down to the smallest level.
    const float grab[4][2] = {{0, 0}, {0, vh}, {vw, 0}, {vw, vh}};
    // The rows pair with the places above: y 1 is the bottom of the view and takes st[2], y 0 the
    // top and takes st[3].
    const float glow[4][2] = {{st[0], st[2]}, {st[0], st[3]}, {st[1], st[2]}, {st[1], st[3]}};
    Qov::PackedVertexPCTT quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = Qov::PackedVertexPCTT{{places[i][0], places[i][1], 0.0f}, 0xFFFFFFFFu, {grab[i][0], grab[i][1]},
                                        {glow[i][0], glow[i][1]}};
    const float white[4] = {1, 1, 1, 1}, bright[4] = {q, q, q, 1};
    display.EnableBlendCached(true);
    display.SetBlendFuncCached(kBlendOne, kBlendOne);
    display.EnableDepthTestCached(false);
    display.SetCullModeCached(0);
    m_brightCombiner->Begin();
    m_brightCombiner->SetRegister(0, white);
    m_brightCombiner->SetRegister(1, bright);
    m_grab->Bind(0);
    m_glowTexture->Bind(1);
    display.DrawThroughVertexType(kLayoutPCTT, Qov::kPrimTriangleStrip, 2, quad, 4);
    // Both texture units used here are reset, so that later drawing does not inherit their state.
    display.ResetTexEnv(0);
    display.ResetTexEnv(1);
    display.EnableDepthTestCached(true);
    m_brightCombiner->End();
    display.EnableBlendCached(false);
}

} // namespace Trellan
