// Compare with: BenchFixedPool --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// The ratios of interest are FixedPool/Churn against Allocator/Churn and RuntimeHeap/Churn at the same thread count.
#include "Qov/KernelStandard/Memory/FixedPool.h"
#include "Qov/KernelStandard/Memory/Memory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
    constexpr std::size_t kObjectSize = 48;  // about a configuration node
    constexpr std::size_t kLiveSlots = 512;

    Qov::FixedPool& SharedPool()
    {
        static Qov::FixedPool pool(kObjectSize, 256, 8);
        return pool;
    }

    // Each step frees one live object and allocates another in its place, touching it as a user would.
    template <typename Allocate, typename Release>
    void Churn(benchmark::State& state, Allocate allocate, Release release)
    {
        std::vector<void*> live(kLiveSlots, nullptr);
        std::size_t step = 0;
        for (auto _ : state)
        {
            const std::size_t slot = (step * 97) % kLiveSlots;
            release(live[slot]);
            void* p = allocate();
            *static_cast<volatile char*>(p) = 1;
            live[slot] = p;
            ++step;
        }
        for (void* p : live)
            release(p);
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }

    void FixedPool_Churn(benchmark::State& state)
    {
        Churn(
            state, [] { return SharedPool().Allocate(); }, [](void* p) { SharedPool().Free(p); });
    }

    void Allocator_Churn(benchmark::State& state)
    {
        Churn(
            state, [] { return Qov::MemoryAllocator::Allocate(kObjectSize); },
            [](void* p) { Qov::MemoryAllocator::Release(p); });
    }

    void RuntimeHeap_Churn(benchmark::State& state)
    {
        Churn(
            state, [] { return std::malloc(kObjectSize); }, [](void* p) { std::free(p); });
    }
}

BENCHMARK(FixedPool_Churn)->Threads(1)->Threads(4);
BENCHMARK(Allocator_Churn)->Threads(1)->Threads(4);
BENCHMARK(RuntimeHeap_Churn)->Threads(1)->Threads(4);
BENCHMARK_MAIN();
