// Loading the sample level Crossing, whole and without its "Scene" section: the difference is what the
// scenery costs a level load (its prototypes are made once; the copies, their meshes and paths every time).
// Counters: scene objects per second of loading.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace Trellan;

// Needs no overrides, as the level load gets by on the base class's own answers. The same host
// serves the prototype registry and each Level built below.
class BenchHost : public ApplicationServices {};

struct SceneryWorld {
    SceneryWorld()
    {
        data = QovTest::BesideProgram(QOV_BENCH_DATA);
        Qov::File::SetSubst("Data", data.c_str(), false);
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        meshes = std::make_unique<HeadlessMeshKernel>();
        GetObjectPrototypeRegistry().Load(&host);
        std::ifstream in(data + "Levels/Samples/Crossing.level");
        std::stringstream text;
        text << in.rdbuf();
        whole = text.str();
        // Both markers begin with a newline, so the cut ends just before the one ahead of "Scene"
        // and resumes at the one ahead of "Points", leaving the join well formed. If either marker
        // is not found, bare stays empty and LoadLevel reports an error instead of timing the
        // wrong text.
        const size_t scene = whole.find("\nScene\n"), points = whole.find("\nPoints\n");
        if (scene != std::string::npos && points != std::string::npos)
            bare = whole.substr(0, scene) + whole.substr(points);
    }
    ~SceneryWorld()
    {
        // Runs in the destructor body because host and meshes, being members, are still alive here
        // and are destroyed only afterwards.
        GetObjectPrototypeRegistry().Unload();
        for (const std::string& path : written)
            std::remove(path.c_str());
    }
    // The process id in the name keeps two runs at once from overwriting each other's file. The
    // unnamed stream closes at the end of its statement, so the text is written out before the
    // path is returned for loading.
    std::string Write(const char* name, const std::string& text)
    {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  (std::string(name) + "-" + std::to_string(::getpid()) + ".level"))
                                     .string();
        std::ofstream(path) << text;
        written.push_back(path);
        return path;
    }

    BenchHost host;
    std::string data, whole, bare;
    std::unique_ptr<HeadlessMeshKernel> meshes;
    std::vector<std::string> written;
};

SceneryWorld& World()
{
    // Built on the first call, which LoadLevel makes before its timed loop, so prototype loading
    // stays out of the measurement. Both benchmarks then share it.
    static SceneryWorld world;
    return world;
}

void LoadLevel(benchmark::State& state, bool withScenery)
{
    SceneryWorld& world = World();
    if (!world.meshes->IsReady() || world.bare.empty())
    {
        state.SkipWithError("no null display or no sample level");
        return;
    }
    const std::string path =
        world.Write(withScenery ? "BenchScenery" : "BenchBare", withScenery ? world.whole : world.bare);
    int64_t objects = 0;
    for (auto _ : state)
    {
        // Declared inside the loop, so each iteration loads into a fresh level and its destruction
        // is timed too.
        Level level(&world.host);
        if (!level.LoadFile(path.c_str(), "Samples", "Crossing"))
        {
            state.SkipWithError("the level does not load");
            return;
        }
        objects += level.sceneObjects.Count();
        benchmark::DoNotOptimize(level.sceneObjects.Count());
    }
    // kIsRate divides the total by the elapsed time: 3 loads of 40 objects in half a second would
    // show 240.
    state.counters["sceneObjects/s"] = benchmark::Counter(double(objects), benchmark::Counter::kIsRate);
}

void BM_LoadCrossingWithScenery(benchmark::State& state) { LoadLevel(state, true); }
void BM_LoadCrossingWithoutScenery(benchmark::State& state) { LoadLevel(state, false); }

BENCHMARK(BM_LoadCrossingWithScenery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCrossingWithoutScenery)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
