#pragma once
// A small hidden OpenGL display of the program plugins, opened on whatever the X server offers (Mesa in the test
// runs): the tests that check what the driver itself does with our program texts draw on it.
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"

#include <memory>

namespace Qov::Test
{
    struct MesaTestDisplay
    {
        MesaTestDisplay()
        {
            PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "TestRenderOpenGL");
            core->options->Parse(Options::kDefaultOptions);
            core->options->Parse(" -Windowed -Width=64 -Height=64 -HideWindow");
            display = new DisplayOpenGL();
            opened = display->Initialise(core.get()) && display->Open(core->options);
            TakeGfxDiagnostics();
        }
        ~MesaTestDisplay() { display->Release(); }
        MesaTestDisplay(const MesaTestDisplay&) = delete;
        MesaTestDisplay& operator=(const MesaTestDisplay&) = delete;

        std::unique_ptr<AppCore> core;
        DisplayOpenGL* display = nullptr;
        bool opened = false;
    };
}
