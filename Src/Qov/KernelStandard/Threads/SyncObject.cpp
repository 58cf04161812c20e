/*
 * Supplies the default behaviour: Lock waits on the one handle, Release and Unlock refuse until
 * overridden.
 */
#include "Qov/KernelStandard/Threads/SyncObject.h"

namespace Qov
{
    SyncObject::~SyncObject()
    {
        delete m_handle;
    }

    WaitObject* SyncObject::GetHandle()
    {
        return m_handle;
    }

    bool SyncObject::Lock(int milliseconds)
    {
        if (!m_handle)
            return false;
        const WaitStatus status = WaitForObjects(&m_handle, 1, false, milliseconds).status;
        // An abandoned mutex was still acquired, so it counts as success.
        return status == WaitStatus::Signalled || status == WaitStatus::Abandoned;
    }

    bool SyncObject::Release(int)
    {
        return false;
    }

    bool SyncObject::Unlock()
    {
        return false;
    }

    bool SyncObject::IsBusy()
    {
        if (!Lock(0))
            return true;
        // The probe really acquires: an automatic event loses its signal, since its Unlock does
        // not set it again.
        Unlock();
        return false;
    }
}
