// Interface timers: firing order and repetition, replacement, restarts, and cancellation when regions go.
#include "DesktopSupport.h"

namespace QovTest::UI
{
    namespace
    {
        using Lines = std::vector<std::string>;

        class TimerFixture : public RegionFixture
        {
        protected:
            void SetUp() override
            {
                RegisterDesktopTestClasses();
                RegionFixture::SetUp();
                g_desktopNow = 1000;
                SetInputClock(&DesktopClock);
            }
            void TearDown() override
            {
                timer.Clear();
                RegionFixture::TearDown();
                SetInputClock(nullptr);
            }
            Probe* Timed(const char* name)
            {
                Probe* p = MakeRoot<Probe>(name);
                p->base = 1000;
                return p;
            }
            void RunUntil(uint32_t end, uint32_t step)
            {
                while (g_desktopNow < end)
                {
                    g_desktopNow += step;
                    timer.Update();
                }
            }
            Timer timer;
        };
    }

    TEST_F(TimerFixture, AnEventRepeatsUntilItsHandlerSaysItIsDone)
    {
        Probe* p = Timed("p");
        timer.SetRegionEvent(p, 100, 1100);
        RunUntil(1350, 10);
        EXPECT_EQ(TakeEvents(), (Lines{"timer@110 p", "timer@210 p", "timer@310 p"}));
        p->timerDone = true;
        RunUntil(1500, 10);
        EXPECT_EQ(TakeEvents(), (Lines{"timer@410 p"}));
        EXPECT_EQ(timer.GetCount(), 0u);
    }

    TEST_F(TimerFixture, ADueTimeEqualToNowWaitsAndAShortIntervalFiresOncePerUpdate)
    {
        Probe* p = Timed("p");
        timer.SetRegionEvent(p, 5, 1100);
        timer.Update(1100);
        EXPECT_TRUE(TakeEvents().empty());
        timer.Update(1101);
        timer.Update(1140);
        EXPECT_EQ(TakeEvents().size(), 2u);
        EXPECT_EQ(timer.First()->due, 1110u); // moved on once, not caught up
    }

    TEST_F(TimerFixture, ASecondSetReplacesTheFirstAndEqualDueTimesKeepListOrder)
    {
        Probe* a = Timed("a");
        Probe* b = Timed("b");
        Probe* c = Timed("c");
        timer.SetRegionEvent(a, 100, 1500);
        timer.SetRegionEvent(a, 100, 1200);
        EXPECT_EQ(timer.GetCount(), 1u);
        timer.SetRegionEvent(b, 100, 1200); // equal due: placed before a
        timer.SetRegionEvent(c, 100, 1300);
        std::vector<Region*> order;
        for (const Timer::RegionEvent* e = timer.First(); e; e = e->next)
            order.push_back(e->GetRegion());
        EXPECT_EQ(order, (std::vector<Region*>{b, a, c}));
        g_desktopNow = 1250;
        timer.Update();
        EXPECT_EQ(TakeEvents(), (Lines{"timer@250 b", "timer@250 a"}));
        // Kept events go back before those of an equal due time; a restart changes the due time in place.
        timer.ResetRegionEvent(c, 1000);
        order.clear();
        for (const Timer::RegionEvent* e = timer.First(); e; e = e->next)
            order.push_back(e->GetRegion());
        EXPECT_EQ(order, (std::vector<Region*>{a, b, c}));
        timer.ResetRegionEvent(c, 2000);
        timer.ResetRegionEvent(MakeRoot<Probe>("none"), 10); // no event: nothing
        TextBuffer dump;
        timer.Find(c)->Dump(dump);
        EXPECT_STREQ(dump.Text(), "      2000   100 Region");
    }

    TEST_F(TimerFixture, CancellingARegionCancelsItsDescendantsToo)
    {
        Probe* dialog = Timed("dialog");
        Probe* inner = MakeChild<Probe>(dialog, "inner");
        Probe* deeper = MakeChild<Probe>(inner, "deeper");
        Probe* other = Timed("other");
        timer.SetRegionEvent(inner, 10, 1010);
        timer.SetRegionEvent(deeper, 10, 1010);
        timer.SetRegionEvent(other, 10, 1010);
        timer.CancelRegion(dialog);
        ASSERT_EQ(timer.GetCount(), 1u);
        EXPECT_EQ(timer.First()->GetRegion(), other);
    }

    // A handler that releases a tree: the events of that tree already fired in the same update must not come back.
    class Releaser : public Probe
    {
    public:
        bool OnTimer() override
        {
            if (victim)
            {
                ReleaseTree(victim);
                victim = nullptr;
            }
            return false;
        }
        Region* victim = nullptr;
    };

    TEST_F(DesktopFixture, ATreeReleasedWithoutRemovalLosesItsTimersAndItsPlaceInTheState)
    {
        Start();
        Dialog* dialog = AddDialog();
        Probe* control = AddProbe(dialog, "control", Rect{0, 0, 50, 50});
        desktop->SetTimer(control, 100);
        Move(10, 10);
        desktop->SetKeyFocus(control);
        ASSERT_EQ(desktop->GetState()->GetTracked(), control);
        // Closed controls are released without RemoveRegion by those that own them.
        control->Unlink();
        ReleaseTree(control);
        EXPECT_EQ(desktop->GetTimer().GetCount(), 0u);
        EXPECT_EQ(desktop->GetState()->GetTracked(), nullptr);
        EXPECT_EQ(desktop->GetKeyFocus(), nullptr);
        Frame(10); // nothing fires at a freed region

        // Released by another handler in the same update, after its own event fired and was kept.
        Probe* early = AddProbe(dialog, "early", Rect{});
        auto* releaser = new Releaser();
        releaser->SetName(PooledString("releaser"));
        dialog->AddChild(releaser);
        desktop->GetTimer().SetRegionEvent(early, 10, g_desktopNow + 1);
        desktop->GetTimer().SetRegionEvent(releaser, 10, g_desktopNow + 2);
        early->Unlink();
        releaser->victim = early;
        Frame();
        ASSERT_EQ(desktop->GetTimer().GetCount(), 1u);
        EXPECT_EQ(desktop->GetTimer().First()->GetRegion(), releaser);
    }

    TEST_F(DesktopFixture, AClosedControlWithARunningTimerIsReleasedWithoutFiringAgain)
    {
        Start();
        Dialog* dialog = AddDialog();
        Probe* control = AddProbe(dialog, "control", Rect{0, 0, 50, 50});
        control->base = g_desktopNow;
        control->closeOnTimer = true;
        desktop->SetTimer(control, 30);
        const int alive = Probe::Alive();
        Frame(3); // fires at 40 ms and closes; the next update releases it
        EXPECT_EQ(Probe::Alive(), alive - 1);
        EXPECT_EQ(desktop->GetTimer().GetCount(), 0u);
        EXPECT_EQ(TakeEvents().size(), 1u);
        // Removing a dialog cancels the timers of the controls inside it.
        Probe* inside = AddProbe(dialog, "inside", Rect{});
        desktop->SetTimer(inside, 10);
        desktop->RestartTimer(inside, 500);
        EXPECT_EQ(desktop->GetTimer().First()->due, g_desktopNow + 500);
        desktop->RemoveRegion(dialog);
        EXPECT_EQ(desktop->GetTimer().GetCount(), 0u);
        ReleaseTree(dialog);
    }
}
