/*
 * Turns the driver names in the options into at most three loaded input drivers, hands out counted
 * references to the devices those drivers make, and steps drivers, devices and extensions in that
 * order on every update. Init comes first, because GetDevice needs a kind's driver to make a
 * hardware device and picks it by the kind recorded in the device descriptions. The object holds
 * its own references to what it lists, and Shutdown gives them back with the users of the drivers
 * ahead of the drivers. A fatal error takes a shorter path through the handler that Init pushes.
 */
#include "Qov/InputSystem/Input.h"

#include "Qov/InputSystem/EmuDevice.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/KernelStandard/Run/RunGuarded.h"

#include <algorithm>

namespace Qov
{
    namespace
    {
        // The handler carries a bare pointer to the Input, so it must be popped before that object
        // dies; Shutdown does this.
        void InputEmergencyShutdown(void* data) { static_cast<Input*>(data)->OnEmergencyShutdown(); }

        // What "Default" stands for, per kind.
        const char* const kDefaultDriverNames[3] = {"Win32", "Win32", "DirectX"};
    }

    // The list takes a reference of its own, which keeps the extension alive until Update or
    // Shutdown drops it. Attaching twice also returns true, since AddExtension ignores an
    // extension it already lists.
    bool InputExtension::Attach(Input* input)
    {
        if (!input)
            return false;
        input->AddExtension(this);
        return true;
    }

    Input::Input()
    {
        m_optionNames[0].Assign("InputKeyboard");
        m_optionNames[1].Assign("InputMouse");
        m_optionNames[2].Assign("InputJoystick");
    }

    Input::~Input() { Shutdown(); }

    // A kind left without a driver is no failure: the result is still true, and GetDevice then
    // cannot make devices of that kind.
    bool Input::Init(AppCore* application)
    {
        if (m_initialised)
            return true;
        if (!application || !application->options)
            return false;
        // Pushed before any driver loads, so a fatal error while a later driver is being chosen
        // still reaches the ones already in m_loaded.
        m_emergencyHook = PushShutdownHandler(&InputEmergencyShutdown, this);
        for (int kind = 0; kind < 3; ++kind)
        {
            m_kindDrivers[kind] = ChooseDriver(kind, application, *application->options);
            // The kinds after one without a driver get none either.
            if (!m_kindDrivers[kind])
                break;
        }
        m_application = application;
        m_initialised = true;
        return true;
    }

    // Tries the comma-separated names of the kind's option in order and returns a counted
    // reference to the first driver that starts. With "A,B", B gets its turn only if A's plugin
    // makes no InputDriver or that driver fails to start. Each way out has to release the plugin
    // type that the lookup returned.
    InputDriver* Input::ChooseDriver(int kindIndex, AppCore* application, Options& options)
    {
        const char* option = m_optionNames[kindIndex].Text();
        options.BeginTokens(option, ",");
        PooledString name;
        while (options.NextToken(option, name))
        {
            if (name == PooledString("Default"))
                name.Assign(kDefaultDriverNames[kindIndex]);
            PluginType* type = nullptr;
            // A name without a plugin ends the search: the kind gets no driver.
            if (GetPluginTypeInGroup(PluginGroupId::InputDriver, name, type) != 0 || !type)
                return nullptr;
            auto* factory = dynamic_cast<PluginFactory*>(type);
            if (!factory)
            {
                type->Release();
                return nullptr;
            }
            // Kinds can share a driver: if keyboard and mouse both name "Win32", the second search
            // matches the class id here and returns the same instance with one more reference,
            // leaving m_loadedCount at 1.
            for (int i = 0; i < m_loadedCount; ++i)
                if (m_loaded[i]->Factory() && m_loaded[i]->Factory()->ClassId() == factory->ClassId())
                {
                    type->Release();
                    return AddRefTo(m_loaded[i]);
                }
            PluginInstance* instance = factory->CreateInstance();
            type->Release();
            auto* driver = dynamic_cast<InputDriver*>(instance);
            if (!driver)
            {
                if (instance)
                    instance->Release();
                continue;
            }
            // The count test protects the three slots of m_loaded from a fourth entry.
            if (!driver->Init(application) || m_loadedCount == 3)
            {
                driver->Release();
                continue;
            }
            // m_loaded keeps the reference from CreateInstance and the caller gets a second one
            // for m_kindDrivers; Shutdown releases the two separately.
            m_loaded[m_loadedCount++] = driver;
            return AddRefTo(driver);
        }
        return nullptr;
    }

    int32_t Input::FindDeviceKind(const Guid& identifier) const
    {
        for (const InputDeviceInfo& info : m_infos)
            if (info.identifier == identifier)
                return info.kind;
        return 0;
    }

    // A driver serving two kinds is asked twice, each time with the bit of one kind only.
    void Input::EnumerateAllDevices()
    {
        const int32_t bits[3] = {kInputKeyboard, kInputMouse, kInputJoystick};
        for (int kind = 0; kind < 3; ++kind)
            if (m_kindDrivers[kind])
                m_kindDrivers[kind]->EnumerateDevices(m_infos, bits[kind]);
    }

    InputDevice* Input::GetDevice(const Guid& identifier)
    {
        // Every request for an emulator makes a new one: each keeps its own bindings and axes.
        if (identifier == InputDeviceIds::kMouseEmulator || identifier == InputDeviceIds::kJoystickEmulator)
        {
            auto* emulator = new EmuDevice;
            if (!emulator->Init(this, identifier, m_application ? m_application->options : nullptr))
            {
                emulator->Release();
                return nullptr;
            }
            // The list keeps the creation reference and the caller gets another, so the emulator
            // goes on being updated until Shutdown even after the caller has released it.
            m_devices.push_back(emulator);
            emulator->Update(0.0f);
            return AddRefTo<InputDevice>(emulator);
        }
        for (InputDevice* device : m_devices)
            if (device->Identifier() == identifier)
                return AddRefTo(device);
        if (!m_initialised)
            return nullptr;
        // An identifier without a description triggers a new enumeration on each request, so a
        // device missing at one request can still be found at a later one.
        int32_t kind = FindDeviceKind(identifier);
        if (kind == 0)
        {
            EnumerateAllDevices();
            kind = FindDeviceKind(identifier);
        }
        InputDriver* driver = kind == kInputKeyboard ? m_kindDrivers[0]
                              : kind == kInputMouse  ? m_kindDrivers[1]
                              : kind == kInputJoystick ? m_kindDrivers[2]
                                                       : nullptr;
        if (!driver)
            return nullptr;
        InputDevice* device = driver->CreateDevice(identifier);
        if (!device)
            return nullptr;
        m_devices.push_back(device);
        device->Update(0.0f);
        return AddRefTo(device);
    }

    void Input::AddExtension(InputExtension* extension)
    {
        if (!extension || std::find(m_extensions.begin(), m_extensions.end(), extension) != m_extensions.end())
            return;
        m_extensions.push_back(AddRefTo(extension));
    }

    void Input::Update(float seconds)
    {
        QOV_PROFILE_SCOPE("Input::Update");
        for (int i = 0; i < m_loadedCount; ++i)
            m_loaded[i]->Update(seconds);
        // Walked by index because an update can post events, and an observer that calls GetDevice
        // may grow the vector and invalidate its iterators.
        for (size_t i = 0; i < m_devices.size(); ++i)
            m_devices[i]->Update(seconds);
        for (size_t i = 0; i < m_extensions.size();)
        {
            InputExtension* extension = m_extensions[i];
            if (extension->RefCount() == 1)
            {
                // Its owner let it go: only this list still holds it.
                m_extensions.erase(m_extensions.begin() + static_cast<std::ptrdiff_t>(i));
                // The entry is already erased, so code run by Detach no longer finds it in the
                // list. The index stays put because the next extension has moved into this slot.
                extension->Detach();
                extension->Release();
                continue;
            }
            extension->Update(seconds);
            ++i;
        }
    }

    void Input::Shutdown()
    {
        if (!m_initialised)
        {
            m_application = nullptr;
            return;
        }
        // Swapping empties the member first, so a call back into this object during Detach or
        // Release cannot disturb the list being walked.
        std::vector<InputExtension*> extensions;
        extensions.swap(m_extensions);
        for (InputExtension* extension : extensions)
        {
            if (extension->RefCount() == 1)
                extension->Detach();
            extension->Release();
        }
        std::vector<InputDevice*> devices;
        devices.swap(m_devices);
        for (InputDevice* device : devices)
        {
            // Closed explicitly, since a reference held elsewhere can keep the device alive beyond
            // the Release.
            device->Close();
            device->Release();
        }
        // Per-kind references go first, then those of m_loaded, where a shared driver stands only
        // once. A device still held elsewhere keeps its driver alive through its own reference.
        for (InputDriver*& driver : m_kindDrivers)
            if (driver)
            {
                driver->Release();
                driver = nullptr;
            }
        while (m_loadedCount > 0)
        {
            m_loaded[--m_loadedCount]->Release();
            m_loaded[m_loadedCount] = nullptr;
        }
        // Popped last, so a fatal error during the teardown can still reach the drivers left in
        // m_loaded.
        if (m_emergencyHook)
        {
            PopShutdownHandler(m_emergencyHook);
            m_emergencyHook = nullptr;
        }
        m_application = nullptr;
        m_initialised = false;
    }

    int Input::OnEmergencyShutdown()
    {
        for (InputDevice* device : m_devices)
            device->EmergencyRelease();
        for (int i = 0; i < m_loadedCount; ++i)
            m_loaded[i]->ReleaseCapture();
        return 0;
    }
}
