// Compare with: BenchMemory --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// The ratio of interest is Allocator/Mixed against RuntimeHeap/Mixed at the same thread count.
#include "Qov/KernelStandard/Memory/Memory.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Text/StringPool.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
    // A fixed mix of engine-like requests: mostly small nodes and strings, some mid-sized blocks, a few large ones.
    std::vector<std::uint32_t> MakeSizes(std::uint32_t seed)
    {
        std::vector<std::uint32_t> sizes(4096);
        for (std::uint32_t& size : sizes)
        {
            seed = seed * 1664525u + 1013904223u;
            const std::uint32_t pick = (seed >> 24) % 100;
            const std::uint32_t r = seed >> 8;
            size = pick < 70 ? 8 + r % 57 : pick < 95 ? 64 + r % 449 : pick < 99 ? 512 + r % 501 : 1013 + r % 3000;
        }
        return sizes;
    }

    constexpr std::size_t kLiveSlots = 256;

    // Each step frees one live block and allocates a new one in its place, touching the first bytes as a user would.
    template <typename Allocate, typename Release>
    void MixedWorkload(benchmark::State& state, Allocate allocate, Release release)
    {
        const std::vector<std::uint32_t> sizes = MakeSizes(777u + static_cast<std::uint32_t>(state.thread_index()));
        std::vector<void*> live(kLiveSlots, nullptr);
        std::size_t step = 0;
        for (auto _ : state)
        {
            const std::size_t slot = (step * 97) % kLiveSlots;
            release(live[slot]);
            void* p = allocate(sizes[step % sizes.size()]);
            *static_cast<volatile char*>(p) = 1;
            live[slot] = p;
            ++step;
        }
        for (void* p : live)
            release(p);
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }

    void Allocator_Mixed(benchmark::State& state)
    {
        MixedWorkload(
            state, [](std::size_t n) { return Qov::MemoryAllocator::Allocate(n); },
            [](void* p) { Qov::MemoryAllocator::Release(p); });
    }

    void RuntimeHeap_Mixed(benchmark::State& state)
    {
        MixedWorkload(
            state, [](std::size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
    }

    BENCHMARK(Allocator_Mixed)->Threads(1)->Threads(4)->UseRealTime();
    BENCHMARK(RuntimeHeap_Mixed)->Threads(1)->Threads(4)->UseRealTime();

    // Names as the engine makes them: a few folders and extensions, the distinguishing part near the end.
    std::vector<std::string> MakeNames(std::size_t count)
    {
        static const char* const kPatterns[] = {"Textures/Terrain/grass_%04zu.tga", "Objects/Bridge/beam%zu.object.txt",
                                                "Sounds/Sim/creak%zu.wav", "OnEvent%zu", "Levels/Pack2/level%03zu"};
        std::vector<std::string> names;
        names.reserve(count);
        char text[96];
        for (std::size_t i = 0; i < count; ++i)
        {
            std::snprintf(text, sizeof text, kPatterns[i % 5], i);
            names.emplace_back(text);
        }
        return names;
    }

    // Names that differ only more than 11 characters before their end, which the pool's hash value does not see;
    // the table places them by the whole text, so they do not share one chain.
    std::vector<std::string> MakeSharedSuffixNames(std::size_t count)
    {
        std::vector<std::string> names;
        names.reserve(count);
        char text[96];
        for (std::size_t i = 0; i < count; ++i)
        {
            std::snprintf(text, sizeof text, "Objects/part_%04zu_bridge.object.txt", i);
            names.emplace_back(text);
        }
        return names;
    }

    // Interning names that are already in the pool, as every keyed lookup of the engine does.
    void InternExisting(benchmark::State& state, const std::vector<std::string>& names)
    {
        std::vector<Qov::PooledString> held;
        for (const std::string& name : names)
            held.emplace_back(name.c_str());
        std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919u % names.size();
        for (auto _ : state)
        {
            Qov::PooledString s(names[i].c_str());
            benchmark::DoNotOptimize(s.Handle());
            i = (i + 1) % names.size();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }

    void StringPool_InternExisting(benchmark::State& state)
    {
        static const std::vector<std::string> names = MakeNames(static_cast<std::size_t>(state.range(0)));
        InternExisting(state, names);
    }
    BENCHMARK(StringPool_InternExisting)->Arg(2000)->Threads(1)->Threads(4)->UseRealTime();

    void StringPool_InternExistingSharedSuffix(benchmark::State& state)
    {
        static const std::vector<std::string> names = MakeSharedSuffixNames(static_cast<std::size_t>(state.range(0)));
        InternExisting(state, names);
    }
    BENCHMARK(StringPool_InternExistingSharedSuffix)->Arg(200);

    // Reference: the same lookups through the runtime heap's allocator and a standard hash set, one lock.
    void Reference_UnorderedSetLookup(benchmark::State& state)
    {
        static const std::vector<std::string> names = MakeNames(static_cast<std::size_t>(state.range(0)));
        static std::mutex lock;
        static const std::unordered_set<std::string> set(names.begin(), names.end());
        std::size_t i = 0;
        for (auto _ : state)
        {
            std::lock_guard<std::mutex> guard(lock);
            benchmark::DoNotOptimize(&*set.find(std::string(names[i])));
            i = (i + 1) % names.size();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }
    BENCHMARK(Reference_UnorderedSetLookup)->Arg(2000);

    // A sole holder's small edit, done in place.
    void StringPool_AppendAndErase(benchmark::State& state)
    {
        Qov::PooledString s("Textures/grass");
        for (auto _ : state)
        {
            s.Insert(".tex", s.Length());
            s.Erase(s.Length() - 4, 4);
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
    }
    BENCHMARK(StringPool_AppendAndErase);

    // Interning texts the pool has not seen: a new entry each time, so the chains grow through
    // the run (last, so the other measurements see a pool of ordinary size).
    void StringPool_InternNew(benchmark::State& state)
    {
        char text[64];
        std::uint64_t i = 0;
        for (auto _ : state)
        {
            std::snprintf(text, sizeof text, "Unique/name_%llu.tga", static_cast<unsigned long long>(i++));
            Qov::PooledString s(text);
            benchmark::DoNotOptimize(s.Handle());
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }
    BENCHMARK(StringPool_InternNew)->Iterations(20000);

    // Many distinct texts at once, as a large configuration file's keys: each interned once and held. With a table
    // of fixed size the time per text grows with the texts already there; with a growing table it stays flat.
    void StringPool_InternManyDistinct(benchmark::State& state)
    {
        static int run = 0;
        const std::size_t count = static_cast<std::size_t>(state.range(0));
        char text[80];
        for (auto _ : state)
        {
            std::vector<Qov::PooledString> held;
            held.reserve(count);
            ++run;
            for (std::size_t i = 0; i < count; ++i)
            {
                std::snprintf(text, sizeof text, "Section%d/Key_%zu_value", run, i);
                held.emplace_back(text);
            }
            benchmark::DoNotOptimize(held.data());
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    }
    BENCHMARK(StringPool_InternManyDistinct)->Arg(20000)->Arg(160000)->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
