// Emulation files: bytes read as the file "InputEmulation" names into a mouse emulator and a joystick emulator,
// then every bound key pressed with its modifiers and released, with short, long and huge frame times. Axis values
// must stay inside their ranges whatever the accelerations.
#include "FuzzInputRig.h"

#include "Qov/InputSystem/EmuDevice.h"

#include <string>

using namespace Qov;

namespace
{
    // Adds up what it receives, so the events are really read, and answers with the low byte of
    // the sum, so the emulator meets return values from 0 to 255.
    struct Sink : InputObserver
    {
        uint64_t sum = 0;
        int32_t OnInputEvent(const InputDeviceIdentity&, const InputEvent& e) override
        {
            sum += uint32_t(e.value) + e.index;
            return static_cast<int32_t>(sum & 0xFF);
        }
    };

    // Builds the event a keyboard would send for the key of a binding, with the binding's
    // modifiers held.
    InputEvent KeyEvent(EmuBinding binding, bool press)
    {
        InputEvent e;
        // The modifiers move from bit 16 of the binding to bit 27 of the event code: down by 16,
        // then up by 27.
        e.code = kInputKeyboard | InputEventBits::kControl | (press ? InputEventBits::kPressed : InputEventBits::kReleased) |
                 ((EmuBindings::Modifiers(binding) >> 16) << 27);
        e.index = EmuBindings::Key(binding);
        e.digital = press ? 0xFF : 0;
        return e;
    }

    void CheckRanges(const EmuDevice& emu)
    {
        for (int axis = 0; axis < 8; ++axis)
        {
            InputProperty range(kPropAxisRange, static_cast<uint8_t>(axis));
            // An axis without a range, or with its limits reversed, has nothing to be checked
            // against and is passed over.
            if (!emu.GetProperty(range) || range.first > range.second)
                continue;
            if (emu.AxisValue(axis) < range.first || emu.AxisValue(axis) > range.second)
                QovFuzz::Fail("an axis left its range");
        }
    }

    // Opens one emulator on the current file, plays its bindings and closes it again. The file is
    // read anew for each emulator, so both meet the same bytes.
    void Exercise(QovFuzz::InputRig& rig, const Guid& identifier, Sink& sink)
    {
        auto* emu = new EmuDevice;
        if (!emu->Init(&rig.input, identifier, rig.core.options))
            QovFuzz::Fail("the emulator did not open");
        emu->AddObserver(&sink, 0);
        // Axes 3-7 have no range until one is written: give one a wide range.
        emu->SetProperty(InputProperty(kPropAxisRange, 4, INT32_MIN, INT32_MAX));
        const InputDeviceIdentity keyboard{InputDeviceIds::kSystemKeyboard, kInputKeyboard};
        const std::vector<EmuBinding> bindings = emu->Bindings();
        const float frames[] = {0.016f, 0.5f, 40.0f, 1.0e9f};
        size_t at = 0;
        for (EmuBinding binding : bindings)
        {
            // At most 64 bindings are played. at has already moved on when the frame times are
            // picked, so the first binding gets 0.5, 40 and 1.0e9 and the second 40, 1.0e9 and
            // 0.016.
            if (at++ == 64)
                break;
            emu->QueueKeyEvent(keyboard, KeyEvent(binding, true));
            emu->Update(frames[at % 4]);
            // A second step with the key still down and no new event, so that the acceleration
            // goes on building up before the ranges are checked.
            emu->Update(frames[(at + 1) % 4]);
            CheckRanges(*emu);
            emu->QueueKeyEvent(keyboard, KeyEvent(binding, false));
            emu->Update(frames[(at + 2) % 4]);
            CheckRanges(*emu);
        }
        InputDeviceInfo info;
        emu->GetInfo(info);
        // The sink is shared by both emulators and by later inputs, so it is detached before this
        // one closes.
        emu->RemoveObserver(&sink);
        emu->Close();
        emu->Release();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The rig and the sink are built once and serve every later input; only the emulators are made
    // anew.
    static auto* rig = new QovFuzz::InputRig;
    static Sink sink;
    const char* path = QovFuzz::WriteInput(data, size, "emulation");
    // The option is parsed once, which relies on WriteInput giving the same path for the same
    // name; later inputs change only the content of that file.
    static bool named = false;
    if (!named)
    {
        rig->core.options->Parse(("-InputEmulation=" + std::string(path)).c_str());
        named = true;
    }
    Exercise(*rig, InputDeviceIds::kMouseEmulator, sink);
    Exercise(*rig, InputDeviceIds::kJoystickEmulator, sink);
    return 0;
}
