// The cost of keeping sound flowing: one pass of the driver's worker over 32 streamed channels (each refilled on
// every second pass, so half of them write 100 ms of PCM into their rings), against OpenAL Soft's loopback device
// mixing the 32 sources for the 50 ms between two passes. Stereo 16-bit PCM at 22050 Hz, rings of 500 ms.
#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundFileOpen.h"
#include "Qov/SoundDriver/DS3DDriver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
    constexpr int kBenchRate = 22050;
    constexpr int kBenchChannels = 32;
    // Integer division drops the half frame: 1102 frames stand for 50 ms.
    constexpr int kBenchPieceFrames = kBenchRate * 50 / 1000;

    // The driver's time in milliseconds, moved only by Pass, so results do not hang on how long an
    // iteration really takes. It is not set back between scenes and simply runs on.
    std::uint32_t g_benchClock = 0;
    std::uint32_t BenchClock() { return g_benchClock; }

    // Lets unique_ptr end the driver through Release instead of delete.
    struct DriverRelease
    {
        void operator()(Qov::DS3DDriver* d) const { d->Release(); }
    };

    // 32 looping channels of ten seconds of stereo PCM each, playing on the loopback device.
    struct StreamingScene
    {
        StreamingScene()
        {
            // These three switches are static and are thrown before the driver is created, so it
            // starts on the loopback device, with passes run by hand and the bench clock.
            Qov::Platform::UseLoopbackAudio(true);
            Qov::DS3DDriver::SetManualPasses(true);
            Qov::DS3DDriver::SetPassClock(&BenchClock);
            pcm.resize(std::size_t(kBenchRate) * 10 * 2);
            // The wave runs through the interleaved samples, so left and right are neighbouring
            // points of one sine. Its peak of 8000 is well inside 16 bits.
            for (std::size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = std::int16_t(std::lround(8000.0 * std::sin(double(i) * 0.013)));
            driver.reset(new Qov::DS3DDriver());
            Qov::SoundOutputFormat format;
            format.rate = kBenchRate;
            ok = driver->Init(nullptr, &format, 500, 0);
            // Leaves four channels to spare above the 32 created below.
            driver->SetChannelLimit(kBenchChannels + 4);
            Qov::WaveFormat wave;
            wave.formatTag = 1;
            wave.channels = 2;
            wave.sampleRate = kBenchRate;
            wave.bytesPerSecond = kBenchRate * 4;
            // Two channels of two bytes make a 4-byte frame, which gives the 88200 bytes per
            // second above; the fields have to agree.
            wave.blockAlign = 4;
            wave.bitsPerSample = 16;
            // The first failure clears ok and ends the loop, so ok is true at the end only if all
            // 32 channels play.
            for (int i = 0; ok && i < kBenchChannels; ++i)
            {
                files.emplace_back(Qov::CreateSndFile(Qov::kSoundKindPcm));
                ok = files.back() && files.back()->OpenMemory(pcm.data(), int(pcm.size() * 2), wave);
                Qov::SndChannel* channel =
                    ok ? driver->CreateChannel(Qov::kSndChannelLooping, files.back().get(), nullptr) : nullptr;
                ok = channel && channel->Play();
            }
            mix.resize(std::size_t(kBenchPieceFrames) * 2);
        }
        // Takes things down from the user to the used: the driver, then the files its channels
        // read, and last, as a member, the pcm they were opened on. The static switches go back
        // only once the driver is gone.
        ~StreamingScene()
        {
            driver.reset();
            files.clear();
            Qov::DS3DDriver::SetManualPasses(false);
            Qov::DS3DDriver::SetPassClock(nullptr);
            Qov::Platform::UseLoopbackAudio(false);
        }
        void Render() { driver->Device()->Render(mix.data(), kBenchPieceFrames); }
        // Moves the clock by 50 ms, the span that one Render mixes, so that driver time and device
        // time keep step.
        void Pass()
        {
            g_benchClock += 50;
            driver->RunWorkerPass();
        }

        std::vector<std::int16_t> pcm;
        std::unique_ptr<Qov::DS3DDriver, DriverRelease> driver;
        std::vector<std::unique_ptr<Qov::SndFile>> files;
        std::vector<float> mix;
        bool ok = false;
    };

    void BM_WorkerPass32Channels(benchmark::State& state)
    {
        StreamingScene scene;
        if (!scene.ok)
            return state.SkipWithError("the loopback device does not play");
        for (auto _ : state)
        {
            state.PauseTiming();
            // Untimed, but needed: the device must use up 50 ms of the rings, or the timed pass
            // would find nothing to refill.
            scene.Render();
            state.ResumeTiming();
            scene.Pass();
        }
    }
    BENCHMARK(BM_WorkerPass32Channels)->Unit(benchmark::kMicrosecond);

    void BM_Mix32Sources50Ms(benchmark::State& state)
    {
        StreamingScene scene;
        if (!scene.ok)
            return state.SkipWithError("the loopback device does not play");
        for (auto _ : state)
        {
            state.PauseTiming();
            // The mirror of the worker benchmark: the refill is untimed here, and it keeps the
            // sources supplied for the timed mix.
            scene.Pass();
            state.ResumeTiming();
            scene.Render();
            benchmark::DoNotOptimize(scene.mix.data());
        }
    }
    BENCHMARK(BM_Mix32Sources50Ms)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
