#include "HeadlessHost.h"

#include "Game/Level/Level.h"
#include "Game/Render/TrxAlphaCaches.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/World/MainViewport.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/Display.h"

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
}
