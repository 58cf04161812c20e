// qovtool vp: the corpus outputs and names from the command line.
#ifdef QOVTOOL_PATH
#include "GfxTestSupport.h"

#include "Qov/KernelStandard/RunTool.h"

using namespace QovTest;

// Runs the command-line tool as a separate program and checks its exit status and what it prints.
// The preprocess command is compared with stored corpus outputs, then with APIs and definitions
// added, and the names command with stored name lists. Successful runs go through RunTool, while
// runs expected to fail use RunToolJoined and look for the diagnostic in its output.
TEST(QovtoolVp, PreprocessGivesTheCorpusOutputs)
{
    const std::pair<const char*, const char*> runs[] = {
        {"basic.vtx", "plain"}, {"basic.vtx", "basic"}, {"native.vtx", "fogged"}, {"cond.vtx", "q"},
        {"grass.vtx", "grassAll"}, {"generation.vtx", "newer"},
    };
    for (const auto& [file, program] : runs)
    {
        std::string out;
        // The output file is named after the family and the program: "basic.vtx" with "plain" is
        // compared with "basic.plain.out".
        const std::string family = std::string(file).substr(0, std::string(file).find('.'));
        ASSERT_EQ(RunTool("vp preprocess " + CorpusPath(file) + " " + program, out), 0) << file << " " << program;
        EXPECT_EQ(out, ReadCorpus(family + "." + program + ".out")) << file << " " << program;
    }
}

TEST(QovtoolVp, ApisAndDefinesChangeTheOutput)
{
    std::string out;
    ASSERT_EQ(RunTool("vp preprocess " + CorpusPath("native.vtx") + " clear --api Glide --api DirectX", out), 0);
    EXPECT_NE(out.find("skipped { nested }"), std::string::npos);
    // Each --define is a text pair applied to the source before pre-processing. The replacement
    // "r0r0" holds its own pattern and is still put in once.
    ASSERT_EQ(RunTool("vp preprocess " + CorpusPath("basic.vtx") + " plain --define 'lit=skin' --define 'r0=r0r0'",
                      out),
              0);
    EXPECT_NE(out.find("#VERTEX PNT"), std::string::npos);
    EXPECT_NE(out.find("    skin r0r0;"), std::string::npos);   // "plain" now switches "skin" on
    EXPECT_EQ(out.find("noskin"), std::string::npos);
    EXPECT_NE(out.find("    light r0r0;"), std::string::npos);  // "%ifdef lit" became "%ifdef skin"
}

TEST(QovtoolVp, FailuresPrintTheDiagnosticAndExitOne)
{
    std::string out;
    EXPECT_EQ(RunToolJoined("vp preprocess " + CorpusPath("texture.pxl") + " water", out), 1);
    EXPECT_NE(out.find("texture.pxl:water(11): The text is a texture program, not a vertex-program family."),
              std::string::npos)
        << out;
    EXPECT_EQ(RunToolJoined("vp preprocess " + CorpusPath("basic.vtx") + " nothing", out), 1);
    // Only the start of the message is compared, so the line number is left open.
    EXPECT_NE(out.find("basic.vtx:nothing("), std::string::npos) << out;
    EXPECT_EQ(RunToolJoined("vp preprocess " + CorpusPath("missing.vtx") + " x", out), 1);
    // A definition without an equals sign is refused, as is "vp" without a command.
    EXPECT_EQ(RunToolJoined("vp preprocess " + CorpusPath("basic.vtx") + " plain --define nodefine", out), 1);
    EXPECT_EQ(RunToolJoined("vp", out), 1);
}

TEST(QovtoolVp, NamesListsTheHeaderOrFails)
{
    for (const char* family : {"basic", "native", "grass"})
    {
        std::string out;
        ASSERT_EQ(RunTool(std::string("vp names ") + CorpusPath(std::string(family) + ".vtx"), out), 0) << family;
        EXPECT_EQ(out, ReadCorpus(std::string(family) + ".names")) << family;
    }
    std::string out;
    // The first test pre-processes this same file successfully; the names command fails because
    // its header parser has no rule for the generation item.
    EXPECT_EQ(RunToolJoined("vp names " + CorpusPath("generation.vtx"), out), 1);
    EXPECT_NE(out.find("generation.vtx(4): Syntax error at generation."), std::string::npos) << out;
    EXPECT_EQ(RunToolJoined("vp names " + CorpusPath("texture.pxl"), out), 1);
    EXPECT_NE(out.find("Syntax error at end of file."), std::string::npos) << out;
}
#endif
