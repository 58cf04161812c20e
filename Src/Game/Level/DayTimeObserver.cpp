#include "Game/Level/DayTimeObserver.h"

#include <algorithm>

namespace Trellan {

void DayTimeSubject::Add(DayTimeObserver* observer, int32_t priority)
{
    if (!observer)
        return;
    for (Registration& r : registrations)
        if (r.observer == observer) {
            r.active = true;
            return;
        }
    auto at = std::find_if(registrations.begin(), registrations.end(),
                           [priority](const Registration& r) { return r.priority > priority; });
    registrations.insert(at, {observer, priority, true});
}

void DayTimeSubject::Remove(DayTimeObserver* observer)
{
    for (auto it = registrations.begin(); it != registrations.end(); ++it)
        if (it->observer == observer) {
            if (notifying)
                it->active = false;
            else
                registrations.erase(it);
            return;
        }
}

void DayTimeSubject::Notify(float time)
{
    ++notifying;
    // Indexed: an observer may add others while it is told.
    for (size_t i = 0; i < registrations.size(); ++i)
        if (registrations[i].active)
            registrations[i].observer->OnDayTime(time);
    if (--notifying == 0)
        registrations.erase(std::remove_if(registrations.begin(), registrations.end(),
                                           [](const Registration& r) { return !r.active; }),
                            registrations.end());
}

bool DayTimeSubject::Contains(const DayTimeObserver* observer) const
{
    for (const Registration& r : registrations)
        if (r.observer == observer && r.active)
            return true;
    return false;
}

int DayTimeSubject::Count() const
{
    int n = 0;
    for (const Registration& r : registrations)
        n += r.active;
    return n;
}

} // namespace Trellan
