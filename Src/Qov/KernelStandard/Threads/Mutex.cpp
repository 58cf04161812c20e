/*
 * Leaves ownership and recursion counting to a MutexObject; locking is the inherited wait on that
 * handle.
 */
#include "Qov/KernelStandard/Threads/Mutex.h"

namespace Qov
{
    Mutex::Mutex(bool initiallyOwned, const char*)
    {
        m_handle = new MutexObject(initiallyOwned);
    }

    bool Mutex::Release(int)
    {
        return Unlock();
    }

    bool Mutex::Unlock()
    {
        return static_cast<MutexObject*>(m_handle)->Release();
    }
}
