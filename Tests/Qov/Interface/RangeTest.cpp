// The range controls: the bars of the five modes, stepping and paging at the ends, thumb drags, the parts' layout
// and what loading a description accepts.
#include "ControlFixture.h"

#include "Qov/Interface/Range.h"

namespace QovTest::UI
{
    namespace
    {
        using Ranges = ControlFixture;

        TEST_F(Ranges, BarsFollowTheModeFormulas)
        {
            struct Case
            {
                int32_t mode, total, current, displayed;
                // The expected bar, rounded down. With total 10 and 3 displayed from 3, mode 0
                // gives 100 * 3 / 9 = 33 for both start and width, and mode 2 gives 50 * 3 / 10 =
                // 15 for top and height. Modes 1 and 3 measure from the far end, so 9 of 10 leaves
                // the gap in front: 10 columns or 5 rows. Mode 4 has no bar.
                Rect bar;
            };
            // A 100 × 50 bar. Mode 0 divides by total - 1, the others by the total.
            const Case cases[] = {
                {0, 10, 0, 9, Rect{0, 0, 100, 50}},
                {2, 10, 0, 9, Rect{0, 0, 100, 45}},
                {1, 10, 0, 9, Rect{10, 0, 90, 50}},
                {3, 10, 0, 9, Rect{0, 5, 100, 45}},
                {0, 10, 3, 3, Rect{33, 0, 33, 50}},
                {2, 10, 3, 3, Rect{0, 15, 100, 15}},
                {4, 10, 0, 9, Rect{}},
                // A total of 1 spans as if it were 2 instead of dividing by 0.
                {0, 1, 0, 1, Rect{0, 0, 100, 50}},
            };
            for (const Case& c : cases)
            {
                auto* bar = Create<Progress>("Bar", Rect{0, 0, 100, 50});
                bar->SetMode(c.mode);
                bar->SetTotal(c.total);
                bar->SetDisplayed(c.displayed);
                bar->SetCurrent(c.current);
                EXPECT_EQ(bar->BarRect(), c.bar) << "mode " << c.mode << " total " << c.total;
            }
        }

        TEST_F(Ranges, StepsFireOnlyWhenTheValueChanges)
        {
            auto* bar = Create<Progress>("Bar", Rect{0, 0, 100, 16});
            Record(bar, "OnUpdate");
            // The value is now at the end of the bar's range, so the step up changes nothing and
            // must stay silent. Recording has already begun, so the empty list also shows that
            // setting the value from code fires nothing.
            bar->SetDisplayed(10);
            Command(bar, "DoInc");
            EXPECT_EQ(bar->GetInt(), 10);
            EXPECT_TRUE(Events().empty());
            Command(bar, "DoDec");
            EXPECT_EQ(bar->GetInt(), 9);
            EXPECT_EQ(Events(), (std::vector<std::string>{"Bar OnUpdate"}));

            // A spin steps its current position and stops at total - displayed.
            auto* spin = Create<Spin>("Spin", Rect{0, 0, 16, 32});
            // The last position is 10 - 2 = 8. Twelve steps each way are more than the range
            // holds, so both ends are met and must hold.
            spin->SetTotal(10);
            spin->SetDisplayed(2);
            for (int n = 0; n < 12; ++n)
                Command(spin, "DoInc");
            EXPECT_EQ(spin->GetInt(), 8);
            EXPECT_EQ(spin->GetTextValue(), PooledString("8"));
            for (int n = 0; n < 12; ++n)
                Command(spin, "DoDec");
            EXPECT_EQ(spin->GetInt(), 0);
        }

        // A page is as long as the displayed part, here 3, and the last position is 20 - 3 = 17.
        // From 15 a page forward would reach 18 and stops at 17; the next one stays there and
        // still fires. From 2 a page back would reach -1 and stops at 0. The SetCurrent calls add
        // no events of their own.
        TEST_F(Ranges, PagingFiresThePositionAlsoWhenItStays)
        {
            auto* slider = Create<Slider>("S", Rect{0, 0, 100, 12});
            Record(slider, "OnUpdate");
            slider->SetTotal(20);
            slider->SetDisplayed(3);
            slider->SetCurrent(15);
            slider->PageForward();
            slider->PageForward();
            slider->SetCurrent(2);
            slider->PageBack();
            EXPECT_EQ(Events(), (std::vector<std::string>{"S OnUpdate 17", "S OnUpdate 17", "S OnUpdate 0"}));
        }

        TEST_F(Ranges, ThumbDragsStopAtTheEndsAndNeedATrack)
        {
            // Without a desktop the pointer is at (0, 0): the slider is placed so that it lies on the thumb.
            auto* slider = Create<Slider>("S", Rect{-12, 0, 100, 12});
            Record(slider, "OnUpdate");
            // The two end parts are squares of the slider's height, so 100 - 12 - 12 = 76 is left
            // for the track. It begins at 12, which the slider's place at -12 puts under the
            // pointer, where the thumb lies at position 0.
            ASSERT_EQ(slider->Track(), (Rect{12, 0, 76, 12}));
            slider->SetTotal(20);
            slider->SetDisplayed(3);
            Press(slider);
            // The press must have hit the thumb and asked for drag motion; without that the drags
            // below would test nothing.
            ASSERT_TRUE(slider->HasFlag(RegionFlag::kWantsDragMotion));
            Drag(slider, Point{19, 0}); // 20 * 19 / 76 = 5
            EXPECT_EQ(slider->GetCurrent(), 5);
            Drag(slider, Point{500, 0});
            // Far beyond either end of the track the position is held at 20 - 3 = 17 and at 0.
            EXPECT_EQ(slider->GetCurrent(), 17);
            Drag(slider, Point{-500, 0});
            EXPECT_EQ(slider->GetCurrent(), 0);
            EXPECT_EQ(Events(), (std::vector<std::string>{"S OnUpdate 5", "S OnUpdate 17", "S OnUpdate 0"}));

            // At its minimum size a slider has no track: a drag changes nothing.
            Events().clear();
            // Two end parts of 8 pixels use up the whole width of 16, so the drag has no track
            // width to divide by.
            auto* tiny = Create<Slider>("T", Rect{-8, 0, 16, 8});
            Record(tiny, "OnUpdate");
            EXPECT_EQ(tiny->Track().width, 0);
            // A press there pages (the thumb is empty); the drag that follows moves nothing.
            Press(tiny);
            // Taken after the press, which may itself move the position, and the events are
            // cleared for the same reason: what is checked is the drag alone.
            const int32_t paged = tiny->GetCurrent();
            Events().clear();
            Drag(tiny, Point{40, 0});
            EXPECT_EQ(tiny->GetCurrent(), paged);
            // Nor does a progress bar of no width.
            auto* flat = Create<Progress>("F", Rect{0, 0, 0, 16});
            Record(flat, "OnUpdate");
            Press(flat);
            Drag(flat, Point{40, 0});
            // 2 is the value a new bar starts with, so neither the press nor the drag has touched
            // it.
            EXPECT_EQ(flat->GetDisplayed(), 2);
            EXPECT_TRUE(Events().empty());
        }

        TEST_F(Ranges, ClicksBesideTheThumbPage)
        {
            // The pointer at (0, 0): the slider's track begins right of it, then left of it.
            auto* slider = Create<Slider>("S", Rect{-2, 0, 100, 12});
            slider->SetTotal(20);
            slider->SetDisplayed(3);
            slider->SetCurrent(10);
            Press(slider);
            EXPECT_EQ(slider->GetCurrent(), 7);
            // Now the track ends at -95 + 88 = -7, left of the pointer, and the press pages
            // forward from 2 to 5.
            slider->SetRect(Rect{-95, 0, 100, 12});
            slider->SetCurrent(2);
            Press(slider);
            EXPECT_EQ(slider->GetCurrent(), 5);
        }

        TEST_F(Ranges, PartsAreLaidOutByModeAndSize)
        {
            auto* spin = Create<Spin>("Spin", Rect{0, 0, 16, 32});
            EXPECT_EQ(spin->GetMode(), Progress::kTopToBottom);
            EXPECT_EQ(spin->GetDecPart()->GetRect(), (Rect{0, 0, 16, 16}));
            EXPECT_EQ(spin->GetIncPart()->GetRect(), (Rect{0, 16, 16, 16}));
            spin->SetMode(Progress::kLeftToRight);
            spin->SetSize(Size{41, 20});
            // An odd length cannot be halved evenly: 41 gives 20 to the part that steps down and
            // the remaining 21 to the one that steps up, so no column is left uncovered.
            EXPECT_EQ(spin->GetDecPart()->GetRect(), (Rect{0, 0, 20, 20}));
            EXPECT_EQ(spin->GetIncPart()->GetRect(), (Rect{20, 0, 21, 20}));

            auto* slider = Create<Slider>("S", Rect{0, 0, 100, 12});
            EXPECT_EQ(slider->GetTotal(), 20);
            EXPECT_EQ(slider->GetDisplayed(), 3);
            EXPECT_EQ(slider->GetDecPart()->GetRect(), (Rect{0, 0, 12, 12}));
            // The end parts are as long as the slider is thick, so the second starts at 100 - 12 =
            // 88.
            EXPECT_EQ(slider->GetIncPart()->GetRect(), (Rect{88, 0, 12, 12}));
            // Size and mode are both turned, since the mode decides along which side the parts are
            // placed: the layout checked next is that of a slider standing upright.
            slider->SetSize(Size{12, 100});
            slider->SetMode(Progress::kTopToBottom);
            EXPECT_EQ(slider->GetIncPart()->GetRect(), (Rect{0, 88, 12, 12}));
            EXPECT_EQ(slider->Track(), (Rect{0, 12, 12, 76}));
            slider->SetCurrent(10);
            // The thumb starts 76 * 10 / 20 = 38 below the track's start at 12, and its length is
            // 76 * 3 / 20 = 11, rounded down.
            EXPECT_EQ(slider->BarRect(), (Rect{0, 12 + 38, 12, 11}));
            // Bottom to top measures from the near end as top to bottom does, so drawing and dragging agree.
            slider->SetMode(Progress::kBottomToTop);
            EXPECT_EQ(slider->BarRect(), (Rect{0, 12 + 38, 12, 11}));
            slider->SetMode(Progress::kTopToBottom);

            // Minimum sizes.
            Rect small{0, 0, 1, 1};
            // ClampResize changes the rectangle it is given. The upright slider keeps 8 by 16,
            // just room for its two end parts with no track between them. The top left corner
            // stays, as the bottom right one is being dragged.
            slider->ClampResize(small, Edge::kBottomRight);
            EXPECT_EQ(small, (Rect{0, 0, 8, 16}));
            small = Rect{0, 0, 1, 1};
            spin->ClampResize(small, Edge::kBottomRight);
            EXPECT_EQ(small, (Rect{0, 0, 4, 4}));
            // The spin's parts step it when pressed.
            spin->SetTotal(10);
            spin->SetDisplayed(1);
            Press(spin->GetIncPart());
            Press(spin->GetIncPart());
            Press(spin->GetDecPart());
            // Two steps up and one down from position 0.
            EXPECT_EQ(spin->GetInt(), 1);
        }

        TEST_F(Ranges, LoadingKeepsTheRangeUsable)
        {
            struct Case
            {
                const char* keys;
                // The values expected after loading. A mode outside the five leaves the one set
                // before, a total below 1 becomes 1, and the displayed part is cut to the total,
                // even when the description gives no "Displayed": the 2 of a new bar becomes 1
                // with a total of 1.
                int32_t mode, total, displayed;
            };
            const Case cases[] = {
                {"Mode = 7;", 2, 10, 2},
                {"Mode = 3;", 3, 10, 2},
                {"Total = 0;", 2, 1, 1},
                {"Total = -5;", 2, 1, 1},
                {"Total = 5;\nDisplayed = 9;", 2, 5, 5},
            };
            for (const Case& c : cases)
            {
                // Each case gets a new bar, so that nothing loaded by the case before can pass for
                // a default.
                auto* bar = MakeRoot<Progress>("Bar");
                // Set before loading so that a refused mode can be told from an accepted one:
                // "Mode = 7" must leave 2, while "Mode = 3" must replace it.
                bar->SetMode(Progress::kTopToBottom);
                Description description(std::string("Node(Progress)\n{\n") + c.keys + "\n}\n");
                RegionList list;
                bar->LoadFromItem(description.Find("Node"), list);
                EXPECT_EQ(bar->GetMode(), c.mode) << c.keys;
                EXPECT_EQ(bar->GetTotal(), c.total) << c.keys;
                EXPECT_EQ(bar->GetDisplayed(), c.displayed) << c.keys;
                // Drawing and dragging a loaded bar divide by what was loaded.
                bar->SetRect(Rect{0, 0, 100, 100});
                // The result is not looked at; the calls from here on only have to come through
                // without a division by 0.
                bar->BarRect();
                Press(bar);
                Drag(bar, Point{30, 30});
            }
        }

        TEST_F(Ranges, SavedKeysLoadBack)
        {
            auto* slider = Create<Slider>("S", Rect{0, 0, 100, 12});
            // Total and displayed differ from the 20 and 3 a new slider has, so a key that is not
            // saved or not read shows up as a default in the copy.
            slider->SetTotal(40);
            slider->SetDisplayed(7);
            slider->SetCurrent(12);
            slider->SetIncrement(3);
            // An empty description serves as the tree to save into: the slider writes its keys to
            // a node added below the root, and the copy reads that same node, with no text written
            // or parsed in between.
            Description out("");
            ConfigNode* item = out.parser.GetRoot()->AddChild(PooledString("Node").Handle());
            ASSERT_TRUE(slider->SaveToItem(*item, true));
            auto* copy = MakeRoot<Slider>("C");
            RegionList list;
            copy->LoadFromItem(*item, list);
            EXPECT_EQ(copy->GetTotal(), 40);
            EXPECT_EQ(copy->GetDisplayed(), 7);
            EXPECT_EQ(copy->GetCurrent(), 12);
            EXPECT_EQ(copy->GetIncrement(), 3);
            // The mode was not changed before saving, so the copy must come out with a new
            // slider's direction.
            EXPECT_EQ(copy->GetMode(), Progress::kLeftToRight);
        }
    }
}
