#pragma once
// A mouse or joystick driven by keyboard keys: the emulator observes the system keyboard ahead of everything else,
// looks each key press and release up in its bindings and turns it into button presses, accelerated axis motion
// and hat directions that it posts like a real device. The bindings come from the emulation files the option
// "InputEmulation" names, or from the built-in set.
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/InputSystem/InputDevice.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class Input;
    class Options;

    // One binding: bits 0-7 the KeyCode, 8-15 the target number, 16-18 Shift, Ctrl and Alt required, 19-20 the
    // target kind, 21-31 an axis's direction (non-zero increases) or a hat's angle in whole degrees.
    using EmuBinding = uint32_t;

    namespace EmuBindings
    {
        enum Kind : uint32_t { kButton = 0, kAxis = 1, kHat = 2 };
        constexpr uint32_t kShift = 1u << 16;
        constexpr uint32_t kCtrl = 1u << 17;
        constexpr uint32_t kAlt = 1u << 18;

        constexpr EmuBinding Make(KeyCode key, Kind kind, uint32_t target, uint32_t modifiers = 0, uint32_t extra = 0)
        {
            return uint32_t(key) | ((target & 0xFF) << 8) | (modifiers & (kShift | kCtrl | kAlt)) | (uint32_t(kind) << 19) |
                   ((extra & 0x7FF) << 21);
        }
        constexpr KeyCode Key(EmuBinding b) { return static_cast<KeyCode>(b & 0xFF); }
        constexpr uint32_t Target(EmuBinding b) { return (b >> 8) & 0xFF; }
        constexpr uint32_t Modifiers(EmuBinding b) { return b & (kShift | kCtrl | kAlt); }
        constexpr Kind KindOf(EmuBinding b) { return static_cast<Kind>((b >> 19) & 3); }
        constexpr uint32_t Extra(EmuBinding b) { return b >> 21; }
    }

    class EmuDevice : public InputDevice, public InputObserver
    {
    public:
        // Closed and of no kind until Init.
        EmuDevice();

        // Opens as the mouse emulator or the joystick emulator (by identifier) over the input system's keyboard,
        // with the bindings of the options' emulation files or the built-in ones. False when the input system is
        // not running, the identifier is not an emulator's or there is no keyboard.
        bool Init(Input* input, const Guid& identifier, Options* options);

        // The keyboard's events, queued for the next update; repeats are dropped.
        int32_t QueueKeyEvent(const InputDeviceIdentity& device, const InputEvent& event);
        int32_t OnInputEvent(const InputDeviceIdentity& device, const InputEvent& event) override
        {
            return QueueKeyEvent(device, event);
        }

        void GetInfo(InputDeviceInfo& info) const override;
        bool GetProperty(InputProperty& property) const override;
        bool SetProperty(const InputProperty& property) override;
        void Update(float seconds) override;
        void Close() override;

        // Adds the bindings of an emulation file's section for this emulator. True when the file bound button 0
        // and both directions of axes 0 and 1; what a file bound stays bound either way. Each item that cannot be
        // used whole is logged with the file's name.
        bool LoadBindings(const char* fileName);
        // As LoadBindings, from text already in memory; the name is the one logged.
        bool LoadBindingsFromText(const char* text, size_t length, const char* fileName);
        void SetDefaultBindings();
        // Placed before the bindings of the same key.
        void AddBinding(EmuBinding binding);
        // Also puts the axis back at 0 with no direction.
        void SetAcceleration(int axis, int32_t acceleration);

        const std::vector<EmuBinding>& Bindings() const { return m_bindings; }
        int32_t Acceleration(int axis) const { return m_axes[axis & 7].acceleration; }
        int32_t AxisValue(int axis) const { return m_axes[axis & 7].value; }
        uint32_t ButtonMask() const { return m_buttonMask; }
        bool IsMouse() const { return m_identity.kind == kInputMouse; }
        static constexpr int kQueueSize = 256;

    protected:
        ~EmuDevice() override;

    private:
        struct Axis
        {
            int32_t value = 0;
            int32_t start = 0;
            float elapsed = 0.0f;
            int32_t acceleration = 0;
            uint8_t flags = 0;
        };
        enum : uint8_t { kIncreasing = 1, kDecreasing = 2, kAdvance = 4 };

        bool LoadSection(const class ConfigNode* root, const char* fileName);
        void AdvanceAxis(int axis, float seconds);
        void HandleEvent(const InputEvent& event);
        void ApplyBinding(EmuBinding binding, bool press);
        void PostSimple(uint32_t type);
        void Enqueue(const InputEvent& event);
        int PositionCount() const { return IsMouse() ? 3 : 8; }
        size_t PositionOffset(int axis) const;
        size_t DeltaOffset(int axis) const;
        int32_t Position(int axis) const { return m_state.Word(PositionOffset(axis)); }
        void SetPosition(int axis, int32_t value);

        InputDevice* m_keyboard = nullptr;
        InputEvent m_queue[kQueueSize];
        uint32_t m_queueRead = 0;
        uint32_t m_queueCount = 0;
        uint32_t m_buttonMask = 0;
        std::vector<EmuBinding> m_bindings;
        int32_t m_returnToCentre = 1;
        Axis m_axes[8];
        int32_t m_minimum[8] = {};
        int32_t m_maximum[8] = {};
    };
}
