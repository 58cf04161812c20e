/*
 * Turns key events of the system keyboard into the buttons, axes and hats of an emulated mouse or
 * joystick. Init picks the kind, loads bindings from the files the options name or falls back to
 * built-in ones, then observes the keyboard. QueueKeyEvent only stores events in a ring; Update
 * moves the axes, drains the ring through HandleEvent and ApplyBinding, and posts the resulting
 * events. Bindings stay sorted by key, because HandleEvent finds a key's bindings by binary
 * search. Close undoes Init and may be called from an observer while Update is running.
 */
#include "Qov/InputSystem/EmuDevice.h"

#include "Qov/InputSystem/Input.h"
#include "Qov/InputSystem/InputClock.h"
#include "Qov/InputSystem/InputLex.h"
#include "Qov/KernelStandard/Config/ConfigNumber.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace Qov
{
    namespace Bits = InputEventBits;
    namespace B = EmuBindings;

    namespace
    {
        constexpr uint32_t kCapabilities = 0xCC002801;
        constexpr int32_t kObserverPriority = 0x7FFFFFFF;

        LogSource* EmulationLog()
        {
            LogSource* source = Log::GetSource("InputEmulation");
            source->SetLevel(kLogWarn);
            return source;
        }

        // Values never leave the axis range, whatever the acceleration and the time held; a range written upside
        // down pins them to its minimum.
        int32_t ClampToRange(double value, int32_t minimum, int32_t maximum)
        {
            // The negated tests also catch NaN, which fails every comparison and so becomes the
            // maximum. Clamping comes before the rounding, so the result fits 32 bits. An
            // upside-down range from 100 to 0 takes 50 first to 0, then to 100.
            if (!(value <= double(maximum)))
                value = double(maximum);
            if (!(value >= double(minimum)))
                value = double(minimum);
            return static_cast<int32_t>(std::llround(value));
        }

        int32_t ClampToRange(int32_t value, int32_t minimum, int32_t maximum)
        {
            return ClampToRange(double(value), minimum, maximum);
        }

        // The middle of the range: half its width alone, right for ranges from 0, would put the centre of a range
        // around 0 at its maximum.
        int32_t Centre(int32_t minimum, int32_t maximum)
        {
            // The sum is taken in 64 bits because two large 32-bit limits could overflow. 0 to
            // 65535 gives 32767, as the division drops the half; -1000 to 1000 gives 0.
            return static_cast<int32_t>((int64_t(minimum) + int64_t(maximum)) / 2);
        }

        KeyCode KeyNamed(const char* name)
        {
            return InputControlNames::Get().FindKey(PooledString(name));
        }

        // The text of a value: a number or string as written, an array's items joined by spaces.
        void AppendValueText(const ConfigNode& node, std::string& out)
        {
            // The space goes in only when there is text already, so repeated calls on the same
            // string join their items too: a key name and 600 become one text with a single space
            // between them.
            auto add = [&out](const char* text, size_t length) {
                if (!out.empty())
                    out += ' ';
                out.append(text, length);
            };
            const int count = node.GetArrayCount();
            switch (node.GetKind())
            {
            case ConfigValueKind::IntArray:
                for (int i = 0; i < count; ++i)
                {
                    ConfigFloatText t = FormatConfigInt(node.GetIntData()[i]);
                    add(t.text, size_t(t.length));
                }
                return;
            case ConfigValueKind::FloatArray:
                for (int i = 0; i < count; ++i)
                {
                    ConfigFloatText t = FormatConfigFloat(node.GetFloatData()[i]);
                    add(t.text, size_t(t.length));
                }
                return;
            case ConfigValueKind::StringArray:
                for (int i = 0; i < count; ++i)
                {
                    const auto handle = node.GetStringData()[i];
                    add(StringPool::Text(handle), StringPool::Length(handle));
                }
                return;
            // A single value is taken as its string form; a null string adds nothing, so an empty
            // item reaches the scan as empty text and ends up with no key.
            default:
            {
                const PooledString s = node.ToString();
                if (!s.IsNull())
                    add(s.Text(), s.Length());
                return;
            }
            }
        }

        // What one item's value says, scanned once for all the item's targets.
        struct BindingValue
        {
            // Zero means that no key was found, and such a value makes no binding.
            KeyCode key = 0;
            // Kept as the B::kShift, B::kCtrl and B::kAlt bits, ready to go into a binding
            // unchanged.
            uint32_t modifiers = 0;
            bool hasAcceleration = false;
            int32_t acceleration = 0;
            // False stands for decrease, so an axis item that names no direction moves its axis
            // down.
            bool increase = false;
            bool hasAngle = false;
            int32_t angle = 0;
            std::string problem;
        };

        // Keeps the first problem and ignores later ones, so each item logs one line that names
        // the earliest cause.
        void Note(std::string& problem, const std::string& text)
        {
            if (problem.empty())
                problem = text;
        }

        std::string Quoted(const char* text, size_t length)
        {
            // Names from outside can be of any length: the log shows enough to find them.
            const size_t shown = std::min<size_t>(length, 48);
            return "\"" + std::string(text, shown) + (shown < length ? "...\"" : "\"");
        }

        BindingValue ScanValue(const std::string& text)
        {
            BindingValue v;
            InputLex lex(text.data(), text.size());
            const InputControlNames& names = InputControlNames::Get();
            // Words may come in any order. Modifiers add up, while for the key, the direction and
            // the number the last word wins; an unknown key name after a known one therefore
            // leaves the item without a key.
            for (InputToken token; (token = lex.Next()) != InputToken::End;)
            {
                switch (token)
                {
                case InputToken::Integer:
                case InputToken::HexInteger:
                {
                    int32_t n = 0;
                    if (!lex.IntegerValue(n))
                    {
                        Note(v.problem, "the number " + Quoted(lex.Text(), lex.Length()) + " does not fit 32 bits");
                        break;
                    }
                    // The scan does not know yet whether the item names an axis or a hat, so the
                    // number is stored as both. LoadSection uses the one that suits the control:
                    // 600 is an acceleration for an axis and an angle for a hat.
                    v.hasAcceleration = v.hasAngle = true;
                    v.acceleration = v.angle = n;
                    break;
                }
                case InputToken::Increase: v.increase = true; break;
                case InputToken::Decrease: v.increase = false; break;
                case InputToken::HatDirection:
                {
                    const int direction = names.FindHatDirection(PooledString::Adopt(
                        StringPool::InternBytes(lex.Text(), lex.Length())));
                    // "C" names no angle.
                    if (direction >= 0 && direction < 8)
                    {
                        v.hasAngle = true;
                        // Eight directions share a circle of 36000, so each step is 4500:
                        // direction 2 gives 9000 and direction 7 gives 31500.
                        v.angle = direction * 4500;
                    }
                    break;
                }
                case InputToken::Shift: v.modifiers |= B::kShift; break;
                case InputToken::Ctrl: v.modifiers |= B::kCtrl; break;
                case InputToken::Alt: v.modifiers |= B::kAlt; break;
                case InputToken::KeyName:
                    v.key = names.FindKey(PooledString::Adopt(StringPool::InternBytes(lex.Text(), lex.Length())));
                    if (!v.key)
                        Note(v.problem, "unknown key " + Quoted(lex.Text(), lex.Length()));
                    break;
                default:
                    break;
                }
            }
            if (lex.Skipped() > 0)
                Note(v.problem, "text that is no binding word in its value");
            return v;
        }
    }

    // The device starts closed: until Init succeeds, Update returns at once and the property calls
    // return false.
    EmuDevice::EmuDevice() : InputDevice(InputDeviceIds::kUnsetEmulator, 0, nullptr) { m_open = false; }

    // The qualified call names this class's own Close, as virtual dispatch would not reach a
    // derived class here anyway. It takes the device off the keyboard's observers before the
    // object goes.
    EmuDevice::~EmuDevice() { EmuDevice::Close(); }

    size_t EmuDevice::PositionOffset(int axis) const
    {
        // Each axis takes one 4-byte word, so axis 2 lies 8 bytes after the start of the
        // positions. The start depends on whether the state has the mouse or the joystick layout.
        return (IsMouse() ? MouseState::kPositions : JoystickState::kPositions) + 4 * size_t(axis);
    }

    size_t EmuDevice::DeltaOffset(int axis) const
    {
        return (IsMouse() ? MouseState::kDeltas : JoystickState::kDeltas) + 4 * size_t(axis);
    }

    void EmuDevice::SetPosition(int axis, int32_t value)
    {
        // Axes past PositionCount have no word in the state block; writing them would overrun into
        // other fields, so the value is dropped.
        if (axis < PositionCount())
            m_state.SetWord(PositionOffset(axis), value);
    }

    bool EmuDevice::Init(Input* input, const Guid& identifier, Options* options)
    {
        // Closing first lets an open device be initialised again without leaving a second observer
        // or a held keyboard behind. It also means that a failed Init leaves the device closed.
        Close();
        if (!input || !input->IsInitialised())
            return false;
        int32_t kind = 0;
        if (identifier == InputDeviceIds::kMouseEmulator)
            kind = kInputMouse;
        else if (identifier == InputDeviceIds::kJoystickEmulator)
            kind = kInputJoystick;
        else
            return false;
        // The kind has to be set before any bindings load, because the section name, the control
        // limits and the default table are chosen by it.
        m_identity.identifier = identifier;
        m_identity.kind = kind;
        m_state = InputStateBlock{};
        m_state.kind = kind;
        m_previous = m_state;
        // The keyboard is kept until Close, which releases it.
        m_keyboard = input->GetDevice(InputDeviceIds::kSystemKeyboard);
        if (!m_keyboard)
        {
            Close();
            return false;
        }
        bool complete = false;
        if (options)
        {
            options->BeginTokens("InputEmulation", ",");
            TextBuffer name;
            // Files are tried in order until one is complete by itself. Bindings from an
            // incomplete file are not removed: those of the next file, or the defaults, are added
            // to them.
            while (!complete && options->NextTokenText("InputEmulation", name))
                complete = LoadBindings(name.Text());
        }
        if (!complete)
            SetDefaultBindings();
        // This must follow the loading of bindings, since SetAcceleration sets an axis's value to
        // 0. A joystick would otherwise start at the end of its range instead of at 32767, the
        // centre of 0 to 65535.
        for (int axis = 0; axis < 3; ++axis)
        {
            m_minimum[axis] = 0;
            m_maximum[axis] = 65535;
            m_axes[axis].value = IsMouse() ? 0 : 32767;
            SetPosition(axis, m_axes[axis].value);
        }
        // Observing starts last, when the bindings and the state that key events act on are ready.
        m_keyboard->AddObserver(this, kObserverPriority);
        m_open = true;
        return true;
    }

    void EmuDevice::Close()
    {
        // The test lets Close run on a device that was never opened or is closed already. The
        // observer is removed while the keyboard is still held, and only then is the keyboard
        // released.
        if (m_keyboard)
        {
            m_keyboard->RemoveObserver(this);
            m_keyboard->Release();
            m_keyboard = nullptr;
        }
        m_identity.kind = 0;
        for (Axis& axis : m_axes)
            axis = Axis{};
        m_bindings.clear();
        // An emptied queue, together with m_open below, ends the loop in Update when an observer
        // closes the device in the middle of it.
        m_queueRead = m_queueCount = 0;
        m_buttonMask = 0;
        m_open = false;
    }

    void EmuDevice::AddBinding(EmuBinding binding)
    {
        // Inserting at the lower bound keeps the list sorted by key. One key may have several
        // bindings, and a newer one goes in front of the older ones with the same key, so it is
        // applied first.
        const auto at = std::lower_bound(m_bindings.begin(), m_bindings.end(), B::Key(binding),
                                         [](EmuBinding b, KeyCode key) { return B::Key(b) < key; });
        m_bindings.insert(at, binding);
    }

    void EmuDevice::SetAcceleration(int axis, int32_t acceleration)
    {
        // The mask keeps the index within the eight axes. The acceleration belongs to the axis and
        // not to a binding, so the last one set counts for both directions.
        Axis& a = m_axes[axis & 7];
        a.acceleration = acceleration;
        // The motion is reset along with it, so that an axis does not go on from a start and an
        // elapsed time that belonged to the old acceleration.
        a.value = a.start = 0;
        a.elapsed = 0.0f;
        a.flags &= static_cast<uint8_t>(~(kIncreasing | kDecreasing));
    }

    void EmuDevice::SetDefaultBindings()
    {
        struct Default
        {
            const char* key;
            B::Kind kind;
            uint32_t target;
            uint32_t modifiers;
            uint32_t increase;
            int32_t acceleration;
        };
        // Rows that share an axis repeat its acceleration because each row sets it again. KC_Enter
        // appears twice and its modifiers decide: with Ctrl it is button 0, with Alt button 1.
        static const Default kMouse[] = {
            {"KC_Enter", B::kButton, 0, B::kCtrl, 0, 0}, {"KC_Enter", B::kButton, 1, B::kAlt, 0, 0},
            {"KC_Left", B::kAxis, 0, 0, 0, 600},         {"KC_Right", B::kAxis, 0, 0, 1, 600},
            {"KC_Up", B::kAxis, 1, 0, 0, 400},           {"KC_Down", B::kAxis, 1, 0, 1, 400},
            {"KC_PgUp", B::kAxis, 2, 0, 0, 120},         {"KC_PgDn", B::kAxis, 2, 0, 1, 120},
        };
        static const Default kJoystick[] = {
            {"KC_Space", B::kButton, 0, B::kCtrl, 0, 0}, {"KC_Enter", B::kButton, 1, B::kAlt, 0, 0},
            {"KC_Left", B::kAxis, 0, 0, 0, 500},         {"KC_Right", B::kAxis, 0, 0, 1, 500},
            {"KC_Up", B::kAxis, 1, 0, 0, 500},           {"KC_Down", B::kAxis, 1, 0, 1, 500},
        };
        auto add = [this](const auto& table) {
            for (const Default& d : table)
            {
                AddBinding(B::Make(KeyNamed(d.key), d.kind, d.target, d.modifiers, d.increase));
                if (d.kind == B::kAxis)
                    SetAcceleration(int(d.target), d.acceleration);
            }
        };
        if (IsMouse())
            add(kMouse);
        else if (m_identity.kind == kInputJoystick)
            add(kJoystick);
    }

    // Returns true only if this file alone binds all that LoadSection requires; a file that loads
    // but binds less also returns false, which sends Init on to the next one.
    bool EmuDevice::LoadBindings(const char* fileName)
    {
        ConfigParser parser;
        const int result = parser.Load(fileName);
        if (result != ConfigParser::kLoaded)
        {
            if (result == ConfigParser::kSyntaxError)
                Log::Print(EmulationLog(), "The emulation file \"%s\" is damaged: %s\n", fileName, parser.GetErrorText());
            else
                Log::Print(EmulationLog(), "Cannot read the emulation file \"%s\"\n", fileName);
            return false;
        }
        return LoadSection(parser.GetRoot(), fileName);
    }

    // Works as LoadBindings does, but on text already in memory; the file name also labels the log
    // messages.
    bool EmuDevice::LoadBindingsFromText(const char* text, size_t length, const char* fileName)
    {
        ConfigParser parser;
        if (parser.LoadFromMemory(text, length, fileName) != ConfigParser::kLoaded)
        {
            Log::Print(EmulationLog(), "The emulation file \"%s\" is damaged: %s\n", fileName, parser.GetErrorText());
            return false;
        }
        return LoadSection(parser.GetRoot(), fileName);
    }

    // Each item's name lists one or more controls and its value gives the key, modifiers,
    // direction and number that they share. A bad control is skipped while the item's others are
    // still bound, and the result tells whether the section is complete.
    bool EmuDevice::LoadSection(const ConfigNode* root, const char* fileName)
    {
        const char* sectionName = IsMouse() ? "MouseEmulator" : "JoystickEmulator";
        const ConfigNode* section = root ? root->FindChild(PooledString(sectionName).Handle()) : nullptr;
        if (!section || section->IsEmpty())
        {
            Log::Print(EmulationLog(), "The emulation file \"%s\" has no section \"%s\"\n", fileName, sectionName);
            return false;
        }
        const InputControlNames& names = InputControlNames::Get();
        // ApplyBinding refuses buttons above the same limits, so a button accepted here is one
        // that it can press.
        const int maxButton = IsMouse() ? 4 : 31;
        const int maxAxis = IsMouse() ? 2 : 7;
        // The first index is the axis, 0 or 1, and the second the direction, with 1 for increase.
        bool button0 = false, axisBound[2][2] = {};
        for (int i = 0; i < section->CountAllChildren(); ++i)
        {
            const ConfigNode* item = section->GetChild(i);
            const char* itemName = item->GetNameText();
            const size_t nameLength = itemName ? std::strlen(itemName) : 0;
            std::string valueText;
            // The values of an item's children are joined into one text, so a key and a number
            // written apart scan just like a single string.
            if (item->HasChildren())
            {
                for (int c = 0; c < item->CountAllChildren(); ++c)
                    AppendValueText(*item->GetChild(c), valueText);
            }
            else
                AppendValueText(*item, valueText);
            const BindingValue value = ScanValue(valueText);
            // A fault of the value is the cause of what its targets lack: it is the one logged.
            std::string problem = value.problem;
            bool named = false;
            InputLex lex(itemName ? itemName : "", nameLength);
            for (InputToken token; (token = lex.Next()) != InputToken::End;)
            {
                if (token != InputToken::ButtonName && token != InputToken::AxisName && token != InputToken::HatName)
                {
                    Note(problem, "no control name " + Quoted(lex.Text(), lex.Length()));
                    continue;
                }
                // Set even if the control turns out not to exist on this emulator; otherwise "no
                // control named" would be claimed of an item that did name one.
                named = true;
                const PooledString control = PooledString::Adopt(StringPool::InternBytes(lex.Text(), lex.Length()));
                const std::string quoted = Quoted(lex.Text(), lex.Length());
                EmuBinding binding = 0;
                if (token == InputToken::ButtonName)
                {
                    const int button = names.FindButton(control);
                    if (button < 0 || button > maxButton)
                    {
                        Note(problem, "no button " + quoted + " on this emulator");
                        continue;
                    }
                    binding = B::Make(value.key, B::kButton, uint32_t(button), value.modifiers);
                }
                else if (token == InputToken::AxisName)
                {
                    const int axis = names.FindAxis(control);
                    if (axis < 0 || axis > maxAxis)
                    {
                        Note(problem, "no axis " + quoted + " on this emulator");
                        continue;
                    }
                    // Applied before the key is checked, so an item with an axis and a number but
                    // no key still changes the acceleration, although it is logged for the missing
                    // key.
                    if (value.hasAcceleration)
                        SetAcceleration(axis, value.acceleration);
                    binding = B::Make(value.key, B::kAxis, uint32_t(axis), value.modifiers, value.increase ? 1 : 0);
                }
                else
                {
                    const int hat = names.FindHat(control);
                    if (hat < 0 || IsMouse())
                    {
                        Note(problem, "no hat " + quoted + " on this emulator");
                        continue;
                    }
                    if (!value.hasAngle || value.angle < 0 || value.angle >= 36000)
                    {
                        Note(problem, value.hasAngle ? "a hat angle outside 0 to 35999" : "no hat angle");
                        continue;
                    }
                    // The binding holds the angle in hundreds, and ApplyBinding multiplies it
                    // back: 4500 is stored as 45 and returns as 4500. The last two digits are
                    // lost, so 4550 comes out as 4500 too.
                    binding = B::Make(value.key, B::kHat, uint32_t(hat), value.modifiers, uint32_t(value.angle / 100));
                }
                // Tested after the control, so a wrong control name is reported ahead of the
                // missing key. A key of 0 would match no named key.
                if (!value.key)
                {
                    Note(problem, "no key");
                    continue;
                }
                AddBinding(binding);
                if (B::KindOf(binding) == B::kButton && B::Target(binding) == 0)
                    button0 = true;
                if (B::KindOf(binding) == B::kAxis && B::Target(binding) < 2)
                    axisBound[B::Target(binding)][B::Extra(binding) ? 1 : 0] = true;
            }
            if (!named)
                Note(problem, "no control named");
            if (lex.Skipped() > 0)
                Note(problem, "text that is no control name in its name");
            if (!problem.empty())
                Log::Print(EmulationLog(), "The emulation file \"%s\", item %s: %s\n", fileName,
                           Quoted(itemName ? itemName : "", nameLength).c_str(), problem.c_str());
        }
        // Complete means button 0 and both directions of axes 0 and 1. A section that binds only
        // one direction of axis 1 is not complete, however many other controls it has.
        return button0 && axisBound[0][0] && axisBound[0][1] && axisBound[1][0] && axisBound[1][1];
    }

    int32_t EmuDevice::QueueKeyEvent(const InputDeviceIdentity&, const InputEvent& event)
    {
        // Repeats are dropped because a held key already moves its axis by elapsed time, and a
        // button needs only its press and release.
        if (event.code & Bits::kRepeated)
            return 0;
        // The events thrown away may include releases. The deactivation put in their place lifts
        // the buttons and stops the axis directions, so none stays down for want of its release.
        // The new event then follows as the third in the queue.
        if (m_queueCount >= kQueueSize - 1)
        {
            // Too many events between two updates: the next update starts over from a clean state.
            m_queueRead = m_queueCount = 0;
            InputEvent reset;
            reset.time = event.time;
            reset.code = Bits::kDeactivated;
            Enqueue(reset);
            reset.code = Bits::kActivated;
            Enqueue(reset);
        }
        Enqueue(event);
        return 0;
    }

    void EmuDevice::Enqueue(const InputEvent& event)
    {
        // The write position wraps round the ring: with the read position at the last slot and one
        // event waiting, the next goes to slot 0. There is no test for room here, as QueueKeyEvent
        // makes room first.
        m_queue[(m_queueRead + m_queueCount) % kQueueSize] = event;
        ++m_queueCount;
    }

    void EmuDevice::GetInfo(InputDeviceInfo& info) const
    {
        info = InputDeviceInfo{};
        info.capabilities = kCapabilities;
        // A device that was never initialised, or is closed, reports itself as unset, with empty
        // names and no controls.
        if (m_identity.kind == 0)
        {
            info.identifier = InputDeviceIds::kUnsetEmulator;
            info.name.Assign("");
            info.description.Assign("");
            return;
        }
        info.kind = m_identity.kind;
        info.identifier = m_identity.identifier;
        const char* name = IsMouse() ? "Mouse emulator" : "Joystick emulator";
        info.name.Assign(name);
        info.description.Assign(name);
        // The controls reported are those that have bindings. Masks count a control once however
        // many keys it has: the default mouse has six axis bindings but an axis mask of 7 and a
        // count of 3. The range tests avoid shifts past the width of the mask.
        for (EmuBinding b : m_bindings)
        {
            const uint32_t target = B::Target(b);
            switch (B::KindOf(b))
            {
            case B::kButton: info.buttonMask |= target < 32 ? 1u << target : 0u; break;
            case B::kAxis: info.axisMask |= target < 8 ? 1u << target : 0u; break;
            case B::kHat:
                if (!IsMouse())
                    info.hatMask |= target < 4 ? 1u << target : 0u;
                break;
            default: break;
            }
        }
        info.buttonCount = __builtin_popcount(info.buttonMask);
        info.axisCount = __builtin_popcount(info.axisMask);
        info.hatCount = __builtin_popcount(info.hatMask);
    }

    bool EmuDevice::GetProperty(InputProperty& p) const
    {
        if (!m_open || m_identity.kind == 0)
            return false;
        switch (p.code)
        {
        case kPropAxisRange:
            // All eight axes have a range, but only those below PositionCount have a position to
            // report.
            if (p.control.index > 7)
                return false;
            p.first = m_minimum[p.control.index];
            p.second = m_maximum[p.control.index];
            return true;
        case kPropAxisPosition:
            if (p.control.index >= PositionCount())
                return false;
            p.first = m_axes[p.control.index].value;
            return true;
        case kPropReturnToCentre:
            p.direct = m_returnToCentre;
            return true;
        default:
            return false;
        }
    }

    bool EmuDevice::SetProperty(const InputProperty& p)
    {
        if (!m_open || m_identity.kind == 0)
            return false;
        switch (p.code)
        {
        case kPropAxisRange:
        {
            const int axis = p.control.index;
            if (axis > 7)
                return false;
            m_minimum[axis] = p.first;
            m_maximum[axis] = p.second;
            Axis& a = m_axes[axis];
            // A mouse keeps its place as far as the new range allows, while a joystick goes to the
            // new centre: -1000 to 1000 puts it at 0.
            a.value = IsMouse() ? ClampToRange(a.value, p.first, p.second) : Centre(p.first, p.second);
            SetPosition(axis, a.value);
            break;
        }
        case kPropAxisPosition:
        {
            const int axis = p.control.index;
            if (axis >= PositionCount())
                return false;
            // A position outside the range is moved to its nearest limit: 70000 becomes 65535 with
            // the range that Init sets.
            m_axes[axis].value = ClampToRange(p.first, m_minimum[axis], m_maximum[axis]);
            SetPosition(axis, m_axes[axis].value);
            break;
        }
        case kPropReturnToCentre:
            m_returnToCentre = p.direct;
            break;
        default:
            return false;
        }
        // Reached only when a property was changed; a refused call returns earlier and posts
        // nothing.
        PostPropertyChanged(p.code);
        return true;
    }

    void EmuDevice::AdvanceAxis(int index, float seconds)
    {
        Axis& a = m_axes[index];
        // Only axes marked with kAdvance move. Update marks all of them for its first pass, and
        // ApplyBinding marks those whose key changed for the second.
        if (!(a.flags & kAdvance))
            return;
        const int32_t minimum = m_minimum[index], maximum = m_maximum[index];
        double target;
        if (a.flags & kIncreasing)
        {
            if (a.value >= maximum)
                return;
            a.elapsed += seconds;
            // The place is worked out from the start and the whole time held, half the
            // acceleration times the time squared, so rounding errors do not add up over updates.
            // From 0 with 600, one second gives 300 and two give 1200.
            target = a.start + std::round(double(a.acceleration) * a.elapsed * a.elapsed / 2.0);
        }
        else if (a.flags & kDecreasing)
        {
            if (a.value <= minimum)
                return;
            a.elapsed += seconds;
            target = a.start - std::round(double(a.acceleration) * a.elapsed * a.elapsed / 2.0);
        }
        else if (!IsMouse() && m_returnToCentre)
        {
            const int32_t centre = Centre(minimum, maximum);
            if (a.value == centre)
                return;
            a.elapsed += seconds;
            // The extra 1.5 makes the return start at speed instead of from rest: with 500, the
            // first second covers 1000, where a held key would cover 250. The limits below stop it
            // at the centre without overshoot.
            const double step = std::round(double(a.acceleration) * a.elapsed * (a.elapsed / 2.0 + 1.5));
            target = a.start < centre ? std::min(a.start + step, double(centre)) : std::max(a.start - step, double(centre));
        }
        else
            return;
        // ClampToRange would turn NaN into the maximum and throw the axis to its end, so the axis
        // stays where it is instead.
        if (std::isnan(target))
            return;
        const int32_t value = ClampToRange(target, minimum, maximum);
        // Small steps are not lost, because the elapsed time has already grown. With 600, a
        // hundredth of a second gives 0.03 and no event, but after five of them 0.75 rounds to 1.
        if (value == a.value)
            return;
        // Subtracted in 64 bits, since the distance between two 32-bit positions can overflow 32.
        const int32_t delta = static_cast<int32_t>(int64_t(value) - int64_t(a.value));
        a.value = value;
        // An axis without a position in the state block still keeps its value, but posts no event.
        if (index >= PositionCount())
            return;
        SetPosition(index, value);
        m_state.SetWord(DeltaOffset(index), delta);
        InputEvent event;
        event.code = Bits::kAxis;
        event.index = static_cast<uint8_t>(index);
        event.value = value;
        event.delta = delta;
        event.time = GetInputTime();
        PostEvent(event);
    }

    void EmuDevice::PostSimple(uint32_t type)
    {
        InputEvent event;
        event.code = type;
        event.time = GetInputTime();
        PostEvent(event);
    }

    void EmuDevice::ApplyBinding(EmuBinding binding, bool press)
    {
        const uint32_t target = B::Target(binding);
        switch (B::KindOf(binding))
        {
        case B::kButton:
        {
            if (target > 31 || (IsMouse() && target > 4))
                return;
            const uint32_t bit = 1u << target;
            // Nothing happens if the button is already in that state. This ignores a second key
            // bound to a held button, and also the releases that HandleEvent passes on for
            // bindings whose press never applied.
            if (press == ((m_buttonMask & bit) != 0))
                return;
            m_buttonMask ^= bit;
            m_state.bytes[(IsMouse() ? MouseState::kButtons : JoystickState::kButtons) + target] = press ? 0x80 : 0;
            if (!IsMouse())
                m_state.bytes[JoystickState::kPresses + target] = press ? 0xFF : 0;
            InputEvent event;
            event.code = Bits::kControl | (press ? Bits::kPressed : Bits::kReleased);
            event.index = static_cast<uint8_t>(target);
            event.digital = press ? 0xFF : 0;
            event.time = GetInputTime();
            PostEvent(event);
            return;
        }
        case B::kAxis:
        {
            if (target > 7)
                return;
            Axis& a = m_axes[target];
            const uint8_t own = B::Extra(binding) ? kIncreasing : kDecreasing;
            // A press takes over from the opposite direction, so the latest key wins. A release
            // clears only its own direction, so letting go of the left key does not stop an axis
            // that the right key is moving.
            if (press)
                a.flags = static_cast<uint8_t>((a.flags & ~(kIncreasing | kDecreasing)) | own);
            else
                a.flags = static_cast<uint8_t>(a.flags & ~own);
            // The motion starts again from the present value with no time elapsed; with the old
            // start and time the axis would jump when its direction changes.
            a.start = a.value;
            a.elapsed = 0.0f;
            // Lets the second pass in Update move the axis in this same update, not one update
            // later.
            a.flags |= kAdvance;
            return;
        }
        case B::kHat:
        {
            if (IsMouse() || target > 3)
                return;
            // The stored hundreds become an angle again, 45 giving 4500, and -1 says that the hat
            // points nowhere.
            const int32_t angle = press ? int32_t(B::Extra(binding) * 100 % 36000) : -1;
            m_state.SetWord(JoystickState::kHats + 4 * size_t(target), angle);
            InputEvent event;
            event.code = Bits::kHat;
            event.index = static_cast<uint8_t>(target);
            event.value = angle;
            event.time = GetInputTime();
            PostEvent(event);
            return;
        }
        default:
            return;
        }
    }

    void EmuDevice::HandleEvent(const InputEvent& event)
    {
        switch (event.Type())
        {
        case Bits::kDeactivated:
            // Clears the whole block, positions included, which is why they are written back from
            // the axes. No release is posted for each button; observers learn of it from the one
            // deactivation event.
            std::memset(m_state.bytes, 0, sizeof m_state.bytes);
            // Buttons come up; the axes stay where they are, and their positions with them.
            for (int axis = 0; axis < PositionCount(); ++axis)
                SetPosition(axis, m_axes[axis].value);
            m_buttonMask = 0;
            for (Axis& a : m_axes)
                a.flags = static_cast<uint8_t>(a.flags & ~(kIncreasing | kDecreasing));
            PostSimple(Bits::kDeactivated);
            return;
        case Bits::kActivated:
            PostSimple(Bits::kActivated);
            return;
        case Bits::kControl:
        {
            const bool press = (event.code & Bits::kPressed) != 0;
            if (!press && !(event.code & Bits::kReleased))
                return;
            // The event's Shift, Ctrl and Alt in the places of a binding's requirements.
            const uint32_t held = ((event.code >> 27) & 7) << 16;
            // Only the key part is compared, so the kind and target of the search value do not
            // matter. The comparison must agree with the order that AddBinding keeps.
            const auto [first, last] = std::equal_range(
                m_bindings.begin(), m_bindings.end(), B::Make(event.index, B::kButton, 0),
                [](EmuBinding x, EmuBinding y) { return B::Key(x) < B::Key(y); });
            // An observer may close the device while a binding posts: walk a copy.
            const std::vector<EmuBinding> bound(first, last);
            // A press needs exactly the modifiers of the binding: KC_Enter with Ctrl and Shift
            // held fits neither default. A release ignores them, so a button still comes up when
            // Ctrl is let go before the key.
            for (EmuBinding binding : bound)
                if (!press || B::Modifiers(binding) == held)
                    ApplyBinding(binding, press);
            return;
        }
        default:
            return;
        }
    }

    void EmuDevice::Update(float seconds)
    {
        if (!m_open || m_identity.kind == 0)
            return;
        int32_t noted[8] = {};
        const int positions = PositionCount();
        // The positions before any movement, from which the deltas of the whole update are taken
        // at the end.
        for (int axis = 0; axis < positions; ++axis)
            noted[axis] = Position(axis);
        BeginUpdate();
        // Keys held since earlier updates move their axes first, before the queued events can
        // change a direction. The mark is then removed, so the second pass moves only axes that an
        // event has touched.
        for (int axis = 0; axis < 8; ++axis)
        {
            m_axes[axis].flags |= kAdvance;
            AdvanceAxis(axis, seconds);
            m_axes[axis].flags &= static_cast<uint8_t>(~kAdvance);
        }
        while (m_queueCount > 0 && m_open)
        {
            // The event is copied and taken off the queue before it is handled, because handling
            // may post to an observer that closes the device and resets the queue.
            const InputEvent event = m_queue[m_queueRead];
            m_queueRead = (m_queueRead + 1) % kQueueSize;
            --m_queueCount;
            HandleEvent(event);
        }
        if (!m_open)
            return;
        for (int axis = 0; axis < 8; ++axis)
            AdvanceAxis(axis, seconds);
        // AdvanceAxis wrote the delta of one step only; this replaces it with the sum of both
        // passes, so steps of 10 and 1 leave 11. Unsigned subtraction wraps where a signed one
        // could overflow.
        for (int axis = 0; axis < positions; ++axis)
            m_state.SetWord(DeltaOffset(axis), static_cast<int32_t>(uint32_t(Position(axis)) - uint32_t(noted[axis])));
    }
}
