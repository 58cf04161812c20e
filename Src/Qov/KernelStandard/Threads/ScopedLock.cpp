/*
 * Remembers in m_locked whether the lock was taken, so repeated Lock calls acquire it once.
 */
#include "Qov/KernelStandard/Threads/ScopedLock.h"

#include "Qov/KernelStandard/Threads/SyncObject.h"

namespace Qov
{
    ScopedLock::ScopedLock(SyncObject* object, bool lockNow) : m_object(object)
    {
        if (lockNow)
            Lock();
    }

    ScopedLock::~ScopedLock()
    {
        Unlock();
    }

    bool ScopedLock::Lock()
    {
        if (!m_locked && m_object)
            m_locked = m_object->Lock(SyncObject::kInfinite);
        return m_locked;
    }

    bool ScopedLock::Unlock()
    {
        // m_locked is set only through a non-null object, so no null test is needed here.
        if (m_locked && m_object->Unlock())
            m_locked = false;
        return !m_locked;
    }
}
