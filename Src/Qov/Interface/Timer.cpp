/*
 * Keeps regions' timed events in a list sorted by due time and fires those that are due. Update
 * takes them off the front and parks the unfinished ones in a second list until the pass ends, so
 * no event fires twice in it. Handlers may set or cancel events meanwhile, which is why
 * CancelRegion also looks at the parked events and the one being fired.
 */
#include "Qov/Interface/Timer.h"

#include "Qov/InputSystem/InputClock.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

namespace Qov::UI
{
    namespace
    {
        bool InSubtree(const Region* region, const Region* root)
        {
            return region == root || (region && region->IsDescendantOf(root));
        }
    }

    bool Timer::RegionEvent::Fire()
    {
        // Counted from the old due time, not from now, so late frames do not shift the rhythm: due
        // 1000 with interval 40, fired at 1025, is next due at 1040.
        due += uint32_t(interval);
        return region && region->OnTimer();
    }

    void Timer::RegionEvent::Dump(TextBuffer& out) const { out.AppendFormat("%10u %5d Region", due, interval); }

    Timer::~Timer() { Clear(); }

    void Timer::Clear()
    {
        while (RegionEvent* event = m_first)
        {
            Unlink(event);
            delete event;
        }
    }

    Timer::RegionEvent* Timer::Find(Region* region) const
    {
        // Only listed events are found, not one that is being fired or parked by Update.
        for (RegionEvent* e = m_first; e; e = e->next)
            if (e->region == region)
                return e;
        return nullptr;
    }

    void Timer::Unlink(RegionEvent* event)
    {
        (event->previous ? event->previous->next : m_first) = event->next;
        (event->next ? event->next->previous : m_last) = event->previous;
        event->next = event->previous = nullptr;
        --m_count;
    }

    void Timer::Insert(RegionEvent* event)
    {
        // Stops at the first event that is not earlier, so a new event goes in front of older ones
        // with the same due time.
        RegionEvent* before = m_first;
        while (before && before->due < event->due)
            before = before->next;
        event->next = before;
        event->previous = before ? before->previous : m_last;
        (event->previous ? event->previous->next : m_first) = event;
        (before ? before->previous : m_last) = event;
        ++m_count;
    }

    Timer::RegionEvent* Timer::SetRegionEvent(Region* region, int32_t interval, uint32_t due)
    {
        if (RegionEvent* old = Find(region))
        {
            Unlink(old);
            delete old;
        }
        auto* event = new RegionEvent(region, interval, due);
        Insert(event);
        return event;
    }

    void Timer::ResetRegionEvent(Region* region, uint32_t due)
    {
        if (RegionEvent* event = Find(region))
            event->due = due;
    }

    void Timer::CancelRegion(Region* region)
    {
        if (!region)
            return;
        for (RegionEvent* e = m_first; e;)
        {
            RegionEvent* next = e->next;
            if (InSubtree(e->region, region))
            {
                Unlink(e);
                delete e;
            }
            e = next;
        }
        // Events fired in the running Update wait outside the list: a released region must not come back.
        for (RegionEvent** link = &m_kept; *link;)
        {
            RegionEvent* e = *link;
            if (InSubtree(e->region, region))
            {
                *link = e->next;
                delete e;
            }
            else
                link = &e->next;
        }
        // The removed events may have included the tail, through which Update appends, so it is
        // found anew.
        m_keptLast = nullptr;
        for (RegionEvent* e = m_kept; e; e = e->next)
            m_keptLast = e;
        // Its Fire is still running, so it is only marked here and Update deletes it afterwards.
        if (m_firing && InSubtree(m_firing->region, region))
            m_firingCancelled = true;
    }

    void Timer::Update() { Update(uint32_t(GetInputTime())); }

    void Timer::Update(uint32_t now)
    {
        while (m_first && m_first->due < now)
        {
            RegionEvent* event = m_first;
            // Unlinked before firing, so a handler that calls SetRegionEvent for its own region
            // does not delete the event it runs in.
            Unlink(event);
            m_firing = event;
            m_firingCancelled = false;
            const bool finished = event->Fire();
            m_firing = nullptr;
            if (finished || m_firingCancelled)
            {
                delete event;
                continue;
            }
            event->next = nullptr;
            (m_keptLast ? m_keptLast->next : m_kept) = event;
            m_keptLast = event;
        }
        RegionEvent* kept = m_kept;
        m_kept = m_keptLast = nullptr;
        while (kept)
        {
            // Read first, because Insert overwrites the link.
            RegionEvent* next = kept->next;
            // A new event the handler set for its own region replaces the fired one.
            if (Find(kept->region))
                delete kept;
            else
                Insert(kept);
            kept = next;
        }
    }
}
