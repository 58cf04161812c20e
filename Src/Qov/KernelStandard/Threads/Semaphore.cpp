/*
 * Wraps a SemaphoreObject: the inherited Lock takes one unit, Unlock puts one back.
 */
#include "Qov/KernelStandard/Threads/Semaphore.h"

namespace Qov
{
    Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount, const char*)
    {
        // Otherwise the handle stays null, and Lock and Release both answer false.
        if (maximumCount > 0 && initialCount >= 0 && initialCount <= maximumCount)
            m_handle = new SemaphoreObject(initialCount, maximumCount);
    }

    bool Semaphore::Release(int count)
    {
        return m_handle && static_cast<SemaphoreObject*>(m_handle)->Release(count);
    }

    bool Semaphore::Unlock()
    {
        return Release(1);
    }
}
