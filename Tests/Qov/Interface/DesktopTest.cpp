// The desktop: start-up, dialogs by depth, loading, deferred deletion, resize, console, cursors, and the routing of
// mouse and key events through a real interface extension on SDL's offscreen driver.
#include "DesktopSupport.h"

#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/CursorSprite.h"
#include "Qov/Interface/OSDConsole.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Containers/CallBack.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <algorithm>
#include <filesystem>

namespace QovTest::UI
{
    namespace
    {
        using Lines = std::vector<std::string>;

        // Lists the names from the back of the screen to the front, the order in which the
        // top-level list is linked.
        std::vector<std::string> TopNames(Desktop* desktop)
        {
            std::vector<std::string> names;
            for (Region* r = desktop->GetTopLevelList().first; r; r = r->GetNext())
                names.push_back(r->GetName().Text());
            return names;
        }

        bool Has(const Lines& lines, const std::string& line)
        {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        }

        // Keeps the order of the lines. The prefix "down" takes "down@0 rep" as well as "down@400
        // rep", and a line shorter than the prefix does not match.
        Lines Matching(const Lines& lines, const std::string& prefix)
        {
            Lines out;
            for (const std::string& l : lines)
                if (l.compare(0, prefix.size(), prefix) == 0)
                    out.push_back(l);
            return out;
        }

    }

    TEST_F(DesktopFixture, StartUpMakesTheRootObservedWithItsStatePopUpsAndTask)
    {
        Start();
        EXPECT_EQ(Desktop::Get(), desktop);
        EXPECT_EQ(desktop->GetWidth(), 640);
        EXPECT_EQ(desktop->GetHeight(), 480);
        ASSERT_NE(desktop->GetState(), nullptr);
        EXPECT_STREQ(desktop->GetState()->GetName().Text(), "Normal");
        ASSERT_NE(desktop->FindState(PooledString("DragNDrop")), nullptr);
        EXPECT_EQ(desktop->FindState(PooledString("DragNDrop"))->GetName(), PooledString("DragNDrop"));
        ASSERT_NE(desktop->GetPopups(), nullptr);
        EXPECT_EQ(TopNames(desktop), Lines{"PopUps"});
        EXPECT_EQ(desktop->GetPopups()->GetDialogDepth(), 3000);
        ASSERT_NE(desktop->GetTask(), nullptr);
        EXPECT_STREQ(desktop->GetTask()->GetName().Text(), "Interface");
        EXPECT_FLOAT_EQ(desktop->GetTask()->GetPriority(), 3.0f);
        ASSERT_NE(desktop->GetResourceDatabase(), nullptr);
        EXPECT_STREQ(desktop->GetResourceDatabase()->GetName().Text(), "DalvoQovResources");
        // Without "Mono" there is no console and no diagnostic text.
        EXPECT_EQ(desktop->GetConsole(), nullptr);
        EXPECT_EQ(desktop->GetFlags() & Desktop::kDiagnostics, 0);
        // A second start does nothing; the extension has its devices.
        EXPECT_TRUE(desktop->InitWithInput(core, kernel.get(), &input));
        ASSERT_NE(desktop->GetInputExtension(), nullptr);
        EXPECT_NE(desktop->GetInputExtension()->GetMouse(), nullptr);
        // The quit request ends the task's run.
        EXPECT_EQ(desktop->GetTask()->Update(0.02f), 0);
        desktop->RequestQuit();
        EXPECT_EQ(desktop->GetTask()->Update(0.02f), 2);
    }

    TEST_F(DesktopFixture, MonoMakesTheConsoleWithTheMouseLineAndTheStateDump)
    {
        Start("-Mono");
        OSDConsole* console = desktop->GetConsole();
        ASSERT_NE(console, nullptr);
        EXPECT_EQ(console->GetOrder(), 100000);
        EXPECT_EQ(console->GetGrid().width, 80);
        EXPECT_EQ(console->GetGrid().height, 30);
        EXPECT_EQ(console->GetOrigin().x, 5);
        EXPECT_EQ(console->GetOrigin().y, 50);
        EXPECT_FLOAT_EQ(console->GetColour().a, 0.6f);
        Move(12, 34);
        Lines shown;
        for (int age = 0; age < console->GetGrid().height; ++age)
        {
            // The line is taken with its full width, since it is a row of cells and may hold zero
            // characters.
            std::string line(console->GetLine(age), size_t(console->GetGrid().width));
            // The 2 keeps the zero character in the set, where a plain literal would end before
            // it. On a blank line the search gives npos, and npos + 1 wraps to 0, so the whole
            // line is erased.
            line.erase(line.find_last_not_of(std::string(" \0", 2)) + 1);
            if (!line.empty())
                shown.push_back(line);
        }
        ASSERT_GE(shown.size(), 3u);
        // Move(12, 34) shows as right-aligned numbers; with no region under the pointer and no key
        // focus set, the two lines below read None.
        EXPECT_EQ(shown[0], "Mouse    :   12x  34  Buttons: -");
        EXPECT_EQ(shown[1], "Focus    : None");
        EXPECT_EQ(shown[2], "Key Focus: None");
    }

    TEST_F(DesktopFixture, InitFailsWithoutAMouseOrAKeyboard)
    {
        Start();
        auto* bare = new InputUIExtension(); // never attached: no devices
        auto* other = new Desktop();
        // An extension without devices and a missing one both fail, and a failed start leaves no
        // state, no extension and the running desktop still in place as Desktop::Get().
        EXPECT_FALSE(other->Init(core, kernel.get(), bare));
        EXPECT_FALSE(other->InitWithExtension(core, kernel.get(), nullptr));
        EXPECT_EQ(other->GetState(), nullptr);
        EXPECT_EQ(other->GetInputExtension(), nullptr);
        EXPECT_EQ(Desktop::Get(), desktop);
        other->Release();
        bare->Release();
    }

    TEST_F(DesktopFixture, DialogsAreKeptByDepthTheNewestOnTopAmongEquals)
    {
        Start();
        AddDialog(1000, "A");
        AddDialog(3000, "B");
        AddDialog(2000, "C");
        AddDialog(1000, "E");
        AddDialog(500, "F");
        // A and E share depth 1000, and E came later, so it stands after A in the list and above
        // it on screen. B has the pop-ups' own 3000 and follows them for the same reason.
        EXPECT_EQ(TopNames(desktop), (Lines{"F", "A", "E", "C", "PopUps", "B"}));
        // A new depth re-sorts the dialog; the list's total stays right.
        auto* a = static_cast<Dialog*>(desktop->GetTopLevelList().first->GetNext());
        // The first entry is F, so a is A. Going from 1000 to 2500 takes it past E at 1000 and C
        // at 2000, and it stops before the pop-ups at 3000.
        a->SetDepth(2500);
        EXPECT_EQ(TopNames(desktop), (Lines{"F", "E", "C", "A", "PopUps", "B"}));
        // Moving a dialog must neither lose it nor count it twice, so the stored count is checked
        // against a walk of the list.
        EXPECT_EQ(desktop->GetTopLevelList().total, WalkedTotal(desktop->GetTopLevelList()));
        // Of two equal dialogs the later is hit first.
        Dialog* low = AddDialog(100, "L1");
        Dialog* high = AddDialog(100, "L2");
        AddProbe(low, "under", Rect{0, 0, 50, 50});
        Probe* over = AddProbe(high, "over", Rect{0, 0, 50, 50});
        (void)over;
        // The two dialogs of depth 100 lie below the others; the newer is hit first.
        EXPECT_EQ(desktop->HitTest(Point{10, 10}, 1)->GetName(), PooledString("over"));
    }

    TEST_F(DesktopFixture, LoadDialogAddsTheExtensionAndResetsTheRectangle)
    {
        Start();
        // The root's Region does not survive loading: the dialog ends up covering 640 by 480
        // instead of 200 by 100.
        const char* description = R"(version 1.00
Node(IDialog)
{
  Class = "ShopDialog";
  Name = "Shop";
  Region = 10,10,200,100;
  Node(Probe)
  {
    Name = "buy";
    Region = 20,20,40,20;
  }
}
)";
        // LoadDialog("Shop") adds ".dialog" to the name, and the text file behind that resource is
        // Shop.dialog.txt in the database's folder.
        data.Write("ui/Shop.dialog.txt", description);
        ResourceDatabase database("ui", data.Path().c_str());
        Dialog* dialog = desktop->LoadDialog("Shop", &database);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetRect(), (Rect{0, 0, 640, 480}));
        EXPECT_STREQ(dialog->GetClassName().Text(), "ShopDialog");
        EXPECT_STREQ(dialog->GetDescriptionName().Text(), "Shop.dialog");
        EXPECT_NE(dialog->GetChecksum(), 0u);
        EXPECT_EQ(dialog->GetDatabase(), &database);
        EXPECT_EQ(dialog->GetOwnerList(), &desktop->GetTopLevelList());
        EXPECT_FALSE(dialog->HasFlag(RegionFlag::kDropTarget));
        ASSERT_NE(dialog->GetChild(PooledString("buy"), false), nullptr);
        // A name with a dot is taken as it is; a missing description gives null.
        Dialog* again = desktop->LoadDialog("Shop.dialog", &database);
        EXPECT_NE(again, nullptr);
        EXPECT_EQ(desktop->LoadDialog("Nothing", &database), nullptr);
        // The dot in "Shop.dlg" stops the extension from being added, and there is no resource of
        // that exact name.
        EXPECT_EQ(desktop->LoadDialog("Shop.dlg", &database), nullptr);
        // The database is a local and goes at the end of this body, before TearDown(). The dialogs
        // point to it, so the desktop has to drop them while it still exists.
        desktop->Shutdown();
    }

    TEST_F(DesktopFixture, AClosedRegionLivesUntilTheNextUpdateAndGoesWithItsSubtree)
    {
        Start();
        Dialog* dialog = AddDialog();
        Probe* panel = AddProbe(dialog, "panel", Rect{0, 0, 100, 100});
        AddProbe(panel, "inner", Rect{0, 0, 10, 10});
        // Taken after both probes exist: panel and inner make the 2 subtracted below. The dialog
        // is no Probe and is not counted.
        const int before = Probe::Alive();
        // Close() marks the region and raises the pending flag; the object stays valid until the
        // update. A handler can therefore close its own region and go on using it, as
        // Probe::OnTimer() does when it returns timerDone.
        panel->Close();
        EXPECT_TRUE(panel->HasFlag(RegionFlag::kClosed));
        EXPECT_EQ(Probe::Alive(), before);
        EXPECT_NE(desktop->GetFlags() & Desktop::kDeletionsPending, 0);
        Frame();
        EXPECT_EQ(Probe::Alive(), before - 2);
        EXPECT_EQ(dialog->GetFirstChild(), nullptr);
        EXPECT_EQ(desktop->GetFlags() & Desktop::kDeletionsPending, 0);
        // A closed dialog goes whole.
        dialog->Close();
        Frame();
        EXPECT_EQ(TopNames(desktop), Lines{"PopUps"});
    }

    TEST_F(DesktopFixture, AResizeMakesEveryTopLevelRegionCoverTheScreen)
    {
        Start();
        Dialog* dialog = AddDialog();
        dialog->SetRect(Rect{5, 5, 10, 10});
        // Called directly with the window's size unchanged, so the dialog goes from 10 by 10 to
        // the full 640 by 480.
        desktop->OnDisplayResized();
        EXPECT_EQ(dialog->GetRect(), (Rect{0, 0, 640, 480}));
        EXPECT_EQ(desktop->GetPopups()->GetRect(), (Rect{0, 0, 640, 480}));
    }

    TEST_F(DesktopFixture, TheCursorStackSavesAndRestoresCursors)
    {
        Start();
        // No cursor in an empty interface database: the sprite has no canvas to show.
        EXPECT_FALSE(desktop->IsCursorShown());
        desktop->PushCursor();
        desktop->PushCursor();
        EXPECT_EQ(desktop->GetCursorStackSize(), 2u);
        desktop->PopCursor();
        desktop->PopCursor();
        desktop->PopCursor(); // empty: nothing
        EXPECT_EQ(desktop->GetCursorStackSize(), 0u);
        Move(40, 30);
        EXPECT_EQ(desktop->GetCursorSprite()->GetPoint(), (Point{40, 30}));
    }

    // ---- Routing. ----

    TEST_F(DesktopFixture, MovingBetweenSiblingsNotifiesOnlyThoseTwo)
    {
        Start();
        Dialog* dialog = AddDialog();
        Probe* panel = AddProbe(dialog, "panel", Rect{0, 0, 300, 100});
        panel->SetFlag(RegionFlag::kInput, false);
        AddProbe(panel, "one", Rect{10, 10, 50, 50});
        AddProbe(panel, "two", Rect{100, 10, 50, 50});
        Move(20, 20);
        // The outer region hears first. The dialog is no Probe, so it could not write a line.
        EXPECT_EQ(TakeEvents(), (Lines{"got panel", "got one"}));
        Move(120, 20);
        // The panel belongs to the old chain and the new one, so it is not told; leaving it
        // altogether at 400,400 ends the whole chain, again from the outside in.
        EXPECT_EQ(TakeEvents(), (Lines{"lost one", "got two"}));
        Move(400, 400);
        EXPECT_EQ(TakeEvents(), (Lines{"lost panel", "lost two"}));
    }

    TEST_F(DesktopFixture, AQuickClickPressesTheRegionUnderThePointer)
    {
        Start();
        Dialog* dialog = AddDialog();
        AddProbe(dialog, "left", Rect{0, 0, 50, 50});
        AddProbe(dialog, "right", Rect{100, 0, 50, 50});
        Move(10, 10);
        TakeEvents();
        // The move, the press and the release all come within one frame.
        mouseX = 120;
        // Button() sends these stored coordinates. Move() cannot be used for this step because it
        // ends with a Frame(), which would deliver the motion before the press.
        mouseY = 10;
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window->GetNative().Id();
        e.motion.x = 120;
        e.motion.y = 10;
        Push(e);
        // left still has the focus from the last frame when this press comes in, so the waiting
        // motion has to count first; otherwise left would hear it.
        Button(true);
        Button(false);
        Frame();
        const Lines events = TakeEvents();
        const Lines downs = Matching(events, "down");
        ASSERT_EQ(downs.size(), 1u) << ::testing::PrintToString(events);
        // base is 0 here, so the line carries the raw clock value; only its end is compared.
        EXPECT_TRUE(downs[0].ends_with(" right")) << downs[0];
        EXPECT_EQ(Matching(events, "up-"), Lines{"up-over right"});
    }

    TEST_F(DesktopFixture, AStickyRegionKeepsTheMouseUntilTheRelease)
    {
        Start();
        Dialog* dialog = AddDialog();
        Probe* stick = AddProbe(dialog, "stick", Rect{0, 0, 50, 50}, RegionFlag::kSticky);
        AddProbe(dialog, "other", Rect{100, 0, 50, 50});
        Move(10, 10);
        stick->base = g_desktopNow;
        Button(true);
        Frame();
        // "got" is left from the move; the press gives the key focus before it reports the button.
        EXPECT_EQ(TakeEvents(), (Lines{"got stick", "keyfocus stick", "down@0 stick"}));
        Move(120, 10);
        // The stick loses the mouse focus but keeps the button, so other hears nothing until the
        // release.
        EXPECT_EQ(TakeEvents(), (Lines{"lost stick"}));
        Move(125, 10);
        EXPECT_EQ(TakeEvents(), Lines{});
        Move(10, 10);
        EXPECT_EQ(TakeEvents(), (Lines{"got stick"}));
        Move(120, 10);
        TakeEvents();
        Button(false);
        const Lines after = TakeEvents();
        // A release outside the region counts as up but not as a click. The region really under
        // the pointer gets the focus within the release, with no frame in between.
        EXPECT_TRUE(Has(after, "up-out stick"));
        EXPECT_TRUE(Has(after, "got other"));
        EXPECT_FALSE(Has(after, "click stick"));
        EXPECT_EQ(desktop->GetState()->GetTracked()->GetName(), PooledString("other"));
    }

    TEST_F(DesktopFixture, RepeatLeftFiresAtThePressThen400msLaterThenEvery40ms)
    {
        Start();
        Dialog* dialog = AddDialog();
        Probe* repeat = AddProbe(dialog, "rep", Rect{0, 0, 50, 50}, RegionFlag::kRepeatLeft);
        Move(10, 10);
        TakeEvents();
        repeat->base = g_desktopNow;
        Button(true);
        // 25 frames of 20 ms end at 500. The repeats come at 400, 440 and 480, two frames apart;
        // the next, at 520, lies beyond.
        Frame(25); // 500 ms
        Button(false);
        EXPECT_EQ(Matching(TakeEvents(), "down"), (Lines{"down@0 rep", "down@400 rep", "down@440 rep", "down@480 rep"}));

        Probe* stream = AddProbe(dialog, "str", Rect{100, 0, 50, 50}, RegionFlag::kStreamLeft);
        Move(110, 10);
        TakeEvents();
        stream->base = g_desktopNow;
        Button(true);
        // Streaming has no first delay: one call per frame, so three frames add 20, 40 and 60 to
        // the press at 0.
        Frame(3);
        Button(false);
        EXPECT_EQ(Matching(TakeEvents(), "down"), (Lines{"down@0 str", "down@20 str", "down@40 str", "down@60 str"}));
    }

    TEST_F(DesktopFixture, ARegionRemovedBeforeItsClickHearsNoClick)
    {
        Start();
        Dialog* dialog = AddDialog();
        Probe* gone = AddProbe(dialog, "gone", Rect{0, 0, 50, 50});
        Move(10, 10);
        Button(true);
        Frame();
        // Set after the press, so the region leaves the tree inside its own OnLeftUp(), between
        // the release and the click that would follow.
        gone->removeOnUp = true;
        Button(false);
        const Lines events = TakeEvents();
        EXPECT_TRUE(Has(events, "up-over gone"));
        EXPECT_FALSE(Has(events, "click gone"));
        EXPECT_EQ(gone->GetParent(), nullptr);
        ReleaseTree(gone); // removed: the test holds the tree now

        // Without the removal the click comes.
        Probe* stays = AddProbe(dialog, "stays", Rect{100, 0, 50, 50});
        (void)stays;
        Move(110, 10);
        Button(true);
        Frame();
        Button(false);
        EXPECT_TRUE(Has(TakeEvents(), "click stays"));
    }

    TEST_F(DesktopFixture, TheMiddleButtonCallsNothingAndTheGameSeesOnlyPressesOutside)
    {
        Start();
        GameObserver game;
        // The -1 puts the observer below the desktop, which sees an event first and stops those it
        // claims.
        desktop->GetInputExtension()->Add(&game, -1);
        Dialog* dialog = AddDialog();
        AddProbe(dialog, "button", Rect{0, 0, 50, 50});
        Move(10, 10);
        TakeEvents();
        Button(true, SDL_BUTTON_MIDDLE);
        Button(false, SDL_BUTTON_MIDDLE);
        EXPECT_EQ(TakeEvents(), Lines{});
        Button(true);
        Button(false);
        Frame();
        // No probe lies at this point, so the desktop does not claim the press and the observer
        // gets it.
        Move(300, 300);
        Button(true);
        Button(false);
        Frame();
        // The observer is a local, so it has to leave the list before it goes out of scope.
        desktop->GetInputExtension()->Remove(&game);
        // Presses over the button would show up as 10, whichever mouse button was used; the
        // observer does not look at it.
        EXPECT_EQ(game.presses, (std::vector<int>{300}));
    }

    TEST_F(DesktopFixture, KeysTravelUpFromTheFocusAndStopAtADialogWithInput)
    {
        Start();
        Dialog* dialog = AddDialog(1000, "keys");
        Probe* control = AddProbe(dialog, "control", Rect{0, 0, 50, 50});
        Probe* part = AddProbe(control, "part", Rect{0, 0, 10, 10}, RegionFlag::kInternalPart);
        (void)part;
        Counter topBinding;
        const uint8_t a = KeyCodeOf("KC_A");
        ASSERT_NE(a, 0);
        auto* call = new CallCpp<Counter>(&topBinding, &Counter::Hit);
        dialog->BindCallback(KeySelector(a), call);
        // The binding holds its own reference, so the test gives up the one from new.
        call->Release();

        // A press on an internal part gives the key focus to its control.
        Move(5, 5);
        Button(true);
        Button(false);
        EXPECT_EQ(desktop->GetKeyFocus(), control);
        TakeEvents();

        // Without Input the walk ends at the dialog, whose own bindings answer.
        Key(true, SDLK_a, SDL_SCANCODE_A);
        Key(false, SDLK_a, SDL_SCANCODE_A);
        // The key goes to control, which declines it, and then to the dialog. The release neither
        // writes a line nor counts on the binding.
        EXPECT_EQ(TakeEvents(), Lines{"key control"});
        EXPECT_EQ(topBinding.calls, 1);

        // A lock key's bit does not stop a binding from matching.
        EXPECT_EQ(desktop->OnKey(KeySelector(a) | EventBits::kCapsLock), 255);
        EXPECT_EQ(topBinding.calls, 2);

        // Unbound keys: without Input on the dialog they pass (the key focus still counts them handled).
        const uint8_t b = KeyCodeOf("KC_B");
        Counter desktopBinding;
        auto* deskCall = new CallCpp<Counter>(&desktopBinding, &Counter::Hit);
        desktop->BindKey(KeySelector(b), deskCall);
        deskCall->Release();
        // The key passes control and the dialog, which has no binding for it, and ends at the
        // desktop's own binding.
        EXPECT_EQ(desktop->OnKey(KeySelector(b)), 255);
        EXPECT_EQ(desktopBinding.calls, 1);
        // With Input the dialog swallows them before the desktop's bindings.
        dialog->SetFlag(RegionFlag::kInput, true);
        EXPECT_EQ(desktop->OnKey(KeySelector(b)), 255);
        EXPECT_EQ(desktopBinding.calls, 1);
        // Characters go to the key focus only, control characters nowhere.
        EXPECT_EQ(desktop->OnChar(UICharEvent{KeySelector(0), 'x'}), 0);
        EXPECT_EQ(desktop->OnChar(UICharEvent{KeySelector(0), 7}), 0);
    }

    TEST_F(DesktopFixture, StateDumpNamesTheTrackedRegionAndTheKeyFocus)
    {
        Start();
        Dialog* dialog = AddDialog();
        AddProbe(dialog, "thing", Rect{0, 0, 50, 50});
        Move(10, 10);
        TextBuffer dump;
        desktop->GetState()->Dump(dump);
        // rfind() with position 0 can match at the start alone, so 0 means the dump begins with
        // this text and may go on after it.
        EXPECT_EQ(std::string(dump.Text()).rfind("Focus    : Type(Probe) Name(thing)\nKey Focus: None\n", 0), 0u)
            << dump.Text();
    }
}

namespace QovTest::UI
{
    TEST_F(DesktopFixture, RegionsAndPartsAreMadeByClassName)
    {
        Start();
        const struct
        {
            const char* name;
            bool made;
        } cases[] = {{"IDialog", true}, {"Dialog", true}, {"Probe", true}, {"IProbe", true},
                     {"", false},       {"Nothing", false}, {"IEdit", true},  {"ViewPort", false}};
        for (const auto& c : cases)
        {
            Region* region = desktop->CreateRegion(c.name);
            EXPECT_EQ(region != nullptr, c.made) << c.name;
            Region* part = desktop->CreatePart(c.name);
            EXPECT_EQ(part != nullptr, c.made) << c.name;
            // Neither object was put into a tree, so the test has to release each one.
            if (region)
                ReleaseTree(region);
            if (part)
                ReleaseTree(part);
        }
        // A dialog made ready covers the desktop.
        Region* dialog = desktop->CreateRegion("IDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetSize(), (Size{640, 480}));
        ReleaseTree(dialog);
    }

    TEST_F(DesktopFixture, ChangingStateClearsTheFocusAndNoStateAsksToQuit)
    {
        Start();
        Probe* control = FocusedControl();
        TakeEvents();
        State* normal = desktop->GetState();
        // The pointer has not moved, yet the control loses the mouse focus and the key focus.
        // Losing the key focus writes no line.
        desktop->SetState(normal); // the same state: focus cleared, nothing else
        EXPECT_EQ(TakeEvents(), (Lines{"lost c"}));
        EXPECT_EQ(desktop->GetKeyFocus(), nullptr);
        EXPECT_FALSE(control->HasFlag(RegionFlag::kKeyFocus));
        EXPECT_EQ(desktop->GetState(), normal);
        // A motion that arrives at the stored position reaches the state at once.
        desktop->RefreshFocus();
        // The pointer still rests at 10,10, so a refresh finds the control again without a new
        // motion.
        EXPECT_EQ(desktop->GetState()->GetTracked(), control);
        desktop->SetState(nullptr);
        EXPECT_EQ(desktop->GetState(), nullptr);
        EXPECT_NE(desktop->GetFlags() & Desktop::kQuitRequested, 0);
        // With no state to forward to, the update still runs and reports success.
        EXPECT_TRUE(desktop->Update(0.02f));
    }

    TEST_F(DesktopFixture, TheMouseLockWarpsBackOnUnlock)
    {
        Start();
        Move(100, 80);
        desktop->SetMouseLock(true, false);
        EXPECT_NE(desktop->GetFlags() & Desktop::kMouseLocked, 0);
        // The warp moves the pointer away from 100,80, so that the unlock has something to undo.
        EXPECT_TRUE(desktop->WarpMouse(300, 200));
        desktop->SetMouseLock(false, false);
        EXPECT_EQ(desktop->GetFlags() & Desktop::kMouseLocked, 0);
        InputProperty x(kPropAxisPosition, 0), y(kPropAxisPosition, 1);
        InputDevice* mouse = desktop->GetInputExtension()->GetMouse();
        // Read from the device, not from the desktop's stored state, to show that the pointer
        // itself went back. Index 0 is x and 1 is y.
        ASSERT_TRUE(mouse->GetProperty(x));
        ASSERT_TRUE(mouse->GetProperty(y));
        EXPECT_EQ(x.first, 100);
        EXPECT_EQ(y.first, 80);
    }
}

namespace QovTest::UI
{
    TEST_F(DesktopFixture, TheArrowIsShownAndAPoppedCursorComesBack)
    {
        const std::string qov = QovTest::BesideProgram("../../../Data/Qov");
        // Skips before Start(), so TearDown() finds no desktop.
        if (!std::filesystem::exists(qov + "/Resources/Arrow.tga"))
            GTEST_SKIP() << "the interface data is not built";
        Start("", qov);
        CursorSprite* sprite = desktop->GetCursorSprite();
        ASSERT_NE(sprite->GetCursor(), nullptr);
        EXPECT_STREQ(sprite->GetCursor()->GetName().Text(), "Arrow.cursor");
        EXPECT_TRUE(desktop->IsCursorShown());
        EXPECT_EQ(sprite->GetCanvas()->GetOrder(), Desktop::kCursorLayerOrder);
        desktop->PushCursor();
        ResourceRef edit;
        edit.Assign(desktop->GetResourceDatabase(), "Edit.cursor");
        ASSERT_NE(edit.resource, nullptr);
        desktop->SetCursor(edit.resource);
        EXPECT_STREQ(sprite->GetCursor()->GetName().Text(), "Edit.cursor");
        desktop->PopCursor();
        EXPECT_STREQ(sprite->GetCursor()->GetName().Text(), "Arrow.cursor");
        desktop->ShowCursor(false);
        EXPECT_FALSE(desktop->IsCursorShown());
    }

    TEST_F(DesktopFixture, TheInterfaceSystemPluginIsTheDesktop)
    {
        PluginType* type = nullptr;
        // No Start() is needed: the plug-ins registered for the suite make the desktop, and this
        // one is not initialised.
        ASSERT_EQ(GetPluginTypeInGroup(PluginGroupId::UIReserved, PooledString("InterfaceSystem"), type),
                  PluginSystem::kOk);
        auto* factory = dynamic_cast<PluginFactory*>(type);
        ASSERT_NE(factory, nullptr);
        PluginInstance* instance = factory->CreateInstance();
        factory->Release();
        EXPECT_NE(dynamic_cast<Desktop*>(instance), nullptr);
        instance->Release();
    }
}

namespace QovTest::UI
{
    TEST_F(DesktopFixture, MotionReachesTheStateOnceAFrameAndLockedMotionGoesToTheTrackedRegion)
    {
        Start();
        Dialog* dialog = AddDialog();
        AddProbe(dialog, "far", Rect{200, 200, 50, 50});
        // A motion to a new place is only stored; the update delivers it.
        UIMouseEvent motion{MakeEventId(0, kMouseMotion), 0, 210, 210, 0, 0, 0, 0};
        EXPECT_EQ(desktop->OnMouse(motion), 0);
        // far spans 200 to 250 both ways, so 210,210 is over it, but it is not tracked until the
        // position is delivered.
        EXPECT_EQ(desktop->GetState()->GetTracked(), nullptr);
        // The same place again is delivered at once, and the pointer is now over the interface.
        EXPECT_EQ(desktop->OnMouse(motion), 255);
        EXPECT_EQ(TakeEvents(), Lines{"got far"});
        // A drag start finds no drag state: nothing starts.
        dialog->GetFirstChild()->SetFlag(RegionFlag::kDragSource, true);
        UIMouseEvent drag{MakeEventId(0, kMouseDragStart, 0), 1, 210, 210, 0, 0, 0, 0};
        desktop->OnMouse(drag);
        EXPECT_STREQ(desktop->GetState()->GetName().Text(), "Normal");
        // While locked, motion is relative and reaches the tracked region's drag motion.
        desktop->SetMouseLock(true, false);
        // The absolute place is 0,0 here; the movement is in the 5 and the -3.
        UIMouseEvent locked{MakeEventId(0, kMouseMotion), 0, 0, 0, 5, -3, 0, 0};
        desktop->OnMouse(locked);
        // The stored position stays at 210: neither the 0 nor the step of 5 is applied to it while
        // locked, so far remains the tracked region.
        EXPECT_EQ(desktop->GetMouseState().x, 210);
        EXPECT_EQ(desktop->GetState()->GetTracked()->GetName(), PooledString("far"));
        desktop->SetMouseLock(false, false);
    }
}
