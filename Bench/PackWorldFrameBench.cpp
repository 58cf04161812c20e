// What a frame of each pack's first level costs with its world, at 1024 x 768 on the OpenGL display, as the load
// test's page shows it: the level loads into the game's render set-up (the kernel, the main viewport, the sky's
// viewport, the reflection camera and the haze cache, made as the game makes them) with the load test's scene set
// up (the run not started), the camera at the level's home place, the effects as a player has them by default.
// Over the 3-D view, which leaves the page's bottom band, lies the page itself: the desktop with the load test's
// dialog and the overlay of the game's sprite controls, at their layers, at rest (their fades run out). Each frame
// runs the page's step (the solver's, and the run time the page shows), the sprite controls' and the desktop's
// update, the level's and the kernel's, then reads one pixel back, so the time includes the drawing.
//
// The benchmark's time is the full frame. Its counters, medians of frames with the part on and off in turn:
//   frame_ms     the full frame;      void_ms   the same frame with the world off (sky, ground, water, grass,
//   ratio        frame_ms / void_ms;             haze and scenery hidden, no reflection), the page still drawn
//                                                over it: the run's baseline;
//   frame_cpu_ms, void_cpu_ms: the processor time of the same frames, the display's drawing threads with it;
//   sky_ms, ground_ms, sheets_ms (the ground's water sheets), scenery_ms, grass_ms, water_ms, reflection_ms,
//   haze_ms, interface_ms: the processor time the frame saves when that part alone is off (the reflection: its
//                pass; water_ms: the surface, its pass with it; interface_ms: the page's canvases and sprites,
//                neither updated nor drawn), processor time because a busy machine shifts wall times by more
//                than a part costs;
//   draws        the full frame's draw calls;   void_draws  the void frame's.
// The shares are differences of medians on a shared machine: read them as where the time goes, not to the
// millisecond. The bridge is whatever the level's design root holds.
//
// Pixels drawn, counted with the display's occlusion queries (samples that passed the depth test; the display
// has no multisampling, so a sample is a pixel), one frame each:
//   pixels       the full frame;      void_pixels  the void frame's;
//   begin_px     what is drawn while the frame begins, before any layer draws (render-to-texture passes);
//   reflection_px the water's reflection pass (into its texture), a layer of its own where the level has one;
//   back_px      the other layers below the 3-D view (the clear, the sky's backdrop);
//   view_px      the 3-D view: the world;
//   front_px     the layers between the view and the page (the sky's sun and flare);
//   interface_px the page;
//   sky_px, ground_px, sheets_px, scenery_px, grass_px, water_px, haze_px: what that part adds to the void
//                frame when it alone of the world is shown, its own overdraw with it. The parts draw inside one
//                view, in turn, over each other, so their shares of the full frame cannot be told apart cleanly.
#include "Commands.h"
#include "HeadlessHost.h"
#include "SampleSpans.h"

#include "Game/App/Trellan.h"
#include "Game/Level/Level.h"
#include "Game/Level/LoadTestRun.h"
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
#include "Game/Screens/SimulateScreen.h"
#include "Game/Screens/SpriteUI.h"
#include "Game/World/MainViewport.h"
#include "Game/World/TrxHeightMap.h"
#include "Game/World/TrxWater.h"
#include "Qov/InputSystem/Input.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/Platform/HeapTuning.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/SpriteInstance.h"
#include "Qov/RenderSystem/Display.h"

#include "Qov/KernelStandard/BuildPaths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

// The display's OpenGL entry points come through SDL, whose context the display makes current.
extern "C" void* SDL_GL_GetProcAddress(const char* proc);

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

// The world's parts, then the interface over it; the void frame hides the world's parts only.
enum Part { kSky, kGround, kSheets, kScenery, kGrass, kWater, kReflection, kHaze, kInterface, kPartCount };
constexpr int kWorldParts = kInterface;
constexpr const char* kPartNames[kPartCount] = {"sky_ms",   "ground_ms", "sheets_ms",     "scenery_ms",  "grass_ms",
                                                "water_ms", "reflection_ms", "haze_ms", "interface_ms"};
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

// The pages' application in the bench: the desktop, the game's database "Data" and the display's size; no sound.
class BenchPages : public ScreenApplication {
public:
    Qov::UI::Desktop* desktop = nullptr;
    Qov::ResourceDatabase* database = nullptr;
    Qov::Display* display = nullptr;
    Qov::UI::Desktop* GetDesktop() override { return desktop; }
    Qov::ResourceDatabase* GetDatabase() override { return database; }
    void PlayInterfaceSound(const char*) override {}
    void GetDisplaySize(int32_t& width, int32_t& height) override
    {
        width = display ? display->GetWidth() : 0;
        height = display ? display->GetHeight() : 0;
    }
    void SetViewVisible(bool) override {}
    void ResetCursor() override {}
};

// The load test's page over the world, as the game shows it once the player has pressed Test: the desktop with
// the page's dialog laid out for the display, and the overlay of the game's sprite controls, each at its layer
// over the 3-D view, the view itself in the band the page leaves above its bottom panel.
class LoadTestPage {
public:
    // Made after the game's kernel, whose layers the canvases and the overlay join.
    LoadTestPage() = default;
    ~LoadTestPage()
    {
        if (m_page.IsCreated())
            m_page.Destroy();
        Screen::SetApplication(nullptr);
        if (m_desktop)
        {
            m_desktop->Shutdown();
            m_desktop->Release();
        }
        if (m_extension)
            m_extension->Release();
        m_input.Shutdown();
    }
    LoadTestPage(const LoadTestPage&) = delete;
    LoadTestPage& operator=(const LoadTestPage&) = delete;

    bool Start(QovTool::HeadlessHost& host, std::string& why)
    {
        Qov::RenderKernel* kernel = host.GetGameKernel();
        Qov::AppCore* core = kernel->GetCore();
        m_extension = new Qov::InputUIExtension();
        if (!m_input.Init(core) || !m_extension->Attach(&m_input))
            return Failed(why, "the input system did not start");
        m_desktop = new Qov::UI::Desktop();
        if (!m_desktop->InitWithExtension(core, kernel, m_extension))
            return Failed(why, "the desktop did not start");
        // The game's pointer is the system's: the desktop's own cursor stays hidden.
        m_desktop->ShowCursor(false);
        m_pages.desktop = m_desktop;
        m_pages.database = Qov::FindResourceDatabase(Qov::PooledString("Data"));
        m_pages.display = kernel->GetDisplay();
        Screen::SetApplication(&m_pages);
        if (!m_page.Create())
            return Failed(why, "the load test's page \"Simulate\" did not load");
        // What the page's activation shows, without a run of its own: the dialog shown and laid out, the controls
        // of a test not started, both popups and the tutorial's windows closed.
        m_page.Screen::Activate();
        m_page.Reset();
        if (Qov::UI::Region* effects = m_page.FindControl("PopupEffects"))
        {
            effects->SetVisible(false);
            ShowSpriteItems(effects, false);
        }
        m_page.ShowViewPopup(false);
        m_page.ArrangeViewPopup();
        m_page.ShowTutorialText(true, Qov::PooledString());
        m_page.ShowTutorialText(false, Qov::PooledString());
        // The controls' fades and start delays run out, the dialog's canvases fill: the page at rest.
        for (int i = 0; i < 8; ++i)
            UpdateInterface(0.5f);
        for (Qov::Layer* layer = kernel->FirstLayer(); layer; layer = kernel->NextLayer(layer))
            if (layer->IsEnabled() && (dynamic_cast<Qov::Canvas*>(layer) || layer == m_sprites.GetOverlay()))
                m_layers.push_back(layer);
        if (m_layers.empty())
            return Failed(why, "the load test's page shows nothing");
        return true;
    }

    // As the game's frame on the page: the page's own step (the solver's, and the run time it shows), the sprite
    // controls' step, then the desktop's (its canvases redraw what changed).
    void Update(float seconds)
    {
        m_page.Update(seconds);
        UpdateInterface(seconds);
    }

    // Off: neither drawn nor updated (the page's step still runs the solver).
    void Show(bool on)
    {
        m_shown = on;
        for (Qov::Layer* layer : m_layers)
            layer->SetEnabled(on);
    }

    // The lowest layer order of the page: the 3-D view lies below it.
    int32_t GetLowestOrder() const
    {
        int32_t lowest = INT32_MAX;
        for (const Qov::Layer* layer : m_layers)
            lowest = std::min(lowest, layer->GetOrder());
        return lowest;
    }

private:
    void UpdateInterface(float seconds)
    {
        if (!m_shown)
            return;
        m_sprites.Update(seconds);
        m_desktop->Update(seconds);
    }

    static bool Failed(std::string& why, const char* what)
    {
        why = what;
        return false;
    }

    SpriteUISystem m_sprites;
    Qov::Input m_input;
    Qov::InputUIExtension* m_extension = nullptr;
    Qov::UI::Desktop* m_desktop = nullptr;
    BenchPages m_pages;
    SimulateScreen m_page;
    std::vector<Qov::Layer*> m_layers;
    bool m_shown = true;
};

// Occlusion queries on the display's context, one per span: the samples that passed the depth test.
class GlSampleQueries : public QovBench::SampleQueries {
public:
    explicit GlSampleQueries(int spans) : m_ids(size_t(spans), 0u)
    {
        m_gen = reinterpret_cast<void (*)(int, unsigned*)>(SDL_GL_GetProcAddress("glGenQueries"));
        m_delete = reinterpret_cast<void (*)(int, const unsigned*)>(SDL_GL_GetProcAddress("glDeleteQueries"));
        m_begin = reinterpret_cast<void (*)(unsigned, unsigned)>(SDL_GL_GetProcAddress("glBeginQuery"));
        m_end = reinterpret_cast<void (*)(unsigned)>(SDL_GL_GetProcAddress("glEndQuery"));
        m_result = reinterpret_cast<void (*)(unsigned, unsigned, unsigned*)>(
            SDL_GL_GetProcAddress("glGetQueryObjectuiv"));
        m_ready = m_gen && m_delete && m_begin && m_end && m_result;
        if (m_ready)
            m_gen(spans, m_ids.data());
    }
    ~GlSampleQueries() override
    {
        if (m_ready)
            m_delete(int(m_ids.size()), m_ids.data());
    }
    bool IsReady() const { return m_ready; }
    void Begin(int span) override
    {
        if (m_ready)
            m_begin(kSamplesPassed, m_ids[size_t(span)]);
    }
    void End() override
    {
        if (m_ready)
            m_end(kSamplesPassed);
    }
    // Waits for the drawing the query counts.
    uint64_t Result(int span) override
    {
        unsigned samples = 0;
        if (m_ready)
            m_result(m_ids[size_t(span)], kQueryResult, &samples);
        return samples;
    }

private:
    static constexpr unsigned kSamplesPassed = 0x8914, kQueryResult = 0x8866;
    std::vector<unsigned> m_ids;
    void (*m_gen)(int, unsigned*) = nullptr;
    void (*m_delete)(int, const unsigned*) = nullptr;
    void (*m_begin)(unsigned, unsigned) = nullptr;
    void (*m_end)(unsigned) = nullptr;
    void (*m_result)(unsigned, unsigned, unsigned*) = nullptr;
    bool m_ready = false;
};

class WorldFrame {
public:
    WorldFrame(QovTool::HeadlessHost& host, Level& level, LoadTestPage& page) : m_host(host), m_level(level), m_page(page)
    {
        m_reflectionDefault = host.reflectionSetting;
        for (int p = 0; p < kWorldParts; ++p)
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
        else if (part == kInterface)
            m_page.Show(on);
        else
        {
            for (Qov::Particle* node : m_nodes[part])
                node->SetVisible(on);
            if (part == kWater)
                Show(kReflection, on);
        }
    }
    // The whole world; the interface stays as it is.
    void ShowWorld(bool on)
    {
        for (int p = 0; p < kWorldParts; ++p)
            Show(Part(p), on);
    }

    // One frame as the game runs it; the pixel read waits for the drawing.
    void Frame()
    {
        m_page.Update(kStep);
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
    LoadTestPage& m_page;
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
        // The input drivers the desktop needs, and the interface's own resources beside the data.
        if (!host.StartRenderKernel() ||
            !host.StartGameRender(" -Render=OpenGL -Windowed -Width=1024 -Height=768 -InputKeyboard=Win32 "
                                  "-InputMouse=Win32 -InputJoystick=Win32 -Qov=\"" + folder + "Qov\"",
                                  0, why) ||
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
        page = std::make_unique<LoadTestPage>();
        if (!page->Start(host, why))
        {
            std::fprintf(stderr, "BenchPackWorldFrame: %s\n", why.c_str());
            return;
        }
        ok = true;
    }
    ~Session()
    {
        page.reset();
        BridgeBaseMaterial::SetApplication(nullptr);
        GrassMaterial::SetApplication(nullptr);
        GrassObject::SetApplication(nullptr);
        Sim_Shutdown();
        GetObjectPrototypeRegistry().Unload();
    }
    QovTool::HeadlessHost host;
    LevelPrototypeSource prototypes;
    std::unique_ptr<LoadTestPage> page;
    bool ok = false;
};

Session& TheSession()
{
    static Session session;
    return session;
}

// The 3-D view of the load test's page: the area the game leaves above the page's bottom panel, the camera's field
// of view fitted to it.
void ShowPageView(QovTool::HeadlessHost& host)
{
    const Qov::Display* display = host.GetGameKernel()->GetDisplay();
    int32_t width = display->GetWidth(), height = display->GetHeight();
    Trellan::Trellan::EditorViewSize(width, height);
    host.SetViewportRect(0, 0, width, height);
    if (Qov::Camera* camera = host.GetMainCameraNode())
        camera->SetFieldOfView(2.0f * std::atan(camera->GetHeight() / 2.0f / camera->GetNear()),
                               float(width) / float(height));
}

// The samples a frame draws (pixels, without multisampling), counted by span of its layers: what is drawn while
// the frame begins (render-to-texture passes), the layers below the 3-D view, the view, and the page over it.
// The world's parts draw inside the view, one after the other: each one's count is what it adds to the void
// frame when it alone of the world is shown, its own overdraw with it (the reflection is the water's).
void CountPixels(QovTool::HeadlessHost& host, WorldFrame& frame, LoadTestPage& page, benchmark::State& state)
{
    Qov::RenderKernel* kernel = host.GetGameKernel();
    const int32_t view = host.GetMainViewport()->GetOrder(), overlay = page.GetLowestOrder();
    if (overlay <= view + 1)
    {
        state.SkipWithError("the page lies below the 3-D view");
        return;
    }
    // The spans by the layers they hold: each cut names the span from it on. The water's reflection pass is a
    // layer of its own below the sky's backdrop, there once the level's water has asked for it.
    struct Cut {
        int32_t order;
        const char* name;
    };
    std::vector<Cut> cuts;
    if (const Qov::Layer* reflection = host.GetReflectionCamera(); reflection && reflection->GetOrder() < view)
        cuts.insert(cuts.end(), {{reflection->GetOrder(), "reflection_px"}, {reflection->GetOrder() + 1, "back_px"}});
    cuts.insert(cuts.end(), {{view, "view_px"}, {view + 1, "front_px"}, {overlay, "interface_px"}});
    std::vector<int32_t> orders;
    for (const Cut& cut : cuts)
        orders.push_back(cut.order);
    GlSampleQueries queries(int(cuts.size()) + 2);
    if (!queries.IsReady())
    {
        state.SkipWithError("the display has no occlusion queries");
        return;
    }
    QovBench::SampleSpans spans(*kernel, queries, orders);
    auto count = [&] {
        frame.Settle();
        frame.Frame();
        return spans.Counts();
    };
    frame.ShowWorld(true);
    const std::vector<uint64_t> full = count();
    state.counters["pixels"] = double(spans.Total());
    for (const char* name : {"begin_px", "back_px", "reflection_px", "view_px", "front_px", "interface_px"})
        state.counters[name] = 0.0;
    state.counters["begin_px"] = double(full[0]);
    state.counters["back_px"] = double(full[1]);
    for (size_t i = 0; i < cuts.size(); ++i)
        state.counters[cuts[i].name] += double(full[i + 2]);
    frame.ShowWorld(false);
    count();
    const double empty = double(spans.Total());
    state.counters["void_pixels"] = empty;
    for (int p = 0; p < kWorldParts; ++p)
    {
        if (p == kReflection)
            continue;
        frame.Show(Part(p), true);
        count();
        std::string name = kPartNames[p];
        name.replace(name.size() - 3, 3, "_px");
        state.counters[name] = double(spans.Total()) - empty;
        frame.Show(Part(p), false);
    }
    frame.ShowWorld(true);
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
    // The load test's scene, its run not started, as the page shows it when it opens.
    SetUpLoadTest(level);
    level.BuildMeshGroups(host.GetGameKernel());
    host.PlaceMainCamera(level.cameraRig.homePosition, level.cameraRig.homeFocus);
    ShowPageView(host);
    host.SettleLighting();
    WorldFrame frame(host, level, *session.page);
    for (auto _ : state)
        frame.Frame();
    if (const char* folder = std::getenv("QOV_BENCH_FRAME_DIR"); folder && *folder)
    {
        // The whole frame, the page over the view, read before it is presented.
        const std::string path = std::string(folder) + "/" + pack + "1.tga";
        Trellan::TrxRenderKernel* kernel = host.GetGameKernel();
        kernel->SetPresentEnabled(false);
        frame.Frame();
        kernel->SetPresentEnabled(true);
        std::unique_ptr<Qov::PixelBuffer> picture(kernel->GetDisplay()->GrabScreen());
        if (!picture || !picture->WriteTGA(path.c_str()))
            std::fprintf(stderr, "BenchPackWorldFrame: %s was not written\n", path.c_str());
    }

    const double draws = frame.Draws();
    for (int p = 0; p < kPartCount; ++p)
    {
        const auto [on, off] = frame.OnOff([&](bool show) { frame.Show(Part(p), show); });
        state.counters[kPartNames[p]] = on.cpu - off.cpu;
    }
    frame.ShowWorld(false);
    frame.Frame();
    state.counters["void_draws"] = frame.Draws();
    const auto [full, empty] = frame.OnOff([&](bool show) { frame.ShowWorld(show); });
    state.counters["frame_ms"] = full.wall;
    state.counters["void_ms"] = empty.wall;
    state.counters["ratio"] = empty.wall > 0.0 ? full.wall / empty.wall : 0.0;
    state.counters["frame_cpu_ms"] = full.cpu;
    state.counters["void_cpu_ms"] = empty.cpu;
    state.counters["draws"] = draws;
    CountPixels(host, frame, *session.page, state);
    state.SetLabel(std::string(pack) + "1");

    Sim_DestroyMirrors();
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
