/*
 * Checks Screen against real dialogs: loading a page's layout, giving its controls sounds, showing
 * and hiding it, laying out the shared frame and placing regions. The fixture writes the
 * descriptions to a temporary folder, starts the whole game for its desktop, then puts a recording
 * application in place of the game as the one the pages talk to. The application and the frame
 * dialog are static state of Screen shared by all pages, so SetUp replaces them after the game has
 * started and TearDown puts the game back before stopping it. Page only supplies the layout name;
 * everything else it does comes from Screen.
 */
#include "TrellanStage.h"

#include "Game/Screens/Screen.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Qov::UI::Region;

namespace {

// The sizes here feed the expected positions of the placement test. Regions inside "Row" are
// relative to it, and "Play" is left outside so that it has a different parent from the other
// controls.
const char* kPage = R"(version 1.00
Node(IDialog)
{
  Name = "Page";
  Region = 0,0,1024,768;
  Node(Button)
  {
    DefaultGraphics = "DefaultButton";
    Name = "Play";
    Region = 20,20,100,24;
    Text = "Play";
  }
  Node(Group)
  {
    Name = "Row";
    Region = 100,100,400,60;
    Node(Switch)
    {
      DefaultGraphics = "DefaultSwitch";
      Name = "Water";
      Region = 0,0,80,20;
      Text = "Water";
    }
    Node(Static)
    {
      Name = "Label";
      Region = 90,0,60,20;
      Text = "Label";
    }
    Node(Button)
    {
      DefaultGraphics = "DefaultButton";
      Name = "Go";
      Region = 160,0,50,30;
      Text = "Go";
    }
  }
}
)";

// The four borders start at a token 10 by 10, so the sizes expected after Layout can only come
// from Layout itself. The logo keeps its 300 by 40 and is just moved.
const char* kFrame = R"(version 1.00
Node(IDialog)
{
  Name = "Frame";
  Region = 0,0,1024,768;
  Node(Static) { Name = "Top"; Region = 0,0,10,10; }
  Node(Static) { Name = "Bottom"; Region = 0,0,10,10; }
  Node(Static) { Name = "Left"; Region = 0,0,10,10; }
  Node(Static) { Name = "Right"; Region = 0,0,10,10; }
  Node(Static) { Name = "sLogo"; Region = 0,0,300,40; }
}
)";

// The pages' application: the desktop of a running game, the test's own database and a recording sound.
struct RecordingApplication : Trellan::ScreenApplication {
    // Both pointers are borrowed: the desktop belongs to the running game and the database to the
    // fixture.
    Qov::UI::Desktop* desktop = nullptr;
    Qov::ResourceDatabase* database = nullptr;
    std::vector<std::string> sounds;
    int viewShown = 0, cursorResets = 0;
    Qov::UI::Desktop* GetDesktop() override { return desktop; }
    Qov::ResourceDatabase* GetDatabase() override { return database; }
    void PlayInterfaceSound(const char* name) override { sounds.push_back(name); }
    // A fixed size, whatever the real window has; the expected frame rectangles are worked out
    // from it.
    void GetDisplaySize(int32_t& w, int32_t& h) override
    {
        w = 1024;
        h = 768;
    }
    // Counts requests to show the view; requests to hide it leave the number alone.
    void SetViewVisible(bool visible) override { viewShown += visible ? 1 : 0; }
    void ResetCursor() override { ++cursorResets; }
};

class Page : public Trellan::Screen {
public:
    explicit Page(const char* layout) : m_layout(layout) {}
    Qov::PooledString GetLayoutName() const override { return m_layout; }

private:
    Qov::PooledString m_layout;
};

class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.Write("Interface/Page.dialog.txt", kPage);
        folder.Write("Interface/Interface1.dialog.txt", kFrame);
        // The node is opened but not closed, so the file exists and cannot be parsed.
        folder.Write("Interface/Broken.dialog.txt", "Node(IDialog) {");
        stage = std::make_unique<AppTest::Stage>("-NoTitleBackground");
        ASSERT_TRUE(stage->app->Start(stage->core.get()));
        // The game's main menu opened the game's frame: these pages bring their own.
        Trellan::Screen::SetFrameDialog(nullptr);
        database = std::make_unique<Qov::ResourceNamelessDatabase>(folder.Path().c_str(), "PageTest");
        // The desktop is there to fetch only once the game has started.
        application.desktop = stage->app->GetDesktop();
        application.database = database.get();
        Trellan::Screen::SetApplication(&application);
    }
    void TearDown() override
    {
        Trellan::Screen::SetFrameDialog(nullptr);
        // Tests may leave the static application null or pointing at the recorder, so the game is
        // put back before Stop runs.
        Trellan::Screen::SetApplication(stage->app.get());
        stage->app->Stop();
        // The database is closed after the game has stopped and before the stage goes.
        database.reset();
        stage.reset();
    }
    // Usable only after LoadFrame, since the frame pointer is null until then.
    Region* Frame(const char* name) { return frame->FindDescendant(Qov::PooledString(name)); }
    // Returns nothing because ASSERT_NE can only be used in a void function.
    void LoadFrame()
    {
        frame = application.desktop->LoadDialog("Interface/Interface1", database.get());
        ASSERT_NE(frame, nullptr);
        Trellan::Screen::SetFrameDialog(frame);
    }

    // Declared first and so destroyed last, which keeps the files in place for as long as the
    // members below exist.
    QovTest::TempFolder folder;
    std::unique_ptr<AppTest::Stage> stage;
    std::unique_ptr<Qov::ResourceDatabase> database;
    RecordingApplication application;
    Qov::UI::Dialog* frame = nullptr;
};

} // namespace

TEST_F(ScreenFixture, CreateGivesButtonsAndSwitchesTheInterfaceSounds)
{
    Page page("Page");
    ASSERT_TRUE(page.Create());
    EXPECT_TRUE(page.IsCreated());
    // Creating a page loads it without showing it; that is left to Activate.
    EXPECT_FALSE(page.IsVisible());
    // What the player does to a control: a click, a switch's release over it (its change), the focus.
    auto act = [](Region* region, const std::string& what) {
        Qov::UI::FocusChain chain;
        // The control is put at place 1 of the chain, and the same index is passed to the handlers
        // below.
        chain.entries[1] = region;
        if (what == "click")
            region->OnLeftClick(chain, 1);
        else if (what == "change")
            region->OnLeftUp(chain, 1, true);
        else if (Qov::CallBackBase* focus = region->GetFocusCallback(true))
            focus->Invoke();
    };
    struct Case {
        const char* control;
        const char* action;
        std::vector<std::string> sounds;
    };
    // A button sounds on its click, a switch on its change, so that a click on "Water" alone stays
    // silent. The static label has no sound even when it gets the focus.
    const Case cases[] = {
        {"Play", "click", {"OnClick"}},  {"Play", "focus", {"OnFocus"}}, {"Go", "click", {"OnClick"}},
        {"Water", "change", {"OnClick"}}, {"Water", "focus", {"OnFocus"}}, {"Water", "click", {}},
        {"Label", "focus", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.control) + " " + c.action);
        Region* region = page.FindControl(c.control);
        ASSERT_NE(region, nullptr);
        // Leaves only the sounds of this case to compare.
        application.sounds.clear();
        act(region, c.action);
        EXPECT_EQ(application.sounds, c.sounds);
    }
    // A handler bound by the page replaces the sound.
    struct Counter : Qov::CallBackBase {
        int calls = 0;
        // The count is at least 1 after the increment, so the handler reports true.
        bool Invoke() override { return ++calls; }
        bool Invoke(int32_t) override { return ++calls; }
    };
    // The test holds its own reference until the Release at the end, which keeps the count
    // readable after the page has used the handler.
    auto* counter = new Counter;
    page.BindEvent("Play", "OnClick", counter);
    page.BindEvent("Missing", "OnClick", counter); // skipped
    application.sounds.clear();
    act(page.FindControl("Play"), "click");
    EXPECT_EQ(counter->calls, 1);
    EXPECT_TRUE(application.sounds.empty());
    counter->Release();
}

TEST_F(ScreenFixture, AMissingOrBrokenDescriptionFailsCreate)
{
    // The first name has no file at all, the second has one that cannot be parsed; both have to
    // leave the page as if Create had not been called.
    for (const char* layout : {"Nowhere", "Broken"})
    {
        SCOPED_TRACE(layout);
        Page page(layout);
        EXPECT_FALSE(page.Create());
        EXPECT_FALSE(page.IsCreated());
        EXPECT_EQ(page.FindControl("Play"), nullptr);
        EXPECT_FALSE(page.IsVisible());
    }
    // Without an application there is no desktop or database to load with, so even the valid
    // layout fails.
    Trellan::Screen::SetApplication(nullptr);
    Page page("Page");
    EXPECT_FALSE(page.Create());
}

TEST_F(ScreenFixture, ActivateShowsAndDeactivateHidesUnlessKept)
{
    Page page("Page");
    ASSERT_TRUE(page.Create());
    EXPECT_FALSE(page.Layout()); // no frame yet
    ASSERT_TRUE(page.Activate());
    EXPECT_TRUE(page.IsActive());
    EXPECT_TRUE(page.IsVisible());
    EXPECT_EQ(application.viewShown, 1);
    page.Activated(Trellan::kNoPendingScreen);
    EXPECT_EQ(application.cursorResets, 1);
    page.Deactivate(false);
    EXPECT_FALSE(page.IsActive());
    EXPECT_TRUE(page.IsVisible());
    // The page is still visible from the kept deactivation; activating it again gives the hiding
    // call below an active page to work on.
    page.Activate();
    page.Deactivate(true);
    EXPECT_FALSE(page.IsVisible());
    page.Activate();
    // Destroyed while active, to show that this ends the activity as well. It also clears the
    // application shared by all pages, so nothing that needs one may follow in this test.
    page.Destroy();
    EXPECT_FALSE(page.IsActive());
    EXPECT_FALSE(page.IsCreated());
    EXPECT_EQ(Trellan::Screen::GetApplication(), nullptr);
}

TEST_F(ScreenFixture, LayoutPlacesTheFrameForTheDisplay)
{
    // Layout fails while no frame is set, so the frame has to be loaded first.
    LoadFrame();
    Page page("Page");
    ASSERT_TRUE(page.Create());
    ASSERT_TRUE(page.Layout());
    // The borders tile the display: 113 + 542 + 113 = 768 down the side, the bottom starts at 768
    // - 113 = 655 and the right at 1024 - 92 = 932.
    EXPECT_EQ(Frame("Top")->GetRect(), (Qov::Rect{0, 0, 1024, 113}));
    EXPECT_EQ(Frame("Bottom")->GetRect(), (Qov::Rect{0, 655, 1024, 113}));
    EXPECT_EQ(Frame("Left")->GetRect(), (Qov::Rect{0, 113, 92, 542}));
    EXPECT_EQ(Frame("Right")->GetRect(), (Qov::Rect{932, 113, 92, 542}));
    // 1024 - 300 - 660 leaves 64 to the right of the logo; vertically it is centred on 84.
    EXPECT_EQ(Frame("sLogo")->GetX(), 660);
    EXPECT_EQ(Frame("sLogo")->GetY(), 84 - 40 / 2);
    EXPECT_TRUE(Trellan::Screen::SetFrameVisible(false));
    EXPECT_FALSE(frame->GetFlags() & Qov::UI::RegionFlag::kVisible);
    Trellan::Screen::SetLogoVisible(false);
    EXPECT_FALSE(Frame("sLogo")->GetFlags() & Qov::UI::RegionFlag::kVisible);
    Trellan::Screen::SetFrameDialog(nullptr);
    // The result tells whether there was a frame to act on.
    EXPECT_FALSE(Trellan::Screen::SetFrameVisible(true));
}

TEST_F(ScreenFixture, ThePlacementOperationsFollowATable)
{
    Page page("Page");
    ASSERT_TRUE(page.Create());
    Region* row = page.FindControl("Row"); // 400 x 60
    Region* water = page.FindControl("Water");  // 80 x 20
    Region* label = page.FindControl("Label");  // 60 x 20
    Region* go = page.FindControl("Go");        // 50 x 30
    Region* play = page.FindControl("Play");    // outside the row
    ASSERT_TRUE(row && water && label && go && play);
    // Puts the three controls back where the description has them, so that no case depends on the
    // one before.
    auto reset = [&] {
        water->MoveTo({0, 0});
        label->MoveTo({90, 0});
        go->MoveTo({160, 0});
    };
    auto at = [](Region* r) { return std::to_string(r->GetX()) + "," + std::to_string(r->GetY()); };
    // Each case states the position of all three controls, which also catches one that moved when
    // it should not have.
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string water, label, go;
    };
    Region* three[] = {water, label, go};
    Region* mixed[] = {water, play, go};
    // An empty rectangle stands for the parent, and so does INT32_MIN as the centre of a row.
    // "Water" is centred at (400 - 80) / 2 = 160 and (60 - 20) / 2 = 20. Against the edge the gap
    // is 8, 400 - 50 - 8 = 342, and between neighbours 4, 160 - 80 - 4 = 76. Right alignment
    // starts with the first control at the edge: 312, 248, 194. The centred row is 80 + 60 + 50 +
    // 2 * 4 = 198 wide and starts at 101. With "Play" skipped it is 134 wide and starts at 133.
    const std::vector<Case> cases = {
        {"centre in the parent", [&] { Trellan::Screen::CentreIn(water, {}); }, "160,20", "90,0", "160,0"},
        {"centre in a rectangle", [&] { Trellan::Screen::CentreIn(go, {10, 10, 100, 50}); }, "0,0", "90,0", "35,20"},
        {"centre vertically", [&] { Trellan::Screen::CentreVertically(go, {0, 0, 0, 0}); }, "0,0", "90,0", "160,15"},
        {"left of the edge", [&] { Trellan::Screen::PlaceLeftOf(go, nullptr, false); }, "0,0", "90,0", "342,0"},
        {"left of a neighbour, centred", [&] { Trellan::Screen::PlaceLeftOf(water, go, true); }, "76,20", "90,0",
         "160,0"},
        {"a row right-aligned", [&] { Trellan::Screen::AlignRowRight(three, 3, nullptr, false); }, "312,0", "248,0",
         "194,0"},
        {"a row centred in the parent", [&] { Trellan::Screen::CentreRow(three, 3, INT32_MIN, false); }, "101,0",
         "185,0", "249,0"},
        {"a row centred on x, vertically too", [&] { Trellan::Screen::CentreRow(three, 3, 100, true); }, "1,20",
         "85,20", "149,15"},
        {"only the first one's siblings", [&] { Trellan::Screen::CentreRow(mixed, 3, INT32_MIN, false); }, "133,0",
         "90,0", "217,0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        c.run();
        EXPECT_EQ(at(water), c.water);
        EXPECT_EQ(at(label), c.label);
        EXPECT_EQ(at(go), c.go);
    }
    // Sets the size as well as the position, unlike the operations above.
    Trellan::Screen::PlaceRegion(go, {5, 6, 70, 40});
    EXPECT_EQ(go->GetRect(), (Qov::Rect{5, 6, 70, 40}));
    // Nothing happens to a region without a parent area.
    Trellan::Screen::CentreIn(nullptr, {});
    // No result to compare: the check is that a null region and an empty row come back without a
    // crash.
    Trellan::Screen::CentreRow(nullptr, 0, 0, false);
}
