#pragma once
// A render kernel on a small OpenGL window, with the program's plugins registered, for the game's GL tests. A test
// that reads its pixels back shows the window: a hidden one owns none of them.
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <memory>

struct GlTestKernel {
    explicit GlTestKernel(bool shown = false)
    {
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        Qov::PluginSystem::Acquire();
        core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "TestGameRenderGl");
        core->options->Parse(Qov::Options::kDefaultOptions);
        core->options->Parse(shown ? " -Windowed -Width=64 -Height=64" : " -Windowed -Width=64 -Height=64 -HideWindow");
        kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
        ready = kernel->Init(core.get(), nullptr);
    }
    ~GlTestKernel() { kernel.reset(); }

    std::unique_ptr<Qov::AppCore> core;
    std::unique_ptr<Qov::RenderKernel> kernel;
    bool ready = false;
};
