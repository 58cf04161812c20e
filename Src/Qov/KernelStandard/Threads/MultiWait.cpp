/*
 * Keeps three parallel lists of objects, handles and taken flags. Waiting works on the handles,
 * while giving back goes through the objects' own Unlock. The objects are borrowed and must
 * outlive this one, because the destructor calls them.
 */
#include "Qov/KernelStandard/Threads/MultiWait.h"

#include "Qov/KernelStandard/Threads/SyncObject.h"

namespace Qov
{
    MultiWait::MultiWait(SyncObject* const* objects, int count, bool waitNow)
    {
        for (int i = 0; objects && i < count; ++i)
        {
            m_objects.push_back(objects[i]);
            // A null object still gets an entry, so indexes keep matching the caller's array; its
            // null handle makes the wait fail.
            m_handles.push_back(objects[i] ? objects[i]->GetHandle() : nullptr);
        }
        m_flags.assign(m_objects.size(), 0);
        if (waitNow)
            Wait(SyncObject::kInfinite, false);
    }

    MultiWait::~MultiWait()
    {
        for (size_t i = 0; i < m_objects.size(); ++i)
            if (m_flags[i] && m_objects[i]->Unlock())
                m_flags[i] = 0;
    }

    uint32_t MultiWait::Wait(int milliseconds, bool all)
    {
        const int count = static_cast<int>(m_handles.size());
        const WaitOutcome outcome = WaitForObjects(m_handles.data(), count, all, milliseconds);
        switch (outcome.status)
        {
            case WaitStatus::TimedOut:
                return kTimedOut;
            case WaitStatus::Failed:
                return kFailed;
            case WaitStatus::Signalled:
            case WaitStatus::Abandoned:
                // An abandoned mutex is owned by this thread now: flag it too, so it is given back.
                if (all)
                    m_flags.assign(m_flags.size(), 1);
                else
                    m_flags[static_cast<size_t>(outcome.index)] = 1;
                // The index sits in the low bits: object 2 gives 0x10000002 when signalled and
                // 0x20000002 when abandoned.
                return (outcome.status == WaitStatus::Signalled ? kSignalled : kAbandoned) +
                       static_cast<uint32_t>(outcome.index);
        }
        return kFailed;
    }
}
