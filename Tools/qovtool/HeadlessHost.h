#pragma once
// The application services qovtool offers a level: the player and profile of the command line, and the data
// folder as the game's resource database "Data" (animations and model textures load through it). Meshes load through a render kernel on the null display, so the objects
// that carry them load as in the game. Commands that draw start the game's render set-up here (StartGameRender):
// the game's kernel with a black clear layer, the main camera and viewport, and the transparent cache, made in
// the game's order; what later draws the level's world joins this one place.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/DayTimeObserver.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Objects/MeshObject.h"
#include "Game/World/ReflectionSetUp.h"
#include "Game/World/TrxReflectionCamera.h"
#include "Game/World/TrxReflectionScene.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Qov
{
    struct AppCore;
    class Camera;
    class ClearLayer;
    class HazeChunkCache;
    class Options;
    class RenderKernel;
    class ResourceDatabase;
    class ResourceSystem;
}

namespace Trellan
{
    class EditorGuidePlane;
    class Level;
    class LightingSystem;
    class LightObject;
    class MainViewport;
    class TrxRenderKernel;
}

namespace QovTool
{
    class HeadlessHost : public Trellan::ApplicationServices,
                         public Trellan::ReflectionPassHost,
                         public Trellan::ReflectionSceneHost
    {
    public:
        HeadlessHost();
        ~HeadlessHost() override;
        HeadlessHost(const HeadlessHost&) = delete;
        HeadlessHost& operator=(const HeadlessHost&) = delete;

        const char* GetProfileName() const override { return profile.c_str(); }
        const char* GetPlayerName() const override { return profile.c_str(); }
        Trellan::ScoreTable* GetScoreTable() override { return scores; }
        // The camera's placement, once loadtest places one (its sound's listener).
        bool GetMainCamera(Qov::Vector3& position, Qov::Matrix3& orientation) override
        {
            position = cameraPosition;
            orientation = cameraOrientation;
            return hasCamera;
        }

        // The level's time of day reaches what follows it (its ambient sounds, the main viewport).
        void NotifyDayTime(float time) override;
        void AddDayTimeObserver(Trellan::DayTimeObserver* observer, int priority) override
        {
            dayTime.Add(observer, priority);
        }
        void RemoveDayTimeObserver(Trellan::DayTimeObserver* observer) override { dayTime.Remove(observer); }
        bool IsDayTimeObserverActive(Trellan::DayTimeObserver* observer) const override
        {
            return dayTime.Contains(observer);
        }

        // The game's resource database "Data" over the data folder (and its ".qa" archive beside it, when there
        // is one), with a resource system that loads at once: a tool's frames wait for nothing.
        void OpenDataDatabase(const std::string& folder);

        // The kernel that meshes load through; false when the null display does not open.
        bool StartRenderKernel()
        {
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem::Acquire();
            meshes = std::make_unique<Trellan::HeadlessMeshKernel>();
            return meshes->IsReady();
        }

        // ---- the game's render set-up
        // Starts the game's kernel over the engine options (after the defaults) with the capabilities denied;
        // false with the kernel's reason (or the display's failure) in why.
        bool StartGameRender(const std::string& options, uint32_t deniedCapabilities, std::string& why);
        Trellan::TrxRenderKernel* GetGameKernel() const { return gameKernel.get(); }
        Trellan::MainViewport* GetMainViewport() const override { return mainViewport; }
        // The display's global ambient light; the stored colour is what the sky last set with `store`.
        void SetSceneAmbient(const Qov::Vector4& colour, bool store) override;
        Qov::Vector4 sceneAmbient{0.0f, 0.0f, 0.0f, 1.0f};
        // Places the main camera at the position looking at the focus (z up).
        void PlaceMainCamera(const Qov::Vector3& position, const Qov::Vector3& focus);
        // The level the render set-up shows; null: none (the reflection camera made for the last one goes).
        void SetCurrentLevel(Trellan::Level* level)
        {
            if (!level)
                reflection.Drop();
            currentLevel = level;
        }

        // ---- the water's reflection, set up as the game does: the world root asks for it each frame the world
        // has changed, while the switch is on (from the start where the display has what the water needs).
        bool IsReflectionPass() const override { return reflectionPass; }
        bool IsNoClipReflectionPass() const override { return noClipPass; }
        void SetReflectionPassFlag(bool on) override { reflectionPass = on; }
        void SetNoClipPassFlag(bool on) override { noClipPass = on; }
        bool IsReflectionClipOn() const override { return reflectionClip; }
        Trellan::Level* GetReflectionLevel() const override { return currentLevel; }
        void RecordReflectionClipPlane(const Qov::Camera&) override {}
        bool IsReflectionSettingOn() const override { return reflectionSetting; }
        bool IsWaterReflectionOn() const override { return reflectionSetting; }
        void EnsureReflectionCamera() override;
        void SetReflection(bool on) { reflectionSetting = reflection.Apply(on); }
        Trellan::TrxReflectionCamera* GetReflectionCamera() const { return reflection.GetCamera(); }
        bool reflectionSetting = false;
        bool reflectionClip = true;
        // The node the main camera shows, under which the level shows its roots; null before StartGameRender.
        Qov::Particle* GetMainScene() override { return mainScene; }
        Qov::Camera* GetMainCameraNode() override { return mainCamera; }

        // ---- lights: the render set-up has a lighting system (interval 0.05, told the time of day first)
        void RegisterLight(Trellan::LightObject* light) override;
        void UnregisterLight(Trellan::LightObject* light) override;
        Trellan::LightingSystem* GetLightingSystem() override { return lighting.get(); }
        Trellan::LightObject* GetMainSunLight() override { return mainSun; }
        void SetClearColour(float r, float g, float b, float a) override;
        // One frame of the level as the game runs it: the level's update, then the lighting system's.
        void UpdateLevel(Trellan::Level& level, float dt);
        // Evaluates whatever lights and meshes are flagged now, as the next frame after the interval would;
        // commands that draw or print at once call it first.
        void SettleLighting();

        bool GetWaterLevel(float& level) const override;
        // The water's ambient colour as the sky sets it over the day on the level shown, as the game answers it.
        bool GetWaterAmbient(Qov::Vector4& colour) const override;
        // As the game decides it: the main camera below the loaded level's water level. The water's look from
        // below, the caustics and the shadows follow it.
        bool IsCameraUnderWater() const override;
        Qov::RenderKernel* GetRenderKernel() override;
        // The editor's guide plane shown in the main view (preview --guide-plane): the plane is made on the
        // game's kernel and attached under the scene node (the level's design root). Hide lets it go.
        bool ShowGuidePlane(uint32_t mode, Qov::Particle* parent);
        void HideGuidePlane();
        bool IsGuidePlaneShown() const override;
        // The player's "Haze" switch: on where the display can draw the haze, as the game sets it; the game's
        // render set-up then has the kernel's haze cache.
        bool IsHazeOn() const override { return hazeOn; }
        bool CanDrawHazeBands() const override { return hazeOn; }
        bool hazeOn = false;
        // The player's "Shadows" switch (preview --no-shadows turns it off).
        bool AreShadowsOn() const override { return shadowsOn; }
        bool shadowsOn = true;
        bool GetViewportRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override;
        void SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height) override;

        std::string profile;
        Trellan::ScoreTable* scores = nullptr;
        bool hasCamera = false;
        Qov::Vector3 cameraPosition;
        Qov::Matrix3 cameraOrientation;
        Trellan::DayTimeSubject dayTime;

    private:
        // Gone after everything that holds what it loaded (see the destructor).
        std::unique_ptr<Qov::Options> resourceOptions;
        std::unique_ptr<Qov::ResourceSystem> resources;
        std::unique_ptr<Qov::ResourceDatabase> database;
        std::unique_ptr<Trellan::HeadlessMeshKernel> meshes;
        std::unique_ptr<Qov::AppCore> gameCore;
        std::unique_ptr<Trellan::TrxRenderKernel> gameKernel;
        Qov::Camera* mainCamera = nullptr;
        Trellan::MainViewport* mainViewport = nullptr; // a layer of the game kernel, which deletes it
        Qov::HazeChunkCache* hazeCache = nullptr;       // one reference, when the host made it
        Qov::ClearLayer* clearLayer = nullptr;          // the same
        Trellan::Level* currentLevel = nullptr;
        Qov::Particle* mainScene = nullptr; // one reference
        std::unique_ptr<Trellan::LightingSystem> lighting;
        Trellan::LightObject* mainSun = nullptr;
        std::unique_ptr<Trellan::EditorGuidePlane> guidePlane;
        bool reflectionPass = false;
        bool noClipPass = false;
        Trellan::ReflectionSetUp reflection{*this};
    };

    // The data folder the command line names, ending in a separator (so that "Data" stands for a folder rather
    // than an archive); false when it is no folder.
    bool DataFolderOf(const char* data, std::string& folder);

    // What preview and world share: the data folder (a real folder) becomes the database "Data", the game's
    // render set-up starts over the display options, and the level of the pack (names inside the data folder) is
    // loaded and activated for `use`, which answers the exit status; the level, the solver and the registry are
    // taken down after it. Anything failing before `use` is one line on standard error naming `command` or the file, and 1.
    int RunLoadedLevel(HeadlessHost& host, const char* command, const char* data, const char* pack,
                       const char* levelName, const std::string& displayOptions,
                       const std::function<int(Trellan::Level&)>& use);

    // The load test's run as loadtest makes it, from the level's design, for a number of 20 ms steps, the
    // simulation shown; with a kernel its modifiers (the effects among them) run after each step too.
    void RunLoadTestSteps(Trellan::Level& level, long steps, Qov::RenderKernel* kernel = nullptr);

    // A number of the command line: finite, within [low, high], nothing after it.
    bool ParseBoundedNumber(const char* text, double low, double high, double& out);

    // The arguments of the commands that load a level: "--data", "--pack", "--level", "--gl" and engine options
    // ("-Name", "+Name=value").
    struct LevelCommandArgs
    {
        const char* data = nullptr;
        const char* pack = nullptr;
        const char* level = nullptr;
        bool gl = false;
        std::string engine;

        // Takes argv[i] (and its value, moving i on) when it is one of these.
        bool Take(int argc, char** argv, int& i);
        bool Complete() const { return data && pack && level; }
        // The OpenGL display in a 640 x 480 window with "--gl", else the null display; then the engine options.
        std::string DisplayOptions() const;
    };
}
