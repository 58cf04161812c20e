/*
 * Checks how the input system chooses drivers, hands out devices, passes events to observers and
 * lets go of everything at the end. Observer order is tested on a bare device that posts events
 * directly, with no window or driver involved. The other tests initialise the input system, most
 * of them on a real host window whose hook count shows which devices are still connected.
 * Reference counts decide much of the outcome, so where a Release stands among the calls is part
 * of what is tested.
 */
#include "InputFixture.h"

#include "Qov/KernelStandard/Run/RunGuarded.h"

using namespace InputTest;

namespace
{
    // Turns each outcome into text for the table: "none" without a driver, "?" for a driver that
    // has no factory.
    std::string DriverName(const Input& input, int kind)
    {
        InputDriver* driver = input.GetDriver(kind);
        if (!driver)
            return "none";
        PluginFactory* factory = driver->Factory();
        return factory ? factory->Name().Text() : "?";
    }

    // A device of any kind whose events the test posts.
    class PostingDevice : public InputDevice
    {
    public:
        // The identifier stays the keyboard's whatever kind is passed; the tests vary the kind
        // alone.
        explicit PostingDevice(int32_t kind) : InputDevice(InputDeviceIds::kSystemKeyboard, kind, nullptr) {}
        void GetInfo(InputDeviceInfo& info) const override { info.kind = Kind(); }
    };

    // Several of these share one journal, so it shows the order of calls across observers and not
    // just how often each was called.
    struct CallLog : InputObserver
    {
        CallLog(std::string n, std::vector<std::string>* j, int32_t a = 0) : name(std::move(n)), journal(j), answer(a) {}
        std::string name;
        std::vector<std::string>* journal;
        int32_t answer;
        // When set, the observer removes itself from this device inside its own callback, while
        // the device is still handing out the event.
        InputDevice* removeFrom = nullptr;
        uint32_t lastCode = 0;
        int32_t OnInputEvent(const InputDeviceIdentity&, const InputEvent& e) override
        {
            journal->push_back(name);
            lastCode = e.code;
            if (removeFrom)
                removeFrom->RemoveObserver(this);
            return answer;
        }
    };

    class CountingExtension : public InputExtension
    {
    public:
        // Static, so the counts can still be read after the extension has been destroyed.
        static inline int s_detached = 0, s_updated = 0, s_destroyed = 0;
        void Detach() override { ++s_detached; }
        void Update(float) override { ++s_updated; }

    protected:
        // Protected, so a test cannot delete the extension and has to go through Release.
        ~CountingExtension() override { ++s_destroyed; }
    };
}

TEST_F(InputFixture, DriverChoiceFollowsTheKindOptionsInOrder)
{
    // The expected names stand in the order keyboard, mouse, joystick. The last number counts
    // loaded drivers, not kinds served: three kinds sharing Win32 make 1. In the row without a
    // window Win32 fails to start, so keyboard and mouse share Scripted, and the joystick, which
    // names Win32 alone, gets nothing.
    struct Row
    {
        const char* keyboard;
        const char* mouse;
        const char* joystick;
        bool window;
        bool scriptedInit;
        const char* expected[3];
        int loaded;
    } rows[] = {
        {"Win32", "Win32", "Win32", true, true, {"Win32", "Win32", "Win32"}, 1},
        // A missing plugin ends the keyboard's search, and the kinds after the keyboard get nothing.
        {"Nothing,Win32", "Win32", "Win32", true, true, {"none", "none", "none"}, 0},
        // "Default" is Win32 for the mouse (shared) and the absent DirectX library for the joystick.
        {"Win32", "Default", "Default", true, true, {"Win32", "Win32", "none"}, 1},
        {"Win32", "Default", "Default,Win32", true, true, {"Win32", "Win32", "none"}, 1},
        {"Scripted", "Win32", "Scripted", true, true, {"Scripted", "Win32", "Scripted"}, 2},
        // A driver that fails to start is dropped and the next name is tried.
        {"Scripted,Win32", "Scripted", "Win32", true, false, {"Win32", "none", "none"}, 1},
        {"Win32,Scripted", "Win32,Scripted", "Win32", false, true, {"Scripted", "Scripted", "none"}, 1},
        {"Win32", "Nothing", "Win32", true, true, {"Win32", "none", "none"}, 1},
        {"Win32,Scripted", "Scripted,Win32", "Win32", true, true, {"Win32", "Scripted", "Win32"}, 2},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::string(r.keyboard) + " / " + r.mouse + " / " + r.joystick);
        // Opened once and kept for later rows; a row without a window only hides it from the core.
        if (r.window && !window)
            OpenWindow();
        core->hostWindow = r.window ? window : nullptr;
        ScriptedDriver::s_initResult = r.scriptedInit;
        core->options->Parse((std::string("-InputKeyboard=") + r.keyboard + " -InputMouse=" + r.mouse +
                              " -InputJoystick=" + r.joystick).c_str());
        // Init succeeds even when no kind finds a driver, as the second row shows.
        ASSERT_TRUE(input.Init(core));
        EXPECT_TRUE(input.IsInitialised());
        for (int kind = 0; kind < 3; ++kind)
            EXPECT_EQ(DriverName(input, kind), r.expected[kind]) << "kind " << kind;
        EXPECT_EQ(input.GetLoadedDriverCount(), r.loaded);
        // Needed for each row, because Init on a running system keeps the drivers it has.
        input.Shutdown();
        EXPECT_FALSE(input.IsInitialised());
        EXPECT_EQ(input.GetDriver(0), nullptr);
    }
    // The flag outlives the test, and others expect the scripted driver to start.
    ScriptedDriver::s_initResult = true;
}

TEST_F(InputFixture, InitNeedsAnApplicationWithOptionsAndRunsOnce)
{
    EXPECT_FALSE(input.Init(nullptr));
    // Kept aside to be put back, since the successful Init below and the later Parse need the same
    // options.
    Options* options = core->options;
    core->options = nullptr;
    EXPECT_FALSE(input.Init(core));
    core->options = options;
    OpenWindow();
    EXPECT_TRUE(input.Init(core));
    EXPECT_EQ(input.GetApplication(), core);
    core->options->Parse("-InputKeyboard=Nothing");
    EXPECT_TRUE(input.Init(core));   // already initialised: nothing is chosen again
    EXPECT_EQ(DriverName(input, 0), "Win32");
}

TEST_F(InputFixture, EachIdentifierGivesOneDeviceDescribedByItsDriver)
{
    OpenWindow();
    ASSERT_TRUE(input.Init(core));
    // Asking for a kind does not enumerate; the first GetDevice does, and after it the same
    // question gives an answer.
    EXPECT_EQ(input.FindDeviceKind(InputDeviceIds::kSystemKeyboard), 0);   // nothing enumerated yet
    DeviceRef keyboard(input.GetDevice(InputDeviceIds::kSystemKeyboard));
    DeviceRef again(input.GetDevice(InputDeviceIds::kSystemKeyboard));
    DeviceRef mouse(input.GetDevice(InputDeviceIds::kSystemMouse));
    ASSERT_TRUE(keyboard.device && mouse.device);
    // Both calls return the same object, each with a reference of its own, which is why each
    // result has its own holder.
    EXPECT_EQ(keyboard.device, again.device);
    EXPECT_EQ(input.GetDevices().size(), 2u);
    EXPECT_EQ(input.FindDeviceKind(InputDeviceIds::kSystemKeyboard), kInputKeyboard);
    EXPECT_EQ(input.FindDeviceKind(InputDeviceIds::kSystemMouse), kInputMouse);
    // Unknown identifiers (the unset emulator's among them) and absent joysticks give nothing.
    for (const Guid& id : {InputDeviceIds::kUnsetEmulator, InputDeviceIds::kJoystick2, Guid{1, 2, 3}})
        EXPECT_EQ(input.GetDevice(id), nullptr);
    // The failed lookups left no entries behind.
    EXPECT_EQ(input.GetDevices().size(), 2u);

    // A mask has one low bit for each button or axis: five buttons give 0x1F and three axes 0x7.
    // The keyboard's 256 keys do not fit into 32 bits, so its mask is full.
    struct Row
    {
        InputDevice* device;
        int32_t kind;
        const char* name;
        const char* description;
        uint32_t capabilities;
        int32_t buttons, axes, hats;
        uint32_t buttonMask, axisMask;
    } rows[] = {{keyboard.device, 1, "Keyboard", "System keyboard", 0xDC000101, 256, 0, 0, 0xFFFFFFFF, 0},
                {mouse.device, 2, "Mouse", "System mouse", 0xDC000001, 5, 3, 0, 0x1F, 0x7}};
    for (const Row& r : rows)
    {
        // Fresh for each row, so a field the device leaves unset cannot pass on the previous row's
        // value.
        InputDeviceInfo info;
        r.device->GetInfo(info);
        EXPECT_EQ(info.kind, r.kind);
        EXPECT_EQ(std::string(info.name.Text()), r.name);
        EXPECT_EQ(std::string(info.description.Text()), r.description);
        EXPECT_EQ(info.capabilities, r.capabilities);
        EXPECT_EQ(info.buttonCount, r.buttons);
        EXPECT_EQ(info.buttonMask, r.buttonMask);
        EXPECT_EQ(info.axisCount, r.axes);
        EXPECT_EQ(info.axisMask, r.axisMask);
        EXPECT_EQ(info.hatCount, r.hats);
    }
}

TEST_F(InputFixture, ObserversGoByPriorityNewestFirstAndCanStopOrLeave)
{
    std::vector<std::string> journal;
    auto* device = new PostingDevice(kInputKeyboard);
    CallLog low("low", &journal), first("first", &journal), second("second", &journal), high("high", &journal);
    // Added in an order that differs from the expected one: priorities 5, 0, 0, -1 must give high
    // first and low last, and of the two at 0 the newer, second, goes before first.
    device->AddObserver(&low, -1);
    device->AddObserver(&first, 0);
    device->AddObserver(&second, 0);
    device->AddObserver(&high, 5);
    InputEvent e;
    e.code = InputEventBits::kControl;
    device->PostEvent(e);
    EXPECT_EQ(journal, (std::vector<std::string>{"high", "second", "first", "low"}));
    EXPECT_EQ(low.lastCode, InputEventBits::kControl | kInputKeyboard);   // the kind is or-ed in

    // An observer that leaves during the event is not called again and is gone afterwards; 255 stops the rest
    // unless the event goes to all.
    journal.clear();
    // The removal must not make the device skip the next observer: first is still called after
    // second has gone, and its 255 then keeps the event from low.
    second.removeFrom = device;
    first.answer = 255;
    device->PostEvent(e);
    EXPECT_EQ(journal, (std::vector<std::string>{"high", "second", "first"}));
    EXPECT_FALSE(device->IsObserving(&second));
    journal.clear();
    // With true the event goes to all, so low is called although first still answers 255.
    device->PostEvent(e, true);
    EXPECT_EQ(journal, (std::vector<std::string>{"high", "first", "low"}));

    // Re-adding at a new priority moves the registration.
    journal.clear();
    first.answer = 0;
    // Moves low from -1 to 9. It shows up once, at the front, so the old registration is gone.
    device->AddObserver(&low, 9);
    device->PostEvent(e);
    EXPECT_EQ(journal, (std::vector<std::string>{"low", "high", "first"}));

    journal.clear();
    // A closed device drops posted events though its observers are still registered. The object
    // itself lives until the Release.
    device->Close();
    device->PostEvent(e);
    EXPECT_TRUE(journal.empty());
    device->Release();

    // A device of kind 0 posts nothing, even while open and observed.
    auto* kindless = new PostingDevice(0);
    kindless->AddObserver(&high, 0);
    kindless->PostEvent(e);
    EXPECT_TRUE(journal.empty());
    kindless->Release();
}

TEST_F(InputFixture, AnExtensionItsOwnerReleasedIsDetachedAtTheNextUpdate)
{
    OpenWindow();
    ASSERT_TRUE(input.Init(core));
    CountingExtension::s_detached = CountingExtension::s_updated = CountingExtension::s_destroyed = 0;
    auto* extension = new CountingExtension;
    ASSERT_TRUE(extension->Attach(&input));
    // The second call reports success too but must not add another entry or reference that would
    // keep the extension alive.
    ASSERT_TRUE(extension->Attach(&input));   // added once only
    EXPECT_EQ(input.GetExtensions().size(), 1u);
    input.Update(0.01f);
    EXPECT_EQ(CountingExtension::s_updated, 1);
    // Gives up the owner's reference. The input system's own one remains, so nothing is destroyed
    // yet.
    extension->Release();
    EXPECT_EQ(CountingExtension::s_destroyed, 0);
    // This update detaches and destroys the extension instead of updating it, so the update count
    // stays at 1.
    input.Update(0.01f);
    EXPECT_EQ(CountingExtension::s_updated, 1);
    EXPECT_EQ(CountingExtension::s_detached, 1);
    EXPECT_EQ(CountingExtension::s_destroyed, 1);
    EXPECT_TRUE(input.GetExtensions().empty());
}

TEST_F(InputFixture, ShutdownWhileTheOwnerStillHoldsTheExtension)
{
    StartWithExtension();
    // With focus the extension has both keyboard and mouse, each with one hook on the window.
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(window->GetHookCount(), 2);
    input.Shutdown();
    EXPECT_TRUE(input.GetExtensions().empty());
    EXPECT_TRUE(input.GetDevices().empty());
    // The extension still holds the closed devices: their hooks stay, and their messages post nothing.
    EXPECT_TRUE(extension->IsAttached());
    ASSERT_NE(extension->GetKeyboard(), nullptr);
    EXPECT_FALSE(extension->GetKeyboard()->IsOpen());
    // Drops what gaining the focus may have recorded, so that any line found below comes from the
    // two pushes.
    ui.lines.clear();
    PushKey(true, SDLK_a);
    PushButtonAt(true, SDL_BUTTON_LEFT, 5, 5);
    EXPECT_TRUE(ui.lines.empty());
    EXPECT_EQ(window->GetHookCount(), 2);
    // Lets go of the last references to the closed devices, and their hooks leave the window with
    // them.
    ReleaseExtension();
    EXPECT_EQ(window->GetHookCount(), 0);
    // The input system can start again on the same window.
    ASSERT_TRUE(input.Init(core));
    DeviceRef keyboard(input.GetDevice(InputDeviceIds::kSystemKeyboard));
    EXPECT_TRUE(keyboard->IsOpen());
    // One hook, because only the keyboard has been asked for since the restart.
    EXPECT_EQ(window->GetHookCount(), 1);
}

TEST_F(InputFixture, TheEmergencyHookLetsGoOfTheWindowAndTheCapture)
{
    OpenWindow();
    // Two drivers on purpose: the scripted one counts capture releases, while Win32 supplies a
    // mouse that hooks the window.
    core->options->Parse("-InputKeyboard=Scripted -InputMouse=Win32");
    ASSERT_TRUE(input.Init(core));
    DeviceRef mouse(input.GetDevice(InputDeviceIds::kSystemMouse));
    ASSERT_TRUE(mouse.device);
    EXPECT_EQ(window->GetHookCount(), 1);
    ScriptedDriver::s_captureReleases = 0;
    CriticalShutdown();
    // The hook is gone although the test still holds the mouse device, so this path does not wait
    // for references.
    EXPECT_EQ(window->GetHookCount(), 0);
    EXPECT_EQ(ScriptedDriver::s_captureReleases, 1);
    // Shutdown takes the input system off the emergency list, so the second call leaves the count
    // at 1.
    input.Shutdown();
    CriticalShutdown();   // no longer registered
    EXPECT_EQ(ScriptedDriver::s_captureReleases, 1);
}
