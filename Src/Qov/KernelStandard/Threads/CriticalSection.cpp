/*
 * Puts a recursive timed mutex behind the SyncObject interface; m_handle stays null, so the base
 * Lock is replaced entirely.
 */
#include "Qov/KernelStandard/Threads/CriticalSection.h"

#include <chrono>

namespace Qov
{
    CriticalSection::CriticalSection(const char*)
    {
    }

    CriticalSection::~CriticalSection() = default;

    bool CriticalSection::Lock(int milliseconds)
    {
        if (milliseconds < 0)
        {
            m_section.lock();
            return true;
        }
        if (milliseconds == 0)
            return m_section.try_lock();
        return m_section.try_lock_for(std::chrono::milliseconds(milliseconds));
    }

    bool CriticalSection::Release(int)
    {
        // There are no units to add, so this changes nothing; Unlock or Leave gives the lock back.
        return false;
    }

    bool CriticalSection::Unlock()
    {
        m_section.unlock();
        return true;
    }
}
