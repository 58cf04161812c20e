/*
 * Declares the Windows driver and its three devices, which share a base that keeps the host
 * window. The driver itself has no per-frame work: keyboard and mouse receive messages through
 * static hook functions, and each device has its own Update. Results reach the rest of the input
 * system through the state block and the events of InputDevice. The devices are reference counted,
 * so their destructors are protected and their lifetime ends through Release.
 */
#pragma once
// The "Win32" input driver: the system keyboard and mouse, fed by the host window's messages through message
// hooks, and the first two joysticks, polled each frame.
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/InputSystem/InputDevice.h"

#include <cstdint>

namespace Qov
{
    class HostWindow;
    struct HostMessage;

    // Virtual-key number to KeyCode; 0xFF for keys without one.
    class Win32VirtualKeyTable
    {
    public:
        static const Win32VirtualKeyTable& Get();
        // Numbers of 256 and above answer 0xFF without touching the array, so a caller may pass an
        // unchecked message parameter.
        uint8_t operator[](uint32_t virtualKey) const { return virtualKey < 256 ? m_codes[virtualKey] : 0xFF; }

    private:
        // Private, so that Get hands out the one shared table.
        Win32VirtualKeyTable();
        uint8_t m_codes[256];
    };

    class InputDriverWin32 : public InputDriver
    {
    public:
        InputDriverWin32() = default;
        bool Init(AppCore* application) override;
        // Empty because the work of a frame lies in the devices' own Update methods.
        void Update(float) override {}
        void EnumerateDevices(std::vector<InputDeviceInfo>& list, int32_t kind) override;
        InputDevice* CreateDevice(const Guid& identifier) override;
        void ReleaseCapture() override;

        AppCore* GetApplication() const { return m_application; }

    protected:
        ~InputDriverWin32() override;

    private:
        // Null until Init succeeds; CreateDevice returns null as long as it is.
        AppCore* m_application = nullptr;
    };

    // Adds the host window to the device base, for the three devices below.
    class InputDeviceWin32 : public InputDevice
    {
    public:
        InputDeviceWin32(const Guid& identifier, int32_t kind, InputDriver* driver, HostWindow* window)
            : InputDevice(identifier, kind, driver), m_window(window)
        {
        }
        HostWindow* GetWindow() const { return m_window; }

    protected:
        // A plain pointer that this class neither counts nor deletes, so the window has to outlive
        // its use by the device.
        HostWindow* m_window;
    };

    class Win32Keyboard : public InputDeviceWin32
    {
    public:
        Win32Keyboard(InputDriver* driver, HostWindow* window);
        void GetInfo(InputDeviceInfo& info) const override;
        bool GetProperty(InputProperty& property) const override;
        bool SetProperty(const InputProperty& property) override;
        void Update(float seconds) override;
        void EmergencyRelease() override;

        static void Describe(InputDeviceInfo& info);

    protected:
        ~Win32Keyboard() override;

    private:
        // Being static, it has no object of its own; data is the one parameter that can carry the
        // device.
        static bool OnMessage(void* data, const HostMessage& message, int64_t& result);
        bool HandleMessage(const HostMessage& message);
        void PostKey(uint32_t virtualKey, bool pressed, bool repeat);
        uint32_t ModifierBits() const;

        bool m_legacyFamily;
        bool m_hooked = false;
    };

    class Win32Mouse : public InputDeviceWin32
    {
    public:
        Win32Mouse(InputDriver* driver, HostWindow* window);
        void GetInfo(InputDeviceInfo& info) const override;
        bool GetProperty(InputProperty& property) const override;
        bool SetProperty(const InputProperty& property) override;
        void Update(float seconds) override;
        void EmergencyRelease() override;

        static void Describe(InputDeviceInfo& info);
        // The registered number of the roll message of old wheel drivers.
        static uint32_t RollMessage();

        // Reads from the state block, four bytes per axis from offset 17: axis 2, the wheel, is at
        // 17 + 8 = 25. The axis must be 0 to 2, as nothing checks it here.
        int32_t Position(int axis) const { return m_state.Word(MouseState::kPositions + 4 * size_t(axis)); }

    protected:
        ~Win32Mouse() override;

    private:
        // Unlike the keyboard's handler, the mouse's also receives the result, so it can set the
        // message's answer.
        static bool OnMessage(void* data, const HostMessage& message, int64_t& result);
        bool HandleMessage(const HostMessage& message, int64_t& result);
        void Activate(uint64_t time);
        void Deactivate(uint64_t time);
        // Takes the window's centre silently and answers the axes it changed (bit 0 x, bit 1 y), for PostCentre.
        uint32_t Centre();
        void PostCentre(uint32_t axes, uint64_t time);
        void MoveAxis(int axis, int32_t delta, uint64_t time);
        // The axis's event at its position now, moved by delta. Times are the hand's (InputClock.h).
        void PostAxis(int axis, int32_t delta, uint64_t time);
        // A button's change at the pointer's place (the message's packed client coordinates).
        void Button(int button, bool pressed, int64_t place, uint64_t time);
        void Wheel(int32_t delta, uint64_t time);
        // Changes the stored position alone and posts nothing; observers learn of a move through a
        // separate event. For axis 1 it writes bytes 21 to 24.
        void SetPosition(int axis, int32_t value) { m_state.SetWord(MouseState::kPositions + 4 * size_t(axis), value); }

        // Two entries, for x and y; the arrays below have a third for the wheel.
        int32_t m_last[2] = {};
        int32_t m_minimum[3] = {0, 0, 0};
        // With the minimum of 0 this gives a default range of 0 to 65535 on each axis.
        int32_t m_maximum[3] = {65535, 65535, 65535};
        int32_t m_threshold[3] = {};
        int32_t m_accumulated[3] = {};
        bool m_hasWheel = false;
        bool m_hasExtraButtons = false;
        bool m_hooked = false;
    };

    class Win32Joystick : public InputDeviceWin32
    {
    public:
        Win32Joystick(const Guid& identifier, InputDriver* driver, HostWindow* window);
        void GetInfo(InputDeviceInfo& info) const override;
        bool GetProperty(InputProperty& property) const override;
        bool SetProperty(const InputProperty& property) override;
        void Update(float seconds) override;

        static bool Describe(int number, InputDeviceInfo& info);
        // CreateDevice asks this right after construction and drops the joystick when it is false.
        bool IsPresent() const { return m_present; }
        // The mask keeps the index inside the eight entries, so axis 9 reads entry 1.
        float Scale(int axis) const { return m_scale[axis & 7]; }

    protected:
        ~Win32Joystick() override = default;

    private:
        int m_number;
        bool m_present = false;
        bool m_hasHat = false;
        uint32_t m_axisMask = 0;
        int32_t m_systemMinimum[8] = {};
        int32_t m_systemMaximum[8] = {};
        // This array and the next two have no initialiser, unlike the system ranges above, so they
        // must be written before they are read.
        int32_t m_minimum[8];
        int32_t m_maximum[8];
        float m_scale[8];
        bool m_autoRepeat = false;
        float m_repeatInterval = 0.33f;
        // One timer for each of the 32 button bytes in the joystick's state block.
        float m_repeatTimers[32] = {};
    };
}
