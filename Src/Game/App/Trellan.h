#pragma once
// The game's application object: the one kernel task that starts the engine services the game needs, owns the
// level, the score table, the interface and the pages, runs the game's share of every frame and stops it all
// again. One instance exists; other parts reach it through Trellan::Get().
#include "Game/App/Profile.h"
#include "Game/App/ScreenCache.h"
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/DayTimeObserver.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/Screens/Screen.h"
#include "Qov/InputSystem/Input.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/KernelStandard/Run/Task.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Modifier.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qov {
class Camera;
class HazeChunkCache;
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
class SpriteUISystem;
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
    const char* GetPlayerName() const override
    {
        return m_settings.architect.IsNull() ? "" : m_settings.architect.Text();
    }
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
    bool AreShadowsOn() const override { return m_settings.shadows; }

    // ---- what the pages ask of the application
    Qov::UI::Desktop* GetDesktop() override { return m_desktop; }
    Qov::ResourceDatabase* GetDatabase() override { return m_database; }
    void PlayInterfaceSound(const char* name) override;
    void GetDisplaySize(int32_t& width, int32_t& height) override;
    void SetViewVisible(bool visible) override;
    void ResetCursor() override;

    // ---- settings and profiles
    // Reads the settings file of the working folder (when asked) for the current profile, then that profile's
    // file; a profile without a file gets one at once. A damaged file keeps the reset progress, saying so in
    // the log. False when the profile file was missing or damaged.
    bool LoadSettings(bool readSettingsFile);
    // Writes the profile file, then the settings file; each replaces its old file only when written whole.
    // False (with a log line) when either could not be written.
    bool SaveSettings();
    // Hands the switches to the renderers: lighting, reflection (off where unsupported), the haze cache.
    void ApplySettings();
    void ResetProgress() { m_settings.progress.Reset(); }
    // A name that is not a profile name (1 to 30 letters, digits and blanks) selects "Default", with a log line.
    void SetProfileName(const char* name);
    bool GetGrassWind() const;
    void SetGrassWind(bool on);
    void SetLighting(bool on);
    void SetReflection(bool on);
    ProfileSettings& GetSettings() { return m_settings; }
    const ProfileProgress& GetProgress() const { return m_settings.progress; }
    Qov::HazeChunkCache* GetHazeCache() const { return m_hazeCache; }
    // Where the settings file is; the working folder's "Spanwright.cfg" unless a check chooses another.
    void SetSettingsFilePath(const std::string& path) { m_settingsFile = path; }

    // ---- the current level and the player's progress
    // The level (owned from now on) becomes current and is activated; the one before is dropped.
    void SetLevel(Level* level) override;
    void DropLevel() override;
    // The map pack screen's choice: the pack's name and its description ("Level0".."Level7", "UId0".."UId7").
    void SetCurrentPack(const char* name, const Qov::ConfigNode& description) override;
    const char* GetCurrentPackName() const { return m_pack.IsNull() ? "" : m_pack.Text(); }
    const Qov::ConfigNode& GetCurrentPackDescription() const { return m_packDescription; }
    const Qov::ConfigNode* GetCurrentPackNode() const override { return &m_packDescription; }
    // After the current level's test was passed: unlocks the next level of its pack; true when that level was
    // the pack's last.
    bool UnlockNextLevel();
    // Level m (from 1) of the current pack.
    bool IsLevelUnlocked(int32_t level) const override;
    // Deletes the designs saved in the default profile (whichever profile is current); how many went.
    int ResetDefaultProfileLevels() override;
    // Renders the current level from its preview camera into the profile's picture of that level.
    void SavePreview();
    // Places the main camera at once, looking at the focus with z up.
    void SetCameraNow(const Qov::Vector3& position, const Qov::Vector3& focus);
    int32_t OnChar(const Qov::UICharEvent& event) override;
    void PrintMouseHelp();
    void PrintKeyHelp();
    Qov::Camera* GetCamera() const { return m_camera; }
    Qov::OSDConsole* GetConsole() const { return m_console; }

    // Closing the window asks for this: the next frame update ends the run.
    void RequestQuit() override { m_quit |= 1; }
    ScreenCache* GetScreens() override { return this; }
    void SetLastFileKind(const char* kind) override { m_lastFileKind = kind ? kind : ""; }
    const Qov::PooledString& GetLastFileKind() const { return m_lastFileKind; }
    void ShowBusyCursor() override { m_busy = true; }
    const char* GetCurrentProfile() override { return GetProfileName(); }
    const char* GetCurrentPack() override { return m_pack.IsNull() ? "" : m_pack.Text(); }
    void SetCurrentPack(const char* pack) { m_pack = pack ? pack : ""; }
    Level* NewLevel() override;
    void PreloadPrototypes(const std::function<void(int)>& progress) override;
    void SetLoadProgress(int percent) override;
    SpriteUISystem* GetSpriteSystem() const { return m_sprites; }

    // ---- the input that reaches the application: the current page's hooks see every key and mouse event
    int32_t OnKey(Qov::UI::EventId event) override;
    int32_t OnMouse(const Qov::UIMouseEvent& event) override;
    // The load-test page runs the modifiers on the simulation's clock while this is on.
    void SetSimulationTimedModifiers(bool on);

    Qov::ModifierList& GetModifiers() { return m_modifiers; }
    Level* GetCurrentLevel() const { return m_level; }
    TrxRenderKernel* GetRenderKernel() const { return m_renderKernel; }
    TrxRenderKernel* GetRenderKernel() override { return m_renderKernel; }
    bool GetLevelDayTime(float& time) const override;
    Qov::Input& GetInput() { return m_input; }
    Qov::InputUIExtension* GetInputExtension() const { return m_extension; }
    int32_t GetRevealCountdown() const { return m_revealCountdown; }
    bool IsReflectionOn() const { return m_settings.reflection; }
    bool IsReflectionSupported() const { return m_reflectionSupported; }
    uint8_t GetStatsSwitches() const { return m_stats; }
    int32_t GetWantedCursor() const { return m_wantedCursor; }
    bool IsBusy() const { return m_busy; }
    const std::vector<Qov::PluginInstance*>& GetPlugins() const { return m_plugins; }

protected:
    // Each step of Start, Stop and Update passes here first (phase "start", "stop" or "frame"; "preview" just
    // before a preview frame is drawn); an answer of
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
    bool m_noReflectionOption = false;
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
    Qov::ConfigNode m_packDescription;
    ProfileSettings m_settings;
    std::string m_settingsFile = kSettingsFileName;
    Qov::HazeChunkCache* m_hazeCache = nullptr;
    bool m_ownsHazeCache = false;
    TypedWords m_typedWords;
    ScoreTable m_scores;
    DayTimeSubject m_dayTime;
    int m_preloadProgress = 0;
    // A member, not a base: its Update would otherwise be the task's.
    Qov::ModifierList m_modifiers;
    TrxSound* m_sound = nullptr;
    SpriteUISystem* m_sprites = nullptr;
    Qov::PooledString m_lastFileKind;
    std::vector<Qov::PluginInstance*> m_plugins;
    // What the load simulation reads its link materials and vehicles from while it runs.
    LevelPrototypeSource m_prototypes;
};

} // namespace Trellan
