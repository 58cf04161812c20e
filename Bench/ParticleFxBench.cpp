// Parsing speed of particle-effect files, against the configuration-text parser on a text of the same size. Both
// texts are generated (about 8 MB) and parsed from memory. The effect text holds many "other" top-level sections
// (as an extension's data would) with keys, multi-value keys, keyframe blocks and nested sections; the
// configuration text is a level-like tree of objects. Run: ParticleFxBench --benchmark_min_time=1s
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/Render3DExtension/ParticleFxParser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

using namespace Qov;

namespace
{
    // The generators test this size before each object, so a text ends with a whole object a
    // little past 8,388,608 bytes and is never cut inside a section.
    constexpr size_t kSize = 8u * 1024 * 1024;

    std::string EffectText()
    {
        // The fixed seed gives one build the same text in each run, so timings taken at different
        // moments stay comparable.
        std::mt19937 rng(1);
        std::string text = "version 1.0\n";
        // A piece longer than 255 characters would be cut by snprintf without notice and leave a
        // section that doesn't parse as meant, so the buffer must grow with the formats.
        char line[256];
        for (int n = 0; text.size() < kSize; ++n)
        {
            // Names come round again after 400 sections: section 400 is effect0 once more. The
            // added 0.01 keeps updateDelay above zero, within 0.010 to 0.153.
            std::snprintf(line, sizeof line, "effect%d(point)\n{\n\tmaxParticles = %u;\n\tupdateDelay = %.3f;\n", n % 400,
                          unsigned(rng() % 5000), double(rng() % 1000) / 7000.0 + 0.01);
            text += line;
            std::snprintf(line, sizeof line, "\tcolor = %.3f %.3f %.3f 1.0;\n\tblendMode = srcAlpha oneMinusSrcAlpha;\n",
                          double(rng() % 1000) / 1000.0, double(rng() % 1000) / 1000.0, double(rng() % 1000) / 1000.0);
            text += line;
            text += "\trate = < 0 - 40; 0.25 - 80; 0.5 - 20; 0.75 - 5; > // emission over the effect's time\n";
            // The third number is negated, so a minus sign stands beside the dash that parts time
            // from value, as in "0 - 12.34 5.00 -7.50", and both uses of the character are parsed.
            std::snprintf(line, sizeof line, "\tposition = < 0 - %.2f %.2f %.2f; 1 - 0 0 0; >\n",
                          double(rng() % 2000) / 100.0, double(rng() % 2000) / 100.0, -double(rng() % 2000) / 100.0);
            text += line;
            text += "\ttexture(diffuse) { bitmap = soft.tga; amount = 0.75; stretch = true; }\n}\n\n";
        }
        return text;
    }

    std::string ConfigText()
    {
        std::mt19937 rng(1);
        std::string text = "version 1.00\n";
        char line[256];
        for (int object = 0; text.size() < kSize; ++object)
        {
            // Objects 0, 3, 6 and so on become TrxDeck, the other two of each three TrxBeam.
            std::snprintf(line, sizeof line, "Object(\"obj_%d\")\n{\n  Type = Trx%s;\n  Id = %u;\n  Mass = %.3f;\n",
                          object % 400, object % 3 ? "Beam" : "Deck", unsigned(rng() % 100000), double(rng() % 100000) / 7.0);
            text += line;
            std::snprintf(line, sizeof line, "  Position = %.4f,%.4f,%.4f;\n  Color = 0.5,0.25,1.0,1.0;\n",
                          double(rng() % 20000) / 13.0 - 700.0, double(rng() % 20000) / 17.0, -double(rng() % 20000) / 11.0);
            text += line;
            text += "  Mesh = \"Objects/meshes/piece.mesh\";  // the drawn shape\n  Flags = 1,0,1,1,0,0,1;\n}\n\n";
        }
        return text;
    }

    const std::string& Effect()
    {
        // Built on the first call and kept, because the library may call a benchmark function
        // several times while it looks for an iteration count.
        static const std::string text = EffectText();
        return text;
    }

    const std::string& Config()
    {
        static const std::string text = ConfigText();
        return text;
    }

    void ParseEffectText(benchmark::State& state)
    {
        // Fetched ahead of the loop, so that generating the text is not timed.
        const std::string& text = Effect();
        for (auto _ : state)
        {
            // The result dies at the end of each pass, so the time covers freeing the parsed tree
            // as well as building it.
            std::unique_ptr<PfxParseResult> result = ParsePfxText("bench.pfx.txt", text.data(), text.size(), nullptr, false);
            // A result without "other" sections counts as a failure too: the generated text is
            // made of them, and a parse that dropped them would show a meaningless speed.
            if (!result || result->others.IsEmpty())
                state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(result.get());
        }
        // Reported as bytes per second, which evens out the small difference in size between the
        // two texts.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    }
    BENCHMARK(ParseEffectText)->Unit(benchmark::kMillisecond);

    void ParseConfigText(benchmark::State& state)
    {
        const std::string& text = Config();
        for (auto _ : state)
        {
            // A new parser for each pass, so nothing carries over from the last one; its
            // construction and destruction are timed, as the result's are in ParseEffectText.
            ConfigParser parser;
            if (parser.LoadFromMemory(text.data(), text.size(), "bench.txt") != ConfigParser::kLoaded)
                state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(parser.GetRoot());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    }
    BENCHMARK(ParseConfigText)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
