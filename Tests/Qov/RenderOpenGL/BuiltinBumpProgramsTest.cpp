// The bump materials' built-in programs on the NV back ends, which no test machine runs: every combiner text and
// every program of the two vertex files compiles, and what reaches the recording GL table is compared with the
// texts in Golden/. QOV_REGENERATE_GOLDEN=1 writes them again after a deliberate change of a program.
#include "ScriptedDisplayFixture.h"

#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/Render3DCore/BuiltinBumpPrograms.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/TextureCombinerOpenGL.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxLanguageQuickParser.h"
#include "Qov/RenderSystem/Programs/TextureProgramParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace Qov;

namespace
{
    // Compares the text with the golden file, or writes the file when asked to.
    void ExpectGolden(const char* file, const std::string& text)
    {
        const std::string path = QovTest::BesideProgram(BUMP_GOLDEN_PATH) + file;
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

    std::string BuiltinDiagnostics()
    {
        std::string out;
        for (const std::string& line : TakeGfxDiagnostics())
            out += line + "\n";
        return out;
    }
}

TEST(BuiltinBumpPrograms, EveryCombinerTextCompilesOnTheNvCombiners)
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
    for (const EmbeddedText& text : BuiltinBumpProgramTexts())
    {
        if (IsBuiltinVertexFile(text))
            continue;
        ++combiners;
        auto* combiner = dynamic_cast<TextureCombinerOpenGLNV*>(display->CreateTextureCombiner());
        ASSERT_NE(combiner, nullptr);
        display.driver.ClearCalls();
        EXPECT_TRUE(combiner->CompileText(PooledString(text.name), text.text, nullptr))
            << text.name << "\n" << BuiltinDiagnostics();
        EXPECT_EQ(combiner->GetName(), PooledString(text.name)) << "the header names the program";
        int stages = 0;
        record += std::string("== ") + text.name + "\n";
        for (std::string call : display.driver.calls)
        {
            // The list's number depends on what the process made before: left out.
            if (call.rfind("glNewList(", 0) == 0)
                call = "glNewList(N" + call.substr(call.find(','));
            record += call + "\n";
            if (call.rfind("glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, ", 0) == 0)
                stages = std::atoi(call.c_str() + call.find(", ") + 2);
        }
        EXPECT_GE(stages, 1) << text.name;
        EXPECT_LE(stages, 8) << text.name << " needs more general combiners than the hardware has";
        static_cast<TextureCombiner*>(combiner)->Release();
    }
    EXPECT_EQ(combiners, 20);
    ExpectGolden("BumpCombinersNV.txt", record);
}

TEST(BuiltinBumpPrograms, EveryVertexProgramCompilesOnTheNvBackEnd)
{
    std::string record;
    int programs = 0;
    for (const char* generation : {"GL_NV_vertex_program", "GL_NV_vertex_program GL_NV_vertex_program1_1 "
                                                           "GL_NV_vertex_program2"})
    {
        ScriptedGLDriver driver;
        driver.extensions = generation;
        ASSERT_TRUE(driver.LoadEntryPoints());
        for (const EmbeddedText& text : BuiltinBumpProgramTexts())
        {
            if (!IsBuiltinVertexFile(text))
                continue;
            MemoryFile header;
            header.Attach(text.text, int(std::strlen(text.text)));
            GfxLanguageQuickParser names(header);
            ASSERT_TRUE(names.Parse(text.name)) << text.name;
            for (const PooledString& name : names.Names())
            {
                if (name == PooledString(text.name))
                    continue;  // the family itself
                ++programs;
                auto* program = new VertexProgramOpenGLNV();
                program->Attach(nullptr, nullptr);
                MemoryFile input;
                input.Attach(text.text, int(std::strlen(text.text)));
                program->SetSourceName(PooledString(text.name));
                EXPECT_TRUE(program->Parse(input, name, program->GetSourceName()))
                    << name.Text() << "\n" << BuiltinDiagnostics();
                record += std::string("== ") + name.Text() + "\n" +
                          std::string(program->GetText().Text(), program->GetText().Length()) + "\n";
                static_cast<VertexProgram*>(program)->Release();
            }
        }
        GL::ResetExtensionTables();
    }
    EXPECT_EQ(programs, 40);  // twenty programs for each of the two generations
    ExpectGolden("BumpVertexProgramsNV.txt", record);
}
