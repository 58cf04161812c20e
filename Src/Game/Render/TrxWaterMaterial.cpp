/*
 * Draws water tiles that mirror the scene, with ripples, a Fresnel blend, sunlight and underwater
 * fog, and leaves the drawing to the engine's material when its programs are not ready. The plugin
 * registers the program texts and fills one cosine table that its materials borrow; Setup then
 * fetches the programs, builds the Fresnel texture and sets the ready flag that SetRenderMode and
 * DrawChunks test. For each tile DrawReflection has ComputeParameters work out the registers in
 * the tile's own space and hands them to the programs. Another flag remembers which side of the
 * surface the Fresnel texture was built for, so it is rebuilt when the camera crosses.
 */
#include "Game/Render/TrxWaterMaterial.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Render/LightObject.h"
#include "Game/World/MainViewport.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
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
#include <iterator>
#include <mutex>

namespace Trellan {

namespace {

// Setup asks for 10 and 14 before it fetches the programs, while WaterReflectionSupported asks for
// 11 and 14.
constexpr int kCapVertexPrograms = 10;
constexpr int kCapVertexPrograms1x = 11;
constexpr int kCapTextureCombiners = 14;
// One step of the cosine table, 0.3125, in units of the eye vector's x / z or y / z. The vertex
// program scales the same ratio by 0.05, that is 1 / 20, so the two must change together: a ratio
// of 5 is step 16 of 64 here and texture coordinate 0.25 there.
constexpr float kCosineStep = 20.0f / 64.0f;
// How far a ripple may move the reflection's look-up from the flat mirror's, as a part of the reflection's width
// (about 1.5 pixels of a window 1024 wide): a bend over the hundreds of metres a far wall lies beyond the water would
// fetch any part of the picture, and a deck a few metres over it would swing about by more than the ripples
// around it seem to move.
constexpr float kMostStray = 0.0015f;

Qov::LogSource* WaterMaterialLog()
{
    static Qov::LogSource* const source = Qov::Log::GetSource("Water");
    return source;
}

// The water surface: texture set 3 the local position (with the wave lift of the depth in w when writeDepth is
// defined), set 0 the scrolled normal-map coordinates with the fog factor in w, set 2 the eye vector (its z
// turned over under water), set 1 the Fresnel look-up.
constexpr const char* kVertexText = R"(version 2.0
vertexProgram(vsTrxWaterMain)
{
    program vsTrxWater(WaterPA2A4T) = plain;
    program vsTrxWaterZ(WaterPA2A4T) = writeDepth;
}
API(common)
{
    PARAM mvp[4] = { state.matrix.mvp };
    PARAM mv[4] = { state.matrix.modelview };
    PARAM viewZNorm = program.local[6];
    PARAM refract = program.local[8] = { 1.0, 1.0, 1.0, 1.0 };
    PARAM fresTerm = program.local[9];
    PARAM fresTexScale = program.local[10] = { 0.05, 0.05, 1.0, 1.0 };
    PARAM locMainPos = program.local[11];
    PARAM waveParams = program.local[12];
    PARAM fog = program.local[13] = { 0.0, 0.0, 0.0, 1.0 };
    PARAM maxHeight = program.local[16];
    PARAM maxDiffZ = program.local[17];
    PARAM consts = { 0.001, 100.0, 0.0, 1.0 };
    ATTRIB iPos = vertex.position;
    ATTRIB iTex = vertex.texcoord[0];
    ATTRIB iA1 = vertex.attrib[1];
    ATTRIB iA2 = vertex.attrib[2];
    ATTRIB iA3 = vertex.attrib[3];
    OUTPUT oColour = result.color;
    TEMP P, E, T, R;
    MOV P, iPos;
    MOV result.texcoord[3].xyz, P;
%ifdef writeDepth
    ADD R, P, maxHeight;
    DP4 T.x, mvp[2], R;
    DP4 T.y, mvp[3], R;
    RCP T.y, T.y;
    MUL T.x, T.x, T.y;
    DP4 T.z, mvp[2], P;
    DP4 T.w, mvp[3], P;
    RCP T.w, T.w;
    MUL T.z, T.z, T.w;
    ADD T.x, T.x, -T.z;
    MAX T.x, T.x, maxDiffZ.z;
    MIN T.x, T.x, -maxDiffZ.z;
    MUL result.texcoord[3].w, T.x, viewZNorm.x;
%else
    MOV result.texcoord[3].w, consts.z;
%endif
    DP4 result.position.x, mvp[0], P;
    DP4 result.position.y, mvp[1], P;
    DP4 result.position.z, mvp[2], P;
    DP4 result.position.w, mvp[3], P;
    ADD result.texcoord[0].xy, iTex, waveParams.yzzz;
    DP4 T.x, mv[2], P;
    ADD T.x, -T.x, -fog.x;
    MUL T.x, T.x, fog.y;
    MAX T.x, T.x, fog.z;
    MIN result.texcoord[0].w, T.x, fog.w;
    MOV result.texcoord[0].z, consts.z;
    ADD E, locMainPos, -P;
    MUL E, E, refract;
    MOV result.texcoord[2], E;
    RCP T.x, E.z;
    MAX T.x, T.x, consts.x;
    MUL R.xy, E, T.x;
    MUL R.xy, R, fresTexScale;
    MIN result.texcoord[1].xy, R, consts.y;
    MOV result.texcoord[1].z, fresTerm.x;
    MOV result.texcoord[1].w, consts.w;
}
)";

// The reflection: the eye vector mirrored about the bent normal meets the plane across the reflection's view
// (register 3: its direction, and the mirrored eye's distance along it) that lies as deep as the point the flat
// mirror shows at the water point; the hit, carried into the reflection texture by registers 5 to 7, is looked up.
// That depth is read from the reflection's depth texture (unit 2) at the flat mirror's look-up and turned into a
// distance by register 10 ((x z + y) / (z' z + w) of the window depth z). A ripple so moves what a deck a few metres
// over the water mirrors by what its bend makes of those few metres, and what the far walls mirror by what it makes
// of hundreds, as real water does; the look-up strays from the flat mirror's by no more than register 11's y (in
// texture units), so that the far water's ripples stay ripples rather than a scatter of the whole picture. The
// normal is the detail animation's frame (unit 0) blended towards the next (unit 4) by register 11's x, the clock's
// fraction: frames that stepped at the animation's rate threw every reflection a few pixels at once. One native
// text per back end: NVIDIA's fragment programs, and the ARB language the ATI back end runs.
constexpr const char* kPixelText = R"(version 1.1
header(psTrxWaterReflectionZ)
{
  reg 0 (WaterColor) - 0.2, 0.3, 0.4, 1.0;
  reg 1 (AmbientColor) - 0.0, 0.0, 0.0, 1.0;
  reg 2 (scale) - 1.0, 1.0, 1.0, 1.0;
  reg 3 (locReflectForward) - 0.0, 1.0, 0.0, 0.0;
  reg 4 (fogColor) - 1.0, 0.0, 0.0, 0.0;
  reg 5 (reflectFromLocal0) - 1.0, 0.0, 0.0, 0.0;
  reg 6 (reflectFromLocal1) - 0.0, 1.0, 0.0, 0.0;
  reg 7 (reflectFromLocal3) - 0.0, 0.0, 0.0, 1.0;
  reg 8 (lightDir) - 0.0, 0.0, 1.0, 0.0;
  reg 9 (lightColor) - 0.0, 0.0, 1.0, 0.0;
  reg 10 (depthToDistance) - 0.0, 100.0, 0.0, 1.0;
  reg 11 (frameBlendAndStray) - 0.0, 0.01, 0.0, 0.0;
}
API_NATIVE(OpenGL)
{
!!FP1.0
TEX R0, f[TEX0], TEX0, 2D;
TEX R10, f[TEX0], TEX4, 2D;
LRP R0, p[11].x, R10, R0;
MAD R0, R0, {2, 2, 2, 2}, {-1, -1, -1, -1};
MUL R1.xyz, R0, p[2];
RFL R2.xyz, R1, f[TEX2];
MOV R4, f[TEX3];
MOV R4.w, {1, 1, 1, 1}.x;
DP4 R5.x, p[5], R4;
DP4 R5.y, p[6], R4;
MOV R5.z, {0, 0, 0, 0}.x;
DP4 R5.w, p[7], R4;
RCP R11.w, R5.w;
MUL R11.xy, R5, R11.w;
TXP R3, R5, TEX2, 2D;
MAD R3.y, R3.x, p[10].x, p[10].y;
MAD R3.z, R3.x, p[10].z, p[10].w;
RCP R3.z, R3.z;
MAD R3.y, R3.y, R3.z, p[3].w;
DP3 R3.x, p[3], f[TEX3];
ADD R3.x, R3.y, -R3.x;
MAX R3.x, R3.x, {0, 0, 0, 0}.x;
DP3 R3.y, p[3], R2;
MAX R3.y, R3.y, {0.0001, 0, 0, 0}.x;
RCP R3.y, R3.y;
MUL R3.x, R3.x, R3.y;
MAD R4.xyz, R2, R3.x, f[TEX3];
DP4 R5.x, p[5], R4;
DP4 R5.y, p[6], R4;
DP4 R5.w, p[7], R4;
RCP R5.w, R5.w;
MUL R5.xy, R5, R5.w;
ADD R5.xy, R5, -R11;
MOV R5.z, {0, 0, 0, 0}.x;
DP3 R11.z, R5, R5;
MAX R11.z, R11.z, {0.0000000001, 0, 0, 0}.x;
RSQ R11.z, R11.z;
MUL R11.z, R11.z, p[11].y;
MIN R11.z, R11.z, {1, 1, 1, 1}.x;
MAD R5.xy, R5, R11.z, R11;
TEX R6, R5, TEX3, 2D;
MOV R7, |f[TEX1]|;
TEX R7, R7, TEX1, 2D;
ADD R7.w, R7.w, f[TEX1].z;
LRP R8, R7.w, R6, p[0];
DP3_SAT R9.x, R0, -p[8];
MAD R9, R9.x, p[9], p[1];
MUL_SAT R8.xyz, R9, R8;
LRP o[COLR].xyz, f[TEX0].w, p[4], R8;
MOV o[COLR].w, p[0].w;
MAD o[DEPR].z, R0.w, f[TEX3].w, f[WPOS].z;
END
}
API_NATIVE(OpenGL)
{
!!ARBfp1.0
PARAM waterColor = program.local[0];
PARAM ambientColor = program.local[1];
PARAM scale = program.local[2];
PARAM plane = program.local[3];
PARAM fogColor = program.local[4];
PARAM row0 = program.local[5];
PARAM row1 = program.local[6];
PARAM row3 = program.local[7];
PARAM lightDir = program.local[8];
PARAM lightColor = program.local[9];
PARAM depthToDistance = program.local[10];
PARAM blendStray = program.local[11];
PARAM two = { 2, 2, 2, 2 };
PARAM one = { 1, 1, 1, 1 };
PARAM small = { 0.0001, 0, 0.0000000001, 0 };
TEMP N, M, n, e, r, t, hit, p, q, refl, f, c, d;
TEX N, fragment.texcoord[0], texture[0], 2D;
TEX M, fragment.texcoord[0], texture[4], 2D;
LRP N, blendStray.x, M, N;
MAD N, N, two, -one;
MUL n.xyz, N, scale;
MOV e, fragment.texcoord[2];
DP3 t.x, n, e;
DP3 t.y, n, n;
RCP t.y, t.y;
MUL t.x, t.x, t.y;
MUL t.x, t.x, two.x;
MAD r.xyz, n, t.x, -e;
MOV hit, fragment.texcoord[3];
MOV hit.w, one.w;
DP4 p.x, row0, hit;
DP4 p.y, row1, hit;
MOV p.z, small.y;
DP4 p.w, row3, hit;
RCP q.w, p.w;
MUL q.xy, p, q.w;
TXP d, p, texture[2], 2D;
MAD t.z, d.x, depthToDistance.x, depthToDistance.y;
MAD t.w, d.x, depthToDistance.z, depthToDistance.w;
RCP t.w, t.w;
MAD t.z, t.z, t.w, plane.w;
DP3 t.w, plane, hit;
ADD t.z, t.z, -t.w;
MAX t.z, t.z, small.y;
DP3 t.w, plane, r;
MAX t.w, t.w, small.x;
RCP t.w, t.w;
MUL t.z, t.z, t.w;
MAD hit.xyz, r, t.z, hit;
DP4 p.x, row0, hit;
DP4 p.y, row1, hit;
DP4 p.w, row3, hit;
RCP p.w, p.w;
MUL p.xy, p, p.w;
SUB p.xy, p, q;
MOV p.z, small.y;
DP3 t.x, p, p;
MAX t.x, t.x, small.z;
RSQ t.x, t.x;
MUL t.x, t.x, blendStray.y;
MIN t.x, t.x, one.x;
MAD p.xy, p, t.x, q;
TEX refl, p, texture[3], 2D;
ABS f, fragment.texcoord[1];
TEX f, f, texture[1], 2D;
ADD f.w, f.w, fragment.texcoord[1].z;
LRP c, f.w, refl, waterColor;
DP3_SAT d.x, N, -lightDir;
MAD d, d.x, lightColor, ambientColor;
MUL_SAT c.xyz, d, c;
LRP result.color.xyz, fragment.texcoord[0].w, fogColor, c;
MOV result.color.w, waterColor.w;
MAD result.depth.z, N.w, fragment.texcoord[3].w, fragment.position.z;
END
}
)";

// Multiplies by the top three rows and does not divide by w. Pass 1 for a point, so that the
// translation counts, and 0 for a direction, so that it does not.
Qov::Vector3 Apply3(const Qov::Matrix4& m, const Qov::Vector3& v, float w)
{
    return Qov::Vector3(m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z + m.At(0, 3) * w,
                        m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z + m.At(1, 3) * w,
                        m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z + m.At(2, 3) * w);
}

// Screen depth (z / w) of a point at view depth z under the projection.
float ScreenDepth(const Qov::Matrix4& projection, float z)
{
    // A point whose clip w is zero has no screen depth; 0 is returned instead of dividing by it.
    const float clipZ = projection.At(2, 2) * z + projection.At(2, 3);
    const float clipW = projection.At(3, 2) * z + projection.At(3, 3);
    return clipW != 0.0f ? clipZ / clipW : 0.0f;
}

// Register 10: how the reflection's window depth z becomes the distance along its view, (x z + y) / (z' z + w),
// from its projection P (the normalised depth 2 z - 1 taken back through P's last two rows). Without a depth
// texture every point counts as lying at the far end of the water.
Qov::Vector4 DepthToDistance(const Qov::WaterReflectionCamera& camera)
{
    // With x and z zero the formula gives (0 + distance) / (0 + 1) for any depth, so the program
    // needs no branch and whatever unit 2 holds has no effect.
    if (!camera.GetDepthTexture())
        return Qov::Vector4(0.0f, camera.GetDistance(), 0.0f, 1.0f);
    const Qov::Matrix4& p = camera.GetProjectionMatrix();
    // The signs make the result a positive distance although view z is negative in front of the
    // camera. A projection with near 1 and far 101 has the rows (-1.02, -2.02) and (-1, 0), which
    // give (0, 2.02, -2, 2.02): depth 0 becomes 2.02 / 2.02 = 1 and depth 1 becomes 2.02 / 0.02 =
    // 101.
    return Qov::Vector4(2.0f * p.At(3, 3), -p.At(3, 3) - p.At(2, 3), 2.0f * p.At(3, 2), -p.At(3, 2) - p.At(2, 2));
}

} // namespace

// Answers for the plugin's IsSupported; a null display counts as one without support.
bool WaterReflectionSupported(Qov::Display* display)
{
    return display && display->HasCapability(kCapVertexPrograms1x) && display->HasCapability(kCapTextureCombiners);
}

const char* TrxWaterProgramTexts::VertexText() { return kVertexText; }
const char* TrxWaterProgramTexts::PixelText() { return kPixelText; }

// The programs are found by name, so this has to run before a material's Setup asks for them; the
// plugin's constructor sees to that. The once flag makes further plugins harmless, as the texts
// are registered a single time.
void TrxWaterProgramTexts::Register()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Qov::RegisterInlineGfxPrograms(Qov::TextBuffer(kVertexSourceName), kVertexText);
        Qov::RegisterTextureCombinerSource(Qov::PooledString(kPixelProgram), kPixelText);
    });
}

// ---- the material

TrxWaterMaterial::TrxWaterMaterial(Qov::MaterialManager* manager, Qov::RenderKernel* kernel,
                                   Qov::WaterDisplaySetup* setup, const float* table)
    : WaterMaterialFresWave(manager, kernel, setup), cosineTable(table)
{
}

// Gives back the references taken in Setup, any of which may be missing if Setup stopped early.
// The cosine table is not freed here, since it belongs to the plugin.
TrxWaterMaterial::~TrxWaterMaterial()
{
    if (pixelProgram)
        pixelProgram->Release();
    if (vertexProgram)
        vertexProgram->Release();
    if (fresnelTexture)
        fresnelTexture->Release();
}

Qov::PooledString TrxWaterMaterial::GetType() const
{
    static const Qov::PooledString kType("bridgeWater");
    return kType;
}

ApplicationServices* TrxWaterMaterial::Application() { return TrxObject::GetApplication(); }

// False means that the engine's own setup failed. When only the reflection's programs or texture
// cannot be had the answer is still true: the ready flag stays clear and the material goes on with
// the engine's modes.
bool TrxWaterMaterial::Setup(int unused, const Qov::WaterManagerConfig& config, Qov::WaterFrameClock* clock,
                             Qov::WaterTextureAnimation* animation, int renderMode)
{
    // The configured alpha is kept apart because ApplyFog overwrites the water colour's w and
    // later needs the original value to put back.
    opacity = config.material.colour.w;
    maxHeight = config.wave.maxHeight;
    // Cleared before the engine's setup, so a repeated Setup that stops halfway does not leave the
    // ready flag of an earlier one standing.
    gameFlags = 0;
    if (!WaterMaterialFresWave::Setup(unused, config, clock, animation, renderMode))
        return false;
    Qov::Display* display = GetDisplay();
    if (!display || !display->HasCapability(kCapVertexPrograms) || !display->HasCapability(kCapTextureCombiners))
        return true;
    Qov::VertexProgramManager* vertexPrograms = display->GetVertexProgramManager();
    Qov::TextureCombinerManager* pixelPrograms = display->GetTextureCombinerManager();
    Qov::RenderKernel* kernel = m_manager ? m_manager->GetKernel() : nullptr;
    // A program held from an earlier Setup is kept; fetching it again would overwrite a pointer
    // whose reference has not been released.
    if (vertexPrograms && !vertexProgram) {
        int result = 0;
        Qov::VertexType* layout = GetDisplaySetup() ? GetDisplaySetup()->GetWaveLayout() : nullptr;
        vertexPrograms->GetProgram(result, kernel, vertexProgram, true, Qov::WaterDisplaySetup::kWaveLayout, layout,
                                   false, Qov::PooledString(TrxWaterProgramTexts::kVertexProgram),
                                   Qov::PooledString(""), nullptr, nullptr);
        // The wave layout is filled in only where the program came back without a vertex type, so
        // one already set is respected.
        if (vertexProgram && layout && !vertexProgram->GetVertexType())
            vertexProgram->SetVertexType(layout);
    }
    if (pixelPrograms && !pixelProgram) {
        int result = 0;
        pixelPrograms->GetCombiner(result, kernel, pixelProgram, Qov::PooledString(TrxWaterProgramTexts::kPixelProgram),
                                   nullptr);
    }
    if (!vertexProgram || !pixelProgram) {
        Qov::Log::Print(WaterMaterialLog(), "water material %s: the reflection programs cannot be had; it keeps the "
                        "engine's modes", GetDecoratedName().Text());
        return true;
    }
    // Made once and refilled afterwards by BuildFresnelTexture. If the surface cannot be created
    // it is released and the material stays without the ready flag.
    if (!fresnelTexture) {
        Qov::DisplayTexture* surface = display->CreateTexture();
        Qov::TextureDescription d;
        d.size = {kFresnelSize, kFresnelSize};
        d.format = Qov::kTexAlpha8;
        d.levels = 1;
        d.minFilter = d.magFilter = 1;
        d.tileS = d.tileT = 1;
        if (!surface || !surface->Create(d)) {
            if (surface)
                surface->Release();
            return true;
        }
        fresnelTexture = new Qov::Texture(Qov::PooledString("TrxWaterFresnel"), kernel->GetTextureManager(), surface, 1);
    }
    BuildFresnelTexture();
    // Set after both programs and the texture exist, which is what allows DrawReflection to use
    // the programs without testing them.
    gameFlags |= kProgramsReady;
    Qov::Log::Print(WaterMaterialLog(), "water material %s: the reflection programs %s and %s are ready",
                    GetDecoratedName().Text(), TrxWaterProgramTexts::kVertexProgram, TrxWaterProgramTexts::kPixelProgram);
    // The mode is asked for again because SetRenderMode accepts the reflection mode itself only
    // once the ready flag is set.
    SetRenderMode(renderMode);
    return true;
}

// Writes kFresnelSize squared bytes to out, each 255 (1 - r0) x^4 cut to a whole number, with x =
// 1 - cosine above the water and the cosine itself below it. The constant part r0 is left out
// because the pixel program adds it from texture coordinate 1's z. With r0 = 0.02 and a cosine of
// 0.5 above water, 255 * 0.98 * 0.0625 = 15.6 is stored as 15.
void TrxWaterMaterial::FresnelImage(const float* table, float r0, bool underWater, uint8_t* out)
{
    // The table is symmetric in its two indices, so the half from the diagonal on is worked out
    // and each value is written to its mirror place as well.
    for (int i = 0; i < kFresnelSize; ++i)
        for (int j = i; j < kFresnelSize; ++j) {
            const float c = table[i * kFresnelSize + j];
            const float x = underWater ? c : 1.0f - c;
            const auto value = static_cast<uint8_t>(255.0f * (1.0f - r0) * x * x * x * x);
            out[i * kFresnelSize + j] = value;
            out[j * kFresnelSize + i] = value;
        }
}

// The share of light reflected when looking straight at the surface, for refraction index n. For n
// = 1.33 it is (-0.33 / 2.33) squared, about 0.02; n and 1 / n give the same result, and n = 1
// gives 0. An n of -1 would divide by zero.
float TrxWaterMaterial::BaseReflectance(float n)
{
    const float r = (1.0f - n) / (1.0f + n);
    return r * r;
}

// Each entry is the cosine of the angle between the eye vector and the surface normal, for the
// ratios a = x / z and b = y / z. Entry (0, 0) is 1, looking straight down; entry (16, 0) has a =
// 5 and gives 1 / sqrt(26), about 0.196. Both ratios are zero or more, so the pixel program takes
// the absolute value of its coordinates before the look-up.
void TrxWaterMaterial::FillCosineTable(float* table)
{
    for (int i = 0; i < kFresnelSize; ++i)
        for (int j = 0; j < kFresnelSize; ++j) {
            const float a = float(i) * kCosineStep, b = float(j) * kCosineStep;
            table[i * kFresnelSize + j] = 1.0f / std::sqrt(1.0f + a * a + b * b);
        }
}

// Works out the Fresnel texels for the side of the surface the camera is on now and uploads them.
// The texels are kept in memory as well, so they and the build count change even when there is no
// texture to fill.
void TrxWaterMaterial::BuildFresnelTexture()
{
    ApplicationServices* application = Application();
    const bool under = application && application->IsCameraUnderWater();
    // Recorded before the early returns, so that DrawChunks does not call for a rebuild at every
    // draw when this one cannot finish.
    gameFlags = under ? uint8_t(gameFlags | kBuiltUnderWater) : uint8_t(gameFlags & ~kBuiltUnderWater);
    if (!cosineTable)
        return;
    fresnelTexels.assign(size_t(kFresnelSize) * kFresnelSize, 0);
    FresnelImage(cosineTable, GetFresnelR0(), under, fresnelTexels.data());
    ++fresnelBuilds;
    if (!fresnelTexture || !fresnelTexture->GetDisplayTexture())
        return;
    Qov::PixelBuffer image;
    if (!image.Create({kFresnelSize, kFresnelSize}, 0, Qov::PixelBuffer::kIndexed, nullptr, 0) || !image.GetData())
        return;
    // Copied row by row because the image's pitch may be larger than the row's width.
    for (int row = 0; row < kFresnelSize; ++row)
        std::memcpy(image.GetData() + size_t(row) * size_t(image.GetPitch()),
                    fresnelTexels.data() + size_t(row) * kFresnelSize, kFresnelSize);
    fresnelTexture->GetDisplayTexture()->Upload(0, Qov::kTexAlpha8, image, 0);
}

// The base class must take the new index first, since the rebuild reads the reflectance through
// GetFresnelR0. Before Setup has made the texture there is nothing to rebuild; Setup will build it
// with the index then in force.
void TrxWaterMaterial::SetRefractionIndex(float n)
{
    WaterMaterialFresWave::SetRefractionIndex(n);
    if (fresnelTexture)
        BuildFresnelTexture();
}

// The reflection mode is stored directly, past the engine's own choice of modes, but only when the
// programs are ready; every other request goes to the base class.
bool TrxWaterMaterial::SetRenderMode(int mode)
{
    if (mode == kReflectionMode && (gameFlags & kProgramsReady)) {
        StoreRenderMode(mode);
        return true;
    }
    return WaterMaterialFresWave::SetRenderMode(mode);
}

// True guarantees that the application and its main viewport exist. FogColour, ApplyFog and
// ComputeParameters rely on this and use both without testing them again.
bool TrxWaterMaterial::FogOn(ApplicationServices* application) const
{
    if (!application || !application->IsCameraUnderWater() || application->IsGuidePlaneShown())
        return false;
    const MainViewport* viewport = application->GetMainViewport();
    return viewport && viewport->waterFog.mode != kFogNone;
}

// Call it only after FogOn has answered true, as neither pointer is checked here. The colour is
// taken for the viewport's present time of day, with white passed as the fallback.
Qov::Vector4 TrxWaterMaterial::FogColour(ApplicationServices* application) const
{
    const MainViewport* viewport = application->GetMainViewport();
    return ColourAt(viewport->waterFog.colour, viewport->dayTime, Qov::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
}

// Hands fog, side and opacity to the engine's material for its own modes. The reflection mode does
// not go through here; it gets the same settings as registers from ComputeParameters.
void TrxWaterMaterial::ApplyFog()
{
    ApplicationServices* application = Application();
    const bool on = FogOn(application);
    SetFogEnabled(on);
    if (on) {
        // A copy: the viewport's settings may change while the sky updates.
        const FogSettings fog = application->GetMainViewport()->waterFog;
        SetFog(ColourAt(fog.colour, application->GetMainViewport()->dayTime, Qov::Vector4(1.0f, 1.0f, 1.0f, 1.0f)),
               fog.start, fog.end);
    }
    const bool under = application && application->IsCameraUnderWater();
    SetUnderWater(under);
    Qov::Vector4 colour = GetWaterColor();
    // The condition covers all three tests: the water becomes opaque only with reflections on and
    // the camera under water. In every other case the configured alpha is put back, which undoes
    // an earlier 1.
    colour.w = application && application->IsWaterReflectionOn() && under ? 1.0f : opacity;
    SetWaterColor(colour);
}

void TrxWaterMaterial::Update(float dt)
{
    WaterMaterialFresWave::Update(dt);
    if (GetRenderMode() != kReflectionMode)
        ApplyFog();
}

// Says whether the camera has drawn a reflection and has a texture for it. GetTexture hands over a
// reference, so the one taken for this test is released at once.
bool TrxWaterMaterial::CanDrawReflection() const
{
    Qov::WaterReflectionCamera* camera = GetReflectionCamera();
    if (!camera || !(camera->GetFlags() & Qov::WaterReflectionCamera::kHasReflection))
        return false;
    Qov::Texture* texture = camera->GetTexture();
    if (!texture)
        return false;
    texture->Release();
    return true;
}

// Fills the registers for one tile; the array indices are the register numbers the two program
// texts declare, so a change on one side needs the same change on the other. Eye, light and
// reflection plane are all carried into the tile's local space, because the programs work on local
// positions.
void TrxWaterMaterial::ComputeParameters(const Qov::Matrix4& modelView, const Qov::Matrix4& view,
                                         const Qov::Matrix4& projection, Parameters& out) const
{
    ApplicationServices* application = Application();
    const bool under = application && application->IsCameraUnderWater();
    // The cache hands the tile's model-view matrix; the camera, the lights and the reflection are placed in the
    // world, so the tile's own world matrix is taken out of it first.
    Qov::Matrix4 world = view;
    // Since the model-view matrix is view times world, the inverse view times it leaves the world
    // matrix.
    world.Invert();
    world.MultiplyInPlace(modelView);
    Qov::Matrix4 toLocal = world;
    toLocal.Invert();
    // The caller reuses one Parameters for all tiles, so both arrays are cleared: registers set
    // only under a condition must not keep the last tile's values.
    for (Qov::Vector4& v : out.vertex)
        v = Qov::Vector4(0, 0, 0, 0);
    for (Qov::Vector4& v : out.pixel)
        v = Qov::Vector4(0, 0, 0, 0);

    // Scales the wave lift that the vertex program writes for the depth. A tile lying flat has 1
    // in m[10] and gets 0.0625; one standing upright has 0 there and gets 0.5625.
    const float z = (1.125f - std::fabs(world.m[10])) * 0.5f;
    out.vertex[6] = Qov::Vector4(z, z, z, z);
    // Under water the eye lies below the surface and its vector's z is negative; the -1 makes it
    // positive, as the division by z in the Fresnel coordinates needs.
    out.vertex[8] = under ? Qov::Vector4(1, 1, -1, 1) : Qov::Vector4(1, 1, 1, 1);
    const float r0 = GetFresnelR0();
    out.vertex[9] = Qov::Vector4(r0, 1.0f - r0, 0, 0);
    out.vertex[10] = Qov::Vector4(0.05f, 0.05f, 1.0f, 1.0f);
    Qov::Vector3 eye;
    Qov::Matrix3 orientation;
    // Without a main camera the eye is put at the tile's origin.
    if (application && application->GetMainCamera(eye, orientation))
        eye = Apply3(toLocal, eye, 1.0f);
    else
        eye = Qov::Vector3();
    out.vertex[11] = Qov::Vector4(eye.x, eye.y, eye.z, 1.0f);
    float u = 0, v = 0;
    GetScrollOffset(u, v);
    // The offsets sit in y and z because the vertex program adds waveParams.yzzz to the texture
    // coordinates.
    out.vertex[12] = Qov::Vector4(0, u, v, 0);
    const bool fog = FogOn(application);
    if (fog) {
        const FogSettings& settings = application->GetMainViewport()->waterFog;
        // The program computes (depth - start) * slope, held between 0 and 1. With start 10 and
        // end 60 the slope is 0.02, so a depth of 35 is half fogged. An end not beyond the start
        // would divide by zero or turn the fog round, so the slope becomes 0, which means no fog.
        const float slope = settings.end > settings.start ? 1.0f / (settings.end - settings.start) : 0.0f;
        out.vertex[13] = Qov::Vector4(settings.start, slope, 0, 1);
        out.pixel[4] = FogColour(application);
    } else {
        // A slope of 0 keeps the fog factor at 0, so the black fog colour beside it is not seen.
        out.vertex[13] = Qov::Vector4(0, 0, 0, 1);
        out.pixel[4] = Qov::Vector4(0, 0, 0, 1);
    }
    out.vertex[16] = Qov::Vector4(0, 0, maxHeight, 0);
    // The limit for the depth change: what a lift of maxHeight makes at view depth -50. It has to
    // be zero or negative, as the program clamps between z and -z. With near 1, far 101 and a
    // height of 1 the depths are 0.97878 and 0.97960, so the limit is about -0.0008.
    out.vertex[17] = Qov::Vector4(0, 0, ScreenDepth(projection, maxHeight - 50.0f) - ScreenDepth(projection, -50.0f), 0);
    (void)depthDifference;

    Qov::Vector4 colour = GetWaterColor();
    if (under)
        colour.w = 1.0f;
    out.pixel[0] = colour;
    LightObject* sun = application ? application->GetMainSunLight() : nullptr;
    Qov::Light* light = sun ? sun->GetLight() : nullptr;
    Qov::Vector4 ambient = GetAmbient();
    // The application's ambient level replaces the material's only when there is a sun light, and
    // then just in its colour; w stays the material's.
    if (light) {
        Qov::Vector4 level;
        if (application->GetWaterAmbient(level))
            ambient = Qov::Vector4(level.x, level.y, level.z, ambient.w);
    }
    out.pixel[1] = ambient;
    // The program multiplies the normal's x and y by this, so a normal scale of 4 bends the
    // reflection a quarter as much. A scale of 0 counts as 1.
    const float scale = GetNormalScale() != 0.0f ? 1.0f / GetNormalScale() : 1.0f;
    out.pixel[2] = Qov::Vector4(scale, scale, 1, 1);

    Qov::WaterReflectionCamera* camera = GetReflectionCamera();
    if (camera) {
        Qov::Vector3 n = Apply3(toLocal, camera->GetMirroredDirection(), 0.0f);
        // The direction is brought to length 1 because the matrix may scale it and the program
        // measures distances along it. A zero vector is left as it is.
        const float length = std::sqrt(n.Dot(n));
        if (length > 0.0f)
            n *= 1.0f / length;
        const Qov::Vector3 e = Apply3(toLocal, camera->GetMirroredPosition(), 1.0f);
        // The program adds w to the distance read from the depth texture and takes away the water
        // point's own distance along n; what remains is how far the mirrored ray has to travel.
        out.pixel[3] = Qov::Vector4(n.x, n.y, n.z, n.Dot(e));
        out.pixel[10] = DepthToDistance(*camera);
        int32_t x = 0, y = 0, width = 0, height = 0;
        camera->GetViewportRect(x, y, width, height);
        // The picture may fill only part of its texture, while the limit is meant as a part of the
        // picture. With 768 of 1024 texels in use the share is 0.75 and the limit 0.001125;
        // unknown sizes count as a full texture.
        const float share = camera->GetTextureWidth() > 0 && width > 0 ? float(width) / float(camera->GetTextureWidth()) : 1.0f;
        const Qov::WaterFrameClock* clock = GetFrameClock();
        // Without a clock the blend is 0, which shows the current frame alone.
        out.pixel[11] = Qov::Vector4(clock ? std::clamp(clock->fraction, 0.0f, 1.0f) : 0.0f, kMostStray * share, 0, 0);
        Qov::Matrix4 bias;
        // Turns clip coordinates from -1 to 1 into texture coordinates from 0 to 1. The other
        // elements are not set here, so this depends on a new Matrix4 being the identity.
        bias.At(0, 0) = bias.At(1, 1) = 0.5f;
        bias.At(0, 3) = bias.At(1, 3) = 0.5f;
        Qov::Matrix4 full = bias;
        // The products apply from right to left: tile to main camera, to the reflection's view,
        // through its projection, and last into texture coordinates.
        full.MultiplyInPlace(camera->GetProjectionMatrix());
        // The texture matrix carries the main camera's eye space into the reflection's: with the model-view
        // matrix it is the reflection's view of the tile.
        full.MultiplyInPlace(camera->GetTextureMatrix());
        full.MultiplyInPlace(modelView);
        // Row 2 would give a depth, which the look-up does not use; x, y and the divisor w go to
        // registers 5, 6 and 7.
        const int rows[3] = {0, 1, 3};
        for (int i = 0; i < 3; ++i)
            out.pixel[5 + i] = Qov::Vector4(full.At(rows[i], 0), full.At(rows[i], 1), full.At(rows[i], 2),
                                            full.At(rows[i], 3));
    }
    if (light) {
        // A w of 0 keeps the tile's position out of the direction. The sign stays as it is, since
        // the pixel program negates the vector before the dot product.
        const Qov::Vector3 d = Apply3(toLocal, light->direction, 0.0f);
        out.pixel[8] = Qov::Vector4(d.x, d.y, d.z, 0);
        out.pixel[9] = Qov::Vector4(light->diffuse.r, light->diffuse.g, light->diffuse.b, light->diffuse.a);
    } else {
        const Qov::Vector3 d = Apply3(toLocal, GetLightDir(), 0.0f);
        out.pixel[8] = Qov::Vector4(d.x, d.y, d.z, 0);
        out.pixel[9] = GetLightColor();
    }
}

// The reflection mode ignores the light lists, as its light comes from the main sun or from the
// material. In any other mode, or without the programs, everything passes to the engine's material
// unchanged.
void TrxWaterMaterial::DrawChunks(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* const* chunks,
                                  const Qov::LightList* const* lights, const Qov::Matrix4* matrices, uint32_t count)
{
    if (GetRenderMode() != kReflectionMode || !(gameFlags & kProgramsReady)) {
        WaterMaterialFresWave::DrawChunks(display, view, chunks, lights, matrices, count);
        return;
    }
    ApplicationServices* application = Application();
    const bool under = application && application->IsCameraUnderWater();
    // Compares the side the texture was built for with the camera's present side, so it is rebuilt
    // once for each crossing and not for each draw.
    if (bool(gameFlags & kBuiltUnderWater) != under)
        BuildFresnelTexture();
    // Without a finished reflection the tiles are left out of this draw; there is no fallback to
    // the engine's modes here.
    if (!CanDrawReflection())
        return;
    DrawReflection(display, view, chunks, matrices, count);
}

// Expects what DrawChunks has checked: the programs are ready and the reflection camera exists.
// State shared by the tiles is set once before the loop, and cull mode and depth test are put back
// after it.
void TrxWaterMaterial::DrawReflection(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* const* chunks,
                                      const Qov::Matrix4* matrices, uint32_t count)
{
    ApplicationServices* application = Application();
    const bool under = application && application->IsCameraUnderWater();
    Qov::Display::DisplayContext* context = display.GetContext();
    const bool depthTest = (context->flagsA & Qov::Display::DisplayContext::kDepthTest) != 0;
    // The tiles are seen from below when the camera is under water, so the cull mode differs
    // there.
    display.SetCullModeCached(under ? 0 : 1);
    display.EnableDepthTestCached(true);
    Qov::Matrix4 projection;
    display.GetProjectionMatrix(projection);
    Qov::Matrix4 viewMatrix;
    if (const Qov::ViewContext* context = Qov::ViewContextOf(view))
        viewMatrix = context->GetViewMatrix();

    // The units must match the samplers in the pixel program: 0 and 4 the normals, 1 Fresnel, 2
    // depth, 3 the picture. This reference is held until the loop is over and then released.
    Qov::Texture* reflection = GetReflectionCamera()->GetTexture();
    if (reflection)
        reflection->Bind(3);
    if (Qov::DisplayTexture* depth = GetReflectionCamera()->GetDepthTexture())
        depth->Bind(2);
    Qov::WaterTextureAnimation* bumps = GetBumpAnimation();
    Qov::WaterFrameClock* clock = GetFrameClock();
    if (bumps && bumps->GetTextureCount() > 0) {
        const int count = bumps->GetTextureCount();
        // Clamped because the clock's frame number may not fit this animation's count; without a
        // clock the first frame is used.
        const int frame = clock ? std::clamp(clock->currentFrame, 0, count - 1) : 0;
        bumps->GetTexture(frame)->Bind(0);
        // The next frame wraps round, so the last of 30, number 29, blends towards number 0. With
        // a single texture both units hold the same one and the blend changes nothing.
        bumps->GetTexture((frame + 1) % count)->Bind(4);
    }
    if (fresnelTexture)
        fresnelTexture->Bind(1);

    Parameters p;
    for (uint32_t i = 0; i < count; ++i) {
        // Empty entries and chunks that are not single-stream are skipped, since the draw below
        // needs the single-stream interface.
        Qov::GeometryChunkSingleStream* single = chunks[i] ? chunks[i]->AsSingleStream() : nullptr;
        if (!single)
            continue;
        // The same matrix goes to the display, for the matrix state the vertex program reads, and
        // into the registers; the two must agree or the reflection slides off the tile.
        display.SetWorldMatrix(matrices[i]);
        ComputeParameters(matrices[i], viewMatrix, projection, p);
        // These are the local parameters that the vertex text declares; the remaining entries of
        // the array are not sent.
        for (int index : {6, 8, 9, 10, 11, 12, 13, 16, 17}) {
            const float v[4] = {p.vertex[index].x, p.vertex[index].y, p.vertex[index].z, p.vertex[index].w};
            vertexProgram->SetLocalParameter(index, v);
        }
        for (int index = 0; index < int(std::size(p.pixel)); ++index) {
            const float v[4] = {p.pixel[index].x, p.pixel[index].y, p.pixel[index].z, p.pixel[index].w};
            pixelProgram->SetRegister(index, v);
        }
        // The registers are set first, and the draw has to stay between Begin and End, as these
        // put the fragment program in force and take it away again.
        pixelProgram->Begin();
        single->GetVertexTypeFor(display);
        single->Draw(display, vertexProgram, true);
        pixelProgram->End();
        // The bound textures stay: the next tile's fragment program samples them whatever these switches say.
        for (int unit = 4; unit >= 0; --unit)
            display.ResetTexEnv(unit);
    }
    if (reflection)
        reflection->Release();
    display.SetCullModeCached(1);
    display.EnableDepthTestCached(depthTest);
}

// ---- the plugin

TrxWaterMaterialPlugin::TrxWaterMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId)
    : WaterMaterialFresWavePlugin(name, classId, groupId)
{
    // Done here so that the texts are registered before this plugin can create a material.
    TrxWaterProgramTexts::Register();
    if (!cosineTable) {
        // One table serves all materials of the plugin, since it holds plain geometry and does not
        // depend on the refraction index or the side of the surface.
        cosineTable = new float[size_t(TrxWaterMaterial::kFresnelSize) * TrxWaterMaterial::kFresnelSize];
        TrxWaterMaterial::FillCosineTable(cosineTable);
    }
}

// Materials hold the bare pointer to the table and read it at each Fresnel rebuild, so the plugin
// has to outlive them.
TrxWaterMaterialPlugin::~TrxWaterMaterialPlugin()
{
    delete[] cosineTable;
    cosineTable = nullptr;
}

// When the display cannot run the reflection programs the answer is false, and kind, if the caller
// passed one, receives the name of the engine's material to use instead.
bool TrxWaterMaterialPlugin::IsSupported(Qov::Display* display, Qov::PooledString* kind)
{
    if (WaterReflectionSupported(display))
        return true;
    if (kind)
        *kind = Qov::PooledString("WaterMaterialFresWave");
    return false;
}

// The caller gets a material that still needs Setup; until that has run the reflection mode cannot
// be chosen, because the ready flag is set there.
Qov::Material* TrxWaterMaterialPlugin::CreateMaterial(Qov::MaterialManager* manager, Qov::RenderKernel* kernel)
{
    auto* material = new TrxWaterMaterial(manager, kernel, PrepareDisplay(kernel), cosineTable);
    material->SetFactory(this);
    return material;
}

} // namespace Trellan

namespace Qov::PluginRegistration {

// The "bridgeWater" row of the program's plugin table; the factory lives as long as the program.
void RegisterTrxWaterMaterial(const PluginEntry& entry)
{
    // A static local, so the factory is created at the first call and later calls do not make
    // another.
    static Trellan::TrxWaterMaterialPlugin* const factory = NewPluginFactory<Trellan::TrxWaterMaterialPlugin>(entry);
    (void)factory;
    RegisterBuiltinWaterPrograms();
}

} // namespace Qov::PluginRegistration
