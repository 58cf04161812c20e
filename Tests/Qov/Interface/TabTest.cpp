// Tab pages: their parts, the sheet placed below the switch rows, the selected page's latched switch, the minimum
// size, and a group laying pages out in rows of switches.
#include "ControlFixture.h"

#include "Qov/Interface/Tab.h"

namespace QovTest::UI
{
    namespace
    {
        // Another test of the batch stands a class of its own in for the tab control.
        using TabPage = Qov::UI::Tab;

        class Tabs : public ControlFixture
        {
        protected:
            static void Click(Region* region)
            {
                FocusChain chain = ChainOf(region);
                region->OnLeftDown(chain, 0);
                region->OnLeftUp(chain, 0, true);
                region->OnLeftClick(chain, 0);
            }
        };

        TEST_F(Tabs, ANewPageHasItsSwitchAboveItsSheet)
        {
            auto* tab = Create<TabPage>("Page", Rect{0, 0, 200, 150});
            ASSERT_NE(tab->GetSwitch(), nullptr);
            ASSERT_NE(tab->GetSheet(), nullptr);
            EXPECT_EQ(tab->GetSwitch()->GetRect(), (Rect{0, 0, 48, 12}));
            EXPECT_EQ(tab->GetSheet()->GetRect(), (Rect{0, 12, 200, 138}));
            EXPECT_FALSE(tab->IsSelected());
            EXPECT_EQ(tab->GetSwitch()->GetDefaultGraphics(), PooledString("DefaultTabCaption"));

            struct Case
            {
                int32_t overlap, top;
                Rect sheet;
            };
            for (const Case& c : {Case{4, 30, {0, 26, 200, 124}}, Case{40, 30, {0, 0, 200, 150}}, Case{0, 200, {0, 200, 200, 0}}})
            {
                tab->SetButtonOverlap(c.overlap);
                tab->PlaceSheet(c.top);
                EXPECT_EQ(tab->GetSheet()->GetRect(), c.sheet) << c.overlap << " " << c.top;
            }
            Rect small{0, 0, 10, 5};
            tab->ClampResize(small, Edge::kBottomRight);
            EXPECT_EQ(small, (Rect{0, 0, 48, 12}));
        }

        TEST_F(Tabs, AGroupRowsTheSwitchesAndShowsOnePage)
        {
            auto* group = Create<Group>("Pages", Rect{0, 0, 100, 150});
            std::vector<TabPage*> pages;
            for (const char* name : {"P1", "P2", "P3"})
            {
                auto* page = Create<TabPage>(name, Rect{0, 0, 200, 150});
                owned.erase(std::find(owned.begin(), owned.end(), page));
                page->SetButtonOverlap(4);
                group->AdoptChild(page);
                pages.push_back(page);
            }
            EXPECT_EQ(group->GetGroupMode(), Group::kModeTab);
            EXPECT_EQ(group->GetArrange(), Group::kArrangeTab);
            // Two switches fit a row of 100 (48 + 48); the third starts a second row 12 lower: T = 24.
            EXPECT_EQ(pages[0]->GetRect(), (Rect{0, 0, 100, 150}));
            EXPECT_EQ(pages[1]->GetSwitch()->GetPosition(), (Point{48, 0}));
            EXPECT_EQ(pages[2]->GetRect(), (Rect{0, 12, 100, 138}));
            EXPECT_EQ(pages[2]->GetSwitch()->GetPosition(), (Point{0, 0}));
            for (TabPage* page : pages)
                EXPECT_EQ(page->GetY() + page->GetSheet()->GetY(), 24 - 4) << page->GetName().Text();
            // The page added last was selected; clicking another switches pages, clicking it again keeps it on.
            EXPECT_EQ(group->GetCurrentItem(), pages[2]);
            Click(pages[0]->GetSwitch());
            EXPECT_TRUE(pages[0]->IsSelected());
            EXPECT_FALSE(pages[2]->IsSelected());
            EXPECT_FALSE(pages[2]->GetSheet()->HasFlag(RegionFlag::kVisible));
            EXPECT_TRUE(pages[0]->GetSwitch()->HasFlag(RegionFlag::kLatchOn));
            Click(pages[0]->GetSwitch());
            EXPECT_TRUE(pages[0]->IsSelected());
            EXPECT_EQ(group->GetCurrentItem(), pages[0]);
        }

        TEST_F(Tabs, APageWithoutItsPartsLoadsButDoesNotBind)
        {
            Description description("Node(Tab)\n{\n  Name = \"Bare\";\n  Region = 0,0,100,100;\n  ButtonOverlap = 3;\n}\n");
            Region* tree = LoadRegionTree(description.Find("Node"), false, "test.dialog");
            ASSERT_NE(tree, nullptr);
            owned.push_back(tree);
            auto* tab = dynamic_cast<TabPage*>(tree);
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(tab->GetButtonOverlap(), 3);
            EXPECT_FALSE(tab->BindParts());
            EXPECT_EQ(tab->GetTabSwitchSize(), (Size{0, 0}));
            tab->Refresh();
            tab->PlaceSheet(10);
            tab->Deselect();
            EXPECT_FALSE(tab->IsSelected());
        }
    }
}
