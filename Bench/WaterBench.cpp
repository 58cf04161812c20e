// What starting a water surface costs: an ocean animation computes all its frames at once. The bare transforms
// show how much of that is the FFT itself and how much the spectrum work around it.
#include "Qov/Water/WaterAnimationFFT.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterFft.h"
#include "Qov/Water/WaterTextureAnimation.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Qov;

namespace
{
    constexpr int kSide = 128;
    constexpr int kRate = 10;
    constexpr int kPeriod = 5;

    WaterAnimationSettings BenchOcean()
    {
        WaterAnimationSettings s;
        s.size = {kSide, kSide};
        s.sampleRate = kRate;
        s.period = kPeriod;
        return s;
    }

    template <class Ocean>
    void OceanInit(benchmark::State& state)
    {
        const WaterAnimationSettings s = BenchOcean();
        const WaterFrameClock clock(kRate, kPeriod);
        for (auto _ : state)
        {
            auto* ocean = new Ocean();
            benchmark::DoNotOptimize(ocean->Init(clock, s.size, s));
            ocean->Release();
        }
        state.SetLabel("50 frames of 128 x 128");
    }

    void BM_WaterOceanInit(benchmark::State& state) { OceanInit<WaterAnimationFFT>(state); }
    void BM_WaterChoppyInit(benchmark::State& state) { OceanInit<WaterAnimationFFTChoppy>(state); }

    // The transforms alone: 50 for the plain ocean (the choppy one does three a frame).
    void BM_WaterBareTransforms(benchmark::State& state)
    {
        WaterFft fft(kSide);
        std::vector<WaterComplex> in(size_t(kSide) * kSide, WaterComplex{0.5f, -0.25f}), out(in.size());
        for (auto _ : state)
            for (int n = 0; n < kRate * kPeriod; ++n)
            {
                fft.Forward(in.data(), out.data());
                benchmark::DoNotOptimize(out.data());
            }
    }

    void BM_WaterBumpEncoding(benchmark::State& state)
    {
        const WaterAnimationSettings s = BenchOcean();
        const WaterFrameClock clock(kRate, kPeriod);
        auto* ocean = new WaterAnimationFFT();
        ocean->Init(clock, s.size, s);
        WaterTextureAnimation bump;
        for (auto _ : state)
            benchmark::DoNotOptimize(bump.BakeFrames(clock.frameCount, ocean, s.worldSize, s.normalScale));
        ocean->Release();
        state.SetLabel("50 frames of 128 x 128");
    }
}

BENCHMARK(BM_WaterOceanInit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaterChoppyInit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaterBareTransforms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaterBumpEncoding)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
