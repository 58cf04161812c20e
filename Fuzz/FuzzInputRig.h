#pragma once
// The input system of the input fuzz targets: an application core with the "Win32" driver over a window on SDL's
// offscreen driver. Included by one source of a target only (it defines the sanitizer's default options).
#include "FuzzInput.h"

#include "Qov/InputSystem/Input.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Options.h"

#include <cstdlib>

#ifdef QOV_SANITIZE
// SDL's display library leaves a record behind with each window; the leak suppression for it names SDL's frames,
// which only the full unwinder reaches through the library's code.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace QovFuzz
{
    inline void RegisterFuzzInputDrivers()
    {
        Qov::PluginRegistration::RegisterInputDriverWin32(Qov::PluginEntries::InputWin32_Win32_InputDriver);
    }

    struct InputRig
    {
        Qov::AppCore core{nullptr, "", nullptr, "fuzz"};
        Qov::HostWindow* window = nullptr;
        Qov::Input input;

        InputRig()
        {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            Qov::PluginSystem::SetRegistrationList(&RegisterFuzzInputDrivers);
            core.options->Parse(Qov::Options::kDefaultOptions);
            core.options->Parse("-InputKeyboard=Win32 -InputMouse=Win32 -InputJoystick=Win32");
            window = core.CreateHostWindow();
            if (!window->Init("fuzz", nullptr) || !window->CreateWindowed(0, 0, 320, 240))
                Fail("no offscreen window");
            core.hostWindow = window;
            if (!input.Init(&core))
                Fail("the input system did not start");
        }
    };
}
