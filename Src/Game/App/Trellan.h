#pragma once
// The game's application object: the one kernel task that starts the engine services the game needs, owns the
// level, the score table, the interface and the pages, runs the game's share of every frame and stops it all
// again. One instance exists; other parts reach it through Trellan::Get().
#include "Game/App/ScreenCache.h"
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/DayTimeObserver.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/Screens/Screen.h"
#include "Qov/InputSystem/Input.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/KernelStandard/Run/Task.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Modifier.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qov {
class Camera;
class ClearLayer;
class HostWindow;
class OSDConsole;
class Particle;
class PluginInstance;
class ResourceDatabase;
class ResourceSystem;
namespace UI {
class Desktop;
}
}

namespace Trellan {

class Level;
class LightObject;
class LightingSystem;
class MainViewport;
class TrxRenderKernel;
class TrxSound;

// The options the entry routine adds to the command line's: the input drivers, no frame counter, full screen
// unless "Windowed", and 1024 x 768 unless a size is named.
void AddEntryOptions(Qov::Options& options);

class Trellan : public Qov::Task,
                public Qov::InputUIExtensionObserver,
                public ApplicationServices,
                public ScreenApplication,
                public ScreenCache {
public:
    static constexpr float kRenderKernelPriority = 8.0f;
    static constexpr int32_t kViewLayerOrder = 500;
    static constexpr uint32_t kViewClearFlags = 6;
    static constexpr int32_t kConsoleOrder = 20000;

    explicit Trellan(const char* commandLine);
    ~Trellan() override;

    // The running application, or null.
    static Trellan* Get();

    bool Start(Qov::AppCore* core) override;
    void Stop() override;
    int Update(float seconds) override;

    // The factory of the pages (each id's class); null for an id without a page.
    Screen* CreateScreen(int32_t id) override;

    // ---- what the level asks of the application
    const char* GetDatabaseName() const override { return "Data"; }
    const char* GetPlayerName() const override { return m_architect.IsNull() ? "" : m_architect.Text(); }
    const char* GetProfileName() const override { return m_profile.IsNull() ? "" : m_profile.Text(); }
    bool IsQuitting() const override { return (m_quit & 1) != 0; }
    bool IsWaterEnabled() const override { return m_waterEnabled; }
    bool SaveLevelsAsText() const override;
    Qov::Particle* GetMainScene() override { return m_sceneRoot; }
    void AddDayTimeObserver(DayTimeObserver* observer, int priority) override { m_dayTime.Add(observer, priority); }
    void RemoveDayTimeObserver(DayTimeObserver* observer) override { m_dayTime.Remove(observer); }
    // Scene lights join the lighting system; the one named "MainSunLight" is also the main sun while registered.
    void RegisterLight(LightObject* light) override;
    void UnregisterLight(LightObject* light) override;
    LightingSystem* GetLightingSystem() override { return m_lighting; }
    LightObject* GetMainSunLight() override { return m_mainSun; }
    void NotifyDayTime(float time) override { m_dayTime.Notify(time); }
    ScoreTable* GetScoreTable() override { return &m_scores; }
    void SetPreloadProgress(int percent) override { m_preloadProgress = percent; }
    bool GetViewportRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override;
    void SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height) override;

    // ---- what the pages ask of the application
    Qov::UI::Desktop* GetDesktop() override { return m_desktop; }
    Qov::ResourceDatabase* GetDatabase() override { return m_database; }
    void PlayInterfaceSound(const char* name) override;
    void GetDisplaySize(int32_t& width, int32_t& height) override;
    void SetViewVisible(bool visible) override;
    void ResetCursor() override;

    // Closing the window asks for this: the next frame update ends the run.
    void RequestQuit() { m_quit |= 1; }
    // The load-test page runs the modifiers on the simulation's clock while this is on.
    void SetSimulationTimedModifiers(bool on);

    Qov::ModifierList& GetModifiers() { return m_modifiers; }
    Level* GetCurrentLevel() const { return m_level; }
    TrxRenderKernel* GetRenderKernel() const { return m_renderKernel; }
    TrxRenderKernel* GetRenderKernel() override { return m_renderKernel; }
    bool GetLevelDayTime(float& time) const override;
    bool GetBillboardAmbient(Qov::Vector4& colour) const override;
    Qov::Input& GetInput() { return m_input; }
    Qov::InputUIExtension* GetInputExtension() const { return m_extension; }
    int32_t GetRevealCountdown() const { return m_revealCountdown; }
    bool IsReflectionOn() const { return m_reflection; }
    bool IsReflectionSupported() const { return m_reflectionSupported; }
    uint8_t GetStatsSwitches() const { return m_stats; }
    int32_t GetWantedCursor() const { return m_wantedCursor; }
    bool IsBusy() const { return m_busy; }
    const std::vector<Qov::PluginInstance*>& GetPlugins() const { return m_plugins; }

protected:
    // Each step of Start, Stop and Update passes here first (phase "start", "stop" or "frame"); an answer of
    // false fails a start step that can fail. Checks record the order and inject failures.
    virtual bool Step(const char* /*phase*/, const char* /*name*/) { return true; }

private:
    bool Fail(const char* step, const std::string& why);
    bool SetUpDisplay();
    bool SetUpInterface();
    void OpenCommandLineLevel();
    // Stop's steps after the saves; what has been made goes, whatever Start reached.
    void Release();

    std::string m_commandLine;
    Qov::AppCore* m_core = nullptr;
    int32_t m_revealCountdown = 1;

    Qov::ResourceSystem* m_resources = nullptr;
    TrxRenderKernel* m_renderKernel = nullptr;
    MainViewport* m_viewport = nullptr; // a layer of the render kernel, which deletes it
    Qov::Particle* m_sceneRoot = nullptr;
    Qov::Input m_input;
    Qov::InputUIExtension* m_extension = nullptr;
    int32_t m_viewWidth = 0, m_viewHeight = 0;
    Qov::ResourceDatabase* m_database = nullptr;
    Qov::UI::Desktop* m_desktop = nullptr;
    Qov::ClearLayer* m_clearLayer = nullptr; // a layer of the render kernel
    Qov::OSDConsole* m_console = nullptr;    // a layer of the render kernel
    Qov::Camera* m_camera = nullptr;
    // The window of a run on the null display, which opens none: the input drivers need one.
    Qov::HostWindow* m_ownWindow = nullptr;
    Qov::HostWindow* m_pumpedWindow = nullptr;
    bool m_pluginsAcquired = false;

    Level* m_level = nullptr;
    LightingSystem* m_lighting = nullptr;
    LightObject* m_mainSun = nullptr; // not owned
    uint8_t m_stats = 0;
    uint8_t m_quit = 0;
    bool m_reflection = true;
    bool m_reflectionSupported = false;
    bool m_hazeSupported = false;
    bool m_waterEnabled = true;
    float m_defaultAmbient[4] = {0.1f, 0.1f, 0.1f, 1.0f};

    int32_t m_lastSimTime = 0, m_simTimeDelta = 0;
    bool m_simulationTimed = false;

    int32_t m_wantedCursor = 0;
    int32_t m_defaultCursor = 0;
    bool m_busy = false;

    Qov::PooledString m_profile;
    Qov::PooledString m_pack;
    Qov::PooledString m_architect;
    ScoreTable m_scores;
    DayTimeSubject m_dayTime;
    int m_preloadProgress = 0;
    // A member, not a base: its Update would otherwise be the task's.
    Qov::ModifierList m_modifiers;
    TrxSound* m_sound = nullptr;
    std::vector<Qov::PluginInstance*> m_plugins;
    // What the load simulation reads its link materials and vehicles from while it runs.
    LevelPrototypeSource m_prototypes;
};

} // namespace Trellan
