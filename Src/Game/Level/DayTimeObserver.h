#pragma once
// Receivers of the time of day and the list that tells them. The list is the engine's observer subject: told in
// descending priority, the newest first among equals; one that leaves while the list is telling is only marked
// inactive and taken out once the telling is over. An observer remembers the list it joined, so destroying it
// takes its registration with it.
#include "Qov/KernelStandard/Containers/ObserverSubject.h"

#include <cstdint>

namespace Trellan {

class DayTimeSubject;

class DayTimeObserver {
public:
    DayTimeObserver() = default;
    // A copy is a new observer: it joins no list by being made.
    DayTimeObserver(const DayTimeObserver&) {}
    DayTimeObserver& operator=(const DayTimeObserver&) { return *this; }
    virtual ~DayTimeObserver();
    // The time of day in [0, 1): 0 midnight, 0.5 noon.
    virtual void OnDayTime(float time) = 0;

private:
    friend class DayTimeSubject;
    DayTimeSubject* dayTimeSubject = nullptr;
};

class DayTimeSubject : public Qov::ObserverSubject<DayTimeObserver> {
public:
    DayTimeSubject() = default;
    // Observers that outlive the list forget it.
    ~DayTimeSubject() override;

    // A second registration at the same priority keeps it (or reactivates it); another priority moves it.
    void Add(DayTimeObserver* observer, int32_t priority) override;
    void Remove(DayTimeObserver* observer) override;
    void Notify(float time);
    bool Contains(const DayTimeObserver* observer) const;
    // The active registrations.
    int Count() const;
};

} // namespace Trellan
