// Dialog (closing, its commands, design-grid snapping, hiding) and the pop-up container.
#include "DesktopSupport.h"

#include "Qov/KernelStandard/Containers/CallBack.h"

namespace QovTest::UI
{
    namespace
    {
        using Lines = std::vector<std::string>;

    }

    // The dialog is closed twice, first through its DoClose command and then directly, and the
    // counter must still read one.
    TEST_F(DesktopFixture, CloseFiresOnCloseOnceAndDoCloseIsMatchedExactly)
    {
        Start();
        Dialog* dialog = AddDialog();
        EXPECT_STREQ(dialog->GetClassName().Text(), "IDialog");
        EXPECT_EQ(dialog->GetRect(), (Rect{0, 0, 640, 480}));
        EXPECT_FALSE(dialog->HasFlag(RegionFlag::kInput));
        EXPECT_TRUE(dialog->HasFlag(RegionFlag::kDropTarget));
        Counter closed;
        auto* onClose = new CallCpp<Counter>(&closed, &Counter::Hit);
        dialog->SetCallback(PooledString("OnClose"), onClose);
        // The test drops its own reference at once. The callback is still hit later, so the dialog
        // has to hold one itself.
        onClose->Release();
        // The lower-case spelling finds nothing, while the exact name gives the same callback
        // object on each request.
        EXPECT_EQ(dialog->GetCallback(PooledString("doclose")), nullptr);
        CallBackBase* doClose = dialog->GetCallback(PooledString("DoClose"));
        ASSERT_NE(doClose, nullptr);
        EXPECT_EQ(dialog->GetCallback(PooledString("DoClose")), doClose);
        EXPECT_TRUE(doClose->Invoke());
        EXPECT_TRUE(dialog->HasFlag(RegionFlag::kClosed));
        dialog->Close();
        EXPECT_EQ(closed.calls, 1);
        // Closing sets the kClosed flag immediately, but the top-level list is looked at after a
        // frame has run, when the pop-up container must be its first entry.
        Frame();
        EXPECT_EQ(desktop->GetTopLevelList().first, desktop->GetPopups());
    }

    TEST_F(DesktopFixture, DesignModeSnapsMovesToTheGrid)
    {
        Start();
        Dialog* dialog = AddDialog();
        Probe* control = AddProbe(dialog, "c", Rect{0, 0, 20, 20});
        EXPECT_FALSE(control->IsDesignMode());
        control->MoveTo(Point{13, 13});
        EXPECT_EQ(control->GetPosition(), (Point{13, 13}));
        // The test sets kDesign and nothing else, so the snapping below relies on kSnap being on
        // already in a dialog from AddDialog.
        dialog->SetDialogFlag(Dialog::kDesign, true);
        EXPECT_TRUE(control->IsDesignMode());
        const struct
        {
            // The expected values are the nearest multiples of 4, with a half going up: 13 is one
            // away from 12, while 14 lies midway between 12 and 16 and becomes 16, as 18 becomes
            // 20.
            int32_t to, snapped;
        } cases[] = {{13, 12}, {14, 16}, {16, 16}, {17, 16}, {18, 20}, {0, 0}};
        for (const auto& c : cases)
        {
            control->MoveTo(Point{c.to, 30});
            EXPECT_EQ(control->GetX(), c.snapped) << c.to;
        }
        // Without the snap flag nothing snaps.
        dialog->SetDialogFlag(Dialog::kSnap, false);
        // The dialog is still in design here, so 13 staying 13 shows that the snap flag decides
        // and not the mode alone.
        control->MoveTo(Point{13, 30});
        EXPECT_EQ(control->GetX(), 13);
    }

    TEST_F(DesktopFixture, HidingADialogMakesTheStateForgetIt)
    {
        Start();
        Probe* control = FocusedControl();
        Dialog* dialog = static_cast<Dialog*>(control->GetParent());
        ASSERT_EQ(desktop->GetState()->GetTracked(), control);
        // Gaining the focus may have logged events; emptying the log first leaves just those
        // caused by hiding.
        TakeEvents();
        dialog->SetVisible(false);
        EXPECT_FALSE(dialog->HasFlag(RegionFlag::kVisible));
        EXPECT_EQ(desktop->GetState()->GetTracked(), nullptr);
        EXPECT_EQ(desktop->GetKeyFocus(), nullptr);
        EXPECT_EQ(TakeEvents(), Lines{"lost c"});
        dialog->SetVisible(false); // no change: nothing
        EXPECT_TRUE(TakeEvents().empty());
    }

    TEST_F(DesktopFixture, ThePopUpContainerAdoptsAndReturnsRegions)
    {
        Start();
        Dialog* dialog = AddDialog();
        Probe* host = AddProbe(dialog, "host", Rect{100, 50, 200, 200});
        Probe* list = AddProbe(host, "list", Rect{20, 30, 60, 40});
        DialogPopup* popups = desktop->GetPopups();
        desktop->OpenPopup(list);
        EXPECT_EQ(list->GetParent(), popups);
        // The list keeps its place on the screen when it changes parents: the host's (100, 50)
        // plus its own (20, 30) gives (120, 80). Closing turns this back into (20, 30) inside the
        // host.
        EXPECT_EQ(list->GetPosition(), (Point{120, 80}));
        // Opening gives the list a cache and closing takes it away again.
        EXPECT_NE(list->GetCache(), nullptr);
        EXPECT_TRUE(popups->HasFlag(RegionFlag::kInput));
        EXPECT_TRUE(popups->HasFlag(RegionFlag::kLeftClicks));
        desktop->ClosePopup(list);
        EXPECT_EQ(list->GetParent(), host);
        EXPECT_EQ(list->GetPosition(), (Point{20, 30}));
        EXPECT_EQ(list->GetCache(), nullptr);
        EXPECT_FALSE(popups->HasFlag(RegionFlag::kInput));
        // Handed back a second time (a sub-menu CloseAll already restored): nothing happens.
        desktop->ClosePopup(list);
        EXPECT_EQ(list->GetParent(), host);
        EXPECT_EQ(host->GetChildCount(), 1);
    }

    TEST_F(DesktopFixture, AClickOutsideThePopUpsClosesThemAClickInsideDoesNot)
    {
        Start();
        const OpenedList opened = OpenList();
        Probe* host = opened.host;
        Probe* list = opened.list;
        // This point is expected to lie inside the open list, so a full click and a frame must
        // leave it with the container.
        Move(120, 110);
        Button(true);
        Button(false);
        Frame();
        EXPECT_EQ(list->GetParent(), desktop->GetPopups());
        Move(500, 400);
        Button(true);
        EXPECT_EQ(list->GetParent(), host); // closed at the press
        Button(false);
        Frame();
        EXPECT_FALSE(desktop->GetPopups()->HasFlag(RegionFlag::kInput));
    }

    TEST_F(DesktopFixture, ReleasingEscapeClosesThePopUpsPressingItDoesNot)
    {
        Start();
        const OpenedList opened = OpenList();
        Probe* host = opened.host;
        Probe* list = opened.list;
        // The focus goes to the list so that the key events are sent to a region inside the
        // pop-up.
        desktop->SetKeyFocus(list);
        const uint8_t esc = KeyCodeOf("KC_Esc");
        ASSERT_EQ(esc, 1);
        Key(true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        EXPECT_EQ(list->GetParent(), desktop->GetPopups());
        Key(false, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        EXPECT_EQ(list->GetParent(), host);
    }

    TEST_F(DesktopFixture, APopUpGoesWithTheDialogItCameFrom)
    {
        Start();
        const OpenedList opened = OpenList();
        // The list hangs under the container and not under its dialog when the dialog closes, so
        // destroying the dialog's children would miss it. The count must still fall by two, the
        // host and the list, and the container must forget what it adopted.
        const int alive = Probe::Alive();
        opened.dialog->Close();
        Frame();
        EXPECT_EQ(Probe::Alive(), alive - 2);
        EXPECT_EQ(desktop->GetPopups()->GetAdoptedCount(), 0u);
        EXPECT_EQ(desktop->GetPopups()->GetFirstChild(), nullptr);
        desktop->GetPopups()->CloseAll(); // nothing left to return
    }
}
