#pragma once
// Receivers of the time of day and the list that tells them. Observers are told in ascending priority; one that
// leaves while the list is telling is only marked inactive and taken out once the telling is over, and one that
// comes back before then is simply marked active again.
#include <cstdint>
#include <vector>

namespace Trellan {

class DayTimeObserver {
public:
    virtual ~DayTimeObserver() = default;
    // The time of day in [0, 1): 0 midnight, 0.5 noon.
    virtual void OnDayTime(float time) = 0;
};

class DayTimeSubject {
public:
    // A second registration of the same observer only reactivates it.
    void Add(DayTimeObserver* observer, int32_t priority);
    void Remove(DayTimeObserver* observer);
    void Notify(float time);
    bool Contains(const DayTimeObserver* observer) const;
    int Count() const;

private:
    struct Registration {
        DayTimeObserver* observer;
        int32_t priority;
        bool active;
    };
    std::vector<Registration> registrations;
    int notifying = 0;
};

} // namespace Trellan
