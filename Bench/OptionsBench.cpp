// Run: BenchOptions --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Options/Parse/N reads N distinct "-NameK=K" lines; time per option should stay flat as N grows (an index
// beside the list), not grow with N (a walk of the list for every new name).
#include "Qov/KernelStandard/Run/Options.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
    std::string ManyOptions(int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "-Option" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        return text;
    }

    void Parse(benchmark::State& state)
    {
        const std::string text = ManyOptions(int(state.range(0)));
        for (auto _ : state)
        {
            Qov::Options options;
            options.Parse(text.c_str());
            benchmark::DoNotOptimize(options.GetCount());
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }
    BENCHMARK(Parse)->Name("Options/Parse")->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
