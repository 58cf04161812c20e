// Parsing speed of the configuration text form, against the time the same process takes only to read the file.
// The text is a generated level-like tree of about 8 MB: blocks of objects with names, numbers, vectors, strings
// and long arrays, with a few hundred distinct names as in real levels. Run: ConfigParserBench --benchmark_min_time=1s
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

using namespace Qov;

namespace
{
    // Writes the same tree to the temporary folder in both forms, text and binary, when it is
    // constructed. Nothing here deletes the files, and the next run overwrites them.
    struct Corpus
    {
        std::string textPath;
        std::string binaryPath;
        // Length of the text form. Every benchmark here divides by it, the binary one included.
        size_t bytes = 0;

        Corpus()
        {
            const auto folder = std::filesystem::temp_directory_path() / "qov-config-bench";
            std::filesystem::create_directories(folder);
            textPath = (folder / "large.txt").string();
            binaryPath = (folder / "large.bin").string();

            // The fixed seed makes each run of one build generate the same text, so timings from
            // separate runs can be compared.
            std::mt19937 rng(1);
            std::string text = "// generated\r\nversion 1.00\r\n";
            char line[256];
            // The size is tested only between objects, so the text ends a little past 8 MiB with
            // its last block closed.
            for (int object = 0; text.size() < 8u * 1024 * 1024; ++object)
            {
                // Names repeat as they do in levels (parts of a kind share them): a few hundred distinct texts.
                std::snprintf(line, sizeof line, "Object(\"obj_%d\")\r\n{\r\n", object % 400);
                text += line;
                // Objects whose number divides by three become decks, the others beams. The mass
                // runs from 0 to 99999 / 7 = 14285.571.
                std::snprintf(line, sizeof line, "  Type = Trx%s;\r\n  Id = %u;\r\n  Mass = %.3f;\r\n",
                              object % 3 ? "Beam" : "Deck", unsigned(rng() % 100000), double(rng() % 100000) / 7.0);
                text += line;
                // The first coordinate runs from -700 to 19999 / 13 - 700 = 838.3846, so both
                // signs occur. The third is negated after the draw, so a draw of 0 prints as
                // -0.0000.
                std::snprintf(line, sizeof line, "  Position = %.4f,%.4f,%.4f;\r\n  Color = 0.5,0.25,1.0,1.0;\r\n",
                              double(rng() % 20000) / 13.0 - 700.0, double(rng() % 20000) / 17.0,
                              -double(rng() % 20000) / 11.0);
                text += line;
                text += "  Mesh = \"Objects/meshes/piece.mesh\";  // the drawn shape\r\n  Flags = 1,0,1,1,0,0,1;\r\n";
                // One object in ten carries a long array of 64 whole numbers from -2500 to 2499.
                if (object % 10 == 0)
                {
                    text += "  Points = ";
                    for (int k = 0; k < 64; ++k)
                    {
                        std::snprintf(line, sizeof line, "%s%d", k ? "," : "", int(rng() % 5000) - 2500);
                        text += line;
                    }
                    text += ";\r\n";
                }
                text += "}\r\n\r\n";
            }
            // Binary mode keeps the line ends as generated. A text-mode write on Windows would
            // turn each \r\n into \r\r\n, and the file would no longer match the byte count.
            std::FILE* f = std::fopen(textPath.c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
            bytes = text.size();

            // The text file must be closed by now, since the parser reads it back by path. The
            // binary form is saved from that parsed tree, so both files describe the same content.
            ConfigParser parser;
            parser.Load(textPath.c_str());
            parser.GetRoot()->SaveBinary(binaryPath.c_str(), false);
        }
    };

    // The corpus is built on the first call and then shared. The benchmarks call this before their
    // timed loops, so generating the files is not measured, even when the library runs a function
    // several times to settle its iteration count.
    const Corpus& GetCorpus()
    {
        static Corpus corpus;
        return corpus;
    }

    void ReadFileOnly(benchmark::State& state)
    {
        const Corpus& c = GetCorpus();
        // Kept outside the loop so that passes after the first reuse its storage, and the floor
        // measures opening and reading rather than allocation.
        std::string buffer;
        for (auto _ : state)
        {
            File file;
            file.Open(c.textPath.c_str(), kFileReadDetect | kFileOpenExisting);
            buffer.resize(static_cast<size_t>(file.Size()));
            benchmark::DoNotOptimize(file.Read(buffer.data(), static_cast<int>(buffer.size()), 1));
            file.Close();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
    }
    BENCHMARK(ReadFileOnly)->Unit(benchmark::kMillisecond);

    // The parser is local to each pass, so building it and destroying it with what it owns are
    // timed along with the parse.
    void LoadText(benchmark::State& state)
    {
        const Corpus& c = GetCorpus();
        for (auto _ : state)
        {
            ConfigParser parser;
            if (parser.Load(c.textPath.c_str()) != 0)
                state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(parser.GetRoot());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
    }
    BENCHMARK(LoadText)->Unit(benchmark::kMillisecond);

    void LoadBinaryForm(benchmark::State& state)
    {
        const Corpus& c = GetCorpus();
        for (auto _ : state)
        {
            // A fresh root for each pass keeps one load from adding to the tree of the one before.
            // Its destruction is timed too, as in the text benchmark.
            ConfigNode root;
            if (!root.LoadBinary(c.binaryPath.c_str()))
                state.SkipWithError("load failed");
        }
        // Counted against the text's size, so the rates compare the same tree.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
    }
    BENCHMARK(LoadBinaryForm)->Unit(benchmark::kMillisecond);

    void WriteText(benchmark::State& state)
    {
        const Corpus& c = GetCorpus();
        // Parsed once before the loop, so only the formatting is timed. The rate is counted
        // against the source text, not against the length of the text written.
        ConfigParser parser;
        parser.Load(c.textPath.c_str());
        for (auto _ : state)
            benchmark::DoNotOptimize(parser.FormatText());
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
    }
    BENCHMARK(WriteText)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
