// The standard controls without a desktop: the bases' graphics, values and callbacks, groups (modes, selection,
// layouts, sorting, values), edit boxes and statics (typing, keys, caret and scroll) and the buttons and switches.
#include "RegionTestSupport.h"
#include "ResourceTestData.h"

#include "Qov/Interface/Button.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Group.h"
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <functional>
#include <string>
#include <vector>

namespace QovTest::UI
{
    namespace
    {
        // A callback that writes "name event" into Events().
        class Note : public CallBackBase
        {
        public:
            // The text is fixed here and written unchanged on every call, so a test can compare
            // whole sequences of events with plain strings.
            explicit Note(std::string text) : m_text(std::move(text)) {}
            bool Invoke() override
            {
                Events().push_back(m_text);
                return true;
            }
            // The value that comes with this form is dropped: a callback told with a number leaves
            // the same entry as one told without.
            bool Invoke(int32_t) override { return Invoke(); }

        private:
            std::string m_text;
        };

        // Puts a Note on the region under the event's name. The region's name is read now, so it
        // must be set before this call; "R1" with "OnSwOff" is recorded as "R1 OnSwOff". The local
        // reference ends with the function, so later events rely on the region holding its own.
        void Listen(Region* region, const char* event)
        {
            auto note = SharedRef<CallBackBase>::Adopt(new Note(std::string(region->GetName().Text()) + " " + event));
            region->SetCallback(PooledString(event), note.Get());
        }

        // Adds nothing to GControl, so the base's own handling of values can be tested without a
        // text or state kept by a derived control.
        class PlainValue : public GControl
        {
        };

        // Parses a configuration held in a string and keeps the parser, whose tree the tests then
        // search, bind controls to or add nodes to.
        struct ConfigText
        {
            explicit ConfigText(const std::string& text)
            {
                // The version line is put in front here, so that a test gives only the keys it is
                // about; an empty text still makes a file with a root.
                const std::string whole = "version 1.00\n" + text;
                // EXPECT and not ASSERT, because a constructor cannot leave through GoogleTest's
                // fatal assertions. After a parse error the test therefore runs on, with the
                // parser's message in its output.
                EXPECT_EQ(parser.LoadFromMemory(whole.data(), whole.size(), "controls.dialog"), 0)
                    << parser.GetErrorText();
            }
            ConfigNode* Find(const char* key) { return parser.GetRoot()->FindChild(PooledString(key).Handle()); }
            ConfigParser parser;
        };

        // Builds the event of a key going down: kDown and the modifiers are joined in one set of
        // bits beside the key looked up by its name. Key("KC_Back", EventBits::kCtrl) is Back
        // pressed with Ctrl held.
        EventId Key(const char* name, uint32_t modifiers = 0)
        {
            return MakeEventId(EventBits::kDown | modifiers, InputControlNames::Get().FindKey(PooledString(name)));
        }

        // Stands in for the desktop: the helpers call a control's mouse handlers directly, in the
        // order a pointer would cause, and build the focus chain that each handler takes.
        class Controls : public RegionFixture
        {
        protected:
            // Makes an item and hands it to the group. Adoption is not neutral: the first Radio or
            // Check sets the mode of a group that has not fixed it, and an item may be selected or
            // switched off. Whatever must be true beforehand has to be set on an item made with
            // Make and adopted by hand.
            template <class T>
            T* Item(Group* group, const char* name, Rect rect = Rect{0, 0, 30, 40})
            {
                T* item = Make<T>(name, rect);
                group->AdoptChild(item);
                return item;
            }
            // Releases the button, as the pointer does, over the control or away from it.
            static void Release(Region* region, bool over)
            {
                FocusChain chain;
                chain.Build(region);
                region->OnLeftUp(chain, 0, over);
            }
            // Leaves the control pressed until Release follows, so a test can look at the pressed
            // state in between.
            static void Press(Region* region)
            {
                FocusChain chain;
                chain.Build(region);
                region->OnLeftDown(chain, 0);
            }
            // The whole sequence of down, up over the control and click, in that order. Tests that
            // need only part of it, such as a release away from the control, call Press and
            // Release themselves.
            static void Click(Region* region)
            {
                Press(region);
                Release(region, true);
                FocusChain chain;
                chain.Build(region);
                region->OnLeftClick(chain, 0);
            }
        };

        // ---- The bases. ----

        TEST_F(Controls, UnboundValuesAreEmptyAndBoundOnesFollowTheirItem)
        {
            auto* plain = MakeRoot<PlainValue>("plain");
            // With no item bound there is nowhere to keep the value: the write is dropped without
            // an error and every getter gives its type's zero.
            plain->SetTextValue(PooledString("ignored"));
            EXPECT_FALSE(plain->GetBool());
            EXPECT_EQ(plain->GetInt(), 0);
            EXPECT_EQ(plain->GetFloat(), 0.0f);
            // Either form of no text will do. IsEmpty comes first, so the characters are looked at
            // only when there is a string.
            EXPECT_TRUE(plain->GetText().IsEmpty() || std::string(plain->GetText().Text()).empty());

            ConfigText config("Age = \"42\";\nName = \"Ada\";\n");
            // From here the configuration node holds the value. Its text "42" reads as the number
            // 42 and, not being zero, as true; the "7" written through the control is then found
            // in the node itself.
            plain->Bind(config.Find("Age"));
            EXPECT_TRUE(plain->GetBool());
            EXPECT_EQ(plain->GetInt(), 42);
            plain->SetTextValue(PooledString("7"));
            EXPECT_EQ(config.Find("Age")->ToInt(), 7);

            auto* box = MakeRoot<EditBox>("box");
            // An edit box also has a text of its own. Binding fills it from the node, setting it
            // writes through to the node, and after Bind(nullptr) the last text, "Bea", stays in
            // the box where a plain value would have nothing left.
            box->Bind(config.Find("Name"));
            EXPECT_EQ(box->GetEditText(), "Ada");
            box->SetTextValue(PooledString("Bea"));
            EXPECT_STREQ(config.Find("Name")->ToString().Text(), "Bea");
            box->Bind(nullptr);
            EXPECT_FALSE(box->IsBound());
            EXPECT_STREQ(box->GetText().Text(), "Bea");
        }

        // The lookup must compare whole names: a name one character short and one with a trailing
        // space both give null. Invoking the command only marks the dialog as closed; the object
        // is still there to be asked for its flag.
        TEST_F(Controls, DialogCommandsMatchTheirNameExactly)
        {
            auto* dialog = MakeRoot<Dialog>("dialog");
            CallBackBase* close = dialog->GetCallback(PooledString("DoClose"));
            ASSERT_NE(close, nullptr);
            EXPECT_EQ(dialog->GetCallback(PooledString("DoClos")), nullptr);
            EXPECT_EQ(dialog->GetCallback(PooledString("DoClose ")), nullptr);
            close->Invoke();
            EXPECT_TRUE(dialog->HasFlag(RegionFlag::kClosed));
        }

        // The default look has a name but no graphics behind it here, so the normal border is
        // missing as well and there is nothing for the other states to borrow. Each state must
        // then give a null border, which the drawing has to accept.
        TEST_F(Controls, AButtonWithoutItsLooksDrawsNoBorderInAnyState)
        {
            auto* button = MakeRoot<Button>("b", Rect{0, 0, 50, 20});
            button->SetDefaults();
            button->SetDefaultLook();
            button->ApplyDefaultGraphics();
            button->BindParts();
            EXPECT_STREQ(button->GetDefaultGraphics().Text(), "DefaultButton");
            EXPECT_EQ(button->GetCurrentBorderResource(), nullptr);
            // The states are added one upon another, focus, then pressed, then disabled, and the
            // test clears none in between, so the later checks also cover combinations.
            button->SetFlag(RegionFlag::kFocus, true);
            button->UpdateGraphics();
            EXPECT_EQ(button->GetCurrentBorderResource(), nullptr);
            Press(button);
            EXPECT_TRUE(button->IsPressed());
            EXPECT_EQ(button->GetCurrentBorderResource(), nullptr);
            button->SetFlag(RegionFlag::kDisabled, true);
            button->UpdateGraphics();
            EXPECT_EQ(button->GetCurrentBorderResource(), nullptr);
        }

        // A look has one picture for each state, and those not supplied borrow another. Only the
        // normal and the focus border are written here. They share an image but differ in Just, so
        // that two separate resources come out and the comparison of their pointers means
        // something.
        TEST(ControlGraphics, MissingStatesFallBackToTheNormalPicture)
        {
            InterfaceTest::Data data;
            data.WriteImage("left.tga", *InterfaceTest::Image(4, 4, 0xFF0000FF));
            data.Write("Look.bmborder.txt", "Image {\n  Image=left.tga\n  Just=Left\n}\n");
            data.Write("Look,focus.bmborder.txt", "Image {\n  Image=left.tga\n  Just=Right\n}\n");
            GraphicRef normal, focus, disabled, missing;
            normal.ResolveName(&data.Db(), "Look.bmborder");
            focus.ResolveName(&data.Db(), "Look,focus.bmborder");
            disabled.ResolveName(&data.Db(), "Look,disable.bmborder");
            ASSERT_NE(normal.Get(), nullptr);
            ASSERT_NE(focus.Get(), nullptr);
            EXPECT_EQ(disabled.Get(), nullptr);
            // Falling back comes after resolving, since it fills only a reference that found
            // nothing: focus keeps its own picture, while disabled takes the normal one.
            focus.FallBackTo(normal);
            disabled.FallBackTo(normal);
            EXPECT_NE(focus.Get(), normal.Get()); // resolved: keeps its own
            EXPECT_EQ(disabled.Get(), normal.Get());
            missing.FallBackTo(disabled); // a chain ends at the first picture
            EXPECT_EQ(missing.Get(), normal.Get());
            disabled.Reset();
            normal.Reset();
            focus.Reset();
        }

        // The names of looks that were never set are left out when complete is true and written as
        // empty values when it is false, which is easy to read the wrong way round. The flags
        // Sticky and ReadOnly are written in both cases.
        TEST_F(Controls, SavingWritesEmptyNamesOnlyWhenNotComplete)
        {
            auto* button = MakeRoot<Button>("b", Rect{0, 0, 50, 20});
            for (bool complete : {true, false})
            {
                // A new configuration for each pass, so that keys saved by the first cannot be
                // taken for the second's.
                ConfigText out("");
                ConfigNode* item = out.parser.GetRoot()->AddChild(PooledString("Node").Handle());
                button->SaveToItem(*item, complete);
                for (const char* key : {"NormalBorder", "FocusBorder", "DisabledBorder", "Pressed", "Normal"})
                    EXPECT_EQ(item->FindChild(PooledString(key).Handle())->IsEmpty(), complete) << key << complete;
                EXPECT_FALSE(item->FindChild(PooledString("Sticky").Handle())->IsEmpty());
                EXPECT_FALSE(item->FindChild(PooledString("ReadOnly").Handle())->IsEmpty());
            }
        }

        // ---- Groups. ----

        TEST_F(Controls, TheFirstRadioMakesARadioGroupAndSelectsItself)
        {
            auto* group = MakeRoot<Group>("g", Rect{0, 0, 200, 100});
            auto* r1 = Item<Radio>(group, "R1");
            // Adopting one Radio has changed a group that nobody set up: radio mode, vertical
            // tiles and single selection, with the newcomer switched on and current.
            EXPECT_EQ(group->GetGroupMode(), Group::kModeRadio);
            EXPECT_EQ(group->GetArrange(), Group::kArrangeVerticalTiled);
            EXPECT_EQ(group->GetSelectionMode(), Group::kSelectSingle);
            EXPECT_TRUE(r1->IsOn());
            EXPECT_EQ(group->GetCurrentItem(), r1);
            // Made with Make and switched on before it joins, which Item would not allow. A group
            // that already has its selection must switch the newcomer off, or two radios would be
            // on at once.
            auto* r2 = Make<Radio>("R2", Rect{0, 0, 30, 40});
            r2->SetOn(true);
            group->AdoptChild(r2);
            EXPECT_FALSE(r2->IsOn());
            EXPECT_TRUE(r1->IsOn());
            // In a radio group the value is the position of the selected item, counted from 0: R1
            // gives 0 and, after the click below, R2 gives 1, or "1" as text.
            EXPECT_EQ(group->GetInt(), 0);

            Listen(r1, "OnSwOff");
            Listen(r2, "OnSwOn");
            Listen(r1, "OnSwOn");
            Listen(r2, "OnSwOff");
            Events().clear();
            Click(r2);
            // The order matters to listeners: the old item is switched off and tells so before the
            // new one tells that it is on, so they never hear of two items on.
            EXPECT_EQ(Events(), (std::vector<std::string>{"R1 OnSwOff", "R2 OnSwOn"}));
            EXPECT_EQ(group->GetInt(), 1);
            EXPECT_STREQ(group->GetText().Text(), "1");

            // Clicked while on: switched off, back on through its group, and "OnSwOff" told.
            Events().clear();
            Click(r2);
            EXPECT_EQ(Events(), (std::vector<std::string>{"R2 OnSwOff"}));
            EXPECT_TRUE(r2->IsSelected());

            // A value naming no item does nothing.
            group->SetInt(5);
            // The valid values are 0 and 1 for two items. One past the end and a negative one must
            // both leave the selection on R2, not clear it.
            group->SetInt(-1);
            EXPECT_TRUE(r2->IsOn());
            group->SetInt(0);
            EXPECT_TRUE(r1->IsOn());
            EXPECT_FALSE(r2->IsOn());
        }

        // With no desktop there are no modifier keys to read, so each Select counts as a plain
        // click even though the group allows several selections. Ctrl and Shift are tested beside
        // a running desktop.
        TEST_F(Controls, PlainClicksInAMultiGroupKeepOneItemOn)
        {
            auto* group = MakeRoot<Group>("g", Rect{0, 0, 200, 100});
            group->SetSelectionMode(Group::kSelectMulti);
            std::vector<Switch*> items;
            for (const char* name : {"a", "b", "c", "d"})
                items.push_back(Item<Switch>(group, name));
            // The item is switched on first and the group told afterwards; Select then settles the
            // other items around it.
            items[0]->SetOn(true);
            group->Select(items[0], false);
            items[2]->SetOn(true);
            group->Select(items[2], false);
            // Without Ctrl the others are switched off.
            EXPECT_FALSE(items[0]->IsOn());
            EXPECT_TRUE(items[2]->IsOn());
            EXPECT_EQ(group->GetCurrentItem(), items[2]);
        }

        TEST_F(Controls, ChecksKeepTheirStateWhereSwitchesAreSwitchedOff)
        {
            auto* checks = MakeRoot<Group>("checks", Rect{0, 0, 200, 200});
            auto* c1 = Item<Check>(checks, "c1");
            auto* c2 = Item<Check>(checks, "c2");
            EXPECT_EQ(checks->GetGroupMode(), Group::kModeCheck);
            Click(c1);
            Click(c2);
            EXPECT_TRUE(c1->IsOn());
            EXPECT_TRUE(c2->IsOn());
            // In a check group the value is a set of bits, one for each item in order: c1 is 1 and
            // c2 is 2, so both on give 3. Setting 2 therefore switches c1 off and leaves c2 on.
            EXPECT_EQ(checks->GetInt(), 3);
            checks->SetInt(2);
            EXPECT_FALSE(c1->IsOn());
            EXPECT_TRUE(c2->IsOn());

            auto* plain = MakeRoot<Group>("switches", Rect{0, 0, 200, 200});
            // Set by hand before the switches join, so that plain switches, unlike the checks
            // above, exclude each other. The first to join becomes the current item.
            plain->SetGroupMode(Group::kModeRadio);
            auto* s1 = Item<Switch>(plain, "s1");
            auto* s2 = Item<Switch>(plain, "s2");
            Listen(s1, "OnSwOff");
            EXPECT_EQ(plain->GetCurrentItem(), s1);
            // Switched on directly, so that the click on s2 certainly has something to switch off;
            // s1 must then tell its "OnSwOff" although it was not the one clicked.
            s1->SetOn(true);
            Events().clear();
            Click(s2);
            EXPECT_FALSE(s1->IsOn());
            EXPECT_EQ(Events(), (std::vector<std::string>{"s1 OnSwOff"}));
        }

        // Vertical tiles go down a column until the next item would pass the group's height, then
        // start another column to the right. In radio mode the limit is one pixel less than the
        // height.
        TEST_F(Controls, VerticalTiledLimitsDependOnTheMode)
        {
            struct Case
            {
                int32_t mode;
                int32_t itemHeight;
                // Where the third item lands. A new column starts at x 34, the 30 of the item's
                // width and 4 of gutter; otherwise the item stands below the other two, at twice
                // the item height.
                Point third;
            } cases[] = {
                {Group::kModeRadio, 40, {34, 0}}, // limit 99: 80 + 40 > 99
                {Group::kModeNone, 40, {34, 0}},  // limit 100: 80 + 40 > 100
                {Group::kModeNone, 30, {0, 60}},  // 60 + 30 fits in 100
            };
            for (const Case& c : cases)
            {
                auto* group = MakeRoot<Group>("g", Rect{0, 0, 200, 100});
                // Keeps the mode from following the adopted items. SetGroupMode is still called
                // with the flag set, so the flag stands in the way of automatic changes only.
                group->SetGroupFlag(Group::kModeFixed, true);
                std::vector<Region*> items;
                for (int n = 0; n < 3; ++n)
                    items.push_back(Item<Static>(group, "s", Rect{0, 0, 30, c.itemHeight}));
                group->SetGroupMode(c.mode);
                group->SetArrange(Group::kArrangeVerticalTiled);
                group->Rearrange();
                EXPECT_EQ(items[0]->GetPosition(), (Point{0, 0}));
                EXPECT_EQ(items[1]->GetPosition(), (Point{0, c.itemHeight}));
                EXPECT_EQ(items[2]->GetPosition(), c.third) << c.mode << " " << c.itemHeight;
            }
        }

        // An item larger than the group does not fit even in the empty first column or row, so a
        // new one is begun all the same. The empty one has no width or height, which leaves just
        // the gutter of 4 as the item's position. The layout must end there and not go on looking
        // for a place that fits.
        TEST_F(Controls, OversizedFirstItemsStartANewColumnOrRow)
        {
            for (bool vertical : {true, false})
            {
                auto* group = MakeRoot<Group>("g", Rect{0, 0, 100, 100});
                auto* item = Item<Static>(group, "big", Rect{0, 0, vertical ? 20 : 300, vertical ? 300 : 20});
                group->SetArrange(vertical ? Group::kArrangeVerticalTiled : Group::kArrangeHorizontalTiled);
                group->Rearrange();
                EXPECT_EQ(item->GetPosition(), vertical ? (Point{4, 0}) : (Point{0, 4}));
            }
        }

        TEST_F(Controls, HiddenItemsStayPutInTheRowButCountInItsExtent)
        {
            auto* group = MakeRoot<Group>("g", Rect{0, 0, 300, 100});
            auto* a = Item<Static>(group, "a", Rect{0, 0, 30, 10});
            auto* hidden = Item<Static>(group, "h", Rect{7, 7, 50, 10});
            auto* b = Item<Static>(group, "b", Rect{0, 0, 20, 10});
            hidden->SetVisible(false);
            group->SetArrange(Group::kArrangeHorizontal);
            group->Rearrange();
            EXPECT_EQ(a->GetPosition(), (Point{0, 0}));
            // The hidden item is passed over when places are given out: it keeps its own position,
            // and b follows directly after a at 30. The extent still adds all three widths, 30 +
            // 50 + 20 = 100, so code that sizes by the extent leaves room for hidden items.
            EXPECT_EQ(hidden->GetPosition(), (Point{7, 7}));
            EXPECT_EQ(b->GetPosition(), (Point{30, 0}));
            EXPECT_EQ(group->GetExtent().width, 100);
        }

        TEST_F(Controls, SortingOrdersByTextAndCanDropRepeats)
        {
            struct Case
            {
                std::vector<const char*> texts;
                // With drop set, items whose text repeats leave the group, so the item count falls
                // too: "a", "a", "b" ends as two items. The last case has a character outside
                // ASCII, which must sort after "b"; comparing its bytes as signed chars would put
                // it first.
                bool ascending, drop;
                std::vector<std::string> expected;
            } cases[] = {
                {{"b", "a", "c"}, false, false, {"c", "b", "a"}},
                {{"a", "a", "b"}, true, true, {"a", "b"}},
                {{"b", "\xC3\xA9", "a"}, true, false, {"a", "b", "\xC3\xA9"}},
            };
            for (const Case& c : cases)
            {
                auto* group = MakeRoot<Group>("g", Rect{0, 0, 300, 300});
                for (const char* text : c.texts)
                    Item<Static>(group, text)->SetTextValue(PooledString(text));
                group->Sort(c.ascending, c.drop);
                std::vector<std::string> order;
                // Walks the chain of children and not a separate index, so the test shows that
                // sorting relinks the items themselves.
                for (Region* r = group->GetFirstChild(); r; r = r->GetNext())
                    order.push_back(static_cast<Static*>(r)->GetEditText());
                EXPECT_EQ(order, c.expected);
                EXPECT_EQ(group->GetItemCount(), int32_t(c.expected.size()));
            }
        }

        // The only radio selected itself when it was adopted, so this Select names the item that
        // is already current. It then returns false and tells nobody, unless kNotifyOnSelect asks
        // for both.
        TEST_F(Controls, ReselectingTellsOnlyWithNotifyOnSelect)
        {
            for (bool notify : {false, true})
            {
                auto* group = MakeRoot<Group>("g", Rect{0, 0, 300, 300});
                auto* r1 = Item<Radio>(group, "R1");
                group->SetGroupFlag(Group::kNotifyOnSelect, notify);
                Listen(group, "OnSelect");
                // Clears what adoption and setting up may have recorded, so that only the call to
                // Select is counted.
                Events().clear();
                EXPECT_EQ(group->Select(r1, false), notify);
                EXPECT_EQ(Events().size(), notify ? 1u : 0u);
            }
        }

        TEST_F(Controls, ResizingIsHeldToMaxSize)
        {
            auto* group = MakeRoot<Group>("g", Rect{0, 0, 100, 100});
            // A zero in the maximum size means no limit in that direction: the width is cut from
            // 300 to 200, while the height stays at 500.
            group->SetMaxSize(Size{200, 0});
            Rect r{0, 0, 300, 500};
            group->ClampResize(r, Edge::kBottomRight);
            EXPECT_EQ(r.width, 200);
            EXPECT_EQ(r.height, 500);
        }

        TEST_F(Controls, EmptyMenusAndMenusWithoutADesktopBalance)
        {
            // A menu divides its height among columns, so having no items and a height limit of
            // zero or less are the inputs that could upset the sum. Each is tried with the others.
            for (int items : {0, 3})
                for (int32_t maxHeight : {0, -5, 50})
                {
                    auto* group = MakeRoot<Group>("menu", Rect{0, 0, 100, 100});
                    group->SetGroupFlag(Group::kModeFixed, true);
                    group->SetGroupMode(Group::kModeMenu);
                    group->SetArrange(Group::kArrangeVerticalTiled);
                    group->SetMaxSize(Size{0, maxHeight});
                    for (int n = 0; n < items; ++n)
                        Item<Static>(group, "m", Rect{0, 0, 20, 30});
                    group->Rearrange(); // no division by zero
                    if (items && maxHeight == 50)
                    {
                            // The third item stands at the top of the second column, whose x is
                            // the 20 of the item's width and 4 of gutter.
                            EXPECT_EQ(group->FindItem(2)->GetX(), 24); // columns of 30 + 30 over 90 / 2
                    }
                }
        }

        TEST_F(Controls, BindingPartsSelectsTheFirstItemThatIsOn)
        {
            auto* group = MakeRoot<Group>("g", Rect{0, 0, 300, 300});
            group->SetGroupFlag(Group::kModeFixed, true);
            group->SetSelectionMode(Group::kSelectSingle);
            auto* a = Item<Switch>(group, "a");
            auto* b = Item<Switch>(group, "b");
            // Select is not called for this item, so BindParts has to find it by its state. It
            // must pick b, which is on, and not simply the first item.
            b->SetOn(true);
            group->BindParts();
            EXPECT_EQ(group->GetCurrentItem(), b);
            EXPECT_FALSE(a->IsOn());
        }

        // The dump gives the modes by name, the value as a number and as text, and the selected
        // item by the text it shows, here its "on" text since a lone radio is on. The lines are
        // searched for singly, so others may stand around them.
        TEST_F(Controls, GroupDumpNamesModesValueAndSelection)
        {
            auto* group = MakeRoot<Group>("g", Rect{0, 0, 300, 300});
            auto* r1 = Item<Radio>(group, "R1");
            r1->SetOnText(PooledString("first"));
            TextBuffer out;
            group->Dump(out);
            const std::string text = out.Text();
            EXPECT_NE(text.find(" - Mode/Sel/A: Radio - Single - Vertical Tiled\n"), std::string::npos) << text;
            EXPECT_NE(text.find(" - GroupValue: (0) 0\n"), std::string::npos) << text;
            EXPECT_NE(text.find(" - Selected: (Radio) first\n"), std::string::npos) << text;
        }

        TEST_F(Controls, OutOfRangeModesInADescriptionKeepThePreviousValue)
        {
            // A bad value costs only its own key, and the tree still loads: 9, -1 and 8 lie
            // outside their ranges and leave the modes at 0, and the huge gutter leaves the usual
            // 4.
            ConfigText text("Node(Group)\n{\n  Region = 0,0,100,100;\n  GroupMode = 9;\n  SelectionMode = -1;\n"
                            "  Arrange = 8;\n  Gutter = 99999999;\n  MaxSize = 1;\n}\n");
            Region* tree = LoadRegionTree(*text.Find("Node"), false, "controls.dialog");
            ASSERT_NE(tree, nullptr);
            // The loader made this tree, so it is handed to the fixture's list by hand. That comes
            // before the next ASSERT, which would leave the test early and lose it.
            owned.push_back(tree);
            auto* group = dynamic_cast<Group*>(tree);
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->GetGroupMode(), 0);
            EXPECT_EQ(group->GetSelectionMode(), 0);
            EXPECT_EQ(group->GetArrange(), 0);
            EXPECT_EQ(group->GetGutter(), 4);
            // The dump looks up names by the modes' numbers, so it is run once more on a group
            // whose description asked for numbers outside the tables.
            TextBuffer out;
            group->Dump(out);
        }

        TEST_F(Controls, KeysOfTheWrongKindOrWithUnknownStatesKeepTheirField)
        {
            // Good and bad keys are mixed on purpose. A number for a text or a picture's name, a
            // text for a flag and an unknown state are each ignored, while the focus border with
            // its two known states, the "off" text and the read-only flag are still taken from the
            // same node.
            ConfigText text("Node(Switch)\n{\n  Text = 12;\n  On = \"yes\";\n  NormalBorder = \"Look,sideways.bmborder\";\n"
                            "  FocusBorder = \"Look,off,focus.bmborder\";\n  OffText = \"Down\";\n  ReadOnly = 1;\n"
                            "  Pressed = 3;\n}\n");
            Region* tree = LoadRegionTree(*text.Find("Node"), false, "controls.dialog");
            ASSERT_NE(tree, nullptr);
            owned.push_back(tree);
            auto* toggle = dynamic_cast<Switch*>(tree);
            ASSERT_NE(toggle, nullptr);
            EXPECT_EQ(toggle->GetEditText(), "");           // a number is no text
            EXPECT_FALSE(toggle->IsOn());                    // a text is no flag
            EXPECT_TRUE(toggle->GetBorder(0).name.IsEmpty()); // "sideways" is no state
            EXPECT_STREQ(toggle->GetBorder(1).name.Text(), "Look,off,focus.bmborder");
            EXPECT_TRUE(toggle->GetPressedIcon().name.IsEmpty());
            EXPECT_STREQ(toggle->GetOffText().Text(), "Down");
            EXPECT_TRUE(toggle->GetEditFlags() & EditBox::kReadOnly);
        }

        // ---- Edit boxes and statics. ----

        class Editing : public Controls
        {
        protected:
            // Gives a box that is already editing, with the caret after the last character. The
            // text goes in before the focus does, because Esc goes back to the text the box had
            // when editing began.
            EditBox* Box(const char* text, Rect rect = Rect{0, 0, 100, 20})
            {
                auto* box = MakeRoot<EditBox>("box", rect);
                box->SetTextQuiet(PooledString(text));
                box->GotKeyFocus();
                return box;
            }
            // Sends the text one byte at a time, as typed characters. The cast keeps bytes above
            // 127 positive where char is signed. The results are ignored, so a character may be
            // refused on the way.
            static void Type(EditBox* box, const char* text)
            {
                for (const char* c = text; *c; ++c)
                    box->OnChar(uint8_t(*c), 0);
            }
        };

        TEST_F(Editing, TypingKeepsToTheAllowedCharactersAndTheLength)
        {
            EditBox* box = Box("");
            box->SetAllowedChars("abcdefghijklmnopqrstuvwxyz0123456789");
            Type(box, "a-b");
            EXPECT_EQ(box->GetEditText(), "ab");
            EXPECT_EQ(box->GetMaxLength(), EditBox::kNoLimit);

            // Thirty characters, the alphabet and four more, with a limit of 30: the box is
            // exactly full. One more is refused, but Back must still work and take off the last.
            EditBox* full = Box("abcdefghijklmnopqrstuvwxyzabcd");
            full->SetMaxLength(30);
            Type(full, "x");
            EXPECT_EQ(full->GetEditText().size(), 30u);
            full->OnKeyDown(Key("KC_Back"));
            EXPECT_EQ(full->GetEditText(), "abcdefghijklmnopqrstuvwxyzabc");
            // Character 127 is reported as handled although it adds nothing to the text.
            EXPECT_TRUE(box->OnChar(127, 0));
            EXPECT_FALSE(MakeRoot<EditBox>()->OnChar('a', 0)); // not editing
        }

        TEST_F(Editing, EscRestoresAndEnterCommitsOnce)
        {
            EditBox* box = Box("abc");
            Listen(box, "OnEscape");
            Listen(box, "OnUpdate");
            Type(box, "de");
            box->OnKeyDown(Key("KC_Esc"));
            EXPECT_EQ(box->GetEditText(), "abc");
            EXPECT_FALSE(box->IsEditing());
            // Esc ends the editing as well, but an abandoned change is no update: only "OnEscape"
            // is told.
            EXPECT_EQ(Events(), (std::vector<std::string>{"box OnEscape"}));

            Events().clear();
            // Esc took the box out of editing, so it needs the focus again before it accepts
            // characters; it starts from the restored "abc".
            box->GotKeyFocus();
            Type(box, "de");
            box->OnKeyDown(Key("KC_Enter"));
            EXPECT_EQ(box->GetEditText(), "abcde");
            // Enter both commits and ends the editing. The change must be told once for the two
            // together, and the caret's sprite goes with the editing.
            EXPECT_EQ(Events(), (std::vector<std::string>{"box OnUpdate"}));
            EXPECT_EQ(EditBox::GetCaretSprite(), nullptr);
        }

        // The two keys are not mirror images. Ctrl with Back empties the whole text, even what
        // stands after the caret, but does nothing at the very start. Ctrl with Del removes only
        // from the caret to the end: "abcdef" at 2 leaves "ab", and at 6 there is nothing to
        // remove.
        TEST_F(Editing, CtrlKeysDeleteWholeParts)
        {
            struct Case
            {
                const char* text;
                int caret;
                const char* key;
                const char* expected;
            } cases[] = {
                {"abcdef", 0, "KC_Back", "abcdef"}, {"abcdef", 3, "KC_Back", ""},
                {"abcdef", 2, "KC_Del", "ab"},      {"abcdef", 6, "KC_Del", "abcdef"},
            };
            for (const Case& c : cases)
            {
                EditBox* box = Box(c.text);
                // Editing starts with the caret at the end, so it is brought to the start first
                // and then stepped to the place the case names.
                box->CaretHome();
                for (int n = 0; n < c.caret; ++n)
                    box->CaretRight();
                box->OnKeyDown(Key(c.key, EventBits::kCtrl));
                EXPECT_EQ(box->GetEditText(), c.expected) << c.key << " at " << c.caret;
                box->LostKeyFocus();
            }
        }

        // A selection of the whole text: what is typed, Back and Del take its place; the caret keys and a click keep
        // the text; a refused or swallowed character, Esc and Enter leave it as it was.
        TEST_F(Editing, TypingReplacesASelectionAndTheCaretKeysOrAClickKeepTheText)
        {
            struct Case
            {
                const char* what;
                // Runs on "abcd" with everything selected and the caret at 4. What is typed
                // afterwards shows both whether the selection survived and where the caret went:
                // after Left the caret is at 3, so "x" gives "abcxd".
                std::function<void(EditBox*)> act;
                const char* typed;
                const char* expected;
            } cases[] = {
                {"typing", [](EditBox*) {}, "xy", "xy"},
                {"Back", [](EditBox* box) { box->OnKeyDown(Key("KC_Back")); }, "x", "x"},
                {"Ctrl+Back", [](EditBox* box) { box->OnKeyDown(Key("KC_Back", EventBits::kCtrl)); }, "", ""},
                {"Del", [](EditBox* box) { box->OnKeyDown(Key("KC_Del")); }, "x", "x"},
                {"End", [](EditBox* box) { box->OnKeyDown(Key("KC_End")); }, "x", "abcdx"},
                {"Home", [](EditBox* box) { box->OnKeyDown(Key("KC_Home")); }, "x", "xabcd"},
                {"Left", [](EditBox* box) { box->OnKeyDown(Key("KC_Left")); }, "x", "abcxd"},
                {"Right", [](EditBox* box) { box->OnKeyDown(Key("KC_Right")); }, "x", "abcdx"},
                {"a click", [](EditBox* box) { Click(box); }, "x", "xabcd"},
                {"a refused character", [](EditBox* box) { box->OnChar('-', 0); }, "", "abcd"},
                {"character 127", [](EditBox* box) { box->OnChar(127, 0); }, "", "abcd"},
                {"a refused character, then typing", [](EditBox* box) { box->OnChar('-', 0); }, "x", "x"},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.what);
                EditBox* box = Box("abcd");
                // The hyphen is left out on purpose: it is the character the box refuses in the
                // cases above. A refusal must leave the selection standing, so that the next
                // accepted character still replaces the whole text.
                box->SetAllowedChars("abcdxy");
                box->SelectAll();
                ASSERT_TRUE(box->HasSelection());
                EXPECT_EQ(box->GetCaret(), 4);
                c.act(box);
                Type(box, c.typed);
                EXPECT_EQ(box->GetEditText(), c.expected);
                box->LostKeyFocus();
            }

            // At the length limit the selection still makes room for what replaces it.
            EditBox* full = Box("abcdefghijklmnopqrstuvwxyzabcd");
            full->SetMaxLength(30);
            full->SelectAll();
            Type(full, "x");
            EXPECT_EQ(full->GetEditText(), "x");
            full->LostKeyFocus();

            // Esc brings back the text editing began with; the selection ends with the editing, and a box not
            // editing selects nothing.
            EditBox* box = Box("abcd");
            box->SelectAll();
            box->OnKeyDown(Key("KC_Esc"));
            EXPECT_EQ(box->GetEditText(), "abcd");
            EXPECT_FALSE(box->HasSelection());
            box->SelectAll();
            EXPECT_FALSE(box->HasSelection());
            box->GotKeyFocus();
            EXPECT_FALSE(box->HasSelection()) << "editing begins without a selection";
            box->SelectAll();
            box->SetTextQuiet(PooledString("other"));
            EXPECT_FALSE(box->HasSelection()) << "a text set from outside ends the selection";
            box->LostKeyFocus();
        }

        // The box keeps every value as text. A float is written with two decimals, so 2.5 becomes
        // "2.50", and reading a truth value depends on the case of the letters: "True" counts,
        // "true" does not.
        TEST_F(Editing, ValuesConvertTheText)
        {
            auto* box = MakeRoot<EditBox>("box");
            box->SetFloat(2.5f);
            EXPECT_EQ(box->GetEditText(), "2.50");
            box->SetInt(-12);
            EXPECT_EQ(box->GetInt(), -12);
            box->SetTextValue(PooledString("true"));
            EXPECT_FALSE(box->GetBool());
            box->SetTextValue(PooledString("True"));
            EXPECT_TRUE(box->GetBool());
        }

        TEST_F(Editing, TheCaretStaysInTheMiddleHalfAndTheScrollStopsAtTheEnd)
        {
            // Without a font every character is two pixels wide.
            const std::string text(200, 'x');
            EditBox* box = Box(text.c_str());
            const int32_t width = 400;
            // The 200 characters are 400 pixels wide. At the end the scroll is 400 - 97 = 303,
            // which puts the caret at pixel 97 of the 100, just inside the right edge.
            EXPECT_EQ(box->GetScroll(), width - 97);
            box->CaretHome();
            box->MeasureCaret(nullptr);
            EXPECT_EQ(box->GetScroll(), 0);
            for (int n = 0; n < 200; ++n)
            {
                box->OnKeyDown(Key("KC_Right"));
                const int32_t caret = box->GetCaretPixel();
                // The middle half of a box 100 wide is from 25 to 75. Near the ends the caret has
                // to leave it, as the scroll cannot go below 0 or above 303: at character 10 it
                // stands at pixel 20. Only the stretch where neither stop matters is checked for
                // this; the upper stop is checked at each step.
                if (box->GetCaret() > 40 && box->GetCaret() < 150)
                {
                    EXPECT_GE(caret, 25) << n;
                    EXPECT_LE(caret, 75) << n;
                }
                EXPECT_LE(box->GetScroll(), width - 97);
            }
        }

        TEST_F(Editing, StaticsRefuseTheKeyFocusAndReadOnlyBoxesStillMoveTheirCaret)
        {
            auto* label = MakeRoot<Static>("label");
            EXPECT_FALSE(label->GotKeyFocus());
            EXPECT_FALSE(label->IsEditing());
            // Only the key focus is refused. Code can still put a static into editing directly,
            // and losing the focus then ends it as for any box.
            label->BeginEdit();
            EXPECT_TRUE(label->IsEditing());
            label->LostKeyFocus();
            EXPECT_FALSE(label->IsEditing());

            auto* box = MakeRoot<EditBox>("box", Rect{0, 0, 100, 20});
            // Read-only stops changes to the text, not the caret: it can be placed by pixel even
            // though this box was never given the focus.
            box->SetEditFlag(EditBox::kReadOnly, true);
            box->SetTextQuiet(PooledString("abcdef"));
            box->PlaceCaretAt(5); // between the second and third character
            EXPECT_EQ(box->GetCaret(), 3);
        }

        TEST_F(Editing, TheCaretBlinksOnTheTimerAndGoesWithTheEditing)
        {
            EditBox* box = Box("abc");
            EXPECT_NE(EditBox::GetCaretSprite(), nullptr);
            EXPECT_TRUE(box->IsCaretShown());
            // While the box is editing, each tick turns the caret over and returns false. Once the
            // editing has ended the same call returns true, and there is no caret sprite left to
            // show or hide.
            EXPECT_FALSE(box->OnTimer());
            EXPECT_FALSE(box->IsCaretShown());
            EXPECT_FALSE(box->OnTimer());
            EXPECT_TRUE(box->IsCaretShown());
            box->LostKeyFocus();
            EXPECT_EQ(EditBox::GetCaretSprite(), nullptr);
            EXPECT_TRUE(box->OnTimer());
        }

        // ---- Buttons and switches. ----

        TEST_F(Controls, ButtonsClickOnlyWhenReleasedOver)
        {
            auto* button = MakeRoot<Button>("b", Rect{0, 0, 40, 20});
            Listen(button, "OnClick");
            Listen(button, "OnDown");
            Press(button);
            EXPECT_TRUE(button->IsPressed());
            Release(button, false);
            EXPECT_FALSE(button->IsPressed());
            EXPECT_EQ(Events(), (std::vector<std::string>{"b OnDown"}));
            Events().clear();
            Click(button);
            EXPECT_EQ(Events(), (std::vector<std::string>{"b OnDown", "b OnClick"}));
            Events().clear();
            // The key gives the click alone, with no "OnDown" before it, and reports itself as
            // handled.
            EXPECT_TRUE(button->OnKeyDown(Key("KC_Enter")));
            EXPECT_EQ(Events(), (std::vector<std::string>{"b OnClick"}));
        }

        // Unlike a button, a switch changes even when released away from it. The place of the
        // release decides only what is told: "OnUpdate" in both cases, with "OnSwOn" or "OnSwOff"
        // before it when released over the switch.
        TEST_F(Controls, SwitchesReleasedAwayToggleAndTellOnlyTheUpdate)
        {
            auto* toggle = MakeRoot<Switch>("s", Rect{0, 0, 40, 20});
            for (const char* e : {"OnSwOn", "OnSwOff", "OnUpdate"})
                Listen(toggle, e);
            Press(toggle);
            Release(toggle, false);
            EXPECT_TRUE(toggle->IsOn());
            EXPECT_EQ(Events(), (std::vector<std::string>{"s OnUpdate"}));
            Events().clear();
            Press(toggle);
            Release(toggle, true);
            EXPECT_FALSE(toggle->IsOn());
            EXPECT_EQ(Events(), (std::vector<std::string>{"s OnSwOff", "s OnUpdate"}));

            // With kLatchOn a switch that is on cannot be pressed off again. The press still tells
            // "OnSwOn" and "OnUpdate", so listeners must expect "OnSwOn" without a change.
            toggle->SetFlag(RegionFlag::kLatchOn, true);
            toggle->SetOn(true);
            Events().clear();
            Press(toggle);
            Release(toggle, true);
            EXPECT_TRUE(toggle->IsOn());
            EXPECT_EQ(Events(), (std::vector<std::string>{"s OnSwOn", "s OnUpdate"}));
        }

        TEST_F(Controls, SwitchesShowTheirOffText)
        {
            auto* toggle = MakeRoot<Switch>("s", Rect{0, 0, 40, 20});
            toggle->SetDefaultLook();
            toggle->ApplyDefaultGraphics();
            toggle->UpdateGraphics();
            // The text follows the state by itself: after SetOn it reads "On" with no further call
            // to UpdateGraphics.
            EXPECT_EQ(toggle->GetDisplayedText(), "Off");
            toggle->SetOn(true);
            EXPECT_EQ(toggle->GetDisplayedText(), "On");
            // No ",off" looks: the off state borrows the on state's (here none) without a fault.
            EXPECT_EQ(toggle->GetCurrentIconResource(), nullptr);
        }
    }
}
