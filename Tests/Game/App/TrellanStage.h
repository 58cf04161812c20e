#pragma once
// The game's application on the null display, silent, over the build's data folder, with its window on SDL's offscreen
// driver; each step of its start, frame and stop is recorded, and a chosen step can be made to fail.
#include "Game/Support/StandInScreen.h"
#include "Game/App/Trellan.h"
#include "Game/Level/Level.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/RenderSystem/Modifier.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace AppTest {

// The text an edit box or a static shows; "<none>" for any other region.
inline std::string TextOf(Qov::UI::Region* region)
{
    auto* box = dynamic_cast<Qov::UI::EditBox*>(region);
    return box && !box->GetTextValue().IsNull() ? box->GetTextValue().Text() : "<none>";
}

// The file written whole, its folders made first.
inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A modifier that records the time steps it is given.
struct StepRecorder : Qov::Modifier {
    StepRecorder() : Modifier(Qov::PooledString("Recorder"), 1.0f) {}
    int Update(float dt) override
    {
        steps.push_back(dt);
        return Qov::kModifierOk;
    }
    std::vector<float> steps;
};

// A stand-in page that records the application's calls of its hooks and answers as told; it turns the
// player's camera control on when it becomes the current page, as the 3-D pages do.
class RecordingScreen : public Trellan::StandInScreen {
public:
    using StandInScreen::StandInScreen;
    void Activated(int32_t previousId) override
    {
        StandInScreen::Activated(previousId);
        if (userCamera)
            if (auto* application = dynamic_cast<Trellan::ApplicationServices*>(GetApplication()))
                application->SetUserCameraControl(true);
    }
    int32_t KeyHook(Qov::UI::EventId) override { return Record("KeyHook"), answer; }
    int32_t MouseHook(const Qov::UIMouseEvent&) override { return Record("MouseHook"), answer; }
    int32_t OnKey(Qov::UI::EventId) override { return Record("OnKey"), answer; }
    int32_t EventHook(const Qov::UIMouseEvent&) override { return Record("EventHook"), answer; }
    void FocusHook() override { Record("FocusHook"); }
    void OnCameraMoved() override { Record("OnCameraMoved"); }
    void EdgeScrollPermission(const Qov::Point&, bool& top, bool& bottom, bool& right, bool& left) override
    {
        if (forbidEdges)
            top = bottom = right = left = false;
    }
    void Record(const char* call) { calls.push_back(call); }

    std::vector<std::string> calls;
    int32_t answer = 0;
    bool userCamera = true;
    bool forbidEdges = false;
};

class RecordingTrellan : public Trellan::Trellan {
public:
    using Trellan::Trellan;
    std::vector<std::string> steps;
    std::string failAt;
    // Where the main camera stood as each preview frame was drawn, and the level's scene roots shown then.
    std::vector<Qov::Vector3> previewCameras;
    std::vector<int> previewScenes;

    // The camera operations the application ran, with their arguments.
    struct CameraCall {
        char kind; // 'p' pan, 'r' rotate, 'z' zoom
        float a, b, c;
    };
    std::vector<CameraCall> cameraCalls;
    bool windowed = true;
    // The editor's page records; the others stand in as the game's own do.
    bool recordingEditor = false;

    void Pan(const Qov::Vector3& offset) override
    {
        cameraCalls.push_back({'p', offset.x, offset.y, offset.z});
        Trellan::Pan(offset);
    }
    void Rotate(float yaw, float pitch) override
    {
        cameraCalls.push_back({'r', yaw, pitch, 0.0f});
        Trellan::Rotate(yaw, pitch);
    }
    void Zoom(float amount) override
    {
        cameraCalls.push_back({'z', amount, 0.0f, 0.0f});
        Trellan::Zoom(amount);
    }
    // A check's own page for an id, made in place of the game's; null leaves the id to the game.
    std::function<::Trellan::Screen*(int32_t)> makeScreen;

    ::Trellan::Screen* CreateScreen(int32_t id) override
    {
        if (makeScreen)
            if (::Trellan::Screen* own = makeScreen(id))
                return own;
        if (recordingEditor && id == ::Trellan::kEditorScreen)
            return new RecordingScreen(id, "EditModeFull");
        return Trellan::CreateScreen(id);
    }
    RecordingScreen* Recording() const { return dynamic_cast<RecordingScreen*>(GetCurrentScreen()); }

protected:
    bool Step(const char* phase, const char* name) override
    {
        const std::string step = std::string(phase) + ":" + name;
        steps.push_back(step);
        if (step == "preview:render" && GetCamera())
            previewCameras.push_back(GetCamera()->GetPosition());
        if (step == "preview:render" && GetCurrentLevel())
            previewScenes.push_back(GetCurrentLevel()->GetShownScenes());
        return step != failAt;
    }
    bool IsDisplayWindowed() const override { return windowed; }
};

// Links to the build's data in a temporary folder: the game writes its score table into its data folder.
struct DataRoot {
    DataRoot()
    {
        for (const auto& entry : std::filesystem::directory_iterator(QOV_TEST_DATA))
            if (entry.path().filename() != "Profiles")
                std::filesystem::create_directory_symlink(std::filesystem::absolute(entry.path()),
                                                          folder.Path(entry.path().filename().string()));
    }
    // The linked folder becomes a folder of links to its entries, so a check can remove or add some.
    void OwnFolder(const char* name)
    {
        const std::filesystem::path own = folder.Path(name);
        std::filesystem::remove(own);
        std::filesystem::create_directory(own);
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QOV_TEST_DATA) / name))
            std::filesystem::create_symlink(std::filesystem::absolute(entry.path()), own / entry.path().filename());
    }
    QovTest::TempFolder folder;
};

struct Stage {
    explicit Stage(const std::string& options = "")
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        if (!Qov::GetKernel())
        {
            ownKernel = std::make_unique<Qov::Kernel>();
            Qov::SetKernel(ownKernel.get());
        }
        core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "Trellan");
        core->options->Parse(Qov::Options::kDefaultOptions);
        Trellan::AddEntryOptions(*core->options);
        core->options->Parse(("-NullRender -Width=1024 -Height=768 -ResourceCaching=off -Sound=None -DBRoot=\"" +
                              data.folder.Path() + "\" " + options)
                                 .c_str());
        app = std::make_unique<RecordingTrellan>("");
        // The settings file goes with the data, not into the folder the checks run in.
        app->SetSettingsFilePath(data.folder.Path("Spanwright.cfg"));
    }
    ~Stage()
    {
        app.reset();
        core.reset();
        if (ownKernel)
        {
            Qov::SetKernel(nullptr);
            ownKernel.reset();
        }
    }
    // The steps of one phase, in order.
    std::vector<std::string> Steps(const char* phase) const
    {
        std::vector<std::string> out;
        const std::string prefix = std::string(phase) + ":";
        for (const std::string& s : app->steps)
            if (s.rfind(prefix, 0) == 0)
                out.push_back(s.substr(prefix.size()));
        return out;
    }

    DataRoot data;
    std::unique_ptr<Qov::Kernel> ownKernel;
    std::unique_ptr<Qov::AppCore> core;
    std::unique_ptr<RecordingTrellan> app;
};

} // namespace AppTest
