/*
 * Gives devices their common base: identity, a counted hold on the driver, default property
 * answers and the posting of events to observers. Derived devices send their events through
 * PostEvent, which marks them with the device's kind and drops them while the device is closed.
 */
#include "Qov/InputSystem/InputDevice.h"

#include "Qov/InputSystem/InputClock.h"

namespace Qov
{
    InputDevice::InputDevice(const Guid& identifier, int32_t kind, InputDriver* driver)
        : m_driver(AddRefTo(driver))
    {
        m_identity.identifier = identifier;
        m_identity.kind = kind;
        m_state.kind = kind;
        m_previous.kind = kind;
    }

    InputDevice::~InputDevice()
    {
        if (m_driver)
            m_driver->Release();
    }

    // The base knows no properties, so false here means the request was not handled.
    bool InputDevice::GetProperty(InputProperty&) const { return false; }

    bool InputDevice::SetProperty(const InputProperty&) { return false; }

    void InputDevice::Update(float)
    {
        if (m_open)
            BeginUpdate();
    }

    void InputDevice::PostPropertyChanged(int32_t code)
    {
        InputEvent event;
        event.code = InputEventBits::kPropertyChanged;
        // Only the low eight bits of the code reach observers.
        event.index = static_cast<uint8_t>(code);
        event.time = GetInputTime();
        PostEvent(event);
    }

    void InputDevice::PostEvent(InputEvent event, bool deliverToAll)
    {
        if (!m_open || m_identity.kind == 0)
            return;
        // The event is a by-value copy, so the caller's own event keeps its code.
        event.code |= static_cast<uint32_t>(m_identity.kind) & InputEventBits::kKindMask;
        // Holding a reference keeps the device alive should an observer release the last other one; a device
        // posting from its destructor has no references left to hold.
        const bool hold = RefCount() > 0;
        if (hold)
            AddRef();
        bool stopped = false;
        const InputDeviceIdentity identity = m_identity;
        Notify([&](InputObserver& observer) {
            if (stopped)
                return;
            // A return of 255 claims the event: later observers are skipped unless deliverToAll is
            // set.
            if (observer.OnInputEvent(identity, event) == 255 && !deliverToAll)
                stopped = true;
        });
        // This may destroy the device, so no member may be touched after it.
        if (hold)
            Release();
    }
}
