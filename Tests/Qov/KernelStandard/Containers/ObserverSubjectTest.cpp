#include "Qov/KernelStandard/Containers/ObserverSubject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    struct Observer
    {
        explicit Observer(std::string n = "") : name(std::move(n)) {}
        std::string name;
        std::function<void()> onNotify;
    };

    using Subject = Qov::ObserverSubject<Observer>;

    std::vector<std::string> Notify(Subject& subject, std::vector<std::string>* log = nullptr)
    {
        std::vector<std::string> seen;
        subject.Notify([&](Observer& o) {
            seen.push_back(o.name);
            if (log)
                log->push_back(o.name);
            if (o.onNotify)
                o.onNotify();
        });
        return seen;
    }

    std::vector<std::string> Registered(const Subject& subject)
    {
        std::vector<std::string> names;
        for (const auto& r : subject.Registrations())
            names.push_back(r.observer->name + (r.active ? "" : "(off)") + ":" + std::to_string(r.priority));
        return names;
    }
}

TEST(ObserverSubject, OrderIsDescendingPriorityNewestFirst)
{
    Observer a{"a"}, b{"b"}, c{"c"}, d{"d"}, e{"e"};
    Subject s;
    s.Add(&a, 0);
    s.Add(&b, 5);
    s.Add(&c, 0);
    s.Add(&d, -2);
    s.Add(&e, 5);
    EXPECT_EQ(Notify(s), (std::vector<std::string>{"e", "b", "c", "a", "d"}));

    // Added again at the same priority: still once. At a new priority: moved.
    s.Add(&a, 0);
    s.Add(&d, 5);
    EXPECT_EQ(Registered(s), (std::vector<std::string>{"d:5", "e:5", "b:5", "c:0", "a:0"}));
    EXPECT_EQ(s.NotificationDepth(), 0u);

    Observer stranger{"x"};
    s.Remove(&stranger);
    EXPECT_FALSE(s.IsActive(&stranger));
    s.Remove(&b);
    EXPECT_FALSE(s.IsActive(&b));
    EXPECT_EQ(Notify(s), (std::vector<std::string>{"d", "e", "c", "a"}));
}

TEST(ObserverSubject, RemovalDuringNotificationClearsTheFlagUntilTheOutermostEnds)
{
    Observer a{"a"}, b{"b"}, c{"c"};
    Subject s;
    s.Add(&a, 3);
    s.Add(&b, 2);
    s.Add(&c, 1);
    bool nested = false;
    a.onNotify = [&] {
        s.Remove(&b);  // later in this walk: skipped
        EXPECT_FALSE(s.IsActive(&b));
        EXPECT_EQ(Registered(s), (std::vector<std::string>{"a:3", "b(off):2", "c:1"}));
        if (!nested)
        {
            nested = true;
            // An inner notification ends without erasing anything: the outer walk still runs.
            EXPECT_EQ(Notify(s), (std::vector<std::string>{"a", "c"}));
            EXPECT_EQ(s.NotificationDepth(), 1u);
            EXPECT_EQ(Registered(s).size(), 3u);
        }
    };
    c.onNotify = [&] {
        if (s.NotificationDepth() == 1)
            s.Remove(&c);  // removing oneself, in the outer walk only
    };
    EXPECT_EQ(Notify(s), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Registered(s), (std::vector<std::string>{"a:3"}));
    EXPECT_EQ(s.NotificationDepth(), 0u);
}

TEST(ObserverSubject, RemovedAndAddedBackInOneNotificationStaysActive)
{
    Observer a{"a"}, b{"b"};
    Subject s;
    s.Add(&a, 1);
    s.Add(&b, 1);  // b first
    b.onNotify = [&] {
        s.Remove(&a);
        s.Add(&a, 1);
        EXPECT_TRUE(s.IsActive(&a));
    };
    EXPECT_EQ(Notify(s), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(Registered(s), (std::vector<std::string>{"b:1", "a:1"}));
}

TEST(ObserverSubject, NewPriorityDuringNotificationLeavesOneRegistration)
{
    Observer a{"a"}, b{"b"};
    Subject s;
    s.Add(&a, 3);
    s.Add(&b, 2);
    a.onNotify = [&] {
        s.Add(&a, 1);
        s.Add(&a, 1);  // the moved registration is found, not the one left behind
        EXPECT_TRUE(s.IsActive(&a));
        a.onNotify = nullptr;
    };
    std::vector<std::string> seen = Notify(s);
    // The new registration lands after the walk's position, so a is reached once more.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(Registered(s), (std::vector<std::string>{"b:2", "a:1"}));
    EXPECT_EQ(Notify(s), (std::vector<std::string>{"b", "a"}));
}

TEST(ObserverSubject, AdditionsDuringNotificationKeepTheWalkInPlace)
{
    // Blocks of four split under the walk; every earlier observer is still notified exactly once.
    std::vector<Observer> base(9), added(6);
    Subject s;
    for (size_t i = 0; i < base.size(); ++i)
    {
        base[i].name = "o" + std::to_string(i);
        s.Add(&base[i], int32_t(100 - 10 * i));
    }
    const int32_t addedPriorities[6] = {95, 1000, 55, 12, -5, 45};
    for (size_t i = 0; i < added.size(); ++i)
        added[i].name = "n" + std::to_string(addedPriorities[i]);
    base[4].onNotify = [&] {  // priority 60
        for (size_t i = 0; i < added.size(); ++i)
            s.Add(&added[i], addedPriorities[i]);
    };
    const std::vector<std::string> seen = Notify(s);
    // Newcomers above 60 are behind the walk; those below it are reached in order.
    EXPECT_EQ(seen, (std::vector<std::string>{"o0", "o1", "o2", "o3", "o4", "n55", "o5", "n45", "o6", "o7",
                                              "o8", "n12", "n-5"}));
    EXPECT_EQ(Registered(s).size(), 15u);
}
