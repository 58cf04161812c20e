// The water's built-in programs on the NV back ends, which no test machine runs: every pixel program compiles on
// the register combiners and texture shaders, every program of the two vertex files on NV_vertex_program 1.0 and 2,
// and what they make is compared with the texts in Golden/. QOV_REGENERATE_GOLDEN=1 writes them again after a
// deliberate change of a program.
#include "Qov/RenderOpenGL/ScriptedDisplayFixture.h"

#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/TextureCombinerOpenGL.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxLanguageQuickParser.h"
#include "Qov/RenderSystem/Programs/TextureProgramParser.h"
#include "Qov/Water/WaterPrograms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace Qov;

namespace
{
    // Compares the text with the golden file, or writes the file when asked to.
    void ExpectGolden(const char* file, const std::string& text)
    {
        const std::string path = QovTest::BesideProgram(WATER_GOLDEN_PATH) + file;
        const char* regenerate = std::getenv("QOV_REGENERATE_GOLDEN");
        if (regenerate && *regenerate && std::string(regenerate) != "0")
        {
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path << " is missing (QOV_REGENERATE_GOLDEN=1 writes it)";
        std::stringstream golden;
        golden << in.rdbuf();
        EXPECT_EQ(golden.str(), text) << "differs from " << path;
    }

    std::string WaterDiagnostics()
    {
        std::string out;
        for (const std::string& line : TakeGfxDiagnostics())
            out += line + "\n";
        return out;
    }

    bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
}

TEST(WaterProgramsNv, EveryPixelProgramCompilesOnTheCombinersAndTextureShaders)
{
    TextureCombiner::SetLanguageParser(&ParseTextureProgram);
    QovTest::ScriptedDisplay display;
    display.driver.extensions += " GL_NV_register_combiners GL_NV_register_combiners2 GL_NV_texture_shader "
                                 "GL_NV_fragment_program GL_NV_vertex_program GL_ARB_vertex_program";
    display.driver.integers[GL::GL_MAX_GENERAL_COMBINERS_NV] = 8;
    ASSERT_TRUE(display.Open());
    TakeGfxDiagnostics();
    std::string record;
    int combiners = 0;
    for (const EmbeddedText& text : BuiltinWaterProgramTexts())
    {
        if (IsWaterVertexFile(text))
            continue;
        ++combiners;
        auto* combiner = dynamic_cast<TextureCombinerOpenGLNV*>(display->CreateTextureCombiner());
        ASSERT_NE(combiner, nullptr);
        display.driver.ClearCalls();
        EXPECT_TRUE(combiner->CompileText(PooledString(text.name), text.text, nullptr))
            << text.name << "\n" << WaterDiagnostics();
        EXPECT_EQ(combiner->GetName(), PooledString(text.name)) << "the header names the program";
        std::string calls;
        int stages = 0;
        for (std::string call : display.driver.calls)
        {
            // The list's number depends on what the process made before: left out.
            if (call.rfind("glNewList(", 0) == 0)
                call = "glNewList(N" + call.substr(call.find(','));
            calls += call + "\n";
            if (call.rfind("glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, ", 0) == 0)
                stages = std::atoi(call.c_str() + call.find(", ") + 2);
        }
        EXPECT_GE(stages, 1) << text.name;
        EXPECT_LE(stages, 8) << text.name << " needs more general combiners than the hardware has";
        // The reflecting programs mirror the eye vector about the bumped normal and look the cube up on stage 3.
        const bool reflects = std::strstr(text.name, "Refl") != nullptr;
        EXPECT_EQ(Contains(calls, "GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV"), reflects) << text.name;
        record += std::string("== ") + text.name + "\n" + calls;
        static_cast<TextureCombiner*>(combiner)->Release();
    }
    EXPECT_EQ(combiners, 4);
    ExpectGolden("WaterCombinersNV.txt", record);
}

TEST(WaterProgramsNv, EveryVertexProgramCompilesOnTheNvBackEnd)
{
    std::string record;
    int programs = 0;
    struct Generation
    {
        const char* extensions;
        const char* header;
    };
    const Generation generations[] = {
        {"GL_NV_vertex_program", "!!VP1.0"},
        {"GL_NV_vertex_program GL_NV_vertex_program1_1 GL_NV_vertex_program2", "!!VP2.0"},
    };
    for (const Generation& generation : generations)
    {
        ScriptedGLDriver driver;
        driver.extensions = generation.extensions;
        ASSERT_TRUE(driver.LoadEntryPoints());
        for (const EmbeddedText& text : BuiltinWaterProgramTexts())
        {
            if (!IsWaterVertexFile(text))
                continue;
            MemoryFile header;
            header.Attach(text.text, int(std::strlen(text.text)));
            GfxLanguageQuickParser names(header);
            ASSERT_TRUE(names.Parse(text.name)) << text.name;
            const std::vector<PooledString>& listed = names.Names();
            for (size_t i = 0; i < listed.size(); ++i)
            {
                const PooledString& name = listed[i];
                if (i == 0)
                    continue;  // the family itself
                ++programs;
                auto* program = new VertexProgramOpenGLNV();
                program->Attach(nullptr, nullptr);
                MemoryFile input;
                input.Attach(text.text, int(std::strlen(text.text)));
                program->SetSourceName(PooledString(text.name));
                EXPECT_TRUE(program->Parse(input, name, program->GetSourceName()))
                    << name.Text() << "\n" << WaterDiagnostics();
                const std::string native(program->GetText().Text(), program->GetText().Length());
                EXPECT_EQ(native.rfind(generation.header, 0), 0u) << name.Text() << ": " << native;
                // Below the second generation the fog coordinate is written (as 1), else the display's fog reads
                // whatever the last program left there; the water's own fog factor goes out in the secondary colour.
                if (std::strncmp(name.Text(), "vsWaterMat", 10) == 0)
                {
                    EXPECT_EQ(Contains(native, "o[FOGC]"), std::strcmp(generation.header, "!!VP1.0") == 0)
                        << name.Text();
                    EXPECT_TRUE(Contains(native, "o[COL1]")) << name.Text();
                }
                record += std::string("== ") + name.Text() + "\n" + native + "\n";
                static_cast<VertexProgram*>(program)->Release();
            }
        }
        GL::ResetExtensionTables();
    }
    EXPECT_EQ(programs, 14);  // six surface programs and the frame blend for each of the two generations
    ExpectGolden("WaterVertexProgramsNV.txt", record);
}
