// Frames per second of the sound decoders: ten seconds of stereo 22050 Hz MS-ADPCM decoded in pieces of 4096
// frames, against reading as many frames of 16-bit PCM through SndFileWav, both streamed from a file (the page
// cache) and played from memory as the decoded-sound cache does. "realtime" is the multiple of real time.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundFileOpen.h"
#include "Qov/SoundCore/SoundSource.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr int kRate = 22050;
    constexpr int kSeconds = 10;
    constexpr int kBlockSize = 1024;                      // what encoders use for stereo at this rate
    // A stereo block opens with 14 header bytes that already hold two frames, and each later byte
    // holds one frame, a nibble per channel: 1010 + 2 = 1012, which is 1024 - 12.
    constexpr int kFramesPerBlock = kBlockSize - 12;
    // Rounds down to whole blocks: 220500 / 1012 gives 217, so kFrames is 219604, or about 9.96
    // seconds. The PCM file uses the same frame count to keep the two comparable.
    constexpr int kBlocks = kRate * kSeconds / kFramesPerBlock;
    constexpr int kFrames = kBlocks * kFramesPerBlock;
    constexpr int kPiece = 4096;

    // Appends the low 16 bits, low byte first, as RIFF files store numbers. Negative values are
    // masked by the callers.
    void Put16(std::string& b, unsigned v)
    {
        b += char(v & 0xFF);
        b += char(v >> 8 & 0xFF);
    }
    void Put32(std::string& b, std::uint32_t v)
    {
        Put16(b, v & 0xFFFF);
        Put16(b, v >> 16);
    }
    // The size field counts the body alone; an odd body gets one zero byte after it, since RIFF
    // chunks start on even offsets.
    std::string BenchChunk(const char* id, const std::string& body)
    {
        std::string c(id, 4);
        Put32(c, std::uint32_t(body.size()));
        return c + body + (body.size() & 1 ? std::string(1, '\0') : std::string());
    }
    // The extra 4 in the size is the "WAVE" tag, which counts as part of the RIFF body.
    std::string BenchRiff(const std::string& chunks)
    {
        std::string r("RIFF", 4);
        Put32(r, std::uint32_t(4 + chunks.size()));
        return r + "WAVE" + chunks;
    }

    // Builds a complete MS-ADPCM file in memory: a format chunk with the coefficient table, then
    // kBlocks blocks with valid headers and pseudo-random nibbles.
    std::string AdpcmFile()
    {
        static const int pairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
        std::string fmt;
        for (unsigned v : {2u, 2u})
            Put16(fmt, v);
        Put32(fmt, kRate);
        // Average bytes per second: 22050 * 1024 / 1012 gives 22311.
        Put32(fmt, kRate * kBlockSize / kFramesPerBlock);
        Put16(fmt, kBlockSize);
        Put16(fmt, 4);
        // Size of the format extension that follows: 2 bytes of frames per block, 2 for the pair
        // count and 7 pairs of 4 bytes make 32.
        Put16(fmt, 32);
        Put16(fmt, kFramesPerBlock);
        Put16(fmt, 7);
        for (const auto& p : pairs)
        {
            Put16(fmt, unsigned(p[0]) & 0xFFFF);
            Put16(fmt, unsigned(p[1]) & 0xFFFF);
        }
        std::string data;
        std::uint32_t x = 99;
        for (int b = 0; b < kBlocks; ++b)
        {
            std::string block;
            // One predictor index per channel. The remainder keeps both inside the seven pairs:
            // block 5 uses 5 and 0.
            block += char(b % 7);
            block += char((b + 2) % 7);
            // In pairs, left then right: the starting step sizes, the newer sample and the older
            // one. With the two index bytes this completes the 14-byte header.
            for (int v : {48, 60, 1200, -800, 900, -700})
                Put16(block, unsigned(v) & 0xFFFF);
            while (block.size() < std::size_t(kBlockSize))
            {
                // A fixed seed gives the same file on each run, and x carries over between blocks
                // so their contents differ. The top byte is taken because the low bits of such a
                // generator repeat quickly.
                x = x * 1664525u + 1013904223u;
                block += char(x >> 24);
            }
            data += block;
        }
        return BenchRiff(BenchChunk("fmt ", fmt) + BenchChunk("data", data));
    }

    std::string PcmFile()
    {
        std::string fmt;
        Put16(fmt, 1);
        Put16(fmt, 2);
        Put32(fmt, kRate);
        Put32(fmt, kRate * 4);
        Put16(fmt, 4);
        Put16(fmt, 16);
        // Four bytes a frame, two channels of 16 bits, so 878416 bytes in all.
        std::string data(std::size_t(kFrames) * 4, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 31);
        return BenchRiff(BenchChunk("fmt ", fmt) + BenchChunk("data", data));
    }

    // The two files, written once into a private folder that is removed at exit.
    struct BenchFiles
    {
        BenchFiles()
        {
            folder = (std::filesystem::temp_directory_path() / ("qovbench-sound-" + std::to_string(getpid()))).string();
            std::filesystem::create_directories(folder);
            // Each unnamed stream closes at the end of its statement, so both files are complete
            // before anything opens them.
            std::ofstream(folder + "/adpcm.wav", std::ios::binary) << AdpcmFile();
            std::ofstream(folder + "/pcm.wav", std::ios::binary) << PcmFile();
        }
        ~BenchFiles()
        {
            std::error_code ignored;
            // The overload with an error code does not throw on a failed removal, which matters in
            // a destructor that runs at exit.
            std::filesystem::remove_all(folder, ignored);
        }
        std::string folder;
    };

    const std::string& BenchPath(const char* name)
    {
        // The files must be declared ahead of the paths, which are made from their folder. Any
        // name other than "adpcm.wav" gives the PCM file.
        static BenchFiles files;
        static std::string paths[2] = {files.folder + "/adpcm.wav", files.folder + "/pcm.wav"};
        return paths[std::string(name) == "adpcm.wav" ? 0 : 1];
    }

    // Sources, cache and files are declared in the order they depend on each other, so the files
    // are destroyed before the cache they were opened from.
    void DecodeAll(benchmark::State& state, const char* name, bool cached)
    {
        Qov::SoundSourceList sources;
        Qov::SoundCache cache(sources);
        cache.SetCapacity(64 << 20);
        const Qov::PooledString path(BenchPath(name).c_str());
        std::unique_ptr<Qov::SndFile> loader, file;
        if (cached)
        {
            // Opens the path twice and reads only through the second handle, while the first stays
            // open for the whole run. The check below demands a cache entry on the second, so a
            // cached benchmark cannot quietly time streaming instead.
            loader.reset(cache.Open(path, Qov::PooledString(), 0));
            file.reset(cache.Open(path, Qov::PooledString(), 0));
        }
        else
            file.reset(Qov::OpenSoundFile(sources, Qov::PooledString(), path));
        if (!file || (cached && !file->GetCacheEntry()))
        {
            state.SkipWithError("the benchmark file does not open");
            return;
        }
        std::vector<std::int16_t> buffer(std::size_t(kPiece) * 2);
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            file->Rewind();
            // A piece shorter than asked for marks the end. With full pieces until then, 219604
            // frames take 53 reads of 4096 and a last one of 2516.
            for (int got = kPiece; got == kPiece;)
            {
                got = file->Read(buffer.data(), kPiece);
                frames += got;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
        state.SetItemsProcessed(frames);
        // Seconds of sound divided by seconds spent: decoding the 9.96 seconds in 10 ms shows
        // about 996.
        state.counters["realtime"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
    }

    void BM_AdpcmStereo22050Stream(benchmark::State& state) { DecodeAll(state, "adpcm.wav", false); }
    void BM_PcmStereo22050Stream(benchmark::State& state) { DecodeAll(state, "pcm.wav", false); }
    void BM_AdpcmStereo22050Cached(benchmark::State& state) { DecodeAll(state, "adpcm.wav", true); }
    void BM_PcmStereo22050Cached(benchmark::State& state) { DecodeAll(state, "pcm.wav", true); }
}

BENCHMARK(BM_AdpcmStereo22050Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcmStereo22050Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdpcmStereo22050Cached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcmStereo22050Cached)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
