#pragma once
// The game's application object: the one kernel task that starts the engine services the game needs, owns the
// level, the score table, the interface and the pages, runs the game's share of every frame and stops it all
// again. One instance exists; other parts reach it through Trellan::Get().
#include "Game/App/Profile.h"
#include "Game/App/CameraShake.h"
#include "Game/App/GameCursors.h"
#include "Game/App/ScreenCache.h"
#include "Game/Level/CameraRig.h"
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/DayTimeObserver.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/Screens/Screen.h"
#include "Game/World/ReflectionSetUp.h"
#include "Game/World/TrxReflectionCamera.h"
#include "Game/World/TrxReflectionScene.h"
#include "Qov/InputSystem/Input.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/KernelStandard/Math/RandomGenerator.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Task.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/DisplayTypes.h"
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
class RenderStatsConsole;
class Particle;
class PluginInstance;
class ResourceDatabase;
class ResourceSystem;
namespace UI {
class Desktop;
}
}

namespace Trellan {

class KeyframeEditor;
class Level;
class LightObject;
class LightingSystem;
class MainViewport;
class SpriteUISystem;
class TitleAnim;
class TrxRenderKernel;
class TrxSound;

// The options the entry routine adds to the command line's: the input drivers, no frame counter unless the command
// line asks for one, full screen unless "Windowed", and 1024 x 768 unless a size is named.
void AddEntryOptions(Qov::Options& options, const char* commandLine = nullptr);

class Trellan : public Qov::Task,
                public Qov::InputUIExtensionObserver,
                public ApplicationServices,
                public ScreenApplication,
                public ScreenCache,
                public ReflectionPassHost,
                public ReflectionSceneHost {
public:
    static constexpr float kRenderKernelPriority = 8.0f;
    static constexpr int32_t kViewLayerOrder = 500;
    static constexpr uint32_t kViewClearFlags = 6;
    static constexpr int32_t kConsoleOrder = 20000;
    static constexpr int32_t kKeyframeOrder = 1000000;
    // The program's icon picture.
    static constexpr int kWindowIcon = 118;
    // The statistics switches' bits.
    static constexpr uint8_t kShowStats = 1, kFullStats = 2, kIgnoreScroll = 4;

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
    void SetPlayerName(const char* name) override { m_settings.architect = name ? name : ""; }
    bool IsQuitting() const override { return (m_quit & 1) != 0; }
    bool IsWaterEnabled() const override { return m_waterEnabled; }
    bool SaveLevelsAsText() const override;
    Qov::Particle* GetMainScene() override { return m_sceneRoot; }
    void AddDayTimeObserver(DayTimeObserver* observer, int priority) override { m_dayTime.Add(observer, priority); }
    void RemoveDayTimeObserver(DayTimeObserver* observer) override { m_dayTime.Remove(observer); }
    bool IsDayTimeObserverActive(DayTimeObserver* observer) const override { return m_dayTime.Contains(observer); }
    // Scene lights join the lighting system; the one named "MainSunLight" is also the main sun while registered.
    void RegisterLight(LightObject* light) override;
    void UnregisterLight(LightObject* light) override;
    LightingSystem* GetLightingSystem() override { return m_lighting; }
    LightObject* GetMainSunLight() override { return m_mainSun; }
    void NotifyDayTime(float time) override { m_dayTime.Notify(time); }
    ScoreTable* GetScoreTable() override { return &m_scores; }
    void SetPreloadProgress(int percent) override { m_preloadProgress = percent; }
    bool GetViewportRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override;
    // The view's rectangle is the 3-D view's (SetViewRect); the stored one is read back.
    void SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool AreShadowsOn() const override { return m_settings.shadows; }
    bool IsHazeOn() const override { return m_settings.haze; }
    // Haze sheets ("HazeBand") need the haze's programs; without them they would show as plain grey walls.
    bool CanDrawHazeBands() const override { return m_hazeSupported; }
    bool GetWaterLevel(float& level) const override;
    bool IsCameraUnderWater() const override;
    // The water reflection's clip plane is the water plane in the camera's eye space.
    void GetUserClipPlane(float plane[4]) const override;
    void SetClearColour(float r, float g, float b, float a) override { SetClearColour(r, g, b, a, false); }
    // The main view's clear colour; kept as the default the view returns to when `keep` is set.
    void SetClearColour(float r, float g, float b, float a, bool keep);
    Qov::Colour GetViewportClearColour() const;
    const Qov::Colour& GetDefaultClearColour() const { return m_defaultClear; }

    // ---- the camera the world asks for
    bool GetMainCamera(Qov::Vector3& position, Qov::Matrix3& orientation) override;
    Qov::Camera* GetMainCameraNode() override { return m_camera; }
    void RequestCameraMove(const Qov::Vector3& position, const Qov::Vector3& focus, const Qov::Vector3& up) override;
    // Places the camera at once (up is +z).
    void SetCameraNow(const Qov::Vector3& position, const Qov::Vector3& focus);
    void SetCameraRig(CameraRig* rig) override;
    void SetUserCameraControl(bool on) override;
    bool IsUserCameraControlOn() const { return m_userCameraControl; }
    // After a flight over the level (the one behind a page such as the file browser) the camera comes back to
    // the player's own view, not to the level's opening one.
    void ReturnCameraHome() override { ApplyRig(); }
    // Shakes the camera: from a random point of the shake with a random curve, or curve A from its start.
    void SetCameraShake(bool random);
    // The frame's camera update: the shake and any requested move.
    void UpdateCamera(float seconds);
    const CameraShake& GetCameraShake() const { return m_shake; }
    CameraShake& GetCameraShake() { return m_shake; }
    bool IsCameraDirty() const { return m_cameraDirty; }

    // ---- lights, colours and switches
    // The display's ambient light while lighting is on; `store` keeps it as the default.
    void SetAmbientColour(const Qov::Colour& colour, bool store);
    void SetSceneAmbient(const Qov::Vector4& colour, bool store) override
    {
        SetAmbientColour(Qov::Colour{colour.x, colour.y, colour.z, colour.w}, store);
    }
    MainViewport* GetMainViewport() const override { return m_viewport; }
    void SetLighting(bool on);
    bool IsLightingOn() const { return m_settings.lighting; }
    const Qov::Colour& GetDefaultAmbient() const { return m_defaultAmbient; }
    // The "Reflection" switch: with a reflection camera the water is asked for the game's mode 3 (the engine's
    // mode 2 once render-to-texture has been refused) and the camera's texture is made to match; off, or without
    // a camera, the water draws without the reflection.
    void SetReflection(bool on);
    // Makes the reflection camera for the level's water when there is none yet (nothing without a level or its
    // water), then asks it for one render.
    void EnsureReflectionCamera() override;
    TrxReflectionCamera* GetReflectionCamera() const { return m_reflection.GetCamera(); }
    // The clipped draw of the reflection cuts at the water surface (on from construction).
    void SetReflectionClip(bool on) { m_reflectionClip = on; }
    bool IsRenderToTextureReflection() const { return m_reflection.IsRenderToTexture(); }
    bool IsReflectionPass() const override { return m_reflectionPass; }
    bool IsNoClipReflectionPass() const override { return m_noClipPass; }
    void SetReflectionPassFlag(bool on) override { m_reflectionPass = on; }
    void SetNoClipPassFlag(bool on) override { m_noClipPass = on; }
    bool IsReflectionClipOn() const override { return m_reflectionClip; }
    Level* GetReflectionLevel() const override { return m_level; }
    void RecordReflectionClipPlane(const Qov::Camera& camera) override { UpdateWaterPlane(camera); }
    Qov::Colour GetFrameClearColour() const override;
    bool IsReflectionSettingOn() const override { return m_settings.reflection; }
    // The level's water is built for the game's reflecting mode when the switch is on and the display can draw it.
    bool IsWaterReflectionOn() const override { return m_settings.reflection && m_reflectionSupported; }
    void SetClearLayerEnabled(bool on);
    // The colour the shadow layer darkens shadowed pixels with; nothing while no shadows are drawn.
    void SetShadowColour(const Qov::Colour& colour);
    // The water plane (0, 0, 1, -water level) in the camera's eye space.
    void UpdateWaterPlane(const Qov::Camera& camera);
    const float* GetWaterPlane() const { return m_waterPlane; }

    // ---- view and display
    // The 3-D view area the editor's and the load test's control bars leave.
    void GetEditorViewSize(int32_t& width, int32_t& height);
    // The same area on a display of the given size, for whoever draws that view without the game.
    static void EditorViewSize(int32_t& width, int32_t& height);
    void SetViewRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void GetViewSize(int32_t& width, int32_t& height) const
    {
        width = m_viewWidth;
        height = m_viewHeight;
    }
    void ApplyDisplaySize();
    // ApplyDisplaySize when the window's client size is no longer the one last applied: a window manager may
    // resize the window at any time (a tiling one does at once), and the picture and the pages follow it.
    void FollowDisplaySize();
    void ToggleFullScreen();
    void ChangeResolution(bool up);
    void SetMenuFlyThrough(bool on);
    bool IsMenuFlyThroughOn() const { return m_menuFlyThrough; }
    void StartSimClock() { SetSimulationTimedModifiers(true); }
    void StopSimClock() { SetSimulationTimedModifiers(false); }

    // ---- the player's camera control
    using MouseCameraMode = void (Trellan::*)(int32_t dx, int32_t dy);
    virtual void Pan(const Qov::Vector3& offset);
    virtual void Rotate(float yaw, float pitch);
    virtual void Zoom(float amount);
    void PanByMouse(int32_t dx, int32_t dy);
    void RotateByMouse(int32_t dx, int32_t dy);
    void ZoomByMouse(int32_t dx, int32_t dy);
    void ChooseMouseCameraMode();
    MouseCameraMode GetMouseCameraMode() const { return m_mouseMode; }
    void ApplyRig();
    void ResetCamera(bool force);
    // User camera control is on and the game window is the active window.
    bool IsCameraControlAvailable() const;
    // Edge scrolling, the keyboard camera and the cursor choice of one frame of `dt` seconds.
    void UpdateCameraKeys(float dt);
    CameraRig& GetCameraRig() { return m_rig; }
    // Bits 0x10, 0x20, 0x40 the left, right and middle buttons, 0x80 a Ctrl key.
    uint8_t GetInputState() const { return m_inputState; }
    bool IsCapturing() const { return m_cameraControl.capturing != 0; }
    void GetCaptureStart(int32_t& x, int32_t& y) const
    {
        x = m_cameraControl.startX;
        y = m_cameraControl.startY;
    }

    // ---- the game's cursor
    void ApplyCursor();
    void ShowGameCursor(bool shown);
    int32_t GetLastCursor() const { return m_lastCursor; }
    void SetBusy(bool busy) { m_busy = busy; }
    const GameCursors& GetCursors() const { return m_cursors; }
    // The window's messages: activation, closing, the pointer's moves.
    static bool WindowHook(void* application, const Qov::HostMessage& message, int64_t& result);

    // ---- the title scene
    bool IsTitleRunning() const { return m_titleRunning; }
    void SetTitleRunning(bool running) { m_titleRunning = running; }
    // Drops the level and plays the title scene from the start camera, the frame's logo hidden.
    void StartTitle() override;
    // The title ends: a random level of the pack "Easy" loads as the menus' background, and the view shows ten
    // frames later; a start notice is shown over the menu.
    void EndTitle();
    // The message of the start's unreadable profile file, once, over the current page.
    void ShowStartNotice();
    TitleAnim* GetTitle() const { return m_title; }
    // The level the last end of the title chose.
    const std::string& GetBackgroundLevelName() const { return m_backgroundLevel; }
    // The generator the background level is chosen with.
    void SeedRandom(uint32_t seed) { m_random.Seed(seed); }

    // ---- the application's own interface observer (after the desktop)
    void OnActivated() override {}
    void OnDeactivated() override;
    int32_t OnKey(Qov::UI::EventId event) override;
    int32_t OnChar(const Qov::UICharEvent& event) override;
    int32_t OnMouse(const Qov::UIMouseEvent& event) override;

    // ---- what the pages ask of the application
    Qov::UI::Desktop* GetDesktop() override { return m_desktop; }
    Qov::ResourceDatabase* GetDatabase() override { return m_database; }
    void PlayInterfaceSound(const char* name) override;
    void PlayForceFeedback(int effect) override;
    // The About box, modal, with the reason the game cannot go on (see AboutBox.h).
    void ShowAboutBox(const std::string& reason);
    void GetDisplaySize(int32_t& width, int32_t& height) override;
    void SetViewVisible(bool visible) override;
    void ResetCursor() override;

    // ---- settings and profiles
    // Reads the settings file of the working folder (when asked) for the current profile, then that profile's
    // file; a profile without a file gets one at once. A damaged file keeps the reset progress, saying so in
    // the log; a file that cannot be read is left as it is and the default profile is played instead (the
    // default profile's own is only not written over); at the game's start the player is told so over the first
    // page. Stale temporaries of killed saves beside the profile go.
    // False when the profile file was missing, damaged or unreadable.
    bool LoadSettings(bool readSettingsFile) override;
    // Writes the profile file (which replaces the old one only when written whole), with the levels another game
    // unlocked in it since kept; false, with a log line, when it could not be written. A file that could not be
    // read, at the start or now, or a damaged one that could not be moved aside, is never written over (the progress
    // stays unsaved); one found damaged at the save (though whole when it was read) is moved aside first, as at
    // the start.
    bool SaveSettings() override;
    // The message a start gives over an unreadable profile file at the path (the problem the read gave): what is
    // wrong, that the file is left as it is and keeps none of this session's progress (the default profile being
    // played instead, when otherPlayed), and where another profile is chosen.
    static std::string UnreadableProfileNotice(const std::string& path, const std::string& problem, bool otherPlayed);
    // The last write of the current profile's file failed: the player's latest progress is not on disk yet.
    bool IsProfileUnsaved() const override { return m_profileUnsaved; }
    // Writes the profile file again when its last write failed; true when it is on disk now.
    bool SaveUnsavedProfile() override { return !m_profileUnsaved || SaveSettings(); }
    // The levels unlocked that the current profile's file lacks because its last write failed ("Easy 2, Medium
    // 3"); empty when it is on disk, or when only its switches are not.
    std::string GetUnsavedProgress() const override;
    // Writes the settings file naming the current profile: only when the player chooses a profile, so that a run
    // that ends early starts the next in the profile the player chose, not one the run passed through.
    bool SaveChosenProfile() override;
    // Hands the switches to the renderers: lighting, reflection (off where unsupported), the haze cache.
    void ApplySettings();
    void ResetProgress() override { m_settings.progress.Reset(); }
    // A name that is not a profile name (1 to 30 letters, digits and blanks) selects "Default", with a log line.
    void SetProfileName(const char* name) override;
    bool GetGrassWind() const;
    void SetGrassWind(bool on);
    ProfileSettings& GetSettings() { return m_settings; }
    const ProfileProgress& GetProgress() const { return m_settings.progress; }
    Qov::HazeChunkCache* GetHazeCache() const { return m_hazeCache; }
    // Where the settings file is; the working folder's "Spanwright.cfg" unless a check chooses another.
    void SetSettingsFilePath(const std::string& path) { m_settingsFile = path; }
    const std::string& GetSettingsFilePath() const { return m_settingsFile; }

    // ---- the current level and the player's progress
    // The level (owned from now on) becomes current and is activated; the one before is dropped.
    void SetLevel(Level* level) override;
    void DropLevel() override;
    // The map pack screen's choice: the pack's name and its description ("Level0".."Level7", "UId0".."UId7").
    void SetCurrentPack(const char* name, const Qov::ConfigNode& description) override;
    const char* GetCurrentPackName() const { return m_pack.IsNull() ? "" : m_pack.Text(); }
    const Qov::ConfigNode& GetCurrentPackDescription() const { return m_packDescription; }
    const Qov::ConfigNode* GetCurrentPackNode() const override { return &m_packDescription; }
    // After the current level's test was passed: unlocks the next level of its pack, and writes the profile when
    // that changed its progress; true when that level was the pack's last.
    bool UnlockNextLevel();
    // Level m (from 1) of the current pack.
    bool IsLevelUnlocked(int32_t level) const override;
    // Deletes the designs saved in the default profile (whichever profile is current); how many went.
    int ResetDefaultProfileLevels() override;
    // Renders the current level from its preview camera into the profile's picture of that level.
    void SavePreview();
    void PrintMouseHelp();
    void PrintKeyHelp();
    Qov::Camera* GetCamera() const { return m_camera; }
    // The keyboard holds the key of that code down.
    bool IsKeyDown(uint8_t code) const;
    Qov::OSDConsole* GetConsole() const { return m_console; }
    // The camera control: Ctrl-drags, the wheel and the camera's keys, before the desktop sees them.
    class CameraControl : public Qov::InputUIExtensionObserver {
    public:
        explicit CameraControl(Trellan* owner) : application(owner) {}
        int32_t OnKey(Qov::UI::EventId event) override;
        int32_t OnMouse(const Qov::UIMouseEvent& event) override;
        Trellan* application;
        int32_t startX = 0, startY = 0;
        uint8_t capturing = 0;
    };
    // The first to see every event: the title's skip, then the current screen's own handlers.
    class InputOverrider : public Qov::InputUIExtensionObserver {
    public:
        explicit InputOverrider(Trellan* owner) : application(owner) {}
        int32_t OnKey(Qov::UI::EventId event) override;
        int32_t OnMouse(const Qov::UIMouseEvent& event) override;
        Trellan* application;
        // For the left, right and middle buttons: the page (the switch count) the last press began on, and the
        // page of the press that made the last single click (a double click's first). A page takes no click, and
        // no double click, begun before it showed.
        uint32_t pressPage[3] = {};
        uint32_t clickPage[3] = {};
    };
    CameraControl& GetCameraControl() { return m_cameraControl; }
    InputOverrider& GetInputOverrider() { return m_inputOverrider; }
    // A developer overlay that sees the camera control's events first, when there is one.
    void SetKeyframeEditor(Qov::InputUIExtensionObserver* editor) { m_keyframeEditor = editor; }
    // The colour-curve editor of the option "Keyframes" (null without it); it edits the current level's scene
    // ambient over the day, and is inert while there is no level or its sky has no such curve.
    KeyframeEditor* GetKeyframeOverlay() const { return m_keyframes; }
    // The renderer's statistics on screen ("showStats", "fullStats"); Ctrl + F10 shows and hides them.
    Qov::RenderStatsConsole* GetStatsConsole() const { return m_statsConsole; }
    void ToggleRenderStats();

    // Closing the window asks for this: the next frame update ends the run.
    void RequestQuit() override { m_quit |= 1; }
    ScreenCache* GetScreens() override { return this; }
    void SetLastFileKind(const char* kind) override { m_lastFileKind = kind ? kind : ""; }
    const Qov::PooledString& GetLastFileKind() const { return m_lastFileKind; }
    void ShowBusyCursor() override { m_busy = true; }
    const char* GetCurrentProfile() override { return GetProfileName(); }
    const char* GetCurrentPack() override { return m_pack.IsNull() ? "" : m_pack.Text(); }
    void SetCurrentPack(const char* pack) override { m_pack = pack ? pack : ""; }
    void SetCurrentLevelName(const char* name) override { m_levelFileName = name ? name : ""; }
    const char* GetCurrentLevelName() const { return m_levelFileName.IsNull() ? "" : m_levelFileName.Text(); }
    Level* NewLevel() override;
    void PreloadPrototypes(const std::function<void(int)>& progress) override;
    void SetLoadProgress(int percent) override;
    SpriteUISystem* GetSpriteSystem() const { return m_sprites; }

    // The load-test page runs the modifiers on the simulation's clock while this is on.
    void SetSimulationTimedModifiers(bool on);

    Qov::ModifierList& GetModifiers() { return m_modifiers; }
    Level* GetCurrentLevel() const override { return m_level; }
    TrxRenderKernel* GetRenderKernel() const { return m_renderKernel; }
    TrxRenderKernel* GetRenderKernel() override { return m_renderKernel; }
    bool GetLevelDayTime(float& time) const override;
    bool GetBillboardAmbient(Qov::Vector4& colour) const override;
    bool GetWaterAmbient(Qov::Vector4& colour) const override;
    bool IsGuidePlaneShown() const override;
    Qov::Input& GetInput() { return m_input; }
    Qov::InputUIExtension* GetInputExtension() const { return m_extension; }
    int32_t GetRevealCountdown() const { return m_revealCountdown; }
    bool IsReflectionOn() const { return m_settings.reflection; }
    bool IsReflectionSupported() const { return m_reflectionSupported; }
    // The switches the player can turn on: the display draws the effect ("NoReflection" also rules reflections out).
    bool IsReflectionAvailable() const { return m_reflectionSupported && !m_noReflectionOption; }
    bool IsHazeAvailable() const { return m_hazeSupported; }
    // The haze switch, handed to the haze cache at once.
    void SetHaze(bool on);
    // While the load-test page is active it takes the vehicles the camera can follow; false otherwise.
    bool FollowVehicle(TrxSimObject* vehicle, bool follow) override;
    uint8_t GetStatsSwitches() const { return m_stats; }
    int32_t GetWantedCursor() const { return m_wantedCursor; }
    bool IsBusy() const { return m_busy; }
    const std::vector<Qov::PluginInstance*>& GetPlugins() const { return m_plugins; }

protected:
    // Each step of Start, Stop and Update passes here first (phase "start", "stop" or "frame"; "preview" just
    // before a preview frame is drawn); an answer of
    // false fails a start step that can fail. Checks record the order and inject failures.
    virtual bool Step(const char* /*phase*/, const char* /*name*/) { return true; }
    // The display shows in a window (where the screen edges do not scroll); checks stand in for full screen.
    virtual bool IsDisplayWindowed() const;

private:
    bool Fail(const char* step, const std::string& why);
    bool SetUpDisplay();
    bool SetUpInterface();
    void OpenCommandLineLevel();
    // The window's icon, the program's picture 118 beside the executable; a missing picture is logged.
    void ApplyWindowIcon(Qov::HostWindow& window);
    // The keyframe overlay follows the current level's sky.
    void HandTrackToKeyframes();
    // The frame's last step: kQuit once the window was closed or a quit asked for, else kKeep.
    int PumpAndCheckQuit();
    // Stop's steps after the saves; what has been made goes, whatever Start reached.
    void Release();
    // Drops the current level; the rig forgets it first.
    void DeleteLevel();
    bool IsCtrlDown() const { return (m_inputState & 0x80) != 0; }
    Qov::Display* GetDisplay() const;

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
    int32_t m_appliedWidth = 0, m_appliedHeight = 0; // the display size ApplyDisplaySize laid out for
    Qov::ResourceDatabase* m_database = nullptr;
    Qov::UI::Desktop* m_desktop = nullptr;
    Qov::ClearLayer* m_clearLayer = nullptr; // a layer of the render kernel
    Qov::OSDConsole* m_console = nullptr;    // a layer of the render kernel
    Qov::RenderStatsConsole* m_statsConsole = nullptr;
    KeyframeEditor* m_keyframes = nullptr;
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
    Qov::Colour m_defaultAmbient{0.1f, 0.1f, 0.1f, 1.0f};
    Qov::Colour m_defaultClear{0.0f, 0.0f, 0.0f, 0.0f};
    float m_waterPlane[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    bool m_menuFlyThrough = false;
    bool m_titleRunning = false;
    // The title scene while it runs, a child of the scene root, and what it reaches the application through.
    class TitleLink;
    TitleAnim* m_title = nullptr;
    TitleLink* m_titleLink = nullptr;
    Qov::RandomGenerator m_random;
    std::string m_backgroundLevel;
    // Ends the title scene without choosing a background level.
    void DropTitle();
    // The water forgets the reflection camera, which goes (its level's roots and sky go with the level).
    void DropReflectionCamera() { m_reflection.Drop(); }

    // The water's reflection: its camera (a layer of the render kernel, gone before it), the pass flags and the
    // clip setting.
    ReflectionSetUp m_reflection{*this};
    bool m_reflectionPass = false;
    bool m_noClipPass = false;
    bool m_reflectionClip = true;

    // The player's camera.
    CameraRig m_rig;
    bool m_userCameraControl = false;
    uint8_t m_inputState = 0;
    MouseCameraMode m_mouseMode = nullptr;
    CameraControl m_cameraControl{this};
    InputOverrider m_inputOverrider{this};
    Qov::InputUIExtensionObserver* m_keyframeEditor = nullptr;
    Qov::Vector3 m_requestPosition, m_requestFocus, m_requestUp{0.0f, 0.0f, 1.0f};
    bool m_cameraDirty = false;
    CameraShake m_shake;
    bool m_hookAdded = false;

    int32_t m_lastSimTime = 0, m_simTimeDelta = 0;
    bool m_simulationTimed = false;

    int32_t m_wantedCursor = 0;
    int32_t m_defaultCursor = 0;
    int32_t m_lastCursor = GameCursors::kNone;
    bool m_busy = false;
    bool m_cursorShown = true;
    GameCursors m_cursors;

    Qov::PooledString m_profile;
    Qov::PooledString m_pack;
    // The level file the file browser opened last.
    Qov::PooledString m_levelFileName;
    Qov::ConfigNode m_packDescription;
    ProfileSettings m_settings;
    std::string m_settingsFile = kSettingsFileName;
    // The current profile's file could not be read, or is damaged and still in its place: it is not written over.
    bool m_keepProfileFile = false;
    // The last write of the profile file failed: what it held since is only in memory.
    bool m_profileUnsaved = false;
    // The progress as the current profile's file holds it, as far as this run knows: as last read or written.
    ProfileProgress m_savedProgress;
    // What the player is told once the first page is up: the profile file the start could not read.
    std::string m_startNotice;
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
