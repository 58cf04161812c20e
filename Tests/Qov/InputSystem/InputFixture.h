/*
 * Drives an input system with synthetic SDL events and records what comes out at both ends. An
 * event goes from a Push helper into SDL's queue, through the host window's pump to the devices
 * and the interface extension, and ends in a recorder. The fixture makes a fresh core for each
 * test but no window, so a test calls OpenWindow or StartWithExtension before it pushes anything.
 * Clock, key state, modifiers and the scripted driver's counters are shared by the whole process.
 */
#pragma once
// A host window on SDL's offscreen driver with an application core, the "Win32" driver registered, and recorders
// of raw and interface events.
#include "Qov/InputSystem/Input.h"
#include "Qov/InputSystem/InputClock.h"
#include "Qov/InputSystem/InputDriverWin32.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Platform/KeyState.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace InputTest
{
    using namespace Qov;

    // A driver whose Init answers as told: it makes no devices.
    class ScriptedDriver : public InputDriver
    {
    public:
        // These are static because the tests never hold a driver object. They carry over from one
        // test to the next, so a test that changes the result puts it back and one that counts
        // zeroes its counter first.
        static inline bool s_initResult = true;
        static inline int s_created = 0;
        static inline int s_captureReleases = 0;
        ScriptedDriver() { ++s_created; }
        bool Init(AppCore*) override { return s_initResult; }
        void Update(float) override {}
        void EnumerateDevices(std::vector<InputDeviceInfo>&, int32_t) override {}
        InputDevice* CreateDevice(const Guid&) override { return nullptr; }
        void ReleaseCapture() override { ++s_captureReleases; }
    };

    inline constexpr Guid kScriptedDriverId{0x2B7E1516, 0x28AE, 0xD2A6, 0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

    inline void RegisterInputTestPlugins()
    {
        PluginRegistration::RegisterInputDriverWin32(PluginEntries::InputWin32_Win32_InputDriver);
        // The static makes the factory once, however often the list is run, and nothing here
        // deletes it.
        static auto* scripted = new PluginFactoryOf<ScriptedDriver, InputDriver>("Scripted", kScriptedDriverId,
                                                                                 PluginGroupId::InputDriver);
        (void)scripted;
    }

    // The input clock of the tests.
    inline uint32_t g_now = 1000;
    // Time stands still between reads: it moves when a test writes g_now, and SetUp puts it back
    // to 1000.
    inline uint64_t TestClock() { return g_now; }

    // Pads to eight upper-case digits, so 0x2A becomes "0000002A" and lines can be compared as
    // plain strings.
    inline std::string Hex(uint32_t v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", v);
        return text;
    }

    // Raw events as text: "TYPE index digital value delta" with the code's low byte as the type and kind.
    struct RawRecorder : InputObserver
    {
        std::vector<InputEvent> events;
        // What each call returns to the sender; 0 lets observers of lower priority have the event
        // too.
        int32_t answer = 0;
        int32_t OnInputEvent(const InputDeviceIdentity&, const InputEvent& e) override
        {
            events.push_back(e);
            return answer;
        }
        // Each comparison adds 0 or 1, so the sum is the number of recorded events of that type.
        int Count(uint32_t type) const
        {
            int n = 0;
            for (const InputEvent& e : events)
                n += e.Type() == type;
            return n;
        }
    };

    // Interface events as text lines, in the replay tool's format.
    struct RecordingUIObserver : InputUIExtensionObserver
    {
        std::vector<std::string> lines;
        int32_t mouseAnswer = 0;
        void OnActivated() override { lines.push_back("activated"); }
        void OnDeactivated() override { lines.push_back("deactivated"); }
        int32_t OnKey(UI::EventId id) override
        {
            lines.push_back("key " + Hex(id));
            return 0;
        }
        int32_t OnChar(const UICharEvent& c) override
        {
            // The identifier is in hexadecimal but the character in decimal: identifier 0x10 with
            // 'a' reads "char 00000010 97".
            lines.push_back("char " + Hex(c.id) + " " + std::to_string(c.character));
            return 0;
        }
        int32_t OnMouse(const UIMouseEvent& m) override
        {
            // The longest line takes 95 characters: 23 up to the end of the buttons, then six
            // numbers of at most 11 characters, each after a space.
            char text[160];
            std::snprintf(text, sizeof text, "mouse %08X %08X %d %d %d %d %d %d", m.id, m.buttons, m.x, m.y, m.dx,
                          m.dy, m.wheel, m.wheelDelta);
            lines.push_back(text);
            return mouseAnswer;
        }
    };

    class InputFixture : public ::testing::Test
    {
    protected:
        // Runs once before the suite's first SetUp. SDL reads the variable when its video part
        // starts, so it must be set before any window exists, and the plugin list is in place
        // before the first core is built.
        static void SetUpTestSuite()
        {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            PluginSystem::SetRegistrationList(&RegisterInputTestPlugins);
        }

        // Puts process-wide state back to a known start, since an earlier test may have left keys,
        // modifiers or the clock changed.
        void SetUp() override
        {
            g_now = 1000;
            SetInputClock(&TestClock);
            Platform::KeyState::Reset();
            SDL_SetModState(KMOD_NONE);
            core = new AppCore(nullptr, "", nullptr, "InputTest");
            core->options->Parse(Options::kDefaultOptions);
            // Parsed after the defaults because a later value for the same option replaces the
            // earlier one.
            core->options->Parse("-InputKeyboard=Win32 -InputMouse=Win32 -InputJoystick=Win32");
        }

        // Takes things down from user to used: the extension holds devices, the devices hook the
        // window, and the window came from the core. Tests may already have released the extension
        // or shut the input system down, so both steps must bear being repeated.
        void TearDown() override
        {
            ReleaseExtension();
            input.Shutdown();
            delete window;
            window = nullptr;
            delete core;
            SetInputClock(nullptr);
        }

        // Opens the host window (not yet active) and hands it to the core.
        void OpenWindow()
        {
            // Stored before the assertions, so TearDown deletes the window even when one of them
            // fails.
            window = core->CreateHostWindow();
            ASSERT_TRUE(window->Init("Input", nullptr));
            ASSERT_TRUE(window->CreateWindowed(0, 0, 640, 480));
            core->hostWindow = window;
            Pump();
        }

        // Several passes let events that are queued while others are handled arrive before the
        // test goes on. Needs an open window.
        void Pump()
        {
            for (int i = 0; i < 4; ++i)
                window->Pump();
        }

        // SDL copies the event into its queue. Pushing a device event does not alter SDL's own
        // keyboard or mouse state, so whatever a test relies on has to be in the event itself.
        void Push(SDL_Event e)
        {
            SDL_PushEvent(&e);
            Pump();
        }

        // Takes one of the SDL_WINDOWEVENT_ codes, such as focus gained. The window's id addresses
        // the event to the fixture's window.
        void PushWindow(uint8_t kind)
        {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = window->GetNative().Id();
            e.window.event = kind;
            Push(e);
        }

        // The modifiers travel in the event and do not touch SDL's modifier state. With the
        // default scancode the key is known by its symbol alone.
        void PushKey(bool down, SDL_Keycode sym, SDL_Scancode scan = SDL_SCANCODE_UNKNOWN, uint16_t mod = 0,
                     bool repeat = false)
        {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = window->GetNative().Id();
            e.key.keysym.sym = sym;
            e.key.keysym.scancode = scan;
            e.key.keysym.mod = mod;
            e.key.repeat = repeat ? 1 : 0;
            Push(e);
        }

        // Remembers the position first, so a later PushButton reports the same place. The event's
        // relative fields stay zero.
        void PushMove(int x, int y)
        {
            pointerX = x;
            pointerY = y;
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = window->GetNative().Id();
            e.motion.x = x;
            e.motion.y = y;
            Push(e);
        }

        // A button changes where the pointer stands, as the desktop reports it: where it was moved last.
        void PushButton(bool down, uint8_t button) { PushButtonAt(down, button, pointerX, pointerY); }
        // Leaves the remembered pointer where it was: a PushButton after this still uses the
        // position of the last PushMove.
        void PushButtonAt(bool down, uint8_t button, int x, int y)
        {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = window->GetNative().Id();
            e.button.button = button;
            // Each press is sent as a single click, however quickly it follows another.
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            Push(e);
        }

        void PushWheel(int notches)
        {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = window->GetNative().Id();
            e.wheel.y = notches;
            Push(e);
        }

        // The input system initialised on the window, with the extension attached and observed.
        void StartWithExtension()
        {
            OpenWindow();
            ASSERT_TRUE(input.Init(core));
            extension = new InputUIExtension;
            ASSERT_TRUE(extension->Attach(&input));
            extension->Add(&ui, 0);
        }

        // Takes the recorder out first, because the input system may hold its own reference and
        // keep the extension alive after this Release. The cleared pointer lets a test call this
        // early and TearDown call it again.
        void ReleaseExtension()
        {
            if (extension)
            {
                extension->Remove(&ui);
                extension->Release();
                extension = nullptr;
            }
        }

        AppCore* core = nullptr;
        // Null until OpenWindow. The fixture deletes it, although the core points to it as well.
        HostWindow* window = nullptr;
        // A plain member outlives TearDown, so it has to be shut down there, before the window and
        // the core go.
        Input input;
        InputUIExtension* extension = nullptr;
        RecordingUIObserver ui;
        // Where the desktop's pointer stands in the window.
        int pointerX = 0, pointerY = 0;
    };

    // Holds a counted device for a test's duration.
    struct DeviceRef
    {
        // Takes over the reference that GetDevice returned without adding one; null is allowed.
        explicit DeviceRef(InputDevice* d) : device(d) {}
        // A local in a test body ends before TearDown, so the device is given back while window
        // and core still exist.
        ~DeviceRef()
        {
            if (device)
                device->Release();
        }
        // A copy would release the same reference twice.
        DeviceRef(const DeviceRef&) = delete;
        DeviceRef& operator=(const DeviceRef&) = delete;
        InputDevice* operator->() const { return device; }
        InputDevice* device;
    };
}
