// The vertex-program pre-processor: the corpus of family texts with their exact outputs, the diagnostics, the
// conditions and the scanner's limits.
#include "GfxTestSupport.h"

#include "Qov/RenderSystem/Programs/ApiListVertexProgram.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxLanguagePreParser.h"

#include <dirent.h>

#include <algorithm>

using namespace Qov;

namespace
{
    // Holds copies of what the tests look at, because the pre-parser and its back end are gone
    // when Preprocess returns.
    struct PreRun
    {
        bool ok = false;
        std::string output;
        std::vector<std::string> diagnostics;
        float generation = 0.0f;
    };

    PreRun Preprocess(const std::string& text, const char* program, std::vector<std::string> apis = {"OpenGL"})
    {
        // Made on the heap because it ends through Release and not through a plain delete. The API
        // names decide which sections of the text the pre-parser takes.
        auto* backEnd = new ApiListVertexProgram(std::move(apis));
        MemoryFile file;
        file.Attach(text.data(), int(text.size()));
        GfxLanguagePreParser preParser(0, file);
        PreRun run;
        run.ok = preParser.Parse(PooledString(program), PooledString("test.vtx"), backEnd);
        run.output = preParser.GetOutput();
        run.diagnostics = preParser.Diagnostics();
        // Read before Release, which may destroy the back end.
        run.generation = backEnd->GetGeneration();
        backEnd->Release();
        TakeGfxDiagnostics();
        return run;
    }

    // Lists the expected outputs, so a new .out file in the corpus folder is tested without any
    // change here. A folder that cannot be opened gives an empty list, which the caller rejects
    // through its minimum count.
    std::vector<std::string> CorpusOutputs()
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(QovTest::CorpusPath("").c_str()))
        {
            while (dirent* entry = readdir(dir))
            {
                const std::string name = entry->d_name;
                // The length test demands at least one character before ".out" and keeps the
                // subtraction from wrapping around.
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0)
                    names.push_back(name);
            }
            closedir(dir);
        }
        // readdir promises no order; sorting keeps the test's messages in the same sequence on
        // each machine.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A family of one program per switch list, one section.
    std::string Family(const std::string& header, const std::string& body)
    {
        return "version 2.0\nvertexProgram(fam)\n{\n" + header + "}\nAPI(common)\n{\n" + body + "}\n";
    }
}

TEST(GfxPreParserCorpus, EveryFamilyGivesItsExactOutputForEveryProgram)
{
    const auto outputs = CorpusOutputs();
    ASSERT_GE(outputs.size(), 14u);
    for (const std::string& out : outputs)
    {
        const std::size_t dot = out.find('.');
        const std::string family = out.substr(0, dot);
        // File names have the form family.program.out. For "cond.p.out" dot is 4 and the size is
        // 10, so 10 - 4 - 5 leaves one character, "p"; the 5 covers the first dot and ".out".
        const std::string program = out.substr(dot + 1, out.size() - dot - 5);
        const PreRun run = Preprocess(QovTest::ReadCorpus(family + ".vtx"), program.c_str());
        EXPECT_TRUE(run.ok) << out;
        EXPECT_EQ(run.output, QovTest::ReadCorpus(out)) << out;
    }
}

TEST(GfxPreParserCorpus, GenerationComesFromTheHeaderWhicheverProgramIsChosen)
{
    const std::string cond = QovTest::ReadCorpus("cond.vtx");
    // The last name is the family itself, which reads the same header and so reports the same
    // generation.
    for (const char* program : {"p", "q", "cond"})
        EXPECT_FLOAT_EQ(Preprocess(cond, program).generation, 1.5f) << program;
    EXPECT_FLOAT_EQ(Preprocess(QovTest::ReadCorpus("generation.vtx"), "newer").generation, 2.0f);
    EXPECT_FLOAT_EQ(Preprocess(QovTest::ReadCorpus("basic.vtx"), "plain").generation, 1.0f);
}

TEST(GfxPreParserCorpus, TheBackEndsApisChooseTheSection)
{
    const std::string native = QovTest::ReadCorpus("native.vtx");
    // DirectX takes the first section naming it; a back end of neither API gets no section at all.
    const PreRun dx = Preprocess(native, "clear", {"DirectX"});
    ASSERT_TRUE(dx.ok);
    EXPECT_NE(dx.output.find("PARAM c[] = { program.local[0..1] };"), std::string::npos);
    EXPECT_NE(dx.output.find("skipped { nested }"), std::string::npos);
    EXPECT_EQ(dx.output.find("mvp"), std::string::npos);
    const PreRun none = Preprocess(native, "clear", {"Glide"});
    ASSERT_TRUE(none.ok);
    // The layout line comes from the header and not from a section, so it is written even when no
    // section matches. Finding no section for the back end is not a failure.
    EXPECT_EQ(none.output, "\n#VERTEX PT\n");
    // "common" is taken by every back end for an API section.
    const PreRun basic = Preprocess(QovTest::ReadCorpus("basic.vtx"), "plain", {"Glide"});
    EXPECT_NE(basic.output.find("mov r0, v0;"), std::string::npos);
    EXPECT_EQ(basic.output.find("never taken"), std::string::npos);
}

TEST(GfxPreParser, VersionAndHeaderFailures)
{
    struct Case
    {
        const char* what;
        std::string text;
        const char* program;
        bool ok;
        const char* diagnostic; // the first one, or null for none
    };
    const std::string section = "API(common)\n{\n code\n}\n";
    const Case cases[] = {
        {"old version", "version 1.9\nvertexProgram(f)\n{\n}\n" + section, "f", false,
         "test.vtx:f(1): source version 1.90 is older than parser can read (2.0)"},
        {"version 2.0", "version 2.0\nvertexProgram(f)\n{\n}\n" + section, "f", true, nullptr},
        {"VERSION 2.5", "VERSION 2.5\nvertexProgram(f)\n{\n}\n" + section, "f", true, nullptr},
        {"short form", "vers 2.0 vertexProgram(f) {}\n" + section, "f", true, nullptr},
        {"not listed", "version 2.0\nvertexProgram(f)\n{\n program a;\n}\n" + section, "b", false,
         "test.vtx:b(10): The header lists no program of this name."},
        {"texture program", "version 2.0\nheader(f)\n{\n}\n" + section, "f", false,
         "test.vtx:f(9): The text is a texture program, not a vertex-program family."},
        {"generation beyond the back end", "version 2.0\nvertexProgram(f)\n{\n generation = 2.5;\n}\n" + section,
         "f", false, "test.vtx:f(10): Generation 2.50 is not supported by this display."},
        {"missing semicolon", "version 2.0\nvertexProgram(f)\n{\n program a\n program b;\n}\n" + section, "a",
         false, "test.vtx:a(5): Syntax error at PROGRAM."},
        {"identifier where a name list goes on", "version 2.0\nvertexProgram(f)\n{\n program a = x y;\n}\n" + section,
         "a", false, "test.vtx:a(4): Syntax error at y."},
        {"no section", "version 2.0\nvertexProgram(f)\n{\n}\n", "f", false,
         "test.vtx:f(5): Syntax error at end of file."},
        {"no version", "vertexProgram(f)\n{\n}\n" + section, "f", false, "test.vtx:f(1): Syntax error at PROGRAM."},
        {"unclosed section", "version 2.0\nvertexProgram(f)\n{\n}\nAPI(common)\n{\n code\n", "f", false,
         "test.vtx:f(8): Syntax error at end of file."},
        {"endif without ifdef", Family("", "%endif\n"), "fam", false, "test.vtx:fam(7): Syntax error at ENDIF."},
    };
    for (const Case& c : cases)
    {
        const PreRun run = Preprocess(c.text, c.program);
        EXPECT_EQ(run.ok, c.ok) << c.what;
        // The emptiness check is an ASSERT because the next line reads the first element.
        if (c.diagnostic)
        {
            ASSERT_FALSE(run.diagnostics.empty()) << c.what;
            EXPECT_EQ(run.diagnostics[0], c.diagnostic) << c.what;
        }
        else
            EXPECT_TRUE(run.diagnostics.empty()) << c.what << ": " << run.diagnostics[0];
    }
}

TEST(GfxPreParser, ADuplicateProgramIsReportedAndTheFirstListKept)
{
    const PreRun run = Preprocess(Family(" program a(P) = x;\n program a(PT) = y;\n",
                                         "%ifdef x\n from-x\n%endif\n%ifdef y\n from-y\n%endif\n"),
                                  "a");
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.diagnostics.size(), 1u);
    EXPECT_EQ(run.diagnostics[0], "test.vtx:a(5): Found duplicate program specification: a");
    // Searching backwards from position 0 can match only there, so this tests that the output
    // begins with the first list's layout.
    EXPECT_EQ(run.output.rfind("\n#VERTEX P\n", 0), 0u);
    EXPECT_NE(run.output.find("from-x"), std::string::npos);
    EXPECT_EQ(run.output.find("from-y"), std::string::npos);
    // The family name itself counts as the first match.
    const PreRun family = Preprocess(Family(" program fam = x;\n", "%ifdef x\n from-x\n%endif\n"), "fam");
    // The family name was matched before the header's list was read, with no switches on, so the
    // later "program fam = x" is the duplicate and x stays off.
    ASSERT_EQ(family.diagnostics.size(), 1u);
    EXPECT_EQ(family.output.find("from-x"), std::string::npos);
}

TEST(GfxPreParser, ConditionsApplyLeftToRightWithoutPrecedence)
{
    // Switches x, y, z of the program; "api(OpenGL)" holds, "api(DirectX)" does not.
    struct Case
    {
        const char* switches;
        const char* condition;
        bool expected;
    };
    // An operator takes the result so far as its left side, and a leading negation covers just the
    // first operand. With x and y on, "%ifndef x || y" is (not x) or y, which is true; negating
    // the whole would give false.
    const Case cases[] = {
        {"z", "%ifdef x || y && z", false},        // ((x or y) and z)
        {"x, y", "%ifndef x || y", true},          // (not x) or y
        {"x", "%ifdef y && z || x", true},          // ((y and z) or x)
        {"x", "%ifdef x && (y || z)", false},
        {"x", "%ifdef !(y | z) AND x", true},
        {"x", "%ifdef not x or y", false},
        {"x", "%ifdef api(OpenGL) & x", true},
        {"x", "%ifdef API(DirectX) || !x", false},
        {"x", "%ifndef api(DirectX)", true},
        {"x", "%ifdef NOT (x) OR (((x)))", true},
    };
    // Each condition guards a single line, so the presence of "yes" in the output is the value of
    // the condition.
    for (const Case& c : cases)
    {
        const std::string text =
            Family(std::string(" program p = ") + c.switches + ";\n", std::string(c.condition) + "\n yes\n%endif\n");
        const PreRun run = Preprocess(text, "p");
        ASSERT_TRUE(run.ok) << c.condition;
        EXPECT_EQ(run.output.find("yes") != std::string::npos, c.expected) << c.condition;
    }
}

TEST(GfxPreParser, TheFamilyNameSelectsNoSwitches)
{
    // Switch a belongs to program p. Asking for the family by its own name leaves it off, so the
    // %ifndef branch is taken, and no layout line is written.
    const PreRun run = Preprocess(Family(" program p = a;\n", "%ifdef a\n one\n%endif\n%ifndef a\n two\n%endif\n"),
                                  "fam");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.output.find("one"), std::string::npos);
    EXPECT_NE(run.output.find("two"), std::string::npos);
    EXPECT_EQ(run.output.find("#VERTEX"), std::string::npos);
}

TEST(GfxPreParser, LineMarkersAfterSkippedBranchesNameTheNextLine)
{
    std::string body = "%ifdef off\n";
    for (int i = 0; i < 10; ++i)
        body += " skipped\n";
    body += "%endif\n after\n";
    // The body starts on line 7; "%ifdef" is line 7, ten lines follow, "%endif" is line 18.
    const PreRun run = Preprocess(Family("", body), "fam");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.output, "\n\n#CODE 6\n\n\n#LINE 19\n after\n\n#ENDCODE 20\n");
}

TEST(GfxPreParser, ConditionalsInsideSkippedTextAreIgnored)
{
    // The skipped outer branch holds a whole inner conditional, whose %elseif and %else must not
    // be taken for the outer one's. Of the outer branches, the first true one gives e; f is also
    // true but comes after a branch was taken.
    const std::string body = "%ifdef off\n%ifdef on\n a\n%elseif on\n b\n%else\n c\n%endif\n"
                             "%elseif off\n d\n%elseif on\n e\n%elseif on\n f\n%else\n g\n%endif\n";
    const PreRun run = Preprocess(Family(" program p = on;\n", body), "p");
    ASSERT_TRUE(run.ok);
    for (const char* hidden : {" a\n", " b\n", " c\n", " d\n", " f\n", " g\n"})
        EXPECT_EQ(run.output.find(hidden), std::string::npos) << hidden;
    EXPECT_NE(run.output.find(" e\n"), std::string::npos);
}

TEST(GfxPreParser, TokensOfAnyLengthAndLongTextsReadWhole)
{
    // A switch name, a comment and a copied line, each longer than the scanner's buffer.
    const std::string name(40000, 's');
    const std::string line(70000, 'c');
    const std::string text = Family(" program p = " + name + ";\n", "/*" + std::string(50000, '*') + "*/\n%ifdef " +
                                                                        name + "\n" + line + "\n%endif\n");
    const PreRun run = Preprocess(text, "p");
    ASSERT_TRUE(run.ok);
    // Finding the complete line shows that it was not cut or split where the scanner's buffer had
    // to grow or refill.
    EXPECT_NE(run.output.find(line), std::string::npos);
    // An identifier of any length in a syntax error is cut to the diagnostic's size.
    const PreRun bad = Preprocess(Family(" program p = x " + name + ";\n", ""), "p");
    ASSERT_FALSE(bad.ok);
    ASSERT_EQ(bad.diagnostics.size(), 1u);
    // The message quotes the 40000-character name, so without the cut it would be far longer than
    // this.
    EXPECT_LT(bad.diagnostics[0].size(), 1024u);
    EXPECT_EQ(bad.diagnostics[0].rfind("test.vtx:p(4): Syntax error at sss", 0), 0u);
}

TEST(GfxPreParser, NestingBeyondTheParseStackFailsCleanly)
{
    // Forty open conditionals exceed the parser's stack, while the thirty at the end of the test
    // still fit, so the limit lies between the two. Reaching it must end in a failed parse and not
    // in a crash.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "%ifdef x\n";
    for (int i = 0; i < 40; ++i)
        deep += "%endif\n";
    EXPECT_FALSE(Preprocess(Family(" program p = x;\n", deep), "p").ok);
    // Parentheses use the same stack within a single condition; five thousand of them give the
    // message about nesting.
    const std::string parens = "%ifdef " + std::string(5000, '(') + "x" + std::string(5000, ')') + "\n%endif\n";
    const PreRun run = Preprocess(Family(" program p = x;\n", parens), "p");
    EXPECT_FALSE(run.ok);
    ASSERT_FALSE(run.diagnostics.empty());
    EXPECT_NE(run.diagnostics[0].find("nested too deeply"), std::string::npos);
    // Thirty levels are fine.
    std::string fine;
    for (int i = 0; i < 30; ++i)
        fine += "%ifdef x\n";
    fine += " deepest\n";
    for (int i = 0; i < 30; ++i)
        fine += "%endif\n";
    const PreRun ok = Preprocess(Family(" program p = x;\n", fine), "p");
    ASSERT_TRUE(ok.ok);
    EXPECT_NE(ok.output.find("deepest"), std::string::npos);
}

namespace
{
    // An input whose read fails after the first block.
    class FailingReadPreParser : public GfxLanguagePreParser
    {
    public:
        using GfxLanguagePreParser::GfxLanguagePreParser;
        int ReadInput(char* buffer, int maxSize) override
        {
            // The first block passes through unchanged. From the second call on, -1 reports an
            // error, which differs from the 0 that marks a normal end of input.
            if (++m_reads > 1)
                return -1;
            return GfxLanguagePreParser::ReadInput(buffer, maxSize);
        }

    private:
        int m_reads = 0;
    };
}

TEST(GfxPreParser, AFailedReadFailsTheCompileWithALogLineAndTheProcessGoesOn)
{
    const std::string text = Family(" program p;\n", std::string(20000, 'c') + "\n");
    auto* backEnd = new ApiListVertexProgram({"OpenGL"});
    MemoryFile file;
    file.Attach(text.data(), int(text.size()));
    // Empties the log first, so the single entry expected further down can come only from this
    // parse.
    TakeGfxDiagnostics();
    {
        FailingReadPreParser preParser(0, file);
        // Parse has to return false here: the scanner's fatal error must not end the process, as
        // the default handling of flex would.
        EXPECT_FALSE(preParser.Parse(PooledString("p"), PooledString("broken.vtx"), backEnd));
        ASSERT_EQ(preParser.Diagnostics().size(), 1u);
        EXPECT_EQ(preParser.Diagnostics()[0].find("broken.vtx:p("), 0u);
        EXPECT_NE(preParser.Diagnostics()[0].find("Scanner error: input in flex scanner failed"), std::string::npos);
    }
    // The pre-parser is already destroyed at this point, so the message was also written to the
    // shared log and does not live only in Diagnostics().
    const auto logged = TakeGfxDiagnostics();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("input in flex scanner failed"), std::string::npos);
    backEnd->Release();
    // The same text reads whole when its input does not fail.
    EXPECT_TRUE(Preprocess(text, "p").ok);
}

TEST(GfxPreParser, NativeSectionsKeepCommentsAndInitialisers)
{
    const std::string text = "version 2.0\nvertexProgram(f)\n{\n}\n"
                             "API_NATIVE(common) { never }\n"
                             "API_NATIVE(DirectX) : PARAM a[] = { program.local[0..1] }; { skipped { } }\n"
                             "API_NATIVE(OpenGL) : PARAM m[] = { program.local[0..3] }; /* gone */\n"
                             "{ # kept\n MOV r0, m[0]; /* kept */ { nested } }\n"
                             "API(OpenGL) { later sections are skipped }\n";
    const PreRun run = Preprocess(text, "f");
    ASSERT_TRUE(run.ok);
    // The comment between the binding and the body is dropped, while comments inside the body are
    // copied along with the nested braces. The markers give source lines: the binding on 7, the
    // opening brace on 8 and the closing brace on 9.
    EXPECT_EQ(run.output, " \n#BINDING 7\n PARAM m[] = { program.local[0..3] }; \n\n#ENDBINDING\n#NATIVE 8\n"
                          " # kept\n MOV r0, m[0]; /* kept */ { nested } \n#ENDNATIVE 9\n");
    // Without bindings the body opens at once.
    const PreRun plain = Preprocess("version 2.0\nvertexProgram(f)\n{\n}\nAPI_NATIVE(OpenGL)\n{\n X\n}\n", "f");
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.output, "\n\n#NATIVE 6\n\n X\n\n#ENDNATIVE 8\n");
}
