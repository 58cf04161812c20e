// Controls beside a running desktop: Ctrl and Shift in a group of several selections, a button pressed again
// when the pointer comes back onto it while the mouse button is held, read-only boxes in the normal state, and the
// caret on the screen: where it stands in an empty box and how it blinks.
#include "DesktopSupport.h"

#include "Qov/Interface/Button.h"
#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/CursorSprite.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/IconResource.h"
#include "Qov/KernelStandard/BuildPaths.h"

#include <filesystem>
#include "Qov/Interface/Group.h"

namespace QovTest::UI
{
    namespace
    {
        class ControlsOnDesktop : public DesktopFixture
        {
        protected:
            // The desktop's modifiers come with the pointer's events, from the keys held.
            void HoldModifiers(SDL_Keymod mods)
            {
                Key((mods & KMOD_LCTRL) != 0, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
                Key((mods & KMOD_LSHIFT) != 0, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
                SDL_SetModState(mods);
                Frame();
                Move(++m_wiggle % 2 ? 11 : 12, 10);
                Frame();
            }
            int m_wiggle = 0;
        };

        TEST_F(ControlsOnDesktop, CtrlAddsAndShiftSelectsARange)
        {
            Start();
            auto* group = new Group();
            group->SetRect(Rect{0, 0, 300, 300});
            // Radio buttons switch themselves on when their group selects them; the mode stays as set.
            group->SetGroupFlag(Group::kModeFixed, true);
            group->SetSelectionMode(Group::kSelectMulti);
            std::vector<Radio*> items;
            for (int n = 0; n < 5; ++n)
            {
                auto* item = new Radio();
                item->SetRect(Rect{0, 0, 30, 20});
                group->AdoptChild(item);
                items.push_back(item);
            }
            auto pick = [&](int n) {
                items[size_t(n)]->SetOn(true);
                group->Select(items[size_t(n)], false);
            };
            auto states = [&] {
                std::string on;
                for (Radio* s : items)
                    on += s->IsOn() ? '1' : '0';
                return on;
            };
            HoldModifiers(KMOD_LCTRL);
            ASSERT_TRUE(desktop->GetMouseState().modifiers & EventBits::kCtrl);
            pick(0);
            pick(2);
            EXPECT_EQ(states(), "10100");
            HoldModifiers(KMOD_NONE);
            pick(1);
            EXPECT_EQ(states(), "01000");
            HoldModifiers(KMOD_LSHIFT);
            ASSERT_TRUE(desktop->GetMouseState().modifiers & EventBits::kShift);
            pick(3);
            EXPECT_EQ(states(), "01110");
            EXPECT_EQ(group->GetCurrentItem(), items[1]);
            HoldModifiers(KMOD_NONE);
            ReleaseTree(group);
        }

        TEST_F(ControlsOnDesktop, AHeldButtonIsPressedAgainUnlessSticky)
        {
            Start();
            for (bool sticky : {false, true})
            {
                auto* button = new Qov::UI::Button();
                button->SetFlag(RegionFlag::kSticky, sticky);
                Button(true);
                Frame();
                ASSERT_TRUE(desktop->GetMouseState().buttons != 0);
                FocusChain chain;
                chain.Build(button);
                button->GotFocus(chain, 0);
                EXPECT_EQ(button->IsPressed(), !sticky);
                button->LostFocus(chain, 0);
                EXPECT_FALSE(button->IsPressed());
                Button(false);
                Frame();
                ReleaseTree(button);
            }
        }

        TEST_F(ControlsOnDesktop, AReadOnlyBoxInTheNormalStateNeverEdits)
        {
            Start();
            ASSERT_NE(desktop->GetState(), nullptr);
            ASSERT_STREQ(desktop->GetState()->GetName().Text(), "Normal");
            for (bool readOnly : {true, false})
            {
                auto* box = new EditBox();
                box->SetRect(Rect{0, 0, 100, 20});
                box->SetEditFlag(EditBox::kReadOnly, readOnly);
                box->GotKeyFocus();
                EXPECT_EQ(box->IsEditing(), !readOnly);
                EXPECT_EQ(EditBox::GetCaretSprite() != nullptr, !readOnly);
                box->LostKeyFocus();
                ReleaseTree(box);
            }
        }

        TEST_F(ControlsOnDesktop, TheCaretBlinksOnScreenAndStandsInItsBoxFromTheStart)
        {
            const std::string qov = QovTest::BesideProgram("../../../Data/Qov");
            if (!std::filesystem::exists(qov + "/Resources/Edit.cursor.txt"))
                GTEST_SKIP() << "the interface data is not built";
            Start("", qov);
            auto* box = new EditBox();
            box->SetRect(Rect{200, 100, 120, 20});
            box->SetDefaultLook();
            box->ApplyDefaultGraphics();
            box->SetTextQuiet(PooledString(""));
            auto* icon = dynamic_cast<IconResource*>(box->GetCurrentIconResource());
            ASSERT_NE(icon, nullptr);
            ASSERT_EQ(icon->Lock(0), RES_OK);
            const int32_t textLeft = 200 + icon->GetTextOffset().x;
            const int32_t letter = icon->GetFont().TextWidth("a");
            icon->Unlock();
            ASSERT_GT(textLeft, 200) << "the look's text stands off the box's edge";
            box->GotKeyFocus();
            CursorSprite* caret = EditBox::GetCaretSprite();
            ASSERT_NE(caret, nullptr);
            Canvas* canvas = caret->GetCanvas();
            ASSERT_NE(canvas, nullptr);
            // Empty, the box has its caret where its text begins, at the foot of its line, not at the screen's
            // corner.
            EXPECT_EQ(caret->GetPoint(), (Point{textLeft, 120}));
            // The timer hides and shows the caret on the screen, not only in the box's flags.
            EXPECT_TRUE(canvas->IsEnabled());
            for (bool shown : {false, true, false})
            {
                EXPECT_FALSE(box->OnTimer());
                EXPECT_EQ(box->IsCaretShown(), shown);
                EXPECT_EQ(canvas->IsEnabled(), shown);
            }
            // A typed character shows it again at once, after the character.
            EXPECT_TRUE(box->OnChar('a', 0));
            EXPECT_TRUE(canvas->IsEnabled());
            EXPECT_EQ(caret->GetPoint().x, textLeft + letter);
            box->LostKeyFocus();
            ReleaseTree(box);
        }
    }
}
