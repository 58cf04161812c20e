// The texture-program language: what the parser hands a combiner for the built-in example and for the edge cases
// of its scanner and grammar, skipped and native sections in two dialects, and the failures of broken texts.
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/TextureProgramParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Records what the build hands it; runs native texts whose header starts with `dialect` (empty: all).
    class RecordingCombiner : public TextureCombiner
    {
    public:
        // Made without a display, so a test can create one directly and look at what the parser
        // hands over.
        RecordingCombiner() : TextureCombiner(nullptr) {}

        bool AddInstruction(const Instruction& instruction) override
        {
            // Returning true lets the build go on to the next instruction.
            instructions.push_back(instruction);
            return true;
        }
        bool DefineRegister(int index, const TextBuffer& name, const float value[4]) override
        {
            // Recorded before the base class decides, so a definition the base refuses is listed
            // too. The base call has to stay: it stores the register and the name that aliases are
            // looked up by.
            defined.push_back({index, name.Text(), {value[0], value[1], value[2], value[3]}});
            return TextureCombiner::DefineRegister(index, name, value);
        }
        bool Realise() override
        {
            // Counts the calls even when the result is set to fail, so a test can tell a failed
            // build from one that was never tried.
            ++realised;
            return realiseResult;
        }
        bool LoadNative(const PooledString& name, const char* text) override
        {
            // Name and text are joined with a bar, so one comparison checks both.
            natives.push_back(std::string(name.Text()) + "|" + text);
            return true;
        }
        bool RunsNativeDialect(const char* text) const override
        {
            // The dialect is looked for anywhere in the text, not just at its start.
            return dialect.empty() || std::strstr(text, dialect.c_str()) != nullptr;
        }

        struct Definition
        {
            int index;
            std::string name;
            std::vector<float> values;
        };
        std::vector<Instruction> instructions;
        std::vector<Definition> defined;
        std::vector<std::string> natives;
        int realised = 0;
        bool realiseResult = true;
        // Left empty, every native text is accepted; a test sets it to play a device that knows
        // one dialect.
        std::string dialect;

    protected:
        // Protected, so the object can be neither deleted directly nor put on the stack; it ends
        // through Release.
        ~RecordingCombiner() override = default;
    };

    class TextureProgramTest : public ::testing::Test
    {
    protected:
        TextureProgramTest()
        {
            // CompileText needs the installed parser, while Parse below calls the function
            // directly.
            TextureCombiner::SetLanguageParser(&ParseTextureProgram);
            TakeGfxDiagnostics();
        }
        ~TextureProgramTest() override
        {
            // Releases whichever combiner is current, since some tests replace the first one.
            combiner->Release();
            TakeGfxDiagnostics();
        }

        // API id 0 keeps the common and OpenGL sections, and 2 keeps the DirectX ones. The
        // recorded lists are not cleared here, so they grow over several calls on one combiner.
        bool Parse(const std::string& text, int apiId = 0)
        {
            MemoryFile file;
            file.Attach(text.data(), int(text.size()));
            return ParseTextureProgram(*combiner, file, apiId, PooledString("test.pxl"));
        }
        // A program of one code section holding the lines.
        bool ParseCode(const std::string& lines)
        {
            return Parse("version 1.0\nheader(p)\n{\n  reg 0 (selectCol) - 1, 1, 1, 1;\n}\nAPI(common)\n{\n" + lines +
                         "\n}\n");
        }
        // Needs at least one recorded instruction, as back() on an empty list is undefined.
        const TextureCombiner::Instruction& Last() const { return combiner->instructions.back(); }

        // The fixture holds one reference. A test that wants a fresh recorder releases this one
        // and stores a new one in its place.
        RecordingCombiner* combiner = new RecordingCombiner();
    };

    // The smallest complete program: one register with a name, a version line and two
    // instructions, with uneven spacing and semicolons that the scanner has to accept.
    const char* const kBridgeSelected = "version 1.2\n"
                                        "header(bridgeSelected)\n"
                                        "{\n"
                                        "  reg  0  (selectCol)  - 1.0, 1.0, 1.0, 1.0;\n"
                                        "}\n"
                                        "API(common)\n"
                                        "{\n"
                                        "  ps.1.1\n"
                                        "  tex t0;\n"
                                        "  mul_x4 r0, c0,  t0;\n"
                                        "}\n";
}

TEST_F(TextureProgramTest, BuiltInExampleDefinesItsRegisterAndHandsOverThreeInstructions)
{
    ASSERT_TRUE(Parse(kBridgeSelected));
    EXPECT_STREQ(combiner->GetName().Text(), "bridgeSelected");
    ASSERT_EQ(combiner->defined.size(), 1u);
    EXPECT_EQ(combiner->defined[0].index, 0);
    EXPECT_EQ(combiner->defined[0].name, "selectCol");
    EXPECT_EQ(combiner->defined[0].values, (std::vector<float>{1, 1, 1, 1}));
    // The name is found through the base class, which shows that the definition was stored and not
    // just recorded.
    EXPECT_EQ(combiner->FindRegisterIndex(PooledString("selectCol")), 0);

    const auto& in = combiner->instructions;
    ASSERT_EQ(in.size(), 3u);
    // The version line "ps.1.1" arrives as an instruction of its own, which is why two written
    // instructions make three.
    EXPECT_EQ(in[0].opcode, 1);
    EXPECT_FLOAT_EQ(in[0].version, 1.1f);
    EXPECT_EQ(in[1].opcode, 14);
    ASSERT_EQ(in[1].parameters.size(), 1u);
    EXPECT_EQ(in[1].parameters[0].kind, 3);
    EXPECT_EQ(in[1].parameters[0].index, 0);
    EXPECT_EQ(in[2].opcode, 12);
    // The "_x4" ending is not part of the opcode: it arrives in the modifier list as 2.
    EXPECT_EQ(in[2].modifiers, std::vector<int32_t>{2});
    ASSERT_EQ(in[2].parameters.size(), 3u);
    // Pairs of operand kind and register index for r0, c0 and t0: kind 1 is r, 0 is c and 3 is t.
    // The destination comes first.
    const int expected[3][2] = {{1, 0}, {0, 0}, {3, 0}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(in[2].parameters[size_t(i)].kind, expected[i][0]);
        EXPECT_EQ(in[2].parameters[size_t(i)].index, expected[i][1]);
    }
    // However many instructions there are, the program is realised once.
    EXPECT_EQ(combiner->realised, 1);
}

TEST_F(TextureProgramTest, HeaderKeepsFourValuesAndAliasesIgnoreCase)
{
    ASSERT_TRUE(Parse("version 1.0\nheader(h)\n{\n  reg 2 (selectCol) - 1, 2.5, 3, 4, 5;\n  Reg 3 - -1.5;\n}\n"
                      "API(common)\n{\n  mov r0, c[^SELECTCOL]\n  mov r1, c[^nosuch]\n  mov r0, c[7]\n}\n"));
    ASSERT_EQ(combiner->defined.size(), 2u);
    // A fifth value is read and dropped.
    EXPECT_EQ(combiner->defined[0].values, (std::vector<float>{1, 2.5f, 3, 4}));
    EXPECT_EQ(combiner->defined[1].name, "");
    // Values that are not given become 0, so "- -1.5" gives -1.5, 0, 0, 0. The first dash is the
    // separator and the second the sign. The name may be left out too.
    EXPECT_EQ(combiner->defined[1].values, (std::vector<float>{-1.5f, 0, 0, 0}));
    ASSERT_EQ(combiner->instructions.size(), 3u);
    // SELECTCOL finds the register defined as selectCol, number 2, whatever the case of the
    // letters.
    EXPECT_EQ(combiner->instructions[0].parameters[1].index, 2);
    EXPECT_EQ(combiner->instructions[1].parameters[1].index, 0); // an undefined alias addresses register 0
    // A constant may be addressed by number without a definition in the header.
    EXPECT_EQ(combiner->instructions[2].parameters[1].index, 7);
}

TEST_F(TextureProgramTest, LookupWords)
{
    // The words are accepted in particular spellings, not in any mix of case: "cube" and "Cube"
    // pass, and "CUBE" fails below.
    const struct
    {
        const char* word;
        int kind;
    } cases[] = {{"cube", 5}, {"Cube", 5}, {"rect", 4}, {"Rect", 4}, {"1d", 1}, {"2D", 2}, {"3d", 3}};
    for (const auto& c : cases)
    {
        // Without this, a parse that recorded nothing would be judged by the instruction of the
        // case before.
        combiner->instructions.clear();
        ASSERT_TRUE(ParseCode(std::string("  tex(") + c.word + ") t1")) << c.word;
        EXPECT_EQ(Last().textureLookup, c.kind) << c.word;
        // The lookup word changes the lookup field and leaves the opcode the same as for a plain
        // tex.
        EXPECT_EQ(Last().opcode, 14);
    }
    EXPECT_FALSE(ParseCode("  tex(CUBE) t1"));
}

TEST_F(TextureProgramTest, OperandModifiers)
{
    // A full mask, "rgba" or "xyzw", leaves no modifier, and the two letter sets are equal: "rba"
    // and "xzw" both give 0. "1-" and "3-" give the same code. Endings are listed in the order
    // written, so "_bias.a" gives 12 and then 18.
    const struct
    {
        const char* operand;
        std::vector<int32_t> pre, post;
    } cases[] = {
        {"t0", {}, {}},          {"t0.rgba", {}, {}},      {"t0.xyzw", {}, {}},      {"1-t0", {10}, {}},
        {"3-t0", {10}, {}},      {"-t0", {11}, {}},        {"t0.rba", {}, {0}},      {"t0.xzw", {}, {0}},
        {"t0_bx2", {}, {14}},    {"t0_bias.a", {}, {12, 18}}, {"-t0_bx2.b", {11}, {14, 17}}, {"t0_x2", {}, {1}},
        {"t0.rgb", {}, {25}},    {"t0.yw", {}, {23}},
    };
    for (const auto& c : cases)
    {
        combiner->instructions.clear();
        ASSERT_TRUE(ParseCode(std::string("  mov r0, ") + c.operand)) << c.operand;
        // Parameter 0 is the destination r0 and the operand under test is 1. A missing operand
        // makes at() throw, which fails the test instead of reading past the end.
        const CombinerOperand& source = Last().parameters.at(1);
        EXPECT_EQ(source.kind, 3) << c.operand;
        EXPECT_EQ(source.preModifiers, c.pre) << c.operand;
        EXPECT_EQ(source.postModifiers, c.post) << c.operand;
    }
    // Only "_x2" may follow a register; another instruction modifier fails the text.
    EXPECT_FALSE(ParseCode("  mov r0, t0_sat"));
}

TEST_F(TextureProgramTest, CoIssueDefinitionLinesAndInstructionModifiers)
{
    // A def takes the rest of its line: the semicolon and the words after it are passed over, and
    // the next line starts a new instruction.
    ASSERT_TRUE(ParseCode("  def c1, 0.5, 1, -2 ; a semicolon does not end it\n"
                          "  mul_x2_sat r0.rgb, t0, v0\n"
                          "  +mov_d2 r0.a, c1\n"));
    const auto& in = combiner->instructions;
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].opcode, 0);
    ASSERT_EQ(in[0].parameters.size(), 1u);
    EXPECT_EQ(in[0].parameters[0].index, 1);
    // Three values are written, so the fourth is filled with 0.
    EXPECT_EQ(std::vector<float>(in[0].constant, in[0].constant + 4), (std::vector<float>{0.5f, 1, -2, 0}));
    // Two endings on one instruction give two modifiers in written order, 1 for "_x2" and 9 for
    // "_sat".
    EXPECT_EQ(in[1].modifiers, (std::vector<int32_t>{1, 9}));
    // A mask on the destination is kept with that operand, not with the instruction.
    EXPECT_EQ(in[1].parameters[0].postModifiers, std::vector<int32_t>{25});
    EXPECT_EQ(in[1].joinWithPrevious, 0);
    // The plus sign before mov sets this flag; the instruction before it keeps 0.
    EXPECT_EQ(in[2].joinWithPrevious, 1);
    EXPECT_EQ(in[2].modifiers, std::vector<int32_t>{4});
}

TEST_F(TextureProgramTest, SectionsKeptSkippedNestedAndNative)
{
    // Only a DirectX section: the registers are defined, nothing is realised, and the compile succeeds.
    ASSERT_TRUE(Parse("version 1.0\nheader(skip)\n{\n  reg 1 - 0.5;\n}\nAPI(DirectX)\n{\n  mov r0, {t0}\n}\n"));
    EXPECT_EQ(combiner->defined.size(), 1u);
    // No section was kept, so there is nothing to realise, yet the text still counts as compiled.
    // The braces around t0 in the skipped section must balance for its end to be found.
    EXPECT_EQ(combiner->realised, 0);
    EXPECT_TRUE(combiner->instructions.empty());

    // The same section is kept for the DirectX API id.
    combiner->Release();
    combiner = new RecordingCombiner();
    // API id 2 stands for DirectX here; with the default 0 the section would be skipped as above.
    ASSERT_TRUE(Parse("version 1.0\nheader(dx)\n{\n}\nAPI(DirectX)\n{\n  mov r0, t0\n}\n", 2));
    EXPECT_EQ(combiner->realised, 1);

    // Nested sections: an OpenGL one is spliced in place, a DirectX one left out.
    combiner->Release();
    combiner = new RecordingCombiner();
    ASSERT_TRUE(Parse("version 1.0\nheader(n)\n{\n}\nAPI(common)\n{\n  tex t0\n  API(OpenGL)\n  {\n  mov r0, t0\n  }\n"
                      "  API(DirectX)\n  {\n  add r0, t0, t0\n  }\n  mul r0, r0, v0\n}\n"));
    // The tex, the mov from the OpenGL section and the mul remain, in that order; the add from the
    // DirectX section is missing.
    ASSERT_EQ(combiner->instructions.size(), 3u);
    EXPECT_EQ(combiner->instructions[1].opcode, 11);
    EXPECT_EQ(combiner->instructions[2].opcode, 12);

    // A native section hands its text as written (from the line end after its name), comments and inner braces
    // included.
    combiner->Release();
    combiner = new RecordingCombiner();
    ASSERT_TRUE(Parse("version 1.0\nheader(nat)\n{\n}\nAPI_NATIVE(OpenGL)\n{\n!!ARBfp1.0 # note\n"
                      "PARAM k = {1, 2, 3, 4}; /* keep */\nEND\n}\n"));
    ASSERT_EQ(combiner->natives.size(), 1u);
    // The two line ends at the start are the one after the section's name and the one after its
    // opening brace. The section's own braces are not part of the text.
    EXPECT_EQ(combiner->natives[0], "nat|\n\n!!ARBfp1.0 # note\nPARAM k = {1, 2, 3, 4}; /* keep */\nEND\n");
    // A native section goes to LoadNative, and no instruction program is realised for it.
    EXPECT_EQ(combiner->realised, 0);
}

TEST_F(TextureProgramTest, NativeSectionsInTwoDialects)
{
    // Two sections for the same API that differ only in dialect, so the choice between them rests
    // on RunsNativeDialect alone.
    const std::string both = "version 1.0\nheader(both)\n{\n}\n"
                             "API_NATIVE(OpenGL)\n{\n!!FP1.0\nMOV o[COLR], f[COL0];\nEND\n}\n"
                             "API_NATIVE(OpenGL)\n{\n!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n}\n";
    combiner->dialect = "!!ARBfp1.0";
    ASSERT_TRUE(Parse(both));
    ASSERT_EQ(combiner->natives.size(), 1u);
    EXPECT_NE(combiner->natives[0].find("!!ARBfp1.0"), std::string::npos);

    // A text that holds only another device's dialect builds nothing and fails.
    combiner->natives.clear();
    // The dialect set above still applies, so this text has no section the combiner accepts.
    // Unlike a text whose sections are all for another API, which compiles to nothing, this one is
    // a failure.
    EXPECT_FALSE(Parse("version 1.0\nheader(nvOnly)\n{\n}\nAPI_NATIVE(OpenGL)\n{\n!!FP1.0\nEND\n}\n"));
    EXPECT_TRUE(combiner->natives.empty());
    const auto logged = TakeGfxDiagnostics();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("No section of the program runs on this device."), std::string::npos);
}

TEST_F(TextureProgramTest, BrokenTextsFailWithOneDiagnosticNamingSourceAndLine)
{
    // Opcodes are written in lower case, so "ADD" is not taken as one. In "reg 0 -1.0" the dash is
    // read as the sign of the number, so the separator is missing. A comment that is never closed
    // runs to the end of the text.
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"version 1.0\nheader(p)\n{\n}\nAPI(common)\n{\n  ADD r0, t0, c0\n}\n", "test.pxl(7): Syntax error at r."},
        {"version 1.0\nheader(p)\n{\n}\nAPI(Vulkan)\n{\n}\n", "test.pxl(5): Syntax error at Vulkan."},
        {"version 1.0\nheader(p)\n{\n}\nAPI(common)\n{\n  mov r0, t0\n", "Syntax error at end of file."},
        {"header(p)\n{\n}\n", "test.pxl(1): Syntax error at HEADER."},
        {"version 1.0\nheader(p)\n{\n  reg 0 -1.0;\n}\n", "test.pxl(4): Syntax error at -1.0."},
        {"version 1.0\nheader(p)\n{\n}\nAPI(common)\n{\n  /* never closed\n", "Syntax error at end of file."},
        {"", "test.pxl(1): Syntax error at end of file."},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(Parse(c.text)) << c.text;
        const auto logged = TakeGfxDiagnostics();
        // One error gives one message: the parser must not go on and report what follows from the
        // first.
        ASSERT_EQ(logged.size(), 1u) << c.text;
        EXPECT_NE(logged[0].find(c.message), std::string::npos) << logged[0];
    }
    EXPECT_EQ(combiner->realised, 0);
}

// Texts that parse but that no device runs as written: registers past the language's, a header register that
// would be dropped, a native text choosing its own fog, and programs past the size bound (refused where they
// cross it, so a huge text costs no more than a small one).
TEST_F(TextureProgramTest, ProgramsNoDeviceRunsAreRefusedWithTheirLine)
{
    const std::string head = "version 1.0\nheader(p)\n{\n}\nAPI(common)\n{\n";
    std::string many = head, blank = head;
    for (int i = 0; i < 100000; ++i)
        many += "  add r0, r0, v0\n";
    blank += std::string(20000, '\n');
    const struct
    {
        // Held as a string because several texts are put together from the head at run time.
        std::string text;
        const char* message;
    } cases[] = {
        {head + "  tex t99\n}\n", "test.pxl(7): There is no register t99 (t0 to t7)."},
        {head + "\n  mov r0, t99\n}\n", "test.pxl(8): There is no register t99 (t0 to t7)."},
        {head + "  mov r6, v0\n}\n", "test.pxl(7): There is no register r6 (r0 to r5)."},
        {head + "  mov r0, V3\n}\n", "test.pxl(7): There is no register v3 (v0 to v2)."},
        {head + "  mov r0, c[16]\n}\n", "test.pxl(7): There is no register c16 (c0 to c15)."},
        {head + "  mov r0, t4294967296\n}\n", "test.pxl(7): There is no register t4294967296 (t0 to t7)."},
        {"version 1.0\nheader(p)\n{\n  reg 1 - 1.0;\n  reg 99999 - 1.0;\n}\n",
         "test.pxl(5): Register 99999 is outside 0 to 15."},
        {"version 1.0\nheader(p)\n{\n  reg 1 - 1.0;\n  reg 1 (again) - 2.0;\n}\n",
         "test.pxl(5): Register 1 is defined twice."},
        {"version 1.0\nheader(p)\n{\n}\nAPI_NATIVE(OpenGL)\n{\n!!ARBfp1.0\nOPTION ARB_fog_linear;\n"
         "MOV result.color, fragment.color;\nEND\n}\n",
         "test.pxl(8): A native program may not choose its own fog"},
        {many, "test.pxl(263): The program holds more than 256 instructions."},
        {blank, "test.pxl(16391): The program is longer than 16384 lines."},
    };
    for (const auto& c : cases)
    {
        // The long texts are cut to 200 characters so that a failure message stays readable.
        EXPECT_FALSE(Parse(c.text)) << c.text.substr(0, 200);
        const auto logged = TakeGfxDiagnostics();
        ASSERT_EQ(logged.size(), 1u) << c.text.substr(0, 200);
        EXPECT_NE(logged[0].find(c.message), std::string::npos) << logged[0];
    }
    // Nothing may be built from a refused text, not even from the 256 instructions that came
    // before the bound.
    EXPECT_EQ(combiner->realised, 0);
    EXPECT_TRUE(combiner->natives.empty());
    // At the bounds, and a fog option only in a comment, the texts build.
    ASSERT_TRUE(Parse(head + "  mov r5, v2\n  mov r0, c[15]\n  tex t7\n}\n"));
    ASSERT_TRUE(Parse("version 1.0\nheader(p)\n{\n  reg 15 - 1.0;\n}\nAPI_NATIVE(OpenGL)\n{\n!!ARBfp1.0\n"
                      "# OPTION ARB_fog_linear; is the display's\nMOV result.color, fragment.color;\nEND\n}\n"));
}

// A fog option is found as the driver would read it: over line ends and comments, and with its name cut short
// where bytes no name holds follow "ARB_fog". Other options, and fog only in comments, build.
TEST_F(TextureProgramTest, NativeFogOptionsAreFoundHoweverTheyAreWritten)
{
    const std::string head = "version 1.0\nheader(p)\n{\n}\nAPI_NATIVE(OpenGL)\n{\n!!ARBfp1.0\n";
    const std::string tail = "MOV result.color, fragment.color;\nEND\n}\n";
    const struct
    {
        // The \xff bytes may be followed directly by the underscore because it is no hexadecimal
        // digit; a letter from a to f there would be read as part of the escape. The expected line
        // is that of the OPTION word: 8 when the fog name follows on the next line, and 9 when a
        // second OPTION there is the one that names it.
        const char* options;
        const char* message; // null: the text builds
    } cases[] = {
        {"OPTION\tARB_fog_linear;\n", "test.pxl(8): A native program may not choose its own fog"},
        {"OPTION ARB_fog\xff\xff\xff_linear;\n", "test.pxl(8): A native program may not choose its own fog"},
        {"OPTION\nARB_fog_exp;\n", "test.pxl(8): A native program may not choose its own fog"},
        {"OPTION # chosen here\n  ARB_fog_exp2;\n", "test.pxl(8): A native program may not choose its own fog"},
        {"# no fog yet\n\nOPTION ARB_fog_linear;\n", "test.pxl(10): A native program may not choose its own fog"},
        {"OPTION \nOPTION ARB_fog# a comment\n_linear;\n", "test.pxl(9): A native program may not choose its own fog"},
        {"OPTION ARB_precision_hint_fastest; # not OPTION ARB_fog_exp;\n", nullptr},
        {"# OPTION\n# ARB_fog_exp;\n", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options);
        // A case that builds leaves its text in the list, which would spoil the count for the next
        // one.
        combiner->natives.clear();
        // The result is kept and the log emptied before the branch, so both outcomes start the
        // next case with a clean log.
        const bool built = Parse(head + c.options + tail);
        const auto logged = TakeGfxDiagnostics();
        if (!c.message)
        {
            EXPECT_TRUE(built);
            EXPECT_EQ(combiner->natives.size(), 1u);
            continue;
        }
        EXPECT_FALSE(built);
        EXPECT_TRUE(combiner->natives.empty());
        EXPECT_EQ(logged.size(), 1u);
        // The check above does not stop the test, so the list may still be empty here and must not
        // be indexed unchecked.
        const std::string first = logged.empty() ? "" : logged[0];
        EXPECT_NE(first.find(c.message), std::string::npos) << first;
    }
}

TEST_F(TextureProgramTest, FailedRealiseFailsTheCompileAndDeepNestingIsRefused)
{
    // Makes the recorder refuse a program that parses without error, so the failure can come only
    // from Realise.
    combiner->realiseResult = false;
    EXPECT_FALSE(Parse(kBridgeSelected));
    EXPECT_EQ(combiner->realised, 1);

    std::string nested = "version 1.0\nheader(deep)\n{\n}\nAPI(common)\n{\n";
    // The 40 inner sections lie inside the common one, so 41 closing braces balance the text.
    // OpenGL sections are kept for API id 0, which leaves the depth as the reason for refusal.
    for (int i = 0; i < 40; ++i)
        nested += "API(OpenGL)\n{\n";
    nested += "mov r0, t0\n";
    for (int i = 0; i < 41; ++i)
        nested += "}\n";
    EXPECT_FALSE(Parse(nested));
    const auto logged = TakeGfxDiagnostics();
    ASSERT_FALSE(logged.empty());
    // realiseResult is still false, so the failed parse alone would prove little; the message
    // shows that the depth was the cause. As it is the first entry, the failed Realise above
    // logged nothing.
    EXPECT_NE(logged[0].find("nested too deeply"), std::string::npos);
}

TEST_F(TextureProgramTest, CompileTextRunsTheLanguage)
{
    // Goes through the parser installed by the fixture. The name passed in does not matter to this
    // language: the program takes its name from the header.
    ASSERT_TRUE(combiner->CompileText(PooledString("ignored"), kBridgeSelected, nullptr));
    EXPECT_STREQ(combiner->GetName().Text(), "bridgeSelected");
    EXPECT_EQ(combiner->instructions.size(), 3u);
}
