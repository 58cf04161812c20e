// Solver steps per second on generated truss bridges of about 100, 1,000 and 10,000 links, with game-like
// materials (cycles 15: two sweeps per step) and all-sweeps materials (cycles 0), the scalar relaxation
// against the SSE one in the same run. Reported as link updates per second and as the multiple of real time
// (one step stands for 20 ms).
#include <benchmark/benchmark.h>

#include "Game/Sim/BridgeGenerator.h"
#include "Game/Sim/LandMap.h"
#include "Game/Sim/Sim.h"

namespace {

using namespace Trellan;

class BenchPrototypes : public SimPrototypeSource {
public:
    int cycles = 0;
    bool FindLinkMaterials(int simType, SimLinkMaterials& out) override
    {
        // Unbreakable, so that every step of a run does the same work.
        MaterialRow row = {0.3f, -1.0e6f, 1.0e6f, simType >= 20 ? 0 : cycles, 0.1f, 40.0f};
        if (simType == 4)
            row.compressionLimit = 0.0f;
        out = {row, row, row};
        return true;
    }
    bool FindVehicleDefinition(int, SimVehicleSource&) override { return false; }
};

class BenchLink : public SimGameLink {
public:
    LandMap land;
    bool IntersectLandscape(SimVec3 from, SimVec3 to, SimVec3& hit, SimVec3& normal, float& fraction) override
    {
        return land.IntersectSegment(from, to, hit, normal, fraction);
    }
};

int BaysFor(int links) { return links <= 100 ? 8 : links <= 1000 ? 80 : 800; }

void SolverSteps(benchmark::State& state)
{
    const int links = static_cast<int>(state.range(0));
    const int cycles = static_cast<int>(state.range(1));
    const bool vector = state.range(2) != 0;
    static BenchPrototypes prototypes;
    static BenchLink link;
    prototypes.cycles = cycles;
    if (!Sim_Init(&prototypes)) {
        state.SkipWithError("material table");
        return;
    }
    Sim_SetGameLink(&link);
    g_Sim.vectorProcessor = vector ? 1 : 0;
    Test::GeneratedBridge bridge;
    bridge.deckZ = 30.0f;  // above the flat ground
    Test::GenerateBridge(bridge, BaysFor(links));
    SimLevelSetup setup;
    setup.waterLevel = -100.0f;
    setup.wind = 2.0f;
    Sim_ReadLevelSetup(setup);
    Sim_Setup(bridge.design);
    for (int i = 0; i < 50; ++i)
        Sim_Step();
    for (auto _ : state)
        Sim_Step();
    const double steps = static_cast<double>(state.iterations());
    state.counters["links"] = g_Sim.linkCount;
    state.counters["link_updates_per_s"] =
        benchmark::Counter(steps * g_Sim.linkCount, benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(steps * 0.02, benchmark::Counter::kIsRate);
    state.SetLabel(vector ? "sse" : "scalar");
}

// The structure keeps settling, so the cost of a step drifts; both forms therefore run the same window of
// steps after the same warm-up.
void RegisterAll()
{
    for (int links : {100, 1000, 10000}) {
        for (int cycles : {15, 0}) {
            for (int sse : {0, 1}) {
                benchmark::RegisterBenchmark("SolverSteps", SolverSteps)
                    ->ArgNames({"links", "cycles", "sse"})
                    ->Args({links, cycles, sse})
                    ->Iterations(links <= 100 ? 20000 : links <= 1000 ? 2000 : 250)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
