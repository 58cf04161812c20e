#include "HeadlessHost.h"

#include "Commands.h"

#include "Game/Level/Level.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Sim/Sim.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Game/Render/EditorGuidePlane.h"
#include "Game/Render/TrxAlphaCaches.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/World/MainViewport.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/Display.h"

#include <cstdio>
#include <filesystem>

namespace QovTool
{
    namespace
    {
        // The game's order of its render set-up.
        constexpr float kKernelPriority = 8.0f;
        constexpr int32_t kMainViewportOrder = 500;
        constexpr uint32_t kMainViewportClear = 6; // depth and stencil; the clear layer clears the colour
    }

    HeadlessHost::HeadlessHost() = default;

    HeadlessHost::~HeadlessHost()
    {
        // The guide plane's primitives hold materials of the game's kernel.
        guidePlane.reset();
        // The viewport and the clear layer go with the kernel; the camera after the viewport that shows it.
        gameKernel.reset();
        Trellan::TrxAlphaCache::Destroy();
        if (mainCamera)
            mainCamera->Release();
    }

    void HeadlessHost::NotifyDayTime(float time)
    {
        dayTime.Notify(time);
        if (mainViewport)
            mainViewport->dayTime = time;
    }

    bool HeadlessHost::StartGameRender(const std::string& options, uint32_t deniedCapabilities, std::string& why)
    {
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        Qov::PluginSystem::Acquire();
        gameCore = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "qovtool");
        gameCore->options->Parse(Qov::Options::kDefaultOptions);
        gameCore->options->Parse(options.c_str());
        gameKernel = std::make_unique<Trellan::TrxRenderKernel>(nullptr, kKernelPriority, this);
        gameKernel->DenyCapabilities(deniedCapabilities);
        if (!gameKernel->Init(gameCore.get(), nullptr))
        {
            why = gameKernel->GetStartFailure();
            return false;
        }
        // New layers join the kernel made last.
        new Qov::ClearLayer(Qov::PooledString("ClearLayer"), 0, true, Qov::Colour{0, 0, 0, 0});
        mainCamera = new Qov::Camera();
        const Qov::Display* display = gameKernel->GetDisplay();
        const float aspect = float(display->GetWidth()) / float(display->GetHeight() > 0 ? display->GetHeight() : 1);
        mainCamera->SetFrustum(mainCamera->GetHeight() * aspect, mainCamera->GetHeight(), mainCamera->GetNear());
        mainViewport = new Trellan::MainViewport(mainCamera, this);
        mainViewport->SetPriority(kMainViewportOrder);
        mainViewport->SetClearFlags(kMainViewportClear);
        Trellan::TrxAlphaCache::Create(gameKernel.get());
        return true;
    }

    void HeadlessHost::PlaceMainCamera(const Qov::Vector3& position, const Qov::Vector3& focus)
    {
        cameraPosition = position;
        hasCamera = true;
        if (!mainCamera)
            return;
        mainCamera->SetPosition(position);
        mainCamera->LookAt(focus, Qov::Vector3(0.0f, 0.0f, 1.0f));
        cameraOrientation = mainCamera->GetOrientation();
    }

    Qov::RenderKernel* HeadlessHost::GetRenderKernel() { return gameKernel.get(); }

    bool HeadlessHost::ShowGuidePlane(uint32_t mode, Qov::Particle* parent)
    {
        // The bridge editor's grid: 12 x 8 cells of 2.5.
        guidePlane = std::make_unique<Trellan::EditorGuidePlane>();
        if (!mainCamera || !parent || !guidePlane->Init(this, 12, 8, 2.5f, mode) || !guidePlane->Show(parent))
            return false;
        mainCamera->SetSceneRoot(parent);
        return true;
    }

    void HeadlessHost::HideGuidePlane()
    {
        if (guidePlane && mainCamera && guidePlane->IsShown())
            mainCamera->SetSceneRoot(nullptr);
        guidePlane.reset();
    }

    bool HeadlessHost::IsGuidePlaneShown() const { return guidePlane && guidePlane->IsShown(); }

    bool HeadlessHost::GetWaterLevel(float& level) const
    {
        if (!currentLevel)
            return false;
        level = currentLevel->WaterLevel;
        return true;
    }

    bool HeadlessHost::GetViewportRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
    {
        if (!mainViewport)
            return false;
        const Qov::ViewRect& r = mainViewport->GetRect();
        x = r.x;
        y = r.y;
        width = r.width;
        height = r.height;
        return true;
    }

    void HeadlessHost::SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        if (!mainViewport)
            return;
        mainViewport->SetOrigin(x, y);
        mainViewport->SetSize(width, height);
    }

    int RunLoadedLevel(HeadlessHost& host, const char* command, const char* data, const char* pack,
                       const char* levelName, const std::string& displayOptions,
                       const std::function<int(Trellan::Level&)>& use)
    {
        if (!Trellan::Level::IsSafeDataName(pack) || !Trellan::Level::IsSafeDataName(levelName))
            return Fail(levelName, "pack and level names stay inside the data folder");
        std::error_code error;
        if (!std::filesystem::is_directory(data, error))
            return Fail(data, "no such data folder");
        std::string folder = data;
        if (folder.back() != '/')
            folder += '/';
        Qov::File::SetSubst("Data", folder.c_str(), true);

        if (!host.StartRenderKernel())
            return Fail(command, "the null display did not open");
        std::string why;
        if (!host.StartGameRender(displayOptions, 0, why))
            return Fail(command, why.c_str());

        Trellan::ObjectPrototypeRegistry& registry = Trellan::GetObjectPrototypeRegistry();
        registry.Load(&host);
        Trellan::LevelPrototypeSource prototypes;
        int status = 0;
        {
            Trellan::Level level(&host);
            if (!Trellan::Sim_Init(&prototypes))
                status = Fail((folder + "Objects").c_str(), "the object definitions lack a link material the solver needs");
            else if (!level.Load("", pack, levelName))
            {
                // The level's message starts with the file it concerns.
                std::fprintf(stderr, "qovtool: %s\n", Printable(RealDataPaths(level.GetLastError(), folder).c_str()).c_str());
                status = 1;
            }
            if (status == 0)
            {
                host.SetCurrentLevel(&level);
                Trellan::Sim_SetGameLink(level.GetSimGameLink());
                level.Activate();
                status = use(level);
                host.SetCurrentLevel(nullptr);
                Trellan::Sim_SetGameLink(nullptr);
            }
        }
        Trellan::Sim_Shutdown();
        registry.Unload();
        return status;
    }
}
