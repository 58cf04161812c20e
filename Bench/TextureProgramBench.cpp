// Compiles of texture programs per second: parsing alone (the tree, no back end), the "NVidia" back end building
// its register-combiner set-up on the scripted driver (every GL call formatted and recorded), and the "ATI" back
// end writing its fragment program. The program is a dozen instructions with modifiers, co-issue and constants,
// the size of the game's larger built-in programs; and the refusal of a 100,000-instruction text. Run:
// TextureProgramBench --benchmark_min_time=1
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/ScriptedGLDriver.h"
#include "Qov/RenderOpenGL/TextureCombinerOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/TextureProgramParser.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace Qov;

namespace
{
    const char* const kBenchProgram = "version 1.1\n"
                                       "header(benchProgram)\n"
                                       "{\n"
                                       "  reg 0 (tint) - 0.5, 0.25, 1.0, 1.0;\n"
                                       "  reg 1 - 0.1, 0.2, 0.3, 0.4;\n"
                                       "}\n"
                                       "API(common)\n"
                                       "{\n"
                                       "  ps.1.1\n"
                                       "  def c2, 0.5, 0.5, 0.5, 1.0\n"
                                       "  tex t0\n"
                                       "  tex(cube) t1\n"
                                       "  add r0, t0, c0   // the base\n"
                                       "  mul_sat r0, r0, 1-v0\n"
                                       "  mad_d2 r1, t0_bx2, c2, v1_bias\n"
                                       "  mov r0.rgb, r1.a\n"
                                       "  + mov r0.a, c1.b\n"
                                       "  lrp r1, v0, t0, c[^TINT]\n"
                                       "  dp3_sat r0, t0_bx2, v0_bx2\n"
                                       "  cnd r0, r0.a, t0, r1\n"
                                       "  mul_x4 r0, r0, r1\n"
                                       "}\n";

    void CompileParseOnly(benchmark::State& state)
    {
        const std::size_t length = std::strlen(kBenchProgram);
        for (auto _ : state)
        {
            MemoryFile file;
            file.Attach(kBenchProgram, int(length));
            TextureProgramParser parser(0, file);
            TexParseContext context;
            const bool ok = parser.ParseOnly(PooledString("bench.pxl"), context);
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(context.sections.count);
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    void CompileNvScripted(benchmark::State& state)
    {
        ScriptedGLDriver driver;
        driver.LoadGLLibrary("libGL.so.1");
        GL::ResolveBaseFunctions(driver);
        for (std::size_t table = 0; table < GL::kExtensionTableCount; ++table)
            GL::LoadExtensionTable(
                table, true,
                [](void* context, const char* name) { return static_cast<ScriptedGLDriver*>(context)->GetProcAddress(name); },
                &driver);
        for (auto _ : state)
        {
            auto* combiner = new TextureCombinerOpenGLNV();
            const bool ok = combiner->CompileText(PooledString("bench"), kBenchProgram, nullptr);
            benchmark::DoNotOptimize(ok);
            state.PauseTiming();
            combiner->TextureCombiner::Release();
            driver.ClearCalls();
            state.ResumeTiming();
        }
        GL::ResetExtensionTables();
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    void CompileAtiText(benchmark::State& state)
    {
        for (auto _ : state)
        {
            auto* combiner = new TextureCombinerOpenGLATI();
            const bool ok = combiner->CompileText(PooledString("bench"), kBenchProgram, nullptr);
            const std::string text = combiner->ProgramText(0);
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(text.size());
            combiner->TextureCombiner::Release();
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    // A hostile text of 100,000 instructions (1.7 MB): refused where it crosses the instruction bound, so it costs
    // about what a program of that bound costs, not time and memory in proportion to its length.
    void RefuseHugeProgram(benchmark::State& state)
    {
        std::string text = "version 1.0\nheader(huge)\n{\n}\nAPI(common)\n{\n";
        for (int i = 0; i < 100000; ++i)
            text += "  add r0, r0, v0\n";
        text += "}\n";
        for (auto _ : state)
        {
            auto* combiner = new TextureCombinerOpenGLATI();
            const bool ok = combiner->CompileText(PooledString("bench"), text.c_str(), nullptr);
            benchmark::DoNotOptimize(ok);
            combiner->TextureCombiner::Release();
            TakeGfxDiagnostics();
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
}

BENCHMARK(CompileParseOnly);
BENCHMARK(CompileNvScripted);
BENCHMARK(CompileAtiText);
BENCHMARK(RefuseHugeProgram);
BENCHMARK_MAIN();
