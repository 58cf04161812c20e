// The desktop's Interface Kit: commands looked up by label, creating a control at the pointer and dragging it, and
// class names that make nothing.
#include "DesktopSupport.h"

#include "Qov/Interface/DragDrop.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/KernelStandard/BuildPaths.h"

#include <filesystem>

namespace QovTest::UI
{
    namespace
    {
        // The name of the desktop's current state; the tests expect "Normal" at rest and
        // "DragNDrop" while a new control hangs on the pointer.
        std::string StateOf(Desktop* desktop) { return desktop->GetState()->GetName().Text(); }

        TEST_F(DesktopFixture, CommandsAreFoundByTheirLabelsAndExitStopsTheInterfaceTask)
        {
            Start();
            for (const char* label : {"Null", "Debug Console", "FontTest", "ToggleDrawMethod", "Exit", "Button"})
                EXPECT_NE(desktop->GetCommand(PooledString(label)), nullptr) << label;
            // Only labels count: the command texts and other names find nothing.
            for (const char* name : {"DoClose", "DoNull", "DoCreateButton", "exit", "", "Nothing"})
                EXPECT_EQ(desktop->GetCommand(PooledString(name)), nullptr) << name;
            // The same label gives the callback the desktop keeps.
            EXPECT_EQ(desktop->GetCommand(PooledString("Exit")), desktop->GetCommand(PooledString("Exit")));
            // The states find the desktop's commands last.
            EXPECT_EQ(desktop->GetState()->GetCallback(PooledString("Null")), desktop->GetCommand(PooledString("Null")));

            desktop->GetCommand(PooledString("Null"))->Invoke();
            // This test writes no description for the dialog, unlike
            // CreateAnyMakesTheNamedClassOrOnlyCloses, so the command has to end without one.
            desktop->GetCommand(PooledString("Create Any"))->Invoke();
            EXPECT_EQ(desktop->GetCreateAny(), nullptr);
            // The task still asks to be kept after the two commands above, so the kQuit below can
            // only come from Exit.
            EXPECT_EQ(desktop->GetTask()->Update(0.02f), Task::kKeep);
            desktop->GetCommand(PooledString("Exit"))->Invoke();
            EXPECT_EQ(desktop->GetTask()->Update(0.02f), Task::kQuit);
        }

        TEST_F(DesktopFixture, NamesOfNoRegionClassCreateNothing)
        {
            Start();
            // A name of 300 characters has to be turned down just like a short unknown one.
            const std::string longName(300, 'S');
            for (const char* name : {"ViewPort", "Desktop", "Text", "Paragraph", "", longName.c_str(), "InterfaceSystem"})
                EXPECT_EQ(desktop->CreateAndDrag(name), nullptr) << name;
            EXPECT_EQ(desktop->CreateAndDrag(nullptr), nullptr);
            // These labels do have commands, since the result is used without a null check, but
            // invoking them must neither start a drag nor add a region.
            for (const char* label : {"ViewPort", "Text", "EditBase", "Compound", "Paragraph"})
                desktop->GetCommand(PooledString(label))->Invoke();
            EXPECT_EQ(StateOf(desktop), "Normal");
            // First and last being the same region means that the popups are all the top-level
            // list holds.
            EXPECT_EQ(desktop->GetTopLevelList().first, desktop->GetPopups());
            EXPECT_EQ(desktop->GetTopLevelList().last, desktop->GetPopups());
        }

        TEST_F(DesktopFixture, TheButtonCommandMakesAButtonSizedToItsTextAndDragsItFromThePointer)
        {
            const std::string qov = QovTest::BesideProgram("../../../Data/Qov");
            if (!std::filesystem::exists(qov + "/Resources/CtlFill.tga"))
                GTEST_SKIP() << "the interface data is not built";
            Start("", qov);
            // The pointer is placed before the command runs because the new control is centred on
            // it; the checks below measure from (300, 200).
            Move(300, 200);
            desktop->GetCommand(PooledString("Button"))->Invoke();
            ASSERT_EQ(StateOf(desktop), "DragNDrop");
            // A new control is expected at the end of the top-level list, where the popups stand
            // when nothing is being dragged. The button is an EditBox object whose class name
            // reads "Button".
            auto* button = dynamic_cast<EditBox*>(desktop->GetTopLevelList().last);
            ASSERT_NE(button, nullptr);
            EXPECT_STREQ(button->GetClassName().Text(), "Button");
            EXPECT_STREQ(button->GetTextValue().Text(), "Button");
            EXPECT_GT(button->GetWidth(), 0);
            EXPECT_EQ(button->GetSize(), button->GetPreferredSize());
            const Point at = button->GetScreenPosition();
            // Halving an odd width drops half a pixel, so the centre may miss the pointer by one:
            // a width of 61 counts as 30.
            EXPECT_LE(std::abs(at.x + button->GetWidth() / 2 - 300), 1);
            EXPECT_LE(std::abs(at.y + button->GetHeight() / 2 - 200), 1);
            EXPECT_TRUE(button->HasFlag(RegionFlag::kDragged));
            // It follows the pointer, and Escape takes it away again.
            Frame();
            Move(310, 205);
            // The pointer went from (300, 200) to (310, 205), and the control must shift by the
            // same (10, 5), keeping the pointer at the same spot inside it.
            EXPECT_EQ(button->GetScreenPosition(), (Point{at.x + 10, at.y + 5}));
            // The drag is checked only after a frame has run with the key down. Cancelling must
            // also remove the control, which leaves the popups last in the list again.
            Key(true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            Frame();
            EXPECT_EQ(StateOf(desktop), "Normal");
            EXPECT_EQ(desktop->GetTopLevelList().last, desktop->GetPopups());
        }

        // A stand-in for the kit's own dialog, made of the controls this build has: the wiring is what counts.
        const char* const kCreateAny = R"(version 1.00
Node(IDialog)
{
  Name = "CreateAny";
  Node(Group)
  {
    Name = "EditBox";
    Region = 100,100,200,30;
    Node(EditBox) { Name = "Edit"; Region = 0,0,150,20; Text = ""; }
  }
  Node(Button) { Name = "Ok"; Region = 100,140,60,20; Text = "Ok"; }
  Node(Button) { Name = "Cancel"; Region = 180,140,60,20; Text = "Cancel"; }
}
)";

        TEST_F(DesktopFixture, CreateAnyMakesTheNamedClassOrOnlyCloses)
        {
            data.Write("Resources/CkInterfaceCreateAny.dialog.txt", kCreateAny);
            Start();
            CallBackBase* command = desktop->GetCommand(PooledString("Create Any"));
            ASSERT_NE(command, nullptr);
            // Calls the region's click handler directly with a focus chain built for it, so the
            // pointer stays at (300, 200) instead of moving onto the dialog's button.
            auto click = [](Region* region) {
                FocusChain chain;
                chain.Build(region);
                region->OnLeftClick(chain, 0);
            };
            // Check and Radio show that Ok and Enter both create. An empty text, an unknown class
            // and Desktop, which CreateAndDrag refuses, only close the dialog. The last case pairs
            // a valid class with Cancel, so there the button and not the text decides.
            const struct
            {
                const char* text;
                const char* button; // "Ok", "Cancel", or null for Enter in the edit field
                const char* made;   // the class dragged afterwards, or null
            } cases[] = {{"Check", "Ok", "Check"},  {"Radio", nullptr, "Radio"}, {"", "Ok", nullptr},
                         {"Slider9", "Ok", nullptr}, {"Desktop", nullptr, nullptr}, {"Button", "Cancel", nullptr}};
            for (const auto& c : cases)
            {
                // Each round starts with the pointer back at the same place; the desktop is shared
                // by all the cases, so a round must also leave it in the Normal state with just
                // the popups.
                Move(300, 200);
                command->Invoke();
                Dialog* dialog = desktop->GetCreateAny();
                ASSERT_NE(dialog, nullptr) << c.text;
                // Asked again while it is open: the same dialog.
                command->Invoke();
                EXPECT_EQ(desktop->GetCreateAny(), dialog);
                Region* box = dialog->GetChild(PooledString("EditBox"), true);
                // The focus starts on the group named "EditBox", not on the field "Edit" inside
                // it, which is why the Enter branch below moves the focus and begins the edit
                // itself.
                EXPECT_EQ(desktop->GetKeyFocus(), box);
                auto* edit = dynamic_cast<EditBox*>(dialog->GetChild(PooledString("Edit"), true));
                ASSERT_NE(edit, nullptr);
                edit->SetTextValue(PooledString(c.text));
                if (c.button)
                {
                    click(dialog->GetChild(PooledString(c.button), true));
                    // The flag can be read here because no frame has run since the click. The
                    // Enter branch runs one, after which the dialog is released and its pointer
                    // must not be used.
                    EXPECT_TRUE(dialog->HasFlag(RegionFlag::kClosed)) << c.text;
                }
                else
                {
                    desktop->SetKeyFocus(edit);
                    edit->BeginEdit();
                    Key(true, SDLK_RETURN, SDL_SCANCODE_RETURN);
                    Frame();
                    // The key is let go so that it does not count as still held in the next round.
                    Key(false, SDLK_RETURN, SDL_SCANCODE_RETURN);
                }
                // Closed (and, after the frame of the Enter key, released).
                EXPECT_EQ(desktop->GetCreateAny(), nullptr) << c.text;
                Region* last = desktop->GetTopLevelList().last;
                if (c.made)
                {
                    EXPECT_EQ(StateOf(desktop), "DragNDrop") << c.text;
                    ASSERT_NE(last, nullptr);
                    EXPECT_STREQ(last->GetClassName().Text(), c.made);
                    // Ends the drag of the control just made, so that the Normal state expected
                    // below holds for the cases that create as well.
                    Key(true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                    Frame();
                    Key(false, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                }
                EXPECT_EQ(StateOf(desktop), "Normal") << c.text;
                // For the clicked cases that make nothing this is the first frame since the dialog
                // closed, so the list is examined only after it.
                Frame();
                EXPECT_EQ(desktop->GetTopLevelList().last, desktop->GetPopups()) << c.text;
            }
        }
    }
}
