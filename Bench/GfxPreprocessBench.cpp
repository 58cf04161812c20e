// Throughput of the vertex-program pre-processor (MB/s) on a large generated family text, against a plain count
// of the newlines of the same bytes, the floor any scanner of the text stands on. The family has a header of 64
// programs and sections for three back ends; the kept one holds nested %ifdef blocks, comments and long code runs,
// about 4 MB in all, of which the kept section's true branches are about a third. Run: GfxPreprocessBench --benchmark_min_time=1s
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/ApiListVertexProgram.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxLanguagePreParser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace Qov;

namespace
{
    const std::string& LargeFamily()
    {
        static const std::string text = [] {
            std::string t = "version 2.0\n// generated family\nvertexProgram(large)\n{\n";
            char line[256];
            for (int p = 0; p < 64; ++p)
            {
                std::snprintf(line, sizeof line, "    program prog%d(PNT) = s%d, s%d, s%d;\n", p, p % 8, (p / 8) % 8 + 8,
                              p % 3 + 16);
                t += line;
            }
            t += "}\n";
            auto section = [&](const char* api, std::size_t bytes) {
                t += "API(";
                t += api;
                t += ")\n{\n";
                const std::size_t end = t.size() + bytes;
                for (int block = 0; t.size() < end; ++block)
                {
                    // Every other block holds for the program asked for (switches s5, s12, s17).
                    if (block % 2)
                        std::snprintf(line, sizeof line, "%%ifdef s%d && (s%d || !s%d)\n", block % 19,
                                      (block + 3) % 19, (block + 7) % 19);
                    else
                        std::snprintf(line, sizeof line, "%%ifdef s17 || s%d\n", block % 19);
                    t += line;
                    for (int i = 0; i < 12; ++i)
                    {
                        std::snprintf(line, sizeof line,
                                      "    dp4 r%d.x, c[%d], v%d; /* row %d */ mad r%d, r%d, c[%d], r%d; // term\n",
                                      i % 12, block % 96, i % 16, i, (i + 1) % 12, i % 12, (block + i) % 96,
                                      (i + 2) % 12);
                        t += line;
                    }
                    t += "%ifdef s17\n    mov oFog, r0.z;\n%else\n    mov oFog, c[0].x;\n%endif\n";
                    t += (block % 2) ? "%elseif s1\n    mov oD0, v5;\n%endif\n" : "%endif\n";
                }
                t += "}\n";
            };
            section("DirectX", 512 * 1024);
            section("OpenGL || common", 3 * 1024 * 1024);
            section("common", 512 * 1024);
            return t;
        }();
        return text;
    }

    void BM_Preprocess(benchmark::State& state)
    {
        const std::string& text = LargeFamily();
        auto* backEnd = new ApiListVertexProgram({"OpenGL"});
        std::size_t outputBytes = 0;
        for (auto _ : state)
        {
            MemoryFile input;
            input.Attach(text.data(), int(text.size()));
            GfxLanguagePreParser preParser(0, input);
            if (!preParser.Parse(PooledString("prog37"), PooledString("large.vtx"), backEnd))
                state.SkipWithError("the family did not pre-process");
            outputBytes = preParser.GetOutput().size();
            benchmark::DoNotOptimize(outputBytes);
        }
        backEnd->Release();
        TakeGfxDiagnostics();
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
        state.counters["out_MB"] = double(outputBytes) / 1e6;
    }
    BENCHMARK(BM_Preprocess)->Unit(benchmark::kMillisecond);

    void BM_LineCount(benchmark::State& state)
    {
        const std::string& text = LargeFamily();
        for (auto _ : state)
        {
            std::size_t lines = 0;
            const char* p = text.data();
            const char* end = p + text.size();
            while ((p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)))) != nullptr)
            {
                ++lines;
                ++p;
            }
            benchmark::DoNotOptimize(lines);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    }
    BENCHMARK(BM_LineCount)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
