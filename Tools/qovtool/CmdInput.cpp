// qovtool input: the control-name table, and a replay of scripted desktop events through a host window, the
// input system and its interface extension, printing the events that come out.
#include "Commands.h"
#include "InputReplay.h"

#include "Qov/InputSystem/Input.h"
#include "Qov/InputSystem/InputClock.h"
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/InputSystem/InputDriverWin32.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Platform/ScriptedInput.h"
#include "Qov/Platform/SdlEventTable.h"

#include <SDL.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        using namespace Qov;

        // Prints the tables in a fixed order, one control per line, so the output can be compared
        // as text.
        int ListControlNames()
        {
            const InputControlNames& names = InputControlNames::Get();
            // Slot 0 is left out because a key code of zero means "no such key" in this file, as
            // the lookup in Replay::Key shows. Slots without a name are skipped, so the printed
            // numbers can have gaps.
            for (int k = 1; k < InputControlNames::kKeySlots; ++k)
                if (!names.Key(k).IsEmpty())
                    std::printf("key %d %s\n", k, names.Key(k).Text());
            // The buttons form two runs, and the number starts again at 0 for the second one: b =
            // 31 prints as "button 31" and b = 32 prints as "button 0". The name, not the number,
            // tells the two apart.
            for (int b = 0; b < InputControlNames::kButtons; ++b)
                std::printf("button %d %s\n", b < 32 ? b : b - 32, names.Button(b).Text());
            for (int a = 0; a < InputControlNames::kAxes; ++a)
                std::printf("axis %d %s\n", a, names.Axis(a).Text());
            for (int h = 0; h < InputControlNames::kHats; ++h)
                std::printf("hat %d %s\n", h, names.Hat(h).Text());
            for (int d = 0; d < InputControlNames::kHatDirections; ++d)
                std::printf("dir %d %s\n", d, names.HatDirection(d).Text());
            return 0;
        }

        // Time in milliseconds that moves only when a script or a host moves it, so the same
        // script gives the same timestamps on a fast or a slow machine. It is a global because the
        // input clock is set as a plain function pointer, which has no object to read from.
        uint64_t g_replayClock = 1000;
        uint64_t ReplayClock() { return g_replayClock; }

        // Prints what the interface extension makes of the device events. Replay::Start adds it to
        // the extension, and Replay::Stop removes it before the extension is released.
        struct ReplayPrinter : InputUIExtensionObserver
        {
            void OnActivated() override { std::printf("activated\n"); }
            void OnDeactivated() override { std::printf("deactivated\n"); }
            int32_t OnKey(UI::EventId id) override
            {
                std::printf("key %08X\n", id);
                return 0;
            }
            int32_t OnChar(const UICharEvent& c) override
            {
                std::printf("char %08X %u\n", c.id, unsigned(c.character));
                return 0;
            }
            int32_t OnMouse(const UIMouseEvent& m) override
            {
                std::printf("mouse %08X %08X %d %d %d %d %d %d\n", m.id, m.buttons, m.x, m.y, m.dx, m.dy, m.wheel,
                            m.wheelDelta);
                return 0;
            }
        };

        // Prints device events before the interface extension's translation. One type serves two
        // sources, and the prefix tells their lines apart: "raw" for keyboard and mouse, "joy" for
        // the joystick. The prefix pointer is kept and not copied, so it must outlive the printer;
        // the callers pass string literals.
        struct RawPrinter : InputObserver
        {
            explicit RawPrinter(const char* p) : prefix(p) {}
            const char* prefix;
            int32_t OnInputEvent(const InputDeviceIdentity&, const InputEvent& e) override
            {
                // A character event prints its character in the index column and 0 in the digital
                // column. Each line therefore has the same number of columns whatever the event
                // type.
                const bool character = e.Type() == InputEventBits::kCharacter;
                std::printf("%s %08X %u %u %d %d %llu\n", prefix, e.code, character ? unsigned(e.Character()) : e.index,
                            character ? 0u : unsigned(e.digital), e.value, e.delta,
                            static_cast<unsigned long long>(e.time));
                return 0;
            }
        };

        // The events of a key-driven emulator.
        struct EmuPrinter : InputObserver
        {
            int32_t OnInputEvent(const InputDeviceIdentity&, const InputEvent& e) override
            {
                // Event types not named here print nothing, so characters and other kinds leave no
                // trace in the emulator's output.
                switch (e.Type())
                {
                case InputEventBits::kActivated: std::printf("emu activated\n"); break;
                case InputEventBits::kDeactivated: std::printf("emu deactivated\n"); break;
                case InputEventBits::kControl:
                    std::printf("emu button %u %s\n", e.index, (e.code & InputEventBits::kPressed) ? "down" : "up");
                    break;
                case InputEventBits::kAxis: std::printf("emu axis %u %d %d\n", e.index, e.value, e.delta); break;
                case InputEventBits::kHat: std::printf("emu hat %u %d\n", e.index, e.value); break;
                default: break;
                }
                return 0;
            }
        };

        // Counts what the window handles, to tell when it has gone quiet.
        bool CountMessages(void* data, const HostMessage& m, int64_t&)
        {
            // Ticks are left out of the count: a pump that delivered nothing but a tick would
            // otherwise look busy, and PumpUntilQuiet would run to its limit.
            if (m.message != HostWindow::kMsgPumpTick)
                ++*static_cast<int*>(data);
            return false;
        }

        // Ends the script. Run catches the exception, prints the text with the file name and line
        // number, and still tears everything down.
        [[noreturn]] void Throw(const std::string& text) { throw ScriptError{text}; }

        // Accepts a whole decimal word with an optional sign. "12x" fails because end stops at the
        // x, and an empty word needs its own test because end would then point at the terminator
        // and look complete.
        int ParseInt(const std::string& word)
        {
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an old value
            // would reject a good number. The explicit INT32 limits matter where long has 64 bits:
            // 3000000000 converts without an error there and still does not fit the int.
            errno = 0;
            long v = std::strtol(word.c_str(), &end, 10);
            if (word.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX)
                Throw("not a number: " + word);
            return static_cast<int>(v);
        }

        // Runs one script from window to teardown. Without a host it owns the window and watches
        // the devices itself through Start. With a host, the host supplies the window, starts its
        // own side, handles "frame" lines and gets the lines no built-in verb matches. Held
        // modifiers, buttons and the pointer position are not reset by Run, so use a new object
        // for each script.
        class Replay
        {
        public:
            // The host and the emulator id are kept as pointers and must outlive the object.
            Replay(bool raw, ReplayHost* host = nullptr, const Guid* emulator = nullptr)
                : m_raw(raw), m_host(host), m_rawPrinter("raw"), m_joyPrinter("joy"), m_emulatorId(emulator)
            {
            }

            // Returns 0 when the script ran to its end or the host finished early, 1 when a line
            // failed, and the result of Fail when the window or the input system did not start.
            // The setup order matters: quiet window, then scripted input, then the input system,
            // then the lines.
            int Run(const std::vector<std::string>& options, const std::vector<std::string>& lines, const char* file)
            {
                // With no display and no driver chosen, SDL is told to draw offscreen so a replay
                // can run on a machine without a desktop. This must come before the window is
                // made, since SDL reads the variable when its video starts. A driver the user has
                // set is kept.
                if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
                    setenv("SDL_VIDEODRIVER", "offscreen", 1);
                PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
                // The clock is replaced and reset before the core and the input system are set up,
                // so a run starts at 1000 even when an earlier run in the same process moved it.
                SetInputClock(&ReplayClock);
                g_replayClock = 1000;
                // Makes a first "frame" without a length measure from the start of the run: "wait
                // 16" and then "frame" gives 0.016 seconds.
                m_lastFrame = g_replayClock;

                AppCore core(nullptr, "", nullptr, "qovtool");
                core.options->Parse(Options::kDefaultOptions);
                core.options->Parse("-InputKeyboard=Win32 -InputMouse=Win32 -InputJoystick=Win32");
                for (const std::string& option : options)
                {
                    // An option may be written without its sign: "InputMouse=Win32" is parsed as
                    // "-InputMouse=Win32", while "+X" and "/X" pass through unchanged. The empty
                    // test guards option[0], and an empty option ends up as a bare "-".
                    const char lead = option.empty() ? 0 : option[0];
                    core.options->Parse((lead == '-' || lead == '+' || lead == '/' ? option : "-" + option).c_str());
                }
                // A host may bring its window (a display's); the replay does not own it.
                m_window = m_host ? m_host->OpenWindow(core) : core.CreateHostWindow();
                // A host's window is expected to be ready for use. Our own needs Init and then
                // CreateWindowed, and a failure of either ends the run.
                if (!m_window || (!m_host && (!m_window->Init("qovtool input", nullptr) ||
                                              !m_window->CreateWindowed(0, 0, 640, 480))))
                {
                    if (!m_host)
                        delete m_window;
                    // The host is stopped here although its Start was not called, so a ReplayHost
                    // has to accept Stop after nothing but OpenWindow.
                    if (m_host)
                        m_host->Stop();
                    return Fail(file, "cannot open a window");
                }
                core.hostWindow = m_window;
                // The address of m_handled is both the counter passed to the hook and the key that
                // removes the hook later, so both calls must use the same pointer.
                m_window->AddMessageHook(&CountMessages, &m_handled);
                PumpUntilQuiet();
                // Switched on only after the window has gone quiet, so the desktop's own opening
                // events are handled before scripted input begins.
                Platform::SetScriptedInput(true);

                int status = 0;
                // Each step runs only if the one before succeeded. With a host, its Start takes
                // the place of ours, so the extension, the emulator and the driver lines belong to
                // runs without a host.
                if (m_input.Init(&core) && (!m_host || m_host->Start(m_input)) && (m_host || Start()))
                {
                    // Declared outside the try so the handler can read it. It grows before the
                    // line runs, so it counts from 1, and blank lines and comments count too,
                    // which makes it match the line number in an editor.
                    size_t number = 0;
                    try
                    {
                        for (const std::string& line : lines)
                        {
                            ++number;
                            Execute(line);
                            // A host can end the run early; the lines left are not executed and
                            // the status stays 0.
                            if (m_host && m_host->Finished())
                                break;
                        }
                    }
                    catch (const ScriptError& error)
                    {
                        // Standard output is buffered and the error stream is not: without the
                        // flush, the error could appear above the events that came before it.
                        std::fflush(stdout);
                        std::fprintf(stderr, "qovtool: %s:%zu: %s\n", file, number, error.text.c_str());
                        status = 1;
                    }
                }
                else
                    status = Fail(file, m_emulatorId && !m_emulator ? "the emulator did not open"
                                                                    : "the input system did not start");
                Platform::SetScriptedInput(false);
                // m_input is a member and outlives the local core it was initialised with, so it
                // has to be shut down here, before core goes out of scope at the return.
                Stop();
                // The hook goes while the window still exists: below, the host may close its
                // window in Stop, or ours is deleted.
                m_window->RemoveMessageHook(&m_handled);
                if (m_host)
                    m_host->Stop();
                // Cleared before the window is deleted, so that core, which is destroyed later,
                // does not hold a dangling pointer.
                core.hostWindow = nullptr;
                if (!m_host)
                    delete m_window;
                // Comes after the input system's shutdown, so everything up to there reads the
                // same clock.
                SetInputClock(nullptr);
                std::fflush(stdout);
                return status;
            }

        private:
            // A window on a busy X server keeps receiving its mapping, focus and pointer events for a while: the
            // script starts once 100 ms pass without any, so a late one cannot land among the scripted events.
            void PumpUntilQuiet()
            {
                // Twenty empty pumps in a row, 5 ms apart, make up the 100 ms, and a single
                // message sets the count back to 0. The 600 rounds limit the sleeping to about 3
                // seconds; after that the script starts even if the window is still busy.
                int quiet = 0;
                for (int i = 0; i < 600 && quiet < 20; ++i)
                {
                    m_handled = 0;
                    m_window->Pump();
                    quiet = m_handled == 0 ? quiet + 1 : 0;
                    if (m_handled == 0)
                        SDL_Delay(5);
                }
            }

            // Prints which drivers were chosen, then connects the observers. It returns false only
            // when a requested emulator is not available; what was set up by then is undone by
            // Stop.
            bool Start()
            {
                // The position in this array is the index passed to GetDriver, so the order must
                // follow the input system's driver numbering.
                const char* kinds[3] = {"keyboard", "mouse", "joystick"};
                for (int k = 0; k < 3; ++k)
                {
                    InputDriver* driver = m_input.GetDriver(k);
                    PluginFactory* factory = driver ? driver->Factory() : nullptr;
                    std::printf("driver %s %s\n", kinds[k], factory ? factory->Name().Text() : "none");
                }
                std::printf("loaded %d\n", m_input.GetLoadedDriverCount());
                // Reference counted: Stop gives it back with Release and must not delete it.
                m_extension = new InputUIExtension;
                m_extension->Attach(&m_input);
                m_extension->Add(&m_printer, 0);
                // The raw lines come in addition to the interface lines. Either device can be null
                // and is then passed over.
                if (m_raw)
                    for (InputDevice* device : {m_extension->GetKeyboard(), m_extension->GetMouse()})
                        if (device)
                            device->AddObserver(&m_rawPrinter, 1);
                // Requested after the extension, so that the keyboard is polled before the emulator.
                if (m_emulatorId)
                {
                    // Left null on failure, which is how Run chooses its message about the
                    // emulator. On success Stop has to release it.
                    m_emulator = m_input.GetDevice(*m_emulatorId);
                    if (!m_emulator)
                        return false;
                    m_emulator->AddObserver(&m_emuPrinter, 0);
                }
                return true;
            }

            // Also runs after a failed or partial start and after hosted runs, so each pointer is
            // tested first and cleared afterwards. The observers are members of this object and
            // are taken off before the devices are released, so no device keeps a pointer to a
            // printer that is gone.
            void Stop()
            {
                if (m_extension)
                {
                    // Done whether or not raw output was asked for, so RemoveObserver has to
                    // accept an observer that was not added.
                    for (InputDevice* device : {m_extension->GetKeyboard(), m_extension->GetMouse()})
                        if (device)
                            device->RemoveObserver(&m_rawPrinter);
                    m_extension->Remove(&m_printer);
                    m_extension->Release();
                    m_extension = nullptr;
                }
                if (m_emulator)
                {
                    m_emulator->RemoveObserver(&m_emuPrinter);
                    m_emulator->Release();
                    m_emulator = nullptr;
                }
                if (m_joystick)
                {
                    m_joystick->RemoveObserver(&m_joyPrinter);
                    m_joystick->Release();
                    m_joystick = nullptr;
                }
                // Must come before DetachJoystick, which closes SDL's joystick subsystem only once
                // the input system is down.
                m_input.Shutdown();
                DetachJoystick();
            }

            // Pumps straight after queuing, so one event is handled, and its output printed,
            // before the next one is built. Queuing several and pumping once would lose that
            // one-to-one order.
            void Push(SDL_Event& e)
            {
                if (!Platform::PushScriptedEvent(e))
                    Throw(std::string("the event was not queued: ") + SDL_GetError());
                m_window->Pump();
            }

            uint32_t WindowId() const { return m_window->GetNative().Id(); }

            // Gives the modifier bit a key holds while it is down. Other keys, lock keys included,
            // give KMOD_NONE and leave the script's modifier state alone.
            static SDL_Keymod ModifierOf(SDL_Keycode key)
            {
                switch (key)
                {
                case SDLK_LSHIFT: return KMOD_LSHIFT;
                case SDLK_RSHIFT: return KMOD_RSHIFT;
                case SDLK_LCTRL: return KMOD_LCTRL;
                case SDLK_RCTRL: return KMOD_RCTRL;
                case SDLK_LALT: return KMOD_LALT;
                case SDLK_RALT: return KMOD_RALT;
                case SDLK_LGUI: return KMOD_LGUI;
                case SDLK_RGUI: return KMOD_RGUI;
                default: return KMOD_NONE;
                }
            }

            // The desktop key that types a KeyCode.
            static SDL_Scancode ScancodeFor(KeyCode code)
            {
                switch (code)
                {
                case KeyCodes::kRightShift: return SDL_SCANCODE_RSHIFT;
                case KeyCodes::kRightCtrl: return SDL_SCANCODE_RCTRL;
                case KeyCodes::kRightAlt: return SDL_SCANCODE_RALT;
                default: break;
                }
                const Win32VirtualKeyTable& table = Win32VirtualKeyTable::Get();
                // Tries the scancodes in ascending order, so the lowest one wins if several type
                // the same code. The mapping goes through SDL's current layout, so the result can
                // differ between layouts. A virtual key of 0 means the key has none, and it is
                // skipped so that slot 0 of the table is not matched.
                for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
                {
                    const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(s));
                    const uint32_t vk = Platform::VirtualKeyFromSdl(key);
                    if (vk && table[vk] == code)
                        return static_cast<SDL_Scancode>(s);
                }
                return SDL_SCANCODE_UNKNOWN;
            }

            // Turns a control name into a key code, then a scancode, then an SDL key event. No
            // text event is sent with it: a script that wants characters uses "text" lines.
            void Key(const std::string& how, const std::string& name)
            {
                const KeyCode code = InputControlNames::Get().FindKey(PooledString(name.c_str()));
                if (!code)
                    Throw("unknown key: " + name);
                const SDL_Scancode scan = ScancodeFor(code);
                if (scan == SDL_SCANCODE_UNKNOWN)
                    Throw("no desktop key types " + name);
                const SDL_Keycode sym = SDL_GetKeyFromScancode(scan);
                // "repeat" is a press with the repeat flag set. A misspelt word also counts as
                // down here, but the next test refuses it before any state changes.
                const bool down = how != "up";
                if (how != "down" && how != "up" && how != "repeat")
                    Throw("key down|up|repeat NAME");
                const SDL_Keymod own = ModifierOf(sym);
                // Updated before the event is filled in, so pressing left Shift sends an event
                // that already carries KMOD_LSHIFT, and releasing it sends one without. The state
                // stays between lines, so keys pressed in between carry the bit as well.
                m_mods = static_cast<SDL_Keymod>(down ? (m_mods | own) : (m_mods & ~own));
                SDL_Event e{};
                e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
                e.key.windowID = WindowId();
                e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
                e.key.repeat = how == "repeat" ? 1 : 0;
                e.key.keysym.scancode = scan;
                e.key.keysym.sym = sym;
                e.key.keysym.mod = static_cast<uint16_t>(m_mods);
                Push(e);
            }

            void Text(const std::string& text)
            {
                // SDL carries at most 31 bytes per event: split between characters.
                size_t at = 0;
                // Sends one event per piece, each pumped before the next is built, so a long text
                // arrives in order.
                while (at < text.size())
                {
                    // The cut moves back while the byte after it is a UTF-8 continuation byte
                    // (binary 10xxxxxx). With 30 ASCII letters followed by a two-byte character, n
                    // starts at 31, byte 31 is a continuation, and n becomes 30; the next event
                    // carries both bytes of the character.
                    size_t n = std::min<size_t>(31, text.size() - at);
                    while (n > 0 && at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80)
                        --n;
                    // n reaches 0 only when the 31 bytes after the first are all continuation
                    // bytes, which is not valid UTF-8. Cutting at the full length then keeps the
                    // loop moving; otherwise it would not end.
                    if (n == 0)
                        n = std::min<size_t>(31, text.size() - at);
                    SDL_Event e{};
                    e.type = SDL_TEXTINPUT;
                    e.text.windowID = WindowId();
                    std::memcpy(e.text.text, text.data() + at, n);
                    e.text.text[n] = 0;
                    Push(e);
                    at += n;
                }
            }

            void Button(const std::string& how, const std::string& which)
            {
                const struct
                {
                    const char* name;
                    uint8_t button;
                } buttons[] = {{"left", SDL_BUTTON_LEFT},
                               {"right", SDL_BUTTON_RIGHT},
                               {"middle", SDL_BUTTON_MIDDLE},
                               {"x1", SDL_BUTTON_X1},
                               {"x2", SDL_BUTTON_X2}};
                // SDL numbers its mouse buttons from 1, so 0 can stand for a name that was not
                // found.
                uint8_t button = 0;
                for (const auto& b : buttons)
                    if (which == b.name)
                        button = b.button;
                if (!button || (how != "down" && how != "up"))
                    Throw("button down|up left|right|middle|x1|x2");
                const bool down = how == "down";
                // Mask of the buttons held, which later "move" lines send as their state.
                // SDL_BUTTON(n) is 1 << (n - 1): left gives 1 and right gives 4, so holding both
                // gives 5.
                m_buttons = down ? (m_buttons | SDL_BUTTON(button)) : (m_buttons & ~SDL_BUTTON(button));
                SDL_Event e{};
                e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                e.button.windowID = WindowId();
                e.button.button = button;
                e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
                e.button.clicks = 1;
                // A button event happens where the last "move" put the pointer, or at 0, 0 before
                // the first one.
                e.button.x = m_x;
                e.button.y = m_y;
                Push(e);
            }

            // With a length, the clock moves forward by it and the devices are updated with
            // exactly that length. Without one, the length is the clock time since the last frame:
            // "wait 20", "wait 13", "frame" updates with 0.033. After "wait 100", "frame 0.016"
            // updates with 0.016 although the clock has moved 116 ms.
            void Frame(const std::vector<std::string>& words)
            {
                if (m_host)
                {
                    m_host->Frame(words);
                    return;
                }
                float seconds;
                if (words.size() > 1)
                {
                    char* end = nullptr;
                    seconds = std::strtof(words[1].c_str(), &end);
                    // strtof also accepts "nan" and "inf", so those are refused separately. A word
                    // that is no number leaves end at its first character and fails the first
                    // test.
                    if (*end || !std::isfinite(seconds) || seconds < 0.0f || seconds > 3600.0f)
                        Throw("frame [SECONDS]");
                    // Rounded to whole milliseconds: 0.0004 leaves the clock where it was, while
                    // Update still gets 0.0004.
                    g_replayClock += static_cast<uint64_t>(std::lround(seconds * 1000.0f));
                }
                else
                    seconds = static_cast<float>(g_replayClock - m_lastFrame) / 1000.0f;
                // Set after the length has been worked out, since the branch above still needs the
                // old value.
                m_lastFrame = g_replayClock;
                m_input.Update(seconds);
            }

            // Drives a virtual SDL joystick. Axis, button and hat lines set its state directly and
            // do not go through Push, so nothing is pumped here.
            void Joy(const std::vector<std::string>& w)
            {
                const std::string what = w.size() > 1 ? w[1] : "";
                if (what == "add")
                {
                    if (m_stick)
                        Throw("a joystick is already attached");
                    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
                        Throw(std::string("no joysticks: ") + SDL_GetError());
                    m_joystickUp = true;
                    // Six axes, eight buttons and one hat; the limits checked for "axis" and
                    // "button" below must change together with these numbers.
                    m_stickIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 8, 1);
                    m_stick = m_stickIndex < 0 ? nullptr : SDL_JoystickOpen(m_stickIndex);
                    if (!m_stick)
                        Throw(std::string("no virtual joystick: ") + SDL_GetError());
                    // The input device and its observer survive "joy detach", so a second "joy
                    // add" does not attach the printer twice. A missing device is no error at this
                    // point: the stick still works, and only "joy repeat" insists on the device.
                    if (!m_joystick)
                    {
                        // The device is chosen by the virtual stick's place in SDL's list. With
                        // one real joystick already attached, the virtual one gets index 1 and is
                        // read as kJoystick2.
                        m_joystick = m_input.GetDevice(m_stickIndex == 0 ? InputDeviceIds::kJoystick1 : InputDeviceIds::kJoystick2);
                        if (m_joystick)
                            m_joystick->AddObserver(&m_joyPrinter, 0);
                    }
                    return;
                }
                if (!m_stick)
                    Throw("no joystick: joy add first");
                if (what == "axis" && w.size() == 4)
                {
                    const int axis = ParseInt(w[2]), value = ParseInt(w[3]);
                    if (axis < 0 || axis > 5 || value < -32768 || value > 32767)
                        Throw("joy axis 0-5 -32768..32767");
                    SDL_JoystickSetVirtualAxis(m_stick, axis, static_cast<int16_t>(value));
                }
                else if (what == "button" && w.size() == 4 && (w[3] == "down" || w[3] == "up"))
                {
                    const int button = ParseInt(w[2]);
                    if (button < 0 || button > 7)
                        Throw("joy button 0-7 down|up");
                    SDL_JoystickSetVirtualButton(m_stick, button, w[3] == "down" ? SDL_PRESSED : SDL_RELEASED);
                }
                else if (what == "hat" && w.size() == 3)
                {
                    const struct
                    {
                        const char* name;
                        uint8_t hat;
                    } hats[] = {{"C", SDL_HAT_CENTERED}, {"N", SDL_HAT_UP},      {"NE", SDL_HAT_RIGHTUP},
                                {"E", SDL_HAT_RIGHT},    {"SE", SDL_HAT_RIGHTDOWN}, {"S", SDL_HAT_DOWN},
                                {"SW", SDL_HAT_LEFTDOWN}, {"W", SDL_HAT_LEFT},   {"NW", SDL_HAT_LEFTUP}};
                    // A match returns at once, so reaching the Throw means that no direction had
                    // this name.
                    for (const auto& h : hats)
                        if (w[2] == h.name)
                        {
                            SDL_JoystickSetVirtualHat(m_stick, 0, h.hat);
                            return;
                        }
                    Throw("joy hat C|N|NE|E|SE|S|SW|W|NW");
                }
                else if (what == "repeat" && w.size() == 3 && (w[2] == "on" || w[2] == "off"))
                {
                    // m_stick is SDL's side and m_joystick the input system's side; the property
                    // belongs to the latter, which can be missing although the stick is attached.
                    if (!m_joystick)
                        Throw("no joystick device");
                    InputProperty p;
                    p.code = kPropAutoRepeat;
                    p.direct = w[2] == "on" ? 1 : 0;
                    m_joystick->SetProperty(p);
                }
                else if (what == "detach" && w.size() == 2)
                    DetachJoystick();
                else
                    Throw("joy add|axis N V|button N down|up|hat DIR|repeat on|off|detach");
            }

            void DetachJoystick()
            {
                if (m_stick)
                {
                    SDL_JoystickClose(m_stick);
                    SDL_JoystickDetachVirtual(m_stickIndex);
                    m_stick = nullptr;
                }
                // The input system may still be polling joysticks when a script says "joy detach",
                // so the subsystem stays up then and is closed by the later call from Stop.
                if (m_joystickUp && !m_input.IsInitialised())
                {
                    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
                    m_joystickUp = false;
                }
            }

            // Runs one line. The words after the verb are counted as part of the match, so "key
            // down" without a name is not a key line: it is offered to the host and then reported
            // as unknown. Built-in verbs are tried first, so a host cannot replace them.
            void Execute(const std::string& line)
            {
                std::istringstream in(line);
                std::vector<std::string> w;
                for (std::string word; in >> word;)
                    w.push_back(word);
                // Words read with >> are not empty, so w[0][0] exists as soon as there is one.
                if (w.empty() || w[0][0] == '#')
                    return;
                // "text" takes the rest of the original line and not the split words, so inner and
                // trailing spaces are kept. Just one separator is dropped: "text" followed by two
                // spaces and "a" sends a space and an "a".
                const std::string& verb = w[0];
                if (verb == "key" && w.size() == 3)
                    Key(w[1], w[2]);
                else if (verb == "text" && w.size() > 1)
                    Text(line.substr(line.find("text") + 5));
                else if (verb == "move" && w.size() == 3)
                {
                    // Kept in the members because later button events reuse the position. A value
                    // out of range throws, which ends the script, so it is not used. The event
                    // carries only the absolute position; its relative fields stay zero.
                    m_x = ParseInt(w[1]);
                    m_y = ParseInt(w[2]);
                    if (m_x < -32768 || m_x > 32767 || m_y < -32768 || m_y > 32767)
                        Throw("move X Y: coordinates of 16 bits");
                    SDL_Event e{};
                    e.type = SDL_MOUSEMOTION;
                    e.motion.windowID = WindowId();
                    e.motion.state = m_buttons;
                    e.motion.x = m_x;
                    e.motion.y = m_y;
                    Push(e);
                }
                else if (verb == "button" && w.size() == 3)
                    Button(w[1], w[2]);
                else if (verb == "wheel" && w.size() == 2)
                {
                    SDL_Event e{};
                    e.type = SDL_MOUSEWHEEL;
                    e.wheel.windowID = WindowId();
                    e.wheel.y = ParseInt(w[1]);
                    // Checked before the push, so a value out of range queues nothing. Both signs
                    // are accepted.
                    if (e.wheel.y < -273 || e.wheel.y > 273)
                        Throw("wheel N: at most 273 notches");
                    Push(e);
                }
                else if (verb == "focus" && w.size() == 2 && (w[1] == "in" || w[1] == "out"))
                {
                    SDL_Event e{};
                    e.type = SDL_WINDOWEVENT;
                    e.window.windowID = WindowId();
                    e.window.event = w[1] == "in" ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
                    Push(e);
                }
                else if (verb == "wait" && w.size() == 2)
                {
                    const int ms = ParseInt(w[1]);
                    if (ms < 0)
                        Throw("wait MS: not negative");
                    // Moves the clock without sleeping, pumping or updating, so the devices notice
                    // the time at the next event or frame.
                    g_replayClock += static_cast<uint64_t>(ms);
                }
                else if (verb == "frame" && w.size() <= 2)
                    Frame(w);
                else if (verb == "joy")
                    Joy(w);
                else if (!m_host || !m_host->Execute(w, line))
                    Throw("unknown line: " + line);
            }

            bool m_raw;
            ReplayHost* m_host;
            // Deleted by Run when there is no host, and left to the host otherwise.
            HostWindow* m_window = nullptr;
            // Set to 0 before each pump while waiting for quiet. The hook goes on counting during
            // the script, but nothing reads the count then.
            int m_handled = 0;
            Input m_input;
            // Null in a hosted run, where Start is not called.
            InputUIExtension* m_extension = nullptr;
            ReplayPrinter m_printer;
            RawPrinter m_rawPrinter;
            RawPrinter m_joyPrinter;
            const Guid* m_emulatorId;
            EmuPrinter m_emuPrinter;
            InputDevice* m_emulator = nullptr;
            InputDevice* m_joystick = nullptr;
            SDL_Joystick* m_stick = nullptr;
            int m_stickIndex = -1;
            bool m_joystickUp = false;
            SDL_Keymod m_mods = KMOD_NONE;
            uint32_t m_buttons = 0;
            int m_x = 0, m_y = 0;
            uint64_t m_lastFrame = 0;
        };

        const char* const kReplayUsage = "usage: input replay [--raw] [--emulate mouse|joystick] [--option OPT]... FILE|-";

        // Reads the arguments and the whole script before anything is opened, so a bad option or
        // an unreadable file fails without a window. The arguments start at 2, after the
        // subcommand.
        int InputReplay(int argc, char** argv)
        {
            bool raw = false;
            const Guid* emulator = nullptr;
            std::vector<std::string> options;
            const char* file = nullptr;
            for (int i = 2; i < argc; ++i)
            {
                // An option that lacks its value, or has one that is not accepted, falls through
                // to the last branch, which names the argument and prints the usage. A second file
                // name ends there too. The word after "--option" is taken as it is, even with a
                // leading dash.
                if (!std::strcmp(argv[i], "--raw"))
                    raw = true;
                else if (!std::strcmp(argv[i], "--option") && i + 1 < argc)
                    options.push_back(argv[++i]);
                else if (!std::strcmp(argv[i], "--emulate") && i + 1 < argc && !std::strcmp(argv[i + 1], "mouse"))
                {
                    emulator = &InputDeviceIds::kMouseEmulator;
                    ++i;
                }
                else if (!std::strcmp(argv[i], "--emulate") && i + 1 < argc && !std::strcmp(argv[i + 1], "joystick"))
                {
                    emulator = &InputDeviceIds::kJoystickEmulator;
                    ++i;
                }
                else if (!file && (argv[i][0] != '-' || !std::strcmp(argv[i], "-")))
                    file = argv[i];
                else
                    return Fail(argv[i], kReplayUsage);
            }
            if (!file)
                return Fail("input", kReplayUsage);
            std::vector<std::string> lines;
            if (const int status = ReadScript(file, lines))
                return status;
            Replay replay(raw, nullptr, emulator);
            return replay.Run(options, lines, std::strcmp(file, "-") ? file : "<stdin>");
        }
    }

    // Reads a script, or standard input for "-", into lines without their line ends. Lines are
    // appended, so the caller should pass an empty vector: the line number in the error message is
    // taken from its size. After a failure it may hold part of the script.
    int ReadScript(const char* file, std::vector<std::string>& lines)
    {
        std::ifstream stream;
        std::istream* in = &std::cin;
        if (std::strcmp(file, "-") != 0)
        {
            // A folder opens as a file here and reads as an empty script: it is refused before anything runs.
            std::error_code error;
            // The form with an error code does not throw. For a missing path it returns false, and
            // the open below reports the problem.
            if (std::filesystem::is_directory(file, error))
                return Fail(file, "is a folder, not a script of events");
            stream.open(file);
            if (!stream)
                return Fail(file, "cannot open");
            in = &stream;
        }
        // A script is a page of typed events: a file without line ends (or an endless one such as /dev/zero)
        // is refused once it passes these, before it takes the machine's memory.
        constexpr size_t kMaxLine = 4096;
        // 16 << 20 is 16777216 bytes: a script of exactly that size passes and one more byte is
        // refused.
        constexpr size_t kMaxBytes = size_t(16) << 20;
        std::string line;
        size_t total = 0;
        std::vector<char> chunk(size_t(1) << 16);
        // The last read usually comes up short, which makes the stream false although it delivered
        // bytes; gcount keeps that tail. For 70000 bytes the first read gives 65536, the second
        // fails with 4464 still to be used, and the third gives 0 and ends the loop.
        while (in->read(chunk.data(), std::streamsize(chunk.size())) || in->gcount() > 0)
        {
            const size_t got = size_t(in->gcount());
            total += got;
            if (total > kMaxBytes)
                return Fail(file, "is larger than 16 MiB: not a script of events");
            for (size_t i = 0; i < got; ++i)
            {
                const char c = chunk[i];
                if (c != '\n')
                {
                    // The line lives outside the loop over chunks, so one that crosses a chunk
                    // border is joined. A carriage return counts towards the limit, since it is
                    // removed only at the line end.
                    line += c;
                    if (line.size() > kMaxLine)
                        return Fail(file, ("line " + std::to_string(lines.size() + 1) +
                                           " is longer than 4096 bytes: not a script of events")
                                              .c_str());
                    continue;
                }
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                lines.push_back(line);
                line.clear();
            }
        }
        // Reaching the end sets the fail flag too, so only bad() tells a read error from a normal
        // end.
        if (in->bad())
            return Fail(file, "cannot be read to its end");
        // Keeps a last line that has no line end: "a\nb" and "a\nb\n" both give two lines.
        if (!line.empty())
        {
            if (line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        return 0;
    }

    // For hosts, which handle "frame" lines themselves and so have to move the clock on their own.
    void AdvanceReplayClock(uint32_t milliseconds) { g_replayClock += milliseconds; }

    // Lets a host fail a script line with the same message format as the built-in verbs. Run
    // catches it while lines execute, so it belongs in a host's Execute or Frame, not in
    // OpenWindow, Start or Stop.
    [[noreturn]] void ThrowScriptError(const std::string& text) { Throw(text); }

    // Raw output and emulators are set up by Replay::Start, which a hosted run skips, so neither
    // can be asked for here.
    int RunReplay(ReplayHost* host, const std::vector<std::string>& options, const std::vector<std::string>& lines,
                  const char* file)
    {
        Replay replay(false, host);
        return replay.Run(options, lines, file);
    }

    int CmdInput(int argc, char** argv)
    {
        // "names" takes no further arguments: an extra word leads to the usage message.
        if (argc >= 2 && !std::strcmp(argv[1], "names") && argc == 2)
            return ListControlNames();
        if (argc >= 2 && !std::strcmp(argv[1], "replay"))
            return InputReplay(argc, argv);
        return Fail("input", "usage: input names | input replay [--raw] [--emulate mouse|joystick] [--option OPT]... FILE|-");
    }
}
