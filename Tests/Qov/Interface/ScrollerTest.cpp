// List views and scrollers: the view position and its limits, right-drag scrolling, the item tree's expander
// zone, collapsing and expanding, the step operations, and the scroller's sliders, layout and paging.
#include "ControlFixture.h"

#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/Scroller.h"

namespace QovTest::UI
{
    namespace
    {
        class Lists : public ControlFixture
        {
        protected:
            // An item of the view's content.
            TestPanel* Item(Region* list, const char* name, Rect rect)
            {
                auto* item = Make<TestPanel>(name, rect);
                list->AdoptChild(item);
                return item;
            }
            static void RightDown(Region* region)
            {
                FocusChain chain = ChainOf(region);
                region->OnRightDown(chain, 0);
            }
            static void RightUp(Region* region)
            {
                FocusChain chain = ChainOf(region);
                region->OnRightUp(chain, 0);
            }
        };

        TEST_F(Lists, ViewPositionsAreNeverNegative)
        {
            auto* list = Create<ListView>("List", Rect{0, 0, 100, 100});
            struct Case
            {
                Point asked, stored;
            };
            for (const Case& c : {Case{{-5, 0}, {0, 0}}, Case{{3, -1}, {3, 0}}, Case{{0, 7}, {0, 7}}})
            {
                list->SetViewPosition(c.asked);
                EXPECT_EQ(list->GetViewPosition(), c.stored);
                EXPECT_EQ(list->GetClientOffset(), (Point{-c.stored.x, -c.stored.y}));
            }
        }

        TEST_F(Lists, RightDragsScrollAThirdFasterWithinTheContent)
        {
            struct Case
            {
                Size content;
                Point motion, position;
            };
            const Case cases[] = {
                {{100, 500}, {0, 30}, {0, 40}},
                {{100, 500}, {0, 3000}, {0, 400}},
                {{300, 500}, {-30, 0}, {0, 0}},
                {{300, 500}, {30, 6}, {40, 8}},
                // Content smaller than the view stays at 0 whatever the drag.
                {{50, 50}, {30, 30}, {0, 0}},
            };
            for (const Case& c : cases)
            {
                auto* list = Create<ListView>("List", Rect{0, 0, 100, 100});
                list->SetViewSize(c.content);
                RightDown(list);
                ASSERT_TRUE(list->GetListFlags() & ListView::kScrolling);
                Drag(list, c.motion);
                EXPECT_EQ(list->GetViewPosition(), c.position) << c.motion.x << "," << c.motion.y;
                RightUp(list);
                EXPECT_FALSE(list->GetListFlags() & ListView::kScrolling);
            }
            // A window's view does not scroll by dragging.
            auto* list = Create<ListView>("List", Rect{0, 0, 100, 100});
            list->SetViewSize(Size{100, 500});
            list->SetListFlag(ListView::kNoScrolling, true);
            RightDown(list);
            Drag(list, Point{0, 30});
            EXPECT_EQ(list->GetViewPosition(), (Point{0, 0}));
        }

        // A tree: A (A1, A2 (A2a)), B; every row 20 high.
        class Trees : public Lists
        {
        protected:
            void SetUp() override
            {
                Lists::SetUp();
                list = Create<ListView>("List", Rect{0, 0, 400, 200});
                list->SetArrange(Group::kArrangeTree);
                for (const char* name : {"A", "A1", "A2", "A2a", "B"})
                    items.push_back(Item(list, name, Rect{0, 0, 100, 20}));
                a = list->AddNode(items[0], nullptr);
                list->AddNode(items[1], a);
                a2 = list->AddNode(items[2], a);
                list->AddNode(items[3], a2);
                list->AddNode(items[4], nullptr);
                list->Arrange(nullptr);
            }
            std::string Shown()
            {
                std::string shown;
                for (Region* item : items)
                    shown += item->HasFlag(RegionFlag::kVisible) ? '1' : '0';
                return shown;
            }
            // Clicks at a point of the content: the pointer is at (0, 0) without a desktop, so the list moves.
            void ClickAt(int32_t x, int32_t y)
            {
                list->SetRect(Rect{-x, -y, 400, 200});
                Press(list);
            }
            ListView* list = nullptr;
            std::vector<Region*> items;
            GroupTreeNode* a = nullptr;
            GroupTreeNode* a2 = nullptr;
        };

        TEST_F(Trees, TheTreeLayoutPlacesTheShownRowsFromTen)
        {
            EXPECT_EQ(Shown(), "10001");
            EXPECT_EQ(items[0]->GetY(), 10);
            EXPECT_EQ(items[4]->GetY(), 30);
            list->Expand(a);
            EXPECT_EQ(Shown(), "11101");
            EXPECT_EQ(items[1]->GetY(), 30);
            EXPECT_EQ(items[2]->GetY(), 50);
            EXPECT_EQ(items[4]->GetY(), 70);
            EXPECT_EQ(a2->depth, 2);
            EXPECT_EQ(list->GetViewSize(), (Size{100, 90}));
        }

        TEST_F(Trees, OnlyTheExpanderZoneExpandsAndCollapses)
        {
            ClickAt(350, 20);
            EXPECT_FALSE(a->expanded);
            ClickAt(10, 20);
            EXPECT_TRUE(a->expanded);
            EXPECT_EQ(Shown(), "11101");
            // The row of A2 (50 to 69), then A's again.
            ClickAt(10, 60);
            EXPECT_TRUE(a2->expanded);
            EXPECT_EQ(Shown(), "11111");
            ClickAt(10, 20);
            EXPECT_FALSE(a->expanded);
            // Collapsing hides every item below, also those of expanded grandchildren.
            EXPECT_EQ(Shown(), "10001");
            list->Collapse(a2);
            list->Expand(a);
            // Expanding shows only the items of nodes that are themselves expanded.
            EXPECT_EQ(Shown(), "11101");
        }

        TEST_F(Lists, StepsMoveTheViewItemByItem)
        {
            auto* list = Create<ListView>("List", Rect{0, 0, 100, 50});
            list->SetArrange(Group::kArrangeVertical);
            for (int n = 0; n < 10; ++n)
                Item(list, "Row", Rect{0, 0, 100, 20});
            ASSERT_EQ(list->GetViewSize(), (Size{100, 200}));
            struct Case
            {
                int32_t from;
                void (ListView::*step)();
                int32_t to;
            };
            const Case cases[] = {
                {0, &ListView::StepDown, 20},    {20, &ListView::StepDown, 40}, {140, &ListView::StepDown, 150},
                {150, &ListView::StepDown, 150}, {150, &ListView::StepUp, 140}, {45, &ListView::StepUp, 40},
                {0, &ListView::StepUp, 0},
            };
            for (const Case& c : cases)
            {
                list->SetViewPosition(Point{0, c.from});
                (list->*c.step)();
                EXPECT_EQ(list->GetViewPosition().y, c.to) << "from " << c.from;
            }
            // Horizontal steps are off in a window's view.
            list->SetViewPosition(Point{0, 0});
            list->SetListFlag(ListView::kNoScrolling, true);
            list->StepRight();
            EXPECT_EQ(list->GetViewPosition(), (Point{0, 0}));
        }

        // ---- Scrollers. ----

        class Scrollers : public Lists
        {
        protected:
            Scroller* MakeScroller(Rect rect, Size content)
            {
                auto* scroller = Create<Scroller>("Scroll", rect);
                if (content.width > 0)
                    Item(scroller, "Content", Rect{0, 0, content.width + 1, content.height + 1});
                return scroller;
            }
            static std::string Sliders(Scroller* scroller)
            {
                return std::string(scroller->GetVSlider()->HasFlag(RegionFlag::kVisible) ? "V" : "-") +
                       (scroller->GetHSlider()->HasFlag(RegionFlag::kVisible) ? "H" : "-");
            }
        };

        TEST_F(Scrollers, SlidersShowOnlyWhenNeededOrScrolled)
        {
            auto* scroller = MakeScroller(Rect{0, 0, 200, 100}, Size{50, 50});
            EXPECT_EQ(Sliders(scroller), "--");
            scroller->GetView()->SetViewPosition(Point{0, 5});
            EXPECT_EQ(Sliders(scroller), "V-");
            scroller->GetView()->SetViewPosition(Point{0, 0});
            EXPECT_EQ(Sliders(scroller), "--");
            // Children added to a scroller are items of its view.
            auto* tall = Item(scroller, "Tall", Rect{0, 0, 20, 300});
            EXPECT_EQ(tall->GetParent(), scroller->GetView());
            EXPECT_TRUE(tall->HasFlag(RegionFlag::kGroupItem));
            EXPECT_EQ(Sliders(scroller), "V-");
            EXPECT_EQ(scroller->GetVSlider()->GetTotal(), 299);

            // A scroller in design mode shows both sliders whatever its content.
            auto* dialog = MakeRoot<Dialog>("Design");
            dialog->SetDialogFlag(Dialog::kDesign, true);
            auto* designed = Create<Scroller>("Designed", Rect{0, 0, 200, 100});
            owned.erase(std::find(owned.begin(), owned.end(), designed));
            dialog->AddChild(designed);
            designed->UpdateSliders();
            EXPECT_EQ(Sliders(designed), "VH");
        }

        // Sliders shown when needed: the fewest that let the view show what it cannot hold, whatever the view's size
        // and the sliders were before (as a description may give them), since a bound scroller saves its choice.
        TEST_F(Scrollers, SlidersNeededFollowTheContentNotTheViewAsItWas)
        {
            struct Case
            {
                const char* what;
                Size content;
                const char* before; // the sliders shown before, as Sliders() writes them
                Rect view;          // the view's rectangle before
                const char* after;
            };
            const Case cases[] = {
                {"a view of no size, content narrower than the scroller", {150, 300}, "--", {0, 0, 0, 0}, "V-"},
                {"content that fits only with no slider", {195, 95}, "VH", {0, 0, 188, 88}, "--"},
                {"content as wide as the view beside the vertical slider is not", {195, 300}, "--", {0, 0, 200, 100}, "VH"},
                {"content larger both ways", {400, 400}, "--", {0, 0, 200, 100}, "VH"},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.what);
                auto* scroller = MakeScroller(Rect{0, 0, 200, 100}, c.content);
                scroller->GetVSlider()->SetVisible(c.before[0] == 'V');
                scroller->GetHSlider()->SetVisible(c.before[1] == 'H');
                scroller->GetView()->SetRect(c.view);
                scroller->UpdateSliders();
                EXPECT_EQ(Sliders(scroller), c.after);
                // Asked again, the choice holds.
                scroller->UpdateSliders();
                EXPECT_EQ(Sliders(scroller), c.after);
            }
        }

        TEST_F(Scrollers, BothSlidersShareACorner)
        {
            auto* scroller = MakeScroller(Rect{0, 0, 200, 100}, Size{400, 400});
            ASSERT_EQ(Sliders(scroller), "VH");
            EXPECT_EQ(scroller->GetVSlider()->GetRect(), (Rect{188, 0, 12, 89}));
            EXPECT_EQ(scroller->GetHSlider()->GetRect(), (Rect{0, 88, 189, 12}));
            EXPECT_EQ(scroller->GetVSlider()->GetTotal(), 400);
            EXPECT_EQ(scroller->GetVSlider()->GetDisplayed(), scroller->GetView()->GetHeight());
            // The sliders drive the view.
            scroller->GetVSlider()->PageForward();
            EXPECT_EQ(scroller->GetView()->GetViewPosition().y, scroller->GetVSlider()->GetCurrent());
        }

        TEST_F(Scrollers, PagingStopsAtTheEndsAndNotInAWindowsView)
        {
            auto* scroller = MakeScroller(Rect{0, 0, 200, 100}, Size{100, 250});
            ListView* view = scroller->GetView();
            const int32_t height = view->GetHeight();
            const int32_t last = 250 - height;
            ASSERT_GT(last, height);
            EXPECT_TRUE(scroller->OnKeyDown(KeyDown("KC_PgDn")));
            EXPECT_EQ(view->GetViewPosition().y, height);
            scroller->OnKeyDown(KeyDown("KC_PgDn"));
            scroller->OnKeyDown(KeyDown("KC_PgDn"));
            EXPECT_EQ(view->GetViewPosition().y, last);
            EXPECT_EQ(scroller->GetVSlider()->GetCurrent(), last);
            view->SetViewPosition(Point{0, 10});
            scroller->OnKeyDown(KeyDown("KC_PgUp"));
            EXPECT_EQ(view->GetViewPosition().y, 0);
            EXPECT_FALSE(scroller->OnKeyDown(KeyDown("KC_Home")));
            // Key releases go by.
            EXPECT_FALSE(scroller->OnKeyDown(MakeEventId(0, InputControlNames::Get().FindKey(PooledString("KC_PgDn")))));

            view->SetListFlag(ListView::kNoScrolling, true);
            scroller->OnKeyDown(KeyDown("KC_PgDn"));
            EXPECT_EQ(view->GetViewPosition().y, 0);
        }

        TEST_F(Scrollers, GrowingAScrolledScrollerPullsTheViewBack)
        {
            auto* scroller = MakeScroller(Rect{0, 0, 200, 100}, Size{100, 250});
            ListView* view = scroller->GetView();
            view->SetViewPosition(Point{0, 250 - view->GetHeight()});
            scroller->SetSize(Size{200, 200});
            EXPECT_EQ(view->GetViewPosition().y, 250 - view->GetHeight());
            EXPECT_GE(view->GetViewPosition().y, 0);
            scroller->SetSize(Size{200, 400});
            EXPECT_EQ(view->GetViewPosition().y, 0);
        }

        TEST_F(Scrollers, ADescriptionWithoutItsPartsLoadsButDoesNotBind)
        {
            Description description("Node(Scroller)\n{\n  Name = \"Bare\";\n  Region = 0,0,100,100;\n"
                                    "  VerticalSliderMode = 5;\n  Indent = 1,2;\n}\n");
            Region* tree = LoadRegionTree(description.Find("Node"), false, "test.dialog");
            ASSERT_NE(tree, nullptr);
            owned.push_back(tree);
            auto* scroller = dynamic_cast<Scroller*>(tree);
            ASSERT_NE(scroller, nullptr);
            EXPECT_EQ(scroller->GetSliderMode(true), 2);
            EXPECT_FALSE(scroller->BindParts());
            scroller->Refresh();
            scroller->OnResized();
            scroller->LineDown();
            EXPECT_FALSE(scroller->OnKeyDown(KeyDown("KC_Left")));
        }

        TEST_F(Scrollers, SavedScrollersLoadBackWithTheirParts)
        {
            auto* scroller = MakeScroller(Rect{0, 0, 200, 100}, Size{400, 400});
            scroller->SetIndent(1, 2, 3, 4);
            Description out("");
            ConfigNode* item = out.parser.GetRoot()->AddChild(PooledString("Node").Handle());
            item->SetString(PooledString("Scroller").Handle());
            ASSERT_TRUE(scroller->SaveToItem(*item, true));
            Region* tree = LoadRegionTree(*item, false, "test.dialog");
            ASSERT_NE(tree, nullptr);
            owned.push_back(tree);
            auto* copy = dynamic_cast<Scroller*>(tree);
            ASSERT_NE(copy, nullptr);
            copy->Refresh();
            ASSERT_NE(copy->GetView(), nullptr);
            EXPECT_EQ(copy->GetIndent()[3], 4);
            std::vector<Region*> content;
            copy->CollectItems(content);
            EXPECT_EQ(content.size(), 1u);
        }
    }
}
