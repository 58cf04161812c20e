/*
 * Hands Set and Reset to an EventObject; waiting is inherited.
 */
#include "Qov/KernelStandard/Threads/WEvent.h"

namespace Qov
{
    WEvent::WEvent(bool manualReset, bool initiallySignalled, const char*)
    {
        m_handle = new EventObject(manualReset, initiallySignalled);
    }

    bool WEvent::Set()
    {
        static_cast<EventObject*>(m_handle)->Set();
        return true;
    }

    bool WEvent::Reset()
    {
        static_cast<EventObject*>(m_handle)->Reset();
        return true;
    }

    bool WEvent::Unlock()
    {
        // The success lets ScopedLock and MultiWait clear their record of holding the event; its
        // signal is not restored.
        return true;
    }
}
