#pragma once
// A priority-ordered list of observers that tolerates changes while it is being notified. Registrations are
// kept by descending priority, the newest first among equals. A removal during a notification only clears the
// registration's active flag, so the running walk is not disturbed; inactive registrations are erased when the
// outermost notification ends. An observer added during a notification is inserted at once; the walk keeps its
// place and reaches the newcomer only if it lands after the current position.

#include "Qov/KernelStandard/Containers/SegmentedList.h"

#include <cstdint>
#include <utility>

namespace Qov
{
    template <class T>
    class ObserverSubject
    {
    public:
        struct Registration
        {
            uint8_t active = 0;
            T* observer = nullptr;
            int32_t priority = 0;
        };
        using List = SegmentedList<Registration, 4>;

        ObserverSubject() = default;
        ObserverSubject(const ObserverSubject&) = delete;
        ObserverSubject& operator=(const ObserverSubject&) = delete;
        virtual ~ObserverSubject() = default;

        // Registers the observer or moves it to a new priority. Re-adding an observer removed earlier in the
        // same notification at its old priority simply makes it active again.
        virtual void Add(T* observer, int32_t priority)
        {
            auto it = FindActive(observer);
            if (!it.IsEnd())
            {
                if (it->priority == priority)
                    return;
                Drop(it);
            }
            else if (m_depth > 0)
            {
                for (auto r = m_registrations.Begin(); !r.IsEnd(); r.Next())
                    if (r->observer == observer && r->priority == priority)
                    {
                        r->active = 1;
                        return;
                    }
            }
            Registration reg;
            reg.active = 1;
            reg.observer = observer;
            reg.priority = priority;
            auto inserted = m_registrations.InsertSorted(reg);
            if (m_cursors)
            {
                const uint64_t index = m_registrations.IndexOf(inserted);
                for (Cursor* c = m_cursors; c; c = c->outer)
                    if (index <= c->index)
                        ++c->index;
                ++m_changes;
            }
        }

        // Unregisters the observer; unknown observers are ignored.
        virtual void Remove(T* observer)
        {
            auto it = FindActive(observer);
            if (!it.IsEnd())
                Drop(it);
        }

        virtual bool IsActive(T* observer) const
        {
            for (auto it = m_registrations.Begin(); !it.IsEnd(); it.Next())
                if (it->observer == observer && it->active)
                    return true;
            return false;
        }

        // Calls call(observer) for every active registration in order.
        template <class F>
        void Notify(F&& call)
        {
            Cursor cursor{0, m_cursors};
            m_cursors = &cursor;
            ++m_depth;
            struct Leave
            {
                ObserverSubject* subject;
                Cursor* cursor;
                ~Leave() { subject->EndNotification(cursor); }
            } leave{this, &cursor};

            auto it = m_registrations.Begin();
            while (!it.IsEnd())
            {
                if (it->active)
                {
                    const uint32_t stamp = m_changes;
                    call(*it->observer);
                    // An insertion may have moved registrations under the iterator: find our place again.
                    if (stamp != m_changes)
                        it = m_registrations.Begin().Advance(int64_t(cursor.index));
                }
                it.Next();
                ++cursor.index;
            }
        }

        const List& Registrations() const noexcept { return m_registrations; }
        uint32_t NotificationDepth() const noexcept { return m_depth; }

    private:
        // Walk positions of the notifications in progress, innermost first.
        struct Cursor
        {
            uint64_t index;
            Cursor* outer;
        };

        typename List::Iterator FindActive(T* observer)
        {
            for (auto it = m_registrations.Begin(); !it.IsEnd(); it.Next())
                if (it->observer == observer && it->active)
                    return it;
            return typename List::Iterator();
        }

        void Drop(typename List::Iterator it)
        {
            if (m_depth > 0)
                it->active = 0;
            else
                m_registrations.Erase(it);
        }

        void EndNotification(Cursor* cursor)
        {
            m_cursors = cursor->outer;
            if (--m_depth > 0)
                return;
            for (auto it = m_registrations.Begin(); !it.IsEnd();)
                it = it->active ? it.Next() : m_registrations.Erase(it);
        }

        List m_registrations;
        uint32_t m_depth = 0;
        uint32_t m_changes = 0;
        Cursor* m_cursors = nullptr;
    };
}
