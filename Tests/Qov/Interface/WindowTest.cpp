// Windows: the layout of their parts, moving and resizing with the Fixed and Resizeable settings, the minimum
// size, snapping to other windows, closing by F10 and the walks of the Tab key; what a description's binding logs.
#include "ControlFixture.h"
#include "LogTap.h"

#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/Window.h"
#include "Qov/KernelStandard/Run/Log.h"

namespace QovTest::UI
{
    namespace
    {
        // Drives Window objects through the control fixture and checks the rectangles, flags,
        // events and log lines that result. A window is made as a root held in owned, and may then
        // be handed to a listed dialog when a test needs neighbours, a parent to centre in or a
        // Tab order. A drag takes two steps in a fixed order: BeginTracking names the edges that
        // move, then Motion delivers the displacement. The later tests get their windows from
        // description text or a saved node instead, and so cover loading and binding.
        class Windows : public ControlFixture
        {
        protected:
            // A window bound as the desktop makes one, with a title 16 pixels high.
            Window* MakeWindow(const char* name, Rect rect)
            {
                auto* window = Create<Window>(name, rect);
                // The view starts where the title ends, so the title gets its height before
                // LayOutView runs; the tests count on a view top of 16.
                window->GetTitle()->SetRect(Rect{0, 0, window->GetTitle()->GetWidth(), 16});
                window->LayOutView();
                return window;
            }
            // A window inside a dialog listed among the top-level regions.
            Window* WindowInDialog(Dialog* dialog, const char* name, Rect rect)
            {
                Window* window = MakeWindow(name, rect);
                // Once the window is a child it goes with the dialog's tree, so it must not stay
                // listed as a root to release. The window has to be in owned at this point,
                // because erasing the end iterator is undefined.
                owned.erase(std::find(owned.begin(), owned.end(), window));
                dialog->AddChild(window);
                return window;
            }
            Dialog* ListedDialog()
            {
                auto* dialog = MakeRoot<Dialog>("D");
                // The centring check in the snapping test depends on this size: its 512 and 384
                // are half of 1024 and 768.
                dialog->SetRect(Rect{0, 0, 1024, 768});
                dialog->AddToTopLevel();
                return dialog;
            }
            // The motion is a displacement, not a position: (40, 30) takes a window at 100, 100 to
            // 140, 130. BeginTracking must have been called first, since it decides which edges
            // the motion applies to.
            static void Motion(Window* window, Point motion)
            {
                FocusChain chain = ChainOf(window);
                window->OnDragMotion(chain, 0, motion);
            }
        };

        TEST_F(Windows, PartsAreLaidOutBelowTheTitle)
        {
            Window* window = MakeWindow("W", Rect{0, 0, 300, 200});
            EXPECT_EQ(window->GetMinSize(), (Size{40, 40}));
            // One pixel stays free at the left, right and bottom: the width is 300 - 2 = 298 and
            // the height 200 - 16 - 1 = 183.
            EXPECT_EQ(window->GetView()->GetRect(), (Rect{1, 16, 298, 183}));
            EXPECT_EQ(window->GetClose()->GetX() + window->GetClose()->GetWidth(), 300);
            EXPECT_TRUE(window->GetView()->GetView()->GetListFlags() & ListView::kNoScrolling);
            EXPECT_EQ(window->GetDefaultGraphics(), PooledString("DefaultWindow"));
            EXPECT_EQ(window->GetTitle()->GetDefaultGraphics(), PooledString("DefaultWindowCaption"));
            // Without its caption the view fills the window.
            window->ShowCaption(false);
            EXPECT_FALSE(window->GetClose()->HasFlag(RegionFlag::kVisible));
            EXPECT_EQ(window->GetView()->GetRect(), (Rect{0, 0, 300, 200}));
            // The view follows a resize.
            window->ShowCaption(true);
            window->SetSize(Size{400, 300});
            // The same margins at the new size: 400 - 2 = 398 and 300 - 16 - 1 = 283.
            EXPECT_EQ(window->GetView()->GetRect(), (Rect{1, 16, 398, 283}));
        }

        TEST_F(Windows, MovesAndResizesFollowTheSettings)
        {
            struct Case
            {
                bool fixed, resizeable;
                int edge;
                Point motion;
                Rect result;
            };
            // Edge 0 moves the whole window, which kFixed forbids; other edges resize it, which
            // needs kResizeable. When the top left corner is dragged, the opposite corner stays at
            // 400, 300, so stopping at 40 x 40 puts the origin at 360, 260 and not at the dragged
            // 500, 500.
            const Case cases[] = {
                {false, true, 0, {40, 30}, {140, 130, 300, 200}},
                {true, true, 0, {40, 30}, {100, 100, 300, 200}},
                {false, true, Edge::kBottomRight, {-20, 10}, {100, 100, 280, 210}},
                {false, false, Edge::kBottomRight, {-20, 10}, {100, 100, 300, 200}},
                // Never below the minimum size.
                {false, true, Edge::kBottomRight, {-400, -400}, {100, 100, 40, 40}},
                {false, true, Edge::kTopLeft, {400, 400}, {360, 260, 40, 40}},
            };
            for (const Case& c : cases)
            {
                Window* window = MakeWindow("W", Rect{100, 100, 300, 200});
                window->SetSetting(Window::kFixed, c.fixed);
                window->SetSetting(Window::kResizeable, c.resizeable);
                window->BeginTracking(c.edge);
                Motion(window, c.motion);
                EXPECT_EQ(window->GetRect(), c.result) << c.edge << " fixed " << c.fixed;
                FocusChain chain = ChainOf(window);
                // Releasing the button must end the drag in every case, also where the settings
                // kept the window from changing.
                window->OnLeftUp(chain, 0, true);
                EXPECT_FALSE(window->HasFlag(RegionFlag::kWantsDragMotion));
            }
        }

        TEST_F(Windows, MovedEdgesSnapWithinNinePixels)
        {
            Dialog* dialog = ListedDialog();
            // The other window's right edge is at x 299.
            WindowInDialog(dialog, "Other", Rect{100, 100, 200, 200});
            // The last column of the other window is 100 + 200 - 1 = 299. A gap of 9 drops the
            // window at x 308 and one of -9 at x 290, and both are pulled to 299; a gap of 10
            // leaves it at 309. The two windows overlap vertically.
            for (int gap : {9, 10, -9})
            {
                Window* window = WindowInDialog(dialog, "W", Rect{500, 150, 100, 100});
                window->SetSetting2(Window::kSnap, true);
                // Binding keeps "Snap".
                window->BindParts();
                window->BeginTracking(0);
                Motion(window, Point{299 + gap - 500, 0});
                EXPECT_EQ(window->GetX(), std::abs(gap) < 10 ? 299 : 299 + gap) << gap;
                // Snapping a move shifts the window as a whole; neither side may be stretched to
                // reach the neighbour.
                EXPECT_EQ(window->GetSize(), (Size{100, 100}));
                // The window was taken out of owned, so the test releases it itself. Left in the
                // dialog, it would be one more neighbour for the window of the next pass to snap
                // to.
                window->Unlink();
                ReleaseTree(window);
            }
            // Resizing snaps the moved edge.
            Window* window = WindowInDialog(dialog, "W", Rect{500, 150, 100, 100});
            window->SetSetting2(Window::kSnap, true);
            window->BeginTracking(Edge::kLeft);
            // The left edge lands at 500 - 195 = 305, six pixels from 299, and snaps there. The
            // right side stays at 600, which makes the width 600 - 299 = 301.
            Motion(window, Point{-195, 0});
            EXPECT_EQ(window->GetRect(), (Rect{299, 150, 301, 100}));
            // Binding uses up "Center".
            window->SetSetting2(Window::kCenter, true);
            window->BindParts();
            // Comparing the whole value shows both that the centring bit is gone and that kSnap
            // has survived another binding.
            EXPECT_EQ(window->GetSettings2(), Window::kSnap);
            // The window is now 301 x 100, and half of 301 rounds down to 150.
            EXPECT_EQ(window->GetPosition(), (Point{512 - 150, 384 - 50}));
        }

        TEST_F(Windows, F10ClosesOnceAndTellsOnClose)
        {
            Window* window = MakeWindow("W", Rect{0, 0, 300, 200});
            Record(window, "OnClose");
            const EventId f10 = KeyDown("KC_F10");
            EXPECT_TRUE(window->InvokeBinding(f10));
            EXPECT_TRUE(window->HasFlag(RegionFlag::kClosed));
            // The window is closed by now, so neither a second F10 nor the command may record
            // another OnClose. The answer of this call is left unchecked; the event list decides.
            window->InvokeBinding(f10);
            Command(window, "DoClose");
            EXPECT_EQ(Events(), (std::vector<std::string>{"W OnClose"}));
        }

        TEST_F(Windows, TabWalksDoNotWrapAtTheWindow)
        {
            Dialog* dialog = ListedDialog();
            Window* window = WindowInDialog(dialog, "W", Rect{0, 0, 300, 200});
            std::vector<EditBox*> boxes;
            for (const char* name : {"E1", "E2", "E3"})
            {
                // The boxes share one rectangle, so position cannot settle the walk; the order
                // expected below is the order in which they were added.
                auto* box = Make<EditBox>(name, Rect{10, 30, 100, 20});
                window->AddChild(box);
                boxes.push_back(box);
            }
            // The walks below mean nothing if edit boxes are not tab stops, so the test ends here
            // in that case.
            ASSERT_TRUE(boxes[0]->HasFlag(RegionFlag::kTabStop));
            EXPECT_EQ(Window::NextTabStop(boxes[0]), boxes[1]);
            // The two directions differ at the ends: forward from the last box gives null, while
            // backward from the first gives the last box.
            EXPECT_EQ(Window::NextTabStop(boxes[2]), nullptr);
            EXPECT_EQ(Window::PreviousTabStop(boxes[0]), boxes[2]);
            EXPECT_EQ(Window::PreviousTabStop(boxes[1]), boxes[0]);
            // Hidden boxes are passed over.
            boxes[1]->SetFlag(RegionFlag::kVisible, false);
            EXPECT_EQ(Window::NextTabStop(boxes[0]), boxes[2]);
        }

        TEST_F(Windows, DescriptionsWithoutPartsOrWithBadSizesLoad)
        {
            Description description("Node(Window)\n{\n  Name = \"Bare\";\n  Region = 0,0,300,200;\n"
                                    "  MinSize = -4,99999999;\n  Caption = 0;\n}\n");
            Region* tree = LoadRegionTree(description.Find("Node"), false, "test.dialog");
            ASSERT_NE(tree, nullptr);
            // Handed over before the next assertion, because a failing ASSERT leaves the test at
            // once and the tree would not be released.
            owned.push_back(tree);
            auto* window = dynamic_cast<Window*>(tree);
            ASSERT_NE(window, nullptr);
            // Both bad numbers become 1: the oversized one is not cut to some upper limit but
            // treated like the negative one.
            EXPECT_EQ(window->GetMinSize(), (Size{1, 1}));
            EXPECT_FALSE(window->GetSettings() & Window::kCaption);
            window->Refresh();
            EXPECT_EQ(window->GetView(), nullptr);
            window->BeginTracking(Edge::kBottomRight);
            Motion(window, Point{-400, -400});
            // 300 - 400 and 200 - 400 are both negative, so the size stops at the minimum of 1 x
            // 1, without a view or title to lay out.
            EXPECT_EQ(window->GetSize(), (Size{1, 1}));
            // No expectation follows: the close has only to get through without the parts that a
            // full window has.
            Command(window, "DoClose");
        }

        TEST_F(Windows, SavedWindowsLoadBackAndBind)
        {
            Window* window = MakeWindow("W", Rect{10, 20, 300, 200});
            window->SetSetting(Window::kFixed, true);
            window->SetSetting2(Window::kSnap, true);
            Description out("");
            ConfigNode* item = out.parser.GetRoot()->AddChild(PooledString("Node").Handle());
            // The class name is put on the node before SaveToItem adds the window's own data; the
            // cast after loading checks that a Window comes back.
            item->SetString(PooledString("Window").Handle());
            ASSERT_TRUE(window->SaveToItem(*item, true));
            Region* tree = LoadRegionTree(*item, false, "test.dialog");
            ASSERT_NE(tree, nullptr);
            owned.push_back(tree);
            auto* copy = dynamic_cast<Window*>(tree);
            ASSERT_NE(copy, nullptr);
            copy->Refresh();
            ASSERT_NE(copy->GetView(), nullptr);
            ASSERT_NE(copy->GetClose(), nullptr);
            EXPECT_TRUE(copy->GetSettings() & Window::kFixed);
            EXPECT_TRUE(copy->GetSettings2() & Window::kSnap);
            EXPECT_EQ(copy->GetMinSize(), (Size{40, 40}));
            Record(copy, "OnClose");
            FocusChain chain = ChainOf(copy->GetClose());
            // The click goes to the button, yet the event expected is the window's, so the loaded
            // button must be bound to its window again. The recorded "W" also shows that the name
            // was saved.
            copy->GetClose()->OnLeftClick(chain, 0);
            EXPECT_EQ(Events(), (std::vector<std::string>{"W OnClose"}));
        }

        TEST_F(Windows, BindingLogsOnlyARequiredPartThatIsMissingOrAStateNoGraphicHas)
        {
            // The game's pages are windows without a title, close button or view, its load test has sliders
            // without step buttons, and its editor names disabled pictures "Base,disabled": none of that is a
            // fault. A spin cannot step without its buttons, and "bogus" is no state.
            const struct
            {
                const char* node;
                // Text that the log must contain, or null where no line may mention "Dialog
                // description".
                const char* logged;
            } cases[] = {
                {"Node(Window) { Name = \"Page\"; Region = 0,0,300,200; }", nullptr},
                {"Node(Slider) { Name = \"Speed\"; Region = 0,0,80,16; }", nullptr},
                {"Node(Static) { Name = \"Cost\"; Disabled = \"Interface/StaticL,disabled.icon\"; }", nullptr},
                {"Node(Spin) { Name = \"Count\"; Region = 0,0,16,32; }", "Spin Count has no part Dec"},
                {"Node(Static) { Name = \"Odd\"; Disabled = \"Interface/StaticL,bogus.icon\"; }",
                 "key Disabled names an unknown state"},
            };
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.node);
                Description description(c.node);
                // A new tap for each case, set up after the text is parsed, so it holds what
                // loading and binding log and nothing from the case before.
                QovTest::LogTap log;
                Region* tree = LoadRegionTree(description.Find("Node"), false, "test.dialog");
                ASSERT_NE(tree, nullptr);
                owned.push_back(tree);
                tree->BindPartsRecursive();
                if (c.logged)
                    EXPECT_TRUE(log.Names({c.logged})) << log.Text();
                else
                    EXPECT_FALSE(log.Names({"Dialog description"})) << log.Text();
            }
        }
    }
}
