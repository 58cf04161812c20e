// The quick header parser: the names a built-in vertex-program text is registered under.
#include "GfxTestSupport.h"

#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxLanguageQuickParser.h"

using namespace Qov;

namespace
{
    // Feeds header texts to the quick parser and compares the names it collects and the
    // diagnostics it leaves. Quick wraps a text in a memory file, parses it under the fixed source
    // name "quick.vtx" and copies the results into a QuickRun, which outlives the parser. The
    // tests cover the order of the names, failures that must leave no names, and text behind the
    // header that must not matter.
    struct QuickRun
    {
        bool ok = false;
        std::vector<std::string> names;
        std::vector<std::string> diagnostics;
    };

    QuickRun Quick(const std::string& text)
    {
        MemoryFile file;
        file.Attach(text.data(), int(text.size()));
        GfxLanguageQuickParser parser(file);
        QuickRun run;
        run.ok = parser.Parse("quick.vtx");
        // The names are copied into strings because the parser ends with this function.
        for (const PooledString& name : parser.Names())
            run.names.emplace_back(name.Text());
        run.diagnostics = parser.Diagnostics();
        // The run already holds the parser's own list, so whatever reached the shared log is
        // dropped here and cannot turn up in a later test.
        TakeGfxDiagnostics();
        return run;
    }
}

TEST(GfxQuickParser, CollectsTheFamilyAndEveryProgramInOrder)
{
    const QuickRun grass = Quick(QovTest::ReadCorpus("grass.vtx"));
    ASSERT_TRUE(grass.ok);
    // The family name comes first, then the programs in the order the header declares them.
    const std::vector<std::string> expected = {"grass",       "grassBase",   "grassLit",     "grassFog",   "grassLitFog",
                                               "grassWave",   "grassWaveLit", "grassWaveFog", "grassAll"};
    EXPECT_EQ(grass.names, expected);
    // Without a family name only the programs; a header without programs gives only the family.
    EXPECT_EQ(Quick("version 2.0 vertexProgram { program a(PT) = x, y; program b; }").names,
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Quick("version 2.0 vertexProgram(only) { }").names, (std::vector<std::string>{"only"}));
}

TEST(GfxQuickParser, FailuresRegisterNothing)
{
    struct Case
    {
        const char* what;
        std::string text;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"generation item", QovTest::ReadCorpus("generation.vtx"), "quick.vtx(4): Syntax error at generation."},
        {"texture program", QovTest::ReadCorpus("texture.pxl"), "quick.vtx(11): Syntax error at end of file."},
        {"no version", "vertexProgram(f) { program a; }", "quick.vtx(1): Syntax error at PROGRAM."},
        {"missing semicolon", "version 2.0\nvertexProgram(f) {\n program a\n}", "quick.vtx(4): Syntax error at CLBRACE."},
        {"empty", "", "quick.vtx(1): Syntax error at end of file."},
    };
    for (const Case& c : cases)
    {
        const QuickRun run = Quick(c.text);
        EXPECT_FALSE(run.ok) << c.what;
        // Names read before the error are dropped too: the text with the missing semicolon had
        // already given the family "f".
        EXPECT_TRUE(run.names.empty()) << c.what;
        ASSERT_EQ(run.diagnostics.size(), 1u) << c.what;
        EXPECT_EQ(run.diagnostics[0], c.diagnostic) << c.what;
    }
}

TEST(GfxQuickParser, IgnoresEverythingAfterTheHeader)
{
    // Parsing ends at the header's closing brace, so the unbalanced braces and the second header
    // after it do no harm. The name inside the block comment is not collected either.
    const QuickRun run = Quick("version 2.0 // comment\n/* vertexProgram(no) */ vertexProgram(f) { program a; }\n"
                               "API(common) { } } { { %ifdef program b; vertexProgram(g) { program c; }");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.names, (std::vector<std::string>{"f", "a"}));
}
