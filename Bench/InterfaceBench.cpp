// Frames of interface redraw. DirtyRectMerge: 1,000 small random rectangles of a 1024 x 768 area, widened to even
// edges as a region cache widens them, merged into one disjoint list. RegionCacheFrame: the same rectangles
// invalidated on a cached 1024 x 768 region, then the cache's update on the null display (redraw of the dirty
// bounds into the buffer, copy of the dirty rectangles into the canvas tiles, fade step); its counter
// "merge_share" is the part of the frame spent adding (and so merging) the rectangles. NestedMenusBind: a
// description of menus nested two in each, three items apiece, columns and rows in turn, loaded and bound
// (every menu laid out, level in level) for trees of 63 and 511 menus; its counter "width" is the outer menu's.
#include "Qov/Interface/DirtyRectList.h"
#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/RegionList.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    constexpr int kRectsPerFrame = 1000;
    constexpr int kAreaWidth = 1024, kAreaHeight = 768;

    // Frames of rectangles from 2 to 24 pixels a side, from a fixed linear congruential sequence.
    std::vector<Rect> BenchRects(int frames)
    {
        uint32_t state = 20261215u;
        auto next = [&state](uint32_t range) {
            state = state * 214013u + 2531011u;
            return (state >> 16) % range;
        };
        std::vector<Rect> rects;
        rects.reserve(size_t(frames) * kRectsPerFrame);
        for (int i = 0; i < frames * kRectsPerFrame; ++i)
        {
            const int w = 2 + int(next(23)), h = 2 + int(next(23));
            rects.push_back({int(next(uint32_t(kAreaWidth - w))), int(next(uint32_t(kAreaHeight - h))), w, h});
        }
        return rects;
    }

    Rect Widened(Rect r)
    {
        if (r.x & 1)
            --r.x, ++r.width;
        if (r.y & 1)
            --r.y, ++r.height;
        r.width += r.width & 1;
        r.height += r.height & 1;
        return r;
    }

    constexpr int kFrameSets = 16;

    void DirtyRectMerge(benchmark::State& state)
    {
        const std::vector<Rect> rects = BenchRects(kFrameSets);
        DirtyRectList list;
        size_t frame = 0;
        int64_t kept = 0;
        for (auto _ : state)
        {
            const Rect* first = rects.data() + (frame++ % kFrameSets) * kRectsPerFrame;
            for (int i = 0; i < kRectsPerFrame; ++i)
                list.Add(Widened(first[i]));
            kept += list.GetCount();
            list.Clear();
        }
        state.counters["rects_kept"] = double(kept) / double(state.iterations());
    }
    BENCHMARK(DirtyRectMerge)->Unit(benchmark::kMicrosecond);

    // Fills what it is asked to draw with one colour.
    class FlatRegion : public UI::Region
    {
    public:
        void DrawContent(UI::RegionCache* target, const Point&, const Rect& clip) override
        {
            PixelBuffer& pixels = target->GetPixels();
            pixels.DrawRect(clip, 0xFF336699u, PixelBuffer::kFilled, pixels.GetBounds());
        }
    };

    void RegionCacheFrame(benchmark::State& state)
    {
        AppCore core(nullptr, "", nullptr, "BenchInterface");
        core.options->Parse("-NullRender -Width=1024 -Height=768");
        auto kernel = std::make_unique<RenderKernel>(nullptr, 8.0f);
        if (!kernel->Init(&core, nullptr))
        {
            state.SkipWithError("the null display did not open");
            return;
        }
        auto registry = std::make_unique<UI::RegionCacheRegistry>();
        auto* region = new FlatRegion();
        region->SetRect({0, 0, kAreaWidth, kAreaHeight});
        region->CreateCache();
        registry->Update(1.0f);
        const std::vector<Rect> rects = BenchRects(kFrameSets);
        size_t frame = 0;
        double merging = 0, total = 0;
        using Clock = std::chrono::steady_clock;
        for (auto _ : state)
        {
            const Rect* first = rects.data() + (frame++ % kFrameSets) * kRectsPerFrame;
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < kRectsPerFrame; ++i)
                region->InvalidateRect(first[i]);
            const Clock::time_point merged = Clock::now();
            registry->Update(1.0f / 60.0f);
            const Clock::time_point end = Clock::now();
            merging += std::chrono::duration<double>(merged - start).count();
            total += std::chrono::duration<double>(end - start).count();
        }
        state.counters["merge_share"] = total > 0 ? merging / total : 0;
        UI::ReleaseTree(region);
        registry.reset();
        kernel.reset();
    }
    BENCHMARK(RegionCacheFrame)->Unit(benchmark::kMicrosecond);

    // A menu with a caption, three items of varied sizes from a fixed sequence and `branch` menus nested in it.
    void AppendNestedMenu(std::string& text, int level, int depth, int branch, uint32_t& seed)
    {
        auto next = [&seed](int from, int to) {
            seed = seed * 214013u + 2531011u;
            return from + int((seed >> 16) % uint32_t(to - from + 1));
        };
        text += "Node(Menu){Arrange=" + std::to_string(level % 2 ? 3 : 4) +
                ";GroupMode=0;Indent=2,2,2,2;RegionFlags=44063745;Region=0,0," + std::to_string(next(20, 300)) + "," +
                std::to_string(next(20, 300)) + ";Node(Static){Name=\"Menu\";Region=0,0,40,12;RegionFlags=8936449;}";
        for (int i = 0; i < 3; ++i)
            text += "Node(MenuItem){Region=0,0," + std::to_string(next(10, 110)) + "," + std::to_string(next(8, 40)) +
                    ";RegionFlags=44063745;}";
        if (level + 1 < depth)
            for (int b = 0; b < branch; ++b)
                AppendNestedMenu(text, level + 1, depth, branch, seed);
        text += "}";
    }

    void NestedMenusBind(benchmark::State& state)
    {
        PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
        PluginSystem* plugins = PluginSystem::Acquire();
        std::string text = "version 1.00\n";
        uint32_t seed = 1;
        AppendNestedMenu(text, 0, int(state.range(0)), 2, seed);
        ConfigParser parser;
        if (parser.LoadFromMemory(text.data(), text.size(), "bench.dialog") != 0)
        {
            state.SkipWithError("the description did not parse");
            return;
        }
        const ConfigNode* item = parser.GetRoot()->FindChild(PooledString("Node").Handle());
        int32_t width = 0;
        for (auto _ : state)
        {
            UI::Region* tree = UI::LoadRegionTree(*item, false);
            if (!tree)
            {
                state.SkipWithError("the description did not load");
                break;
            }
            tree->BindPartsRecursive();
            width = tree->GetWidth();
            UI::ReleaseTree(tree);
        }
        state.counters["width"] = width;
        state.counters["menus"] = double((1 << state.range(0)) - 1);
        (void)plugins;
    }
    BENCHMARK(NestedMenusBind)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
