#pragma once
// What every input device and driver has in common: the observer interface of raw events, the device base with
// its observers and state blocks, and the driver plugin interface.
#include "Qov/InputSystem/InputTypes.h"
#include "Qov/KernelStandard/Containers/ObserverSubject.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Qov
{
    struct AppCore;
    class InputDriver;

    // Receives raw device events; 255 ends the event's distribution (unless the device delivers to all).
    class InputObserver
    {
    public:
        virtual ~InputObserver() = default;
        virtual int32_t OnInputEvent(const InputDeviceIdentity& device, const InputEvent& event) = 0;
    };

    // A device's state: its kind, then 256 bytes laid out per kind (keys; mouse buttons, deltas and positions;
    // joystick buttons, presses, axis deltas, positions and hats). Words are read and written at byte offsets.
    struct InputStateBlock
    {
        int32_t kind = 0;
        uint8_t bytes[256] = {};

        int32_t Word(size_t offset) const
        {
            int32_t v;
            std::memcpy(&v, bytes + offset, sizeof v);
            return v;
        }
        void SetWord(size_t offset, int32_t v) { std::memcpy(bytes + offset, &v, sizeof v); }
    };

    // Offsets in a mouse's state block.
    namespace MouseState
    {
        constexpr size_t kButtons = 0;     // five bytes
        constexpr size_t kDeltas = 5;      // x, y, wheel
        constexpr size_t kPositions = 17;  // x, y, wheel
    }

    // Offsets in a joystick's state block.
    namespace JoystickState
    {
        constexpr size_t kButtons = 0;     // 32 bytes, 0x80 while down
        constexpr size_t kPresses = 32;    // 32 bytes, 0xFF in the update where the button went down
        constexpr size_t kDeltas = 64;     // eight axes
        constexpr size_t kPositions = 96;  // eight axes
        constexpr size_t kHats = 128;      // four hats
    }

    class InputDevice : public ObserverSubject<InputObserver>, public ReferenceCount
    {
    public:
        InputDevice(const Guid& identifier, int32_t kind, InputDriver* driver);

        virtual void AddObserver(InputObserver* observer, int32_t priority) { Add(observer, priority); }
        virtual void RemoveObserver(InputObserver* observer) { Remove(observer); }
        virtual bool IsObserving(InputObserver* observer) const { return IsActive(observer); }
        virtual void GetInfo(InputDeviceInfo& info) const = 0;
        // Fills the values of a property whose code and index are set; false when the device has no such property.
        virtual bool GetProperty(InputProperty& property) const;
        // Applies a property and reports the change; false when the device has no such property.
        virtual bool SetProperty(const InputProperty& property);
        // The per-frame poll with the frame time in seconds.
        virtual void Update(float seconds);
        virtual void Close() { m_open = false; }
        // Called when the process goes down after a fatal error.
        virtual void EmergencyRelease() {}

        // Posts an event to the observers in descending priority; a closed device or one of kind 0 posts nothing.
        void PostEvent(InputEvent event, bool deliverToAll = false);

        const Guid& Identifier() const { return m_identity.identifier; }
        int32_t Kind() const { return m_identity.kind; }
        bool IsOpen() const { return m_open; }
        const InputStateBlock& State() const { return m_state; }
        const InputStateBlock& PreviousState() const { return m_previous; }
        InputDriver* Driver() const { return m_driver; }

    protected:
        ~InputDevice() override;
        // Tells the observers that a property was written.
        void PostPropertyChanged(int32_t code);
        // Copies the current state block to the previous one; every update starts with it.
        void BeginUpdate() { m_previous = m_state; }

        InputDeviceIdentity m_identity;
        InputStateBlock m_state;
        InputStateBlock m_previous;
        InputDriver* m_driver;
        bool m_open = true;
    };

    // A plugin of the group "InputDriver": describes and creates the devices of one system interface.
    class InputDriver : public PluginInstance
    {
    public:
        virtual bool Init(AppCore* application) = 0;
        virtual void Update(float seconds) = 0;
        // Appends the descriptions of the driver's devices of one kind (kind bit 1, 2 or 4).
        virtual void EnumerateDevices(std::vector<InputDeviceInfo>& list, int32_t kind) = 0;
        // A new device with one reference, the caller's; null when the identifier is not one of the driver's.
        virtual InputDevice* CreateDevice(const Guid& identifier) = 0;
        virtual void ReleaseCapture() = 0;

    protected:
        ~InputDriver() override = default;
    };

    // Adds a reference to a counted object held by a raw pointer and returns it (null passes through).
    template <class T>
    T* AddRefTo(T* object)
    {
        if (object)
            object->AddRef();
        return object;
    }
}
