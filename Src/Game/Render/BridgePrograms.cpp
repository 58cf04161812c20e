/*
 * Holds the shader texts that draw the bridge many pieces to a batch, and the arithmetic that fits
 * their per-piece constant arrays into a display's registers. Register hands the combiner texts
 * and the single vertex source to the program managers, and has to run before the managers that
 * use them are made. The vertex source is a template: BridgeCapacityFor turns a constant count
 * into a number of pieces, and BuildBridgeSubstitutions turns that into the array bounds and
 * address loads that replace the % placeholders. Array names, sizes and index multiples must
 * therefore agree between the text and the substitution code.
 */
#include "Game/Render/BridgePrograms.h"

#include "Qov/RenderSystem/Programs/ProgramManagers.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace Trellan {

namespace {

// Every program reads its piece's constants through the slot number in the first index byte: the byte arrives
// divided by 255, and times (256, 768, 1024) its floor is (s, 3s, 4s). The arrays' registers and the address
// loads are filled in by substitution (BuildBridgeSubstitutions) before compiling.
constexpr const char* kBridgeVertexText = R"(version 2.0
// Bridge pieces, many to a draw call: every vertex carries its piece's slot, every piece its constants.
vertexProgram(bridgeStdLightVert)
{
    program bridgePosOnly(PNTAI) = color, tex0;
    program bridgeStdBump(PNTAI) = bumpLight;
    program bridgeSimple(PNTAI) = simpleLight, clip0;
    program bridgeSpot(PNTAI) = spotLight;
    program cableFlexPosOnly(PWNTAI) = cable, color, tex0;
    program cableFlexStdBump(PWNTAI) = cable, bumpLight, normal;
    program cableFlexSimple(PWNTAI) = cable, simpleLight, normal, clip0;
    program cableFlexSpot(PWNTAI) = cable, spotLight, normal;
    program bridgeGf4PosOnly(PNTAI) = geForce4, color, tex0;
    program bridgeGf4StdBump(PNTAI) = geForce4, bumpLight;
    program bridgeGf4Simple(PNTAI) = geForce4, simpleLight, clip0;
    program bridgeGf4Spot(PNTAI) = geForce4, spotLight;
    program cableFlexGf4PosOnly(PWNTAI) = geForce4, cable, color, tex0;
    program cableFlexGf4StdBump(PWNTAI) = geForce4, cable, bumpLight, normal;
    program cableFlexGf4Simple(PWNTAI) = geForce4, cable, simpleLight, normal, clip0;
    program cableFlexGf4Spot(PWNTAI) = geForce4, cable, spotLight, normal;
}
API(OpenGL || OpenGL_NV || OpenGL_ARB)
{
%ifdef geForce4
    OPTION QOV_index_offset_64;
%endif
    PARAM ambientCol = program.local[0];
    PARAM diffuseCol = program.local[1];
    PARAM invLightRadius = program.local[2];
    PARAM clipPlane0 = program.local[3];
    PARAM proj[4] = { program.local[4..7] };
    PARAM indexExpand = { 0, 256, 768, 1024 };
    PARAM gf4Offset = { 0, 64, 64, 64 };
    ATTRIB iPos = vertex.position;
    ATTRIB iNormal = vertex.normal;
    ATTRIB iTangent = vertex.attrib[3];
    ATTRIB iIndex = vertex.attrib[6];
    ADDRESS index;
    TEMP baseIndex, pos, eye, normalV, t0, t1, t2, bin, lt, ht;
    MUL baseIndex, iIndex.x, indexExpand;
%ifdef geForce4
    ADD baseIndex, baseIndex, gf4Offset;
%endif
    %indexLoadAll
    MOV normalV, iNormal;
%ifdef cable
    // The piece is modelled along x: stretched by its scale, then blended between the start end's and the far
    // end's turn by the vertex's weight.
    ATTRIB iWeight = vertex.attrib[1];
    PARAM scale[] = { program.local[%scleBase..%scleEnd] };
    PARAM model0[] = { program.local[%m0Base..%m0End] };
    PARAM model1[] = { program.local[%m1Base..%m1End] };
    %indexLoadS
    MUL t0, iPos, scale[indexx];
    %indexLoad3S
    DP4 t1.x, model0[indexy], t0;
    DP4 t1.y, model0[indexy + 1], t0;
    DP4 t1.z, model0[indexy + 2], t0;
    DP4 t2.x, model1[indexy], t0;
    DP4 t2.y, model1[indexy + 1], t0;
    DP4 t2.z, model1[indexy + 2], t0;
    SUB t2.xyz, t2, t1;
    MAD pos.xyz, iWeight.x, t2, t1;
    MOV pos.w, iPos.w;
%else
    MOV pos, iPos;
%endif
%ifdef normal
    %indexLoad3S
    DP3 t1.x, model0[indexy], iNormal;
    DP3 t1.y, model0[indexy + 1], iNormal;
    DP3 t1.z, model0[indexy + 2], iNormal;
    DP3 t2.x, model1[indexy], iNormal;
    DP3 t2.y, model1[indexy + 1], iNormal;
    DP3 t2.z, model1[indexy + 2], iNormal;
    SUB t2.xyz, t2, t1;
    MAD normalV.xyz, iWeight.x, t2, t1;
    DP3 normalV.w, normalV, normalV;
    RSQ normalV.w, normalV.w;
    MUL normalV.xyz, normalV, normalV.w;
%endif
%ifdef clip0
    // Eye space first: the water plane clips there.
    PARAM mv[] = { program.local[%mvpBase..%mvpEnd] };
    %indexLoad4S
    DP4 eye.x, mv[indexz], pos;
    DP4 eye.y, mv[indexz + 1], pos;
    DP4 eye.z, mv[indexz + 2], pos;
    DP4 eye.w, mv[indexz + 3], pos;
%ifdef geForce4
    DP4 result.texcoord[1].x, eye, clipPlane0;
%else
%ifdef API(OpenGL_NV)
    DP4 result.clip[0].x, eye, clipPlane0;
%endif
%endif
    DP4 result.position.x, proj[0], eye;
    DP4 result.position.y, proj[1], eye;
    DP4 result.position.z, proj[2], eye;
    DP4 result.position.w, proj[3], eye;
%else
    PARAM mvp[] = { program.local[%mvpBase..%mvpEnd] };
    %indexLoad4S
    DP4 result.position.x, mvp[indexz], pos;
    DP4 result.position.y, mvp[indexz + 1], pos;
    DP4 result.position.z, mvp[indexz + 2], pos;
    DP4 result.position.w, mvp[indexz + 3], pos;
%endif
%ifdef color
    PARAM vcolor[] = { program.local[%ldirBase..%ldirEnd] };
    %indexLoadS
    MOV result.color, vcolor[indexx];
%endif
%ifdef simpleLight
    PARAM lightDir[] = { program.local[%ldirBase..%ldirEnd] };
    %indexLoadS
    MOV t0, lightDir[indexx];
    DP3 t0.w, -t0, normalV;
    MAD result.color.xyz, t0.w, diffuseCol, ambientCol;
    MOV result.color.w, diffuseCol.w;
%endif
%ifdef bumpLight
    // The way to the light and the half angle, both in the piece's tangent frame.
    PARAM lightDir[] = { program.local[%ldirBase..%ldirEnd] };
    PARAM cameraPos[] = { program.local[%cposBase..%cposEnd] };
    XPD bin, iTangent, normalV;
    %indexLoadS
    MOV t0, -lightDir[indexx];
    DP3 lt.x, t0, iTangent;
    DP3 lt.y, t0, bin;
    DP3 lt.z, t0, normalV;
    MOV lt.w, iPos.w;
    SUB t1, cameraPos[indexx], iPos;
    DP3 t1.w, t1, t1;
    RSQ t1.w, t1.w;
    MUL t1.xyz, t1, t1.w;
    ADD t2, t0, t1;
    DP3 t2.w, t2, t2;
    RSQ t2.w, t2.w;
    MUL t2.xyz, t2, t2.w;
    DP3 ht.x, t2, iTangent;
    DP3 ht.y, t2, bin;
    DP3 ht.z, t2, iNormal;
    MOV ht.w, iPos.w;
%ifdef geForce4
    MOV result.texcoord[2], lt;
    MOV result.texcoord[3], ht;
%else
    MOV result.texcoord[1], lt;
    MOV result.texcoord[2], ht;
%endif
%endif
%ifdef spotLight
%ifndef geForce4
    // Distance over range for the attenuation, the way to the light in the cone's frame for the spot cube
    // map, and the unit way to the light in the tangent frame.
    PARAM lightPos[] = { program.local[%lposBase..%lposEnd] };
    PARAM spotParams[] = { program.local[%spotBase..%spotEnd] };
    %indexLoadS
    SUB t0, lightPos[indexx], iPos;
    MUL result.texcoord[3].xyz, t0, invLightRadius.x;
    MOV result.texcoord[3].w, iPos.w;
    %indexLoad3S
    DP3 result.texcoord[2].x, t0, spotParams[indexy];
    DP3 result.texcoord[2].y, t0, spotParams[indexy + 1];
    DP3 result.texcoord[2].z, t0, spotParams[indexy + 2];
    MOV result.texcoord[2].w, iPos.w;
    DP3 t0.w, t0, t0;
    RSQ t0.w, t0.w;
    MUL t0.xyz, t0, t0.w;
    XPD bin, iTangent, iNormal;
    DP3 lt.x, t0, iTangent;
    DP3 lt.y, t0, bin;
    DP3 lt.z, t0, iNormal;
    MOV lt.w, iPos.w;
    MOV result.texcoord[1], lt;
%endif
%endif
    MOV result.texcoord[0], vertex.texcoord[0];
%ifdef geForce4
%ifndef clip0
    MOV result.texcoord[1], vertex.texcoord[0];
%endif
%endif
}
)";

constexpr const char* kStressText = R"(version 1.2
// A piece in its stress colour: an even mix of the texture and the vertex colour (alpha 0.5); the texture's
// alpha (a fragment program's unwritten alpha reads 0, which the alpha test drops).
header(bridgeStress)
{
  reg 5 (stress) - 0.7, 0.2, 0.2, 1.0;
}
API(common)
{
  ps.1.1
  tex t0
  lrp r0.rgb, v0.a, v0, t0
  + mov r0.a, t0
}
)";

// mul_x4 multiplies the texture by the constant and then by four. With the default white a value
// of 0.2 becomes 0.8, and everything from 0.25 up ends at full brightness. Alpha goes through the
// same instruction, so 0.1 becomes 0.4, which matters to any alpha test or blend used with it.
constexpr const char* kSelectedText = R"(version 1.2
// A selected piece: its texture, brightened.
header(bridgeSelected)
{
  reg 0 (selectCol) - 1.0, 1.0, 1.0, 1.0;
}
API(common)
{
  ps.1.1
  tex t0
  mul_x4 r0, c0, t0
}
)";

// The vertex colour is the lighting that the simply lit vertex programs work out per vertex; a
// texture value of 0.5 under a light of 0.6 gives 0.3. The texture's alpha plays no part: the
// whole piece takes the fourth value of register 0.
constexpr const char* kModulateText = R"(version 1.2
// The reflection pass: the texture lit by the vertex colour, the alpha of the diffuse register.
header(bridgeModulate)
{
  reg 0 (diffuseCol) - 0.0, 0.0, 0.0, 1.0;
  reg 1 (opacity) - 0.0, 0.0, 0.0, 0.51;
}
API(common)
{
  ps.1.1
  tex t0
  mul r0.rgb, t0, v0
  + mov r0.a, c0
}
)";

// Bump lighting by one directional light: t0 base, t1 bump map, t2 the normalisation cube map read with the
// way to the light (set 1) and the half angle (set 2).
constexpr const char* kStdLightText = R"(version 1.1
header(bridgeStdLight)
{
  reg 0 (diffuseCol) - 0.0, 0.0, 0.0, 1.0;
  reg 1 (ambientCol) - 0.0, 0.0, 0.0, 1.0;
}
API_NATIVE(OpenGL)
{
!!FP1.0
TEX R0, f[TEX0], TEX0, 2D;
TEX R1, f[TEX0], TEX1, 2D;
TEX R2, f[TEX1], TEX2, CUBE;
TEX R3, f[TEX2], TEX2, CUBE;
MAD R1.xyz, R1, {2, 2, 2, 2}, {-1, -1, -1, -1};
MAD R2.xyz, R2, {2, 2, 2, 2}, {-1, -1, -1, -1};
MAD R3.xyz, R3, {2, 2, 2, 2}, {-1, -1, -1, -1};
DP3_SAT R4.x, R1, R2;
DP3_SAT R4.y, R1, R3;
POW R4.y, R4.y, {16, 16, 16, 16}.x;
MAD R5.xyz, R4.x, p[0], p[1];
ADD R5.xyz, R5, R4.y;
MOV R5.w, p[0].w;
MUL o[COLR], R5, R0;
END
}
API_NATIVE(OpenGL)
{
!!ARBfp1.0
PARAM diffuseCol = program.local[0];
PARAM ambientCol = program.local[1];
PARAM two = { 2, 2, 2, 16 };
PARAM one = { 1, 1, 1, 1 };
TEMP base, n, l, h, t, c;
TEX base, fragment.texcoord[0], texture[0], 2D;
TEX n, fragment.texcoord[0], texture[1], 2D;
TEX l, fragment.texcoord[1], texture[2], CUBE;
TEX h, fragment.texcoord[2], texture[2], CUBE;
MAD n.xyz, n, two, -one;
MAD l.xyz, l, two, -one;
MAD h.xyz, h, two, -one;
DP3_SAT t.x, n, l;
DP3_SAT t.y, n, h;
POW t.y, t.y, two.w;
MAD c.xyz, t.x, diffuseCol, ambientCol;
ADD c.xyz, c, t.y;
MOV c.w, diffuseCol.w;
MUL result.color, c, base;
END
}
)";

// One spot light, added to what is drawn: t0 base, t1 bump map, t2 the normalisation cube map (set 1), t3 the
// spot cube map (set 2); set 3 carries the distance over the range.
constexpr const char* kSpotLightText = R"(version 1.1
header(bridgeSpotLight)
{
  reg 0 (diffuseCol) - 0.0, 0.0, 0.0, 1.0;
  reg 1 (ambientCol) - 0.0, 0.0, 0.0, 1.0;
}
API_NATIVE(OpenGL)
{
!!FP1.0
TEX R0, f[TEX0], TEX0, 2D;
TEX R1, f[TEX0], TEX1, 2D;
TEX R2, f[TEX1], TEX2, CUBE;
TEX R3, f[TEX2], TEX3, CUBE;
MAD R1.xyz, R1, {2, 2, 2, 2}, {-1, -1, -1, -1};
MAD R2.xyz, R2, {2, 2, 2, 2}, {-1, -1, -1, -1};
DP3_SAT R4.x, R1, R2;
MAD R5.xyz, R4.x, p[0], p[1];
MUL R5.xyz, R5, R0;
DP3_SAT R4.y, f[TEX3], f[TEX3];
ADD R4.y, {1, 1, 1, 1}.x, -R4.y;
MUL R5.xyz, R5, R3;
MUL R5.xyz, R5, R4.y;
ADD_SAT o[COLR].xyz, R5, R5;
MOV o[COLR].w, R0.w;
END
}
API_NATIVE(OpenGL)
{
!!ARBfp1.0
PARAM diffuseCol = program.local[0];
PARAM ambientCol = program.local[1];
PARAM two = { 2, 2, 2, 2 };
PARAM one = { 1, 1, 1, 1 };
TEMP base, n, l, s, t, c;
TEX base, fragment.texcoord[0], texture[0], 2D;
TEX n, fragment.texcoord[0], texture[1], 2D;
TEX l, fragment.texcoord[1], texture[2], CUBE;
TEX s, fragment.texcoord[2], texture[3], CUBE;
MAD n.xyz, n, two, -one;
MAD l.xyz, l, two, -one;
DP3_SAT t.x, n, l;
MAD c.xyz, t.x, diffuseCol, ambientCol;
MUL c.xyz, c, base;
DP3_SAT t.y, fragment.texcoord[3], fragment.texcoord[3];
SUB t.y, one.x, t.y;
MUL c.xyz, c, s;
MUL c.xyz, c, t.y;
ADD_SAT result.color.xyz, c, c;
MOV result.color.w, base.w;
END
}
)";

// Bump lighting on register combiners: t0 base, t1 bump map (set 1), t2 and t3 the normalisation cube map read
// with the way to the light (set 2) and the half angle (set 3); the specular term squared three times.
constexpr const char* kGf4StdLightText = R"(version 1.1
header(bridgeGf4StdLight)
{
  reg 0 (diffuseCol) - 0.0, 0.0, 0.0, 1.0;
  reg 1 (ambientCol) - 0.0, 0.0, 0.0, 1.0;
  reg 2 (opacity) - 0.0, 0.0, 0.0, 0.51;
}
API(common)
{
  ps.1.1
  tex t0
  tex t1
  tex t2
  tex t3
  dp3_sat r0, t1_bx2, t2_bx2
  dp3_sat r1, t1_bx2, t3_bx2
  mul r1, r1, r1
  mul r1, r1, r1
  mul r1, r1, r1
  mad r0.rgb, r0, c0, c1
  + mov r0.a, c0
  add r0.rgb, r0, r1
  mul r0, r0, t0
}
)";

// The reflection pass without clip distances: set 1 carries the distance to the clip plane, and a pixel behind
// it is discarded.
constexpr const char* kClipModulateText = R"(version 1.2
header(bridgeClipModulate)
{
  reg 0 (diffuseCol) - 0.0, 0.0, 0.0, 1.0;
  reg 1 (opacity) - 0.0, 0.0, 0.0, 0.51;
}
API(common)
{
  ps.1.1
  tex t0
  texkill t1
  mul r0.rgb, t0, v0
  + mov r0.a, c0
}
)";

// The order is part of the interface, since CombinerNames hands this array out and callers index
// it. The size is fixed by kCombinerCount: an extra name fails to compile, but a forgotten one
// leaves a null entry that Register would pass on.
constexpr const char* const kCombinerNames[BridgeProgramTexts::kCombinerCount] = {
    BridgeProgramTexts::kStdLight, BridgeProgramTexts::kSpotLight, BridgeProgramTexts::kStress,
    BridgeProgramTexts::kSelected, BridgeProgramTexts::kModulate};

// Four groups of four: rigid, bending, then both again for the GeForce4 class, each in the order
// position-only, bump, simple, spot. The index is 4 * group + variant, so cableFlexGf4Simple is 4
// * 3 + 2 = 14. The spelling must match the header of the vertex text, because programs are looked
// up by name.
constexpr const char* const kVertexProgramNames[BridgeProgramTexts::kVertexProgramCount] = {
    "bridgePosOnly",       "bridgeStdBump",       "bridgeSimple",       "bridgeSpot",
    "cableFlexPosOnly",    "cableFlexStdBump",    "cableFlexSimple",    "cableFlexSpot",
    "bridgeGf4PosOnly",    "bridgeGf4StdBump",    "bridgeGf4Simple",    "bridgeGf4Spot",
    "cableFlexGf4PosOnly", "cableFlexGf4StdBump", "cableFlexGf4Simple", "cableFlexGf4Spot"};

} // namespace

// The text comes back with its % placeholders still in it, so it cannot be compiled until the
// pairs from BuildBridgeSubstitutions have been applied.
const char* BridgeProgramTexts::VertexSource() { return kBridgeVertexText; }

// Names are compared by content, so a caller may pass its own copy of a name. The result points at
// a string constant that lives as long as the program and must not be freed.
const char* BridgeProgramTexts::Combiner(const char* name)
{
    // A std::string must not be built from a null pointer, hence the test before the conversion.
    const std::string n = name ? name : "";
    if (n == kStress)
        return kStressText;
    if (n == kSelected)
        return kSelectedText;
    if (n == kModulate)
        return kModulateText;
    if (n == kStdLight)
        return kStdLightText;
    if (n == kSpotLight)
        return kSpotLightText;
    // This name and the next are known here but absent from CombinerNames, so code that walks that
    // list does not meet them.
    if (n == kGf4StdLight)
        return kGf4StdLightText;
    if (n == kClipModulate)
        return kClipModulateText;
    // An unknown name is reported only by this null, so a text added above needs its own branch
    // here before Register can pass it on.
    return nullptr;
}

// The array has no end marker; a caller counts with kCombinerCount, and with kVertexProgramCount
// for the list below.
const char* const* BridgeProgramTexts::CombinerNames() { return kCombinerNames; }
const char* const* BridgeProgramTexts::VertexProgramNames() { return kVertexProgramNames; }

// May be called from several places and threads; the first call does the work and the rest find it
// done.
void BridgeProgramTexts::Register()
{
    // Once per process: the managers made later compile the combiners, and find the vertex programs by name.
    static std::once_flag once;
    // A thread that arrives while the first is still registering waits for it, so on return the
    // texts are registered for every caller. Should the lambda throw, the flag stays unset and the
    // next call tries again.
    std::call_once(once, [] {
        for (const char* name : kCombinerNames)
            Qov::RegisterTextureCombinerSource(Qov::PooledString(name), Combiner(name));
        // These two are registered by a loop of their own because kCombinerNames holds just the
        // five of the standard set.
        for (const char* name : {kGf4StdLight, kClipModulate})
            Qov::RegisterTextureCombinerSource(Qov::PooledString(name), Combiner(name));
        // One registration covers all sixteen programs: the source goes in whole under its own
        // name, and its header names the programs inside it.
        Qov::RegisterInlineGfxPrograms(Qov::TextBuffer(kVertexSourceName), kBridgeVertexText);
    });
}

// A piece costs 17 registers, the sum of the array sizes in BuildBridgeSubstitutions (4 + 1 + 1 +
// 1 + 3 + 1 + 3 + 3), and the first 10 stay outside the arrays. For 256 constants that is 246 /
// 17, rounded down to 14 pieces.
int32_t BridgeCapacityFor(int32_t constantCount)
{
    // The cap of 15 is reached at 265 constants, as 255 / 17 is 15. Below 27 the result is 0, so a
    // caller has to be ready for a display that holds no piece at all. Changing an array's size
    // means changing the 17 as well.
    return std::clamp((constantCount - 10) / 17, 0, 15);
}

// Works in three steps: lay the arrays out one after another, name the address component each
// array is indexed with, and fill in the loads. The same count must be used here and for the batch
// size, or a slot could index past its array into the next one.
Qov::StringPairArray BuildBridgeSubstitutions(int32_t constantCount, bool severalAddressComponents)
{
    // Sizing through BridgeCapacityFor keeps the last register, 10 + 17 * n - 1, below the
    // constant count whenever at least one piece fits. For 256 constants n is 14 and the last
    // register is 247.
    const int32_t n = BridgeCapacityFor(constantCount);
    struct Range {
        const char* name;
        int32_t size;
    };
    // The names must match the placeholders in the vertex text, and the sizes must match the index
    // multiples: n for one register per piece, 3 * n for three rows, 4 * n for a full matrix. With
    // n = 14 mvp takes 10 to 65, ldir 66 to 79, lpos 80 to 93, cpos 94 to 107, spot 108 to 149,
    // scle 150 to 163, m0 164 to 205 and m1 206 to 247.
    const Range ranges[] = {{"mvp", 4 * n}, {"ldir", n},     {"lpos", n},     {"cpos", n},
                            {"spot", 3 * n}, {"scle", n},    {"m0", 3 * n},   {"m1", 3 * n}};
    Qov::StringPairArray pairs;
    pairs.reserve(20);
    // Registers below 10 are shared by the whole batch: the vertex text reads light colours, light
    // range and clip plane from 0 to 3 and the projection from 4 to 7.
    int32_t first = 10;
    for (const Range& r : ranges) {
        pairs.emplace_back(std::string("%") + r.name + "Base", std::to_string(first));
        // The text writes its bounds as first..last with both included, hence the minus one: base
        // 10 and size 56 end at 65.
        pairs.emplace_back(std::string("%") + r.name + "End", std::to_string(first + r.size - 1));
        first += r.size;
    }
    // Both branches must supply the same seven keys, since the text uses all of them and a key
    // left out would stay in the source as it is.
    if (severalAddressComponents) {
        // x carries the slot, y three times the slot and z four times. Slot 13 gives 13, 39 and
        // 52, so its mvp rows are registers 62 to 65 when mvp starts at 10.
        pairs.emplace_back("indexx", "index.x");
        pairs.emplace_back("indexy", "index.y");
        pairs.emplace_back("indexz", "index.z");
        // One load gives every multiple its own component.
        pairs.emplace_back("%indexLoadAll", "ARL index.xyz, baseIndex.yzww;");
        // The later load placeholders still stand in the text, so they are replaced by nothing
        // rather than left out of the list.
        pairs.emplace_back("%indexLoadS", "");
        pairs.emplace_back("%indexLoad3S", "");
        pairs.emplace_back("%indexLoad4S", "");
    } else {
        // All three names lead to the same component, so its value depends on the load that ran
        // last. A new indexed read in the vertex text needs the matching load placeholder in front
        // of it.
        pairs.emplace_back("indexx", "index.x");
        pairs.emplace_back("indexy", "index.x");
        pairs.emplace_back("indexz", "index.x");
        // One component: every read of an array loads it with the multiple that array needs (s, 3s or 4s),
        // else every piece but slot 0 would read another piece's constants.
        pairs.emplace_back("%indexLoadAll", "");
        // The components of baseIndex follow indexExpand: y is the slot times 1, z times 3 and w
        // times 4, each with a small fraction that ARL rounds down. For slot 13, z is about 39.15
        // and loads 39.
        pairs.emplace_back("%indexLoadS", "ARL index.x, baseIndex.y;");
        pairs.emplace_back("%indexLoad3S", "ARL index.x, baseIndex.z;");
        pairs.emplace_back("%indexLoad4S", "ARL index.x, baseIndex.w;");
    }
    return pairs;
}

} // namespace Trellan
