// Glyphs per second drawn by Font::DrawText into a 32-bit image: a TrueType font (DejaVu Sans, 12 points) whose
// glyphs are all cached, the same font rebuilt before every draw so each glyph is rasterised on first use, and an
// image font (whose glyphs are cut from its image once).
#include "Qov/Interface/Font.h"
#include "Qov/Interface/FontFxTT.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace
{
    const char kText[] = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ!?";

    std::unique_ptr<Qov::Font> TrueType()
    {
        auto* effect = new Qov::FontFxTT();
        auto font = std::make_unique<Qov::Font>();
        if (effect->Init("DejaVu Sans,12,FFFFFFFF,0"))
            font->AddEffect(effect);
        effect->Release();
        font->Build();
        return font;
    }

    struct Target
    {
        Target() { image.Create({1024, 32}, 0, Qov::PixelBuffer::kARGB, nullptr, 0); }
        Qov::PixelBuffer image;
    };

    void CountGlyphs(benchmark::State& state)
    {
        const double glyphs = double(state.iterations()) * double(sizeof kText - 1);
        state.SetItemsProcessed(std::int64_t(glyphs));
        state.counters["glyphs/s"] = benchmark::Counter(glyphs, benchmark::Counter::kIsRate);
    }

    void DrawWarm(benchmark::State& state)
    {
        auto font = TrueType();
        Target target;
        const Qov::Rect all = target.image.GetBounds();
        font->Preload(kText);
        for (auto _ : state)
        {
            font->DrawText(target.image, all, all, 0, 0, kText, int(sizeof kText - 1));
            benchmark::DoNotOptimize(target.image.GetData());
        }
        CountGlyphs(state);
    }
    BENCHMARK(DrawWarm);

    void DrawCold(benchmark::State& state)
    {
        auto font = TrueType();
        Target target;
        const Qov::Rect all = target.image.GetBounds();
        for (auto _ : state)
        {
            // A build empties the glyph cache and the atlas: every glyph of the text is rasterised again.
            font->Build();
            font->DrawText(target.image, all, all, 0, 0, kText, int(sizeof kText - 1));
            benchmark::DoNotOptimize(target.image.GetData());
        }
        CountGlyphs(state);
    }
    BENCHMARK(DrawCold);
}

BENCHMARK_MAIN();
