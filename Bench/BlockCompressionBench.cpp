// Throughput (bytes per second of uncompressed content) of the engine's block codec against zlib's deflate at
// level 1 and inflate, on the same 1 MiB input: configuration-like text followed by mesh-like binary records.
#include "Qov/KernelStandard/Files/BlockCompression.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    constexpr size_t kInputSize = 1 << 20;

    // Built on the first call and kept, so all four benchmarks work on the same bytes and
    // generating them costs once.
    const std::vector<std::uint8_t>& Input()
    {
        static const std::vector<std::uint8_t> input = [] {
            std::vector<std::uint8_t> out;
            std::uint32_t state = 12345;
            // A linear congruential generator modulo 2^32. The shift drops the low bits, which
            // repeat with short periods, and leaves a 24-bit value.
            auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
            char line[160];
            while (out.size() < kInputSize / 2)
            {
                int n = std::snprintf(line, sizeof line, "  joint%u = { pos = (%u.%02u, %u.%02u, 0); fixed = %s; }\n",
                                      next() % 500, next() % 100, next() % 100, next() % 40, next() % 100,
                                      next() % 4 ? "false" : "true");
                // n leaves out the terminating zero, so only the text is copied.
                out.insert(out.end(), line, line + n);
            }
            while (out.size() < kInputSize)
            {
                // A record is 32 bytes: two values from 0 to 9.99, four constants and two
                // fractions in steps of 1/64. The repeated constants give the codecs something to
                // match.
                float v[8] = {float(next() % 1000) * 0.01f, float(next() % 1000) * 0.01f, 0.0f, 1.0f,
                              0.0f, 0.0f, float(next() % 64) / 64.0f, float(next() % 64) / 64.0f};
                const auto* b = reinterpret_cast<const std::uint8_t*>(v);
                out.insert(out.end(), b, b + sizeof v);
            }
            // The text may run past the half and the records past the end; this cuts the excess to
            // exactly 1 MiB.
            out.resize(kInputSize);
            return out;
        }();
        return input;
    }

    // The input as block words and blocks, as a compressed file holds it.
    const std::vector<std::uint8_t>& Encoded()
    {
        static const std::vector<std::uint8_t> encoded = [] {
            std::vector<std::uint8_t> out;
            // Two bytes more than a block, for the word written in front of it.
            std::vector<std::uint8_t> block(Qov::kBlockSize + 2);
            const auto& in = Input();
            for (size_t at = 0; at < in.size(); at += Qov::kBlockSize)
            {
                // The last block takes whatever remains, so an input that is no multiple of the
                // block size still works.
                int n = int(std::min<size_t>(Qov::kBlockSize, in.size() - at));
                int written = Qov::BlockEncodeWithWord(block.data(), in.data() + at, n);
                out.insert(out.end(), block.begin(), block.begin() + written);
            }
            return out;
        }();
        return encoded;
    }

    void BM_BlockEncode(benchmark::State& state)
    {
        const auto& in = Input();
        std::vector<std::uint8_t> block(Qov::kBlockSize);
        size_t total = 0;
        for (auto _ : state)
        {
            total = 0;
            for (size_t at = 0; at < in.size(); at += Qov::kBlockSize)
            {
                int n = int(std::min<size_t>(Qov::kBlockSize, in.size() - at));
                // BlockEncode writes no word, so its 2 bytes are added here. The ratio then
                // matches the size of the form Encoded() builds.
                total += size_t(Qov::BlockEncode(block.data(), in.data() + at, n)) + 2;
            }
            benchmark::DoNotOptimize(total);
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
        // The total restarts in each iteration, so this is the size of one pass; below 1 means the
        // input shrank.
        state.counters["ratio"] = double(total) / double(in.size());
    }
    BENCHMARK(BM_BlockEncode)->Unit(benchmark::kMillisecond);

    void BM_BlockDecode(benchmark::State& state)
    {
        const auto& coded = Encoded();
        std::vector<std::uint8_t> out(Qov::kBlockSize);
        for (auto _ : state)
        {
            size_t at = 0, produced = 0;
            while (at < coded.size())
            {
                // Low byte first: the bytes 0x34 0x12 give 0x1234. The shift binds tighter than
                // the or.
                int word = coded[at] | coded[at + 1] << 8;
                at += 2;
                if (word & Qov::kBlockStored)
                {
                    // The low 15 bits are the length of a stored block, whose bytes are copied as
                    // they are.
                    int n = word & 0x7FFF;
                    std::memcpy(out.data(), coded.data() + at, size_t(n));
                    produced += size_t(n);
                    at += size_t(n);
                }
                else
                {
                    // With the stored flag clear, the word itself is the coded length. What counts
                    // towards the output is the decoded length returned.
                    produced += size_t(Qov::BlockDecode(out.data(), coded.data() + at, word));
                    at += size_t(word);
                }
            }
            // Compares the length alone, not the bytes, which keeps the check cheap enough to sit
            // inside the timed loop. Each block overwrites the one before in out.
            if (produced != Input().size())
                state.SkipWithError("decoded length differs");
            benchmark::DoNotOptimize(out.data());
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(Input().size()));
    }
    BENCHMARK(BM_BlockDecode)->Unit(benchmark::kMillisecond);

    void BM_ZlibDeflateLevel1(benchmark::State& state)
    {
        const auto& in = Input();
        // compressBound gives the worst-case size, so data that does not shrink still fits.
        std::vector<std::uint8_t> out(compressBound(uLong(in.size())));
        uLongf length = 0;
        for (auto _ : state)
        {
            // compress2 reads the capacity from length and writes the packed size back. Without
            // this reset, the second iteration would offer only the first one's packed size as
            // room.
            length = uLongf(out.size());
            if (compress2(out.data(), &length, in.data(), uLong(in.size()), 1) != Z_OK)
                state.SkipWithError("deflate failed");
            benchmark::DoNotOptimize(out.data());
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
        state.counters["ratio"] = double(length) / double(in.size());
    }
    BENCHMARK(BM_ZlibDeflateLevel1)->Unit(benchmark::kMillisecond);

    void BM_ZlibInflate(benchmark::State& state)
    {
        const auto& in = Input();
        std::vector<std::uint8_t> packed(compressBound(uLong(in.size())));
        uLongf packedLength = uLongf(packed.size());
        // Packed once before the loop, so that inflating alone is timed.
        compress2(packed.data(), &packedLength, in.data(), uLong(in.size()), 1);
        std::vector<std::uint8_t> out(in.size());
        for (auto _ : state)
        {
            // Also capacity in and size out, hence set anew each time; the size is then checked
            // against the input's.
            uLongf length = uLongf(out.size());
            if (uncompress(out.data(), &length, packed.data(), packedLength) != Z_OK || length != in.size())
                state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(out.data());
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
    }
    BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
