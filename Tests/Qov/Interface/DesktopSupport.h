/*
 * Gives the desktop tests a running desktop whose clock, window events and region callbacks are
 * all in the test's hands. A test calls Start(), builds a tree with AddDialog() and AddProbe(),
 * and sends input with Move(), Button() and Key(), which go through Push() to the window. Frame()
 * then moves the clock and lets the input system and the desktop work on what has arrived. Probes
 * write to the shared log, and TakeEvents() hands it over and empties it between steps. Start()
 * has to come before the other helpers, because SetUp() does no more than clear the log.
 */
#pragma once
// A desktop running on SDL's offscreen driver: a host window, the input system with the "Win32" drivers and a
// real interface extension, a render kernel on the recording display, the manual input clock, and probe regions
// that write what reaches them into Events().
#include "InterfaceTestSupport.h"
#include "RegionTestSupport.h"

#include "Qov/InputSystem/Input.h"
#include "Qov/InputSystem/InputClock.h"
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <SDL.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace QovTest::UI
{
    using QovTest::QuadKernel;

    // In milliseconds. DesktopClock() takes no argument, so the time has to live outside the
    // fixture; Start() sets it to 1000 again, whatever the test before left.
    inline uint32_t g_desktopNow = 1000;
    // The clock function's own return type, whatever width the input clock counts in.
    inline decltype(GetInputTime()) DesktopClock() { return g_desktopNow; }

    // Records the events that reach it: focus changes at every level of a chain, the rest where they end.
    class Probe : public Region
    {
    public:
        // Counts the probes built and not yet destroyed. It runs across tests, so compare it with
        // a value taken earlier in the same test, not with zero.
        static int& Alive()
        {
            static int alive = 0;
            return alive;
        }
        Probe() { ++Alive(); }

        void Note(const std::string& what) { Events().push_back(what + " " + GetName().Text()); }
        bool GotFocus(FocusChain& c, int p) override
        {
            Note("got");
            return Region::GotFocus(c, p);
        }
        bool LostFocus(FocusChain& c, int p) override
        {
            Note("lost");
            return Region::LostFocus(c, p);
        }
        bool OnLeftDown(FocusChain& c, int p) override
        {
            // p is 0 where the chain ends, so a press on a child writes one line even when its
            // parent is a probe too. With base 1020 and the clock at 1420 the line starts with
            // "down@400".
            if (p == 0)
                Note("down@" + std::to_string(GetInputTime() - base));
            return Region::OnLeftDown(c, p);
        }
        bool OnLeftUp(FocusChain& c, int p, bool over) override
        {
            if (p == 0)
            {
                Note(over ? "up-over" : "up-out");
                // RemoveRegion() detaches the probe without destroying it, so the base call below
                // still has a live object. The test then holds the tree and must release it.
                if (removeOnUp)
                    Desktop::Get()->RemoveRegion(this);
            }
            return Region::OnLeftUp(c, p, over);
        }
        bool OnLeftClick(FocusChain& c, int p) override
        {
            if (p == 0)
                Note("click");
            return Region::OnLeftClick(c, p);
        }
        bool OnRightDown(FocusChain& c, int p) override
        {
            if (p == 0)
                Note("rdown");
            return Region::OnRightDown(c, p);
        }
        bool OnKeyDown(EventId code) override
        {
            if (code & EventBits::kDown)
                Note("key");
            return swallowKeys;
        }
        bool GotKeyFocus() override
        {
            Note("keyfocus");
            return true;
        }
        bool OnTimer() override
        {
            Note("timer@" + std::to_string(GetInputTime() - base));
            if (closeOnTimer)
                Close();
            return timerDone;
        }

        // Subtracted from the clock in the time notes. Set it to g_desktopNow right before a press
        // and that press reads "down@0".
        uint32_t base = 0;
        bool removeOnUp = false;
        bool swallowKeys = false;
        bool timerDone = false;
        bool closeOnTimer = false;

    protected:
        // Protected, so a test cannot delete a probe or put one on the stack: it ends through
        // Close() and the desktop's next update, through ReleaseTree(), or with the desktop.
        ~Probe() override { --Alive(); }
    };

    // Sees what the desktop lets through to lower-priority observers.
    struct GameObserver : InputUIExtensionObserver
    {
        int32_t OnMouse(const UIMouseEvent& m) override
        {
            if (EventCode(m.id) == kMousePress)
                presses.push_back(m.x);
            return 0;
        }
        std::vector<int> presses;
    };

    inline void RegisterDesktopTestClasses()
    {
        static const bool done = [] {
            InterfacePlugins();
            RegisterTestClass<Probe>("Probe", 0x40);
            return true;
        }();
        (void)done;
    }

    class DesktopFixture : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            // SDL reads this variable when its video part starts, so it must be set before a
            // window is made. The 1 overwrites a value already in the environment.
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            RegisterDesktopTestClasses();
        }

        void SetUp() override { Events().clear(); }

        // qov: the folder holding the interface database "Resources" (an empty one by default).
        void Start(const std::string& extra = "", const std::string& qov = "")
        {
            g_desktopNow = 1000;
            SetInputClock(&DesktopClock);
            // SDL keeps the modifier state for the whole process, so one left by an earlier test
            // would leak into this one's key events.
            SDL_SetModState(KMOD_NONE);
            core = new AppCore(nullptr, "", nullptr, "DesktopTest");
            core->options->Parse(Options::kDefaultOptions);
            const std::string options = "-NullRender -Width=640 -Height=480 -InputKeyboard=Win32 -InputMouse=Win32 "
                                        "-InputJoystick=Win32 -ResourceCaching=off -Qov=" +
                                        (qov.empty() ? data.Path() : qov) + " " + extra;
            core->options->Parse(options.c_str());
            resources.Init(core->options);
            resources.SetYieldToLoader(false);
            // The null display leaves the core without a window: the input system's comes after it.
            kernel = std::make_unique<QuadKernel>();
            ASSERT_TRUE(kernel->Init(core, nullptr));
            window = core->CreateHostWindow();
            ASSERT_TRUE(window->Init("Desktop", nullptr));
            ASSERT_TRUE(window->CreateWindowed(0, 0, 640, 480));
            // input.Init() is given the core alone, so the window has to be stored there first.
            core->hostWindow = window;
            Pump();
            ASSERT_TRUE(input.Init(core));
            desktop = new Desktop();
            ASSERT_TRUE(desktop->InitWithInput(core, kernel.get(), &input));
            // Focus the window so the devices are active.
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = window->GetNative().Id();
            e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
            Push(e);
            Frame();
            // Drops what starting up has logged. The frame above has already moved the clock to
            // 1020.
            Events().clear();
        }

        void TearDown() override
        {
            // Null if the test was skipped before Start() or start-up failed early. The desktop
            // goes first because it was given the kernel, the input system and the core.
            if (desktop)
            {
                desktop->Shutdown();
                desktop->Release();
                desktop = nullptr;
            }
            input.Shutdown();
            kernel.reset();
            delete window;
            window = nullptr;
            delete core;
            core = nullptr;
            SetInputClock(nullptr);
        }

        void Pump()
        {
            for (int i = 0; i < 4; ++i)
                window->Pump();
        }
        void Push(SDL_Event& e)
        {
            // SDL copies the event into its queue, so the caller's local may go. The pump carries
            // it on at once, which is why a button or key can be checked without a Frame().
            SDL_PushEvent(&e);
            Pump();
        }
        // One frame: the clock 20 ms on, the input system, then the desktop.
        void Frame(int n = 1)
        {
            for (int i = 0; i < n; ++i)
            {
                g_desktopNow += 20;
                input.Update(0.02f);
                desktop->Update(0.02f);
            }
        }
        void Move(int x, int y)
        {
            mouseX = x;
            mouseY = y;
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = window->GetNative().Id();
            e.motion.state = buttons;
            e.motion.x = x;
            e.motion.y = y;
            Push(e);
            Frame();
        }
        // Runs no frame, unlike Move(), so that a press and a release can fall within one.
        void Button(bool down, uint8_t button = SDL_BUTTON_LEFT)
        {
            // SDL_BUTTON() turns a button number into its mask bit: left 1 gives 1, middle 2 gives
            // 2, right 3 gives 4. Motions carry this mask as the held buttons.
            buttons = down ? (buttons | SDL_BUTTON(button)) : (buttons & ~SDL_BUTTON(button));
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = window->GetNative().Id();
            e.button.button = button;
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = mouseX;
            e.button.y = mouseY;
            Push(e);
        }
        void Key(bool down, SDL_Keycode sym, SDL_Scancode scan)
        {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = window->GetNative().Id();
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = sym;
            e.key.keysym.scancode = scan;
            Push(e);
        }
        static uint8_t KeyCodeOf(const char* name)
        {
            return uint8_t(InputControlNames::Get().FindKey(PooledString(name)));
        }

        // A dialog at a depth, listed on the desktop.
        Dialog* AddDialog(int32_t depth = Dialog::kDefaultDepth, const char* name = "D")
        {
            auto* dialog = new Dialog(depth);
            dialog->SetName(PooledString(name));
            // The list is kept by depth, so the dialog need not land at its end. The desktop takes
            // it over; tests don't release it.
            desktop->InsertTopLevel(dialog);
            return dialog;
        }
        template <class T = Probe>
        T* AddProbe(Region* parent, const char* name, Rect rect, uint32_t extraFlags = 0)
        {
            auto* probe = new T();
            probe->SetName(PooledString(name));
            probe->SetRect(rect);
            probe->SetFlags(probe->GetFlags() | extraFlags);
            // EXPECT and not ASSERT, because a fatal check can stand only in a function that
            // returns void.
            EXPECT_TRUE(parent->AddChild(probe));
            return probe;
        }

        // A control "c" in a new dialog, under the pointer and with the key focus.
        Probe* FocusedControl()
        {
            Probe* control = AddProbe(AddDialog(), "c", Rect{0, 0, 50, 50});
            Move(10, 10);
            desktop->SetKeyFocus(control);
            return control;
        }

        // A list "list" of a control "host" in a new dialog, lifted into the pop-up container.
        struct OpenedList
        {
            Dialog* dialog;
            Probe* host;
            Probe* list;
        };
        OpenedList OpenList()
        {
            Dialog* dialog = AddDialog();
            Probe* host = AddProbe(dialog, "host", Rect{0, 0, 300, 300});
            Probe* list = AddProbe(host, "list", Rect{100, 100, 60, 40});
            desktop->OpenPopup(list);
            return {dialog, host, list};
        }

        QovTest::TempFolder data;
        AppCore* core = nullptr;
        HostWindow* window = nullptr;
        ResourceSystem resources;
        std::unique_ptr<QuadKernel> kernel;
        Input input;
        Desktop* desktop = nullptr;
        uint32_t buttons = 0;
        int mouseX = 0, mouseY = 0;
    };

    // A callback target that counts its calls.
    struct Counter
    {
        int calls = 0;
        bool Hit()
        {
            ++calls;
            return true;
        }
    };

    inline std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> out;
        // The swap leaves the log empty, so the next call returns what came after this one.
        out.swap(Events());
        return out;
    }
}
