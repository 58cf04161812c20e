// The engine's block-texture encoder on a 1024 x 1024 ARGB picture (smooth gradients with a noisy band and an
// alpha ramp, as the generated textures are): time per picture in each kind, megapixels a second, and the bytes
// of level 0 against the 4 bytes a texel of RGBA8888 ("saved" is the fraction of texture memory spared). Then the
// picture's mipmap levels, largest first as an upload asks for them: each made by Downsample from the whole
// picture, and by a DownsampleChain from the sums of the level before (the same bytes either way).
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderSystem/BlockTextureEncoder.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

using namespace Qov;

namespace
{
    constexpr int kSide = 1024;

    const PixelBuffer& Picture()
    {
        static const std::unique_ptr<PixelBuffer> picture = [] {
            auto image = std::make_unique<PixelBuffer>();
            image->Create({kSide, kSide}, 0, PixelBuffer::kARGB, nullptr, 0);
            std::uint32_t state = 2024;
            for (int y = 0; y < kSide; ++y)
            {
                auto* row = reinterpret_cast<std::uint32_t*>(image->GetRow(y));
                for (int x = 0; x < kSide; ++x)
                {
                    state = state * 1664525u + 1013904223u;
                    const std::uint32_t noise = (y / 64) % 4 == 1 ? (state >> 24) & 0x3F : 0;
                    const std::uint32_t r = std::uint32_t(x / 4) & 0xFF, g = std::uint32_t(y / 4) & 0xFF;
                    const std::uint32_t b = (std::uint32_t(x + y) / 8 + noise) & 0xFF;
                    const std::uint32_t a = std::uint32_t(x * 255 / (kSide - 1));
                    row[x] = a << 24 | r << 16 | g << 8 | b;
                }
            }
            return image;
        }();
        return *picture;
    }
}

// state.range(0): the texture kind (10 DXT1, 11 DXT1 with 1-bit alpha, 12 DXT3, 13 DXT5).
static void BM_EncodeBlockTexture(benchmark::State& state)
{
    const PixelBuffer& picture = Picture();
    const int format = int(state.range(0));
    std::int64_t stored = 0;
    for (auto _ : state)
    {
        std::unique_ptr<PixelBuffer> blocks(EncodeBlockTexture(picture, format));
        if (!blocks)
        {
            state.SkipWithError("the encoder refused the picture");
            break;
        }
        stored = blocks->GetDataSize();
        benchmark::DoNotOptimize(blocks->GetData());
    }
    const double uncompressed = double(TextureLevelBytes(kTexRGBA8888, kSide, kSide));
    state.counters["bytes"] = double(stored);
    state.counters["saved"] = 1.0 - double(stored) / uncompressed;
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EncodeBlockTexture)->Arg(kTexDXT1)->Arg(kTexDXT1Alpha)->Arg(kTexDXT3)->Arg(kTexDXT5)->Unit(benchmark::kMillisecond);

namespace
{
    template <typename MakeLevel>
    void EveryMipmapLevel(benchmark::State& state, MakeLevel make)
    {
        const PixelBuffer& picture = Picture();
        for (auto _ : state)
        {
            for (int side = kSide / 2; side >= 1; side /= 2)
            {
                std::unique_ptr<PixelBuffer> level(make(picture, side));
                if (!level)
                {
                    state.SkipWithError("no level");
                    return;
                }
                benchmark::DoNotOptimize(level->GetData());
            }
        }
    }
}

static void BM_MipmapsEachFromWholePicture(benchmark::State& state)
{
    EveryMipmapLevel(state, [](const PixelBuffer& picture, int side) { return picture.Downsample(side, side); });
}
BENCHMARK(BM_MipmapsEachFromWholePicture)->Unit(benchmark::kMillisecond);

static void BM_MipmapsChained(benchmark::State& state)
{
    DownsampleChain chain;
    EveryMipmapLevel(state, [&chain](const PixelBuffer& picture, int side) { return chain.Next(picture, side, side); });
}
BENCHMARK(BM_MipmapsChained)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
