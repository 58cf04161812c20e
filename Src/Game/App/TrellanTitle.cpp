// The application's side of the title scene: what the scene reaches through, its start and its end.
#include "Game/App/Trellan.h"

#include "Game/App/TitleAnim.h"
#include "Game/Level/Level.h"
#include "Game/Render/LightingSystem.h"
#include "Game/Screens/LoadingScreen.h"
#include "Game/Sound/TrxSound.h"
#include "Game/World/MainViewport.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/Render3DCore/Camera.h"

#include <cstdio>

namespace Trellan {

// Gives the title scene its access to the application through the TitleHost interface; being
// nested, it can reach the application's private members. It owns nothing and holds only a
// reference. StartTitle creates it before the scene, and DropTitle deletes it after the scene.
class Trellan::TitleLink : public TitleHost {
public:
    explicit TitleLink(Trellan& owner) : app(owner) {}

    Qov::ResourceDatabase* GetTitleDatabase() override { return app.m_database; }
    std::string GetTitleDataPrefix() override { return std::string(app.GetDatabaseName()) + ":"; }
    Qov::RenderKernel* GetTitleRenderKernel() override { return app.m_renderKernel; }
    LightingSystem* GetTitleLighting() override { return app.m_lighting; }
    void RegisterTitleLight(LightObject* light) override { app.RegisterLight(light); }
    void UnregisterTitleLight(LightObject* light) override { app.UnregisterLight(light); }
    // Stored as the default ambient, so it survives lighting being switched off and on again.
    void SetTitleAmbient(const Qov::Colour& colour) override { app.SetAmbientColour(colour, true); }
    void ShowTitleCursor(bool shown) override { app.ShowGameCursor(shown); }
    void MoveTitleCamera(const Qov::Vector3& position, const Qov::Vector3& focus, const Qov::Vector3& up) override
    {
        app.RequestCameraMove(position, focus, up);
    }
    // Returns 0 as the handle when there is no sound system.
    uint32_t PlayTitleSound(const char* name) override
    {
        return app.m_sound ? app.m_sound->Play2D(name, false, 0, nullptr) : 0;
    }
    void StopTitleSound(uint32_t handle) override
    {
        if (app.m_sound)
            app.m_sound->StopSound(handle, 0);
    }
    Qov::ViewPort* GetTitleViewport() override { return app.m_viewport; }
    Qov::Camera* GetTitleCamera() override { return app.m_camera; }
    Qov::Particle* GetTitleScene() override { return app.m_sceneRoot; }
    void RestartTitleClock() override
    {
        if (Qov::Kernel* kernel = Qov::GetKernel())
            kernel->UpdateClock();
    }

private:
    Trellan& app;
};

// Any earlier title goes first, because the two pointers are overwritten below, and the level is
// taken away before the scene is built. The link must exist before TitleAnim, which is constructed
// with a reference to it.
void Trellan::StartTitle()
{
    DropTitle();
    SetLevel(nullptr);
    m_titleLink = new TitleLink(*this);
    m_title = new TitleAnim(*m_titleLink, "title.animscr.txt");
    if (m_sceneRoot)
        m_sceneRoot->AddChild(m_title);
    m_titleRunning = true;
    SetCameraNow(Qov::Vector3(600.366f, -130.015f, 55.881f), Qov::Vector3(0.179f, 0.391f, 109.18f));
    Screen::SetLogoVisible(false);
}

// Can be called with no title, as StartTitle does. The scene leaves the scene root, is released,
// and only then is the link it was given deleted.
void Trellan::DropTitle()
{
    m_titleRunning = false;
    if (m_title)
    {
        if (m_sceneRoot)
            m_sceneRoot->RemoveChild(m_title);
        m_title->Release();
        m_title = nullptr;
    }
    delete m_titleLink;
    m_titleLink = nullptr;
}

// Hands over from the title to a background level. The pack is set first because the level's name
// is built from it, and the title is dropped before the load begins.
void Trellan::EndTitle()
{
    SetCurrentPack("Easy");
    // 1 + r x 5 / 2^32: one of the pack's five levels.
    const uint32_t pick = 1 + uint32_t((uint64_t(m_random.Next()) * 5) >> 32);
    char name[32];
    // A pack named Easy and a pick of 3 make "Easy3"; a longer name is cut to 31 characters.
    std::snprintf(name, sizeof name, "%s%u", GetCurrentPack(), pick);
    m_backgroundLevel = name;
    Screen::SetLogoVisible(false);
    DropTitle();
    SetViewVisible(false);
    m_revealCountdown = 10;
    // If the slot holds no LoadingScreen the load is skipped, and the steps after it still run.
    if (auto* loading = dynamic_cast<LoadingScreen*>(GetScreen(kLoadingScreen)))
        loading->LoadBackground(name, 0);
    Screen::SetLogoVisible(true);
    if (m_level)
        m_level->StartFlyThrough(true);
    ShowStartNotice();
    if (Qov::Kernel* kernel = Qov::GetKernel())
        kernel->UpdateClock();
}

} // namespace Trellan
