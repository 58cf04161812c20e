// Readers bounded by what they read. A block-compressed file of 7.4 MB stating 512 MB (every 16 KB of blanks stored
// in a couple of hundred bytes) must be refused at once, without its content ever being decoded, by the game's
// level and design reader, by `qovtool config dump` and by `qovtool profile show`: each run's time, and its peak
// memory (the process's own high-water mark for the game's reader, the child's for qovtool). The shipped levels
// must read as fast as ever: the time to read all of them. Run: BoundedReadersBench --benchmark_min_time=1
#include "Qov/KernelStandard/BuildPaths.h"
#include "Game/Level/Level.h"
#include "Qov/KernelStandard/Files/BlockCompression.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    constexpr int kStatedBlocks = 32768; // 512 MB of content

    // Writes the compressed form: a first block of "version 1.0" and blanks, then blocks of blanks alone.
    void WriteStatingFile(const std::string& path)
    {
        std::string first = "version 1.0\n";
        first.resize(Qov::kBlockSize, ' ');
        const std::string blanks(Qov::kBlockSize, ' ');
        std::vector<uint8_t> coded(Qov::kBlockSize + 2);
        std::ofstream out(path, std::ios::binary);
        uint8_t header[Qov::kBlockHeaderSize];
        std::copy(Qov::kBlockMagic, Qov::kBlockMagic + 4, header);
        Qov::StoreLE32(header + 4, Qov::kBlockVersion);
        Qov::StoreLE32(header + 8, uint32_t(kStatedBlocks) * Qov::kBlockSize);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        auto block = [&](const std::string& piece) {
            const int length = Qov::BlockEncodeWithWord(coded.data(), piece.data(), int(piece.size()));
            return std::string(reinterpret_cast<const char*>(coded.data()), size_t(length));
        };
        out << block(first);
        const std::string rest = block(blanks);
        for (int n = 1; n < kStatedBlocks; ++n)
            out << rest;
    }

    struct Files
    {
        std::filesystem::path folder;
        std::string stating;     // the 7.4 MB file stating 512 MB
        std::string data;        // a data folder whose profile Bob is such a file
        std::vector<std::string> shipped;

        Files()
        {
            folder = std::filesystem::temp_directory_path() / ("qov-bounded-bench-" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder / "root/Profiles/Bob");
            stating = (folder / "Easy1.level").string();
            WriteStatingFile(stating);
            std::filesystem::copy_file(stating, folder / "root/Profiles/Bob/Bob.cfg");
            data = (folder / "root").string();
            const std::filesystem::path levels = QovTest::BesideProgram(QOV_BENCH_DATA) + "Levels";
            for (const auto& pack : std::filesystem::directory_iterator(levels))
                if (pack.is_directory())
                    for (const auto& file : std::filesystem::directory_iterator(pack.path()))
                        if (file.path().extension() == ".level")
                            shipped.push_back(file.path().string());
        }
        ~Files() { std::filesystem::remove_all(folder); }
    };

    Files& TheFiles()
    {
        static Files files;
        return files;
    }

    // Runs qovtool with the arguments, its output dropped; its exit status, and its peak memory in kilobytes.
    int RunTool(const std::vector<std::string>& arguments, long& peakKb)
    {
        const std::string tool = QovTest::BesideProgram(QOV_BENCH_TOOL);
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        int status = 0;
        struct rusage usage = {};
        if (::wait4(child, &status, 0, &usage) != child)
            return -1;
        peakKb = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void BM_GameRefusesDesignStating512MB(benchmark::State& state)
    {
        Files& files = TheFiles();
        for (auto _ : state)
        {
            Qov::ConfigNode tree;
            std::string error;
            if (Trellan::Level::ReadTreeFile(files.stating.c_str(), tree, error))
            {
                state.SkipWithError("the design stating 512 MB was read");
                return;
            }
            benchmark::DoNotOptimize(error);
        }
        struct rusage usage = {};
        ::getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
        state.counters["file_MB"] = double(std::filesystem::file_size(files.stating)) / (1024.0 * 1024.0);
    }
    BENCHMARK(BM_GameRefusesDesignStating512MB)->Unit(benchmark::kMillisecond);

    void RefusedByTool(benchmark::State& state, const std::vector<std::string>& arguments)
    {
        long peak = 0;
        for (auto _ : state)
        {
            long kb = 0;
            if (RunTool(arguments, kb) != 1)
            {
                state.SkipWithError("qovtool did not refuse the file with exit status 1");
                return;
            }
            peak = kb > peak ? kb : peak;
        }
        state.counters["peak_MB"] = double(peak) / 1024.0;
    }

    void BM_ConfigDumpRefusesStating512MB(benchmark::State& state)
    {
        RefusedByTool(state, {"config", "dump", TheFiles().stating});
    }
    BENCHMARK(BM_ConfigDumpRefusesStating512MB)->Unit(benchmark::kMillisecond);

    void BM_ProfileShowRefusesStating512MB(benchmark::State& state)
    {
        RefusedByTool(state, {"profile", "show", "--data", TheFiles().data, "--profile", "Bob"});
    }
    BENCHMARK(BM_ProfileShowRefusesStating512MB)->Unit(benchmark::kMillisecond);

    // Every shipped level read as the game reads it: the time for all, and for one on average.
    void BM_ShippedLevelsRead(benchmark::State& state)
    {
        const std::vector<std::string>& levels = TheFiles().shipped;
        if (levels.empty())
        {
            state.SkipWithError("no shipped levels in the build's data");
            return;
        }
        for (auto _ : state)
            for (const std::string& path : levels)
            {
                Qov::ConfigNode tree;
                std::string error;
                if (!Trellan::Level::ReadTreeFile(path.c_str(), tree, error))
                {
                    state.SkipWithError(error.c_str());
                    return;
                }
                benchmark::DoNotOptimize(tree);
            }
        state.counters["levels"] = double(levels.size());
        state.counters["per_level"] = benchmark::Counter(double(levels.size()),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    }
    BENCHMARK(BM_ShippedLevelsRead)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
