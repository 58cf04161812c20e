// Drag and drop on a running desktop: the drag state's targets, drops and cancels, the controls' opacity and
// caches while they travel, and controls dropped on dialogs in design.
#include "DesktopSupport.h"

#include "Qov/Interface/Auxiliary.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/DragDrop.h"
#include "Qov/Interface/Group.h"
#include "Qov/Interface/Menu.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/SelectionBox.h"
#include "Qov/Interface/Window.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <memory>

namespace QovTest::UI
{
    namespace
    {
        class DragFixture : public DesktopFixture
        {
        protected:
            // The state is found by its registered name, and the result is null if there is none
            // or if it has another type. The first test asserts it once before using it.
            DragNDropState* Drag() { return dynamic_cast<DragNDropState*>(desktop->FindState(PooledString("DragNDrop"))); }
            std::string StateName() { return desktop->GetState() ? desktop->GetState()->GetName().Text() : "none"; }
            // With a null parent the control goes to the desktop's top-level list, which the tests
            // use for controls that belong to no dialog.
            Region* Control(Region* parent, const char* className, Rect rect)
            {
                Region* control = desktop->CreateRegion(className);
                EXPECT_NE(control, nullptr);
                control->SetRect(rect);
                EXPECT_TRUE(parent ? parent->AddChild(control) : control->AddToTopLevel());
                return control;
            }
            Group* NewGroup(Region* parent, Rect rect)
            {
                auto* group = dynamic_cast<Group*>(Control(parent, "Group", rect));
                // The flag is set by hand so that the group can be chosen as a target outside
                // design mode as well.
                group->SetFlag(RegionFlag::kDropTarget, true);
                return group;
            }
            // Press and release each get a frame of their own, so the desktop handles them as
            // separate steps.
            void LeftClick()
            {
                Button(true);
                Frame();
                Button(false);
                Frame();
            }
            void RightClick()
            {
                Button(true, SDL_BUTTON_RIGHT);
                Frame();
                Button(false, SDL_BUTTON_RIGHT);
                Frame();
            }
            // The value is the fade the cache is heading for, not the one it shows now, so tests
            // need not wait for it. -1 stands for no cache and cannot be mistaken for the 0.5 and
            // 1.0 they expect.
            static float Fade(Region* r) { return r->GetCache() ? r->GetCache()->GetFadeTarget() : -1.0f; }
            // A dialog that takes dropped controls, as design mode makes it.
            Dialog* DesignDialog()
            {
                Dialog* dialog = AddDialog(2000, "Design");
                dialog->SetDialogFlag(Dialog::kDesign, true);
                dialog->SetFlag(RegionFlag::kPopup, true);
                dialog->SetFlag(RegionFlag::kDropTarget, true);
                return dialog;
            }
        };

        TEST_F(DragFixture, DraggedControlsAreHalfSeenAndKeepTheCacheTheyHad)
        {
            Start();
            ASSERT_NE(Drag(), nullptr);
            // The drag needs a cache for the fading. The two passes tell a cache made for the
            // drag, which must go afterwards, from one the control already had, which must stay
            // and return to full opacity.
            for (bool hadCache : {false, true})
            {
                Dialog* dialog = AddDialog();
                Group* group = NewGroup(dialog, Rect{300, 100, 200, 200});
                Region* button = Control(dialog, "Button", Rect{10, 10, 40, 20});
                if (hadCache)
                    button->CreateCache();
                // The pointer grips the button 10 pixels in from its corner both ways. That
                // distance is kept: with the pointer at (320, 130) the button stands at (310,
                // 120).
                Move(20, 20);
                Drag()->StartDrag(button, false);
                ASSERT_EQ(StateName(), "DragNDrop");
                EXPECT_TRUE(button->HasFlag(RegionFlag::kDragged));
                EXPECT_FLOAT_EQ(Fade(button), 0.5f);
                // The click of the press that started the drag, in the same frame: no drop.
                Drag()->OnLeftClick();
                EXPECT_EQ(StateName(), "DragNDrop");
                // This frame separates the start of the drag from the click that drops; a click in
                // the starting frame is ignored, as checked above.
                Frame();
                Move(320, 130);
                EXPECT_EQ(Drag()->GetTarget(), group);
                EXPECT_EQ(button->GetScreenPosition(), (Point{310, 120}));
                LeftClick();
                EXPECT_EQ(StateName(), "Normal");
                EXPECT_EQ(button->GetParent(), group);
                // The parent has changed but the place on the screen has not, so the drop must
                // have converted the position to the group's coordinates.
                EXPECT_EQ(button->GetScreenPosition(), (Point{310, 120}));
                EXPECT_FALSE(button->HasFlag(RegionFlag::kDragged));
                EXPECT_EQ(button->GetCache() != nullptr, hadCache);
                if (hadCache)
                {
                    EXPECT_FLOAT_EQ(Fade(button), 1.0f);
                }
                // The dialog is closed and given a frame to go, so that its group is not found
                // under the pointer in the second pass.
                dialog->Close();
                Frame();
            }
        }

        TEST_F(DragFixture, ARefusingRegionHandsTheDropToItsAcceptingParent)
        {
            Start();
            Dialog* dialog = AddDialog();
            Group* group = NewGroup(dialog, Rect{100, 100, 200, 200});
            // A static that is a drop target of its own but refuses controls (its dialog is not in design).
            Region* label = Control(group, "Static", Rect{10, 10, 100, 50});
            label->SetFlag(RegionFlag::kDropTarget, true);
            Region* button = Control(nullptr, "Button", Rect{0, 0, 30, 20});
            Move(5, 5);
            Drag()->StartDrag(button, false);
            Frame();
            // The point lies over the label, which covers (110, 110) to (210, 160) on the screen.
            // The search asks it first, is refused, and moves up to the group.
            Move(130, 130);
            EXPECT_EQ(Drag()->GetTarget(), group);
            // The controls travel inside the target's dialog until the drop.
            EXPECT_EQ(button->GetParent(), dialog);
            LeftClick();
            EXPECT_EQ(button->GetParent(), group);
            // The grip of (5, 5) from the start is taken off the pointer's (130, 130).
            EXPECT_EQ(button->GetScreenPosition(), (Point{125, 125}));
        }

        TEST_F(DragFixture, ARightClickOrEscapePutsTheControlBackWhereItWas)
        {
            Start();
            Dialog* dialog = AddDialog();
            Group* group = NewGroup(dialog, Rect{100, 100, 200, 200});
            Region* button = Control(group, "Button", Rect{5, 5, 30, 20});
            // A sibling that is not dragged, to show that taking the button out and putting it
            // back leaves its neighbour in the group.
            Region* next = Control(group, "Button", Rect{50, 5, 30, 20});
            Dialog* other = AddDialog(1000, "Other");
            Group* away = NewGroup(other, Rect{400, 300, 100, 100});
            // The second pass starts from the state the first one restored, so an incomplete
            // cancel would show there as well.
            for (bool escape : {false, true})
            {
                Move(110, 110);
                Drag()->StartDrag(button, false);
                Frame();
                Move(420, 320);
                ASSERT_EQ(Drag()->GetTarget(), away);
                // By now the button has really moved into the other dialog. Cancelling therefore
                // has to undo a change of parent and not just a position.
                EXPECT_EQ(button->GetParent(), other);
                if (escape)
                {
                    Key(true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                    Frame();
                    Key(false, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                    Frame();
                }
                else
                    RightClick();
                EXPECT_EQ(StateName(), "Normal");
                EXPECT_EQ(button->GetParent(), group);
                // This is the position inside the group. Checking it with the parent shows that
                // both were restored, whichever way the drag was cancelled.
                EXPECT_EQ(button->GetPosition(), (Point{5, 5}));
                EXPECT_EQ(next->GetParent(), group);
                EXPECT_FALSE(button->HasFlag(RegionFlag::kDragged));
                // The button had no cache before the drag, so the one used for fading must not
                // stay behind.
                EXPECT_EQ(button->GetCache(), nullptr);
            }
        }

        TEST_F(DragFixture, EscapeReleasesANewControlWithItsTimer)
        {
            Start();
            const int before = Probe::Alive();
            Move(300, 200);
            // A control made this way has no earlier place to return to, so cancelling must
            // destroy it; the count of living probes tells. The pointer must not be used after the
            // cancel.
            Region* probe = desktop->CreateAndDrag("Probe");
            ASSERT_NE(probe, nullptr);
            EXPECT_EQ(Probe::Alive(), before + 1);
            desktop->SetTimer(probe, 100);
            Frame();
            // The log is emptied so that what is read at the end comes from after the cancel.
            TakeEvents();
            Key(true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            Frame();
            // The state is back to normal after the press and one frame, with the key still down.
            // Pop-ups differ: they close when Escape is released.
            EXPECT_EQ(StateName(), "Normal");
            EXPECT_EQ(Probe::Alive(), before);
            Key(false, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            // The timer went with the control: the frames after fire nothing into freed memory.
            Frame(10);
            EXPECT_TRUE(TakeEvents().empty());
            // The list is walked as well, since a destroyed control must not leave an entry there.
            for (Region* top = desktop->GetTopLevelList().first; top; top = top->GetNext())
                EXPECT_NE(top->GetClassName(), PooledString("Probe"));
        }

        TEST_F(DragFixture, F4DuringADragReachesNoBinding)
        {
            Start();
            Counter f4;
            // Adopt takes over the reference that new created, so no separate Release is needed,
            // and the callback lives until the end of the test.
            auto callback = SharedRef<CallBackBase>::Adopt(new CallCpp<Counter>(&f4, &Counter::Hit));
            desktop->BindKey(KeySelector(KeyCodeOf("KC_F4")), callback.Get());
            auto press = [&] {
                Key(true, SDLK_F4, SDL_SCANCODE_F4);
                Frame();
                Key(false, SDLK_F4, SDL_SCANCODE_F4);
                Frame();
            };
            // The key is tried once without a drag. This proves that the binding works, so a count
            // still at 1 afterwards means the drag held the key back.
            press();
            EXPECT_EQ(f4.calls, 1);
            Region* button = Control(nullptr, "Button", Rect{0, 0, 30, 20});
            Drag()->StartDrag(button, false);
            press();
            EXPECT_EQ(f4.calls, 1);
            EXPECT_EQ(StateName(), "DragNDrop");
        }

        TEST_F(DragFixture, InDesignButtonsLandInTheAuxiliaryLayerAndMenusOnTheDialog)
        {
            Start();
            Dialog* design = DesignDialog();
            // Creates a control of the given class, carries it to the point, drops it and returns
            // it, so the lines below can look at where it landed. It expects the design dialog to
            // be the target each time.
            auto drop = [&](const char* className, Point at) {
                Move(at.x, at.y);
                Region* control = desktop->CreateAndDrag(className);
                EXPECT_NE(control, nullptr);
                // Without the default looks a control has no size of its own.
                if (control->GetWidth() == 0)
                    control->SetSize(Size{40, 20});
                Frame();
                // The target is read after a pointer move, so the pointer is shifted by one pixel
                // to have it looked up for the new control.
                Move(at.x + 1, at.y + 1);
                EXPECT_EQ(Drag()->GetTarget(), design);
                // A top-level target: the controls wait in the top-level list.
                EXPECT_EQ(control->GetParent(), nullptr);
                // Compare the drop on a group inside a dialog, where the controls travel within
                // that dialog; here the target is itself top-level.
                EXPECT_EQ(control->GetOwnerList(), &desktop->GetTopLevelList());
                LeftClick();
                EXPECT_EQ(StateName(), "Normal");
                return control;
            };
            Region* button = drop("Button", Point{100, 100});
            // The layer is asked for after the first button has landed, and a later drop must find
            // the same one instead of making another.
            Region* aux = design->GetAuxPart();
            ASSERT_NE(aux, nullptr);
            EXPECT_NE(dynamic_cast<Auxiliary*>(aux), nullptr);
            EXPECT_EQ(button->GetParent(), aux);
            // Unlike a drop on a group outside design, this one leaves the control with a cache.
            EXPECT_NE(button->GetCache(), nullptr);
            // The layer covers the whole dialog.
            EXPECT_EQ(aux->GetRect(), design->GetRect());
            Region* second = drop("Check", Point{200, 100});
            EXPECT_EQ(second->GetParent(), aux);
            EXPECT_EQ(design->GetAuxPart(), aux);
            Region* menu = drop("Menu", Point{300, 300});
            EXPECT_EQ(menu->GetParent(), design);
            // A roll-up is a window too: it stands on the dialog.
            Region* rollUp = drop("RollUp", Point{500, 150});
            EXPECT_EQ(rollUp->GetParent(), design);
            // Hiding the layer hides what it holds.
            aux->SetVisible(false);
            // It is the button's own visible flag that is cleared, not just the layer's. The layer
            // is shown again before the button is dragged below.
            EXPECT_FALSE(button->HasFlag(RegionFlag::kVisible));
            aux->SetVisible(true);

            // In design a control starts its own drag: the pointer's drag start over it (a slow one).
            const Point grip{button->GetScreenPosition().x + 2, button->GetScreenPosition().y + 2};
            Move(grip.x, grip.y);
            Button(true);
            Frame(12);
            // Six steps of 3 pixels carry the pointer 18 to the right. The drag starts somewhere
            // on the way.
            for (int i = 1; i <= 6; ++i)
                Move(grip.x + i * 3, grip.y);
            EXPECT_EQ(StateName(), "DragNDrop");
            // Releasing the button ends this drag, without the separate click that drags started
            // by StartDrag or CreateAndDrag wait for.
            Button(false);
            Frame(2);
            EXPECT_EQ(StateName(), "Normal");
            EXPECT_EQ(button->GetParent(), aux);
            // The button must have moved by the full 18 pixels, counted from the press and not
            // from the step at which the drag began.
            EXPECT_EQ(button->GetScreenPosition(), (Point{grip.x - 2 + 18, grip.y - 2}));
            EXPECT_FALSE(button->HasFlag(RegionFlag::kDragged));
        }

        TEST_F(DragFixture, AWindowIsDraggedOnlyInDesignAndTakesDroppedControlsIntoItsView)
        {
            Start();
            // Puts a window into the dialog and returns it; the dialog's mode is what the two
            // windows below differ in.
            auto makeWindow = [&](Dialog* dialog) {
                auto* window = dynamic_cast<Window*>(desktop->CreateRegion("Window"));
                EXPECT_NE(window, nullptr);
                EXPECT_TRUE(dialog->AddChild(window));
                return window;
            };
            const UIMouseEvent press{};
            Window* plain = makeWindow(AddDialog(1000, "Plain"));
            ASSERT_NE(plain, nullptr);
            // Null means that no drag begins: outside design the window stays where it is.
            EXPECT_EQ(plain->BeginDrag(press), nullptr);
            Window* designed = makeWindow(DesignDialog());
            ASSERT_NE(designed, nullptr);
            {
                // The caller owns the payload, and here it is destroyed at the end of the block
                // without having been dropped.
                std::unique_ptr<DragPayload> payload(designed->BeginDrag(press));
                auto* pack = dynamic_cast<DNDControlsPack*>(payload.get());
                ASSERT_NE(pack, nullptr);
                ASSERT_EQ(pack->GetEntries().size(), 1u);
                EXPECT_EQ(pack->GetEntries().front().control, designed);
            }
            // Destroying an unused payload must leave the window unmarked, or it would go on
            // counting as dragged.
            EXPECT_FALSE(designed->HasFlag(RegionFlag::kDragged));
            // A window that is an internal part refuses to be dragged even in design. The flag is
            // taken off again because the same window serves as the target below.
            designed->SetFlag(RegionFlag::kInternalPart, true);
            EXPECT_EQ(designed->BeginDrag(press), nullptr);
            designed->SetFlag(RegionFlag::kInternalPart, false);

            // A control dropped on the window goes into its view's list.
            Region* button = desktop->CreateRegion("Button");
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->AddToTopLevel());
            {
                DNDControlsPack controls(button, false);
                // The steps of a drop are called by hand in their order, accept, drop, leave, with
                // no drag state involved. The pack must be empty afterwards, so the button has
                // passed from it to the window.
                designed->AcceptDrop(&controls, true);
                designed->Drop(&controls);
                designed->DragLeave(&controls);
                EXPECT_TRUE(controls.IsEmpty());
            }
            // The parent is the region inside the window's view, one level deeper than the view
            // itself, and not the window.
            EXPECT_EQ(button->GetParent(), designed->GetView()->GetView());
        }

        TEST_F(DragFixture, ASelectedRegionShowsAFrameAtItsDialogsDepth)
        {
            Start();
            Dialog* dialog = AddDialog(1500, "Deep");
            Region* button = Control(dialog, "Button", Rect{30, 40, 50, 20});
            Region* loose = Control(nullptr, "Static", Rect{5, 5, 10, 10});
            const struct
            {
                // A region in a dialog gets its frame at that dialog's depth, here 1500, and one
                // without a dialog gets the fixed top-level depth. Neither has been named, so both
                // selections fall back to "Region" whatever their class.
                Region* region;
                int32_t depth;
                const char* name;
            } cases[] = {{button, 1500, "Region"}, {loose, RegionSelect::kTopLevelDepth, "Region"}};
            for (const auto& c : cases)
            {
                RegionSelect select(c.region);
                EXPECT_STREQ(select.GetName().Text(), c.name);
                // Selecting sets the flag on the region and creates the frame; unselecting must
                // undo both, which is checked at the end of the pass.
                select.Select();
                EXPECT_TRUE(c.region->HasFlag(RegionFlag::kSelectionShown));
                ASSERT_NE(select.GetBox(), nullptr);
                EXPECT_EQ(select.GetBox()->GetOrder(), c.depth);
                EXPECT_STREQ(select.GetBox()->GetName().Text(), "Selection");
                // The frame is placed in screen coordinates, so the region's position inside its
                // parent would not do for the comparison.
                const Point at = c.region->GetScreenPosition();
                EXPECT_EQ(select.GetBox()->GetRectangle(), (Rect{at.x, at.y, c.region->GetWidth(), c.region->GetHeight()}));
                select.Unselect();
                EXPECT_FALSE(c.region->HasFlag(RegionFlag::kSelectionShown));
                EXPECT_EQ(select.GetBox(), nullptr);
            }
            button->SetName(PooledString("Named"));
            EXPECT_STREQ(RegionSelect(button).GetName().Text(), "Named");
            // The drag state keeps no selection: its dump shows the three empty sets.
            TextBuffer dump;
            Drag()->Dump(dump);
            // The three labels are matched as one block, each followed directly by a line break,
            // so any entry in a set, or a changed label or spacing, makes the search fail.
            EXPECT_NE(std::string(dump.Text()).find("Selected   : \nUnselecting: \nSelecting  : \n"), std::string::npos);
            EXPECT_FALSE(Drag()->AllowsSelection());
        }
    }
}
