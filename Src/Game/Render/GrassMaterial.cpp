/*
 * Draws grass blades through small vertex programs that sway them in the wind, and supplies the
 * plugin that makes the material. The plugin registers the program text when it is built and
 * prepares, for a given kernel, a wind program, a still program and a chunk cache; the materials
 * it makes take their own references to these. Submitted chunks go to that cache, while the draw
 * methods set the display state, start the program that g_grassWind selects, upload its constants,
 * draw and put the state back. The gust is timed from the material's clock, which is only read
 * here: gustStart and clockReset tell whoever drives it when to begin again.
 */
#include "Game/Render/GrassMaterial.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Render/GrassWind.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <typeinfo>

namespace Trellan {

namespace {

Qov::LogSource* GrassMaterialLog()
{
    static Qov::LogSource* const source = Qov::Log::GetSource("Materials");
    return source;
}

// The display capability of vertex programs.
constexpr int kGrassCapVertexPrograms = 10;
// Alpha-test comparison "greater or equal" of the display.
constexpr int kGrassAlphaGreaterEqual = 4;

// Every program of the text shares the registers: the wind and gust locals, the ambient colour, (0, 1, 1, 1) and
// the debug pair. The native body is NV_vertex_program 2.0 with the hardware sine; the common body computes both
// sines with a polynomial after reducing the angles to [-pi, pi), and writes a fog coordinate of 1 where fog
// would otherwise read an unwritten one.
constexpr const char* kGrassProgramText = R"(version 2.0
// Grass blades: the foot stays, the top sways with an idle wiggle and with gust fronts running downwind.
vertexProgram(grass)
{
    program grass_t1(PTA12) = randomWiggle, tex0;
    program grassScale_t1(PTA12) = randomWiggle, scaleByWeight, tex0;
    program grassWind_t1(PTA12) = windEffects, randomWiggle, tex0;
    program grassWindScale_t1(PTA12) = windEffects, randomWiggle, scaleByWeight, tex0;
    program grassDebug_t1(PTA12) = debug, randomWiggle, tex0;
    program grassDebugScale_t1(PTA12) = debug, randomWiggle, scaleByWeight, tex0;
    program grassWindDebug_t1(PTA12) = debug, windEffects, randomWiggle, tex0;
    program grassWindDebugScale_t1(PTA12) = debug, windEffects, randomWiggle, scaleByWeight, tex0;
}
API_NATIVE(OpenGL_NV) : PARAM mvp[4] = { state.matrix.mvp }, PARAM gust = program.local[10],
    PARAM wind = program.local[11],
    PARAM windStrength = program.local[12], PARAM origin = program.local[14], PARAM consts = program.local[20],
    PARAM ambient = program.local[21], PARAM debugChunk = program.local[30], PARAM debugColor = program.local[31]
{
!!VP2.0
MOV R0, v[OPOS];
%ifdef windEffects
SNEC RC.x, v[1].x, c[20].x;
BRA noWind (EQ.x);
ADD R1.xy, v[OPOS], -c[14];
MUL R1.xy, R1, R1;
ADD R1.x, R1.x, R1.y;
RSQ R1.y, R1.x;
MUL R1.x, R1.x, R1.y;
MAD R2.x, -R1.x, c[11].y, c[11].x;
%ifdef randomWiggle
ADD R2.x, R2.x, -v[1].y;
%endif
MAD R2.y, -R1.x, c[10].y, c[10].x;
SIN R3.x, R2.x;
SIN R3.y, R2.y;
ADD R4.x, R1.x, -c[10].w;
MAD R4.y, R4.x, c[10].z, c[20].y;
SLT R4.z, R1.x, c[10].w;
SGE R4.w, R4.y, c[20].x;
MUL R4.z, R4.z, R4.w;
MUL R4.y, R4.y, R4.z;
MUL R4.y, R4.y, c[11].z;
MAD R3.x, R3.y, R4.y, R3.x;
%ifdef scaleByWeight
MUL R3.x, R3.x, v[1].x;
%endif
MAD R0.xy, R3.x, c[12], R0;
noWind:
%endif
DP4 o[HPOS].x, c[0], R0;
DP4 o[HPOS].y, c[1], R0;
DP4 o[HPOS].z, c[2], R0;
DP4 o[HPOS].w, c[3], R0;
%ifdef debug
ADD R5.x, c[20].y, -c[30].x;
MUL R5, c[21], R5.x;
MAD o[COL0], c[31], c[30].x, R5;
%else
MOV o[COL0], c[21];
%endif
%ifdef tex0
MOV o[TEX0], v[TEX0];
%endif
END
}
API(common)
{
    PARAM mvp[4] = { state.matrix.mvp };
    PARAM gust = program.local[10];
    PARAM wind = program.local[11];
    PARAM windStrength = program.local[12];
    PARAM origin = program.local[14];
    PARAM consts = program.local[20];
    PARAM ambient = program.local[21];
    PARAM debugChunk = program.local[30];
    PARAM debugColor = program.local[31];
    PARAM range = { 3.142, 0.5, 6.2831, 0.1591 };
    PARAM sine = { 1.0, -0.16666, 0.00833, -0.00019841 };
    ATTRIB iPos = vertex.position;
    ATTRIB iSway = vertex.attrib[1];
    TEMP p, d, a, x2, s, e;
    MOV p, iPos;
%ifdef windEffects
    // d.x: the horizontal distance from the gust origin.
    SUB d.xy, iPos, origin;
    MUL d.xy, d, d;
    ADD d.x, d.x, d.y;
    RSQ d.y, d.x;
    MUL d.x, d.x, d.y;
    // a.x: the wiggle's angle, a.y: the gust's; both brought into [-pi, pi).
    MAD a.x, -d.x, wind.y, wind.x;
%ifdef randomWiggle
    SUB a.x, a.x, iSway.y;
%endif
    MAD a.y, -d.x, gust.y, gust.x;
    MAD a.xy, a, range.w, range.y;
    FRC a.xy, a;
    MAD a.xy, a, range.z, -range.x;
    MUL x2.xy, a, a;
    MAD s.xy, x2, sine.w, sine.z;
    MAD s.xy, s, x2, sine.y;
    MAD s.xy, s, x2, sine.x;
    MUL s.xy, s, a;
    // The gust counts behind its front only, fading over ten gust wavelengths.
    SUB e.x, d.x, gust.w;
    MAD e.y, e.x, gust.z, consts.y;
    SLT e.z, d.x, gust.w;
    SGE e.w, e.y, consts.x;
    MUL e.z, e.z, e.w;
    MUL e.y, e.y, e.z;
    MUL e.y, e.y, wind.z;
    MAD s.x, s.y, e.y, s.x;
%ifdef scaleByWeight
    MUL s.x, s.x, iSway.x;
%endif
    MAD p.xy, s.x, windStrength, iPos;
%endif
    DP4 result.position.x, mvp[0], p;
    DP4 result.position.y, mvp[1], p;
    DP4 result.position.z, mvp[2], p;
    DP4 result.position.w, mvp[3], p;
%ifdef debug
    LRP result.color, debugChunk.x, debugColor, ambient;
%else
    MOV result.color, ambient;
%endif
%ifdef tex0
    MOV result.texcoord[0], vertex.texcoord[0];
%endif
%ifdef API(OpenGL_ARB)
    MOV result.fogcoord.x, consts.y;
%endif
}
)";

// These must match the program names declared in the text above, letter for letter. The array size
// is fixed by kProgramCount, so a name too many fails to compile, but one too few leaves a null
// pointer at the end.
constexpr const char* const kGrassProgramNames[GrassProgramTexts::kProgramCount] = {
    "grass_t1",      "grassScale_t1",      "grassWind_t1",      "grassWindScale_t1",
    "grassDebug_t1", "grassDebugScale_t1", "grassWindDebug_t1", "grassWindDebugScale_t1"};

// Makes the slot share ownership of the value; either may be null. Taking the new reference before
// dropping the old one matters when both are the same object: with a single reference left,
// releasing first would destroy it while it is still being stored.
template <class T>
void HoldGrassRef(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// A name for log lines that is not null or empty: a material without a name is logged as "grass".
const char* GrassNameOf(const Qov::Material& material)
{
    const char* name = material.GetDecoratedName().Text();
    return name && *name ? name : "grass";
}

// The alpha test's function and reference (clamped to [0, 1]), on the display and in its state record.
void SetGrassAlphaFunction(Qov::Display& display, int32_t function, float reference)
{
    const float clamped = std::clamp(reference, 0.0f, 1.0f);
    display.SetAlphaFunc(function, clamped);
    // The context record is kept in step with the display because ApplyState reads it to learn
    // what to restore later. Setting only the display would make the next save pick up stale
    // values.
    display.GetContext()->alphaFunction = function;
    display.GetContext()->alphaReference = clamped;
}

// Uploads one four-component constant. A negative index means the program has no such register and
// the write is skipped, so callers can pass the result of a failed lookup straight in.
void WriteGrassConstant(Qov::VertexProgram& program, int32_t index, float x, float y, float z, float w)
{
    if (index < 0)
        return;
    const float v[4] = {x, y, z, w};
    program.SetConstantRegister(index, v);
}

} // namespace

const char* GrassProgramTexts::Source() { return kGrassProgramText; }
const char* const* GrassProgramTexts::ProgramNames() { return kGrassProgramNames; }

// Puts the text into the program system under kSourceName, the same name Prepare later asks for.
// The once flag lets several plugin objects call this without registering the text twice.
void GrassProgramTexts::Register()
{
    static std::once_flag once;
    std::call_once(once, [] { Qov::RegisterInlineGfxPrograms(Qov::TextBuffer(kSourceName), kGrassProgramText); });
}

// ---- the material ----

GrassMaterial::GrassMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunkCache,
                             Qov::VertexProgram* windProgram, Qov::VertexProgram* stillProgram)
    : Material(manager)
{
    // The material takes its own references, so it stays usable after the plugin has released its
    // programs, for example when Prepare moves on to another kernel.
    HoldGrassRef(m_chunkCache, chunkCache);
    HoldGrassRef(m_windProgram, windProgram);
    HoldGrassRef(m_stillProgram, stillProgram);
    // The position of a name here is the index its register gets in m_constants, later read back
    // through kGust, kWind, kOrigin, kAmbient and kWindStrength. Reordering one side alone would
    // upload values to the wrong registers. The registers belong to the wind program; without one
    // they are all -1 and writes through them are skipped.
    static const char* const kNames[kConstantCount] = {"gust", "wind", "origin", "ambient", "windStrength"};
    for (int i = 0; i < kConstantCount; ++i)
        m_constants[i] = windProgram ? windProgram->FindRegisterIndex(Qov::PooledString(kNames[i])) : -1;
}

GrassMaterial::~GrassMaterial()
{
    if (m_texture)
        m_texture->Release();
    if (m_windProgram)
        m_windProgram->Release();
    if (m_stillProgram)
        m_stillProgram->Release();
    if (m_chunkCache)
        m_chunkCache->Release();
}

Qov::PooledString GrassMaterial::GetType() const
{
    static const Qov::PooledString kType("grass");
    return kType;
}

// Shares the texture with the caller and drops the previous one; null leaves the material
// untextured. It updates neither the texture's time value nor the texture record, which the
// setters below do themselves.
void GrassMaterial::ReplaceTexture(Qov::Texture* texture) { HoldGrassRef(m_texture, texture); }

// Makes the copy through the registered material type rather than with new, so that it comes from
// the factory with programs and a chunk cache. The texture is shared with the original, not
// duplicated; MakeTextureUnique separates them. Null when no material of the right class came
// back.
Qov::Material* GrassMaterial::Clone()
{
    Qov::Material* made = Qov::CreateMaterialOfType(GetType(), m_manager);
    auto* copy = dynamic_cast<GrassMaterial*>(made);
    // The type name may yield nothing or a material of another class. In the second case the
    // object is already ours, so it is released before giving up.
    if (!copy) {
        if (made)
            made->Release();
        return nullptr;
    }
    CloneInto(*copy);
    copy->ReplaceTexture(m_texture);
    return copy;
}

// Textures are compared by pointer, so two separately loaded textures with the same picture make
// the materials unequal.
bool GrassMaterial::Equals(const Qov::Material& other) const
{
    const auto* grass = dynamic_cast<const GrassMaterial*>(&other);
    return grass && grass->m_texture == m_texture && EqualProperties(other);
}

void GrassMaterial::SetTimeValue(float value)
{
    // Remembered even without a texture, since SetTexture and SetTextureByName pass it on to a
    // texture that arrives later.
    m_timeValue = value;
    if (m_texture)
        m_texture->SetTimeValue(value);
}

void GrassMaterial::TouchTexture()
{
    if (m_texture && !m_texture->IsReady())
        m_texture->MarkUsed();
}

// Makes a vertex chunk in the PTA12 packed layout. Prepare requests the programs for this same
// layout, so the two must change together or the programs would read the vertices wrongly. Null
// when the pass flags cannot be worked out for the usage or when the chunk cannot be made.
Qov::GeometryChunk* GrassMaterial::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                               uint32_t extra, int32_t usage, const Qov::ChunkCreateInfo* info)
{
    uint32_t flags = 0;
    if (!Qov::GetMaterialPassFlags(usage, info, flags))
        return nullptr;
    Qov::GeometryChunkPacked* chunk =
        Qov::CreatePackedChunk(Qov::PackedVertexTraits<Qov::PackedVertexPTA12>::kLayout, false, vertexCount,
                               primitiveCount, indexCount, extra, flags);
    if (!chunk)
        return nullptr;
    if (info && info->bufferMode == 1)
        chunk->SetClientArrays(true);
    if (info && info->memoryIndices == 1)
        chunk->SetStatic();
    return chunk;
}

// Replaces a shared diffuse texture by a private copy, so that changes to it no longer reach other
// materials holding the same one.
int GrassMaterial::MakeTextureUnique(int channel)
{
    if (channel != kDiffuseChannel)
        return kTextureChannelNotHandled;
    if (!m_texture)
        return kTextureMissing;
    // The copy is made before the old texture is let go, so a failed clone leaves the material as
    // it was. The clone's own reference passes to m_texture, which is why no AddRef follows.
    Qov::Texture* copy = m_texture->Clone();
    if (!copy)
        return kTextureMissing;
    m_texture->Release();
    m_texture = copy;
    return kTextureDone;
}

Qov::Texture* GrassMaterial::GetTexture(int channel) { return channel == kDiffuseChannel ? m_texture : nullptr; }

const Qov::Texture* GrassMaterial::GetTextureConst(int channel) const
{
    return channel == kDiffuseChannel ? m_texture : nullptr;
}

// Stores a texture for the diffuse channel. The opacity channel is answered with success but
// nothing is stored, a null texture leaves the present one in place, and other channels are
// reported as not handled.
int GrassMaterial::SetTexture(int channel, Qov::Texture* texture, int32_t source)
{
    if (channel == kOpacityChannel)
        return kTextureDone;
    if (channel != kDiffuseChannel)
        return kTextureChannelNotHandled;
    if (!texture)
        return kTextureMissing;
    ReplaceTexture(texture);
    m_texture->SetTimeValue(m_timeValue);
    SetTextureRecord(kDiffuseChannel, m_texture->GetName(), source);
    return kTextureDone;
}

int GrassMaterial::SetTextureByName(int channel, Qov::ResourceDatabase* database, const char* name, int32_t source)
{
    if (channel == kOpacityChannel)
        return kTextureDone;
    if (channel != kDiffuseChannel)
        return kTextureChannelNotHandled;
    // Without a manager, a texture manager or a name the search is skipped and ends in the same
    // "not found" answer as a failed lookup; the current texture is then kept.
    Qov::TextureManager* textures = m_manager ? m_manager->GetTextureManager() : nullptr;
    Qov::Texture* found = textures && name ? textures->GetTexture(database, name) : nullptr;
    if (!found) {
        Qov::Log::Print(GrassMaterialLog(), "%s: texture \"%s\" not found", GrassNameOf(*this), name ? name : "");
        return kTextureMissing;
    }
    ReplaceTexture(found);
    // The lookup's reference is given back here because ReplaceTexture has taken one of its own.
    // Releasing before that call could destroy the texture.
    found->Release();
    m_texture->SetTimeValue(m_timeValue);
    // Records the name that was asked for, whereas SetTexture records the name the texture itself
    // carries.
    SetTextureRecord(kDiffuseChannel, Qov::PooledString(name), source);
    return kTextureDone;
}

// ---- the wind settings ----

void GrassMaterial::SetWindStrength(float x, float y)
{
    // Both parts are checked before either is stored, so one bad number cannot leave half of a new
    // direction. Zero for both is accepted and means no wind.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        Qov::Log::Print(GrassMaterialLog(), "%s: a wind strength that is not two numbers is ignored", GrassNameOf(*this));
        return;
    }
    windStrength[0] = x;
    windStrength[1] = y;
}

namespace {

// A frequency or wavelength of 0 (or not a number) would make the program's constants infinite: kept as it was.
bool UsableGrassRate(const GrassMaterial& material, const char* what, float value)
{
    if (std::isfinite(value) && value != 0.0f)
        return true;
    Qov::Log::Print(GrassMaterialLog(), "%s: %s %g is ignored", GrassNameOf(material), what, double(value));
    return false;
}

} // namespace

void GrassMaterial::SetWindFrequency(float frequency)
{
    // SetProgramConstants divides by this value to get the length of a wind period, so it must not
    // become zero. Negative values are accepted.
    if (UsableGrassRate(*this, "WindFrequency", frequency))
        windFrequency = frequency;
}

void GrassMaterial::SetGustFrequency(float frequency)
{
    if (UsableGrassRate(*this, "GustFrequency", frequency))
        gustFrequency = frequency;
}

void GrassMaterial::SetWindWavelength(float wavelength)
{
    // The inverse is stored because the programs multiply by it. The second test catches
    // wavelengths that are not zero but too small to invert: 1e-40 passes the first test, yet its
    // inverse exceeds the float range. Such a value is dropped without a log line.
    if (UsableGrassRate(*this, "WindWavelength", wavelength) && std::isfinite(1.0f / wavelength))
        inverseWindWavelength = 1.0f / wavelength;
}

void GrassMaterial::SetGustWavelength(float wavelength)
{
    if (UsableGrassRate(*this, "GustWavelength", wavelength) && std::isfinite(1.0f / wavelength))
        inverseGustWavelength = 1.0f / wavelength;
}

// ---- drawing ----

Qov::VertexProgram* GrassMaterial::CurrentProgram() const { return g_grassWind ? m_windProgram : m_stillProgram; }

// Uploads the wind, gust and ambient constants for the program about to draw, and works out when
// the gust has to start over. The program must already be enabled. With the wind off, only the
// ambient colour and the zero-and-one constant are written.
void GrassMaterial::SetProgramConstants(Qov::Display& display, Qov::VertexProgram& program)
{
    if (g_grassWind) {
        // The gust starts 10000 units upwind of the world origin; without wind it starts at the origin, where
        // nothing moves anyway.
        const float length = std::hypot(windStrength[0], windStrength[1]);
        // Normalises the wind direction and steps back against it: a strength of (3, 4) has length
        // 5 and gives the origin (-6000, -8000), which is 10000 units away. The length test avoids
        // a division by zero in still air.
        const float ox = length > 0.0f ? -10000.0f * windStrength[0] / length : 0.0f;
        const float oy = length > 0.0f ? -10000.0f * windStrength[1] / length : 0.0f;
        const float distance = std::hypot(ox, oy);
        const float radius = field[2];
        // The clock time at which the front, starting from the gust origin at time 0, reaches the
        // near edge of the grass. With distance 10000, radius 500, wavelength 100 and frequency 2
        // this is 9500 * 0.01 / 2 = 47.5; the far edge, gustEnd below, is reached at 52.5.
        const float arrival = (distance - radius) * inverseGustWavelength / gustFrequency;
        // A negative gustStart means that the times have not been worked out yet. gustEnd is set
        // only here, so it stays fixed until gustStart is negative again.
        if (gustStart < 0.0f) {
            clockReset = 1;
            gustStart = arrival;
            gustEnd = (distance + radius) * inverseGustWavelength / gustFrequency;
        }
        if (clock >= gustEnd) {
            // Back by whole wind periods to within one period before the front arrives: the wiggle goes on
            // unbroken while the gust starts again.
            const float period = 2.0f * float(M_PI) / windFrequency;
            // Rounding x - 0.5 and adding 1 picks the next whole number of periods above x, which
            // lands just before the arrival. With frequency 2 the period is 3.1416; for clock 100
            // and arrival 90, x is 3.18, n becomes 4 and gustStart 87.43. A step that is not a
            // whole number of periods would make the blades jump.
            const float n = std::round((clock - arrival) / period - 0.5f) + 1.0f;
            gustStart = clock - n * period;
            clockReset = 1;
        }
        const float t = clock;
        // In order: the gust's angle, the inverse wavelength, the fade per unit of distance, and
        // how far the front has travelled. With frequency 2, wavelength 100 and t = 50 the front
        // is at 2 * 50 / 0.01 = 10000, which is the world origin. The fade falls by 0.001 a unit
        // there, so the gust is gone 1000 units behind its front.
        WriteGrassConstant(program, m_constants[kGust], gustFrequency * t, inverseGustWavelength,
                      0.1f * inverseGustWavelength, gustFrequency * t / inverseGustWavelength);
        // The third value scales the gust's sine before the program adds it to the idle wiggle;
        // the first two give the wiggle's angle in time and distance.
        WriteGrassConstant(program, m_constants[kWind], windFrequency * t, inverseWindWavelength, gustMultiplier, 1.0f);
        WriteGrassConstant(program, m_constants[kWindStrength], windStrength[0], windStrength[1], 0.0f, 1.0f);
        WriteGrassConstant(program, m_constants[kOrigin], ox, oy, 0.0f, 1.0f);
    }
    // Stays zero when there is no application, so the blades then take only the scene's ambient
    // light.
    Qov::Vector4 level{0.0f, 0.0f, 0.0f, 0.0f};
    if (s_application)
        s_application->GetBillboardAmbient(level);
    const Qov::Display::DisplayContext* context = display.GetContext();
    const Qov::Colour scene = context ? context->ambient : Qov::Colour{0, 0, 0, 0};
    const Qov::Colour& own = m_colours.ambient;
    // The still program has its own registers: "ambient" is looked up in the program drawn.
    int32_t ambient = m_constants[kAmbient];
    // Register numbers cached from the wind program mean nothing in another one, so they are
    // looked up again by name. A program lacking the name yields an index that the write skips if
    // negative.
    if (&program != m_windProgram)
        ambient = program.FindRegisterIndex(Qov::PooledString("ambient"));
    // (0, 1, 1, 1): the programs' zero and one.
    WriteGrassConstant(program, program.FindRegisterIndex(Qov::PooledString("consts")), 0.0f, 1.0f, 1.0f, 1.0f);
    // The two light sources are added and then tinted by the material's ambient colour: 0.2 from
    // the application and 0.3 from the scene, with an own value of 0.5, give 0.25. Nothing is
    // clamped here.
    WriteGrassConstant(program, ambient, (level.x + scene.r) * own.r, (level.y + scene.g) * own.g,
                  (level.z + scene.b) * own.b, (level.w + scene.a) * own.a);
}

// Sets the display up for cut-out blades and remembers the alpha-test state it replaces. There is
// room for one saved state only, so every call must be followed by RestoreState before the next
// one.
void GrassMaterial::ApplyState(Qov::Display& display)
{
    display.SetCullModeCached(0);
    if (m_texture)
        m_texture->Bind(0);
    else
        display.UnbindTexture(0);
    SaveAndSetBlend(display);
    // The blades are cut out of their pictures by the alpha test at the material's reference.
    const Qov::Display::DisplayContext* context = display.GetContext();
    // These must be read before the calls below, which overwrite the function and reference in
    // this same context record.
    m_savedAlphaFunction = context->alphaFunction;
    m_savedAlphaReference = context->alphaReference;
    m_savedAlphaTest = (context->flagsA & Qov::Display::DisplayContext::kAlphaTest) != 0;
    SetGrassAlphaFunction(display, kGrassAlphaGreaterEqual, alphaMaskRef);
    display.EnableAlphaTestCached(true);
    display.EnableLightingCached(false);
}

// Undoes ApplyState. Blending and the alpha test return to their saved values, but culling and
// lighting go to fixed ones: lighting on, and a cull mode that depends on whether the display is
// mirrored.
void GrassMaterial::RestoreState(Qov::Display& display)
{
    display.SetCullModeCached(display.IsMirrored() ? 2 : 1);
    RestoreBlend(display);
    SetGrassAlphaFunction(display, m_savedAlphaFunction, m_savedAlphaReference);
    display.EnableAlphaTestCached(m_savedAlphaTest);
    display.EnableLightingCached(true);
}

void GrassMaterial::BeginRender(Qov::Display& display, void*, bool keepState)
{
    // With keepState the caller looks after the display state, so it must pass the same value to
    // EndRender; otherwise a state would be restored that was not saved.
    if (!keepState)
        ApplyState(display);
}

void GrassMaterial::EndRender(Qov::Display& display, void*, bool keepState)
{
    if (!keepState)
        RestoreState(display);
}

// Queues the chunk in the shared cache instead of drawing it. Without a display, chunk or cache
// the call does nothing.
void GrassMaterial::Submit(Qov::Display* display, Qov::Layer* view, Qov::GeometryChunk* chunk,
                           const Qov::LightList* lights, const Qov::Matrix4& matrix)
{
    if (display && chunk && m_chunkCache)
        m_chunkCache->AddChunk(*display, view, this, chunk, lights, matrix);
}

// The frame around every draw: it sets the state, starts the program, lets drawEach issue the
// draws, then ends the program and restores the state. The callback gets the running program and
// should not return by throwing, as the cleanup after it would be skipped.
template <class DrawEach>
void GrassMaterial::DrawThroughProgram(Qov::Display& display, Qov::Layer* view, DrawEach drawEach)
{
    // Checked before any state is touched, so a missing program means no drawing and nothing to
    // restore.
    Qov::VertexProgram* program = CurrentProgram();
    if (!program)
        return;
    ApplyState(display);
    // The vertices are in world space: the camera's view is the model-view, taken in when the program starts.
    const Qov::ViewContext* context = Qov::ViewContextOf(view);
    display.SetWorldMatrix(context ? context->GetViewMatrix() : Qov::Matrix4());
    program->Enable(true);
    // Written after the program's own uploads at its start, which would cover them.
    SetProgramConstants(display, *program);
    drawEach(*program);
    program->End();
    RestoreState(display);
}

void GrassMaterial::DrawChunk(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* chunk,
                              const Qov::LightList*, const Qov::Matrix4&)
{
    // The lights and matrix are dropped: lighting is off for grass and its vertices are already in
    // world space.
    DrawChunks(display, view, &chunk, nullptr, nullptr, 1);
}

void GrassMaterial::DrawChunks(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* const* chunks,
                               const Qov::LightList* const*, const Qov::Matrix4*, uint32_t count)
{
    // All chunks share one program start and one upload of constants, which is cheaper than
    // drawing them one by one. Null entries and chunks that are not single-stream are skipped
    // without stopping the rest.
    DrawThroughProgram(display, view, [&](Qov::VertexProgram& program) {
        for (uint32_t i = 0; i < count; ++i)
            if (Qov::GeometryChunkSingleStream* single = chunks[i] ? chunks[i]->AsSingleStream() : nullptr) {
                single->GetVertexTypeFor(display);
                single->Draw(display, &program, false);
            }
    });
}

void GrassMaterial::DrawChunkTriangles(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* chunk,
                                       const Qov::LightList*, const Qov::Matrix4&, uint32_t indexCount,
                                       const uint16_t* indices, uint32_t primitiveCount, int32_t primitiveCode)
{
    // Resolved before the program starts, so an unsuitable chunk costs no state changes. The draw
    // then uses the caller's indices and primitive code.
    Qov::GeometryChunkSingleStream* single = chunk ? chunk->AsSingleStream() : nullptr;
    if (!single)
        return;
    DrawThroughProgram(display, view, [&](Qov::VertexProgram& program) {
        single->GetVertexTypeFor(display);
        single->DrawWith(display, &program, indices, indexCount, primitiveCount, primitiveCode, false);
    });
}

// ---- the plugin ----

GrassMaterialPlugin::GrassMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId)
    : MaterialPlugin(name, classId, groupId)
{
    // Has to happen before the first Prepare, which finds the programs through the registered
    // source name.
    GrassProgramTexts::Register();
}

GrassMaterialPlugin::~GrassMaterialPlugin()
{
    ReleasePrograms();
    if (m_chunkCache)
        m_chunkCache->Release();
}

// The slots are set to null as well as released, because Prepare takes a null slot as the sign
// that a program has to be fetched. Materials already made keep their own references.
void GrassMaterialPlugin::ReleasePrograms()
{
    for (Qov::VertexProgram** p : {&m_windProgram, &m_stillProgram}) {
        if (*p)
            (*p)->Release();
        *p = nullptr;
    }
}

// True when the display can run the vertex programs. Otherwise the optional kind receives
// "onetex", the material type to use instead; it is left untouched on success. A null display
// counts as unsupported.
bool GrassMaterialPlugin::IsSupported(Qov::Display* display, Qov::PooledString* kind)
{
    // A display that claims the capability but makes no programs (the null display) cannot run the grass either.
    if (display && display->HasCapability(kGrassCapVertexPrograms) && display->GetVertexProgramManager())
        return true;
    if (kind)
        *kind = Qov::PooledString("onetex");
    return false;
}

// Gets the chunk cache and both programs ready for the kernel. Calling it again for the same
// kernel is cheap, since programs already held are kept; a different kernel drops them first.
int GrassMaterialPlugin::Prepare(Qov::RenderKernel* kernel)
{
    if (!kernel)
        return Qov::kGfxUnknownFailure;
    Qov::HoldKernelCache(kernel, m_chunkCache);
    // The programs belong to the display of the kernel they were made for.
    if (m_kernel != kernel)
        ReleasePrograms();
    m_kernel = kernel;
    if (m_windProgram && m_stillProgram)
        return Qov::kGfxOk;
    Qov::Display* display = kernel->GetDisplay();
    Qov::VertexProgramManager* programs = display ? display->GetVertexProgramManager() : nullptr;
    if (!programs)
        return Qov::kGfxNotSupported;
    for (auto [name, slot] : {std::pair{GrassProgramTexts::kWindProgram, &m_windProgram},
                              std::pair{GrassProgramTexts::kStillProgram, &m_stillProgram}}) {
        if (*slot)
            continue;
        int result = 0;
        // On the grass layout: the program's vertex type is what its draws enable arrays by.
        const int code = programs->GetProgramForLayout(
            result, kernel, *slot, Qov::PackedVertexTraits<Qov::PackedVertexPTA12>::kLayout, false,
            Qov::PooledString(name), Qov::PooledString(GrassProgramTexts::kSourceName), nullptr, nullptr);
        // A success code with an empty slot also counts as failure. Both programs are released
        // then, so the plugin never holds half a pair and the next call starts afresh.
        if (code != Qov::kGfxOk || !*slot) {
            Qov::Log::Print(GrassMaterialLog(), "grass: no vertex program \"%s\" (result %d)", name, code);
            ReleasePrograms();
            return code != Qov::kGfxOk ? code : Qov::kGfxUnknownFailure;
        }
    }
    return Qov::kGfxOk;
}

// Prepares the kernel first, so the constructor receives both programs; null when that fails. The
// material adds its own references, and the plugin keeps those it has for the next one.
Qov::Material* GrassMaterialPlugin::CreateMaterial(Qov::MaterialManager* manager, Qov::RenderKernel* kernel)
{
    if (Prepare(kernel) != Qov::kGfxOk)
        return nullptr;
    auto* material = new GrassMaterial(manager, m_chunkCache, m_windProgram, m_stillProgram);
    material->SetFactory(this);
    return material;
}

} // namespace Trellan

namespace Qov::PluginRegistration {

// The "grass" row of the program's plugin table; the factory lives as long as the program.
void RegisterGrassMaterialPlugin(const PluginEntry& entry)
{
    // The static makes the factory on the first call only; a later call, even with another entry,
    // creates nothing.
    static Trellan::GrassMaterialPlugin* const factory = NewPluginFactory<Trellan::GrassMaterialPlugin>(entry);
    (void)factory;
}

} // namespace Qov::PluginRegistration
