// Resources loaded per second: 64 x 64 TGA bitmaps through a database, loaded synchronously by Lock, and in the
// background by the loader thread with the main thread running the resource update.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    // Used for the files written, the names asked for and the items counted, so the three can't
    // drift apart.
    constexpr int kImages = 256;

    // A folder "bench" of kImages TGA files under a fresh temporary root, removed at exit.
    const std::string& Root()
    {
        static const std::string root = [] {
            // mkdtemp changes its argument in place and needs a terminating zero, hence the copy
            // into a vector with one appended.
            std::string pattern = (std::filesystem::temp_directory_path() / "qovbench-XXXXXX").string();
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back(0);
            std::string path = mkdtemp(buffer.data()) ? buffer.data() : "/tmp";
            std::filesystem::create_directories(path + "/bench");
            // An 18-byte header. Bytes 12 and 14 are the low bytes of width and height, byte 16
            // the bits per pixel, so 64 x 64 at 32 bits must be followed by 64 * 64 * 4 = 16,384
            // bytes. Another image size means changing both places.
            std::string header(18, '\0');
            header[2] = 2;
            header[12] = 64, header[14] = 64, header[16] = 32, header[17] = 0x28;
            for (int i = 0; i < kImages; ++i)
            {
                std::ofstream out(path + "/bench/img" + std::to_string(i) + ".tga", std::ios::binary);
                // Each image is filled with its own byte value. With 256 images the values 0 to
                // 255 are each used once; more images would begin to repeat them.
                out << header << std::string(64 * 64 * 4, char(i));
            }
            std::atexit([] { std::filesystem::remove_all(Root()); });
            return path;
        }();
        return root;
    }

    void StartPlugins()
    {
        // The static makes the first benchmark acquire the plugin system and later ones reuse it.
        // The registration list is set before Acquire.
        static Qov::PluginSystem* plugins = [] {
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            return Qov::PluginSystem::Acquire();
        }();
        (void)plugins;
    }

    void Run(benchmark::State& state, bool background)
    {
        StartPlugins();
        const std::string& root = Root();
        std::vector<std::string> names;
        for (int i = 0; i < kImages; ++i)
            names.push_back("img" + std::to_string(i) + ".tga");
        // Each pass builds a new resource system and database, so no image is still loaded from
        // the pass before. That setup and the teardown are part of the time.
        for (auto _ : state)
        {
            // Declared before the system, so the options outlive the system that was given their
            // address.
            Qov::Options options;
            options.Parse(background ? "ResourceCaching=on" : "ResourceCaching=off");
            Qov::ResourceSystem system;
            system.Init(&options);
            system.SetYieldToLoader(false);
            auto* database = new Qov::ResourceDatabase("bench", root.c_str());
            std::vector<Qov::Resource*> list;
            for (const std::string& name : names)
                list.push_back(database->Get(name.c_str()));
            if (background)
            {
                // The main thread keeps running frames until every load has completed.
                for (;;)
                {
                    system.Update(0.016f);
                    // Becomes true only in a pass that finds all images Available. After the first
                    // unfinished one the && skips the remaining state checks, which keeps the
                    // polling cheap.
                    bool done = true;
                    for (Qov::Resource* r : list)
                        done = done && r->GetState() == Qov::ResourceState::Available;
                    if (done)
                        break;
                }
            }
            else
            {
                for (Qov::Resource* r : list)
                {
                    if (r->Lock() != Qov::RES_OK)
                        state.SkipWithError("a load failed");
                    r->Unlock();
                }
            }
            // Gives back the use that each Get handed out, before the database is deleted; the
            // system itself goes last, at the end of the pass.
            for (Qov::Resource* r : list)
                Qov::ReleaseResourceUse(r);
            delete database;
        }
        state.SetItemsProcessed(state.iterations() * kImages);
    }

    void BM_ResourcesSynchronous(benchmark::State& state) { Run(state, false); }
    void BM_ResourcesBackground(benchmark::State& state) { Run(state, true); }
}

// Wall-clock time, because the background loads run on another thread whose work the main thread's
// CPU time would leave out. The synchronous case uses the same clock so that the two can be
// compared.
BENCHMARK(BM_ResourcesSynchronous)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResourcesBackground)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
