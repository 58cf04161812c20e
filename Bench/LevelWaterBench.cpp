// The level's water: cutting outlines into tiles (the sample river, a long winding river of 64 points), and one
// frame's update of a loaded water object (its manager's clock and animation and the material's scroll and fog)
// on the null display. Counters: tiles per second for the cuts.
#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxObject.h"
#include "Game/World/TrxWater.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Trellan;

std::vector<Qov::Vector2> SampleRiver()
{
    return {{0.0f, -300.0f}, {0.0f, 300.0f}, {45.0f, 300.0f}, {45.0f, -300.0f}};
}

// Up one bank of a river 80 m wide winding over 1.6 km and back down the other, wound as the game's outlines are.
std::vector<Qov::Vector2> WindingRiver()
{
    std::vector<Qov::Vector2> points;
    for (int i = 0; i < 32; ++i) {
        const float y = -800.0f + 50.0f * float(i);
        points.emplace_back(200.0f * std::sin(y / 300.0f), y);
    }
    for (int i = 31; i >= 0; --i) {
        const float y = -800.0f + 50.0f * float(i);
        points.emplace_back(200.0f * std::sin(y / 300.0f) + 80.0f, y);
    }
    return points;
}

void CutTiles(benchmark::State& state, const std::vector<Qov::Vector2>& outline)
{
    const WaterTileSettings settings;
    std::vector<WaterTileCut> tiles;
    for (auto _ : state) {
        tiles.clear();
        benchmark::DoNotOptimize(CutWaterTiles(outline, settings, tiles));
        benchmark::ClobberMemory();
    }
    state.counters["tiles"] = double(tiles.size());
    state.counters["tiles/s"] = benchmark::Counter(double(tiles.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WaterCutSampleRiver(benchmark::State& state) { CutTiles(state, SampleRiver()); }
BENCHMARK(BM_WaterCutSampleRiver)->Unit(benchmark::kMicrosecond);

void BM_WaterCutWindingRiver(benchmark::State& state) { CutTiles(state, WindingRiver()); }
BENCHMARK(BM_WaterCutWindingRiver)->Unit(benchmark::kMicrosecond);

constexpr const char* kWaterNode = R"(version 1.0
Node(water)
{
    WaterManager(WaterManagerGeneric)
    {
        DetailAnim { animSize = 32, 32; animSampleRate = 5; animPeriod = 4; animWorldSize = 120; }
        WaterMaterial { materialName = "Bench.m.bridgeWater"; }
    }
    WaterGeometry { Polygon = 0.0, -300.0, 0.0, 300.0, 45.0, 300.0, 45.0, -300.0; }
}
)";

void BM_WaterFrameUpdate(benchmark::State& state)
{
    Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
    HeadlessMeshKernel meshes;
    ApplicationServices application;
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    registry.Unload();
    Qov::ConfigParser definitions;
    const char* types = "version 1.0\nType(water) { RTType = water; }\n";
    definitions.LoadFromMemory(types, std::strlen(types), "bench");
    registry.AddDefinitions(*definitions.GetRoot());
    TrxObject::SetApplication(&application);
    auto* water = dynamic_cast<TrxWater*>(registry.CreateObject("water"));
    Qov::ConfigParser parser;
    parser.LoadFromMemory(kWaterNode, std::strlen(kWaterNode), "bench");
    if (!water || !meshes.IsReady() || !water->Load(*parser.GetRoot()->GetChild(0))) {
        state.SkipWithError("the water does not load");
    } else {
        for (auto _ : state)
            water->Update(0.02f);
    }
    if (water)
        water->Release();
    registry.Unload();
    TrxObject::SetApplication(nullptr);
}
BENCHMARK(BM_WaterFrameUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
