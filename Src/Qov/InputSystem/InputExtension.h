#pragma once
// An extension turns raw device events into higher-level events. The input system holds it while it is attached
// and drops it once the input system's reference is the only one left.
#include "Qov/InputSystem/InputDevice.h"

namespace Qov
{
    class Input;

    class InputExtension : public InputObserver, public ReferenceCount
    {
    public:
        int32_t OnInputEvent(const InputDeviceIdentity&, const InputEvent&) override { return 0; }
        // Adds the extension to the input system.
        virtual bool Attach(Input* input);
        virtual void SetActive(bool active) { m_active = active; }
        virtual void SetReserved(bool on) { m_reserved = on; }
        virtual void Reset() {}
        virtual void Detach() {}
        virtual void Update(float) {}

        bool IsExtensionActive() const { return m_active; }

    protected:
        ~InputExtension() override = default;

        bool m_active = true;
        bool m_reserved = false;
    };
}
