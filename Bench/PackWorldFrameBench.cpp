// What a frame of each pack's first level costs with its world, at 1024 x 768 on the OpenGL display: the level
// loads into the game's render set-up (the kernel, the main viewport, the sky's viewport, the reflection camera
// and the haze cache, made as the game makes them), the camera at the level's home place, the effects as a player
// has them by default. Each frame runs the level's update and the kernel's, then reads one pixel back, so the time
// includes the drawing.
//
// The benchmark's time is the full frame. Its counters, medians of frames with the part on and off in turn:
//   frame_ms     the full frame;      void_ms   the same frame with the world off (sky, ground, water, grass,
//   ratio        frame_ms / void_ms;             haze and scenery hidden, no reflection): the run's baseline;
//   frame_cpu_ms, void_cpu_ms: the processor time of the same frames, the display's drawing threads with it;
//   sky_ms, ground_ms, sheets_ms (the ground's water sheets), scenery_ms, grass_ms, water_ms, reflection_ms,
//   haze_ms:     the processor time the frame
//                saves when that part alone is off (the reflection: its pass; water_ms: the surface, its pass
//                with it), processor time because a busy machine shifts wall times by more than a part costs;
//   draws        the full frame's draw calls;   void_draws  the void frame's.
// The shares are differences of medians on a shared machine: read them as where the time goes, not to the
// millisecond. There is no interface layer in this set-up; the bridge is whatever the level's design root holds.
#include "Commands.h"
#include "HeadlessHost.h"

#include "Game/Level/Level.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Sim/Sim.h"
#include "Game/Objects/TrxHazeObject.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Objects/TrxTerrainObject.h"
#include "Game/Render/BridgeMaterial.h"
#include "Game/Render/GrassManager.h"
#include "Game/Render/GrassMaterial.h"
#include "Game/Render/GrassObject.h"
#include "Game/Render/GrassWind.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/World/TrxHeightMap.h"
#include "Game/World/TrxWater.h"
#include "Qov/Platform/HeapTuning.h"
#include "Qov/RenderSystem/Display.h"

#include "Qov/KernelStandard/BuildPaths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

// qovtool's messages, which its render set-up prints through, without the rest of the tool.
namespace QovTool {
std::string Printable(const char* text) { return text ? text : ""; }
int Fail(const char* file, const char* what)
{
    std::fprintf(stderr, "BenchPackWorldFrame: %s: %s\n", file, what ? what : "failed");
    return 1;
}
std::string RealDataPaths(const std::string& text, const std::string&) { return text; }
} // namespace QovTool

namespace {

using namespace Trellan;

enum Part { kSky, kGround, kSheets, kScenery, kGrass, kWater, kReflection, kHaze, kPartCount };
constexpr const char* kPartNames[kPartCount] = {"sky_ms",   "ground_ms", "sheets_ms",     "scenery_ms",
                                                "grass_ms", "water_ms",  "reflection_ms", "haze_ms"};
constexpr float kStep = 0.02f;
constexpr int kSampleFrames = 9;
constexpr int kSettleFrames = 2;

// The nodes of one part of the world under a root: the first node on each path whose class belongs to it.
void Collect(Qov::Particle* node, Part part, std::vector<Qov::Particle*>& out)
{
    if (!node)
        return;
    bool match = false;
    switch (part)
    {
    case kGround:
    case kSheets:
        // The height map's chunks are the ground; its water sheets over the whole area are a part of their own.
        if (auto* map = dynamic_cast<TrxHeightMap*>(node))
        {
            for (int i = 0; i < (part == kGround ? TrxHeightMap::kChunkCount : TrxHeightMap::kSheetCount); ++i)
                if (Qov::Particle* piece = part == kGround ? map->GetChunk(i) : map->GetSheet(i))
                    out.push_back(piece);
            return;
        }
        match = part == kGround && dynamic_cast<TrxTerrainObject*>(node);
        break;
    case kWater:
        match = dynamic_cast<TrxWater*>(node);
        break;
    case kHaze:
        match = dynamic_cast<TrxHazeObject*>(node);
        break;
    case kGrass:
        match = dynamic_cast<GrassObject*>(node);
        break;
    case kScenery:
        // Plain scenery objects: trees, rocks, buildings. Points, links and decks are the bridge's.
        match = typeid(*node) == typeid(TrxSceneObject);
        break;
    default:
        break;
    }
    if (match)
    {
        out.push_back(node);
        return;
    }
    for (Qov::Particle* child : node->GetChildren())
        Collect(child, part, out);
}

class WorldFrame {
public:
    WorldFrame(QovTool::HeadlessHost& host, Level& level) : m_host(host), m_level(level)
    {
        m_reflectionDefault = host.reflectionSetting;
        for (int p = 0; p < kPartCount; ++p)
            Collect(level.commonRoot, Part(p), m_nodes[p]);
    }

    // Turns one part of the world on or off.
    void Show(Part part, bool on)
    {
        if (part == kSky)
        {
            if (m_level.sky)
                m_level.sky->SetEnabled(on);
        }
        else if (part == kReflection)
            m_host.SetReflection(on && m_reflectionDefault);
        else
        {
            for (Qov::Particle* node : m_nodes[part])
                node->SetVisible(on);
            if (part == kWater)
                Show(kReflection, on);
        }
    }
    void ShowAll(bool on)
    {
        for (int p = 0; p < kPartCount; ++p)
            Show(Part(p), on);
    }

    // One frame as the game runs it; the pixel read waits for the drawing.
    void Frame()
    {
        m_host.UpdateLevel(m_level, kStep);
        m_host.GetGameKernel()->Update(kStep);
        uint32_t pixel = 0;
        m_host.GetGameKernel()->GetDisplay()->ReadPixels(Qov::DisplayRect{0, 0, 1, 1}, &pixel);
        benchmark::DoNotOptimize(pixel);
    }

    // A frame's time: its wall time, or the processor time of every thread of the process (the display's
    // drawing threads with it), which a busy machine disturbs much less.
    struct Times
    {
        double wall, cpu;
    };
    Times TimedFrame()
    {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = ProcessMilliseconds();
        Frame();
        return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                ProcessMilliseconds() - cpu};
    }
    static double ProcessMilliseconds()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
    }

    // Frames with the switch on and off in turn, so that a machine whose load drifts weighs on both alike: the
    // medians of both. Each is timed after frames that settle the change: a scene whose bounds changed redraws
    // the water's reflection in its next frame, which is no part of the switch's cost.
    template <class Switch>
    std::pair<Times, Times> OnOff(Switch&& turn)
    {
        std::array<double, kSampleFrames> onWall{}, offWall{}, onCpu{}, offCpu{};
        for (int i = 0; i < kSampleFrames; ++i)
        {
            turn(false);
            Settle();
            const Times off = TimedFrame();
            turn(true);
            Settle();
            const Times on = TimedFrame();
            offWall[i] = off.wall;
            offCpu[i] = off.cpu;
            onWall[i] = on.wall;
            onCpu[i] = on.cpu;
        }
        return {{Median(onWall), Median(onCpu)}, {Median(offWall), Median(offCpu)}};
    }

    void Settle()
    {
        for (int i = 0; i < kSettleFrames; ++i)
            Frame();
    }

    static double Median(std::array<double, kSampleFrames> times)
    {
        std::nth_element(times.begin(), times.begin() + kSampleFrames / 2, times.end());
        return times[kSampleFrames / 2];
    }

    double Draws() const
    {
        const Qov::FrameStatistics& s = m_host.GetGameKernel()->GetDisplay()->GetFrameStatistics();
        return double(s.staticDraws + s.dynamicDraws + s.mixedDraws);
    }

private:
    QovTool::HeadlessHost& m_host;
    Level& m_level;
    bool m_reflectionDefault = false;
    std::array<std::vector<Qov::Particle*>, kPartCount> m_nodes;
};

// The game's render set-up on the OpenGL display, made once for the run; the levels come and go in it.
struct Session {
    Session()
    {
        // As the game's start-up does.
        Qov::Platform::KeepFreedMemoryInHeap();
        std::string folder;
        if (!QovTool::DataFolderOf(QovTest::BesideProgram(QOV_BENCH_DATA).c_str(), folder))
            return;
        host.OpenDataDatabase(folder);
        std::string why;
        if (!host.StartRenderKernel() ||
            !host.StartGameRender(" -Render=OpenGL -Windowed -Width=1024 -Height=768", 0, why) ||
            !host.GetGameKernel()->GetDisplay())
            return;
        GetObjectPrototypeRegistry().Load(&host);
        if (!Sim_Init(&prototypes))
            return;
        // The same level gives the same frame: its grass is placed with a fixed seed rather than the clock.
        GrassManager::SetFixedSeed(true, 1);
        BridgeBaseMaterial::SetApplication(&host);
        GrassMaterial::SetApplication(&host);
        GrassObject::SetApplication(&host);
        if (const char* folder = std::getenv("QOV_BENCH_FRAME_DIR"); folder && *folder)
            g_grassWind = 0;
        ok = true;
    }
    ~Session()
    {
        BridgeBaseMaterial::SetApplication(nullptr);
        GrassMaterial::SetApplication(nullptr);
        GrassObject::SetApplication(nullptr);
        Sim_Shutdown();
        GetObjectPrototypeRegistry().Unload();
    }
    QovTool::HeadlessHost host;
    LevelPrototypeSource prototypes;
    bool ok = false;
};

Session& TheSession()
{
    static Session session;
    return session;
}

void BM_PackWorldFrame(benchmark::State& state, const char* pack)
{
    Session& session = TheSession();
    QovTool::HeadlessHost& host = session.host;
    if (!session.ok)
    {
        state.SkipWithError("no OpenGL display or no data");
        return;
    }
    Level level(&host);
    if (!level.Load("", pack, (std::string(pack) + "1").c_str()))
    {
        state.SkipWithError(level.GetLastError().c_str());
        return;
    }
    host.SetCurrentLevel(&level);
    Sim_SetGameLink(level.GetSimGameLink());
    level.Activate();
    host.PlaceMainCamera(level.cameraRig.homePosition, level.cameraRig.homeFocus);
    host.SettleLighting();
    WorldFrame frame(host, level);

    for (auto _ : state)
        frame.Frame();
    if (const char* folder = std::getenv("QOV_BENCH_FRAME_DIR"); folder && *folder)
    {
        const std::string path = std::string(folder) + "/" + pack + "1.tga";
        host.GetGameKernel()->RenderPreview(path.c_str(), 1024, 768);
        if (!host.GetGameKernel()->WasPreviewSaved())
            std::fprintf(stderr, "BenchPackWorldFrame: %s was not written\n", path.c_str());
    }

    const double draws = frame.Draws();
    for (int p = 0; p < kPartCount; ++p)
    {
        const auto [on, off] = frame.OnOff([&](bool show) { frame.Show(Part(p), show); });
        state.counters[kPartNames[p]] = on.cpu - off.cpu;
    }
    frame.ShowAll(false);
    frame.Frame();
    state.counters["void_draws"] = frame.Draws();
    const auto [full, empty] = frame.OnOff([&](bool show) { frame.ShowAll(show); });
    state.counters["frame_ms"] = full.wall;
    state.counters["void_ms"] = empty.wall;
    state.counters["ratio"] = empty.wall > 0.0 ? full.wall / empty.wall : 0.0;
    state.counters["frame_cpu_ms"] = full.cpu;
    state.counters["void_cpu_ms"] = empty.cpu;
    state.counters["draws"] = draws;
    state.SetLabel(std::string(pack) + "1");

    host.SetCurrentLevel(nullptr);
    Sim_SetGameLink(nullptr);
}

} // namespace

BENCHMARK_CAPTURE(BM_PackWorldFrame, Tutorial, "Tutorial")->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(BM_PackWorldFrame, Easy, "Easy")->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(BM_PackWorldFrame, Medium, "Medium")->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(BM_PackWorldFrame, Hard, "Hard")->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(BM_PackWorldFrame, Complex, "Complex")->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_MAIN();
