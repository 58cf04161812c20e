#include "Game/App/Trellan.h"

#include "Game/App/AboutBox.h"
#include "Game/App/ForceFeedbackMouse.h"
#include "Game/App/TitleAnim.h"
#include "Game/App/TitleReflectionCamera.h"
#include "Game/Screens/BridgeEditorScreen.h"
#include "Game/Screens/CreditsScreen.h"
#include "Game/Screens/DetailsScreen.h"
#include "Game/Screens/FilesScreen.h"
#include "Game/Screens/LevelScreen.h"
#include "Game/Screens/ProfilesScreen.h"
#include "Game/Screens/MapPackScreen.h"
#include "Game/Screens/LoadingScreen.h"
#include "Game/Screens/MainMenuScreen.h"
#include "Game/Screens/MessageScreen.h"
#include "Game/Screens/PlainScreens.h"
#include "Game/Screens/SimulateScreen.h"
#include "Game/Screens/SpriteUI.h"
#include "Game/Level/KeyframeEditor.h"
#include "Game/Level/Level.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Render/BridgeMaterial.h"
#include "Game/Render/GrassWind.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/LightingSystem.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Render/GrassMaterial.h"
#include "Game/Render/GrassObject.h"
#include "Game/Render/TreeBumpMaterial.h"
#include "Game/Render/TrxAlphaCaches.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/Sim/Sim.h"
#include "Game/Sound/TrxSound.h"
#include "Game/World/MainViewport.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/OSDConsole.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/PluginType.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DCore/RenderStatsConsole.h"
#include "Qov/InputSystem/InputTypes.h"
#include "Qov/Interface/FontResource.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/Platform/MessageBox.h"
#include "Qov/Platform/ProcessInfo.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <strings.h>

namespace Trellan {

using namespace Qov;

namespace {

Trellan* g_application = nullptr;

// How often the lighting system judges which lights reach which meshes, in seconds.
constexpr float kLightingInterval = 0.05f;
constexpr float kPi = 3.14159265f;
// Just short of straight up or down, where the orbit's up vector would flip.
constexpr float kPitchLimit = 1.5706393f;
// Bytes a path below the data folder may add to it: one full file name.
constexpr std::size_t kDataNameRoom = 256;

bool IsMainSun(const LightObject* light)
{
    const Qov::PooledString& name = light->GetName();
    return !name.IsNull() && !std::strcmp(name.Text(), "MainSunLight");
}

LogSource* AppLog(int level)
{
    LogSource* log = Log::GetSource("Trellan");
    log->SetLevel(level);
    return log;
}

// Codes a profile file held that are no level of the packs, dropped as it was read.
void LogDroppedCodes(const std::string& path, int count)
{
    Log::Print(AppLog(kLogErr),
               "The profile file \"%s\" held %d progress codes that are no level of the packs (another profile's file, "
               "or a damaged one); they are left out",
               path.c_str(), count);
}

// The plugins the game keeps an instance of from start to stop, by group and registered name. A class this
// program does not have leaves a null entry.
struct PluginRow {
    const Guid& group;
    const char* name;
};
const PluginRow kStartPlugins[] = {
    {PluginGroupId::ResourceFactory, "texture.txt"}, {PluginGroupId::ResourceFactory, "ffe"},
    {PluginGroupId::ResourceFactory, "cursor.txt"},  {PluginGroupId::ResourceFactory, "dialog.txt"},
    {PluginGroupId::Compress, "LZSS"},               {PluginGroupId::ResourceFactory, "tga"},
    {PluginGroupId::ResourceFactory, "sprite.txt"},  {PluginGroupId::ResourceFactory, "spline.txt"},
    {PluginGroupId::ResourceFactory, "pfx.txt"},     {PluginGroupId::Materials, "terbaseblend2"},
    {PluginGroupId::OpenGL, "StdOpenGL"},            {PluginGroupId::ResourceFactory, "sound"},
    {PluginGroupId::Sound, "DirectX"},               {PluginGroupId::Sound, "DirectX7"},
    {PluginGroupId::WaterAnimation, "WaterAnimationFFT"}, {PluginGroupId::ResourceFactory, "bmborder.txt"},
    {PluginGroupId::ResourceFactory, "font"},        {PluginGroupId::ResourceFactory, "icon.txt"},
    {PluginGroupId::ResourceFactory, "kin"},         {PluginGroupId::Materials, "notex"},
    {PluginGroupId::ResourceFactory, "tga-tex"},     {PluginGroupId::WaterManager, "WaterManagerGeneric"},
    {PluginGroupId::ParticleFXSystems, "basic"},     {PluginGroupId::ResourceFactory, "pfx.txt"},
    {PluginGroupId::Materials, "haze"},              {PluginGroupId::ResourceFactory, "texture.txt"},
    {PluginGroupId::ResourceFactory, "tga-tex"},     {PluginGroupId::ResourceFactory, "pxl.txt"},
};

PluginInstance* CreatePlugin(const Guid& group, const char* name)
{
    PluginType* type = nullptr;
    if (GetPluginTypeInGroup(group, PooledString(name), type) != 0 || !type)
        return nullptr;
    PluginInstance* instance = nullptr;
    if (auto* factory = dynamic_cast<PluginFactory*>(type))
        instance = factory->CreateInstance();
    type->Release();
    return instance;
}

bool HasOption(const AppCore* core, const char* name) { return core && core->options && core->options->Has(name); }

std::string OptionText(const AppCore* core, const char* name, const char* fallback)
{
    TextBuffer text;
    if (core && core->options)
        core->options->GetTextOr(name, text, fallback);
    else
        return fallback;
    return text.Text();
}

} // namespace

void AddEntryOptions(Options& options, const char* commandLine)
{
    options.Parse("-InputKeyboard=Win32 -InputMouse=Win32 -InputJoystick=Win32 -ShowFPS-");
    // The frame rate is off unless the player asks for it: the default added here comes after the command line
    // and would otherwise overrule the player's "-ShowFPS".
    Options asked;
    asked.Parse(commandLine ? commandLine : "");
    if (const Options::Entry* wanted = asked.Find("ShowFPS"))
        if (Options::Entry* entry = options.Find("ShowFPS"))
            entry->value = wanted->value;
    if (!options.Has("Windowed"))
        options.Parse("-FullScreen");
    if (!options.Has("1024") && !options.Has("1280") && !options.Has("1600"))
        options.Parse("-1024");
}

Trellan::Trellan(const char* commandLine)
    : Task("Trellan", 0.0f, kEnabled), m_commandLine(commandLine ? commandLine : "")
{
    g_application = this;
    m_rig.yawMin = -kPi;
    m_rig.yawMax = kPi;
    m_rig.pitchMin = -kPitchLimit;
    m_rig.pitchMax = kPitchLimit;
}

Trellan::~Trellan()
{
    Release();
    if (g_application == this)
        g_application = nullptr;
}

Trellan* Trellan::Get() { return g_application; }

void Trellan::RegisterLight(LightObject* light)
{
    if (!m_lighting || !light)
        return;
    m_lighting->RegisterLight(light);
    if (IsMainSun(light))
        m_mainSun = light;
}

void Trellan::UnregisterLight(LightObject* light)
{
    if (!m_lighting || !light)
        return;
    m_lighting->UnregisterLight(light);
    // Another light of the same name leaving does not take the main sun with it.
    if (light == m_mainSun)
        m_mainSun = nullptr;
}

bool Trellan::GetLevelDayTime(float& time) const
{
    if (!m_level)
        return false;
    time = m_level->DayTime;
    return true;
}

bool Trellan::GetBillboardAmbient(Qov::Vector4& colour) const
{
    if (!m_level)
        return false;
    colour = m_level->billboardAmbient;
    return true;
}

bool Trellan::GetWaterAmbient(Qov::Vector4& colour) const
{
    if (!m_level)
        return false;
    colour = m_level->waterAmbient;
    return true;
}

bool Trellan::IsGuidePlaneShown() const
{
    const auto* editor = dynamic_cast<const BridgeEditorScreen*>(GetSlot(kEditorScreen));
    return editor && editor->GetGuidePlane().IsShown();
}

bool Trellan::Fail(const char* step, const std::string& why)
{
    Log::Print(AppLog(kLogErr), "The start failed at its step \"%s\": %s", step, why.c_str());
    return false;
}

bool Trellan::Start(AppCore* core)
{
    Step("start", "probe");
    // The flag the processor reports, read without executing anything it may not have.
    Sim_SetVectorProcessor(__builtin_cpu_supports("sse") && Sim_VectorFormAvailable());
    Step("start", "kernel");
    m_core = core;
    Step("start", "plugins");
    // The plugin system lives from here to the stop; every factory lookup of the run goes through it.
    if (!m_pluginsAcquired)
        m_pluginsAcquired = PluginSystem::Acquire() != nullptr;
    for (const PluginRow& row : kStartPlugins)
        m_plugins.push_back(CreatePlugin(row.group, row.name));
    Step("start", "options");
    if (core && core->options)
    {
        core->options->Parse("-MaxAGP=32 -MinAGP=32 -StencilBits=8 -AlphaBits=8 -AlphaMaskValue=0.5 -HideWindow");
        // The null display offers what the game's programs need unless a check names other capabilities.
        if (core->options->Has("NullRender") && !core->options->Has("NullRenderCapabilities"))
        {
            uint32_t mask = 0;
            for (int capability : TrxRenderKernel::kRequiredCapabilities)
                mask |= 1u << capability;
            core->options->Parse(("-NullRenderCapabilities=" + std::to_string(mask)).c_str());
        }
    }
    Step("start", "profile");
    // The default profile until the settings step reads the chosen one from the settings file (LoadSettings).
    m_profile = "Default";
    if (!Step("start", "display"))
        return Fail("display", "refused");
    if (!SetUpDisplay())
        return false;
    Step("start", "window");
    if (HostWindow* window = core ? core->hostWindow : nullptr)
    {
        window->AddMessageHook(&Trellan::WindowHook, this);
        m_hookAdded = true;
        window->Show(true);
    }
    Step("start", "stats");
    m_stats = uint8_t((HasOption(core, "showStats") ? 1 : 0) | (HasOption(core, "fullStats") ? 2 : 0) |
                      (HasOption(core, "ignoreScroll") ? 4 : 0));
    const std::string root = OptionText(core, "DBRoot", ".");
    std::error_code error;
    if (!Step("start", "database"))
        return Fail("database", "refused");
    // Every file of the game is reached through the data folder's path: one too long to leave room for the names
    // below it (none of the game's own comes near a full file name) would fail file by file, far from the cause.
    if (root.size() + kDataNameRoom >= std::size_t(kMaxPath))
        return Fail("database", "the data folder's path \"" + root + "\" is too long: " + std::to_string(root.size()) +
                                    " bytes, at most " + std::to_string(kMaxPath - 1 - kDataNameRoom));
    if (!std::filesystem::is_directory(root, error))
        return Fail("database", "the data folder \"" + root + "\" does not exist");
    m_database = new ResourceNamelessDatabase(root.c_str(), "Data");
    // The engine folder, whose "Resources" is the interface's database, lies in the data folder unless named.
    if (core && core->options && !core->options->Has("Qov"))
        core->options->Parse(("-Qov=\"" + root + "/Qov\"").c_str());
    Step("start", "reflection");
    // The option holds for the whole run: the profile's switch cannot turn reflection back on.
    m_noReflectionOption = HasOption(core, "NoReflection");
    if (m_noReflectionOption)
        m_settings.reflection = false;
    m_waterEnabled = !HasOption(core, "NoWater");
    if (!Step("start", "prototypes") || !GetObjectPrototypeRegistry().Load(this))
        return Fail("prototypes", "the object definitions of Data:Objects did not load");
    // A folder named by mistake (the root, a home folder) would otherwise fail further on, for want of the one
    // definition the simulation asks for first.
    if (GetObjectPrototypeRegistry().DefinitionCount() == 0)
        return Fail("prototypes", "the data folder \"" + root + "\" holds no game data: no object definitions in its "
                                  "folder Objects");
    if (!Step("start", "simulation"))
        return Fail("simulation", "refused");
    if (!Sim_Init(&m_prototypes))
    {
        // A material refused for its keys says why; otherwise one is simply not there.
        std::string why = "the object definitions under \"" + root + "/Objects\" lack a link material it needs";
        const ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
        for (int i = 0; i < registry.DefinitionCount(); ++i)
            if (const ObjectDefinition* d = registry.DefinitionAt(i); !d->refusal.empty())
            {
                why = std::string("the object definition \"") + d->name.Text() + "\" is refused: " + d->refusal;
                break;
            }
        return Fail("simulation", "the load simulation did not start: " + why + " (" +
                                      std::to_string(registry.DefinitionCount()) + " definitions)");
    }
    Step("start", "screens");
    Screen::SetApplication(this);
    // The title's mirror is the water's reflection pass.
    SetTitleReflectionFactory(&MakeTitleReflectionCamera);
    // The bridge's pieces read the stress display and the reflection pass from the game.
    BridgeBaseMaterial::SetApplication(this);
    TreeBumpMaterial::SetApplication(this);
    GrassMaterial::SetApplication(this);
    GrassObject::SetApplication(this);
    if (!Step("start", "interface"))
        return Fail("interface", "refused");
    if (!SetUpInterface())
        return false;
    Step("start", "lighting");
    m_lighting = new LightingSystem(kLightingInterval, this);
    // A scenery light goes with its level without being unregistered here first: the water reads the main sun
    // every frame, so the pointer is let go whenever that very light leaves the system.
    m_lighting->SetLightLeftHandler([this](LightObject* light) {
        if (light == m_mainSun)
            m_mainSun = nullptr;
    });
    AddDayTimeObserver(m_lighting, 0);
    if (m_renderKernel)
        TrxAlphaCache::Create(m_renderKernel);
    if (!Step("start", "sound"))
        return Fail("sound", "refused");
    m_sound = new TrxSound();
    if (!m_sound->Init(core, m_sceneRoot, GetDatabaseName()))
        return Fail("sound", "the world sound did not start");
    Step("start", "settings");
    LoadSettings(true);
    Step("start", "main menu");
    SwitchScreen(kMainMenuScreen, false, true);
    Step("start", "busy");
    m_busy = true;
    ApplyCursor();
    Step("start", "reflection support");
    if (m_renderKernel)
    {
        const PooledString& device = m_renderKernel->GetAdapterDevice();
        if (!device.IsNull() && std::strcmp(device.Text(), "0300") < 0)
            m_reflectionSupported = false;
    }
    if (m_settings.reflection && !m_reflectionSupported)
        m_settings.reflection = false;
    SetReflection(m_settings.reflection);
    // The menus' background level after the title is a different one on each run.
    m_random.Seed(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    Step("start", "command line");
    if (!HasOption(core, "NoTitleBackground"))
        OpenCommandLineLevel();
    // Over the first page the player meets: the title, while it plays, has the frame to itself.
    if (!m_title)
        ShowStartNotice();
    Step("start", "keyframes");
    if (HasOption(core, "Keyframes"))
    {
        m_keyframes = new KeyframeEditor(this, PooledString("KeyframeEditor"), kKeyframeOrder);
        m_keyframes->SetFont("font8a.font");
        m_keyframes->SetOrigin(40, 40);
        SetKeyframeEditor(m_keyframes);
        HandTrackToKeyframes();
    }
    Step("start", "scores");
    m_scores.Load();
    Step("start", "ready");
    m_busy = false;
    ApplyCursor();
    return Task::Start(core);
}

bool Trellan::SetUpDisplay()
{
    m_resources = new ResourceSystem();
    m_resources->Init(m_core ? m_core->options : nullptr);
    m_renderKernel = new TrxRenderKernel(nullptr, kRenderKernelPriority, this);
    if (!m_renderKernel->Init(m_core, nullptr))
    {
        const std::string why = m_renderKernel->GetStartFailure();
        ShowAboutBox(why.empty() ? "the display did not open" : why);
        delete m_renderKernel;
        m_renderKernel = nullptr;
        delete m_resources;
        m_resources = nullptr;
        return Fail("display", why.empty() ? "the display did not open" : why);
    }
    Display* display = m_renderKernel->GetDisplay();
    if (m_core && (!m_core->hostWindow || !m_core->hostWindow->Exists()))
    {
        // The null display opens no window, but the input drivers read one: it is opened here (the display's
        // own when it keeps one) and pumped by the frame update, as the display pumps its window.
        HostWindow* window = m_core->hostWindow;
        if (!window)
            window = m_ownWindow = m_core->CreateHostWindow();
        const int32_t width = display ? display->GetWidth() : 1024, height = display ? display->GetHeight() : 768;
        if (!window->Init("Spanwright", nullptr) || !window->CreateWindowed(0, 0, width, height))
        {
            delete m_ownWindow;
            m_ownWindow = nullptr;
            return Fail("display", "no window for the input on the null display");
        }
        m_core->hostWindow = window;
        m_pumpedWindow = window;
    }
    if (m_core && m_core->hostWindow)
    {
        m_core->hostWindow->SetTitle("Spanwright");
        ApplyWindowIcon(*m_core->hostWindow);
    }
    m_clearLayer = new ClearLayer(PooledString("Clear"), 0, true, Colour{0.0f, 0.0f, 0.0f, 1.0f});
    MeshObject::SetRenderKernel(m_renderKernel);
    if (display)
    {
        m_hazeSupported = display->HasCapability(11) && display->HasCapability(16);
        m_reflectionSupported = display->HasCapability(11) && display->HasCapability(14);
        m_viewWidth = display->GetWidth();
        m_viewHeight = display->GetHeight();
    }
    // The world root also asks for the water's reflection each frame the world has changed.
    m_sceneRoot = new TrxReflectionScene(this, m_renderKernel);
    m_camera = new Camera();
    m_camera->SetSceneRoot(m_sceneRoot);
    if (m_viewHeight > 0)
        m_camera->SetFrustum(m_camera->GetHeight() * float(m_viewWidth) / float(m_viewHeight), m_camera->GetHeight(),
                             m_camera->GetNear());
    m_viewport = new MainViewport(m_camera, this);
    m_viewport->SetPriority(kViewLayerOrder);
    m_viewport->SetClearFlags(kViewClearFlags);
    SetAmbientColour(Colour{0.1f, 0.1f, 0.1f, 1.0f}, true);
    return true;
}

bool Trellan::SetUpInterface()
{
    // Before the first page: its sprite controls join the overlay as they are shown.
    m_sprites = new SpriteUISystem();
    m_extension = new InputUIExtension();
    if (!m_input.Init(m_core) || !m_extension->Attach(&m_input))
        return Fail("interface", "the input system did not start");
    m_extension->Add(this, 0);
    PluginInstance* instance = CreatePlugin(PluginGroupId::UIReserved, "InterfaceSystem");
    m_desktop = dynamic_cast<UI::Desktop*>(instance);
    if (!m_desktop)
    {
        if (instance)
            instance->Release();
        return Fail("interface", "the interface system is missing");
    }
    if (!m_desktop->InitWithExtension(m_core, m_renderKernel, m_extension))
        return Fail("interface", "the interface did not start (see the Interface lines above)");
    // The newest of equals is told first: the overrider, the camera control, the desktop, the application.
    m_extension->Add(&m_cameraControl, 0);
    m_extension->Add(&m_inputOverrider, 0);
    ForceFeedbackMouse::Get().Initialize(m_core);
    std::string shakeError;
    if (!m_shake.Load(GetDatabaseName(), shakeError) || !shakeError.empty())
        Log::Print(AppLog(kLogErr), "The camera shake keeps what it could read: %s", shakeError.c_str());
    ApplyDisplaySize();
    m_console = new OSDConsole(PooledString("Output Console"), kConsoleOrder, 80, 40);
    m_console->SetFont("font8a.font");
    m_console->SetOrigin(5, 5);
    m_console->SetColour(Colour{1.0f, 1.0f, 1.0f, 0.7f});
    m_console->SetEnabled(false);
    // The game's cursor is the system's, set by the application.
    m_desktop->ShowCursor(false);
    m_cursors.Load();
    ApplyCursor();
    // A row for every line of the chosen form: the console keeps only its newest rows, and with two of them the
    // frame rate and the polygon and draw counts were never shown.
    const bool fullStats = (m_stats & kFullStats) != 0;
    m_statsConsole = new RenderStatsConsole(
        m_renderKernel, 150, 20, 90,
        float(fullStats ? RenderStatsConsole::kFullFormLines : RenderStatsConsole::kShortFormLines), fullStats, 1.0f);
    m_statsConsole->SetVisible((m_stats & kShowStats) != 0);
    if (m_database)
    {
        // The interface's white font; without it the console keeps its plain OSD font.
        FontHandle font;
        font.Assign(m_database, "Interface/Spanwright_font_white.tga.font");
        if (font.Lock())
        {
            font.Unlock();
            m_statsConsole->SetFont(font);
        }
    }
    // The pointer starts in the middle of the display.
    if (InputDevice* mouse = m_extension->GetMouse())
    {
        int32_t width = 0, height = 0;
        GetDisplaySize(width, height);
        mouse->SetProperty(InputProperty(kPropAxisPosition, 0, width / 2));
        mouse->SetProperty(InputProperty(kPropAxisPosition, 1, height / 2));
    }
    return true;
}

void Trellan::ApplyWindowIcon(HostWindow& window)
{
    GameCursors::Picture icon;
    std::string error;
    if (!GameCursors::ReadIcon(Platform::ExecutableFolder(), kWindowIcon, icon, error))
        Log::Print(AppLog(kLogWarn), "The window keeps the desktop's icon: %s", error.c_str());
    else if (!window.GetNative().SetIcon(icon.pixels.data(), icon.width, icon.height))
        Log::Print(AppLog(kLogWarn), "The window keeps the desktop's icon: the display refused the picture");
}

void Trellan::HandTrackToKeyframes()
{
    if (!m_keyframes)
        return;
    ColourTrack* track = m_level && m_level->sky ? &m_level->sky->SceneAmbient() : nullptr;
    if (m_keyframes->GetTrack() != track)
        m_keyframes->SetTrack(track);
}

void Trellan::ToggleRenderStats()
{
    m_stats ^= kShowStats;
    if (m_statsConsole)
        m_statsConsole->SetVisible((m_stats & kShowStats) != 0);
}

void Trellan::OpenCommandLineLevel()
{
    const std::string level = OptionText(m_core, "Level", ""), pack = OptionText(m_core, "Pack", "");
    std::string profile = OptionText(m_core, "Profile", "");
    if (pack.empty() || level.empty())
    {
        StartTitle();
        return;
    }
    if (!profile.empty() && !IsValidProfileName(profile.c_str()))
    {
        Log::Print(AppLog(kLogErr), "The option \"Profile\" names \"%s\", which is not a profile name (1 to 30 "
                                    "letters, digits and blanks); \"Default\" is used",
                   profile.c_str());
        profile = kDefaultProfile;
    }
    DropLevel();
    auto* loaded = new Level(this);
    if (!loaded->Load(profile.empty() ? GetProfileName() : profile.c_str(), pack.c_str(), level.c_str()))
    {
        Log::Print(AppLog(kLogErr), "The level \"%s\" of the pack \"%s\" did not load: %s", level.c_str(), pack.c_str(),
                   loaded->GetLastError().c_str());
        delete loaded;
        return;
    }
    m_pack = pack.c_str();
    SetLevel(loaded);
    SwitchScreen(HasOption(m_core, "Simulate") ? kSimulateScreen : kEditorScreen, true, true);
}

int Trellan::Update(float seconds)
{
    Step("frame", "stats");
    if ((m_stats & kShowStats) && m_statsConsole)
        m_statsConsole->Update(seconds);
    Step("frame", "display size");
    FollowDisplaySize();
    Step("frame", "reveal");
    if (m_title)
    {
        // While the title plays it has the frame to itself, but for the input: keys and clicks come as the window
        // is pumped, while the pointer's moves reach the interface only from the input update, and a move of the
        // mouse ends the title as a key does. It may end it here and now (EndTitle ran): the next frame is the
        // menu's.
        Step("frame", "title input");
        m_input.Update(seconds);
        if (!m_title)
            return PumpAndCheckQuit();
        if (!m_title->UpdateTitle(seconds))
        {
            UpdateCamera(seconds);
            // A player who closes the window during the title means it now, not once a level has loaded.
            return PumpAndCheckQuit();
        }
        EndTitle();
    }
    else if (m_revealCountdown > 0 && --m_revealCountdown == 0)
        SetViewVisible(true);
    Step("frame", "pending switch");
    PerformPendingSwitch();
    Step("frame", "screen");
    if (Screen* current = GetCurrentScreen())
        current->Update(seconds);
    Step("frame", "input");
    m_input.Update(seconds);
    Step("frame", "sprites");
    if (m_sprites)
        m_sprites->Update(seconds);
    Step("frame", "camera control");
    if (IsCameraControlAvailable())
        UpdateCameraKeys(seconds);
    else
        m_wantedCursor = m_defaultCursor;
    Step("frame", "level");
    if (m_level)
        m_level->Update(seconds);
    HandTrackToKeyframes();
    Step("frame", "lighting");
    if (m_lighting)
        m_lighting->Update(seconds);
    Step("frame", "camera");
    UpdateCamera(seconds);
    Step("frame", "modifiers");
    float step = seconds;
    if (m_simulationTimed)
    {
        const int32_t now = Sim_GetTimeMs();
        m_simTimeDelta = now - m_lastSimTime;
        m_lastSimTime = now;
        step = float(m_simTimeDelta) * 0.001f;
    }
    m_modifiers.Update(step);
    Step("frame", "cursor");
    ApplyCursor();
    Step("frame", "quit");
    return PumpAndCheckQuit();
}

int Trellan::PumpAndCheckQuit()
{
    // The display pumps its own window after drawing; the null display's window is pumped here.
    if (m_pumpedWindow && !m_pumpedWindow->Pump())
        m_quit |= 1;
    return (m_quit & 1) ? kQuit : kKeep;
}

void Trellan::SetSimulationTimedModifiers(bool on)
{
    m_simulationTimed = on;
    if (on)
    {
        m_lastSimTime = Sim_GetTimeMs();
        m_simTimeDelta = 0;
    }
}

void Trellan::Stop()
{
    if (IsStarted())
    {
        Step("stop", "scores");
        m_scores.Write();
        Step("stop", "settings");
        SaveSettings();
    }
    Release();
}

void Trellan::Release()
{
    Step("stop", "window hook");
    if (m_hookAdded)
    {
        if (HostWindow* window = m_core ? m_core->hostWindow : nullptr)
            window->RemoveMessageHook(this);
        m_hookAdded = false;
    }
    Step("stop", "keyframes");
    SetKeyframeEditor(nullptr);
    delete m_keyframes;
    m_keyframes = nullptr;
    Step("stop", "current screen");
    DeactivateCurrent();
    Step("stop", "screens");
    DeleteScreens();
    Step("stop", "level");
    DropTitle();
    DropLevel();
    Step("stop", "simulation");
    GetObjectPrototypeRegistry().Unload();
    Sim_Shutdown();
    TrxAlphaCache::Destroy();
    Step("stop", "owned objects");
    Step("stop", "lighting");
    if (m_lighting)
    {
        RemoveDayTimeObserver(m_lighting);
        delete m_lighting;
        m_lighting = nullptr;
        m_mainSun = nullptr;
    }
    Step("stop", "force feedback");
    ForceFeedbackMouse::Get().Shutdown();
    Step("stop", "extension");
    if (m_extension)
    {
        m_extension->Remove(&m_inputOverrider);
        m_extension->Remove(&m_cameraControl);
        m_extension->Remove(this);
        m_extension->Release();
        m_extension = nullptr;
    }
    Step("stop", "input");
    m_input.Shutdown();
    m_cursors.Free();
    Step("stop", "desktop");
    if (m_desktop)
    {
        m_desktop->Shutdown();
        m_desktop->Release();
        m_desktop = nullptr;
    }
    Step("stop", "sprites");
    if (m_sprites)
    {
        m_sprites->Shutdown();
        delete m_sprites;
        m_sprites = nullptr;
    }
    Step("stop", "screens' application");
    if (Screen::GetApplication() == this)
        Screen::SetApplication(nullptr);
    if (GetTitleReflectionFactory() == &MakeTitleReflectionCamera)
        SetTitleReflectionFactory(nullptr);
    BridgeBaseMaterial::SetApplication(nullptr);
    TreeBumpMaterial::SetApplication(nullptr);
    GrassMaterial::SetApplication(nullptr);
    GrassObject::SetApplication(nullptr);
    Step("stop", "consoles");
    // The output console is a layer of the render kernel, which deletes it with its other layers; the statistics
    // console takes its own console layer with it.
    m_console = nullptr;
    delete m_statsConsole;
    m_statsConsole = nullptr;
    Step("stop", "sound");
    delete m_sound;
    m_sound = nullptr;
    Step("stop", "scene roots");
    DropReflectionCamera();
    if (m_camera)
        m_camera->SetSceneRoot(nullptr);
    if (m_sceneRoot)
    {
        m_sceneRoot->Release();
        m_sceneRoot = nullptr;
    }
    Step("stop", "haze cache");
    if (m_hazeCache)
    {
        if (m_ownsHazeCache)
        {
            if (m_renderKernel)
                m_renderKernel->RemoveCache(m_hazeCache);
            m_hazeCache->Release();
        }
        m_hazeCache = nullptr;
        m_ownsHazeCache = false;
    }
    Step("stop", "database");
    delete m_database;
    m_database = nullptr;
    m_clearLayer = nullptr;
    if (m_camera)
    {
        m_camera->Release();
        m_camera = nullptr;
    }
    m_viewport = nullptr;
    Step("stop", "plugins");
    for (PluginInstance* plugin : m_plugins)
        if (plugin)
            plugin->Release();
    m_plugins.clear();
    Step("stop", "render kernel");
    if (m_renderKernel && MeshObject::GetRenderKernel() == m_renderKernel)
        MeshObject::SetRenderKernel(nullptr);
    delete m_renderKernel;
    m_renderKernel = nullptr;
    delete m_resources;
    m_resources = nullptr;
    m_pumpedWindow = nullptr;
    if (m_ownWindow)
    {
        if (m_core && m_core->hostWindow == m_ownWindow)
            m_core->hostWindow = nullptr;
        delete m_ownWindow;
        m_ownWindow = nullptr;
    }
    if (m_pluginsAcquired)
    {
        m_pluginsAcquired = false;
        PluginSystem::ReleaseGlobal();
    }
}

Screen* Trellan::CreateScreen(int32_t id)
{
    // Each of the thirteen page ids has its page class; the spare slots (13 and 14) make no page.
    switch (id)
    {
    case kMainMenuScreen: return new MainMenuScreen();
    case kMapPackScreen: return new MapPackScreen();
    case kLevelScreen: return new LevelScreen();
    case kMessageScreen: return new MessageScreen();
    case kLoadingScreen: return new LoadingScreen();
    case kCreditsScreen: return new CreditsScreen();
    case kHelpScreen: return new HelpScreen();
    case kEndingScreen: return new EndingScreen();
    case kEditorScreen: return new BridgeEditorScreen();
    case kProfilesScreen: return new ProfilesScreen();
    case kFilesScreen: return new FilesScreen();
    case kDetailsScreen: return new DetailsScreen();
    case kSimulateScreen: return new SimulateScreen();
    default: return nullptr;
    }
}

bool Trellan::FollowVehicle(TrxSimObject* vehicle, bool follow)
{
    auto* page = dynamic_cast<SimulateScreen*>(GetSlot(kSimulateScreen));
    return page && page->IsActive() && page->ListVehicle(vehicle, follow);
}

Level* Trellan::NewLevel() { return new Level(this); }

void Trellan::PreloadPrototypes(const std::function<void(int)>& progress)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    if (registry.IsPreloaded())
    {
        if (progress)
            progress(95);
        return;
    }
    registry.PreloadAll([&](int percent) {
        if (progress)
            progress(percent);
    });
}

void Trellan::SetLoadProgress(int percent)
{
    if (auto* loading = dynamic_cast<LoadingScreen*>(GetSlot(kLoadingScreen)))
        if (GetCurrentId() == kLoadingScreen)
            loading->SetProgress(percent);
}

bool Trellan::SaveLevelsAsText() const { return HasOption(m_core, "SaveAsText"); }

void Trellan::DeleteLevel()
{
    if (!m_level)
        return;
    // The rig's copy of the level's settings tests against its land and water.
    m_rig.SetLevel(nullptr);
    // The overlay must not draw the going sky's curve.
    if (m_keyframes)
        m_keyframes->SetTrack(nullptr);
    DropReflectionCamera();
    delete m_level;
    m_level = nullptr;
}

bool Trellan::GetViewportRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    if (!m_viewport)
        return false;
    m_viewport->GetViewRect(x, y, width, height);
    return true;
}

void Trellan::SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height) { SetViewRect(x, y, width, height); }

void Trellan::PlayInterfaceSound(const char* name)
{
    if (m_sound)
        m_sound->Play2D(name, false, 0, nullptr);
}

void Trellan::PlayForceFeedback(int effect) { ForceFeedbackMouse::Get().Play(effect); }

void Trellan::ShowAboutBox(const std::string& reason)
{
    const bool box = Qov::Platform::DialogsPossible() && !HasOption(m_core, "NoFatalDialog");
    ::Trellan::ShowAboutBox(box, Qov::Platform::ExecutableFolder(), reason);
}

void Trellan::GetDisplaySize(int32_t& width, int32_t& height)
{
    Display* display = m_renderKernel ? m_renderKernel->GetDisplay() : nullptr;
    width = display ? display->GetWidth() : 0;
    height = display ? display->GetHeight() : 0;
}

void Trellan::SetViewVisible(bool visible)
{
    if (m_viewport)
        m_viewport->SetEnabled(visible);
    if (m_level && m_level->sky)
        m_level->sky->SetEnabled(visible);
}

void Trellan::ResetCursor()
{
    m_wantedCursor = 0;
    m_busy = false;
}

// ---- settings and profiles

void Trellan::SetProfileName(const char* name)
{
    const Qov::PooledString before = m_profile;
    if (IsValidProfileName(name))
    {
        // "bob" chooses the folder "Bob" when that exists: one profile, one folder, one set of score records.
        m_profile = ExistingProfileName(GetDatabaseName(), name).c_str();
    }
    else
    {
        Log::Print(AppLog(kLogErr),
                   "\"%s\" is not a profile name (1 to 30 letters, digits and blanks); \"Default\" is used",
                   name ? name : "");
        m_profile = kDefaultProfile;
    }
    // The file left alone and the progress not written were that profile's: another profile's file is written as
    // usual (a new profile's first of all, which no read precedes), and nothing of it is unsaved yet.
    if (before.IsNull() || strcasecmp(before.Text(), m_profile.Text()) != 0)
    {
        m_keepProfileFile = false;
        m_profileUnsaved = false;
        m_savedProgress.Reset();
    }
}

bool Trellan::LoadSettings(bool readSettingsFile)
{
    if (readSettingsFile)
    {
        std::string problem;
        ReadSettingsFile(m_settingsFile.c_str(), m_profile, problem);
        if (!problem.empty())
            Log::Print(AppLog(kLogErr), "%s", problem.c_str());
    }
    if (m_profile.IsNull() || m_profile.IsEmpty())
        m_profile = kDefaultProfile;
    SetProfileName(m_profile.Text());
    const std::string path = ProfileFilePath(GetDatabaseName(), m_profile.Text());
    ResetProgress();
    m_keepProfileFile = false;
    // What the file is read to be from here on; the progress held before is the caller's to have saved or dropped.
    m_profileUnsaved = false;
    m_savedProgress.Reset();
    // A save killed before its rename leaves its temporary beside the file it was replacing.
    for (const std::string& folder :
         {ProfileFolder(GetDatabaseName(), m_profile.Text()), std::string(GetDatabaseName()) + ":Profiles"})
        if (const int removed = RemoveStaleTemporaries(folder.c_str()))
            Log::Print(AppLog(kLogDiag), "%d temporaries that killed saves left in \"%s\" were removed", removed,
                       folder.c_str());
    std::string problem;
    switch (ReadProfileFile(path.c_str(), m_profile.Text(), m_settings, problem))
    {
    case ProfileFileRead::kMissing:
        // A new profile gets its file at once, with the switches as they are and the reset progress.
        SaveSettings();
        return false;
    case ProfileFileRead::kUnreadable:
        // Nothing tells what the file holds, so nothing may replace it: the player's progress may be all there,
        // for whoever mends its permissions. The run goes on in the default profile, whose file can take what
        // the player unlocks meanwhile; the settings file still names the profile for the next start.
        // The player hears of it once, as the game starts; a profile chosen later on the profiles page says
        // its own word there.
        if (strcasecmp(m_profile.Text(), kDefaultProfile) != 0)
        {
            Log::Print(AppLog(kLogErr), "%s; it is left as it is and the profile \"%s\" is played instead",
                       problem.c_str(), kDefaultProfile);
            const std::string notice = UnreadableProfileNotice(path, problem, true);
            m_profile = kDefaultProfile;
            LoadSettings(false);
            // The default profile's own trouble, when it has one, is the one that holds for this session.
            if (!IsStarted() && m_startNotice.empty())
                m_startNotice = notice;
            return false;
        }
        Log::Print(AppLog(kLogErr), "%s; it is left as it is, and nothing is written over it", problem.c_str());
        if (!IsStarted())
            m_startNotice = UnreadableProfileNotice(path, problem, false);
        m_keepProfileFile = true;
        ApplySettings();
        return false;
    case ProfileFileRead::kDamaged:
    {
        // The damaged file is kept for whoever can mend it; the profile goes on with a whole one.
        std::string aside;
        if (KeepDamagedFileAside(path.c_str(), aside))
        {
            Log::Print(AppLog(kLogErr), "%s; the damaged file is kept as \"%s\"", problem.c_str(), aside.c_str());
            SaveSettings();
        }
        else
            Log::Print(AppLog(kLogErr), "%s; the damaged file could not be moved aside and is not written over",
                       problem.c_str());
        m_keepProfileFile = aside.empty();
        ApplySettings();
        return false;
    }
    case ProfileFileRead::kRead:
        if (m_settings.droppedCodes)
            LogDroppedCodes(path, m_settings.droppedCodes);
        m_savedProgress = m_settings.progress;
        break;
    }
    ApplySettings();
    return true;
}

std::string Trellan::UnreadableProfileNotice(const std::string& path, const std::string& problem, bool otherPlayed)
{
    const std::string file = path.substr(path.find_last_of("/:") + 1);
    // The reason the system gave, which the problem ends with in brackets.
    std::string reason;
    const size_t open = problem.rfind(" (");
    if (open != std::string::npos && !problem.empty() && problem.back() == ')')
        reason = problem.substr(open);
    std::string notice = "The profile file " + file + " could not be read" + reason + ".\n";
    if (otherPlayed)
        return notice + "It is left as it is; this session plays the profile " + kDefaultProfile +
               ",\nand its progress is not kept in " + file + ".\nAnother profile can be chosen on the Profiles page.";
    return notice + "It is left as it is, and the progress of this session\nis not kept in it. Another profile can be "
                    "chosen\non the Profiles page.";
}

void Trellan::ShowStartNotice()
{
    if (!m_startNotice.empty() && ShowMessage(m_startNotice.c_str(), MessageScreen::kOk, nullptr, nullptr, nullptr))
        m_startNotice.clear();
}

bool Trellan::SaveSettings()
{
    if (!m_database)
        return false;
    const char* profile = m_profile.IsNull() ? kDefaultProfile : m_profile.Text();
    m_settings.grassWind = g_grassWind != 0;
    const std::string path = ProfileFilePath(GetDatabaseName(), profile);
    m_profileUnsaved = true;
    if (m_keepProfileFile)
    {
        Log::Print(AppLog(kLogErr), "The profile file \"%s\" is left as it was found (it could not be read, or was "
                                    "damaged and could not be moved aside); it is not written over",
                   path.c_str());
        return false;
    }
    // Another game on the same profile may have saved since this one read it: what it unlocked stays unlocked.
    ProfileSettings onDisk;
    std::string problem;
    switch (ReadProfileFile(path.c_str(), profile, onDisk, problem))
    {
    case ProfileFileRead::kRead:
        if (onDisk.droppedCodes)
            LogDroppedCodes(path, onDisk.droppedCodes);
        if (MergeProgress(m_settings.progress, onDisk.progress))
            Log::Print(AppLog(kLogDiag), "The profile file \"%s\" held levels unlocked since it was read; they are kept",
                       path.c_str());
        break;
    case ProfileFileRead::kDamaged:
    {
        // Damaged since it was read (a disk fault, a file copied over it by hand): it is kept for whoever can
        // mend it, as at the start, and the progress this run holds goes into a whole one.
        std::string aside;
        if (!KeepDamagedFileAside(path.c_str(), aside))
        {
            Log::Print(AppLog(kLogErr), "%s; the damaged file could not be moved aside and is not written over",
                       problem.c_str());
            return false;
        }
        Log::Print(AppLog(kLogErr), "The profile file \"%s\" was damaged since it was read; it is kept as \"%s\"",
                   path.c_str(), aside.c_str());
        break;
    }
    case ProfileFileRead::kUnreadable:
        // As at the start: nothing tells what the file holds now (what another game unlocked in it, maybe), so
        // nothing replaces it. The progress stays unsaved, which the player is told, and the next save tries
        // again: a passing read error does not keep it out for good.
        Log::Print(AppLog(kLogErr), "%s; it is left as it is, and the progress is not written over it",
                   problem.c_str());
        return false;
    case ProfileFileRead::kMissing: break;
    }
    if (!WriteProfileFile(path.c_str(), profile, m_settings))
    {
        Log::Print(AppLog(kLogErr), "The profile file \"%s\" could not be written; the old one stays", path.c_str());
        return false;
    }
    m_profileUnsaved = false;
    m_savedProgress = m_settings.progress;
    return true;
}

std::string Trellan::GetUnsavedProgress() const
{
    return m_profileUnsaved ? NameUnlocksNotIn(m_settings.progress, m_savedProgress) : std::string();
}

bool Trellan::SaveChosenProfile()
{
    const char* profile = m_profile.IsNull() ? kDefaultProfile : m_profile.Text();
    if (WriteSettingsFile(m_settingsFile.c_str(), profile))
        return true;
    Log::Print(AppLog(kLogErr), "The settings file \"%s\" could not be written; the old one stays",
               m_settingsFile.c_str());
    return false;
}

void Trellan::ApplySettings()
{
    g_grassWind = m_settings.grassWind ? 1 : 0;
    SetLighting(m_settings.lighting);
    if (m_settings.reflection && (!m_reflectionSupported || m_noReflectionOption))
        m_settings.reflection = false;
    SetReflection(m_settings.reflection);
    if (!m_renderKernel)
        return;
    if (!m_hazeCache)
        m_hazeCache = dynamic_cast<HazeChunkCache*>(m_renderKernel->FindCache(PooledString(HazeChunkCache::kName)));
    if (!m_hazeSupported)
    {
        m_settings.haze = false;
        return;
    }
    if (!m_hazeCache)
    {
        m_hazeCache = new HazeChunkCache(m_renderKernel);
        m_renderKernel->AddCache(m_hazeCache);
        m_ownsHazeCache = true;
    }
    m_hazeCache->SetEnabled(m_settings.haze);
}

void Trellan::SetHaze(bool on)
{
    m_settings.haze = on && m_hazeSupported;
    if (m_hazeCache)
        m_hazeCache->SetEnabled(m_settings.haze);
}

bool Trellan::GetGrassWind() const { return g_grassWind != 0; }

void Trellan::SetGrassWind(bool on)
{
    g_grassWind = on ? 1 : 0;
    m_settings.grassWind = on;
}

// ---- the current level and the player's progress

void Trellan::SetLevel(Level* level)
{
    if (level && level == m_level)
        return;
    DropLevel();
    m_level = level;
    if (m_level)
        m_level->Activate();
}

void Trellan::DropLevel()
{
    if (!m_level)
        return;
    m_level->Deactivate();
    DeleteLevel();
}

void Trellan::SetCurrentPack(const char* name, const ConfigNode& description)
{
    m_pack = name ? name : "";
    m_packDescription = description;
}

bool Trellan::UnlockNextLevel()
{
    if (!m_level)
        return false;
    const ProfileProgress before = m_settings.progress;
    const bool finished = ::Trellan::UnlockNextLevel(m_settings.progress, int32_t(m_level->headerValue),
                                                     CountPackLevels(m_packDescription));
    // Written at once: a run that ends without its clean stop (a crash, a power cut) keeps the unlock. A pass
    // that unlocks nothing new still tries what an earlier one could not write.
    if (!(m_settings.progress == before) || m_profileUnsaved)
        SaveSettings();
    return finished;
}

bool Trellan::IsLevelUnlocked(int32_t level) const
{
    return ::Trellan::IsLevelUnlocked(m_settings.progress, GetCurrentPackName(), level);
}

int Trellan::ResetDefaultProfileLevels()
{
    return DeleteSavedLevels(ProfileFolder(GetDatabaseName(), kDefaultProfile).c_str());
}

void Trellan::SavePreview()
{
    const char* pack = GetCurrentPackName();
    if (!m_level || (PackNumber(pack) == 0 && std::strcmp(pack, "Tutorial") != 0))
        return;
    const std::string folder = ProfileFolder(GetDatabaseName(), GetProfileName()) + "/" + pack;
    char path[512];
    std::snprintf(path, sizeof path, "%s/Preview%d.tga", folder.c_str(), int(m_level->headerValue % 100));
    // The picture goes beside the designs of the pack, whose folder a player who never saved has not got yet.
    if (File::CheckExists(folder.c_str()) != 0)
        File::MakeDirectory(folder.c_str());
    const bool moved = m_level->hasPreview;
    if (moved)
        SetCameraNow(m_level->PreviewPosition, m_level->PreviewFocus);
    // The picture is of the design the player built, which is the one saved: the editor is left for the load
    // test only after that page has set up its run, whose objects have then taken the design's place.
    const int shown = m_level->GetShownScenes();
    const bool testShown = (shown & Level::kSimulation) != 0;
    if (testShown)
    {
        m_level->HideScenes(Level::kSimulation);
        m_level->ShowScenes(Level::kDesign);
    }
    Step("preview", "render");
    if (m_renderKernel)
        m_renderKernel->RenderPreview(path, 330, 224);
    if (testShown)
    {
        m_level->HideScenes(Level::kDesign & ~shown);
        m_level->ShowScenes(Level::kSimulation);
    }
    if (moved)
        SetCameraNow(m_level->cameraRig.position, m_level->cameraRig.focus);
}

int32_t Trellan::OnChar(const UICharEvent& event)
{
    switch (m_typedWords.Feed(event.character))
    {
    case 0:
        if (m_level)
            m_level->Budget = 1000000;
        break;
    case 1:
        if (m_level)
            for (int32_t& stock : m_level->MaxMaterials)
                stock = 10000;
        break;
    default: break;
    }
    return 0;
}

void Trellan::PrintMouseHelp()
{
    if (m_console)
        m_console->Write("Ctrl + Left ... Move Camera\n"
                         "Ctrl + Right ... Rotate Camera\n"
                         "Ctrl + Left + Right ... Zoom Camera\n");
}

void Trellan::PrintKeyHelp()
{
    // Only keys something handles: the camera control's events (CameraControl::OnKey) and the keys the frame
    // reads while they are held (UpdateCameraKeys).
    if (m_console)
        m_console->Write("Ctrl + F10 .. Toggle Render Stats\n"
                         "Ctrl + Keypad Plus/Minus ... Change Resolution\n"
                         "Alt + Enter ... Toggle Windowed/Fullscreen Mode\n"
                         "\n"
                         "Home ... Reset Camera\n"
                         "Up/Down ... Pitch Camera\n"
                         "Left/Right ... Rotate Camera\n"
                         "Shift + Up/Down ... Zoom Camera\n"
                         "W, S, A, D ... Panning Camera\n"
                         "Shift + W, S, A, D ... Pan and Pitch/Rotate Camera\n"
                         "Q/Z ... Zoom Camera In/Out\n");
}

} // namespace Trellan
