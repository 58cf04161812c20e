// Rows, clusters, separators, the auxiliary layer and DragnDrop, made by the desktop as the Interface Kit makes them.
#include "DesktopSupport.h"

#include "Qov/Interface/Auxiliary.h"
#include "Qov/Interface/Menu.h"
#include "Qov/Interface/Row.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

namespace QovTest::UI
{
    namespace
    {
        // Make puts a region on the top level, and Click hands a region its click directly,
        // without going through a mouse position.
        class Composite : public DesktopFixture
        {
        protected:
            template <class T>
            T* Make(const char* className)
            {
                // A wrong class name or type fails the test without stopping it and returns null,
                // so callers that use the result at once rely on the class being registered under
                // that name.
                auto* made = dynamic_cast<T*>(desktop->CreateRegion(className));
                EXPECT_NE(made, nullptr) << className;
                if (made)
                {
                    EXPECT_TRUE(made->AddToTopLevel());
                }
                return made;
            }
            // The focus chain is built from the clicked region before the handler is called, since
            // the handler takes the chain as its argument.
            static void Click(Region* region)
            {
                FocusChain chain;
                chain.Build(region);
                region->OnLeftClick(chain, 0);
            }
        };

        TEST_F(Composite, ARowShowsItsSelectBordersWhileItsGroupHasItSelected)
        {
            Start();
            auto* group = Make<Group>("Group");
            group->SetSelectionMode(Group::kSelectSingle);
            // The rows are created by the desktop directly and not through Make, because their
            // parent is to be the group and not the top level.
            auto* first = dynamic_cast<Row*>(desktop->CreateRegion("Row"));
            auto* second = dynamic_cast<Row*>(desktop->CreateRegion("Row"));
            ASSERT_TRUE(first && second);
            EXPECT_EQ(first->GetSize(), (Size{100, 20}));
            EXPECT_STREQ(first->GetDefaultGraphics().Text(), "DefaultRow");
            group->AdoptChild(first);
            group->AdoptChild(second);
            // Borders are compared by address, which shows which of the row's own stored borders
            // is in use and not merely one that looks the same.
            EXPECT_EQ(first->CurrentBorder(), &first->GetBorder(Base::kBorderNormal));
            Click(first);
            EXPECT_TRUE(first->IsSelected());
            EXPECT_EQ(group->GetCurrentItem(), first);
            // The select border has two forms: the false one without focus and the true one once
            // the focus flag is set.
            EXPECT_EQ(first->CurrentBorder(), &first->GetSelectBorder(false));
            first->SetFlag(RegionFlag::kFocus, true);
            EXPECT_EQ(first->CurrentBorder(), &first->GetSelectBorder(true));
            first->SetFlag(RegionFlag::kFocus, false);
            // The group moves the selection on: the first row shows its normal border again.
            Click(second);
            EXPECT_FALSE(first->IsSelected());
            EXPECT_TRUE(second->IsSelected());
            EXPECT_EQ(first->CurrentBorder(), &first->GetBorder(Base::kBorderNormal));
            // The row is no longer selected at this point, so the disabled border is seen here
            // replacing the normal one.
            first->SetDisabled(true);
            EXPECT_EQ(first->CurrentBorder(), &first->GetBorder(Base::kBorderDisabled));
        }

        TEST_F(Composite, AClusterKeepsRoomForItsTitleAndASeparatorForItsLine)
        {
            Start();
            auto* cluster = Make<Cluster>("Cluster");
            Region* title = cluster->GetTitle();
            ASSERT_NE(title, nullptr);
            EXPECT_STREQ(title->GetName().Text(), "Title");
            EXPECT_TRUE(title->HasFlag(RegionFlag::kInternalPart));
            EXPECT_TRUE(cluster->HasFlag(RegionFlag::kSelectablePart));
            EXPECT_EQ(cluster->GetSize(), (Size{100, 100}));
            EXPECT_STREQ(cluster->GetDefaultGraphics().Text(), "DefaultCluster");
            EXPECT_STREQ(title->GetDefaultGraphics().Text(), "DefaultClusterCaption");
            // The title's size sets the limits tested below, so it is fixed here at 60 x 16 and
            // not left to the defaults.
            title->SetRect(Rect{0, 0, 60, 16});
            const struct
            {
                // The least width is the title's 60 and the least height is 24, which is 8 more
                // than the title. Each side is clamped by itself: {30, 30} grows only in width and
                // {100, 10} only in height.
                Size asked, kept;
            } sizes[] = {{{100, 10}, {100, 24}}, {{30, 30}, {60, 30}}, {{200, 24}, {200, 24}}};
            for (const auto& s : sizes)
            {
                Rect r{0, 0, s.asked.width, s.asked.height};
                cluster->ClampResize(r, Edge::kBottomRight);
                EXPECT_EQ((Size{r.width, r.height}), s.kept) << s.asked.width << "x" << s.asked.height;
            }
            // ClampResize changed only the local rectangle, so the cluster is still 100 x 100. The
            // client area begins 2 below the 16-high title, at y = 18, and keeps 2 free at the
            // other sides: 100 - 4 = 96 wide and 100 - 18 - 2 = 80 high.
            EXPECT_EQ(cluster->GetClientRect(), (Rect{2, 18, 96, 80}));
            // Without its title the whole cluster is client area.
            title->Unlink();
            cluster->ReleaseChild(title);
            ReleaseTree(title);
            EXPECT_EQ(cluster->GetTitle(), nullptr);
            EXPECT_EQ(cluster->GetClientRect(), (Rect{0, 0, 100, 100}));

            auto* sep = Make<Sep>("Sep");
            EXPECT_EQ(sep->GetSize(), (Size{64, 4}));
            EXPECT_TRUE(sep->GetDefaultGraphics().IsEmpty());
            // The separator has a least size too: 2 x 2 is raised to 4 x 4.
            Rect small{0, 0, 2, 2};
            sep->ClampResize(small, Edge::kBottomRight);
            EXPECT_EQ((Size{small.width, small.height}), (Size{4, 4}));
        }

        TEST_F(Composite, DragnDropSaysStaticUntilTheDesktopGivesItTheEditBoxLook)
        {
            Start();
            // Made by class name alone, without the desktop, so it gets only its own defaults and
            // the test has to release it.
            auto* alone = dynamic_cast<EditBox*>(CreateRegionByClassName("DragnDrop"));
            ASSERT_NE(alone, nullptr);
            alone->SetDefaults();
            EXPECT_STREQ(alone->GetTextValue().Text(), "Static");
            ReleaseTree(alone);
            // The same class made through the desktop has the text and the graphics of an edit
            // box.
            auto* ready = Make<EditBox>("DragnDrop");
            EXPECT_STREQ(ready->GetTextValue().Text(), "Edit");
            EXPECT_STREQ(ready->GetDefaultGraphics().Text(), "DefaultEditBox");
        }

        TEST_F(Composite, TheAuxiliaryLayerCoversTheDesktopAndGivesItsControlsCaches)
        {
            Start();
            ConfigParser parser;
            // The description asks for a 50 x 50 region at 5, 5, yet the layer ends up at 0, 0
            // with 640 x 480: it takes its name from the item but not its rectangle.
            const std::string text = "version 1.00\nRegion = 5,5,50,50;\nName = \"Layer\";\n";
            ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size(), "aux.dialog"), 0);
            auto* aux = dynamic_cast<Auxiliary*>(CreateRegionByClassName("Auxiliary"));
            ASSERT_NE(aux, nullptr);
            RegionList scratch;
            aux->LoadFromItem(*parser.GetRoot(), scratch);
            EXPECT_EQ(aux->GetRect(), (Rect{0, 0, 640, 480}));
            EXPECT_STREQ(aux->GetName().Text(), "Layer");
            EXPECT_FALSE(aux->IsRealRegion());
            EXPECT_FALSE(aux->HasFlag(RegionFlag::kVisible));
            EXPECT_FALSE(aux->HasFlag(RegionFlag::kInput));
            // The defaults overwrite the name that was loaded, so calling them after a load loses
            // it.
            aux->SetDefaults();
            EXPECT_STREQ(aux->GetName().Text(), "Aux");
            ASSERT_TRUE(aux->AddToTopLevel());

            Region* button = desktop->CreateRegion("Button");
            button->SetRect(Rect{10, 10, 40, 20});
            auto* menu = dynamic_cast<Menu*>(desktop->CreateRegion("Menu"));
            // A menu draws through the cache it opens with; the layer gives it none.
            menu->DestroyCache();
            // Adopting is what gives the button its cache, and releasing it at the end of the test
            // takes the cache away again. The menu is adopted in the same way but stays without
            // one.
            aux->AdoptChild(button);
            aux->AdoptChild(menu);
            EXPECT_NE(button->GetCache(), nullptr);
            EXPECT_EQ(menu->GetCache(), nullptr);
            aux->SetVisible(true);
            EXPECT_TRUE(button->HasFlag(RegionFlag::kVisible));
            // The menu is hidden by itself before the layer goes off. Showing the layer again must
            // not bring it back, so the layer does not simply turn on every child.
            menu->SetVisible(false);
            aux->SetVisible(false);
            EXPECT_FALSE(button->HasFlag(RegionFlag::kVisible));
            aux->SetVisible(true);
            EXPECT_FALSE(menu->HasFlag(RegionFlag::kVisible));
            aux->ReleaseChild(button);
            EXPECT_EQ(button->GetCache(), nullptr);
        }
    }
}
