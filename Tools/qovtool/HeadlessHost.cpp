/*
 * Gives tool commands the surroundings a level expects from the game, so that it can be loaded,
 * lit, drawn and stepped without the game running. The resource database opens first, then a
 * render kernel, then the game's own kernel with its camera, scene, viewport, lighting and haze
 * cache. From there the host answers for lights, ambient colour, water and viewport, mostly by way
 * of the current level, which it points to but does not own. RunLoadedLevel takes one level
 * through this whole path and hands it to the caller's function between activation and shutdown.
 */
#include "HeadlessHost.h"

#include "Commands.h"

#include "Game/Level/Level.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Sim/Sim.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Game/Render/EditorGuidePlane.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/LightingSystem.h"
#include "Game/Render/TrxAlphaCaches.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/World/MainViewport.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/Display.h"

#include <cstring>
#include <cstdlib>
#include <cmath>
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

    namespace
    {
        // Writes the colour to the display's context in both its float and packed forms, so that
        // the two agree, and then to the display itself. A display without a context still gets
        // the last step; a null display is ignored.
        void ApplyAmbient(Qov::Display* display, const Qov::Colour& colour)
        {
            if (!display)
                return;
            if (Qov::Display::DisplayContext* context = display->GetContext())
            {
                context->ambient = colour;
                context->packedAmbient = display->PackColour(colour);
            }
            display->SetAmbientLight(colour);
        }
    }

    HeadlessHost::~HeadlessHost()
    {
        // The guide plane's primitives hold materials of the game's kernel; the reflection camera is its layer.
        guidePlane.reset();
        reflection.Drop();
        lighting.reset();
        // The scene and the meshes loaded through the game's kernel go while it is there; the viewport and the
        // clear layer go with the kernel; the camera after the viewport that shows it.
        if (mainCamera)
            mainCamera->SetSceneRoot(nullptr);
        if (mainScene)
            mainScene->Release();
        // The mesh kernel is shared by all mesh objects, so it is cleared only while it still
        // points to this host's kernel; one set by somebody else since then stays.
        if (gameKernel && Trellan::MeshObject::GetRenderKernel() == gameKernel.get())
            Trellan::MeshObject::SetRenderKernel(nullptr);
        // Set only when StartGameRender added the cache itself, so a haze cache it found already
        // there is not removed here. A set pointer also means that the game's kernel exists.
        if (hazeCache)
        {
            gameKernel->RemoveCache(hazeCache);
            hazeCache->Release();
        }
        gameKernel.reset();
        Trellan::TrxAlphaCache::Destroy();
        if (mainCamera)
            mainCamera->Release();
        // The kernels held textures and meshes of the database: it goes after them, and its resource system last.
        meshes.reset();
        database.reset();
        resources.reset();
    }

    // Must run before the render kernels start. The options are a member because the resource
    // system is given a bare pointer to them, and the database is made after the resource system,
    // the reverse of the order in the destructor.
    void HeadlessHost::OpenDataDatabase(const std::string& folder)
    {
        resourceOptions = std::make_unique<Qov::Options>();
        resourceOptions->Parse("-ResourceCaching=off");
        resources = std::make_unique<Qov::ResourceSystem>();
        resources->Init(resourceOptions.get());
        resources->SetYieldToLoader(false);
        database = std::make_unique<Qov::ResourceNamelessDatabase>(folder.c_str(), "Data");
    }

    // The viewport is not among the observers, so it gets the time directly; the lighting system
    // hears it through the observer list it joined in StartGameRender.
    void HeadlessHost::NotifyDayTime(float time)
    {
        dayTime.Notify(time);
        if (mainViewport)
            mainViewport->dayTime = time;
    }

    // Builds the game's kernel and what hangs on it. When the kernel does not start, it returns
    // false with the reason in why; the camera, scene and viewport are then still null, which the
    // other methods and the destructor test for.
    bool HeadlessHost::StartGameRender(const std::string& options, uint32_t deniedCapabilities, std::string& why)
    {
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        Qov::PluginSystem::Acquire();
        gameCore = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "qovtool");
        gameCore->options->Parse(Qov::Options::kDefaultOptions);
        // The caller's options are parsed after the defaults and so add to them.
        gameCore->options->Parse(options.c_str());
        gameKernel = std::make_unique<Trellan::TrxRenderKernel>(nullptr, kKernelPriority, this);
        // Comes before Init, so that the kernel starts with these capabilities already withheld.
        // RunLoadedLevel passes 0 and withholds none.
        gameKernel->DenyCapabilities(deniedCapabilities);
        if (!gameKernel->Init(gameCore.get(), nullptr))
        {
            why = gameKernel->GetStartFailure();
            return false;
        }
        // New layers join the kernel made last.
        clearLayer = new Qov::ClearLayer(Qov::PooledString("ClearLayer"), 0, true, Qov::Colour{0, 0, 0, 0});
        mainCamera = new Qov::Camera();
        const Qov::Display* display = gameKernel->GetDisplay();
        // A height of 0 is replaced by 1 to avoid dividing by zero. A 640 x 480 display gives
        // 1.333, and the frustum's width is its height times that.
        const float aspect = float(display->GetWidth()) / float(display->GetHeight() > 0 ? display->GetHeight() : 1);
        mainCamera->SetFrustum(mainCamera->GetHeight() * aspect, mainCamera->GetHeight(), mainCamera->GetNear());
        // The level shows its roots under the main scene; its meshes load through this kernel, which draws them.
        // The scene asks for the water's reflection, on where the display has what the water needs.
        mainScene = new Trellan::TrxReflectionScene(this, gameKernel.get());
        reflectionSetting = display->HasCapability(11) && display->HasCapability(14);
        mainCamera->SetSceneRoot(mainScene);
        Trellan::MeshObject::SetRenderKernel(gameKernel.get());
        // The scene ambient as the game's loading screen leaves it (black); a level's sky sets its own.
        ApplyAmbient(gameKernel->GetDisplay(), Qov::Colour{0, 0, 0, 1});
        mainViewport = new Trellan::MainViewport(mainCamera, this);
        mainViewport->SetPriority(kMainViewportOrder);
        mainViewport->SetClearFlags(kMainViewportClear);
        lighting = std::make_unique<Trellan::LightingSystem>(0.05f, this);
        AddDayTimeObserver(lighting.get(), 0);
        Trellan::TrxAlphaCache::Create(gameKernel.get());
        // As the game's settings do: the haze is on where the display runs its programs, and its cache is there
        // before any level hands it the haze.
        hazeOn = display->HasCapability(Qov::HazeChunkCache::kCapVertexPrograms11) &&
                 display->HasCapability(Qov::HazeChunkCache::kCapFragmentPrograms);
        // A cache of this name already in the kernel is used as it is; adding a second one would
        // leave two under one name.
        if (hazeOn && !gameKernel->FindCache(Qov::PooledString(Qov::HazeChunkCache::kName)))
        {
            hazeCache = new Qov::HazeChunkCache(gameKernel.get());
            gameKernel->AddCache(hazeCache);
        }
        return true;
    }

    // Passes on the level that is current at the moment of the call, together with the reflection
    // setting StartGameRender chose. The kernel, camera and scene come from there too, so that
    // must have run first.
    void HeadlessHost::EnsureReflectionCamera()
    {
        reflection.Ensure(gameKernel.get(), mainCamera, mainScene, currentLevel, reflectionSetting);
    }

    // The colour takes effect either way; store only decides whether it is also remembered. With
    // store false the remembered colour stays, and without a kernel the colour can only be
    // remembered.
    void HeadlessHost::SetSceneAmbient(const Qov::Vector4& colour, bool store)
    {
        if (store)
            sceneAmbient = colour;
        if (gameKernel)
            ApplyAmbient(gameKernel->GetDisplay(), Qov::Colour{colour.x, colour.y, colour.z, colour.w});
    }

    // Besides joining the lighting system, the light named MainSunLight is kept as the main sun; a
    // later one of that name replaces it. Without a lighting system the call does nothing, and no
    // sun is noted.
    void HeadlessHost::RegisterLight(Trellan::LightObject* light)
    {
        if (!lighting || !light)
            return;
        lighting->RegisterLight(light);
        static const Qov::PooledString sun("MainSunLight");
        if (light->GetName() == sun)
            mainSun = light;
    }

    void HeadlessHost::UnregisterLight(Trellan::LightObject* light)
    {
        if (!lighting || !light)
            return;
        lighting->UnregisterLight(light);
        // Forgets the sun only when this very light leaves, so that the pointer does not outlive
        // it. No other light is sought in its place.
        if (light == mainSun)
            mainSun = nullptr;
    }

    void HeadlessHost::SetClearColour(float r, float g, float b, float a)
    {
        // The display's background: the clear layer's colour.
        if (clearLayer)
            clearLayer->SetColour(Qov::Colour{r, g, b, a});
    }

    // The level moves first, so that the lighting update works on the lights as this step left
    // them.
    void HeadlessHost::UpdateLevel(Trellan::Level& level, float dt)
    {
        level.Update(dt);
        if (lighting)
            lighting->Update(dt);
    }

    void HeadlessHost::SettleLighting()
    {
        // Passing twice the interval in one step makes a full interval elapse whatever time had
        // already built up: with an interval of 0.05, the update receives 0.1.
        if (lighting)
            lighting->Update(2.0f * lighting->GetInterval());
    }

    // The position is recorded even without a camera, but the orientation only when there is one
    // to compute it. Up is the z axis.
    void HeadlessHost::PlaceMainCamera(const Qov::Vector3& position, const Qov::Vector3& focus)
    {
        cameraPosition = position;
        hasCamera = true;
        if (!mainCamera)
            return;
        mainCamera->SetPosition(position);
        mainCamera->LookAt(focus, Qov::Vector3(0.0f, 0.0f, 1.0f));
        cameraOrientation = mainCamera->GetOrientation();
        // As the game's camera does when it moves: the sky turns with it.
        if (currentLevel)
            currentLevel->UpdateCameraWaterState();
    }

    Qov::RenderKernel* HeadlessHost::GetRenderKernel() { return gameKernel.get(); }

    bool HeadlessHost::ShowGuidePlane(uint32_t mode, Qov::Particle* parent)
    {
        // The bridge editor's grid: 12 x 8 cells of 2.5.
        guidePlane = std::make_unique<Trellan::EditorGuidePlane>();
        // The previous plane is already gone at this point, so a null parent or a failed Init also
        // ends an earlier display of the grid. The grid measures 12 * 2.5 = 30 by 8 * 2.5 = 20.
        return parent && guidePlane->Init(this, 12, 8, 2.5f, mode) && guidePlane->Show(parent);
    }

    void HeadlessHost::HideGuidePlane() { guidePlane.reset(); }

    bool HeadlessHost::IsGuidePlaneShown() const { return guidePlane && guidePlane->IsShown(); }

    // Without a current level it returns false and leaves colour as it was; GetWaterLevel does the
    // same with its level.
    bool HeadlessHost::GetWaterAmbient(Qov::Vector4& colour) const
    {
        if (!currentLevel)
            return false;
        colour = currentLevel->waterAmbient;
        return true;
    }

    bool HeadlessHost::GetWaterLevel(float& level) const
    {
        if (!currentLevel)
            return false;
        level = currentLevel->WaterLevel;
        return true;
    }

    bool HeadlessHost::IsCameraUnderWater() const
    {
        // The water must be strictly higher: with the water at 3.0, a camera at z = 3.0 counts as
        // above it.
        return currentLevel && mainCamera && currentLevel->WaterLevel > mainCamera->GetPosition().z;
    }

    bool HeadlessHost::GetViewportRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
    {
        if (!mainViewport)
            return false;
        mainViewport->GetViewRect(x, y, width, height);
        return true;
    }

    void HeadlessHost::SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        if (mainViewport)
            mainViewport->SetViewRect(x, y, width, height);
        // As the game does: the sky's backdrop covers the same rectangle.
        if (currentLevel && currentLevel->sky)
            currentLevel->sky->SetViewportRect(Qov::Rect{x, y, width, height});
    }

    // Runs the simulation in fixed steps of 0.02, so 50 steps make one second. The design is taken
    // from the level before the run starts, and each step goes from simulation to level to kernel,
    // so that the later ones see its results. Sim_Init must have run, as it has inside
    // RunLoadedLevel; kernel may be null.
    void RunLoadTestSteps(Trellan::Level& level, long steps, Qov::RenderKernel* kernel)
    {
        level.SetViewMode(4);
        Trellan::SimDesign design;
        level.FillSimDesign(design);
        Trellan::Sim_Setup(design);
        Trellan::Sim_StartRun();
        for (long step = 0; step < steps; ++step)
        {
            Trellan::Sim_Update(-1, 0.02f);
            level.Update(0.02f);
            if (kernel)
                kernel->Update(0.02f);
        }
    }

    bool ParseBoundedNumber(const char* text, double low, double high, double& out)
    {
        char* end = nullptr;
        out = std::strtod(text, &end);
        // The whole text must be one number within the bounds, which are included: "12x" stops
        // early, empty text converts nothing, and "nan" or "1e999" is not finite. out is
        // overwritten even when the result is false.
        return end != text && !*end && std::isfinite(out) && out >= low && out <= high;
    }

    // Takes one argument, moving i on by one when it uses the next word as a value. False means
    // that the word is not one of these, so the caller can try its own.
    bool LevelCommandArgs::Take(int argc, char** argv, int& i)
    {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        const char** value = !std::strcmp(a, "--data") ? &data : !std::strcmp(a, "--pack") ? &pack
                             : !std::strcmp(a, "--level") ? &level : nullptr;
        // An option such as --level as the last word has no value; it falls through the tests
        // below and is refused, since two dashes do not make an engine option.
        if (value && hasValue)
        {
            *value = argv[++i];
            return true;
        }
        if (!std::strcmp(a, "--gl"))
            gl = true;
        else if ((a[0] == '-' && a[1] != '-') || a[0] == '+')
            engine += std::string(" ") + a;
        else
            return false;
        return true;
    }

    // The gathered engine words come last, so they are parsed after the fixed ones: "-Width=800"
    // follows "-Width=640".
    std::string LevelCommandArgs::DisplayOptions() const
    {
        return (gl ? " -Render=OpenGL -Windowed -Width=640 -Height=480"
                   : " -NullRender -NullRenderCapabilities=279552 -Width=640 -Height=480") + engine;
    }

    bool DataFolderOf(const char* data, std::string& folder)
    {
        std::error_code error;
        // The form with an error code reports a bad path as false instead of throwing. An empty
        // path is no directory, so back() below has a character to read.
        if (!std::filesystem::is_directory(data, error))
            return false;
        folder = data;
        if (folder.back() != '/')
            folder += '/';
        return true;
    }

    // Returns what use returns, or a failure status when a step before it fails. The names and the
    // folder are checked first, so a mistyped argument ends the command before anything is opened.
    int RunLoadedLevel(HeadlessHost& host, const char* command, const char* data, const char* pack,
                       const char* levelName, const std::string& displayOptions,
                       const std::function<int(Trellan::Level&)>& use)
    {
        if (!Trellan::Level::IsSafeDataName(pack) || !Trellan::Level::IsSafeDataName(levelName))
            return Fail(levelName, "pack and level names stay inside the data folder");
        std::string folder;
        if (!DataFolderOf(data, folder))
            return Fail(data, "no such data folder");
        // The database maps "Data" to the folder; as in the game, it comes before the render kernel.
        host.OpenDataDatabase(folder);

        // This kernel must start before the game's, because new layers join the kernel made last
        // and the layers made in StartGameRender belong to the game's.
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
            // The inner scope destroys the level before the simulation shuts down and the
            // prototypes are unloaded. Failures inside it set status instead of returning, so that
            // both of those steps still run.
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
                // Set before Activate, so that the host can answer questions about water and sky
                // while the level comes alive.
                host.SetCurrentLevel(&level);
                Trellan::Sim_SetGameLink(level.GetSimGameLink());
                level.Activate();
                status = use(level);
                // The host outlives the level, so its pointer and the simulation's link are
                // cleared before the level is destroyed at the end of the scope.
                host.SetCurrentLevel(nullptr);
                Trellan::Sim_SetGameLink(nullptr);
            }
        }
        Trellan::Sim_Shutdown();
        registry.Unload();
        return status;
    }
}
