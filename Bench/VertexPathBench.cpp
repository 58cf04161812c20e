// Run under a virtual X server:
//   xvfb-run -a -s "-screen 0 1280x1024x24" BenchVertexPath --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Upload/DynamicRing against Upload/StaticForced: bytes a second into the "ARB" manager's dynamic ring and into a
// static buffer object filled again every time, on Mesa; SizeClasses/Churn against RuntimeHeap/Churn: blocks
// allocated and freed a second by the "NVidiaExcal" allocator (on the scripted driver) and by malloc.
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/ExVertexBufferManagerOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/ScriptedGLDriver.h"
#include "Qov/RenderSystem/VertexBufferManager.h"
#include "Qov/RenderSystem/VertexType.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
    // One display for the whole run; null when GL cannot open here.
    Qov::DisplayOpenGL* MesaDisplay()
    {
        static Qov::AppCore core(nullptr, "", nullptr, "BenchVertexPath");
        static Qov::DisplayOpenGL* display = [] {
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            core.options->Parse(Qov::Options::kDefaultOptions);
            core.options->Parse(" -Windowed -Width=64 -Height=64 -HideWindow");
            auto* d = new Qov::DisplayOpenGL();
            if (!d->Initialise(&core) || !d->Open(core.options) || d->GetVertexBufferManagerName() != "ARB")
            {
                d->Release();
                return static_cast<Qov::DisplayOpenGL*>(nullptr);
            }
            return d;
        }();
        return display;
    }

    // Vertices of layout "PCNT" (36 bytes) per upload.
    void Upload(benchmark::State& state, bool dynamic)
    {
        Qov::DisplayOpenGL* d = MesaDisplay();
        if (!d)
        {
            state.SkipWithError("no OpenGL display with buffer objects");
            return;
        }
        const uint32_t count = static_cast<uint32_t>(state.range(0));
        Qov::VertexType* type = d->GetVertexType(19);
        std::vector<uint8_t> vertices(size_t(count) * type->GetStride(0), 1);
        Qov::VertexBufferManager* manager = d->GetVertexBufferManager();
        Qov::StaticVertexBuffer* buffer = dynamic ? nullptr : d->AllocateVertexBuffer(count, type->GetStride(0));
        int out = 0;
        for (auto _ : state)
        {
            bool ok = dynamic ? manager->SetDynamicVertices(type, vertices.data(), count, out, true)
                              : manager->SetVertices(type, buffer, vertices.data(), count, true, out, true);
            benchmark::DoNotOptimize(ok);
        }
        // Whatever the driver queued is part of the cost.
        Qov::GL::glFinish();
        if (buffer)
            d->FreeVertexBuffer(&buffer);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(vertices.size()));
    }

    void Upload_DynamicRing(benchmark::State& state) { Upload(state, true); }
    void Upload_StaticForced(benchmark::State& state) { Upload(state, false); }
    BENCHMARK(Upload_DynamicRing)->Arg(64)->Arg(1024)->Arg(16384);
    BENCHMARK(Upload_StaticForced)->Arg(64)->Arg(1024)->Arg(16384);

    // The allocator of a size-class manager made on the scripted driver (no GL work in Allocate and Free).
    struct ScriptedAllocator
    {
        Qov::ScriptedGLDriver driver;
        Qov::AppCore core{nullptr, "", nullptr, "BenchVertexPath"};
        Qov::DisplayOpenGL* display = nullptr;
        Qov::ExVertexBufferManagerOpenGL* manager = nullptr;

        ScriptedAllocator()
        {
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            core.options->Parse(Qov::Options::kDefaultOptions);
            core.options->Parse(" -Windowed -Width=64 -Height=48 -HideWindow -noHwTnL");
            driver.extensions += " GL_NV_vertex_array_range GL_NV_fence";
            display = new Qov::DisplayOpenGL(driver);
            Qov::Options options;
            options.Parse(" -MaxAGP=64");
            manager = new Qov::ExVertexBufferManagerOpenGL();
            if (!display->Initialise(&core) || !display->Open(core.options) || !manager->Initialise(display, &options))
            {
                manager->PluginInstance::Release();
                manager = nullptr;
            }
        }

        ~ScriptedAllocator()
        {
            if (manager)
                manager->PluginInstance::Release();
            display->Release();
        }
    };

    constexpr size_t kLiveBlocks = 256;

    // Sizes from 100 bytes to 64 KB, drawn from a fixed sequence.
    uint32_t BlockSize(size_t step) { return 100u + uint32_t((step * 2654435761u) % 65437u); }

    template <typename Allocate, typename Release>
    void Churn(benchmark::State& state, Allocate allocate, Release release)
    {
        std::vector<void*> live(kLiveBlocks, nullptr);
        size_t step = 0;
        for (auto _ : state)
        {
            size_t slot = (step * 97) % kLiveBlocks;
            if (live[slot])
                release(live[slot]);
            live[slot] = allocate(BlockSize(step));
            benchmark::DoNotOptimize(live[slot]);
            ++step;
        }
        for (void* p : live)
            if (p)
                release(p);
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    }

    void SizeClasses_Churn(benchmark::State& state)
    {
        ScriptedAllocator a;
        if (!a.manager)
        {
            state.SkipWithError("the size-class manager did not start");
            return;
        }
        Churn(
            state, [&a](uint32_t size) -> void* { return a.manager->Allocate(size); },
            [&a](void* p) { a.manager->Free(static_cast<Qov::AllocatorBlock*>(p), true); });
    }

    void RuntimeHeap_Churn(benchmark::State& state)
    {
        Churn(
            state, [](uint32_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
    }

    BENCHMARK(SizeClasses_Churn);
    BENCHMARK(RuntimeHeap_Churn);
}

BENCHMARK_MAIN();
