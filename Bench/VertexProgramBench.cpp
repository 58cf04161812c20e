// Compiles per second of a skinned, lit vertex program of about 70 instructions (macros, relative bone access,
// state bindings): the whole compile to an NV text loaded into the scripted driver and to an ARB text, against
// the vertex-program pre-processor alone on the same family text. Run: VertexProgramBench --benchmark_min_time=1s
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/ScriptedGLDriver.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"
#include "Qov/RenderSystem/Programs/ApiListVertexProgram.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxLanguagePreParser.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Qov;

namespace
{
    // Builds the family text on the first call and returns the same string after that, so the
    // pre-processor and both back ends work on identical input and the building falls outside the
    // timed loops.
    const std::string& SkinnedFamily()
    {
        static const std::string text = [] {
            // The family holds two programs: skinLit, listed with lit and fog, and skin with
            // neither. The benchmarks ask for skinLit by name. The bones array takes locals 16 to
            // 63 inclusive, 48 rows, which at three rows a bone makes 16 bones.
            std::string t = "version 2.0\n// skinned and lit, with fog\nvertexProgram(skin)\n{\n"
                            "    program skinLit(PW1ICT) = lit, fog;\n    program skin(PW1ICT);\n}\n"
                            "API(DirectX)\n{\n    vs.1.1\n}\n"
                            "API(OpenGL || OpenGL_NV || OpenGL_ARB)\n{\n"
                            "    OPTION QOV_index_offset_64;\n"
                            "    PARAM mvp[4] = { state.matrix.mvp };\n"
                            "    PARAM bones[48] = { program.local[16..63] };\n"
                            "    PARAM lightDir = state.light[0].position;\n"
                            "    PARAM diffuse = state.lightprod[0].diffuse;\n"
                            "    PARAM scene = state.lightmodel.scenecolor;\n"
                            "    PARAM fogParams = state.fog.params;\n"
                            "    PARAM scale = { 3.0, 0.5, 0.25, 1.0 };\n"
                            "    ADDRESS bone;\n"
                            "    TEMP p, n, t, l, c, k;\n"
                            "    MUL t.x, vertex.attrib[6].x, scale.x;\n"
                            "    ARL bone.x, t.x;\n";
            // Writes one matrix row per round. With i = 1 it adds "DP4 p.y, vertex.position,
            // bones[bone.x + 1];" and the same row as a DP3 for n.y, so normals turn with the bone
            // but ignore its translation.
            for (int i = 0; i < 3; ++i)
                t += "    DP4 p." + std::string(1, "xyz"[i]) + ", vertex.position, bones[bone.x + " + std::to_string(i) +
                     "];\n    DP3 n." + std::string(1, "xyz"[i]) + ", vertex.normal, bones[bone.x + " +
                     std::to_string(i) + "];\n";
            // The three rows above leave p.w unset, and the mvp transform reads all four
            // components, so w is copied from the input first.
            t += "    MOV p.w, vertex.position.w;\n    m4x4 result.position, p, mvp;\n    NRM n, n;\n";
            t += "%ifdef lit\n";
            // Eight instructions a round make 48 of the program's total. Each round works out c
            // afresh from the same n, so the repeats add length for the compiler and not a
            // different colour.
            for (int i = 0; i < 6; ++i)
                t += "    DP3 l.x, n, lightDir;\n    MAX l.x, l.x, 0.0;\n    MAD c, diffuse, l.x, scene;\n"
                     "    POW k.x, l.x, scale.y;\n    LRP c, k.x, c, vertex.color;\n    SGN k, l;\n"
                     "    XPD t, n, lightDir;\n    DPH k.y, t, scale;\n";
            t += "    MOV result.color, c;\n%else\n    MOV result.color, vertex.color;\n%endif\n";
            // Linear fog: params.z is the end distance and params.w is 1 / (end - start). With
            // start 10, end 110 and a depth of 60 the result is (110 - 60) * 0.01 = 0.5.
            t += "%ifdef fog\n    DP4 k.z, mvp[2], p;\n    SUB k.z, fogParams.z, k.z;\n"
                 "    MUL result.fogcoord.x, k.z, fogParams.w;\n%endif\n";
            t += "    SWZ result.texcoord[0], vertex.texcoord[0], x, y, 0, 1;\n}\n";
            return t;
        }();
        return text;
    }

    // Needs no GL driver. One back end serves the whole run, while the file and the pre-parser are
    // made anew in each round, so their set-up counts in the time.
    void BM_PreprocessOnly(benchmark::State& state)
    {
        const std::string& text = SkinnedFamily();
        auto* backEnd = new ApiListVertexProgram({"OpenGL"});
        for (auto _ : state)
        {
            MemoryFile input;
            input.Attach(text.data(), int(text.size()));
            GfxLanguagePreParser preParser(0, input);
            if (!preParser.Parse(PooledString("skinLit"), PooledString("skin.vtx"), backEnd))
                state.SkipWithError("the family did not pre-process");
            benchmark::DoNotOptimize(preParser.GetOutput().size());
        }
        backEnd->Release();
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    // Times a program's whole life: construction, attaching, compiling and release. The extension
    // string and limits are set before the entry points load.
    template <class BackEnd>
    void Compiles(benchmark::State& state, const char* extensions)
    {
        ScriptedGLDriver driver;
        driver.extensions = extensions;
        driver.programLimits = {{GL::GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, 256},
                                {GL::GL_MAX_PROGRAM_PARAMETERS_ARB, 1024},
                                {GL::GL_MAX_PROGRAM_TEMPORARIES_ARB, 32}};
        if (!driver.LoadEntryPoints())
        {
            state.SkipWithError("the scripted driver did not load");
            return;
        }
        const std::string& text = SkinnedFamily();
        // One program kept alive, so that the back end's description is made once, as in a running game.
        auto* keeper = new BackEnd();
        keeper->Attach(nullptr, nullptr);
        std::size_t textBytes = 0;
        for (auto _ : state)
        {
            // Drops the calls recorded by the previous round, which would otherwise pile up with
            // the iteration count.
            driver.ClearCalls();
            auto* program = new BackEnd();
            program->Attach(nullptr, nullptr);
            if (!program->CompileText(PooledString("skinLit"), text.c_str(), nullptr))
                state.SkipWithError("the program did not compile");
            textBytes = program->GetText().Length();
            static_cast<VertexProgram*>(program)->Release();
        }
        static_cast<VertexProgram*>(keeper)->Release();
        // The driver is local to this function, so the tables are reset before it goes out of
        // scope and the next run loads them from its own driver.
        GL::ResetExtensionTables();
        TakeGfxDiagnostics();
        state.SetItemsProcessed(int64_t(state.iterations()));
        // A plain value, not a rate: the length of the text from the last compile.
        state.counters["text_bytes"] = double(textBytes);
    }

    void BM_CompileNV(benchmark::State& state)
    {
        Compiles<VertexProgramOpenGLNV>(state, "GL_NV_vertex_program GL_NV_vertex_program1_1");
    }

    void BM_CompileARB(benchmark::State& state) { Compiles<VertexProgramOpenGLARB>(state, "GL_ARB_vertex_program"); }
}

BENCHMARK(BM_PreprocessOnly);
BENCHMARK(BM_CompileNV);
BENCHMARK(BM_CompileARB);
BENCHMARK_MAIN();
