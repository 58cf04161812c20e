// Frames per second of the Layer III decoder: twenty seconds of 44100 Hz joint-stereo 128 kbit/s, with block
// switching now and then, decoded by SndFileMP3 in pieces of 4096 frames from memory (as the decoded-sound cache
// plays it) and by the frame decoder alone into floats, and by libmpg123 (where present) from memory into 16-bit
// samples, the reference to compare with. "realtime" is the multiple of real time.
#include "Qov/SoundCore/Mp3/Mp3Decoder.h"
#include "Qov/SoundCore/Mp3/SndFileMP3.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundFileOpen.h"

#include "Qov/SoundCore/Mp3/Mp3TestStream.h"

#include <benchmark/benchmark.h>

#ifdef QOV_HAVE_LIBMPG123
#include <mpg123.h>
#endif

#include <cstdio>
#include <vector>

namespace
{
    // Integer division drops the part frame: 882000 / 1152 = 765.6 gives 765 frames, which is
    // 881280 samples per channel or 19.98 seconds.
    constexpr int kMp3BenchFrames = 20 * 44100 / 1152;

    // Content shaped like music at this rate: detail up to about 16 kHz, most of the bits below 4 kHz.
    const std::vector<std::uint8_t>& BenchStream()
    {
        // Built on first use and then kept, so the decoders are compared on the same bytes.
        // Callers fetch it before their timed loop, which keeps the encoding out of the figures.
        static const std::vector<std::uint8_t> stream = [] {
            std::uint32_t state = 2024;
            auto rnd = [&](int n) {
                // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator have
                // short periods, so eight are dropped before the remainder, which gives 0 to n -
                // 1.
                state = state * 1664525u + 1013904223u;
                return int((state >> 8) % std::uint32_t(n));
            };
            std::vector<Mp3Test::Frame> frames(kMp3BenchFrames);
            const int sequence[12] = {0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0};
            for (int n = 0; n < kMp3BenchFrames; ++n)
            {
                Mp3Test::Frame& f = frames[size_t(n)];
                // In an MPEG-1 Layer III header, index 9 is 128 kbit/s, mode 1 joint stereo, and
                // extension 2 mid/side without intensity. A frame is 144 * 128000 / 44100 = 417.96
                // bytes, hence 417 or 418 with padding.
                f.bitrateIndex = 9;
                f.mode = 1;
                f.modeExtension = 2;
                f.padding = n % 2;
                for (int gr = 0; gr < 2; ++gr)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        Mp3Test::Granule& g = f.gr[gr][ch];
                        // The index steps once per granule, the same for both channels. Frame 2
                        // takes entries 4 and 5 (long, start) and frame 3 entries 6 and 7 (short,
                        // stop), so a short block sits between its transition windows.
                        const int type = sequence[(2 * n + gr) % 12];
                        g.windowSwitching = type != 0;
                        g.blockType = type;
                        g.globalGain = 140;
                        g.scalefacCompress = 9;
                        // Scalefactor compression 9 gives each scalefactor two bits, so the values
                        // must stay within 0 to 3.
                        for (int b = 0; b < 21; ++b)
                            g.sfL[b] = rnd(4);
                        // A granule has 576 lines over 22050 Hz, about 38 Hz each, so 410 lines
                        // reach 15.7 kHz. The first 64 hold up to 6 in channel 0 and up to 2 in
                        // channel 1, the side signal; above them about one line in seven is
                        // nonzero.
                        for (int i = 0; i < 410; ++i)
                        {
                            const int v = i < 64 ? rnd(ch ? 3 : 7) : (rnd(7) == 0 ? 1 : 0);
                            g.q[i] = rnd(2) ? v : -v;
                        }
                    }
            }
            std::vector<std::uint8_t> s = Mp3Test::Write(frames);
            if (!Mp3Test::WriteError().empty())
                std::fprintf(stderr, "BenchMp3Decode: %s\n", Mp3Test::WriteError().c_str());
            return s;
        }();
        return stream;
    }

    void BM_Mp3SndFileFromMemory(benchmark::State& state)
    {
        const std::vector<std::uint8_t>& stream = BenchStream();
        Qov::SoundCacheEntry entry;
        entry.format = Qov::SoundFormat{2, 44100, 2, kMp3BenchFrames * 1152, Qov::kSoundKindMpeg};
        entry.data.reset(new std::uint8_t[stream.size()]);
        std::copy(stream.begin(), stream.end(), entry.data.get());
        entry.size = std::int32_t(stream.size());
        entry.kept = true;
        // Declared after entry and so destroyed before it: the entry outlives the file opened on
        // it.
        std::unique_ptr<Qov::SndFile> file(Qov::OpenCachedFile(&entry));
        if (!file)
        {
            state.SkipWithError("the stream does not open");
            return;
        }
        ++entry.users;
        std::vector<std::int16_t> pcm(4096 * 2);
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            file->Rewind();
            int got;
            // Read counts stereo frames, not samples, and pcm has room for 4096 of them. Zero or a
            // negative result ends the pass.
            while ((got = file->Read(pcm.data(), 4096)) > 0)
                frames += got;
            benchmark::DoNotOptimize(pcm.data());
        }
        // kIsRate divides by elapsed time: a pass of 19.98 seconds of sound decoded in 50 ms shows
        // as about 400.
        state.counters["realtime"] = benchmark::Counter(double(frames) / 44100.0, benchmark::Counter::kIsRate);
        state.SetItemsProcessed(frames);
    }
    BENCHMARK(BM_Mp3SndFileFromMemory)->Unit(benchmark::kMillisecond);

    void BM_Mp3FrameDecoder(benchmark::State& state)
    {
        const std::vector<std::uint8_t>& stream = BenchStream();
        std::vector<float> out(2304);
        std::int64_t frames = 0;
        Qov::Mp3Decoder decoder;
        for (auto _ : state)
        {
            // Layer III frames can draw on bits and overlap from earlier ones, so each pass resets
            // before going back to the first frame.
            decoder.Reset();
            size_t at = 0;
            Qov::Mp3Header h;
            // The order of the tests matters: four bytes must be there before the header is
            // assembled, and h.payload counts only once parsing succeeds. The bytes are widened
            // before shifting because 0xFF << 24 does not fit an int.
            while (at + 4 <= stream.size() &&
                   Qov::Mp3ParseHeader(std::uint32_t(stream[at]) << 24 | std::uint32_t(stream[at + 1]) << 16 |
                                           std::uint32_t(stream[at + 2]) << 8 | stream[at + 3],
                                       h) &&
                   at + 4 + size_t(h.payload) <= stream.size())
            {
                decoder.DecodeFrame(h, stream.data() + at + 4, size_t(h.payload), out.data());
                at += 4 + size_t(h.payload);
                frames += h.samplesPerFrame;
            }
            benchmark::DoNotOptimize(out.data());
        }
        state.counters["realtime"] = benchmark::Counter(double(frames) / 44100.0, benchmark::Counter::kIsRate);
        state.SetItemsProcessed(frames);
    }
    BENCHMARK(BM_Mp3FrameDecoder)->Unit(benchmark::kMillisecond);

#ifdef QOV_HAVE_LIBMPG123
    // The same stream fed whole to libmpg123 and read back in pieces of 4096 frames of 16-bit samples.
    void BM_Mp3ReferenceLibmpg123(benchmark::State& state)
    {
        const std::vector<std::uint8_t>& stream = BenchStream();
#if MPG123_API_VERSION < 46
        mpg123_init();
#endif
        int error = MPG123_OK;
        mpg123_handle* handle = mpg123_new(nullptr, &error);
        if (!handle)
        {
            state.SkipWithError("libmpg123 has no handle");
            return;
        }
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Clearing every output format first leaves the one enabled next as the only choice, so
        // the output is always 44100 Hz stereo in 16 bits.
        mpg123_format_none(handle);
        mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        std::vector<unsigned char> pcm(4096 * 2 * 2);
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            mpg123_open_feed(handle);
            mpg123_feed(handle, stream.data(), stream.size());
            for (;;)
            {
                size_t got = 0;
                const int result = mpg123_read(handle, pcm.data(), pcm.size(), &got);
                // Four bytes make one stereo frame. They are added before the result is tested,
                // because the call that reports the end of the fed data may still deliver samples;
                // MPG123_NEW_FORMAT only announces the format and the loop goes on.
                frames += std::int64_t(got / 4);
                if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                    break;
            }
            mpg123_close(handle);
            benchmark::DoNotOptimize(pcm.data());
        }
        mpg123_delete(handle);
        state.counters["realtime"] = benchmark::Counter(double(frames) / 44100.0, benchmark::Counter::kIsRate);
        state.SetItemsProcessed(frames);
    }
    BENCHMARK(BM_Mp3ReferenceLibmpg123)->Unit(benchmark::kMillisecond);
#endif
}

BENCHMARK_MAIN();
