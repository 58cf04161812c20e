// The ARB vertex-program back end on the system's GL (Mesa under a virtual X server): the display chooses it, the
// compile corpus loads without a driver error, the driver's rejections fail the compile with its message, and
// qovtool's program scene equals the vertex-path scene.
#include "MesaTestDisplay.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"
#include "Qov/Render3DFoundation/ShadowRender.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace Qov;

namespace
{
    // Adds compiling to the Mesa display. A program returned by Compile belongs to the caller, who
    // must release it; after a failure there is nothing to release.
    struct MesaProgramDisplay : Qov::Test::MesaTestDisplay
    {
        // A new program of the display's back end, compiled from a family text; null when it failed.
        VertexProgram* Compile(const std::string& text, const char* name)
        {
            VertexProgram* program = display->CreateVertexProgram(nullptr);
            // The name picks one program out of the family text, so one text can serve many
            // compiles.
            if (program && !program->CompileText(PooledString(name), text.c_str(), nullptr))
            {
                program->Release();
                program = nullptr;
            }
            return program;
        }
    };

    // Reads in binary so that image bytes arrive unchanged. A file that cannot be opened gives an
    // empty string and no error, so callers check the result for emptiness or size.
    std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // Wraps a driver-level program body in a family text. The program inside is named "native", so
    // Compile must be given that name; the dialect names the API_NATIVE section that holds the
    // body.
    std::string NativeFamily(const char* dialect, const char* body)
    {
        return std::string("version 2.0\nvertexProgram(native)\n{\n    program native(PC);\n}\nAPI_NATIVE(") + dialect +
               ")\n{\n" + body + "\n}\n";
    }
}

TEST(MesaVertexPrograms, TheCorpusLoadsOnTheArbBackEnd)
{
    MesaProgramDisplay mesa;
    ASSERT_TRUE(mesa.opened);
    // The casts to VertexProgramOpenGLARB further down depend on this choice of back end.
    ASSERT_EQ(mesa.display->GetVertexProgramBackEnd(), "ARB");
    const std::string family = ReadText(QovTest::BesideProgram(VP_CORPUS_PATH) + "compile.vtx");
    ASSERT_FALSE(family.empty());
    for (const char* name : {"mvp", "swizzle", "floor", "rows", "relative", "macros", "lit", "empty"})
    {
        VertexProgram* program = mesa.Compile(family, name);
        ASSERT_NE(program, nullptr) << name;
        auto* arb = dynamic_cast<VertexProgramOpenGLARB*>(program);
        ASSERT_NE(arb, nullptr) << name;
        // A program id of 0 would mean that no program object was made in the driver.
        EXPECT_NE(arb->GetProgramId(), 0u) << name;
        EXPECT_EQ(arb->GetMaxLocalParameters(), 256) << name;
        EXPECT_TRUE(TakeGfxDiagnostics().empty()) << name;
        // Enabled with its uploads and state, written, ended: the driver takes all of it.
        GL::glGetError();
        // The glGetError call just above clears an error flag left from earlier work, so the check
        // after End speaks for this block.
        const float v[4] = {1, 0.5f, 0.25f, 1};
        EXPECT_TRUE(program->Enable(true));
        EXPECT_TRUE(program->SetParameter({false, 4, 1}, v));
        EXPECT_TRUE(program->SetEnvParameter(200, v));
        program->UpdateStateConstants({}, {0.2f, 0.2f, 0.2f, 1}, DisplayMaterial(), Matrix4());
        EXPECT_TRUE(program->End());
        // GL reports errors through a flag and not through the return values above, so a call can
        // return true and the driver still have refused it. The flag catches that.
        EXPECT_EQ(GL::glGetError(), GL::GLenum(GL::GL_NO_ERROR)) << name;
        program->Release();
    }
}

TEST(MesaVertexPrograms, TheShadowVolumeFamilyLoadsOnTheArbBackEnd)
{
    MesaProgramDisplay mesa;
    ASSERT_TRUE(mesa.opened);
    for (const char* name : {"triangleExtrude", "quadExtrudePoint", "triangleExtrudeCol", "quadExtrudePointCol"})
    {
        // This family comes from the renderer's own text and not from a corpus file, so it tests
        // what the shadow code really loads.
        VertexProgram* program = mesa.Compile(VolumeShadowsText(), name);
        ASSERT_NE(program, nullptr) << name;
        EXPECT_NE(dynamic_cast<VertexProgramOpenGLARB*>(program)->GetProgramId(), 0u) << name;
        EXPECT_TRUE(TakeGfxDiagnostics().empty()) << name;
        program->Release();
    }
}

TEST(MesaVertexPrograms, NativeTextsAndRejections)
{
    MesaProgramDisplay mesa;
    ASSERT_TRUE(mesa.opened);
    // A native ARB section loads as written; an NV section is not this back end's.
    VertexProgram* native = mesa.Compile(
        NativeFamily("OpenGL_ARB", "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n"), "native");
    ASSERT_NE(native, nullptr);
    EXPECT_NE(dynamic_cast<VertexProgramOpenGLARB*>(native)->GetProgramId(), 0u);
    native->Release();
    // The body is valid for its own dialect, but the section is meant for another back end, so
    // this one finds nothing to compile.
    EXPECT_EQ(mesa.Compile(NativeFamily("OpenGL_NV", "!!VP1.0\nMOV o[HPOS], v[0];\nEND\n"), "native"), nullptr);
    // Here the section is the right one and the body's header is wrong, so the rejection has to
    // come from the text itself.
    EXPECT_EQ(mesa.Compile(NativeFamily("OpenGL_ARB", "!!VP1.0\nEND\n"), "native"), nullptr);
    // Empties the list of messages from the two failures above, so that lines[0] below belongs to
    // the next compile.
    TakeGfxDiagnostics();
    // The driver's message reaches the log.
    EXPECT_EQ(mesa.Compile(NativeFamily("OpenGL_ARB", "!!ARBvp1.0\nMOV result.position, nowhere;\nEND\n"), "native"),
              nullptr);
    const std::vector<std::string> lines = TakeGfxDiagnostics();
    ASSERT_FALSE(lines.empty());
    // The logged line must name the program, so that a driver message can be traced to its source.
    EXPECT_NE(lines[0].find("built-in:native"), std::string::npos) << lines[0];
    EXPECT_FALSE(VertexProgramOpenGLARB::LastDriverError().empty());
    // ARB has no clip-distance result.
    const std::string clip = "version 2.0\nvertexProgram(clip)\n{\n    program clip(PC);\n}\nAPI(OpenGL)\n{\n"
                             "    MOV result.clip[0], vertex.position;\n}\n";
    // The same family form as the corpus, not a native section: the failure lies in translating
    // result.clip to ARB.
    EXPECT_EQ(mesa.Compile(clip, "clip"), nullptr);
}

#ifdef QOVTOOL_PATH
#include "Qov/KernelStandard/RunTool.h"

TEST(MesaVertexPrograms, QovtoolLoadsArbTextsAndDrawsTheProgramScene)
{
    const std::string corpus = QovTest::BesideProgram(VP_CORPUS_PATH) + "compile.vtx";
    std::string out;
    // With --load the tool hands the compiled text to the driver as well, so exit code 0 and
    // "loaded: yes" cover both steps.
    ASSERT_EQ(QovTest::RunTool("vp compile " + corpus + " macros --load", out), 0) << out;
    EXPECT_NE(out.find("loaded: yes\n"), std::string::npos) << out;
    ASSERT_EQ(QovTest::RunTool("gl info", out), 0);
    EXPECT_NE(out.find("vertex_programs: ARB\n"), std::string::npos) << out;

    const std::string folder = ::testing::TempDir();
    const std::string programs = folder + "vertex-programs.tga", draw = folder + "draw.tga";
    ASSERT_EQ(QovTest::RunTool("gl shot vertex-programs " + programs, out), 0) << out;
    ASSERT_EQ(QovTest::RunTool("gl shot draw " + draw, out), 0) << out;
    const std::string a = ReadText(programs), b = ReadText(draw);
    ASSERT_EQ(a.size(), b.size());
    // An 18-byte header and 256 x 320 pixels of 4 bytes make 327698 bytes, the least size
    // accepted. This also keeps the loop below inside both strings.
    ASSERT_GT(a.size(), 18u + 256u * 320u * 4u - 1u);
    // Uncompressed 32-bit TGA, first row at the bottom: rows 0-3 of cells are the first 256 pixel rows.
    int worst = 0;
    // Compares 256 rows of 256 pixels, starting after the header. The fourth byte of each pixel is
    // alpha and is skipped; the bytes go through uint8_t so that values above 127 do not turn
    // negative.
    for (std::size_t i = 18; i < 18 + 256u * 256u * 4u; ++i)
        if ((i - 18) % 4 != 3)
            worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    // One step in 255 is allowed, since the program path and the fixed vertex path may round
    // differently.
    EXPECT_LE(worst, 1);
    std::remove(programs.c_str());
    std::remove(draw.c_str());
}
#endif
