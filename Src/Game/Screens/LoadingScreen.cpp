#include "Game/Screens/LoadingScreen.h"

#include "Game/App/ScreenCache.h"
#include "Game/Level/Level.h"
#include "Qov/Interface/Controls.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cstdio>

namespace Trellan {

using Qov::UI::Region;

bool LoadingScreen::s_preloaded = false;

void LoadingScreen::Activated(int32_t previousId)
{
    Screen::Activated(previousId);
    if (ScreenApplication* application = GetApplication())
        application->ShowBusyCursor();
    SetLogoVisible(false);
}

bool LoadingScreen::Layout()
{
    if (!IsCreated())
        return false;
    Screen::Layout();
    int32_t w = 0, h = 0;
    if (ScreenApplication* application = GetApplication())
        application->GetDisplaySize(w, h);
    PlaceRegion(FindControl("Bkg"), {0, 0, w, h});
    if (Region* top = FindControl("Top"))
        top->SetSize({w, 113});
    PlaceRegion(FindControl("Bottom"), {0, h - 113, w, 113});
    PlaceRegion(FindControl("Left"), {0, 113, 92, h - 226});
    PlaceRegion(FindControl("Right"), {w - 92, 113, 92, h - 226});
    if (Region* help = FindControl("wHelp"))
    {
        CentreIn(help, {0, 0, w, h});
        if (Qov::UI::Desktop* desktop = GetApplication() ? GetApplication()->GetDesktop() : nullptr)
            desktop->BringToFront(help);
    }
    return true;
}

void LoadingScreen::SetProgress(int percent)
{
    if (!IsCreated())
        return;
    const uint32_t shown = m_base + m_range * uint32_t(percent) / 100u;
    if (auto* text = dynamic_cast<Qov::UI::Value*>(FindControl("LoadingProgress")))
    {
        text->SetVisible(shown < 100);
        char line[48];
        std::snprintf(line, sizeof line, "Loading ... %u%%", shown);
        text->SetTextValue(Qov::PooledString(line));
    }
    if (auto* bar = dynamic_cast<Qov::UI::Value*>(FindControl("LoadingBar")))
    {
        bar->SetVisible(shown <= 100);
        bar->SetInt(int32_t(shown));
    }
    if (Qov::Kernel* kernel = Qov::GetKernel())
    {
        kernel->UpdateTask(Qov::PooledString("Interface"), 1.0f);
        kernel->UpdateTask(Qov::PooledString(Qov::ResourceSystem::kTaskName), 1.0f);
        kernel->UpdateTask(Qov::PooledString("QOVRenderKernel"), 0.0f);
    }
}

bool LoadingScreen::Begin()
{
    ScreenApplication* application = GetApplication();
    ScreenCache* screens = application ? application->GetScreens() : nullptr;
    if (!screens || !screens->SwitchScreen(kLoadingScreen, true, true))
        return false;
    SetRange(0, 100);
    SetProgress(0);
    return true;
}

bool LoadingScreen::Finish(Level* level, bool loaded, const char* name, int32_t target, bool keepHistory,
                           Qov::CallBackBase* callback)
{
    ScreenApplication* application = GetApplication();
    ScreenCache* screens = application->GetScreens();
    const char* pack = application->GetCurrentPack();
    Qov::LogSource* log = Qov::Log::GetSource("Trellan");
    log->SetLevel(Qov::kLogDiag);
    Qov::Log::Print(log, loaded ? "Level %s/%s loaded" : "Level %s/%s failed to load", pack ? pack : "",
                    name ? name : "");
    if (!loaded)
    {
        if (level && !level->GetLastError().empty())
        {
            log->SetLevel(Qov::kLogErr);
            Qov::Log::Print(log, "%s", level->GetLastError().c_str());
        }
        delete level;
        screens->Back(kNoScreen);
        return false;
    }
    application->SetLevel(level);
    screens->SwitchScreen(target, false, true);
    if (!keepHistory)
        screens->Back(kNoPendingScreen);
    if (callback)
        callback->Invoke();
    return true;
}

bool LoadingScreen::LoadLevel(const char* name, int32_t target, bool keepHistory, Qov::CallBackBase* callback)
{
    if (!Begin())
        return false;
    ScreenApplication* application = GetApplication();
    if (!s_preloaded)
    {
        SetRange(0, 20);
        application->PreloadPrototypes([this](int percent) { SetProgress(percent); });
        s_preloaded = true;
        SetRange(20, 80);
    }
    Level* level = application->NewLevel();
    application->DropLevel();
    const bool loaded =
        level && level->Load(application->GetCurrentProfile(), application->GetCurrentPack(), name ? name : "");
    return Finish(level, loaded, name, target, keepHistory, callback);
}

bool LoadingScreen::LoadFromTree(const Qov::ConfigNode& tree, const char* name, const char* path, int32_t target,
                                 bool keepHistory, Qov::CallBackBase* callback)
{
    if (!Begin())
        return false;
    ScreenApplication* application = GetApplication();
    Level* level = application->NewLevel();
    application->DropLevel();
    const bool loaded =
        level && level->LoadFromTree(application->GetCurrentPack(), name ? name : "", path ? path : "", tree);
    return Finish(level, loaded, name, target, keepHistory, callback);
}

} // namespace Trellan
