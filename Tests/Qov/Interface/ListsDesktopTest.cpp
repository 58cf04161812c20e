// The controls of lists and windows beside a running desktop: a held spin part stepping on the input clock, F10
// and Tab routed to a window, the desktop's close block, and a tool tip shown and hidden by its timer.
#include "DesktopSupport.h"

#include "Qov/Interface/MessageDialogs.h"
#include "Qov/Interface/Range.h"

namespace QovTest::UI
{
    namespace
    {
        class ListsOnDesktop : public DesktopFixture
        {
        protected:
            void Press(SDL_Keycode sym, SDL_Scancode scan)
            {
                Key(true, sym, scan);
                Frame();
                Key(false, sym, scan);
                Frame();
            }
            // A window of the desktop's making in a new dialog, with three edit boxes in its view.
            Window* WindowWithBoxes(std::vector<EditBox*>& boxes)
            {
                Dialog* dialog = AddDialog();
                auto* window = dynamic_cast<Window*>(desktop->CreateRegion("Window"));
                EXPECT_NE(window, nullptr);
                window->SetPosition(100, 100);
                dialog->AddChild(window);
                for (const char* name : {"E1", "E2", "E3"})
                {
                    auto* box = dynamic_cast<EditBox*>(desktop->CreateRegion("EditBox"));
                    box->SetName(PooledString(name));
                    box->SetRect(Rect{10, 10 + 30 * int32_t(boxes.size()), 100, 20});
                    window->AddChild(box);
                    boxes.push_back(box);
                }
                return window;
            }
        };

        TEST_F(ListsOnDesktop, AHeldSpinPartKeepsStepping)
        {
            Start();
            Dialog* dialog = AddDialog();
            auto* spin = dynamic_cast<Spin*>(desktop->CreateRegion("Spin"));
            ASSERT_NE(spin, nullptr);
            dialog->AddChild(spin);
            spin->SetTotal(100);
            spin->SetDisplayed(1);
            // The "Inc" part is the lower half of a 16 × 32 spin.
            Move(8, 24);
            Button(true);
            Frame();
            EXPECT_EQ(spin->GetInt(), 1);
            Frame(18); // 360 ms: still waiting for the repeat
            EXPECT_EQ(spin->GetInt(), 1);
            Frame(10); // 560 ms: a step every 40 ms after 400
            EXPECT_GE(spin->GetInt(), 4);
            EXPECT_LE(spin->GetInt(), 6);
            Button(false);
            Frame();
            const int32_t released = spin->GetInt();
            Frame(20);
            EXPECT_EQ(spin->GetInt(), released);
        }

        TEST_F(ListsOnDesktop, F10AndTabReachTheWindowThroughTheKeyFocus)
        {
            Start();
            std::vector<EditBox*> boxes;
            Window* window = WindowWithBoxes(boxes);
            Counter closed;
            auto onClose = SharedRef<CallBackBase>::Adopt(new CallCpp<Counter>(&closed, &Counter::Hit));
            window->SetCallback(PooledString("OnClose"), onClose.Get());
            desktop->SetKeyFocus(boxes[0]);
            Press(SDLK_TAB, SDL_SCANCODE_TAB);
            EXPECT_EQ(desktop->GetKeyFocus(), boxes[1]);
            Press(SDLK_TAB, SDL_SCANCODE_TAB);
            Press(SDLK_TAB, SDL_SCANCODE_TAB);
            EXPECT_EQ(desktop->GetKeyFocus(), boxes[2]);

            // Closing is blocked while the desktop says so.
            desktop->SetBlockClose(true);
            Press(SDLK_F10, SDL_SCANCODE_F10);
            EXPECT_FALSE(window->HasFlag(RegionFlag::kClosed));
            EXPECT_EQ(closed.calls, 0);
            desktop->SetBlockClose(false);
            Region* dialog = window->GetParent();
            Press(SDLK_F10, SDL_SCANCODE_F10);
            // Closed, and released by the desktop's update.
            EXPECT_EQ(closed.calls, 1);
            EXPECT_EQ(dialog->GetFirstChild(), nullptr);
        }

        TEST_F(ListsOnDesktop, AToolTipShowsAndHidesEightSecondsLater)
        {
            Start();
            auto* tip = new DialogToolTip();
            auto* aux = new Region();
            aux->SetName(PooledString("Aux"));
            tip->AddChild(aux);
            auto* text = dynamic_cast<Static*>(desktop->CreateRegion("Static"));
            aux->AddChild(text);
            desktop->InsertTopLevel(tip);
            ASSERT_TRUE(tip->BindParts());
            ASSERT_EQ(tip->GetTip(), text);
            desktop->SetTimer(tip, DialogToolTip::kShowDelay);
            Frame(101);
            EXPECT_TRUE(text->HasFlag(RegionFlag::kVisible));
            Frame(398); // 7960 ms later
            EXPECT_TRUE(text->HasFlag(RegionFlag::kVisible));
            Frame(3);
            EXPECT_FALSE(text->HasFlag(RegionFlag::kVisible));
            // Hidden again, the tip waits for the next timer.
            Frame(500);
            EXPECT_FALSE(text->HasFlag(RegionFlag::kVisible));
        }
    }
}
