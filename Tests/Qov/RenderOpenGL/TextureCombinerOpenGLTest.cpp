// The texture-combiner back ends. "NVidia" on the scripted driver with the NV combiner, texture-shader and
// fragment-program extensions: the GL calls of Realise, Begin, SetRegister and End. "ATI" on Mesa: every test
// program loads without an error and draws, native texts in two dialects, fog through the program's option.
#include "ScriptedDisplayFixture.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/TextureCombinerOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/TextureProgramParser.h"
#include "Qov/KernelStandard/BuildPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace Qov;

namespace
{
    // The file is opened in binary, so its line ends reach the parser unchanged. A file that
    // cannot be opened gives an empty string rather than a failure here; the trouble then shows up
    // in whatever the caller expects of the compile.
    std::string ReadProgramFile(const char* name)
    {
        std::ifstream in(QovTest::BesideProgram(TEXTURE_PROGRAMS_PATH) + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Both back ends compile this list. Order matters: the Mesa test looks at the written text of
    // the first combiner it made, so the first entry has to stay the bridge example. nvOnly.pxl is
    // left out because the "ATI" back end is expected to refuse it.
    const char* const kProgramFiles[] = {"bridgeSelected.pxl", "everyOpcode.pxl", "textureOps.pxl",
                                         "matrixOps.pxl",      "dependentOps.pxl", "twoDialects.pxl"};

    std::string Program(const std::string& header, const std::string& code)
    {
        return "version 1.0\nheader(p)\n{\n" + header + "}\nAPI(common)\n{\n  ps.1.1\n" + code + "\n}\n";
    }

    // Each test gets a display of its own on the scripted driver, so recorded calls and scripted
    // errors do not carry over from one test to the next.
    class NvCombinerTest : public ::testing::Test
    {
    protected:
        NvCombinerTest()
        {
            TextureCombiner::SetLanguageParser(&ParseTextureProgram);
            // The names are added before Open, because the display picks its combiner back end
            // from what the driver reports. The leading space keeps the first name apart from the
            // extensions already listed.
            display.driver.extensions += " GL_NV_register_combiners GL_NV_register_combiners2 GL_NV_texture_shader "
                                         "GL_NV_fragment_program GL_NV_vertex_program GL_ARB_vertex_program";
            // A constructor cannot hold a fatal gtest assertion, so the result is kept and the
            // tests assert it as their first step.
            ok = display.Open();
        }
        ~NvCombinerTest() override
        {
            // This body runs before the members are destroyed, so the combiners go while the
            // display that made them still exists.
            for (TextureCombiner* c : made)
                c->Release();
            // Takes what the test left logged, so that a later test counting its messages starts
            // from none.
            TakeGfxDiagnostics();
        }

        // Compiles the text on a new "NVidia" combiner; the recorded calls are those of the compile.
        TextureCombinerOpenGLNV* Compile(const std::string& text, bool expectOk = true)
        {
            // The cast gives null when the display chose another back end, and callers assert on
            // that.
            auto* combiner = dynamic_cast<TextureCombinerOpenGLNV*>(display->CreateTextureCombiner());
            if (!combiner)
                return nullptr;
            // Recorded before compiling, so a combiner whose compile fails is released too.
            made.push_back(combiner);
            display.driver.ClearCalls();
            // A wrong compile result is reported but does not stop the helper: the combiner is
            // returned either way. A non-null return therefore proves the type of the back end,
            // not that the text compiled.
            EXPECT_EQ(combiner->CompileText(PooledString("t"), text.c_str(), nullptr), expectOk) << text;
            return combiner;
        }
        const std::vector<std::string>& Calls() const { return display.driver.calls; }
        // Compares the whole recorded string, arguments included. Where an argument is not known
        // beforehand, such as a list number, the tests use CallsStartingWith instead.
        bool Called(const std::string& call) const
        {
            return std::find(Calls().begin(), Calls().end(), call) != Calls().end();
        }

        QovTest::ScriptedDisplay display;
        bool ok = false;
        std::vector<TextureCombiner*> made;
    };
}

TEST_F(NvCombinerTest, DisplayMakesTheNvBackEndWithTheCombinerExtensions)
{
    ASSERT_TRUE(ok);
    EXPECT_EQ(display->GetTextureCombinerBackEnd(), "NVidia");
    // Made without the Compile helper, so it is not in the fixture's list and has to be released
    // by hand below.
    TextureCombiner* combiner = display->CreateTextureCombiner();
    ASSERT_NE(combiner, nullptr);
    EXPECT_NE(dynamic_cast<TextureCombinerOpenGLNV*>(combiner), nullptr);
    EXPECT_TRUE(combiner->AcceptsApi(PooledString("OpenGLNV")));
    EXPECT_FALSE(combiner->AcceptsApi(PooledString("OpenGL")));
    combiner->Release();
}

TEST_F(NvCombinerTest, DefinedConstantIsBakedAndHeaderConstantIsSetAtBeginAndWhileCurrent)
{
    ASSERT_TRUE(ok);
    // A constant from def can never change later, so its value belongs in the display list, and
    // the call that sets it is expected during the compile.
    auto* baked = Compile(Program("", "  def c0, 0.25, 0.5, 0.75, 1\n  mov r0, c0"));
    ASSERT_NE(baked, nullptr);
    EXPECT_TRUE(Called("glCombinerStageParameterfvNV(GL_COMBINER0_NV, GL_CONSTANT_COLOR0_NV, [0.25,0.5,0.75,1])"));
    // One list (its number depends on the built-in programs compiled when the display opened).
    const std::vector<std::string> lists = display.driver.CallsStartingWith("glNewList(");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_NE(lists[0].find(", GL_COMPILE)"), std::string::npos) << lists[0];
    EXPECT_TRUE(Called("glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1)"));
    // A stage adds the products A*B and C*D. A plain mov needs one product only, so C is zero and
    // the second product adds nothing.
    EXPECT_TRUE(Called("glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, "
                       "GL_RGB)"));
    display.driver.ClearCalls();
    ASSERT_TRUE(baked->Begin());
    // The list already carries the constant; Begin must not send it a second time.
    EXPECT_TRUE(display.driver.CallsStartingWith("glCombinerStageParameterfvNV").empty());

    auto* header = Compile(Program("  reg 0 - 0.1, 0.2, 0.3, 0.4;\n", "  mov r0, c0"));
    ASSERT_NE(header, nullptr);
    // A header constant may be changed through SetRegister, so it must stay out of the list:
    // replaying the list would otherwise bring the old value back.
    EXPECT_TRUE(display.driver.CallsStartingWith("glCombinerStageParameterfvNV").empty());
    display.driver.ClearCalls();
    ASSERT_TRUE(header->Begin());
    // The constant has to be the very first call of Begin, ahead of the list.
    EXPECT_EQ(Calls().front(),
              "glCombinerStageParameterfvNV(GL_COMBINER0_NV, GL_CONSTANT_COLOR0_NV, [0.1,0.2,0.3,0.4])");
    EXPECT_EQ(display.driver.CallsStartingWith("glCallList(").size(), 1u);
    const float value[4] = {1, 0, 0, 1};
    display.driver.ClearCalls();
    // While the combiner is current, a new value goes to the driver at once, and as a single call:
    // no list is rebuilt or replayed.
    EXPECT_TRUE(header->SetRegister(0, value));
    EXPECT_EQ(Calls(), std::vector<std::string>{
                           "glCombinerStageParameterfvNV(GL_COMBINER0_NV, GL_CONSTANT_COLOR0_NV, [1,0,0,1])"});
    EXPECT_FALSE(header->SetRegister(5, value)); // not defined in the header
    ASSERT_TRUE(header->End());
    EXPECT_TRUE(Called("glDisable(GL_REGISTER_COMBINERS_NV)"));
    display.driver.ClearCalls();
    EXPECT_TRUE(header->SetRegister(0, value));
    EXPECT_TRUE(Calls().empty()); // kept for the next Begin only
}

TEST_F(NvCombinerTest, CoIssuedInstructionTakesTheSecondSlotAndAThirdConstantFails)
{
    ASSERT_TRUE(ok);
    // The plus sign pairs the two instructions: mul uses the RGB half of the stage and mov the
    // alpha half, so one general combiner is enough. The halves share the stage's two constant
    // slots, c0 taking the first and c1 the second.
    ASSERT_NE(Compile(Program("", "  def c0, 1, 0, 0, 1\n  def c1, 0, 1, 0, 1\n  mul r0.rgb, c0, t0\n"
                                  "  + mov r0.a, c1")),
              nullptr);
    EXPECT_TRUE(Called("glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1)"));
    EXPECT_TRUE(Called("glCombinerStageParameterfvNV(GL_COMBINER0_NV, GL_CONSTANT_COLOR1_NV, [0,1,0,1])"));
    EXPECT_TRUE(Called("glCombinerInputNV(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR1_NV, "
                       "GL_SIGNED_IDENTITY_NV, GL_ALPHA)"));

    // Three different constants in one instruction cannot fit the two slots of a stage. They count
    // even though none of them is defined.
    Compile(Program("", "  mad r0, c0, c1, c2"), false);
    const auto logged = TakeGfxDiagnostics();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("more than two constants"), std::string::npos);
}

TEST_F(NvCombinerTest, ConstantWithoutDefinitionReadsZeroAtAnyRegister)
{
    ASSERT_TRUE(ok);
    // Neither register has a def or a header entry, and both numbers lie beyond the eight
    // constants of ps.1.1. Each still takes a slot of its own, filled with zeros, and the compile
    // succeeds.
    ASSERT_NE(Compile(Program("", "  mul r0, c9, c12")), nullptr);
    EXPECT_TRUE(Called("glCombinerStageParameterfvNV(GL_COMBINER0_NV, GL_CONSTANT_COLOR0_NV, [0,0,0,0])"));
    EXPECT_TRUE(Called("glCombinerStageParameterfvNV(GL_COMBINER0_NV, GL_CONSTANT_COLOR1_NV, [0,0,0,0])"));
}

TEST_F(NvCombinerTest, TextureShadersOnlyForDependentReads)
{
    ASSERT_TRUE(ok);
    // A plain tex read needs no texture shader, so that state must stay untouched.
    ASSERT_NE(Compile(Program("", "  tex t0\n  mul r0, t0, v0")), nullptr);
    EXPECT_FALSE(Called("glEnable(GL_TEXTURE_SHADER_NV)"));
    EXPECT_TRUE(display.driver.CallsStartingWith("glTexEnvi(GL_TEXTURE_SHADER_NV").empty());

    // texbem offsets the coordinates of stage 1 by what stage 0 read, which the combiners alone
    // cannot do. The _bx2 modifier on its source turns into the expand-normal mapping.
    auto* shader = Compile(Program("", "  tex t0\n  texbem t1, t0_bx2\n  mul r0, t1, v0"));
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(Called("glEnable(GL_TEXTURE_SHADER_NV)"));
    // The order is checked as well as the calls: glTexEnvi works on the active unit, so each unit
    // has to be selected before its settings. Unit 0 is an ordinary 2D read, and unit 1 names it
    // as its previous input.
    const std::vector<std::string> expected = {
        "glActiveTextureARB(GL_TEXTURE0_ARB)",
        "glTexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_TEXTURE_2D)",
        "glActiveTextureARB(GL_TEXTURE1_ARB)",
        "glTexEnvi(GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, GL_EXPAND_NORMAL_NV)",
        "glTexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_OFFSET_TEXTURE_2D_NV)",
        "glTexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, GL_TEXTURE0_ARB)"};
    auto first = std::find(Calls().begin(), Calls().end(), expected[0]);
    ASSERT_NE(first, Calls().end());
    EXPECT_EQ(std::vector<std::string>(first, first + long(expected.size())), expected);

    // Offset-texture settings go out at once and again at every Begin.
    const float matrix[4] = {0.5f, 0, 0, 0.5f};
    display.driver.ClearCalls();
    shader->SetOffsetTextureScale(1, 2.0f, true);
    shader->SetOffsetTextureMatrix(1, matrix, true);
    EXPECT_TRUE(Called("glTexEnvf(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_SCALE_NV, 2)"));
    EXPECT_TRUE(Called("glTexEnvfv(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_MATRIX_NV, [0.5,0,0,0.5])"));
    display.driver.ClearCalls();
    ASSERT_TRUE(shader->Begin());
    EXPECT_TRUE(Called("glTexEnvf(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_SCALE_NV, 2)"));
    // The test never sets a bias, yet Begin sends it as 0 beside the scale.
    EXPECT_TRUE(Called("glTexEnvf(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_BIAS_NV, 0)"));
    EXPECT_TRUE(Called("glTexEnvfv(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_MATRIX_NV, [0.5,0,0,0.5])"));
    display.driver.ClearCalls();
    shader->End();
    EXPECT_TRUE(Called("glDisable(GL_TEXTURE_SHADER_NV)"));
}

TEST_F(NvCombinerTest, Dot4TakesTwoStagesAndSaturatedWritesAreReadUnsigned)
{
    ASSERT_TRUE(ok);
    // A combiner dot product covers three components. Stage 0 puts the RGB dot product into SPARE0
    // (the first 1 in the output call asks for a dot product), and stage 1 adds the product of the
    // fourth components. Its alpha half picks up the first result through the blue component.
    ASSERT_NE(Compile(Program("", "  dp4 r0, t0, v0")), nullptr);
    EXPECT_TRUE(Called("glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2)"));
    EXPECT_TRUE(Called("glCombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, "
                       "GL_ZERO, GL_ZERO, 1, 0, 0)"));
    EXPECT_TRUE(Called("glCombinerInputNV(GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_SPARE0_NV, "
                       "GL_SIGNED_IDENTITY_NV, GL_BLUE)"));

    // The common start of both expected calls; only the input mapping after it differs. The add
    // fills stage 0, so the mul that reads r1 (SPARE1) is in stage 1.
    const std::string read = "glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_C_NV, GL_SPARE1_NV, ";
    // Combiner registers hold values from -1 to 1. Saturation to 0 at the low end is had by
    // reading the register unsigned, which turns a negative value into 0. Without _sat, below, the
    // sign has to survive.
    ASSERT_NE(Compile(Program("", "  add_sat r1, t0, v0\n  mul r0, r1, v0")), nullptr);
    EXPECT_TRUE(Called(read + "GL_UNSIGNED_IDENTITY_NV, GL_RGB)"));
    ASSERT_NE(Compile(Program("", "  add r1, t0, v0\n  mul r0, r1, v0")), nullptr);
    EXPECT_TRUE(Called(read + "GL_SIGNED_IDENTITY_NV, GL_RGB)"));
}

TEST_F(NvCombinerTest, FinalCombinerBlendsTheResultWithFog)
{
    ASSERT_TRUE(ok);
    ASSERT_NE(Compile(Program("", "  mov r0, v0")), nullptr);
    // (GL_NONE shares its value with GL_ZERO, the name recordings show.)
    const std::vector<std::string> finals = display.driver.CallsStartingWith("glFinalCombinerInputNV");
    // The final combiner gives A*B + (1-A)*C + D. With the fog factor in A, the result in B and
    // the fog colour in C, a factor of 0.25 gives a quarter of r0 and three quarters of fog. Alpha
    // comes from G alone, so fog leaves it unchanged.
    const std::vector<std::string> expected = {
        "glFinalCombinerInputNV(GL_VARIABLE_A_NV, GL_FOG, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA)",
        "glFinalCombinerInputNV(GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB)",
        "glFinalCombinerInputNV(GL_VARIABLE_C_NV, GL_FOG, GL_UNSIGNED_IDENTITY_NV, GL_RGB)",
        "glFinalCombinerInputNV(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB)",
        "glFinalCombinerInputNV(GL_VARIABLE_E_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB)",
        "glFinalCombinerInputNV(GL_VARIABLE_F_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB)",
        "glFinalCombinerInputNV(GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA)"};
    EXPECT_EQ(finals, expected);
    // The list is closed by the last call of the compile, so nothing is sent after it.
    EXPECT_EQ(Calls().back(), "glEndList()");
}

TEST_F(NvCombinerTest, NativeProgramsLoadBindAndFail)
{
    ASSERT_TRUE(ok);
    auto* native = Compile(ReadProgramFile("twoDialects.pxl"));
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(native->IsNativeProgram());
    ASSERT_EQ(display.driver.CallsStartingWith("glLoadProgramNV").size(), 1u);
    display.driver.ClearCalls();
    ASSERT_TRUE(native->Begin());
    // The program's name is whatever the driver handed out when it was loaded.
    EXPECT_EQ(display.driver.CallsStartingWith("glBindProgramNV(GL_FRAGMENT_PROGRAM_NV, ").size(), 1u);
    EXPECT_TRUE(Called("glEnable(GL_FRAGMENT_PROGRAM_NV)"));
    const float value[4] = {1, 2, 3, 4};
    display.driver.ClearCalls();
    // For a native program, register n is the program's local parameter n, and the value passes
    // through unclamped.
    EXPECT_TRUE(native->SetRegister(2, value));
    EXPECT_EQ(Calls(), std::vector<std::string>{"glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_NV, 2, [1,2,3,4])"});
    native->End();

    ASSERT_NE(Compile(ReadProgramFile("nvOnly.pxl")), nullptr);

    // The driver refuses the text: the program is deleted and the compile fails.
    display.driver.errors = {GL::GL_NO_ERROR, GL::GL_INVALID_OPERATION};
    Compile(ReadProgramFile("nvOnly.pxl"), false);
    // The refused program's name must be given back exactly once.
    EXPECT_EQ(display.driver.CallsStartingWith("glDeleteProgramsNV").size(), 1u);
}

TEST_F(NvCombinerTest, EveryTestProgramCompiles)
{
    ASSERT_TRUE(ok);
    for (const char* file : kProgramFiles)
    {
        if (std::strcmp(file, "everyOpcode.pxl") != 0) // twelve stages: refused below
        {
            EXPECT_NE(Compile(ReadProgramFile(file)), nullptr) << file;
        }
    }
}

// What the combiners cannot hold is refused with the line of the instruction, not cut off or read as zero.
TEST_F(NvCombinerTest, ProgramsBeyondTheCombinersAreRefusedWithTheirLine)
{
    ASSERT_TRUE(ok);
    // Each add fills one stage, so eight of them reach the limit exactly and the ninth is one too
    // many.
    std::string eight, nine;
    for (int i = 0; i < 8; ++i)
        eight += "  add r0, r0, v0\n";
    nine = eight + "  add r0, r0, v0\n";
    EXPECT_NE(Compile(Program("", eight)), nullptr);
    EXPECT_TRUE(Called("glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 8)"));
    // Starts the cases below with no messages, since each of them expects exactly one.
    TakeGfxDiagnostics();
    const struct
    {
        std::string text;
        const char* message;
    } cases[] = {
        {Program("", nine), "(16): The program needs more than 8 combiner stages."},
        {Program("", eight.substr(0, eight.size() / 8 * 7) + "  dp4 r0, r0, v0"),
         "(15): The program needs more than 8 combiner stages."},
        {ReadProgramFile("everyOpcode.pxl"), "(22): The program needs more than 8 combiner stages."},
        {Program("", "  mov r2, v0\n  mov r0, r2"), "(8): The register combiners have no register r2 (r0 and r1 only)."},
        {Program("", "  mad r0, c0, c1, c2"), "(8): A combiner stage reads more than two constants."},
    };
    for (const auto& c : cases)
    {
        Compile(c.text, false);
        // A refused program must not leave a finished display list behind.
        EXPECT_FALSE(Called("glEndList()")) << c.text;
        const auto logged = TakeGfxDiagnostics();
        ASSERT_EQ(logged.size(), 1u) << c.text;
        // Looks for the text anywhere in the message, so whatever is logged in front of the line
        // number does not matter.
        EXPECT_NE(logged[0].find(c.message), std::string::npos) << logged[0];
    }
}

// ---- "ATI" on Mesa ----

namespace
{
    // This fixture opens a real OpenGL display, so its tests can read back drawn pixels as well as
    // program text.
    class AtiCombinerTest : public ::testing::Test
    {
    protected:
        AtiCombinerTest()
        {
            TextureCombiner::SetLanguageParser(&ParseTextureProgram);
            PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
            // The defaults are parsed first, so the small window given next overrides them.
            // DrawMiddle relies on the 64 by 64 size.
            core.options->Parse(Options::kDefaultOptions);
            core.options->Parse(" -Windowed -Width=64 -Height=64");
            display = new DisplayOpenGL();
            // Open is tried only after Initialise succeeds. Tests print GetFailedStep when this is
            // false.
            ok = display->Initialise(&core) && display->Open(core.options);
            // Drops what opening the display logged, so that later checks see the messages of
            // their own compiles only.
            TakeGfxDiagnostics();
        }
        ~AtiCombinerTest() override
        {
            // The combiners are released before the display that made them.
            for (TextureCombiner* c : made)
                c->Release();
            made.clear();
            display->Release();
            TakeGfxDiagnostics();
        }

        TextureCombinerOpenGLATI* Compile(const std::string& text, bool expectOk = true)
        {
            auto* combiner = dynamic_cast<TextureCombinerOpenGLATI*>(display->CreateTextureCombiner());
            if (!combiner)
                return nullptr;
            made.push_back(combiner);
            // As in the other fixture, the combiner comes back even when the compile result is not
            // the expected one.
            EXPECT_EQ(combiner->CompileText(PooledString("t"), text.c_str(), nullptr), expectOk) << text;
            return combiner;
        }

        // Draws a full-window quad of the vertex colour through the combiner and reads the middle pixel.
        uint32_t DrawMiddle(TextureCombiner* combiner, const Colour& colour)
        {
            // Twelve bytes of position, four of packed colour and eight of texture coordinates, 24
            // in all without padding. The layout has to agree with the vertex type named in the
            // draw call.
            struct Vertex
            {
                float x, y, z;
                uint32_t colour;
                float u, v;
            };
            display->BeginFrame(0);
            display->SetViewport({0, 0, 64, 64});
            // One unit is one pixel here, so a quad from 0 to 64 covers the window.
            display->SetOrthographic(0, 64, 0, 64, -1, 1);
            display->ResetWorldMatrix();
            // Culling, lighting and depth test are switched off so that the pixel depends on the
            // combiner alone, and not on winding or on state left by an earlier draw.
            display->SetCullMode(0);
            display->EnableLighting(false);
            display->EnableDepthTest(false);
            display->SetClearColour({0, 0, 0, 1});
            display->Clear(kClearColour | kClearDepth);
            const uint32_t c = display->PackColour(colour);
            const Vertex quad[6] = {{0, 0, 0, c, 0, 0},   {64, 0, 0, c, 1, 0}, {64, 64, 0, c, 1, 1},
                                    {0, 0, 0, c, 0, 0},   {64, 64, 0, c, 1, 1}, {0, 64, 0, c, 0, 1}};
            // A failed Begin is reported, but the draw goes on, so the frame is still ended
            // properly.
            EXPECT_TRUE(combiner->Begin());
            display->DrawThroughVertexType(18, 3, 2, quad, 6);
            combiner->End();
            // The picture has to be read before EndFrame finishes the frame.
            PixelBuffer* image = display->GrabScreen();
            display->EndFrame(0);
            // Without an image the result is 0, the same value as a black pixel. EndFrame has
            // already run, so the next call can begin a frame as usual.
            if (!image)
                return 0;
            const uint32_t pixel = image->GetPixel({32, 32});
            // The grabbed image belongs to the caller.
            delete image;
            // Alpha is cut off, leaving 0xRRGGBB.
            return pixel & 0xFFFFFFu;
        }

        // Declared ahead of the display pointer and destroyed after the destructor body has
        // released the display, which was initialised with its address.
        AppCore core{nullptr, "", nullptr, "TestRenderOpenGL"};
        DisplayOpenGL* display = nullptr;
        bool ok = false;
        std::vector<TextureCombiner*> made;
    };
}

TEST_F(AtiCombinerTest, EveryTestProgramLoadsOnMesaWithoutAnError)
{
    ASSERT_TRUE(ok) << display->GetFailedStep();
    ASSERT_EQ(display->GetTextureCombinerBackEnd(), "ATI");
    for (const char* file : kProgramFiles)
    {
        TextureCombinerOpenGLATI* combiner = Compile(ReadProgramFile(file));
        ASSERT_NE(combiner, nullptr) << file;
        EXPECT_TRUE(combiner->Begin()) << file;
        // Asked right after Begin, so an error raised by loading or binding is blamed on the file
        // that caused it.
        EXPECT_EQ(GL::glGetError(), GL::GL_NO_ERROR) << file;
        combiner->End();
        EXPECT_TRUE(TakeGfxDiagnostics().empty()) << file;
    }
    // The written text of the example, as qovtool pxl compile prints it.
    const std::string text = static_cast<TextureCombinerOpenGLATI*>(made.front())->ProgramText(0);
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test. The ARB header has to be the first thing in the text.
    EXPECT_EQ(text.rfind("!!ARBfp1.0\n", 0), 0u);
    EXPECT_NE(text.find("PARAM c0 = program.local[0];"), std::string::npos);
    EXPECT_NE(text.find("TEX t0, fragment.texcoord[0], texture[0], 2D;"), std::string::npos);
    EXPECT_NE(text.find("MUL r0, qovRes0, qovScale.y;"), std::string::npos);
}

TEST_F(AtiCombinerTest, NativeTextsRunInTheirOwnDialectAndBrokenOnesFail)
{
    ASSERT_TRUE(ok) << display->GetFailedStep();
    TextureCombinerOpenGLATI* both = Compile(ReadProgramFile("twoDialects.pxl"));
    ASSERT_NE(both, nullptr);
    // The name is ARB syntax, which shows that the text for this back end was chosen from the two
    // in the file.
    EXPECT_NE(both->ProgramText(0).find("fragment.color.primary"), std::string::npos);
    // The program halves the vertex colour: 200, 100, 50 must come out as 100, 50, 25. The margin
    // of 2 allows for rounding.
    const uint32_t half = DrawMiddle(both, {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1});
    EXPECT_NEAR(int(half >> 16 & 0xFF), 100, 2);
    EXPECT_NEAR(int(half >> 8 & 0xFF), 50, 2);
    EXPECT_NEAR(int(half & 0xFF), 25, 2);

    // The file has no text this back end can run, so the compile has to fail. Its messages are
    // taken away next, so that the count below belongs to the broken program.
    Compile(ReadProgramFile("nvOnly.pxl"), false);
    TakeGfxDiagnostics();
    // The section is accepted and its header is valid, but FOO is no instruction, so the refusal
    // has to come from the driver itself.
    Compile("version 1.0\nheader(bad)\n{\n}\nAPI_NATIVE(OpenGL)\n{\n!!ARBfp1.0\nFOO result.color;\nEND\n}\n", false);
    const auto logged = TakeGfxDiagnostics();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("The driver refused the fragment program"), std::string::npos) << logged[0];
}

TEST_F(AtiCombinerTest, HeaderRegistersFollowSetRegisterAndFogBlendsTheResult)
{
    ASSERT_TRUE(ok) << display->GetFailedStep();
    // The program copies c1 only, so the white vertex colour passed to DrawMiddle must not show.
    TextureCombinerOpenGLATI* tint = Compile(Program("  reg 1 (tint) - 1, 0, 0, 1;\n", "  mov r0, c1"));
    ASSERT_NE(tint, nullptr);
    EXPECT_NEAR(int(DrawMiddle(tint, {1, 1, 1, 1}) >> 16 & 0xFF), 255, 2);
    const float green[4] = {0, 1, 0, 1};
    // Set between two draws, when the combiner is not current: the value is kept and the Begin
    // inside the next DrawMiddle sends it.
    EXPECT_TRUE(tint->SetRegister(1, green));
    EXPECT_NEAR(int(DrawMiddle(tint, {1, 1, 1, 1}) >> 8 & 0xFF), 255, 2);

    // Linear fog from 0 to 0 puts every fragment past its end: the fog colour.
    display->SetFogColour({0, 0, 1, 1});
    // The quad lies at distance 0, so the linear factor is (-5 - 0) / (-5 + 10) = -1, clamped to
    // 0: nothing of the program's colour is left.
    display->SetFogRange(-10.0f, -5.0f);
    display->GetContext()->fogMode = 1;
    display->SetFogMode(1);
    const uint32_t fogged = DrawMiddle(tint, {1, 1, 1, 1});
    // Full blue and no green: the fog colour has replaced the green set above.
    EXPECT_NEAR(int(fogged & 0xFF), 255, 2);
    EXPECT_NEAR(int(fogged >> 8 & 0xFF), 0, 2);
    // The text is asked for by fog mode: index 0 is the plain program, index 1 the one with linear
    // fog, where the option makes the driver do the blending.
    EXPECT_NE(tint->ProgramText(1).find("OPTION ARB_fog_linear;"), std::string::npos);
    // Both the context's field and the display's own setting go back to 0, as both were changed
    // above.
    display->GetContext()->fogMode = 0;
    display->SetFogMode(0);

    // A program whose only section is skipped holds nothing to begin.
    TextureCombinerOpenGLATI* empty = Compile("version 1.0\nheader(e)\n{\n}\nAPI(DirectX)\n{\n  mov r0, t0\n}\n");
    ASSERT_NE(empty, nullptr);
    // The compile itself succeeds, since a section for another API is no error. Only Begin reports
    // that there is nothing to run.
    EXPECT_FALSE(empty->Begin());
}

TEST_F(AtiCombinerTest, Texm3x3VspecMirrorsTheEyeInTheRowsWAboutTheTransformedNormalIntoTheCubeOnStage3)
{
    ASSERT_TRUE(ok) << display->GetFailedStep();
    // texcoord hands the coordinates of set 0 on as the normal. The two pad instructions and the
    // final one each take the dot product of that normal with one row, from sets 1, 2 and 3.
    TextureCombinerOpenGLATI* mirror = Compile(Program("", "  texcoord t0\n  texm3x3pad t1, t0\n  texm3x3pad t2, t0\n"
                                                           "  texm3x3vspec t3, t0\n  mov r0, t3"));
    ASSERT_NE(mirror, nullptr);
    const std::string text = mirror->ProgramText(0);
    // The eye vector has no texture set of its own; its x, y and z travel in the w of sets 1, 2
    // and 3.
    EXPECT_NE(text.find("MOV qovE.x, fragment.texcoord[1].w;"), std::string::npos) << text;
    EXPECT_NE(text.find("MOV qovE.z, fragment.texcoord[3].w;"), std::string::npos) << text;
    EXPECT_NE(text.find("texture[3], CUBE;"), std::string::npos) << text;

    // A cube of one colour per face on stage 3: +x, -x, +y, -y, +z, -z.
    const uint32_t faces[6] = {0x0000FFu, 0x00FF00u, 0xFF0000u, 0x00FFFFu, 0xFFFF00u, 0xFF00FFu};
    GL::GLuint cube = 0;
    // A texture is bound to the active unit, and the program reads its cube from unit 3.
    display->SetActiveTextureUnit(3);
    GL::glGenTextures(1, &cube);
    GL::glBindTexture(GL::GL_TEXTURE_CUBE_MAP_ARB, cube);
    for (int f = 0; f < 6; ++f)
    {
        const uint32_t rgba = faces[f] | 0xFF000000u;  // bytes r, g, b, a in memory
        // The six face targets are consecutive values, so adding f walks them in the order of the
        // table.
        GL::glTexImage2D(GL::GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + GL::GLenum(f), 0, GL::GL_RGBA, 1, 1, 0, GL::GL_RGBA,
                         GL::GL_UNSIGNED_BYTE, &rgba);
    }
    // The default minifying filter wants mipmaps. With only level 0 present the cube would be
    // incomplete and could not be sampled.
    GL::glTexParameteri(GL::GL_TEXTURE_CUBE_MAP_ARB, GL::GL_TEXTURE_MIN_FILTER, GL::GL_NEAREST);
    GL::glTexParameteri(GL::GL_TEXTURE_CUBE_MAP_ARB, GL::GL_TEXTURE_MAG_FILTER, GL::GL_NEAREST);
    // Constant texture coordinates: each unit's texture matrix maps every coordinate to its last column.
    auto coordinates = [&](int unit, float x, float y, float z, float w) {
        // OpenGL reads matrices by column, so the last four numbers are the last column. With the
        // other columns zero and an incoming q of 1, the result is x, y, z, w whatever the vertex
        // holds.
        const float m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, x, y, z, w};
        display->SetActiveTextureUnit(unit);
        GL::glMatrixMode(GL::GL_TEXTURE);
        GL::glLoadMatrixf(m);
        // Later matrix calls expect the model-view stack, so it is made current again.
        GL::glMatrixMode(GL::GL_MODELVIEW);
    };
    struct Case
    {
        float rows[3][3];  // the rows of the normal's transform (texture sets 1 to 3)
        float eye[3];      // the eye vector (their w)
        int face;          // the face the reflection points into
    };
    // The reflection is 2(N.E)/(N.N) N - E. In the second case N is (0,0,1) and E (1,0,0.2),
    // giving (-1, 0, 0.2): face 1, -x. In the fourth the rows turn N to (1,0,0), and E (0.2,0,1)
    // gives (0.2, 0, -1): face 5, -z. The last has N = (0,0,2), and the division by N.N brings the
    // result back to (0,0,1).
    const Case cases[] = {
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 1}, 4},      // straight back along the normal
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0.2f}, 1},   // grazing along +x leaves along -x
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, -1, 0.3f}, 2},  // along -y leaves along +y
        {{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {0.2f, 0, 1}, 5},   // the rows turn the normal to +x
        {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {0, 0, 1}, 4},      // a longer normal mirrors the same way
    };
    for (const Case& c : cases)
    {
        coordinates(0, 0, 0, 1, 1);  // t0: the normal (0, 0, 1)
        for (int r = 0; r < 3; ++r)
            coordinates(r + 1, c.rows[r][0], c.rows[r][1], c.rows[r][2], c.eye[r]);
        // The helper leaves unit 3 active; drawing starts from unit 0 again.
        display->SetActiveTextureUnit(0);
        const uint32_t pixel = DrawMiddle(mirror, {1, 1, 1, 1});
        const uint32_t f = faces[c.face];
        // The grab is 0xRRGGBB; the faces were given as bytes r, g, b.
        const uint32_t expected = (f & 0xFF) << 16 | (f & 0xFF00) | (f >> 16 & 0xFF);
        EXPECT_EQ(pixel, expected) << "face " << c.face << " eye " << c.eye[0] << "," << c.eye[1] << "," << c.eye[2];
    }
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Puts back the texture matrices of the four units used, so that no later draw gets constant
    // coordinates.
    for (int unit = 3; unit >= 0; --unit)
    {
        display->SetActiveTextureUnit(unit);
        GL::glMatrixMode(GL::GL_TEXTURE);
        GL::glLoadMatrixf(identity);
    }
    GL::glMatrixMode(GL::GL_MODELVIEW);
    // The cube was bound on unit 3, so that unit has to be active for the unbinding to reach it.
    display->SetActiveTextureUnit(3);
    GL::glBindTexture(GL::GL_TEXTURE_CUBE_MAP_ARB, 0);
    GL::glDeleteTextures(1, &cube);
    display->SetActiveTextureUnit(0);
}
