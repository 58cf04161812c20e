#pragma once
// The game's application on the null display, silent, over the build's data folder, with its window on SDL's offscreen
// driver; each step of its start, frame and stop is recorded, and a chosen step can be made to fail.
#include "Game/App/Trellan.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace AppTest {

class RecordingTrellan : public Trellan::Trellan {
public:
    using Trellan::Trellan;
    std::vector<std::string> steps;
    std::string failAt;
    // Where the main camera stood as each preview frame was drawn.
    std::vector<Qov::Vector3> previewCameras;

protected:
    bool Step(const char* phase, const char* name) override
    {
        const std::string step = std::string(phase) + ":" + name;
        steps.push_back(step);
        if (step == "preview:render" && GetCamera())
            previewCameras.push_back(GetCamera()->GetPosition());
        return step != failAt;
    }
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
