// Menus on a running desktop: sub-menus kept on the screen, the menu bar's tracking, leaf items closing their chain
// of menus, the keyboard walk, "IsPopup" and "Link" in descriptions, and controls dropped into a menu in design.
#include "DesktopSupport.h"

#include "Qov/Interface/DragDrop.h"
#include "Qov/Interface/Menu.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

namespace QovTest::UI
{
    namespace
    {
        // Helpers that build menus through the desktop's own factory and drive them with pointer
        // events and frames, so the tests go through the same input path as a running program.
        class MenuFixture : public DesktopFixture
        {
        protected:
            Menu* NewMenu(Region* parent, const char* name, int32_t arrange, bool root)
            {
                auto* menu = dynamic_cast<Menu*>(desktop->CreateRegion("Menu"));
                EXPECT_NE(menu, nullptr);
                menu->SetName(PooledString(name));
                menu->SetArrange(arrange);
                menu->SetRoot(root);
                EXPECT_TRUE(parent->AddChild(menu));
                // A menu that is not a root starts hidden and shows only when something opens it,
                // so a test can take visibility as the sign of being open.
                if (!root)
                    menu->SetVisible(false);
                return menu;
            }
            MenuItem* NewItem(Menu* menu, const char* name, Size size = Size{60, 20})
            {
                auto* item = dynamic_cast<MenuItem*>(desktop->CreateRegion("MenuItem"));
                EXPECT_NE(item, nullptr);
                item->SetName(PooledString(name));
                // Only the size matters: the menu's arrangement decides where the item goes once
                // it has been adopted.
                item->SetRect(Rect{0, 0, size.width, size.height});
                menu->AdoptChild(item);
                return item;
            }
            // Fires into a counter when the event arrives.
            void Count(Region* region, const char* event, Counter& counter)
            {
                // Adopt takes over the reference the new object was born with. The callback holds
                // the counter's address, so the counter must live as long as the event can still
                // fire.
                auto callback = SharedRef<CallBackBase>::Adopt(new CallCpp<Counter>(&counter, &Counter::Hit));
                region->SetCallback(PooledString(event), callback.Get());
            }
            // A frame runs after the press and another after the release, so the desktop handles
            // them as two separate steps and finishes any opening or closing before the caller
            // looks.
            void ClickAt(const Point& at)
            {
                Move(at.x, at.y);
                Button(true);
                Frame();
                Button(false);
                Frame();
            }
            // Reads the position at the moment of the call. For an item in a sub-menu it must
            // therefore be asked after the menu has opened, since opening moves it.
            static Point Middle(Region* region)
            {
                const Point p = region->GetScreenPosition();
                return Point{p.x + region->GetWidth() / 2, p.y + region->GetHeight() / 2};
            }
            bool Open(Region* menu) const { return menu->HasFlag(RegionFlag::kVisible); }
        };

        // A docked bar "Bar" at the top of a dialog with "File" (Open, Save) and "Edit" (Copy).
        struct Bar
        {
            Dialog* dialog;
            Menu* bar;
            MenuItem *file, *edit, *open, *save, *copy;
            Menu *fileMenu, *editMenu;
        };

        class MenuBarFixture : public MenuFixture
        {
        protected:
            // Both drop-down menus begin as hidden children of the dialog, beside the bar and not
            // inside it. Linking them to their items is what ties them to the bar.
            Bar MakeBar()
            {
                Bar b{};
                b.dialog = AddDialog();
                b.bar = NewMenu(b.dialog, "Bar", Group::kArrangeHorizontalTiled, true);
                b.bar->SetDocked(true);
                b.file = NewItem(b.bar, "File");
                b.edit = NewItem(b.bar, "Edit");
                b.fileMenu = NewMenu(b.dialog, "FileMenu", Group::kArrangeVerticalTiled, false);
                b.open = NewItem(b.fileMenu, "Open", Size{80, 20});
                b.save = NewItem(b.fileMenu, "Save", Size{80, 20});
                b.editMenu = NewMenu(b.dialog, "EditMenu", Group::kArrangeVerticalTiled, false);
                b.copy = NewItem(b.editMenu, "Copy", Size{80, 20});
                EXPECT_TRUE(b.file->LinkMenu(b.fileMenu));
                EXPECT_TRUE(b.edit->LinkMenu(b.editMenu));
                return b;
            }
        };

        TEST_F(MenuBarFixture, TheBarOpensMenusBelowItsItemsAndTracksThePointerWhileOneIsOpen)
        {
            Start();
            Bar b = MakeBar();
            // The items begin after an indent of 2, and the second follows the first's 60 pixels
            // and a gap of 2: 2 + 60 + 2 = 64.
            EXPECT_EQ(b.file->GetScreenPosition(), (Point{2, 2}));
            EXPECT_EQ(b.edit->GetScreenPosition(), (Point{64, 2}));
            // Items of a column share the widest width; the menu wraps them in its indent and caption.
            EXPECT_EQ(b.open->GetWidth(), 80);
            // The widest item, 80, plus an indent of 2 on either side.
            EXPECT_EQ(b.fileMenu->GetWidth(), 84);
            EXPECT_FALSE(b.fileMenu->GetCaption()->HasFlag(RegionFlag::kVisible));

            ClickAt(Middle(b.file));
            ASSERT_TRUE(Open(b.fileMenu));
            EXPECT_TRUE(b.file->IsOn());
            // Flush with the left edge of "File" and directly below it: y 2 plus the item's height
            // 20.
            EXPECT_EQ(b.fileMenu->GetScreenPosition(), (Point{2, 22}));
            // While a menu is open, it and its root bar are children of the desktop's pop-up
            // region and no longer of the dialog. Code that looks for them under the dialog will
            // not find them until they close.
            EXPECT_EQ(b.fileMenu->GetParent(), desktop->GetPopups());
            EXPECT_EQ(b.bar->GetParent(), desktop->GetPopups());

            // Along the bar with a menu open: the neighbour's menu takes over, no click needed.
            Move(Middle(b.edit).x, Middle(b.edit).y);
            EXPECT_FALSE(Open(b.fileMenu));
            EXPECT_FALSE(b.file->IsOn());
            ASSERT_TRUE(Open(b.editMenu));
            EXPECT_TRUE(b.edit->IsOn());
            EXPECT_EQ(b.editMenu->GetScreenPosition(), (Point{64, 22}));
            // The menu that lost its turn goes back to the dialog at once, although the bar is
            // still in use.
            EXPECT_EQ(b.fileMenu->GetParent(), b.dialog);

            // A leaf fires "OnSelect" once and closes the chain up to the root bar, which goes home.
            Counter copied, opened;
            Count(b.copy, "OnSelect", copied);
            Count(b.open, "OnSelect", opened);
            ClickAt(Middle(b.copy));
            EXPECT_EQ(copied.calls, 1);
            // Only the chosen leaf fires; the leaf of the menu that had been open before stays
            // silent.
            EXPECT_EQ(opened.calls, 0);
            EXPECT_FALSE(Open(b.editMenu));
            EXPECT_FALSE(b.edit->IsOn());
            // Closing the chain hides the drop-down menu but not the bar, which stays visible and
            // only changes its parent back.
            EXPECT_TRUE(Open(b.bar));
            EXPECT_EQ(b.bar->GetParent(), b.dialog);
            EXPECT_EQ(b.editMenu->GetParent(), b.dialog);
            // Nothing is left behind among the pop-ups, so the next opening starts from the same
            // state as the first.
            EXPECT_EQ(desktop->GetPopups()->GetAdoptedCount(), 0u);

            // Closed, the bar no longer tracks: passing over an item opens nothing.
            Move(Middle(b.file).x, Middle(b.file).y);
            EXPECT_FALSE(Open(b.fileMenu));
        }

        TEST_F(MenuBarFixture, ALeafClosesTheChainUpToThePopupMenuOnly)
        {
            Start();
            Bar b = MakeBar();
            // A third level under "Save": its leaf closes every menu up to the bar.
            Menu* more = NewMenu(b.dialog, "More", Group::kArrangeVerticalTiled, false);
            MenuItem* deep = NewItem(more, "Deep");
            ASSERT_TRUE(b.save->LinkMenu(more));
            ClickAt(Middle(b.file));
            // Inside an open menu, moving over an item with a link is enough to open the next
            // level; only the first level needed a click.
            Move(Middle(b.save).x, Middle(b.save).y);
            ASSERT_TRUE(Open(more));
            // A sub-menu of a column opens to the right of its item: the item's x plus its width
            // of 80, at the same y.
            EXPECT_EQ(more->GetScreenPosition(), (Point{b.save->GetScreenPosition().x + 80, b.save->GetScreenPosition().y}));
            Counter hits;
            Count(deep, "OnSelect", hits);
            ClickAt(Middle(deep));
            EXPECT_EQ(hits.calls, 1);
            EXPECT_FALSE(Open(more));
            EXPECT_FALSE(Open(b.fileMenu));

            // Flagged as a pop-up menu, "FileMenu" is where the closing stops: the bar stays handed over.
            ClickAt(Middle(b.file));
            Move(Middle(b.save).x, Middle(b.save).y);
            ASSERT_TRUE(Open(more));
            ConfigParser parser;
            const std::string text = "version 1.00\nIsPopup = 1;\nIsRoot = 0;\n";
            ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size(), "menu.dialog"), 0);
            RegionList scratch;
            // Applied to a menu that is already open, with "IsPopup" set to 1 in the text. The
            // menu must still say that it is no pop-up menu.
            b.fileMenu->LoadFromItem(*parser.GetRoot(), scratch);
            // "IsPopup" is not taken from a description.
            EXPECT_FALSE(b.fileMenu->IsPopupMenu());
            ConfigNode saved;
            b.fileMenu->SaveToItem(saved, true);
            ConfigNode* written = saved.FindChild(PooledString("IsPopup").Handle());
            // The value is written even though it is 0, and this has to be settled before it is
            // read as a number.
            ASSERT_FALSE(written->IsEmpty());
            EXPECT_EQ(written->ToInt(), 0);
            ClickAt(Middle(deep));
            // The counter runs on from the first half of the test, so 2 means one more hit. Since
            // the description did not change the flag, "FileMenu" closes with the rest of the
            // chain.
            EXPECT_EQ(hits.calls, 2);
            EXPECT_FALSE(Open(b.fileMenu));
        }

        TEST_F(MenuFixture, SubMenusStayOnTheDesktop)
        {
            Start();
            Dialog* dialog = AddDialog();
            const struct
            {
                // The desktop is 640 x 480. From y 440 the two items of 20 already use up the 40
                // pixels left, before any gap or indent, so the menu must go upwards. From x 600
                // an item 60 wide ends beyond the right edge, so the sub-menu must be pushed back.
                Point at;          // where the root menu stands
                bool upwards;      // the sub-menu opens above its item
                bool movedLeft;    // the sub-menu is pushed back from the right edge
            } cases[] = {{{100, 100}, false, false}, {{100, 440}, true, false}, {{600, 100}, false, true},
                         {{600, 440}, true, true}};
            for (const auto& c : cases)
            {
                Menu* root = NewMenu(dialog, "Root", Group::kArrangeVerticalTiled, true);
                // Only the position is changed; the menu's present width and height are passed
                // back in.
                root->SetRect(Rect{c.at.x, c.at.y, root->GetWidth(), root->GetHeight()});
                MenuItem* item = NewItem(root, "Item");
                Menu* sub = NewMenu(dialog, "Sub", Group::kArrangeVerticalTiled, false);
                NewItem(sub, "A", Size{70, 20});
                NewItem(sub, "B", Size{70, 20});
                ASSERT_TRUE(item->LinkMenu(sub));
                item->OpenSubMenu();
                ASSERT_TRUE(Open(sub));
                const Point opener = item->GetScreenPosition();
                const Point placed = sub->GetScreenPosition();
                // Opening upwards puts the sub-menu's bottom edge on the opener's top edge, so the
                // opener itself stays uncovered.
                EXPECT_EQ(placed.y, c.upwards ? opener.y - sub->GetHeight() : opener.y) << c.at.x << "," << c.at.y;
                // Pushed back, the sub-menu ends exactly at the right edge, whatever the opener's
                // position.
                EXPECT_EQ(placed.x, c.movedLeft ? 640 - sub->GetWidth() : opener.x + item->GetWidth());
                EXPECT_LE(int64_t(placed.x) + sub->GetWidth(), 640);
                sub->CloseMenu();
                EXPECT_FALSE(Open(sub));
                // Ends the root's own stay among the pop-ups after the sub-menu has closed, so
                // that the count below is zero and the next case begins with none open.
                root->ClosePopup();
                EXPECT_EQ(desktop->GetPopups()->GetAdoptedCount(), 0u);
            }
            // Without an opener a menu that would pass the bottom stands on it.
            Menu* loose = NewMenu(dialog, "Loose", Group::kArrangeVerticalTiled, false);
            NewItem(loose, "A");
            // Only 10 pixels remain below y 470, less than the single item needs. With no opener
            // to flip over, y becomes 480 less the menu's height, and x stays as asked.
            loose->Open(Point{10, 470});
            EXPECT_EQ(loose->GetScreenPosition(), (Point{10, 480 - loose->GetHeight()}));
            loose->CloseMenu();
            EXPECT_EQ(loose->GetParent(), dialog);
            // A menu of the top-level list (one the kit just made) opens and closes where it stands.
            auto* floating = dynamic_cast<Menu*>(desktop->CreateRegion("Menu"));
            ASSERT_TRUE(floating->AddToTopLevel());
            floating->SetVisible(false);
            floating->Open(Point{50, 60});
            // Such a menu is not passed to the pop-ups, so it has no parent to return to, and
            // closing leaves it in the same top-level list.
            EXPECT_FALSE(floating->IsHanded());
            EXPECT_EQ(floating->GetScreenPosition(), (Point{50, 60}));
            floating->CloseMenu();
            EXPECT_EQ(floating->GetOwnerList(), &desktop->GetTopLevelList());
        }

        TEST_F(MenuFixture, UpAndDownWalkTheItemsWithTheKeyFocus)
        {
            Start();
            Dialog* dialog = AddDialog();
            Menu* menu = NewMenu(dialog, "M", Group::kArrangeVerticalTiled, true);
            MenuItem* a = NewItem(menu, "A");
            MenuItem* b = NewItem(menu, "B");
            MenuItem* c = NewItem(menu, "C");
            // Keys reach the menu as selectors built from the key's code; a plain event id made
            // from the same code is refused further down.
            auto key = [](const char* name) { return KeySelector(KeyCodeOf(name)); };
            // Without a key focus the keys are taken and nothing moves.
            EXPECT_TRUE(menu->OnKeyDown(key("KC_Down")));
            EXPECT_EQ(desktop->GetKeyFocus(), nullptr);
            desktop->SetKeyFocus(a);
            // The steps follow one another from A, so their order matters. The third Down wraps
            // from the last item to the first, and the Up after it wraps back. The walk ends on B,
            // which the check on the empty menu relies on.
            const struct
            {
                const char* key;
                Region* after;
            } walk[] = {{"KC_Down", b}, {"KC_Down", c}, {"KC_Down", a}, {"KC_Up", c}, {"KC_Up", b}};
            for (const auto& step : walk)
            {
                EXPECT_TRUE(menu->OnKeyDown(key(step.key)));
                EXPECT_EQ(desktop->GetKeyFocus(), step.after) << step.key;
            }
            // The return value tells whether the key was taken. Left is not a key of this menu, so
            // it is passed on, whereas Up and Down count as taken even when there was nothing to
            // move.
            EXPECT_FALSE(menu->OnKeyDown(key("KC_Left")));
            EXPECT_FALSE(menu->OnKeyDown(MakeEventId(0, KeyCodeOf("KC_Down"))));
            // A menu without items keeps the focus where it is.
            Menu* empty = NewMenu(dialog, "E", Group::kArrangeVerticalTiled, true);
            EXPECT_TRUE(empty->OnKeyDown(key("KC_Up")));
            EXPECT_EQ(desktop->GetKeyFocus(), b);
        }

        TEST_F(MenuFixture, LinksOfADescriptionNameAMenuOfTheDialogAndNeverLoop)
        {
            Start();
            // Links name menus by Id. "ToA" is sound; 77 belongs to no menu; "Itself" points at
            // the menu it sits in; and "Back" points from A to Top, which would close a circle
            // once Top leads to A.
            const char* description = R"(version 1.00
Node(IDialog)
{
  Name = "Links";
  Node(Menu)
  {
    Name = "Top";
    Id = 1;
    IsRoot = 1;
    Node(Static) { Name = "Menu"; Region = 0,0,40,12; }
    Node(MenuItem) { Name = "ToA"; Link = 2; Region = 0,0,50,20; }
    Node(MenuItem) { Name = "Nowhere"; Link = 77; Region = 0,0,50,20; }
    Node(MenuItem) { Name = "Itself"; Link = 1; Region = 0,0,50,20; }
  }
  Node(Menu)
  {
    Name = "A";
    Id = 2;
    Node(Static) { Name = "Menu"; Region = 0,0,40,12; }
    Node(MenuItem) { Name = "Back"; Link = 1; Region = 0,0,50,20; }
    Node(MenuItem) { Name = "Leaf"; Region = 0,0,50,20; }
  }
}
)";
            data.Write("ui/Links.dialog.txt", description);
            // The database's name and the base path together lead to the ui folder, where the
            // dialog was written just before.
            ResourceDatabase database("ui", data.Path().c_str());
            Dialog* dialog = desktop->LoadDialog("Links", &database);
            ASSERT_NE(dialog, nullptr);
            // The search goes below the dialog's direct children, since the items sit inside the
            // menus; the menus themselves are found without it.
            auto item = [&](const char* name) { return dynamic_cast<MenuItem*>(dialog->GetChild(PooledString(name), true)); };
            auto* top = dynamic_cast<Menu*>(dialog->GetChild(PooledString("Top"), false));
            auto* a = dynamic_cast<Menu*>(dialog->GetChild(PooledString("A"), false));
            ASSERT_TRUE(top && a && item("ToA") && item("Back"));
            EXPECT_EQ(item("ToA")->GetLink(), a);
            // A link is known from both ends: the item knows its menu and the menu knows the item
            // that opens it.
            EXPECT_EQ(a->GetOpener(), item("ToA"));
            EXPECT_FALSE(a->IsRoot());
            EXPECT_EQ(item("Nowhere")->GetLink(), nullptr);
            EXPECT_EQ(item("Itself")->GetLink(), nullptr);
            // Dropped because of the circle, not because the Id is unknown: menu 1 exists, but A
            // already hangs below it.
            EXPECT_EQ(item("Back")->GetLink(), nullptr);
            EXPECT_EQ(top->GetOpener(), nullptr);
            // Opening and choosing end: nothing loops.
            top->ItemFocused(item("ToA"));
            item("ToA")->SelectInGroup();
            EXPECT_TRUE(a->HasFlag(RegionFlag::kVisible));
            item("Back")->SelectInGroup();
            // With its link gone, "Back" behaves as a leaf, so choosing it closes the menu instead
            // of opening Top again.
            item("Back")->Choose();
            EXPECT_FALSE(a->HasFlag(RegionFlag::kVisible));
            // Saved, a link names its menu by Id.
            ConfigNode saved;
            item("ToA")->SaveToItem(saved, true);
            EXPECT_EQ(saved.FindChild(PooledString("Link").Handle())->ToInt(), 2);
            ConfigNode unlinked;
            item("Leaf")->SaveToItem(unlinked, true);
            // An item without a link saves an empty node, not a 0 that could be read back as an
            // Id.
            EXPECT_TRUE(unlinked.FindChild(PooledString("Link").Handle())->IsEmpty());
        }

        TEST_F(MenuFixture, ControlsDroppedInDesignGoWhereTheMarkerShows)
        {
            Start();
            Dialog* dialog = AddDialog();
            // This flag on the dialog is what lets its menus take drops; the test clears it later
            // and the same kind of drop is refused.
            dialog->SetFlag(RegionFlag::kPopup, true);
            Menu* menu = NewMenu(dialog, "M", Group::kArrangeVerticalTiled, true);
            menu->SetRect(Rect{100, 100, menu->GetWidth(), menu->GetHeight()});
            MenuItem* a = NewItem(menu, "A");
            MenuItem* b = NewItem(menu, "B");
            const int32_t top = a->GetY();
            // Items follow each other at their height of 20 plus a gap of 2, which the positions
            // in the table below are built on.
            ASSERT_EQ(b->GetY(), top + 22);
            const struct
            {
                // An item's middle decides. 2 is in the upper half of A, so the drop goes before
                // it and no item precedes it. 12 is past A's middle at 10, so it goes after A,
                // with the marker at A's bottom, 20. 40 is in the lower half of B, which spans 22
                // to 42, so the marker is at 42.
                int32_t y;       // local y of the pointer
                Region* after;   // the item the drop goes after
                int32_t markerY; // local y of the marker
            } cases[] = {{top + 2, nullptr, top}, {top + 12, a, top + 20}, {top + 40, b, top + 42}};
            for (const auto& c : cases)
            {
                Point marker{-1, -1};
                EXPECT_EQ(menu->FindInsertion(Point{10, c.y}, marker), c.after) << c.y;
                EXPECT_EQ(marker.y, c.markerY) << c.y;
            }

            // A Button dragged over the menu: the marker comes and the Button lands between A and B.
            auto* button = desktop->CreateRegion("Button");
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->AddToTopLevel());
            DNDControlsPack pack(button, false);
            ASSERT_TRUE(menu->AcceptDrop(&pack, true));
            EXPECT_NE(menu->GetDropMarker(), nullptr);
            UIMouseEvent over{};
            // The event is in screen coordinates. With the menu at (100, 100) this is the local
            // point (10, top + 12), the table's second case, so the button must land after A.
            over.x = 110;
            over.y = 100 + top + 12;
            menu->DragOver(&pack, over);
            TextBuffer dump;
            menu->Dump(dump);
            // The dump reports the drag in local coordinates, and only while one is going on:
            // after the drop it is empty.
            EXPECT_STREQ(dump.Text(), (" - DraggingAt: 10," + std::to_string(top + 12) + "\n").c_str());
            menu->Drop(&pack);
            EXPECT_EQ(menu->GetDropMarker(), nullptr);
            EXPECT_EQ(a->GetNext(), button);
            EXPECT_EQ(button->GetNext(), b);
            // Being dropped makes the button a member of the menu's group, like the items that
            // were there from the start.
            EXPECT_TRUE(button->HasFlag(RegionFlag::kGroupItem));
            TextBuffer after;
            menu->Dump(after);
            // An empty buffer may answer null for its text, which is turned into an empty string
            // so that the comparison holds in either case.
            EXPECT_STREQ(after.Text() ? after.Text() : "", "");

            // Outside design nothing is taken; a Menu dropped on an item becomes its sub-menu.
            dialog->SetFlag(RegionFlag::kPopup, false);
            auto* other = desktop->CreateRegion("Static");
            ASSERT_TRUE(other->AddToTopLevel());
            DNDControlsPack refused(other, false);
            EXPECT_FALSE(menu->AcceptDrop(&refused, true));
            dialog->SetFlag(RegionFlag::kPopup, true);
            auto* sub = dynamic_cast<Menu*>(desktop->CreateRegion("Menu"));
            ASSERT_TRUE(sub->AddToTopLevel());
            DNDControlsPack menus(sub, false);
            // Design is switched on again here, so this refusal is about the kind of control: an
            // item takes a menu but not a Static.
            EXPECT_FALSE(b->AcceptDrop(&refused, true));
            ASSERT_TRUE(b->AcceptDrop(&menus, true));
            // Accepting the drag marks the item with the focus flag, and the drop has to take the
            // mark away again.
            EXPECT_TRUE(b->HasFlag(RegionFlag::kFocus));
            b->Drop(&menus);
            EXPECT_FALSE(b->HasFlag(RegionFlag::kFocus));
            EXPECT_EQ(b->GetLink(), sub);
            // The dropped menu becomes a child of the dialog, beside the other menus; the item
            // only links to it.
            EXPECT_EQ(sub->GetParent(), dialog);
            refused.Cancel();
            // A cancelled drag leaves the control in the list it was in before.
            EXPECT_EQ(other->GetOwnerList(), &desktop->GetTopLevelList());
        }
    }
}
