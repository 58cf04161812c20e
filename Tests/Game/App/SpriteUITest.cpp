/*
 * Runs the sprite controls of a dialog inside a started application and checks how they fade,
 * where their sprites sit and when they are in the overlay. The fixture writes sprites and a
 * dialog script into a temporary folder, starts the application and loads the dialog without
 * showing it. The tests then show the dialog, press or change controls through their own handlers
 * and step the sprite system by chosen frame times. Results are read from the items and from the
 * overlay's instance list, compared with counts taken before the dialog was shown.
 */
#include "TrellanStage.h"

#include "Game/Screens/SpriteUI.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/SpriteInstance.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using Qov::UI::Region;
using Trellan::SpriteUIItem;

namespace {

// A dialog of sprite controls: a button at (100, 200) sized 80 x 40 with all four sprites (64 x 32 each), a
// switch, and a panel whose two statics start one shown, one hidden.
const char* kSprites = R"(version 1.00
Node(Dialog)
{
  Name = "Sprites";
  Region = 0,0,1024,768;
  Node(ButtonEx)
  {
    Name = "Go";
    Region = 100,200,80,40;
    Foreground = "s/fg.sprite";
    ForegroundHover = "s/fg_on.sprite";
    Background = "s/bg.sprite";
    BackgroundHover = "s/bg_on.sprite";
    ControlSizeB = 1;
  }
  Node(SwitchEx)
  {
    Name = "Grid";
    Region = 300,300,48,48;
    Foreground = "s/fg.sprite";
    ForegroundHover = "s/fg_on.sprite";
    ControlSize = 1;
    ControlSizeB = 0;
  }
  Node(Window)
  {
    Name = "Panel";
    Region = 500,500,200,100;
    Caption = 0;
    Node(StaticEx) { Name = "Mark"; Region = 0,0,28,28; Foreground = "s/fg.sprite"; }
    Node(StaticEx) { Name = "Later"; Region = 40,0,28,28; Foreground = "s/fg.sprite"; RegionFlags = 8411137; }
  }
}
)";

class SpriteUIFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The picture is 128 x 64, but each sprite's UVI takes only a 64 x 32 piece of it. That
        // piece is the size a sprite keeps when it doesn't follow its control, so a control of 80
        // x 40 can tell the two cases apart.
        Qov::PixelBuffer picture;
        picture.Create({128, 64}, 0, Qov::PixelBuffer::kARGB, nullptr, 0);
        folder.Write("s/pic.tga", "");
        picture.WriteTGA(folder.Path("s/pic.tga").c_str());
        // The key becomes the third number of the sprite's Position. Foregrounds get 1.0 and
        // backgrounds 3.0, so the depth check can tell which sprite's own key went into the sum.
        const struct {
            const char* name;
            const char* key;
        } sprites[] = {{"fg", "1.0"}, {"fg_on", "1.0"}, {"bg", "3.0"}, {"bg_on", "3.0"}, {"other", "2.0"}};
        for (const auto& s : sprites)
            folder.Write(std::string("s/") + s.name + ".sprite.txt",
                         std::string("version 1.00\nSprite { Texture = \"pic.tga\"; UVI = 0, 0, 64, 32; Position = "
                                     "0.5, 0.5, ") +
                             s.key + "; }\n");
        folder.Write("Interface/Sprites.dialog.txt", kSprites);
        // The stage is made before the first ASSERT. gtest calls TearDown even when SetUp fails,
        // and TearDown goes through this pointer.
        stage = std::make_unique<AppTest::Stage>("-NoTitleBackground");
        ASSERT_TRUE(stage->app->Start(stage->core.get()));
        system = stage->app->GetSpriteSystem();
        ASSERT_NE(system, nullptr);
        database = std::make_unique<Qov::ResourceNamelessDatabase>(folder.Path().c_str(), "SpriteTest");
        dialog = stage->app->GetDesktop()->LoadDialog("Interface/Sprites", database.get());
        ASSERT_NE(dialog, nullptr);
        // The game's own frame is shown already: its items (without their art) run beside these.
        baseline = Overlay().size();
        // Both counts are taken while the dialog is loaded but hidden, so the tests can state
        // their expectations as baseline plus the sprites or items the dialog adds when shown.
        baselineItems = system->GetItemCount();
    }
    void TearDown() override
    {
        // The application stops first, while the database the dialog was loaded from and the stage
        // still exist.
        stage->app->Stop();
        database.reset();
        stage.reset();
    }
    // Gives null when the dialog has no control of that name or when the control isn't a T, since
    // the cast is checked at run time. Asking for ButtonEx or SwitchEx is needed only for calls
    // the plain item doesn't have.
    template <class T = SpriteUIItem>
    T* Item(const char* name)
    {
        return dynamic_cast<T*>(dialog->FindDescendant(Qov::PooledString(name)));
    }
    Region* Control(const char* name) { return dialog->FindDescendant(Qov::PooledString(name)); }
    std::vector<Qov::SpriteInstance*>& Overlay() { return system->GetOverlay()->Instances(); }
    // A null sprite counts as not in the overlay, so a true result means that the sprite both
    // exists and is listed.
    bool InOverlay(const Qov::SpriteInstance* s)
    {
        return s && std::find(Overlay().begin(), Overlay().end(), s) != Overlay().end();
    }
    // Calls the control's button handlers directly, with the control as entry 1 of the focus chain
    // and 1 as the matching level. No pointer position is involved: focus is a separate flag that
    // the fade test sets itself.
    static void Press(Region* r, bool down)
    {
        Qov::UI::FocusChain chain;
        chain.entries[1] = r;
        if (down)
            r->OnLeftDown(chain, 1);
        else
            r->OnLeftUp(chain, 1, false);
    }

    // Declared first and therefore destroyed last, after the database that was given its path.
    QovTest::TempFolder folder;
    std::unique_ptr<AppTest::Stage> stage;
    std::unique_ptr<Qov::ResourceDatabase> database;
    Trellan::SpriteUISystem* system = nullptr;
    Qov::UI::Dialog* dialog = nullptr;
    size_t baseline = 0;
    uint64_t baselineItems = 0;
};

// The four are Go, Grid, Mark and Later. Later counts although it starts hidden, and the dialog
// has not been shown yet, so being listed by the dialog is separate from running in the system.
TEST_F(SpriteUIFixture, TheStandardDialogIsTheGamesAndListsItsSpriteControlsOnce)
{
    auto* game = dynamic_cast<Trellan::DialogEx*>(dialog);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetItems().Size(), 4u);
    Control("Go")->BindParts(); // a second binding lists nothing twice
    EXPECT_EQ(game->GetItems().Size(), 4u);
    EXPECT_EQ(Item("Go")->GetDialog(), game);
}

// One button goes through all the rows in order, and each row starts from the fade the row before
// it left. Moving, adding or dropping a row changes the expected values of those after it.
TEST_F(SpriteUIFixture, TheFadeFollowsPointerPressAndDisablingFrameByFrame)
{
    auto* button = Item<Trellan::ButtonEx>("Go");
    ASSERT_NE(button, nullptr);
    dialog->SetVisible(true); // the dialog's first update of 0.01 s: 0.005
    EXPECT_TRUE(button->IsRunning());
    EXPECT_FLOAT_EQ(button->GetFade(), 0.005f);
    // For each row the action runs first, then one update of the given seconds, then the checks.
    // The last field is the expected red of the foreground's colour: 1 normally and 0.2 while
    // disabled.
    struct Step {
        const char* what;
        std::function<void()> act;
        float seconds;
        float fade;
        bool activeShown;
        float shade;
    };
    auto focus = [button](bool on) { return [button, on] { button->SetFlag(Qov::UI::RegionFlag::kFocus, on); }; };
    auto press = [button](bool down) { return [button, down] { Press(button, down); }; };
    auto none = [] {};
    // The fade moves by 0.5 a second. Idle climbs from 0.005 and stops at the rest of 0.5; half a
    // second under the pointer gives 0.5 + 0.25 = 0.75; half a second after a release gives 1.0 -
    // 0.25 = 0.75. Pressing and disabling ignore the rate and jump within a 0.01 s update.
    const Step steps[] = {
        {"idle rises to the rest", none, 2.0f, 0.5f, false, 1.0f},
        {"pointer over: half a second", focus(true), 0.5f, 0.75f, false, 1.0f},
        {"pointer over: full in FadeSpeed", none, 0.5f, 1.0f, false, 1.0f},
        {"pointer over: capped", none, 0.5f, 1.0f, false, 1.0f},
        {"pointer gone: decays", focus(false), 0.5f, 0.75f, false, 1.0f},
        {"pointer gone: back at rest", none, 1.0f, 0.5f, false, 1.0f},
        {"pressed: full at once", press(true), 0.01f, 1.0f, true, 1.0f},
        {"released away: decays from full", press(false), 0.5f, 0.75f, false, 1.0f},
        {"full again under the pointer", focus(true), 1.0f, 1.0f, false, 1.0f},
        {"disabled: the rest in one update, darkened",
         [button] {
             button->SetFlag(Qov::UI::RegionFlag::kFocus, false);
             button->SetDisabled(true);
         },
         0.01f, 0.5f, false, 0.2f},
        {"disabled and pressed: still full", press(true), 0.01f, 1.0f, true, 0.2f},
        {"disabled, released: the rest again", press(false), 0.01f, 0.5f, false, 0.2f},
        {"enabled again", [button] { button->SetDisabled(false); }, 0.01f, 0.5f, false, 1.0f},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        s.act();
        system->Update(s.seconds);
        EXPECT_NEAR(button->GetFade(), s.fade, 1e-5f);
        Qov::SpriteInstance* fg = button->GetSprite(SpriteUIItem::kForeground);
        ASSERT_NE(fg, nullptr);
        // The normal pair and the active pair take turns: exactly one of them is visible, and the
        // press decides which, even on a disabled button.
        EXPECT_EQ(fg->IsVisible(), !s.activeShown);
        EXPECT_EQ(button->GetSprite(SpriteUIItem::kBackground)->IsVisible(), !s.activeShown);
        EXPECT_EQ(button->GetSprite(SpriteUIItem::kForegroundActive)->IsVisible(), s.activeShown);
        EXPECT_EQ(button->GetSprite(SpriteUIItem::kBackgroundActive)->IsVisible(), s.activeShown);
        // The same fade value drives the foreground's scale and its alpha, so a sprite grows as it
        // becomes opaque.
        EXPECT_NEAR(fg->Parameters().scale, s.fade, 1e-5f);
        EXPECT_NEAR(fg->Parameters().colour.a, s.fade, 1e-5f);
        EXPECT_FLOAT_EQ(fg->Parameters().colour.r, s.shade);
        EXPECT_NEAR(button->GetSprite(SpriteUIItem::kBackground)->Parameters().colour.a, s.fade, 1e-5f);
    }
    // A switch is active while on.
    auto* grid = Item<Trellan::SwitchEx>("Grid");
    grid->SetOn(true);
    system->Update(0.01f);
    EXPECT_FLOAT_EQ(grid->GetFade(), 1.0f);
    EXPECT_TRUE(grid->GetSprite(SpriteUIItem::kForegroundActive)->IsVisible());
}

// A long frame, such as one spent loading, takes no more than 0.5 off the delay. From 1.19 a frame
// of 3.0 s leaves 0.69, not a finished delay.
TEST_F(SpriteUIFixture, TheStartDelayShortensByHalfASecondAtMostPerFrame)
{
    SpriteUIItem* item = Item("Go");
    item->InitialDelay = 1.2f;
    dialog->SetVisible(true); // 1.2 - 0.01
    // The frame that takes the delay below zero (0.19 - 0.2 = -0.01) doesn't fade yet. The next
    // one does, by 0.2 x 0.5 = 0.1, and the delay then stays where it is.
    const struct {
        float seconds, delay, fade;
    } frames[] = {{3.0f, 0.69f, 0.0f}, {0.5f, 0.19f, 0.0f}, {0.2f, -0.01f, 0.0f}, {0.2f, -0.01f, 0.1f}};
    for (const auto& f : frames)
    {
        system->Update(f.seconds);
        EXPECT_NEAR(item->GetDelay(), f.delay, 1e-5f);
        EXPECT_NEAR(item->GetFade(), f.fade, 1e-5f);
    }
}

TEST_F(SpriteUIFixture, SpritesSitOnTheControlsCentreInTheirDialogsBand)
{
    dialog->SetVisible(true);
    system->Update(0.01f);
    SpriteUIItem* button = Item("Go");
    Qov::SpriteInstance* fg = button->GetSprite(SpriteUIItem::kForeground);
    Qov::SpriteInstance* bg = button->GetSprite(SpriteUIItem::kBackground);
    ASSERT_TRUE(fg && bg);
    // Centre (140, 220); the foreground keeps its 64 x 32, the background ("ControlSizeB") takes 80 x 40.
    EXPECT_FLOAT_EQ(fg->Parameters().position.x, 140.0f / 1024.0f);
    EXPECT_FLOAT_EQ(fg->Parameters().position.y, 220.0f / 768.0f);
    EXPECT_FLOAT_EQ(fg->Parameters().width, 64.0f / 1024.0f);
    EXPECT_FLOAT_EQ(fg->Parameters().height, 32.0f / 768.0f);
    EXPECT_FLOAT_EQ(bg->Parameters().width, 80.0f / 1024.0f);
    EXPECT_FLOAT_EQ(bg->Parameters().height, 40.0f / 768.0f);
    EXPECT_EQ(fg->GetAnchor(), Qov::kSpriteAnchorCentre);
    // Own key + 100000 - the dialog's depth.
    EXPECT_FLOAT_EQ(fg->Parameters().position.z, 1.0f + 99000.0f);
    // Both sprites are moved by the same 99000, which puts the dialog's depth at 1000. Their own
    // keys still order them inside the dialog: 99001 and 99003.
    EXPECT_FLOAT_EQ(bg->Parameters().position.z, 3.0f + 99000.0f);
    // A moved and resized control takes its sprites along.
    Control("Go")->MoveTo({0, 0});
    Control("Go")->SetSize({100, 50});
    // The sprites are read again only after an update. The centre's x is now 0 + 100 / 2 = 50.
    system->Update(0.01f);
    EXPECT_FLOAT_EQ(fg->Parameters().position.x, 50.0f / 1024.0f);
    EXPECT_FLOAT_EQ(bg->Parameters().width, 100.0f / 1024.0f);
    // "ControlSize" sets both sizes; "ControlSizeB" read after it takes the background's back.
    SpriteUIItem* grid = Item("Grid");
    EXPECT_TRUE(grid->ForegroundControlSize);
    EXPECT_FALSE(grid->BackgroundControlSize);
    EXPECT_FLOAT_EQ(grid->GetSprite(SpriteUIItem::kForeground)->Parameters().width, 48.0f / 1024.0f);
}

// An item runs when three things hold together: the dialog is shown, the control has its Visible
// bit and the item's own shown flag is set. The test takes each of them away in turn and checks
// the item, the system's list and the overlay.
TEST_F(SpriteUIFixture, AnItemRunsOnlyWhileItsDialogItselfAndItsControlAreShown)
{
    SpriteUIItem* button = Item("Go");
    Region* control = Control("Go");
    EXPECT_FALSE(button->IsRunning());
    EXPECT_EQ(Overlay().size(), baseline);
    dialog->SetVisible(true);
    EXPECT_TRUE(button->IsRunning());
    EXPECT_TRUE(system->IsListed(button));
    for (int slot = 0; slot < SpriteUIItem::kSlots; ++slot)
        EXPECT_TRUE(InOverlay(button->GetSprite(slot)));
    // Hidden control: out; shown again inside the open dialog: at the resting level at once.
    control->SetVisible(false);
    EXPECT_FALSE(button->IsRunning());
    EXPECT_FALSE(system->IsListed(button));
    EXPECT_FALSE(InOverlay(button->GetSprite(SpriteUIItem::kForeground)));
    control->SetVisible(true);
    EXPECT_TRUE(button->IsRunning());
    EXPECT_FLOAT_EQ(button->GetFade(), 0.5f);
    // The control-shown flag alone, with the Visible bit kept.
    button->SetShown(false);
    EXPECT_FALSE(button->IsRunning());
    EXPECT_TRUE(control->HasFlag(Qov::UI::RegionFlag::kVisible));
    button->SetShown(true);
    // Hiding the dialog empties the overlay of its sprites; showing it restarts every item from 0 with its delay.
    system->Update(2.0f);
    Item("Grid")->InitialDelay = 0.3f;
    dialog->SetVisible(false);
    EXPECT_EQ(Overlay().size(), baseline);
    EXPECT_EQ(system->GetItemCount(), baselineItems);
    dialog->SetVisible(true);
    // The button has no delay, so showing the dialog already gives it 0.01 x 0.5 = 0.005. Grid
    // spends the same 0.01 s on its delay of 0.3 and stays at fade 0.
    EXPECT_NEAR(button->GetFade(), 0.005f, 1e-6f);
    EXPECT_FLOAT_EQ(Item("Grid")->GetFade(), 0.0f);
    EXPECT_NEAR(Item("Grid")->GetDelay(), 0.29f, 1e-6f);
    // An item without sprites still fades.
    button->SetSpriteName(0, Qov::PooledString());
    for (int slot = 0; slot < SpriteUIItem::kSlots; ++slot)
        button->SetSpriteName(slot, Qov::PooledString());
    control->ResolveGraphics();
    EXPECT_EQ(button->GetSprite(SpriteUIItem::kForeground), nullptr);
    system->Update(1.0f);
    EXPECT_FLOAT_EQ(button->GetFade(), 0.5f);
}

// Showing the panel's items again must not bring up Later, whose Visible bit is off. Mark gets its
// shown flag back because its bit stayed on throughout.
TEST_F(SpriteUIFixture, ShowSpriteItemsFollowsEachControlsVisibleBit)
{
    dialog->SetVisible(true);
    EXPECT_TRUE(Item("Mark")->IsRunning());
    EXPECT_FALSE(Item("Later")->IsRunning());
    Trellan::ShowSpriteItems(Control("Panel"), false);
    EXPECT_FALSE(Item("Mark")->IsRunning());
    EXPECT_FALSE(Item("Mark")->IsControlShown());
    EXPECT_TRUE(Item("Go")->IsRunning()); // outside the panel
    Trellan::ShowSpriteItems(Control("Panel"), true);
    EXPECT_TRUE(Item("Mark")->IsRunning());
    EXPECT_FALSE(Item("Later")->IsRunning());
    EXPECT_FALSE(Item("Later")->IsControlShown());
}

TEST_F(SpriteUIFixture, SetSpritesReplacesAPairWhileTheItemRunsAndKeepsTheOldOnAFailure)
{
    dialog->SetVisible(true);
    auto* button = Item<Trellan::ButtonEx>("Go");
    Qov::SpriteInstance* oldFg = button->GetSprite(SpriteUIItem::kForeground);
    // Taken after the dialog is shown, so it includes the old sprites. An equal count after a
    // replacement means that the old pair left as the new one came in.
    const size_t running = Overlay().size();
    Press(button, true);
    system->Update(0.01f);
    button->SetSprites(true, "s/other.sprite", "");
    Qov::SpriteInstance* fg = button->GetSprite(SpriteUIItem::kForeground);
    Qov::SpriteInstance* fgActive = button->GetSprite(SpriteUIItem::kForegroundActive);
    ASSERT_NE(fg, oldFg);
    EXPECT_EQ(fg->GetResource(), fgActive->GetResource()); // an empty active name is the name
    EXPECT_FALSE(fg->IsVisible());                         // pressed: the active one shows
    EXPECT_TRUE(fgActive->IsVisible());
    EXPECT_TRUE(InOverlay(fg));
    EXPECT_TRUE(InOverlay(fgActive));
    EXPECT_EQ(Overlay().size(), running);
    // SetSprites changes the instances but not the stored name, which remains the one from the
    // dialog script.
    EXPECT_STREQ(button->GetSpriteName(SpriteUIItem::kForeground).Text(), "s/fg.sprite");
    // The file doesn't exist, so the background that was there stays in place.
    button->SetSprites(false, "s/missing.sprite", nullptr);
    EXPECT_NE(button->GetSprite(SpriteUIItem::kBackground), nullptr);
    Press(button, false);
    // Graphics resolved again: the old sprites leave the overlay first.
    button->ResolveGraphics();
    EXPECT_EQ(Overlay().size(), running);
}

TEST_F(SpriteUIFixture, AControlClosedInAShownDialogLeavesTheOverlayAndItsDialog)
{
    dialog->SetVisible(true);
    auto* game = dynamic_cast<Trellan::DialogEx*>(dialog);
    Region* go = Control("Go");
    // A copy made and dropped in the open dialog, as a list does with its entries.
    Region* copy = go->Clone();
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(dialog->AddChild(copy));
    dialog->SetVisible(true); // the page shown again: the copy runs too
    EXPECT_EQ(game->GetItems().Size(), 5u);
    // Go and its copy bring four sprites each, Grid two and Mark one. Later is listed by the
    // dialog but hidden, so it adds an item to the five and nothing to the overlay.
    EXPECT_EQ(Overlay().size(), baseline + 4 + 4 + 2 + 1);
    copy->Unlink();
    Qov::UI::ReleaseTree(copy);
    go->Unlink();
    Qov::UI::ReleaseTree(go);
    EXPECT_EQ(game->GetItems().Size(), 3u);
    EXPECT_EQ(Overlay().size(), baseline + 2 + 1);
    // Only Grid and Mark still run, while the dialog lists three items because Later is counted
    // there.
    EXPECT_EQ(system->GetItemCount(), baselineItems + 2);
    // The update and the hide and show that follow walk the remaining items, so a released control
    // left in either list would be touched here.
    system->Update(0.02f);
    dialog->SetVisible(false);
    dialog->SetVisible(true);
    EXPECT_EQ(system->GetItemCount(), baselineItems + 2);
}

} // namespace
