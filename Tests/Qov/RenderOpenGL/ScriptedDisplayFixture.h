#pragma once
// A DisplayOpenGL over a ScriptedGLDriver, with the engine's default options, a small hidden window and the
// program's plugin registrations (the "NoHardware" buffer manager among them).
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/ScriptedGLDriver.h"

#include <string>

namespace QovTest
{
    struct ScriptedDisplay
    {
        Qov::ScriptedGLDriver driver;
        Qov::AppCore core{nullptr, "", nullptr, "TestRenderOpenGL"};
        Qov::DisplayOpenGL* display = nullptr;

        explicit ScriptedDisplay(const std::string& options = "")
        {
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            core.options->Parse(Qov::Options::kDefaultOptions);
            core.options->Parse(" -Windowed -Width=64 -Height=48 -HideWindow");
            core.options->Parse(options.c_str());
            display = new Qov::DisplayOpenGL(driver);
        }

        ~ScriptedDisplay()
        {
            if (display)
                display->Release();
        }

        bool Open() { return display->Initialise(&core) && display->Open(core.options); }

        Qov::DisplayOpenGL* operator->() const { return display; }
    };
}
