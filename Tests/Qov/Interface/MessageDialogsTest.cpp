// The standard message dialogs: the message window's layout and buttons, its answers by click and by key, the
// query closing on its timer and the tool tip shown and hidden by its timer.
#include "ControlFixture.h"

#include "Qov/Interface/MessageDialogs.h"

namespace QovTest::UI
{
    namespace
    {
        // A message dialog: a window whose view holds "Message", "Yes", "No" and "Cancel".
        class Messages : public ControlFixture
        {
        protected:
            // Builds the dialog by hand and binds it last, so a test gets a box that can take
            // messages, keys and clicks at once. The 1024x768 dialog, the 300x120 window and the
            // 64x24 buttons are the inputs of the sums checked in the layout test.
            DialogMessage* MakeMessage()
            {
                auto* dialog = MakeRoot<DialogMessage>("Box");
                dialog->SetRect(Rect{0, 0, 1024, 768});
                auto* window = Create<Window>("Window", Rect{0, 0, 300, 120});
                // The window is listed in owned by now, and the dialog is about to take it as a
                // child, so its entry is removed to leave it with one holder. It has to be in the
                // list, since erase must not be given the end iterator.
                owned.erase(std::find(owned.begin(), owned.end(), window));
                // The title's rectangle is set before LayOutView places the view, whose size of
                // 298x103 enters the layout test's sums.
                window->GetTitle()->SetRect(Rect{0, 0, 284, 16});
                window->LayOutView();
                dialog->AddChild(window);
                auto* message = Make<Static>("Message", Rect{8, 8, 282, 16});
                window->GetView()->AdoptChild(message);
                // The three buttons start on the same spot, because laying out the message gives
                // them their places; their size is what counts here.
                for (const char* name : {"Yes", "No", "Cancel"})
                {
                    auto* button = Make<Button>(name, Rect{0, 60, 64, 24});
                    button->SetTextQuiet(PooledString(name));
                    window->GetView()->AdoptChild(button);
                }
                // Binding looks for the parts by name, so it follows the last AdoptChild. EXPECT
                // is used because a fatal ASSERT returns without a value, which a function
                // returning a pointer cannot do.
                EXPECT_TRUE(dialog->BindParts());
                return dialog;
            }
            // Works for regions that are also a Value, such as the static and the buttons. An
            // empty pooled string gives an empty std::string without a call to Text().
            static std::string TextOf(Region* region)
            {
                const PooledString text = dynamic_cast<Value*>(region)->GetTextValue();
                return text.IsEmpty() ? std::string() : text.Text();
            }
        };

        TEST_F(Messages, AShortTextIsLaidOutTwoHundredWide)
        {
            DialogMessage* box = MakeMessage();
            Window* window = box->GetWindow();
            ASSERT_NE(window, nullptr);
            // Without fonts the text measures nothing: the width is raised to 200, as for a 50-pixel text.
            box->SetMessage("Hello");
            // 200 + the frame around the view (300 + 1 - 298) + 16; 0 + Cancel + the frame (120 + 16 - 103) + 24.
            EXPECT_EQ(window->GetSize(), (Size{219, 0 + 24 + 33 + 24}));
            // The window is centred in the dialog with halves rounded down: 1024 / 2 - 219 / 2 =
            // 512 - 109 and 768 / 2 - 81 / 2 = 384 - 40.
            EXPECT_EQ(window->GetPosition(), (Point{512 - 109, 384 - 40}));
            const Size view = window->GetView()->GetSize();
            Region* cancel = box->GetPart("Cancel");
            // Cancel keeps its 64x24 size and sits 8 pixels from the right and bottom edges of the
            // resized view; the other buttons are placed from it.
            EXPECT_EQ(cancel->GetPosition(), (Point{view.width - 64 - 8, view.height - 24 - 8}));
            // One step to the left is a button's 64 pixels plus a gap of 4, so No is 68 and Yes
            // 136 away from Cancel.
            EXPECT_EQ(box->GetPart("No")->GetX(), cancel->GetX() - 68);
            EXPECT_EQ(box->GetPart("Yes")->GetX(), cancel->GetX() - 136);
            EXPECT_EQ(box->GetPart("Message")->GetRect(), (Rect{8, 8, view.width - 16, 16}));
            EXPECT_EQ(TextOf(box->GetPart("Message")), "Hello");
            // Arrange takes the text size directly, which tests a wide text without any font: 300
            // + 3 + 16 = 319, above the minimum of 200.
            box->Arrange(300, 40);
            EXPECT_EQ(window->GetSize(), (Size{319, 40 + 24 + 33 + 24}));
        }

        TEST_F(Messages, OkOnlyOnceAndYesKeysStillAnswer)
        {
            DialogMessage* box = MakeMessage();
            box->SetMessage("Hello");
            Region* cancel = box->GetPart("Cancel");
            // The second round proves that MakeOkOnly can be repeated. Yes must land in No's old
            // place, 68 left of Cancel, both times, and not move on by another step.
            for (int n = 0; n < 2; ++n)
            {
                box->MakeOkOnly();
                EXPECT_FALSE(box->GetPart("No")->HasFlag(RegionFlag::kVisible));
                EXPECT_EQ(TextOf(box->GetPart("Yes")), "Ok");
                EXPECT_EQ(box->GetPart("Yes")->GetX(), cancel->GetX() - 64 - 4);
            }
            // OnYes is left out on purpose: once the box is Ok-only, the Y key has to arrive as
            // OnOk.
            for (const char* event : {"OnOk", "OnNo", "OnCancel"})
                Record(box, event);
            // "OnClose" is not what an answer tells.
            Record(box, "OnClose");
            EXPECT_TRUE(box->InvokeBinding(KeyDown("KC_Y")));
            EXPECT_TRUE(box->HasFlag(RegionFlag::kClosed));
            EXPECT_EQ(Events(), (std::vector<std::string>{"Box OnOk"}));
            // Closing by an answer sets kClosed but leaves kInput on the dialog.
            EXPECT_TRUE(box->HasFlag(RegionFlag::kInput));
        }

        TEST_F(Messages, EachKeyAndButtonGivesItsAnswer)
        {
            // Exactly one of key and button is set in each case; the null one selects the path
            // taken in the loop.
            struct Case
            {
                const char* key;
                const char* button;
                const char* answer;
            };
            const Case cases[] = {
                {"KC_Esc", nullptr, "Box OnCancel"}, {"KC_C", nullptr, "Box OnCancel"},
                {"KC_N", nullptr, "Box OnNo"},       {"KC_Space", nullptr, "Box OnYes"},
                {"KC_Enter", nullptr, "Box OnYes"},  {nullptr, "No", "Box OnNo"},
                {nullptr, "Cancel", "Box OnCancel"}, {nullptr, "Yes", "Box OnYes"},
            };
            for (const Case& c : cases)
            {
                // The event list is shared by all cases and would otherwise still hold the
                // previous answer. A new dialog is made each time because an answer closes the one
                // it was given to.
                Events().clear();
                DialogMessage* box = MakeMessage();
                for (const char* event : {"OnYes", "OnNo", "OnCancel"})
                    Record(box, event);
                if (c.key)
                    box->InvokeBinding(KeyDown(c.key));
                else
                {
                    // Calls the button's click handler directly with the chain made for that
                    // button, so no mouse position or hit test is involved.
                    FocusChain chain = ChainOf(box->GetPart(c.button));
                    box->GetPart(c.button)->OnLeftClick(chain, 0);
                }
                // Comparing the whole list makes a missing, wrong or second answer fail; the key
                // or button name is printed to tell the cases apart.
                EXPECT_EQ(Events(), (std::vector<std::string>{c.answer})) << (c.key ? c.key : c.button);
            }
        }

        TEST_F(Messages, QueriesNeedTheirPartsAndCloseOnTheirTimer)
        {
            // With no window and no controls the binding has to fail.
            auto* bare = MakeRoot<DialogQuery>("Bare");
            EXPECT_FALSE(bare->BindParts());

            auto* query = MakeRoot<DialogQuery>("Query");
            auto* window = Create<Window>("Window", Rect{0, 0, 200, 100});
            owned.erase(std::find(owned.begin(), owned.end(), window));
            query->AddChild(window);
            window->GetView()->AdoptChild(Make<Static>("Message", Rect{0, 0, 100, 16}));
            window->GetView()->AdoptChild(Make<Button>("Ok", Rect{0, 20, 40, 16}));
            ASSERT_TRUE(query->BindParts());
            Record(query, "OnClose");
            // The handler is called directly, so nothing waits for real time to pass.
            EXPECT_TRUE(query->OnTimer());
            EXPECT_TRUE(query->HasFlag(RegionFlag::kClosed));
            EXPECT_EQ(Events(), (std::vector<std::string>{"Query OnClose"}));
        }

        TEST_F(Messages, ToolTipsTakeTheirTipFromAux)
        {
            auto* tip = MakeRoot<DialogToolTip>("Tip");
            auto* aux = Make<TestPanel>("Aux", Rect{0, 0, 100, 100});
            tip->AddChild(aux);
            auto* text = Make<Static>("Text", Rect{0, 0, 80, 16});
            aux->AddChild(text);
            ASSERT_TRUE(tip->BindParts());
            EXPECT_EQ(tip->GetTip(), text);
            // Binding moves the text out of Aux and makes it a direct child of the tool tip.
            EXPECT_EQ(text->GetParent(), tip);
            EXPECT_FALSE(text->HasFlag(RegionFlag::kVisible | RegionFlag::kInput));
            EXPECT_EQ(tip->GetDialogDepth(), DialogToolTip::kDepth);
            EXPECT_FALSE(tip->HasFlag(RegionFlag::kInput));
            // The same handler serves both steps: the first call shows the hidden tip, the second
            // hides it again.
            EXPECT_TRUE(tip->OnTimer());
            EXPECT_TRUE(text->HasFlag(RegionFlag::kVisible));
            EXPECT_TRUE(tip->OnTimer());
            EXPECT_FALSE(text->HasFlag(RegionFlag::kVisible));

            // Without a tip control the timer just ends.
            auto* empty = MakeRoot<DialogToolTip>("Empty");
            // Unlike the query, a tool tip binds successfully without its parts, so GetTip may be
            // null afterwards.
            ASSERT_TRUE(empty->BindParts());
            EXPECT_EQ(empty->GetTip(), nullptr);
            EXPECT_TRUE(empty->OnTimer());
        }
    }
}
