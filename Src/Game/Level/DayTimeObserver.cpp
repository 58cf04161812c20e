/*
 * Keeps both ends of a link in step: the list's registrations and each observer's pointer to its
 * list. Add and Remove update the two together, and each destructor clears what the other end
 * holds, so either side may be destroyed first.
 */
#include "Game/Level/DayTimeObserver.h"

namespace Trellan {

DayTimeObserver::~DayTimeObserver()
{
    if (dayTimeSubject)
        dayTimeSubject->Remove(this);
}

DayTimeSubject::~DayTimeSubject()
{
    for (auto it = Registrations().Begin(); !it.IsEnd(); it.Next())
        if (it->observer && it->observer->dayTimeSubject == this)
            it->observer->dayTimeSubject = nullptr;
}

void DayTimeSubject::Add(DayTimeObserver* observer, int32_t priority)
{
    if (!observer)
        return;
    // An observer follows one list: joining this one leaves the other.
    if (observer->dayTimeSubject && observer->dayTimeSubject != this)
        observer->dayTimeSubject->Remove(observer);
    // Joined only after leaving the other list, whose Remove clears the pointer set below.
    ObserverSubject::Add(observer, priority);
    observer->dayTimeSubject = this;
}

void DayTimeSubject::Remove(DayTimeObserver* observer)
{
    if (!observer)
        return;
    ObserverSubject::Remove(observer);
    if (observer->dayTimeSubject == this)
        observer->dayTimeSubject = nullptr;
}

void DayTimeSubject::Notify(float time)
{
    ObserverSubject::Notify([time](DayTimeObserver& observer) { observer.OnDayTime(time); });
}

bool DayTimeSubject::Contains(const DayTimeObserver* observer) const
{
    return IsActive(const_cast<DayTimeObserver*>(observer));
}

int DayTimeSubject::Count() const
{
    int n = 0;
    // Registrations marked inactive can still be in the list, so the flag is counted rather than
    // the entries.
    for (auto it = Registrations().Begin(); !it.IsEnd(); it.Next())
        n += it->active ? 1 : 0;
    return n;
}

} // namespace Trellan
