#pragma once
// What the NV back ends, which no test machine runs, make of a set of built-in program texts: every combiner text
// compiled on the register combiners of a scripted display (the GL calls it leaves), every program of the vertex
// files on NV_vertex_program 1.0 and 2 (the native text). The records go into golden files compared as text;
// QOV_REGENERATE_GOLDEN=1 writes the files again after a deliberate change of a program.
#include "Qov/RenderOpenGL/ScriptedDisplayFixture.h"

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
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace QovTest
{
    // Compares the text with the golden file at path, or writes the file when asked to.
    inline void ExpectGoldenFile(const std::string& path, const std::string& text)
    {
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

    inline std::string NvDiagnostics()
    {
        std::string out;
        for (const std::string& line : Qov::TakeGfxDiagnostics())
            out += line + "\n";
        return out;
    }

    struct NvRecord
    {
        std::string name;
        std::string text;  // the combiner's GL calls, one a line, or the vertex program's native text
    };

    // "== name" and the text of every record, each ending its line.
    inline std::string NvGoldenText(const std::vector<NvRecord>& records)
    {
        std::string out;
        for (const NvRecord& r : records)
            out += "== " + r.name + "\n" + r.text + (!r.text.empty() && r.text.back() != '\n' ? "\n" : "");
        return out;
    }

    // Every text that is not a vertex file, compiled on the NV combiners (eight general combiners): each must
    // compile, name itself and fit the hardware.
    inline std::vector<NvRecord> CompileNvCombiners(std::span<const Qov::EmbeddedText> texts,
                                                     bool (*isVertexFile)(const Qov::EmbeddedText&))
    {
        using namespace Qov;
        TextureCombiner::SetLanguageParser(&ParseTextureProgram);
        ScriptedDisplay display;
        display.driver.extensions += " GL_NV_register_combiners GL_NV_register_combiners2 GL_NV_texture_shader "
                                     "GL_NV_fragment_program GL_NV_vertex_program GL_ARB_vertex_program";
        display.driver.integers[GL::GL_MAX_GENERAL_COMBINERS_NV] = 8;
        std::vector<NvRecord> records;
        const bool open = display.Open();
        EXPECT_TRUE(open);
        if (!open)
            return records;
        TakeGfxDiagnostics();
        for (const EmbeddedText& text : texts)
        {
            if (isVertexFile(text))
                continue;
            auto* combiner = dynamic_cast<TextureCombinerOpenGLNV*>(display->CreateTextureCombiner());
            EXPECT_NE(combiner, nullptr);
            if (!combiner)
                break;
            display.driver.ClearCalls();
            EXPECT_TRUE(combiner->CompileText(PooledString(text.name), text.text, nullptr))
                << text.name << "\n" << NvDiagnostics();
            EXPECT_EQ(combiner->GetName(), PooledString(text.name)) << "the header names the program";
            NvRecord record{text.name, ""};
            int stages = 0;
            for (std::string call : display.driver.calls)
            {
                // The list's number depends on what the process made before: left out.
                if (call.rfind("glNewList(", 0) == 0)
                    call = "glNewList(N" + call.substr(call.find(','));
                record.text += call + "\n";
                if (call.rfind("glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, ", 0) == 0)
                    stages = std::atoi(call.c_str() + call.find(", ") + 2);
            }
            EXPECT_GE(stages, 1) << text.name;
            EXPECT_LE(stages, 8) << text.name << " needs more general combiners than the hardware has";
            records.push_back(std::move(record));
            static_cast<TextureCombiner*>(combiner)->Release();
        }
        return records;
    }

    // Every program the vertex files list (not their families), parsed for NV_vertex_program 1.0 and then for
    // NV_vertex_program2: the first generation's records first, each native text starting "!!VP1.0" or "!!VP2.0".
    inline std::vector<NvRecord> CompileNvVertexPrograms(std::span<const Qov::EmbeddedText> texts,
                                                          bool (*isVertexFile)(const Qov::EmbeddedText&))
    {
        using namespace Qov;
        std::vector<NvRecord> records;
        for (const char* generation : {"GL_NV_vertex_program", "GL_NV_vertex_program GL_NV_vertex_program1_1 "
                                                               "GL_NV_vertex_program2"})
        {
            ScriptedGLDriver driver;
            driver.extensions = generation;
            EXPECT_TRUE(driver.LoadEntryPoints());
            for (const EmbeddedText& text : texts)
            {
                if (!isVertexFile(text))
                    continue;
                MemoryFile header;
                header.Attach(text.text, int(std::strlen(text.text)));
                GfxLanguageQuickParser names(header);
                EXPECT_TRUE(names.Parse(text.name)) << text.name;
                const std::vector<PooledString>& listed = names.Names();
                for (size_t i = 0; i < listed.size(); ++i)
                {
                    const PooledString& name = listed[i];
                    // The family comes first; a file's one program may carry the family's name after it.
                    if (i == 0 && name == PooledString(text.name))
                        continue;
                    auto* program = new VertexProgramOpenGLNV();
                    program->Attach(nullptr, nullptr);
                    MemoryFile input;
                    input.Attach(text.text, int(std::strlen(text.text)));
                    program->SetSourceName(PooledString(text.name));
                    EXPECT_TRUE(program->Parse(input, name, program->GetSourceName()))
                        << name.Text() << "\n" << NvDiagnostics();
                    records.push_back({name.Text(), std::string(program->GetText().Text(), program->GetText().Length())});
                    static_cast<VertexProgram*>(program)->Release();
                }
            }
            GL::ResetExtensionTables();
        }
        return records;
    }
}
