// Drop-down lists and roll-up windows, made by the desktop as the Interface Kit makes them.
#include "DesktopSupport.h"

#include "Qov/Interface/DropDown.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <string>
#include <vector>

namespace QovTest::UI
{
    namespace
    {
        // Target for the callbacks the tests install: each invocation runs Hit(), so `calls` tells
        // both that a notification came and that it came no more than once. Hit() returns true as
        // the callback's result.
        struct Counter
        {
            int calls = 0;
            bool Hit()
            {
                ++calls;
                return true;
            }
        };

        // Combines the key-down bit and any modifiers with the code that the control name table
        // holds for `name`. KeyEvent("KC_Up", EventBits::kAlt) is therefore Alt+Up going down, and
        // without a second argument it is the bare key.
        EventId KeyEvent(const char* name, uint32_t modifiers = 0)
        {
            return MakeEventId(EventBits::kDown | modifiers, InputControlNames::Get().FindKey(PooledString(name)));
        }

        class DropDownFixture : public DesktopFixture
        {
        protected:
            // A drop-down in a dialog, with `lines` items of 20 pixels in its list.
            DropDown* MakeDropDown(int lines, Dialog** dialogOut = nullptr)
            {
                // Every call adds a dialog of its own, so the cases of one test don't share a
                // parent, and each can close its dialog without touching the next.
                Dialog* dialog = AddDialog();
                auto* drop = dynamic_cast<DropDown*>(desktop->CreateRegion("DropDown"));
                // ASSERT_ macros need a function returning void, so this only records the failure.
                // The null returned below then stops the test at the caller's own ASSERT_NE.
                EXPECT_NE(drop, nullptr);
                if (!drop)
                    return nullptr;
                // The open and close test expects exactly this position again once the list is
                // closed, so the two must be changed together.
                drop->SetPosition(40, 30);
                EXPECT_TRUE(dialog->AddChild(drop));
                for (int i = 0; i < lines; ++i)
                {
                    auto* item = dynamic_cast<Static*>(desktop->CreateRegion("Static"));
                    // The texts run from "Line0" to the last index; the test that chooses item 1
                    // relies on reading "Line1" in the field.
                    item->SetTextValue(PooledString(("Line" + std::to_string(i)).c_str()));
                    item->SetRect(Rect{0, 0, 100, 20});
                    drop->GetList()->AppendItem(item);
                }
                if (dialogOut)
                    *dialogOut = dialog;
                return drop;
            }
        };

        TEST_F(DropDownFixture, ItsPartsAreTheFieldTheToggleAndAHiddenList)
        {
            Start();
            DropDown* drop = MakeDropDown(0);
            // The parts are dereferenced from here on, so a missing region has to end the test
            // instead of being recorded and passed over.
            ASSERT_NE(drop, nullptr);
            ASSERT_TRUE(drop->GetEdit() && drop->GetButton() && drop->GetList());
            EXPECT_EQ(drop->GetMaxHeight(), 100);
            EXPECT_STREQ(drop->GetEdit()->GetName().Text(), "Edit");
            for (Region* part : {static_cast<Region*>(drop->GetEdit()), static_cast<Region*>(drop->GetButton()),
                                 static_cast<Region*>(drop->GetList())})
                EXPECT_TRUE(part->HasFlag(RegionFlag::kInternalPart)) << part->GetName().Text();
            // The text of the drop-down is asked from the outer region here, before anything was
            // set: a new one starts with "DropDown", which is why the typing test empties the
            // field first.
            EXPECT_STREQ(drop->GetText().Text(), "DropDown");
            EXPECT_FALSE(drop->GetList()->HasFlag(RegionFlag::kVisible));
            EXPECT_STREQ(drop->GetDefaultGraphics().Text(), "DefaultDropDown");
            EXPECT_STREQ(drop->GetEdit()->GetDefaultGraphics().Text(), "DefaultDropDownInput");
            EXPECT_STREQ(drop->GetButton()->GetDefaultGraphics().Text(), "DefaultDropDownToggle");
            EXPECT_STREQ(drop->GetList()->GetDefaultGraphics().Text(), "DefaultDropDownList");
            // The toggle is a square at the field's right end; a wider drop-down stretches the field only.
            const Rect button = drop->GetButton()->GetRect();
            // The rectangle was copied before the resize. The checks after it read the button
            // again, since its x moves with the right edge while this copy keeps the old place.
            EXPECT_EQ(button.width, button.height);
            EXPECT_EQ(button.x, drop->GetEdit()->GetWidth());
            drop->Resize(160, drop->GetHeight());
            // The test calls OnResized() itself after Resize(), and only then looks at the parts.
            // At width 160 the button has to end at 160, the field takes 160 minus the button's
            // width, and the list takes the full 160.
            drop->OnResized();
            EXPECT_EQ(drop->GetButton()->GetRect().x + drop->GetButton()->GetWidth(), 160);
            EXPECT_EQ(drop->GetEdit()->GetWidth(), 160 - drop->GetButton()->GetWidth());
            EXPECT_EQ(drop->GetList()->GetWidth(), 160);
        }

        TEST_F(DropDownFixture, TheListOpensAboveTheDialogAtMostMaxHeightHighAndOnlyWithItems)
        {
            Start();
            // Twenty items of 20 pixels make 400, which is cut to the maximum of 100. Two make 40
            // and fit, so the list takes its content's height. No items, or a maximum of 0 even
            // with twenty items, keep it shut.
            const struct
            {
                int lines;
                int32_t maxHeight;
                bool opens;
                int32_t height; // -1: the content's own height
            } cases[] = {{0, 100, false, 0}, {20, 100, true, 100}, {2, 100, true, -1}, {20, 0, false, 0}};
            for (const auto& c : cases)
            {
                Dialog* dialog = nullptr;
                DropDown* drop = MakeDropDown(c.lines, &dialog);
                ASSERT_NE(drop, nullptr);
                drop->SetMaxHeight(c.maxHeight);
                Scroller* list = drop->GetList();
                // The callback is fetched by its name and invoked directly, so the case needs no
                // mouse position and no hit test on the button.
                drop->GetCallback(PooledString("DoToggleDropDown"))->Invoke();
                EXPECT_EQ(drop->IsOpen(), c.opens) << c.lines << " " << c.maxHeight;
                // A refused opening must leave no trace: the list is still a hidden child of the
                // drop-down. The dialog is closed and a frame run before the next case builds its
                // own.
                if (!c.opens)
                {
                    EXPECT_EQ(list->GetParent(), drop);
                    EXPECT_FALSE(list->HasFlag(RegionFlag::kVisible));
                    dialog->Close();
                    Frame();
                    continue;
                }
                // The expected height is computed from the view's size plus the second and fourth
                // indents, less one pixel, so the case with -1 holds whatever indents the list's
                // graphics give it.
                const int32_t content = list->GetView()->GetViewSize().height + list->GetIndent()[1] +
                                        list->GetIndent()[3] - 1;
                EXPECT_EQ(list->GetHeight(), c.height < 0 ? content : c.height) << c.lines;
                EXPECT_EQ(list->GetWidth(), drop->GetWidth());
                EXPECT_EQ(list->GetParent(), desktop->GetPopups());
                // Not only the list but the drop-down itself moves into the pop-up container while
                // open. Code that keeps the dialog as its parent would be wrong during that time.
                EXPECT_EQ(drop->GetParent(), desktop->GetPopups());
                EXPECT_TRUE(list->HasFlag(RegionFlag::kVisible));
                EXPECT_EQ(desktop->GetKeyFocus(), list);
                // The list hangs just below the field, where it was in the dialog.
                EXPECT_EQ(list->GetScreenPosition().y, drop->GetScreenPosition().y + drop->GetEdit()->GetHeight());
                // Alt+Up closes, Alt+Down opens again, toggling closes.
                EXPECT_TRUE(drop->OnKeyDown(KeyEvent("KC_Up", EventBits::kAlt)));
                EXPECT_FALSE(drop->IsOpen());
                EXPECT_EQ(list->GetParent(), drop);
                // Closing has to undo both moves: the list returns to the drop-down, and the
                // drop-down to its dialog at the position it had there. The key focus passes from
                // the list to the drop-down, so that Alt+Down can open it again.
                EXPECT_EQ(drop->GetParent(), dialog);
                EXPECT_EQ(drop->GetPosition(), (Point{40, 30}));
                EXPECT_FALSE(list->HasFlag(RegionFlag::kVisible));
                EXPECT_EQ(desktop->GetKeyFocus(), drop);
                EXPECT_TRUE(drop->OnKeyDown(KeyEvent("KC_Down", EventBits::kAlt)));
                EXPECT_TRUE(drop->IsOpen());
                drop->GetCallback(PooledString("DoToggleDropDown"))->Invoke();
                EXPECT_FALSE(drop->IsOpen());
                // The pop-up container closing everything closes the list too.
                drop->Open();
                // This closes from the container's side, without going through the drop-down's own
                // toggle, and must still give both regions their parents back.
                desktop->GetPopups()->CloseAll();
                EXPECT_FALSE(drop->IsOpen());
                EXPECT_EQ(drop->GetParent(), dialog);
                EXPECT_EQ(list->GetParent(), drop);
                dialog->Close();
                Frame();
            }
        }

        TEST_F(DropDownFixture, ChoosingFillsTheFieldWithoutWritingItsValueAndTellsOnce)
        {
            Start();
            DropDown* drop = MakeDropDown(3);
            ASSERT_NE(drop, nullptr);
            ConfigParser parser;
            const std::string text = "version 1.00\nName = \"Ada\";\n";
            // LoadFromMemory() reports success with 0. A failed parse must stop the test here,
            // because the node looked up next is dereferenced at the end.
            ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size(), "bound.dialog"), 0);
            ConfigNode* bound = parser.GetRoot()->FindChild(PooledString("Name").Handle());
            // The field is bound to a node holding "Ada", so that a write through the binding
            // would show as a changed node.
            drop->GetEdit()->Bind(bound);
            Counter updates;
            auto* callback = new CallCpp<Counter>(&updates, &Counter::Hit);
            drop->SetCallback(PooledString("OnUpdate"), callback);
            // Gives up the test's own reference once the callback is set. The Counter it calls is
            // a local, so it has to be declared before and outlive the invocations made below.
            callback->Release();
            drop->Open();
            ASSERT_TRUE(drop->IsOpen());
            Region* second = drop->GetList()->GetView()->FindItem(1);
            ASSERT_NE(second, nullptr);
            // Selecting in the list's view is all the test does; closing the list, filling the
            // field and the OnUpdate call must follow from it.
            drop->GetList()->GetView()->Select(second, false);
            EXPECT_FALSE(drop->IsOpen());
            EXPECT_EQ(drop->GetEdit()->GetEditText(), "Line1");
            // The caret lands behind the last character: "Line1" has five, so 5.
            EXPECT_EQ(drop->GetEdit()->GetCaret(), 5);
            EXPECT_EQ(updates.calls, 1);
            // The field shows "Line1" while the bound node still reads "Ada": choosing an item
            // changes the shown text and leaves the stored value alone.
            EXPECT_STREQ(bound->ToString().Text(), "Ada");
        }

        TEST_F(DropDownFixture, WhatIsTypedWhileItHasTheKeyFocusReachesItsField)
        {
            Start();
            DropDown* drop = MakeDropDown(2);
            ASSERT_NE(drop, nullptr);
            // Clears the initial text, since the checks below compare the whole content with what
            // was typed.
            drop->GetEdit()->SetTextValue(PooledString(""));
            // The focus is given to the drop-down and not to its edit box. The characters then
            // enter through the desktop, one event each, and must be passed on to the field.
            desktop->SetKeyFocus(drop);
            ASSERT_EQ(desktop->GetKeyFocus(), drop);
            for (const char* c = "Slider"; *c; ++c)
                desktop->OnChar(UICharEvent{KeySelector(0), uint16_t(*c)});
            EXPECT_EQ(drop->GetEdit()->GetEditText(), "Slider");
            EXPECT_STREQ(drop->GetText().Text(), "Slider");
            // Keys other than Alt+Down and Alt+Up are the field's too.
            EXPECT_TRUE(drop->OnKeyDown(KeyEvent("KC_Home")));
            // The field's caret jumping to the start shows that the key was handed on, and the
            // true result above that it counted as handled.
            EXPECT_EQ(drop->GetEdit()->GetCaret(), 0);
        }

        TEST_F(DropDownFixture, ANegativeMaxHeightIsRefusedAndAnEmptyListOpensNothing)
        {
            // A complete description with the drop-down's three named parts, so that the only
            // thing to refuse in it is MaxHeight = -5. The list view holds no items, which the
            // second half of the test needs.
            const char* const description = R"(version 1.00
Node(IDialog)
{
  Name = "Broken";
  Node(DropDown)
  {
    Name = "Choice";
    MaxHeight = -5;
    Region = 10,10,120,16;
    Node(EditBox) { Name = "Edit"; Region = 0,0,104,16; }
    Node(Switch) { Name = "Button"; Region = 104,0,16,16; }
    Node(Scroller) { Name = "List"; Region = 0,16,120,96; Node(ListView) { Name = "ListView"; } }
  }
}
)";
            // The description is stored with a ".txt" ending and opened below as "Broken.dialog",
            // without it.
            data.Write("Resources/Broken.dialog.txt", description);
            Start();
            Dialog* dialog = desktop->OpenDialog("Broken.dialog", false, false);
            ASSERT_NE(dialog, nullptr);
            auto* drop = dynamic_cast<DropDown*>(dialog->GetChild(PooledString("Choice"), true));
            ASSERT_NE(drop, nullptr);
            // The negative height is refused (with a line naming the description and the key): the default stays.
            EXPECT_EQ(drop->GetMaxHeight(), 100);
            // Its list is empty: the toggle does nothing.
            drop->GetCallback(PooledString("DoToggleDropDown"))->Invoke();
            EXPECT_FALSE(drop->IsOpen());
        }

        // ---- RollUp. ----

        class RollUpFixture : public DesktopFixture
        {
        protected:
            // Puts a roll-up window of the given height into a new dialog and returns null, with a
            // recorded failure, if the region can't be made.
            RollUp* MakeRollUp(int32_t height)
            {
                Dialog* dialog = AddDialog();
                auto* window = dynamic_cast<RollUp*>(desktop->CreateRegion("RollUp"));
                EXPECT_NE(window, nullptr);
                if (!window)
                    return nullptr;
                EXPECT_TRUE(dialog->AddChild(window));
                // The title is fixed at 20 pixels because the tests count on it: a rolled-up
                // window keeps the title's height plus 10, hence the 30 in their tables.
                window->GetTitle()->SetRect(Rect{0, 0, window->GetTitle()->GetWidth(), 20});
                window->Resize(window->GetWidth(), height);
                window->SetRect(Rect{window->GetX(), window->GetY(), window->GetWidth(), height});
                window->OnResized();
                return window;
            }
            // The heights of the steps until the timer ends (at most a hundred).
            static std::vector<int32_t> Steps(RollUp* window)
            {
                // Calls OnTimer() directly, so no time passes and the sequence doesn't depend on
                // frame lengths. The height is stored before the result is looked at, so the
                // finishing step is the last element.
                std::vector<int32_t> heights;
                for (int i = 0; i < 100; ++i)
                {
                    const bool done = window->OnTimer();
                    heights.push_back(window->GetHeight());
                    if (done)
                        break;
                }
                return heights;
            }
        };

        TEST_F(RollUpFixture, ItsButtonSitsLeftOfTheCloseButton)
        {
            Start();
            RollUp* window = MakeRollUp(200);
            ASSERT_NE(window, nullptr);
            Qov::UI::Button* roll = window->GetRollUpButton();
            ASSERT_NE(roll, nullptr);
            EXPECT_STREQ(roll->GetName().Text(), "RollUp");
            EXPECT_EQ(roll->GetEditText(), "<");
            const Rect& close = window->GetClose()->GetRect();
            // The expected rectangle is the close button's, shifted left by one close button's
            // width, so both have the same size and touch.
            EXPECT_EQ(roll->GetRect(), (Rect{close.x - close.width, close.y, close.width, close.height}));
            EXPECT_EQ(window->GetTitle()->GetWidth(), window->GetWidth() - close.width);
            EXPECT_EQ(window->GetOldHeight(), 200);
        }

        TEST_F(RollUpFixture, RollsUpToItsTitleInShrinkingStepsAndDownAgain)
        {
            Start();
            // From 200 the steps take off 48, 36, 27, 20, 15, 12 and 9, a little under a quarter
            // each time, and the last one stops at 30 rather than overshoot. A window of height 0
            // grows to 30 instead. A downSteps of 0 means that the number of steps isn't checked.
            const struct
            {
                int32_t height;
                std::vector<int32_t> up;   // the heights rolling up
                int32_t downSteps;         // how many steps rolling down takes back to the old height
            } cases[] = {
                {200, {152, 116, 89, 69, 54, 42, 33, 30}, 0},
                {0, {30}, 1},
                {30, {30}, 1},
            };
            for (const auto& c : cases)
            {
                RollUp* window = MakeRollUp(c.height);
                ASSERT_NE(window, nullptr);
                Counter rolled;
                auto* callback = new CallCpp<Counter>(&rolled, &Counter::Hit);
                window->SetCallback(PooledString("OnRollUp"), callback);
                callback->Release();
                window->GetCallback(PooledString("DoRollUp"))->Invoke();
                // The state, the button's text and the notification change at once, before the
                // first timer step. The view stays visible during the animation and is hidden only
                // when the steps have ended.
                EXPECT_TRUE(window->IsRolledUp());
                EXPECT_EQ(window->GetRollUpButton()->GetEditText(), ">");
                EXPECT_EQ(rolled.calls, 1);
                EXPECT_TRUE(window->GetView()->HasFlag(RegionFlag::kVisible));
                EXPECT_EQ(Steps(window), c.up) << c.height;
                EXPECT_FALSE(window->GetView()->HasFlag(RegionFlag::kVisible)) << c.height;
                // While rolled up a resize keeps the title's height + 10.
                Rect asked{0, 0, 300, 400};
                // ClampResize() corrects the rectangle in place: the 400 asked for comes back as
                // 30.
                window->ClampResize(asked, Edge::kBottom);
                EXPECT_EQ(asked.height, 30);
                window->GetCallback(PooledString("DoRollUp"))->Invoke();
                EXPECT_FALSE(window->IsRolledUp());
                EXPECT_EQ(window->GetRollUpButton()->GetEditText(), "<");
                // On the way down the order is reversed: the view must be visible before the first
                // step, as the window starts growing over it.
                EXPECT_TRUE(window->GetView()->HasFlag(RegionFlag::kVisible));
                const std::vector<int32_t> down = Steps(window);
                ASSERT_FALSE(down.empty());
                EXPECT_EQ(down.back(), c.height);
                if (c.downSteps)
                {
                    EXPECT_EQ(int(down.size()), c.downSteps);
                }
                // OnRollUp is called for either direction, so one round trip counts two.
                EXPECT_EQ(rolled.calls, 2);
            }
        }

        TEST_F(RollUpFixture, TheOldFrameAndHeightAndTheMaximumListHeightAreAlwaysWritten)
        {
            Start();
            RollUp* window = MakeRollUp(200);
            // This drop-down is never added to a dialog, so the test itself has to release it at
            // the end.
            DropDown* drop = dynamic_cast<DropDown*>(desktop->CreateRegion("DropDown"));
            ASSERT_TRUE(window && drop);
            ConfigParser parser;
            // One text holds the keys of both regions, and both load from the same root. The old
            // height of 150 differs from the window's 200, so the saved value can only be the
            // loaded one.
            const std::string text = "version 1.00\nOldFrame = 1,2,3,4;\nOldHeight = 150;\nMaxHeight = 40;\n";
            ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size(), "keys.dialog"), 0);
            RegionList scratch;
            window->LoadFromItem(*parser.GetRoot(), scratch);
            drop->LoadFromItem(*parser.GetRoot(), scratch);
            EXPECT_EQ(drop->GetMaxHeight(), 40);
            ConfigNode savedWindow, savedDrop;
            window->SaveToItem(savedWindow, true);
            drop->SaveToItem(savedDrop, true);
            int32_t frame[4] = {0, 0, 0, 0};
            // GetInt4() fills the plain array; wrapping it in vectors lets one comparison cover
            // all four numbers.
            savedWindow.FindChild(PooledString("OldFrame").Handle())->GetInt4(frame);
            EXPECT_EQ(std::vector<int32_t>(frame, frame + 4), (std::vector<int32_t>{1, 2, 3, 4}));
            EXPECT_EQ(savedWindow.FindChild(PooledString("OldHeight").Handle())->ToInt(), 150);
            EXPECT_EQ(savedDrop.FindChild(PooledString("MaxHeight").Handle())->ToInt(), 40);
            desktop->ReleaseTree(drop);
        }

        TEST_F(RollUpFixture, ASecondPressDuringTheAnimationTurnsItRound)
        {
            Start();
            RollUp* window = MakeRollUp(200);
            ASSERT_NE(window, nullptr);
            window->GetCallback(PooledString("DoRollUp"))->Invoke();
            // Two steps of 33 ms go by in four frames of 20 ms.
            Frame(4);
            // 116 is the second height in the table for a window of 200. Four frames make 80 ms,
            // which covers the steps at 33 and 66 ms but not the one at 99.
            EXPECT_EQ(window->GetHeight(), 116);
            window->GetCallback(PooledString("DoRollUp"))->Invoke();
            EXPECT_FALSE(window->IsRolledUp());
            // These two frames bring the time to 120 ms, so only the step at 99 ms falls due. It
            // starts from the 116 reached so far and not from the rolled-up height, giving 138.
            Frame(2);
            EXPECT_EQ(window->GetHeight(), 138);
            Frame(40);
            EXPECT_EQ(window->GetHeight(), 200);
            EXPECT_TRUE(window->GetView()->HasFlag(RegionFlag::kVisible));
            // Done: no timer is left for it.
            for (const Timer::RegionEvent* e = desktop->GetTimer().First(); e; e = e->next)
                EXPECT_NE(e->region, window);
        }
    }
}
