#pragma once
// The application's one input system: it chooses a driver per device kind from the options, owns the devices
// the drivers make and the extensions that interpret their events, and polls them all once a frame.
#include "Qov/InputSystem/InputDevice.h"
#include "Qov/InputSystem/InputExtension.h"

#include <vector>

namespace Qov
{
    struct AppCore;
    class Options;
    struct ShutdownHandlerNode;

    class Input
    {
    public:
        Input();
        ~Input();
        Input(const Input&) = delete;
        Input& operator=(const Input&) = delete;

        // True when already initialised; false without an application or its options.
        bool Init(AppCore* application);
        // A counted reference to the device with that identifier (made on first request), or null.
        InputDevice* GetDevice(const Guid& identifier);
        void AddExtension(InputExtension* extension);
        void Update(float seconds);
        void Shutdown();
        // The kind of a described device, 0 when it is not in the description list.
        int32_t FindDeviceKind(const Guid& identifier) const;
        void EnumerateAllDevices();

        bool IsInitialised() const { return m_initialised; }
        AppCore* GetApplication() const { return m_application; }
        // The driver of a kind index (0 keyboard, 1 mouse, 2 joystick), or null.
        InputDriver* GetDriver(int kindIndex) const { return kindIndex >= 0 && kindIndex < 3 ? m_kindDrivers[kindIndex] : nullptr; }
        int GetLoadedDriverCount() const { return m_loadedCount; }
        const std::vector<InputDevice*>& GetDevices() const { return m_devices; }
        const std::vector<InputExtension*>& GetExtensions() const { return m_extensions; }
        const std::vector<InputDeviceInfo>& GetDeviceInfos() const { return m_infos; }

        // The kernel's call when the process goes down after a fatal error: devices let go of the window, drivers
        // of the mouse capture.
        int OnEmergencyShutdown();

    private:
        InputDriver* ChooseDriver(int kindIndex, AppCore* application, Options& options);

        PooledString m_optionNames[3];
        InputDriver* m_loaded[3] = {};
        int m_loadedCount = 0;
        InputDriver* m_kindDrivers[3] = {};
        bool m_initialised = false;
        std::vector<InputDevice*> m_devices;
        std::vector<InputDeviceInfo> m_infos;
        std::vector<InputExtension*> m_extensions;
        ShutdownHandlerNode* m_emergencyHook = nullptr;
        AppCore* m_application = nullptr;
    };
}
