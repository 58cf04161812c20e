// The vertex-program language: the parser's symbols and instructions, register assignment and the macro
// expansions, and the NV back end on the scripted driver (no window: its entry points are loaded directly).
#include "GfxTestSupport.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderOpenGL/ScriptedGLDriver.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/VertexProgramBasic.h"
#include "Qov/RenderSystem/Programs/VertexProgramLanguage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Each string adds one extension to the one before. Tests also compare a case's extensions
    // with kNv20 by pointer, not by content, so a case table has to use these constants themselves
    // and not spell out the same text again.
    constexpr const char* kNv10 = "GL_NV_vertex_program";
    constexpr const char* kNv11 = "GL_NV_vertex_program GL_NV_vertex_program1_1";
    constexpr const char* kNv20 = "GL_NV_vertex_program GL_NV_vertex_program1_1 GL_NV_vertex_program2";

    // A scripted NV driver whose entry points are loaded for the test's duration.
    struct NvRig
    {
        // Tests declare the rig before their programs. C++ destroys locals in reverse order, so a
        // program is released, and can delete its device object, while this driver and its entry
        // points still exist.
        ScriptedGLDriver driver;
        explicit NvRig(const char* extensions = kNv11)
        {
            // The extension string has to be in place before the entry points are loaded.
            driver.extensions = extensions;
            EXPECT_TRUE(driver.LoadEntryPoints());
            // Throws away lines left by loading or by an earlier test, so that the first line a
            // test takes afterwards comes from its own compile.
            TakeGfxDiagnostics();
        }
        // The entry-point tables are global and would otherwise outlive the driver they were
        // loaded from.
        ~NvRig() { GL::ResetExtensionTables(); }
    };

    // One back-end object for the test; released at the end.
    template <class T>
    struct Held
    {
        // Holds the reference that came with new. Tests that check what happens between two
        // releases use raw pointers instead, because here the release comes only at the end of the
        // scope.
        T* p;
        Held() : p(new T()) { p->Attach(nullptr, nullptr); }
        ~Held()
        {
            if (p)
                static_cast<VertexProgram*>(p)->Release();
        }
        T* operator->() const { return p; }
        T& operator*() const { return *p; }
    };

    // The marker text the pre-processor hands the parser for a code section starting on line 10.
    std::string CodeSection(const std::string& code) { return "#CODE 10\n" + code + "\n#ENDCODE 20\n"; }

    // Runs the whole path: parse, register assignment, expansion and the load into the driver. The
    // result is false if one of these steps refuses the text. The input reads straight from the
    // caller's string, which outlives the parser because both calls end here.
    bool CompileMarkers(VertexProgram& program, const std::string& markers)
    {
        MemoryFile input;
        input.Attach(markers.data(), int(markers.size()));
        VertexProgramParser parser(input);
        return parser.Parse(PooledString("test.vtx"), PooledString("prog"), program);
    }

    // For plain code without bindings, options sections or native text. Reported line numbers then
    // count from 10, the number in the marker.
    bool Compile(VertexProgram& program, const std::string& code) { return CompileMarkers(program, CodeSection(code)); }

    // Parses only; the context keeps the symbols and instructions.
    struct Parsed
    {
        ProgramParseContext context;
        bool ok = false;
    };
    // Stops before registers are assigned and before a device program is loaded, so a test can
    // look at symbols and operands as the parser left them. The context belongs to the caller and
    // stays readable after the parser is gone.
    void ParseCode(VertexProgram& program, const std::string& markers, Parsed& out)
    {
        MemoryFile input;
        input.Attach(markers.data(), int(markers.size()));
        VertexProgramParser parser(input);
        out.ok = parser.ParseOnly(PooledString("test.vtx"), PooledString("prog"), program, out.context);
    }

    // Returns a std::string so that EXPECT_EQ compares characters; two raw char pointers would be
    // compared by address.
    std::string Text(const VertexProgram& program) { return program.GetText().Text(); }
}

// ---- the parser ----

TEST(VertexLanguage, InlineBindingsBecomeSharedSymbolsAndInstructionsKeepSourceOrder)
{
    // No rig is needed here, since a parse alone makes no driver calls.
    Held<VertexProgramOpenGLNV> program;
    Parsed parsed;
    ParseCode(*program, CodeSection("MOV result.position, vertex.position;\n"
                                    "ADD result.texcoord[1], vertex.texcoord[1], vertex.texcoord[1];\n"
                                    "MOV result.texcoord, vertex.texcoord;\nMOV result.color, vertex.texcoord[0];"),
              parsed);
    ASSERT_TRUE(parsed.ok);
    const auto& s = parsed.context.symbols;
    // Four instructions name nine bindings, but vertex.texcoord[1] is read twice and
    // vertex.texcoord is the same as vertex.texcoord[0]. That leaves seven symbols, listed in
    // order of first appearance.
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[0]->category, kScResult);
    EXPECT_EQ(s[0]->kind, kBkResultPosition);
    EXPECT_EQ(s[1]->category, kScAttribute);
    EXPECT_EQ(s[1]->kind, kBkPosition);
    EXPECT_EQ(s[3]->kind, kBkTexCoord);
    EXPECT_EQ(s[3]->index, 1);
    EXPECT_EQ(s[3]->useCount, 2); // two uses of vertex.texcoord[1], one symbol
    EXPECT_EQ(s[5]->kind, kBkTexCoord);
    EXPECT_EQ(s[5]->index, 0);
    EXPECT_EQ(s[5]->useCount, 2); // vertex.texcoord is vertex.texcoord[0]
    ASSERT_EQ(parsed.context.instructions.size(), 4u);
    const VertexInstruction& first = *parsed.context.instructions[0];
    EXPECT_EQ(first.opcode, kVopMov);
    ASSERT_EQ(first.operands.size(), 2u);
    // Operand 0 is the destination and the sources follow. Operands point at the shared symbols
    // themselves, so identity can be compared directly.
    EXPECT_EQ(first.operands[0]->symbol, s[0]);
    EXPECT_EQ(first.operands[1]->symbol, s[1]);
    EXPECT_EQ(parsed.context.instructions[1]->operands.size(), 3u);
}

TEST(VertexLanguage, DeclarationsConstantsAndMatrices)
{
    Held<VertexProgramOpenGLNV> program;
    Parsed parsed;
    ParseCode(*program,
              CodeSection("TEMP a, b, c;\nPARAM v2 = { 1, 2 };\nPARAM half = -0.5;\nPARAM m = state.matrix.mvp.row[2];\n"
                          "PARAM inv[] = { state.matrix.modelview.inverse };\nPARAM full[4] = { state.matrix.mvp };\n"
                          "MUL a, b, 256;\nPARAM d = program.local[3] = { 4, 5, 6, 7 } = { hint: DIRECT };"),
              parsed);
    ASSERT_TRUE(parsed.ok);
    const auto& s = parsed.context.symbols;
    // Three temporaries, then v2, half, m, inv and full at 3 to 7, the literal 256 at 8 and d at
    // 9. The literal comes before d because MUL stands before that declaration in the text.
    ASSERT_EQ(s.size(), 10u);
    // TEMP a, b, c appends c, b, a.
    EXPECT_STREQ(s[0]->name.Text(), "c");
    EXPECT_STREQ(s[2]->name.Text(), "a");
    EXPECT_EQ(s[0]->category, kScTemporary);
    // A braced list fills its missing components from 0, 0, 0, 1, so { 1, 2 } becomes 1, 2, 0, 1.
    // A bare number such as -0.5 is copied into all four components instead.
    const float v2[4] = {1, 2, 0, 1};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(s[3]->value[i], v2[i]);
        EXPECT_EQ(s[4]->value[i], -0.5f);
    }
    EXPECT_EQ(s[4]->kind, kBkScalarConstant);
    EXPECT_EQ(s[5]->kind, kBkMatrixMvp);
    // A single row is stored as a range that starts and ends on it. A matrix named without a row,
    // as in full, gets the range 0 to 3.
    EXPECT_EQ(s[5]->firstRow, 2);
    EXPECT_EQ(s[5]->lastRow, 2);
    EXPECT_EQ(s[6]->kind, kBkMatrixModelview);
    EXPECT_EQ(s[6]->matrixModifier, 1);
    EXPECT_EQ(s[6]->index, 0);
    // Empty brackets leave the size at 0, while full[4] records the 4 that was written.
    EXPECT_EQ(s[6]->arraySize, 0);
    EXPECT_EQ(s[7]->firstRow, 0);
    EXPECT_EQ(s[7]->lastRow, 3);
    EXPECT_EQ(s[7]->arraySize, 4);
    // The inline literal of MUL: a scalar constant with one use.
    EXPECT_EQ(s[8]->category, kScLiteral);
    // The last lane is checked because a braced { 256 } would hold 1 there; a bare number fills
    // the lane with 256.
    EXPECT_EQ(s[8]->value[3], 256.0f);
    EXPECT_EQ(s[8]->useCount, 1);
    EXPECT_EQ(s[9]->category, kScLocal);
    EXPECT_EQ(s[9]->value[2], 6.0f);
    // The second braces after the initial values carry hints. They end up as flag bits on the
    // symbol and leave the four values alone.
    EXPECT_EQ(s[9]->hints, int(kHintDirect));
}

TEST(VertexLanguage, OpcodesAndTheExtendedSwizzle)
{
    struct Case
    {
        const char* code;
        int opcode; // -1: a syntax error
    };
    // Mnemonics are accepted in upper or lower case but not mixed, and m4x4 only in lower case.
    // CRS is another spelling of XPD. POW needs single components as sources. The name position is
    // free for a variable, while state and MOV are reserved. A source selector of two letters is
    // refused: r.xy fails where r.yyzw passes, although the destination mask .xy is fine in both.
    const Case cases[] = {
        {"TEMP r; MOV r, r;", kVopMov},          {"TEMP r; mov r, r;", kVopMov},
        {"TEMP r; Mov r, r;", -1},               {"TEMP r; CRS r, r, r;", kVopXpd},
        {"TEMP r; xpd r, r, r;", kVopXpd},       {"TEMP r; m4x4 r, r, r;", kVopM4x4},
        {"TEMP r; M4X4 r, r, r;", -1},           {"TEMP r; POW r, r.x, r.y;", kVopPow},
        {"TEMP r; POW r, r, r;", -1},            {"TEMP r; LRP r, r, r, r;", kVopLrp},
        {"TEMP position; MOV position, position;", kVopMov},
        {"TEMP state; MOV state, state;", -1},   {"TEMP MOV; MOV MOV, MOV;", -1},
        {"TEMP r; MOV r.xy, r.xy;", -1},         {"TEMP r; MOV r.xy, r.yyzw;", kVopMov},
    };
    for (const Case& c : cases)
    {
        Held<VertexProgramOpenGLNV> program;
        Parsed parsed;
        ParseCode(*program, CodeSection(c.code), parsed);
        EXPECT_EQ(parsed.ok, c.opcode >= 0) << c.code;
        if (parsed.ok && c.opcode >= 0)
        {
            // Stops the test before back() is called on an empty list, which would be undefined.
            ASSERT_FALSE(parsed.context.instructions.empty()) << c.code;
            EXPECT_EQ(parsed.context.instructions.back()->opcode, c.opcode) << c.code;
        }
    }
    // The parser stores an extended swizzle in one fixed layout whatever the spacing was: four
    // fields of two characters, a minus sign or a blank followed by the component, joined by
    // commas. A plus sign becomes a blank, so "+z" is kept as " z".
    const std::pair<const char*, const char*> swizzles[] = {
        {"SWZ r0, r1, x, -y, 0, 1;", " x,-y, 0, 1"},
        {"SWZ r0, r1,x,-y,0,1;", " x,-y, 0, 1"},
        {"SWZ r0.xy, r1, -1 , +z ,  w,-0 ;", "-1, z, w,-0"},
    };
    for (const auto& [code, text] : swizzles)
    {
        Held<VertexProgramOpenGLNV> program;
        Parsed parsed;
        ParseCode(*program, CodeSection(std::string("TEMP r0, r1;") + code), parsed);
        ASSERT_TRUE(parsed.ok) << code;
        // Operand 1 is the source; the swizzle is kept with it and not with the destination.
        EXPECT_EQ(parsed.context.instructions[0]->operands[1]->swizzle, text) << code;
    }
    // A relative access with a component right before the extended swizzle leaves the swizzle mode.
    Held<VertexProgramOpenGLNV> program;
    Parsed parsed;
    // p[a.x] is the relative access with a component; the four fields after it are the same kind
    // that parsed above behind the plain r1.
    ParseCode(*program, CodeSection("ADDRESS a; TEMP r0; PARAM p[2] = { program.local[0..1] };\n"
                                    "SWZ r0, p[a.x], x, y, 0, 1;"),
              parsed);
    EXPECT_FALSE(parsed.ok);
}

TEST(VertexLanguage, BadTextsFailWithALineAndNeverStopTheProcess)
{
    struct Case
    {
        const char* markers;
        const char* diagnostic; // a part of the first line reported
    };
    const Case cases[] = {
        {"#CODE 5\nTEMP r;\nMOV r, nothing;\n#ENDCODE 8\n", "test.vtx:prog(6): Undefined variable name nothing."},
        {"#CODE 5\nTEMP r;\nMOV r r;\n#ENDCODE 8\n", "test.vtx:prog(6): Syntax error at IDENTIFIER - r."},
        {"#CODE 5\nTEMP r;\n#LINE 40\nMOV r, r\n#ENDCODE 8\n", "prog(8): Syntax error at ENDCODE."},
        {"#CODE 5\nTEMP r;\nMOV r, r;\n", "Syntax error at end of file."},
        {"", "Syntax error at end of file."},
        {"#CODE 5\nTEMP r; SWZ r, r, 2, 2;;;;\n#ENDCODE 6\n", "Syntax error"},
        {"#CODE 5\n{{{{]]]]....,,,,\x01\xff\n#ENDCODE 6\n", "Syntax error"},
    };
    for (const Case& c : cases)
    {
        // A new rig for each case also empties the diagnostics, so one case cannot pass on a line
        // left by the case before it.
        NvRig rig;
        Held<VertexProgramOpenGLNV> program;
        EXPECT_FALSE(CompileMarkers(*program, c.markers)) << c.markers;
        const std::vector<std::string> lines = TakeGfxDiagnostics();
        // An assert and not an expect, because the next check reads lines[0].
        ASSERT_FALSE(lines.empty()) << c.markers;
        EXPECT_NE(lines[0].find(c.diagnostic), std::string::npos) << lines[0];
        // Id 0 means that no device program exists; a text that fails to parse must not leave one
        // behind.
        EXPECT_EQ(program->GetProgramId(), 0u);
    }
}

TEST(VertexLanguage, MaxConstEmptyCodeAndNativeSections)
{
    // The loop hands on the constants' own pointers, which is what the comparison with kNv20 below
    // relies on.
    for (const char* extensions : {kNv11, kNv20})
    {
        NvRig rig(extensions);
        Held<VertexProgramOpenGLNV> program;
        Parsed parsed;
        ParseCode(*program, CodeSection("PARAM last = program.local[%MAXCONST]; MOV result.color, last;"), parsed);
        ASSERT_TRUE(parsed.ok);
        // %MAXCONST stands for the last valid index and not for the count: 255 where the back end
        // has 256 locals, 95 where it has 96.
        EXPECT_EQ(parsed.context.symbols[0]->firstRow, extensions == kNv20 ? 255 : 95);
    }
    NvRig rig;
    {
        Held<VertexProgramOpenGLNV> program;
        // A section without statements is a valid program; its text is just the header and END.
        ASSERT_TRUE(CompileMarkers(*program, "#CODE 3\n#ENDCODE 4\n"));
        EXPECT_EQ(Text(*program), "!!VP1.1END");
    }
    Held<VertexProgramOpenGLNV> program;
    Parsed parsed;
    // In a binding section, declarations are separated by commas and need no semicolons. The
    // native section is kept as written, comment included, except that the #LINE marker is taken
    // out.
    ParseCode(*program,
              "#BINDING 2\n PARAM mvp[] = { program.local[0..3] } = state.matrix.mvp, OPTION Foo\n#ENDBINDING\n"
              "#NATIVE 3\n!!VP1.0 # kept\n#LINE 9\nDP4 o[HPOS].x, c[0], v[0];\nEND\n#ENDNATIVE 12\n",
              parsed);
    ASSERT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.context.hasNative);
    EXPECT_EQ(parsed.context.nativeText, "!!VP1.0 # kept\nDP4 o[HPOS].x, c[0], v[0];\nEND\n");
    // Only mvp is in the list. The matrix it is bound to has no entry of its own and is reached
    // through aliasOf.
    ASSERT_EQ(parsed.context.symbols.size(), 1u);
    EXPECT_STREQ(parsed.context.symbols[0]->name.Text(), "mvp");
    ASSERT_NE(parsed.context.symbols[0]->aliasOf, nullptr);
    EXPECT_EQ(parsed.context.symbols[0]->aliasOf->kind, kBkMatrixMvp);
    ASSERT_EQ(parsed.context.options.size(), 1u);
    EXPECT_STREQ(parsed.context.options[0].Text(), "Foo");
}

// ---- registers and expansions ----

TEST(VertexRegisters, TemporariesConstantsAndLimits)
{
    // The oldest profile is used on purpose. It has no ABS, so the expected text shows MAX of a
    // value and its negative, and SUB turns into ADD with a negated source.
    NvRig rig(kNv10);
    {
        // b before a (the list is reversed); the scratch temporary of a later macro comes after them.
        Held<VertexProgramOpenGLNV> program;
        // With TEMP a, b the reversed list gives b R0 and a R1, so ABS a, b prints as MAX R1, R0,
        // -R0.
        ASSERT_TRUE(Compile(*program, "TEMP a, b; MOV a, vertex.color; MOV b, a; ABS a, b; SUB result.color, a, b;"));
        EXPECT_EQ(Text(*program), "!!VP1.0MOV R1, v[3];MOV R0, R1;MAX R1, R0, -R0;ADD o[COL0], R1, -R0;END");
        Held<VertexProgramOpenGLNV> dph;
        // DPH needs a place for the DP3 result before it adds the w of the second source. With R0
        // and R1 taken, that scratch temporary is R2.
        ASSERT_TRUE(Compile(*dph, "TEMP a, b; MOV a, vertex.color; MOV b, a; DPH result.color, a, b;"));
        EXPECT_EQ(Text(*dph), "!!VP1.0MOV R1, v[3];MOV R0, R1;DP3 R2, R1, R0;ADD o[COL0], R2, R0.w;END");
    }
    {
        // A four-row matrix starts on a multiple of four after the reserved locals; an unused PARAM takes
        // nothing.
        Held<VertexProgramOpenGLNV> program;
        // The locals keep registers 0 and 1. The matrix needs four registers in a row, and the
        // next multiple of four is 4, so it takes 4 to 7 and leaves 2 and 3 free.
        ASSERT_TRUE(Compile(*program, "PARAM k = 2.0; PARAM l[2] = { program.local[0..1] };\n"
                                      "PARAM m[4] = { state.matrix.mvp }; TEMP r;\n"
                                      "MOV r, l[1]; m4x4 result.position, vertex.position, m; MOV result.color, r;"));
        ASSERT_EQ(program->GetTrackedMatrices().size(), 1u);
        EXPECT_EQ(program->GetTrackedMatrices()[0].reg, 4);
        // The matrix is in the tracked list and not among the uploads, and k is never used, so
        // only l[0] and l[1] remain.
        ASSERT_EQ(program->GetUploads().size(), 2u); // the two locals only
        EXPECT_EQ(program->GetUploads()[0].type, 1);
        // For an array this is the register of its first element.
        EXPECT_EQ(program->FindRegisterIndex(PooledString("l")), 0);
    }
    // Twelve is the limit on this profile. Declaring a temporary costs nothing until it is used,
    // so useAll writes to each of the twelve to make them count.
    std::string twelve = "TEMP t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11;";
    std::string useAll;
    for (int i = 0; i < 12; ++i)
        useAll += "MOV t" + std::to_string(i) + ", vertex.color;";
    struct Case
    {
        std::string code;
        bool ok;
    };
    // The limits are checked when registers are assigned, so these texts may parse and still fail
    // to compile. The array case fails because its range runs backwards, from 5 to 2.
    const Case cases[] = {
        {twelve + useAll, true},
        {twelve + "TEMP t12;" + useAll + "MOV t12, t0;", false},       // a thirteenth temporary
        {twelve + useAll + "DPH t0, t1, t2;", false},                  // no scratch temporary left
        {twelve + "TEMP unused;" + useAll, true},                      // an unused name takes no register
        {"PARAM p = program.local[95]; MOV result.color, p;", true},
        {"PARAM p = program.local[96]; MOV result.color, p;", false},  // outside the 96 locals
        {"PARAM p = program.env[96]; MOV result.color, p;", false},
        {"PARAM p[] = { program.local[5..2] }; MOV result.color, p[0];", false},
        {"PARAM p = state.matrix.palette[0].row[0]; MOV result.color, p;", false},
        {"TEMP r; EX2 r, r.x;", false},                                // no target form on NV
    };
    for (const Case& c : cases)
    {
        Held<VertexProgramOpenGLNV> program;
        EXPECT_EQ(Compile(*program, c.code), c.ok) << c.code;
    }
}

TEST(VertexRegisters, ExpansionTexts)
{
    NvRig rig(kNv11);
    struct Case
    {
        const char* code;
        const char* text;
    };
    // Texts are compared character by character, uneven blanks included. In the first case c[0]
    // holds 0, 1, -1, 2: multiplying R0.xyxx by yzxx (1, -1, 0, 0) and adding xxxy (0, 0, 0, 1)
    // gives x, -y, 0, 1. SGN uses the same constant: SGE yields 1 or 0, and times 2 minus 1 makes
    // that 1 or -1, so an input of zero gives 1.
    const Case cases[] = {
        {"TEMP R0, R1; MOV R1, vertex.color; SWZ R0, R1, x, -y, 0, 1;",
         "!!VP1.1MOV R0, v[3];MAD R1, R0.xyxx,  c[0].yzxx,  c[0].xxxy;END"},
        {"PARAM m[3] = { program.local[0..2] }; TEMP r0, v; MOV v, vertex.color; m3x3 r0.xy, v, m; m3x3 r0.z, v, m;",
         "!!VP1.1MOV R0, v[3];DP3    R1.x,  R0,  c[0];DP3    R1.y,  R0,  c[1];DP3    R1.z,  R0,  c[2];END"},
        {"TEMP r0; MOV r0, vertex.color; FLR r0, r0;",
         "!!VP1.1MOV R0, v[3];MOV R2, R0;EXP  R1.y, R2.w;ADD R0.w, R2.w, -R1.y;EXP  R1.y, R2.z;ADD R0.z, R2.z, "
         "-R1.y;EXP  R1.y, R2.y;ADD R0.y, R2.y, -R1.y;EXP  R1.y, R2.x;ADD R0.x, R2.x, -R1.y;END"},
        {"TEMP r0, r1; MOV r1, vertex.color; FLR r0.y, r1.z;",
         "!!VP1.1MOV R0, v[3];EXP  R2.y, R0.z;ADD R1.y, R0.z, -R2.y;END"},
        {"ADDRESS a; PARAM p[8] = { program.local[0..7] }; ARL a.x, vertex.color.x; MOV result.color, p[a.x + 3];",
         "!!VP1.1ARL A0.x, v[3].x;MOV o[COL0], c[A0.x + 3];END"},
        {"OPTION QOV_index_offset_64; ADDRESS a; PARAM p[8] = { program.local[0..7] }; ARL a.x, vertex.color.x;"
         "MOV result.color, p[a.x + 3];",
         "!!VP1.1ARL A0.x, v[3].x;MOV o[COL0], c[A0.x-61];END"},
        {"ADDRESS a; PARAM p[8] = { program.local[0..7] }; ARL a.x, vertex.color.x; m4x4 result.position, "
         "vertex.position, p[a.x + 2];",
         "!!VP1.1ARL A0.x, v[3].x;DP4    o[HPOS].x,  v[0],  c[A0.x + 2];DP4    o[HPOS].y,  v[0],  c[A0.x + 3];"
         "DP4    o[HPOS].z,  v[0],  c[A0.x + 4];DP4    o[HPOS].w,  v[0],  c[A0.x + 5];END"},
        // Every lane POW writes gets A to the power B: log and exponent results are in z.
        {"TEMP r; MOV r, vertex.color; POW r.xy, r.x, r.w;",
         "!!VP1.1MOV R0, v[3];LOG  R1.z, R0.x;MUL R1.z, R1.z, R0.w;EXP  R1.z, R1.z;MOV R0.xy, R1.z;END"},
        {"TEMP r; MOV r, vertex.color; SGN r, r; NRM result.color, r;",
         "!!VP1.1MOV R0, v[3];SGE R0, R0,c[0].x;MAD R0, R0, c[0].w, c[0].z;DP3 R1.w,R0, R0;RSQ  R1.w, R1.w;"
         "MUL  o[COL0],  R1.w, R0;END"},
        {"TEMP a, b; MOV a, vertex.color; MOV b, vertex.normal; LRP result.color, a, b, -a; XPD a, a, b;",
         "!!VP1.1MOV R1, v[3];MOV R0, v[2];ADD R2,R0, R1;MAD  o[COL0], R1, R2, -R1;MUL R2, R1.yzxw, "
         "R0.zxyw;MAD R1, -R0.yzxw, R1.zxyw, R2;END"},
    };
    for (const Case& c : cases)
    {
        // A new program for each case starts register numbering again at 0, which the expected
        // texts depend on.
        Held<VertexProgramOpenGLNV> program;
        ASSERT_TRUE(Compile(*program, c.code)) << c.code;
        EXPECT_EQ(Text(*program), c.text) << c.code;
    }
}

// ---- the NV back end ----

TEST(VertexProgramNV, HeadersOptionsAndDirectForms)
{
    struct Case
    {
        const char* extensions;
        const char* text;
        int temporaries;
    };
    // The oldest profile has no position-invariant option, so the request is dropped from the
    // text; the other two get it under its NV name. ABS is written directly where the profile has
    // it. TEMP b, a is reversed as usual, so a is R0 and b is R1.
    const Case cases[] = {
        {kNv10, "!!VP1.0MOV R0, v[3];MAX R1, R0, -R0;MOV o[COL0], R1;END", 12},
        {kNv11, "!!VP1.1OPTION NV_position_invariant;MOV R0, v[3];ABS R1, R0;MOV o[COL0], R1;END", 12},
        {kNv20, "!!VP2.0OPTION NV_position_invariant;MOV R0, v[3];ABS R1, R0;MOV o[COL0], R1;END", 16},
    };
    for (const Case& c : cases)
    {
        NvRig rig(c.extensions);
        Held<VertexProgramOpenGLNV> program;
        ASSERT_TRUE(Compile(*program, "OPTION ARB_position_invariant; TEMP b, a; MOV a, vertex.color; ABS b, a;"
                                      "MOV result.color, b;"));
        EXPECT_EQ(Text(*program), c.text);
        EXPECT_EQ(program->Api().maxTemporaries, c.temporaries);
        EXPECT_EQ(program->GetMaxLocalParameters(), c.extensions == kNv20 ? 256 : 96);
        // The rig is new for each case, so the first program id is 1. The length passed to the
        // driver has to match the text exactly, since the call takes a pointer and a count.
        EXPECT_EQ(rig.driver.CountCalls("glLoadProgramNV(GL_VERTEX_PROGRAM_NV, 1, " +
                                        std::to_string(program->GetText().Length()) + ", ptr)"),
                  1u);
        EXPECT_TRUE(program->AcceptsApi(PooledString("OpenGL")));
        EXPECT_TRUE(program->AcceptsApi(PooledString("OpenGL_NV")));
        // The plain names fit every NV profile, but the NV20 name is accepted only when the driver
        // offers the second-generation extension.
        EXPECT_EQ(program->AcceptsApi(PooledString("OpenGL_NV20")), c.extensions == kNv20);
        EXPECT_FALSE(program->AcceptsApi(PooledString("OpenGL_ARB")));
    }
}

TEST(VertexProgramNV, TheMatrixExampleTracksOnEnableAndUntracksOnEnd)
{
    NvRig rig(kNv11);
    Held<VertexProgramOpenGLNV> program;
    // ATTRIB and OUTPUT only give names to bindings. They take no register and show up in the text
    // as v[0] and o[HPOS].
    ASSERT_TRUE(Compile(*program, "PARAM mvp[4] = { state.matrix.mvp };\nATTRIB iPos = vertex.position;\n"
                                  "OUTPUT oPos = result.position;\nm4x4 oPos, iPos, mvp;"));
    EXPECT_EQ(Text(*program), "!!VP1.1DP4    o[HPOS].x,  v[0],  c[0];DP4    o[HPOS].y,  v[0],  c[1];DP4    "
                              "o[HPOS].z,  v[0],  c[2];DP4    o[HPOS].w,  v[0],  c[3];END");
    // The driver itself keeps c[0] to c[3] equal to the current matrix product, so the program has
    // nothing to upload for them.
    EXPECT_TRUE(program->GetUploads().empty());
    rig.driver.ClearCalls();
    ASSERT_TRUE(program->Enable(true));
    // The whole call list is compared, so the order counts too: tracking is set up first, then the
    // program is bound, then the mode is enabled.
    const std::vector<std::string> expected = {
        "glTrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_MODELVIEW_PROJECTION_NV, GL_IDENTITY_NV)",
        "glBindProgramNV(GL_VERTEX_PROGRAM_NV, 1)", "glEnable(GL_VERTEX_PROGRAM_NV)"};
    EXPECT_EQ(rig.driver.calls, expected);
    rig.driver.ClearCalls();
    ASSERT_TRUE(program->End());
    // Tracking is state of the GL context and not of the program. Left on, it would go on
    // overwriting registers 0 to 3 under the next program.
    const std::vector<std::string> ended = {"glDisable(GL_VERTEX_PROGRAM_NV)",
                                            "glTrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_ZERO, GL_IDENTITY_NV)"};
    EXPECT_EQ(rig.driver.calls, ended);
}

TEST(VertexProgramNV, UploadsParametersAndTheSharedEnvironment)
{
    NvRig rig(kNv11);
    Held<VertexProgramOpenGLNV> program;
    // The local keeps its own index as its register, 2. The environment parameter and the literal
    // fill the free ones below it: env[3] goes to register 0 and { 0.5, 0.25 } to register 1.
    ASSERT_TRUE(Compile(*program, "PARAM l = program.local[2] = { 1, 2, 3, 4 }; PARAM e = program.env[3];\n"
                                  "TEMP r; ADD r, l, e; MUL result.color, r, { 0.5, 0.25 };"));
    // The environment parameter was never set: it uploads zeros, not whatever the store held.
    rig.driver.ClearCalls();
    ASSERT_TRUE(program->Enable(true));
    EXPECT_EQ(rig.driver.CountCalls("glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 2, [1,2,3,4])"), 1u);
    EXPECT_EQ(rig.driver.CountCalls("glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 0, [0,0,0,0])"), 1u);
    EXPECT_EQ(rig.driver.CountCalls("glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 1, [0.5,0.25,0,1])"), 1u);
    // Environment writes reach the current program's register for that index; locals their own register.
    rig.driver.ClearCalls();
    const float v[4] = {9, 8, 7, 6};
    EXPECT_TRUE(program->SetEnvParameter(3, v));
    EXPECT_TRUE(program->SetParameter({false, 2, 1}, v));
    // Here the last field asks for two values from local 2 on, while l is a single parameter. The
    // call is refused and leaves no driver call in the list checked next.
    EXPECT_FALSE(program->SetParameter({false, 2, 2}, v));
    const std::vector<std::string> writes = {"glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 0, [9,8,7,6])",
                                             "glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 2, [9,8,7,6])"};
    EXPECT_EQ(rig.driver.calls, writes);
    // Indices outside the environment are refused.
    for (int index : {-1, 96, 1 << 30})
        EXPECT_FALSE(program->SetEnvParameter(index, v)) << index;
    // Index 95 is valid by itself, but two entries from there would reach 96, one past the end.
    EXPECT_FALSE(program->SetParameterArray({true, 95, 2}, v));
    program->End();
    // Not current: a set only stores, and a later Enable uploads the stored value.
    EXPECT_TRUE(program->SetEnvParameter(3, v));
    rig.driver.ClearCalls();
    program->Enable(true);
    EXPECT_EQ(rig.driver.CountCalls("glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 0, [9,8,7,6])"), 1u);
    program->End();
}

TEST(VertexProgramNV, EnvironmentWritesAfterTheLastProgramAreRefused)
{
    NvRig rig(kNv11);
    // Raw pointers, because the test has to release the two programs at different moments.
    auto* first = new VertexProgramOpenGLNV();
    first->Attach(nullptr, nullptr);
    auto* keeper = new VertexProgramOpenGLNV();
    keeper->Attach(nullptr, nullptr);
    static_cast<VertexProgram*>(first)->Release();
    const float v[4] = {1, 1, 1, 1};
    // One attached program is enough to keep the shared store alive, so releasing the first one
    // changes nothing for the keeper.
    EXPECT_TRUE(keeper->SetEnvParameter(5, v));
    // The last program frees the store; a stale object that writes the environment then is refused.
    VertexApiData& api = VertexProgramOpenGLNV::NvApi();
    static_cast<VertexProgram*>(keeper)->Release();
    // With the limit at 0 every index is out of range, which is how later writes get refused
    // without touching the empty store.
    EXPECT_EQ(api.maxEnv, 0);
    EXPECT_TRUE(api.envStore.empty());
    // Attach is left out on purpose, so this object sees the shared data as the last release left
    // it.
    auto* stale = new VertexProgramOpenGLNV();
    EXPECT_FALSE(stale->SetEnvParameter(5, v));
    EXPECT_FALSE(stale->SetParameter({true, 0, 1}, v));
    static_cast<VertexProgram*>(stale)->Release();
}

TEST(VertexProgramNV, ClonesShareTheDeviceProgramAndKeepTheirOwnValues)
{
    NvRig rig(kNv11);
    auto* program = new VertexProgramOpenGLNV();
    program->Attach(nullptr, nullptr);
    ASSERT_TRUE(Compile(*program, "PARAM l = program.local[0]; MOV result.color, l;"));
    auto* clone = dynamic_cast<VertexProgramOpenGLNV*>(program->Clone());
    ASSERT_NE(clone, nullptr);
    // The same id means that the clone did not load the text a second time.
    EXPECT_EQ(clone->GetProgramId(), program->GetProgramId());
    EXPECT_EQ(clone->GetText().Text(), std::string(program->GetText().Text()));
    const float v[4] = {3, 3, 3, 3};
    // Only the clone's upload list changes; the original still has the zero it was compiled with.
    clone->SetLocalParameter(0, v);
    EXPECT_EQ(clone->GetUploads()[0].value[0], 3.0f);
    EXPECT_EQ(program->GetUploads()[0].value[0], 0.0f);
    static_cast<VertexProgram*>(program)->Release();
    // The device program lives as long as one of its sharers. The first release deletes nothing,
    // the second deletes it once.
    EXPECT_EQ(rig.driver.CallsStartingWith("glDeleteProgramsNV").size(), 0u);
    static_cast<VertexProgram*>(clone)->Release();
    EXPECT_EQ(rig.driver.CallsStartingWith("glDeleteProgramsNV").size(), 1u);
}

TEST(VertexProgramNV, RejectedTextsLoadNothing)
{
    NvRig rig(kNv11);
    // Scripted results for the driver's error queries: the first reports no error and the second
    // reports one, which makes the back end treat the load as rejected.
    rig.driver.errors = {GL::GL_NO_ERROR, GL::GLenum(0x0502)};
    Held<VertexProgramOpenGLNV> program;
    EXPECT_FALSE(Compile(*program, "MOV result.color, vertex.color;"));
    EXPECT_EQ(program->GetProgramId(), 0u);
    // An id had already been created for the load, so it must be deleted again when the text is
    // rejected.
    EXPECT_EQ(rig.driver.CallsStartingWith("glDeleteProgramsNV").size(), 1u);
    Held<VertexProgramOpenGLNV> native;
    // Native text skips the parser, but it still has to start with a program header. Blanks in
    // front of the header are cut off, as the stored text below shows.
    EXPECT_FALSE(native->LoadNative(PooledString("n"), "no header here"));
    EXPECT_TRUE(native->LoadNative(PooledString("n"), "  !!VP1.0 END"));
    EXPECT_EQ(native->GetText().Text(), std::string("!!VP1.0 END"));
}

TEST(VertexProgramNV, StateConstantsFromLightsMaterialAndTexGenPlanes)
{
    NvRig rig(kNv11);
    Held<VertexProgramOpenGLNV> program;
    // Parameters a to f take registers 0 to 5 in order of declaration, which is the index in each
    // expected call.
    ASSERT_TRUE(Compile(*program, "PARAM a = state.material.diffuse; PARAM b = state.light[0].diffuse;\n"
                                  "PARAM c = state.lightprod[1].diffuse; PARAM d = state.texgen[0].eye.t;\n"
                                  "PARAM e = state.lightmodel.scenecolor; PARAM f = state.light[0].position;\n"
                                  "TEMP r; ADD r, a, b; ADD r, r, c; ADD r, r, d; ADD r, r, e; "
                                  "ADD result.color, r, f;"));
    DisplayMaterial material;
    // The values are sums of powers of two, so the products and sums are exact and can be compared
    // as printed text.
    material.ambient = {0.5f, 0.5f, 0.5f, 1};
    material.diffuse = {0.25f, 0.5f, 1, 0.75f};
    material.emissive = {0.125f, 0, 0, 1};
    DisplayLight light(DisplayLight::kParallel);
    light.diffuse = {1, 0.5f, 0.5f, 1};
    light.direction = {0, 0, -1};
    rig.driver.ClearCalls();
    // The program is not enabled here, yet the state registers are written straight to the driver.
    // The matrix is a default Matrix4 and the light's direction arrives unchanged.
    program->UpdateStateConstants({&light}, {0.5f, 0.5f, 0.5f, 1}, material, Matrix4());
    // The scene colour is emissive plus ambient light times material ambient: 0.125 + 0.5 * 0.5 =
    // 0.375 for red and 0.25 for the others, with alpha taken from the material's diffuse. The
    // missing light 1 gives black but keeps that alpha as well. A parallel light's position is its
    // direction with w = 0.
    const std::vector<std::string> expected = {
        "glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 0, [0.25,0.5,1,0.75])",
        "glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 1, [1,0.5,0.5,1])",
        "glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 2, [0,0,0,0.75])", // light 1 is absent
        "glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 3, [0,1,0,0])",    // the display's eye plane for t
        "glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 4, [0.375,0.25,0.25,0.75])",
        "glProgramParameter4fvNV(GL_VERTEX_PROGRAM_NV, 5, [0,0,-1,0])",
    };
    EXPECT_EQ(rig.driver.calls, expected);
}

TEST(VertexProgramNV, FamilyTextsCompileThroughThePreProcessor)
{
    NvRig rig(kNv11);
    // Other suites of this program install recording parsers; this one compiles with the language itself.
    const VertexProgram::LanguageParser previous = VertexProgram::GetLanguageParser();
    VertexProgram::SetLanguageParser(&ParseVertexProgramLanguage);
    // Restoring from a destructor also covers the early return of a failed ASSERT, so the other
    // suites get their parser back in either case.
    struct Restore
    {
        VertexProgram::LanguageParser parser;
        ~Restore() { VertexProgram::SetLanguageParser(parser); }
    } restore{previous};
    const std::string family = QovTest::ReadCorpus("compile.vtx");
    for (const char* name : {"mvp", "swizzle", "floor", "rows", "relative", "macros", "lit", "empty"})
    {
        Held<VertexProgramOpenGLNV> program;
        // The family text goes through the pre-processor, which picks the named program and hands
        // its sections to the parser installed above.
        EXPECT_TRUE(program->CompileText(PooledString(name), family.c_str(), nullptr)) << name;
        EXPECT_NE(program->GetProgramId(), 0u) << name;
    }
    Held<VertexProgramOpenGLNV> program;
    ASSERT_TRUE(program->CompileText(PooledString("mvp"), family.c_str(), nullptr));
    EXPECT_EQ(Text(*program), "!!VP1.1DP4    o[HPOS].x,  v[0],  c[0];DP4    o[HPOS].y,  v[0],  c[1];DP4    "
                              "o[HPOS].z,  v[0],  c[2];DP4    o[HPOS].w,  v[0],  c[3];END");
    ASSERT_NE(program->GetVertexType(), nullptr); // from the family's layout "PC"
}

// ---- the ARB back end's texts (loaded on Mesa by the OpenGL tests) ----

TEST(VertexProgramARB, TextsDeclareTheConstantFileTemporariesAndAddress)
{
    // This test sets the driver up by hand because NvRig takes no program limits. The limits have
    // to be set before the entry points are loaded and the first program is attached.
    ScriptedGLDriver driver;
    driver.extensions = "GL_ARB_vertex_program";
    driver.programLimits = {{GL::GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, 96}, {GL::GL_MAX_PROGRAM_PARAMETERS_ARB, 1024}};
    ASSERT_TRUE(driver.LoadEntryPoints());
    {
        Held<VertexProgramOpenGLARB> program;
        EXPECT_EQ(program->GetMaxLocalParameters(), 96); // the driver's environment is too small for 256
        // The option for the 64 offset is used up by the compiler and does not appear in the text;
        // it turns p[a.x + 3] into c[A0.x-61], since 3 - 64 = -61. The eight locals fill registers
        // 0 to 7, so the constant for SWZ lands in c[8].
        ASSERT_TRUE(Compile(*program, "OPTION ARB_position_invariant; OPTION QOV_index_offset_64; ADDRESS a;\n"
                                      "PARAM p[8] = { program.local[0..7] }; TEMP r0, r1;\n"
                                      "ARL a.x, vertex.attrib[6].x; MOV r1, p[a.x + 3];\n"
                                      "SWZ r0, r1, x, -y, 0, 1; MOV result.texcoord[2], r0;"));
        EXPECT_EQ(Text(*program), "!!ARBvp1.0\nOPTION ARB_position_invariant;\nPARAM c[96] = { program.env[0..95] };\n"
                                  "TEMP R0, R1;\nADDRESS A0;\nARL A0.x, vertex.attrib[6].x;\nMOV R0, c[A0.x-61];\n"
                                  "MAD R1, R0.xyxx,  c[8].yzxx,  c[8].xxxy;\nMOV result.texcoord[2], R1;\nEND\n");
        EXPECT_TRUE(program->AcceptsApi(PooledString("OpenGL")));
        EXPECT_TRUE(program->AcceptsApi(PooledString("OpenGL_ARB")));
        EXPECT_FALSE(program->AcceptsApi(PooledString("OpenGL_NV")));
        // The constant file is the environment: a local's register write goes to program.env.
        driver.ClearCalls();
        program->Enable(true);
        // The recorded call shows the NV name because the ARB target has the same numeric value.
        // The four numbers are the constant that the SWZ expansion selects its 0, 1 and -1 from.
        EXPECT_EQ(driver.CountCalls("glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_NV, 8, [0,1,-1,2])"), 1u);
        EXPECT_EQ(driver.CountCalls("glEnable(GL_VERTEX_PROGRAM_NV)"), 1u);
        program->End();
    }
    Held<VertexProgramOpenGLARB> clip;
    // Clip results are not available in this back end, so the text is refused.
    EXPECT_FALSE(Compile(*clip, "MOV result.clip[0], vertex.position;"));
    Held<VertexProgramOpenGLARB> native;
    // An NV header is turned down here even though it is a well-formed one for the other back end.
    EXPECT_FALSE(native->LoadNative(PooledString("n"), "!!VP1.1 END"));
    GL::ResetExtensionTables();
}

#ifdef QOVTOOL_PATH
#include "Qov/KernelStandard/RunTool.h"

TEST(QovtoolVpCompile, PrintsTheDeviceTextsOrTheDiagnostics)
{
    const std::string corpus = QovTest::CorpusPath("compile.vtx");
    std::string out;
    // The tool's exit status is the result: 0 when a text was printed, 1 when the compile or the
    // arguments were refused.
    ASSERT_EQ(QovTest::RunTool("vp compile " + corpus + " mvp --backend nv11", out), 0);
    EXPECT_EQ(out, "!!VP1.1DP4    o[HPOS].x,  v[0],  c[0];DP4    o[HPOS].y,  v[0],  c[1];DP4    o[HPOS].z,  v[0],  "
                   "c[2];DP4    o[HPOS].w,  v[0],  c[3];END\n");
    ASSERT_EQ(QovTest::RunTool("vp compile " + corpus + " swizzle --backend nv10", out), 0);
    EXPECT_EQ(out, "!!VP1.0MOV R0, v[3];MAD R1, R0.xyxx,  c[0].yzxx,  c[0].xxxy;MOV o[COL0], R1;END\n");
    ASSERT_EQ(QovTest::RunTool("vp compile " + corpus + " relative --backend nv20", out), 0);
    EXPECT_EQ(out, "!!VP2.0OPTION NV_position_invariant;ARL A0.x, v[6].x;MOV R0, c[A0.x-61];MOV o[COL0], R0;END\n");
    // Without --backend the tool writes ARB text, here with the full constant file of 256 entries.
    ASSERT_EQ(QovTest::RunTool("vp compile " + corpus + " mvp", out), 0);
    EXPECT_EQ(out, "!!ARBvp1.0\nPARAM c[256] = { program.env[0..255] };\n"
                   "DP4    result.position.x,  vertex.position,  c[0];\nDP4    result.position.y,  vertex.position,  "
                   "c[1];\nDP4    result.position.z,  vertex.position,  c[2];\nDP4    result.position.w,  "
                   "vertex.position,  c[3];\nEND\n");
    // The define replaces one statement of the program text before it is compiled, and the altered
    // program no longer compiles.
    ASSERT_EQ(QovTest::RunTool("vp compile " + corpus + " macros --backend arb --define 'NRM b, b;=NRM b, q;'", out),
              1);
    // An unknown back end and a program name that is not in the family both end with status 1,
    // like a failed compile.
    EXPECT_EQ(QovTest::RunTool("vp compile " + corpus + " mvp --backend nv30", out), 1);
    EXPECT_EQ(QovTest::RunTool("vp compile " + corpus + " nothing", out), 1);
}
#endif
