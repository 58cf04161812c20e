/*
 * Generates the text of the skinning vertex programs once and hands it to the program registry. A
 * table built on first use joins a header, one declaration line per combination of bone count,
 * index packing, lighting and texture variant, and the shared body. A declaration only lists
 * section names, and the %ifdef blocks in the body turn those into code, so a section name must be
 * spelled the same in both places. The accessors read the same finished table, which keeps the
 * names in step with the text.
 */
#include "Qov/Render3DFoundation/AnimationProgram.h"

#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"

#include <mutex>

namespace Qov
{
    namespace
    {
        // One texture choice, written as three pieces that are appended to a program's name,
        // vertex layout and section list.
        struct AnimProgramVariant
        {
            const char* suffix;
            const char* layoutEnd; // after PW{n}I or PWb4I and the N or C
            // Starts with a comma when not empty, because it is appended to a list that already
            // has entries.
            const char* sections;
        };

        // The sphere2 and cube2 rows have a single T although they write two sets of coordinates:
        // the body computes the second set from the reflection vector, so the vertex carries only
        // the first.
        constexpr AnimProgramVariant kAnimTextureVariants[5] = {
            {"", "", ""},
            {"Tex1", "T", ", tex0"},
            {"Tex2", "TT", ", tex0, tex1"},
            {"Tex1sphere2", "T", ", tex0, sphere2"},
            {"Tex1cube2", "T", ", tex0, cube2"},
        };

        // The body shared by every program; the sections each program names switch its parts on.
        constexpr const char* kAnimProgramBody = R"(
API(OpenGL || OpenGL_ARB || OpenGL_NV || common)
{
    PARAM mvp[4] = { state.matrix.mvp };
    PARAM palette[] = { state.matrix.influence[20..%MAXCONST] };
    ADDRESS a;
    TEMP index, bone, pos, t;
%ifdef standardLight
    TEMP normalSum, boneNormal;
%endif
%ifdef scaleIndex
    # Byte indices arrive scaled to 0-1. A free slot (254) has weight 0, but a relative read outside the
    # palette is undefined: it reads entry 0 instead.
    MUL index, vertex.attrib[6], 256.0;
    SLT t, index, 200.0;
    MUL index, index, t;
%endif
%ifdef weight0
    ARL a.x, index.x;
    DP4 bone.x, palette[a.x], vertex.position;
    DP4 bone.y, palette[a.x + 1], vertex.position;
    DP4 bone.z, palette[a.x + 2], vertex.position;
    MUL pos, bone, vertex.attrib[1].x;
%ifdef standardLight
    DP3 boneNormal.x, palette[a.x], vertex.normal;
    DP3 boneNormal.y, palette[a.x + 1], vertex.normal;
    DP3 boneNormal.z, palette[a.x + 2], vertex.normal;
    MUL normalSum, boneNormal, vertex.attrib[1].x;
%endif
%endif
%ifdef weight1
    ARL a.x, index.y;
    DP4 bone.x, palette[a.x], vertex.position;
    DP4 bone.y, palette[a.x + 1], vertex.position;
    DP4 bone.z, palette[a.x + 2], vertex.position;
    MAD pos, bone, vertex.attrib[1].y, pos;
%ifdef standardLight
    DP3 boneNormal.x, palette[a.x], vertex.normal;
    DP3 boneNormal.y, palette[a.x + 1], vertex.normal;
    DP3 boneNormal.z, palette[a.x + 2], vertex.normal;
    MAD normalSum, boneNormal, vertex.attrib[1].y, normalSum;
%endif
%endif
%ifdef weight2
    ARL a.x, index.z;
    DP4 bone.x, palette[a.x], vertex.position;
    DP4 bone.y, palette[a.x + 1], vertex.position;
    DP4 bone.z, palette[a.x + 2], vertex.position;
    MAD pos, bone, vertex.attrib[1].z, pos;
%ifdef standardLight
    DP3 boneNormal.x, palette[a.x], vertex.normal;
    DP3 boneNormal.y, palette[a.x + 1], vertex.normal;
    DP3 boneNormal.z, palette[a.x + 2], vertex.normal;
    MAD normalSum, boneNormal, vertex.attrib[1].z, normalSum;
%endif
%endif
%ifdef weight3
    ARL a.x, index.w;
    DP4 bone.x, palette[a.x], vertex.position;
    DP4 bone.y, palette[a.x + 1], vertex.position;
    DP4 bone.z, palette[a.x + 2], vertex.position;
    MAD pos, bone, vertex.attrib[1].w, pos;
%ifdef standardLight
    DP3 boneNormal.x, palette[a.x], vertex.normal;
    DP3 boneNormal.y, palette[a.x + 1], vertex.normal;
    DP3 boneNormal.z, palette[a.x + 2], vertex.normal;
    MAD normalSum, boneNormal, vertex.attrib[1].w, normalSum;
%endif
%endif
%ifdef animProjection
    MOV pos.w, 1.0;
    m4x4 result.position, pos, mvp;
%ifdef standardLight
    DP3 t.x, normalSum, normalSum;
    RSQ t.x, t.x;
    MUL normalSum.xyz, normalSum, t.x;
%endif
%endif
%ifdef lightSetup
    # The light's travel direction and the half vector, both in object space.
    PARAM lightTravel = state.light[0].position;
    PARAM lightHalf = state.light[0].half;
%endif
%ifdef standardLight
    PARAM ambientProduct = state.lightprod[0].ambient;
    PARAM diffuseProduct = state.lightprod[0].diffuse;
    PARAM specularProduct = state.lightprod[0].specular;
    PARAM sceneColour = state.lightmodel.scenecolor;
    PARAM shininess = state.material.shininess;
    TEMP lighting, colour;
    DP3 lighting.x, normalSum, -lightTravel;
    DP3 lighting.y, normalSum, lightHalf;
    MOV lighting.w, shininess.x;
    LIT lighting, lighting;
    ADD colour, sceneColour, ambientProduct;
    MAD colour, lighting.y, diffuseProduct, colour;
    MAD colour, lighting.z, specularProduct, colour;
    MOV colour.w, diffuseProduct.w;
    MOV result.color, colour;
%endif
%ifdef singleColor
    MOV result.color, vertex.color;
%endif
%ifdef tex0
    MOV result.texcoord[0], vertex.texcoord[0];
%endif
%ifdef tex1
    MOV result.texcoord[1], vertex.texcoord[1];
%endif
%ifdef sphere2 || cube2
    # The second coordinates from the eye-space reflection vector (the view vector where there is no normal).
    PARAM modelview[4] = { state.matrix.modelview };
    PARAM sphereMap = { 0.25, 0.5, 1.0, 0.0 };
    TEMP eye, reflection;
    m4x4 eye, pos, modelview;
    DP3 t.x, eye, eye;
    RSQ t.x, t.x;
    MUL eye.xyz, eye, t.x;
%ifdef standardLight
    TEMP eyeNormal;
    m3x3 eyeNormal, normalSum, modelview;
    DP3 t.x, eyeNormal, eye;
    MUL t.x, t.x, 2.0;
    MUL eyeNormal, eyeNormal, t.x;
    SUB reflection, eye, eyeNormal;
%else
    MOV reflection, eye;
%endif
%ifdef sphere2
    ADD t, reflection, sphereMap.wwzw;
    DP3 t.x, t, t;
    RSQ t.x, t.x;
    MUL t.x, t.x, sphereMap.y;
    MAD result.texcoord[1].xy, reflection, t.x, sphereMap.y;
    MOV result.texcoord[1].zw, sphereMap.wwwz;
%endif
%ifdef cube2
    MOV reflection.w, sphereMap.z;
    MOV result.texcoord[1], reflection;
%endif
%endif
%ifdef dxFix && api(DirectX)
    MOV result.texcoord[7], 0.0;
%endif
}
)";

        struct AnimProgramTable
        {
            // AnimationProgramText hands out a pointer into this string, so it must not change
            // once the table is built.
            std::string text;
            std::vector<std::string> names;
        };

        // The table is a function-local static, so the first caller builds it, callers on other
        // threads wait for it, and later calls only return the reference.
        const AnimProgramTable& AnimPrograms()
        {
            static const AnimProgramTable table = [] {
                AnimProgramTable t;
                t.text = "version 2.0\n"
                         "// Skinning in the vertex program: up to four palette bones per vertex, then lit with light 0 "
                         "or coloured, and textured.\n"
                         "vertexProgram(animatedLit)\n{\n";
                // The nesting gives 4 bone counts x 2 packings x 2 kinds x 5 variants = 80
                // programs, with the texture variant changing fastest.
                for (int n = 1; n <= 4; ++n)
                    for (int packed = 0; packed < 2; ++packed)
                        for (int kind = 0; kind < 2; ++kind)
                            for (const AnimProgramVariant& v : kAnimTextureVariants)
                            {
                                const bool lit = kind == 0;
                                // For example n = 2, packed, lit and the Tex1 row give
                                // "anim2bBasicLightTex1"; the same with float weights is
                                // "anim2basicLightTex1".
                                std::string name = "anim" + std::to_string(n) + (packed ? "b" : "") +
                                                   (lit ? (packed ? "BasicLight" : "basicLight") : "Colored") + v.suffix;
                                // The packed layout is PWb4I for every n, so only the name and the
                                // weight sections tell how many bones such a program blends.
                                std::string layout = packed ? "PWb4I" : "PW" + std::to_string(n) + "I";
                                layout += lit ? "N" : "C";
                                layout += v.layoutEnd;
                                // Every program needs this section, since it is the one that sets
                                // index. Byte 199 arrives as 199/255, becomes 199.8 and is kept,
                                // and ARL rounds it down to 199; byte 254 becomes 255, fails the
                                // test against 200 and reads entry 0.
                                std::string sections = "scaleIndex";
                                // weight0 must be among them, because it starts pos and normalSum
                                // with MUL while the later ones add to them with MAD. For n = 3
                                // the list gains weight0, weight1 and weight2.
                                for (int w = 0; w < n; ++w)
                                    sections += ", weight" + std::to_string(w);
                                sections += ", animProjection";
                                // lightSetup declares lightTravel and lightHalf, which
                                // standardLight uses, so the two go together.
                                sections += lit ? ", lightSetup, standardLight" : ", singleColor";
                                sections += v.sections;
                                sections += ", dxFix";
                                // The first line reads: program anim1basicLight(PW1IN) =
                                // scaleIndex, weight0, animProjection, lightSetup, standardLight,
                                // dxFix;
                                t.text += "    program " + name + "(" + layout + ") = " + sections + ";\n";
                                // Added in the same step as the declaration, which is what keeps
                                // the names in text order.
                                t.names.push_back(name);
                            }
                // Closes the brace opened in the header text; the body brings its own pair.
                t.text += "}\n";
                t.text += kAnimProgramBody;
                return t;
            }();
            return table;
        }
    }

    // The pointer stays valid after the call because the string lives in the static table.
    const char* AnimationProgramText() { return AnimPrograms().text.c_str(); }

    std::vector<std::string> AnimationProgramNames() { return AnimPrograms().names; }

    void RegisterAnimationProgram()
    {
        // Concurrent callers wait until the first has finished, and if that one throws, the next
        // call tries again.
        static std::once_flag once;
        std::call_once(once, [] { RegisterInlineGfxPrograms(TextBuffer("AnimationProgram"), AnimationProgramText()); });
    }
}
