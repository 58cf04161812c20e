/*
 * Runs the credits, help and ending pages in a started game and checks what they show, where they
 * put it and where Esc leads. The fixture rebuilds an interface folder for each check and starts
 * the game over it; a check then writes the credits text and either makes a scroll of its own or
 * opens the page. The text has to be on disk before that point, because a scroll keeps the lines
 * it was made with. Scrolls made here record positions and texts instead of drawing, so the
 * arithmetic of the movement can be compared number by number.
 */
#include "TrellanStage.h"

#include "Game/Screens/CreditsScreen.h"
#include "Game/Screens/PlainScreens.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Containers/CallBack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Trellan;
namespace fs = std::filesystem;

namespace {

// A scroll whose font is 16 pixels high and which keeps what it would draw.
class ListeningScroll : public OSDScroll {
public:
    using OSDScroll::OSDScroll;
    struct Drawn {
        float x, y;
        std::string text;
    };
    // DrawLine only appends, so a check that draws the same scroll twice has to clear this in
    // between.
    std::vector<Drawn> drawn;

protected:
    void DrawLine(const Qov::Vector2& position, const Qov::PooledString& line) override
    {
        // A null line is recorded under a visible mark, so it cannot pass for an empty credits
        // line, which is a valid one.
        drawn.push_back({position.x, position.y, line.IsNull() ? "<null>" : line.Text()});
    }
    // A fixed height keeps the expected positions independent of the font the game loads.
    float GetLineHeight() const override { return 16.0f; }
};

std::string StaticText(Qov::UI::Region* region)
{
    auto* box = dynamic_cast<Qov::UI::EditBox*>(region);
    return box && !box->GetTextValue().IsNull() ? box->GetTextValue().Text() : "<none>";
}

// The game over the build's data, with an interface folder whose credits file each check writes itself.
class CreditsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = std::make_unique<AppTest::Stage>("-NoTitleBackground");
        const fs::path root = stage->data.folder.Path();
        interface = root / "Interface";
        // This removes a single entry and does not follow a link, so if the folder is a link, only
        // the link goes and its target keeps its files.
        fs::remove(interface);
        fs::create_directory(interface);
        // The link targets are absolute because a relative one would be resolved from the folder
        // holding the link. The credits file is left out, since writing through a link to it would
        // change the build's own data.
        for (const auto& entry : fs::directory_iterator(fs::path(QOV_TEST_DATA) / "Interface"))
            if (entry.path().filename() != "credits.data.txt")
                fs::create_symlink(fs::absolute(entry.path()), interface / entry.path().filename());
        app = stage->app.get();
        ASSERT_TRUE(app->Start(stage->core.get()));
    }
    void TearDown() override
    {
        // The game has to stop while the stage still exists: app is a plain pointer into it and
        // dangles after the reset.
        app->Stop();
        stage.reset();
    }
    void WriteCredits(const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk when the caller goes on. An earlier text is replaced, not extended.
        std::ofstream(interface / "credits.data.txt", std::ios::binary) << text;
    }
    std::vector<std::string> Lines()
    {
        // A new scroll for each call, so the result reflects the file as it stands now.
        ListeningScroll scroll(Qov::PooledString("Credits"), CreditsScreen::kScrollOrder);
        std::vector<std::string> lines;
        for (int i = 0; i < scroll.GetLineCount(); ++i)
            lines.push_back(scroll.GetLine(i).Text());
        return lines;
    }
    // Runs the binding on the page's own dialog, so the outcome does not depend on which control
    // has the key focus.
    bool Press(Screen* screen, const char* key) { return screen->GetDialog()->InvokeBinding(Screen::HotKey(key)); }

    std::unique_ptr<AppTest::Stage> stage;
    AppTest::RecordingTrellan* app = nullptr;
    fs::path interface;
};

TEST_F(CreditsFixture, TheLinesComeFromAnArrayASingleStringOrNothing)
{
    // An empty string inside the array stays as a line of its own. In the fourth row Block is
    // never closed, and then even the Credits entry standing before it gives no lines.
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } rows[] = {
        {"version 1.00\nCredits = \"One\", \"\", \"Three\";\n", {"One", "", "Three"}},
        {"version 1.00\nCredits = \"Alone\";\n", {"Alone"}},
        {"version 1.00\nOther = \"x\";\n", {}},
        {"version 1.00\nCredits = \"a\";\nBlock\n{\n  Credits = \"b\";\n", {}},
        {nullptr, {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text ? row.text : "(no file)");
        // Without this the last row, which writes nothing, would still find the file of the row
        // before it.
        fs::remove(interface / "credits.data.txt");
        if (row.text)
            WriteCredits(row.text);
        EXPECT_EQ(Lines(), row.lines);
    }
    // Nothing to draw: no call at all.
    ListeningScroll empty(Qov::PooledString("Credits"), CreditsScreen::kScrollOrder);
    // The last row left no file, so this scroll has zero lines and there is nothing to wrap around
    // over.
    empty.AdvanceScroll(3.0f);
    empty.DrawScroll();
    EXPECT_TRUE(empty.drawn.empty());
}

TEST_F(CreditsFixture, ThirtyTwoLinesScrollUpFifteenPixelsASecondAndWrapAround)
{
    WriteCredits("version 1.00\nCredits = \"a\", \"b\", \"c\";\n");
    ListeningScroll scroll(Qov::PooledString("Credits"), CreditsScreen::kScrollOrder);
    scroll.SetOrigin(300, 100);
    // A line height of 16 steps 18 pixels: one line passes every 1.2 s of elapsed time.
    struct Case {
        float elapsed;
        int firstIndex;
        float firstY;
    };
    // f is the number of lines passed and h the index of the first line drawn. At 0.84 s f is 0.7
    // and h is 0, so "a" stands 12.6 pixels above the origin, at 87.4. The sum is kept in float
    // because a rounding error near a half can move h by one.
    const auto expect = [&](float elapsed) {
        const float f = elapsed * 15.0f / 18.0f;
        const float h = std::nearbyint(f - 0.5f);
        return Case{elapsed, int(h), 100.0f - 18.0f * (f - h)};
    };
    const char* names[] = {"a", "b", "c"};
    float elapsed = 0.0f;
    // These are steps, not times: one scroll is carried through all of them. The last brings the
    // total to 36.6 s, or 30.5 lines, so the first index is 30 and the three names have wrapped
    // around ten times.
    for (float step : {0.0f, 0.6f, 0.24f, 0.36f, 1.2f, 1.2f, 33.0f})
    {
        elapsed += step;
        SCOPED_TRACE(elapsed);
        scroll.AdvanceScroll(step);
        scroll.drawn.clear();
        scroll.DrawScroll();
        const Case c = expect(elapsed);
        // Has to stop the check on failure, because the loop below indexes all 32 entries.
        ASSERT_EQ(scroll.drawn.size(), 32u);
        for (int i = 0; i < 32; ++i)
        {
            EXPECT_EQ(scroll.drawn[size_t(i)].text, names[(c.firstIndex + i) % 3]) << i;
            EXPECT_FLOAT_EQ(scroll.drawn[size_t(i)].x, 300.0f);
            EXPECT_NEAR(scroll.drawn[size_t(i)].y, c.firstY + 18.0f * float(i), 1e-3f) << i;
        }
    }
    // The same sums written out for a few times, so the rule is pinned as well as the code.
    const struct {
        // At 0.75 s the text has moved 11.25 pixels, so "a" stands at 88.75. At 1.5 s it has moved
        // 22.5, more than a line, so "b" is first at 95.5. At 6 s index 4 wraps to "b", a full
        // line above the origin.
        float elapsed;
        const char* first;
        float y;
    } fixed[] = {
        // Halves round to even: at 6 s, 4.5 lines rounds to 4.
        {0.0f, "a", 100.0f}, {0.75f, "a", 88.75f}, {1.5f, "b", 95.5f}, {3.0f, "c", 91.0f}, {6.0f, "b", 82.0f},
    };
    for (const auto& row : fixed)
    {
        SCOPED_TRACE(row.elapsed);
        // Each row gives a total time, so it needs a scroll that has not moved yet.
        ListeningScroll fresh(Qov::PooledString("Credits"), CreditsScreen::kScrollOrder);
        fresh.SetOrigin(300, 100);
        fresh.AdvanceScroll(row.elapsed);
        fresh.DrawScroll();
        ASSERT_FALSE(fresh.drawn.empty());
        EXPECT_EQ(fresh.drawn[0].text, row.first);
        EXPECT_NEAR(fresh.drawn[0].y, row.y, 1e-3f);
    }
}

TEST_F(CreditsFixture, OnlyLinesWholeInsideTheClipAreDrawn)
{
    WriteCredits("version 1.00\nCredits = \"a\", \"b\", \"c\";\n");
    ListeningScroll scroll(Qov::PooledString("Credits"), 1025);
    scroll.SetOrigin(300, 100);
    // 18 pixels a line; a third of a line scrolled, so the first line stands 6 pixels above the origin.
    scroll.AdvanceScroll(0.4f);
    scroll.SetClip(90, 250);
    scroll.DrawScroll();
    ASSERT_FALSE(scroll.drawn.empty());
    for (const auto& line : scroll.drawn)
    {
        EXPECT_GE(line.y, 90.0f) << line.text;
        EXPECT_LE(line.y + 18.0f, 250.0f) << line.text;
    }
    // Lines stand at 94, 112 and so on up to 220, whose lower edge is 238. The next would end at
    // 256, past the clip's 250, which leaves eight.
    EXPECT_NEAR(scroll.drawn.front().y, 94.0f, 1e-3f);
    EXPECT_NEAR(scroll.drawn.back().y, 94.0f + 18.0f * 7.0f, 1e-3f);
    EXPECT_EQ(scroll.drawn.size(), 8u);
}

TEST_F(CreditsFixture, ThePageShowsTheVersionAndStartsTheCreditsFromTheTopOnEveryVisit)
{
    WriteCredits("version 1.00\nCredits = \"a\", \"b\", \"c\", \"d\";\n");
    ASSERT_TRUE(app->SwitchScreen(kCreditsScreen, true, true));
    auto* credits = dynamic_cast<CreditsScreen*>(app->GetCurrentScreen());
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(StaticText(credits->FindControl("Version")), "74.1.39091");
    OSDScroll* scroll = credits->GetScroll();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->GetLineCount(), 4);
    EXPECT_EQ(scroll->GetOrder(), 1025);
    EXPECT_NE(scroll->GetFont(), nullptr);
    Qov::UI::Region* window = credits->FindControl("wCredits");
    ASSERT_NE(window, nullptr);
    // The origin and clip are checked relative to the panel, so they hold wherever the layout
    // places it.
    const Qov::Point at = window->GetScreenPosition();
    EXPECT_EQ(scroll->GetOrigin().x, at.x + 255);
    EXPECT_EQ(scroll->GetOrigin().y, at.y + 18);
    // The lines scroll inside the panel, not past its bottom.
    EXPECT_EQ(scroll->GetClipTop(), at.y);
    EXPECT_EQ(scroll->GetClipBottom(), at.y + window->GetHeight());
    // The page's update advances the scroll once more than the render kernel does.
    credits->Update(0.5f);
    EXPECT_FLOAT_EQ(scroll->GetElapsed(), 0.5f);
    // Leaving drops the scroll; coming back reads the file again and starts at the top.
    ASSERT_TRUE(Press(credits, "KC_Esc"));
    EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
    EXPECT_EQ(credits->GetScroll(), nullptr);
    // One line in place of four tells a new reading of the file from a kept one.
    WriteCredits("version 1.00\nCredits = \"only\";\n");
    ASSERT_TRUE(app->SwitchScreen(kCreditsScreen, true, true));
    // The page object is the same on both visits, but its scroll is not, so it is fetched again
    // here and the pointer taken earlier is no longer used.
    ASSERT_NE(credits->GetScroll(), nullptr);
    EXPECT_EQ(credits->GetScroll()->GetLineCount(), 1);
    EXPECT_FLOAT_EQ(credits->GetScroll()->GetElapsed(), 0.0f);
}

TEST_F(CreditsFixture, TheHelpCardFillsTheDisplayInsideItsMarginsAboveTheEditorsPanel)
{
    ASSERT_TRUE(app->SwitchScreen(kHelpScreen, true, true));
    auto* help = dynamic_cast<HelpScreen*>(app->GetCurrentScreen());
    ASSERT_NE(help, nullptr);
    Qov::UI::Region* card = help->FindControl("Help");
    ASSERT_NE(card, nullptr);
    int32_t w = 0, h = 0;
    app->GetDisplaySize(w, h);
    const Qov::Rect rect = card->GetRect();
    EXPECT_EQ(rect.x, 92);
    EXPECT_EQ(rect.y, 170);
    EXPECT_EQ(rect.width, w - 2 * 92);
    // With 170 pixels left free at top and bottom, the card's lower edge is at h - 170, 8 pixels
    // above the panel.
    EXPECT_EQ(rect.height, h - 2 * 170);
    // The page stands over the editor, whose material panel takes the display's lowest 162 pixels: the card ends
    // above it, and "Back" lies inside the card.
    EXPECT_LT(rect.y + rect.height, h - 162);
    Qov::UI::Region* back = help->FindControl("Back");
    ASSERT_NE(back, nullptr);
    const Qov::Point at = back->GetScreenPosition();
    EXPECT_GE(at.x, rect.x);
    EXPECT_GE(at.y, rect.y);
    EXPECT_LE(at.x + back->GetWidth(), rect.x + rect.width);
    EXPECT_LE(at.y + back->GetHeight(), rect.y + rect.height);
    EXPECT_TRUE(help->GetDialog()->HasFlag(Qov::UI::RegionFlag::kInput));
    ASSERT_TRUE(Press(help, "KC_Esc"));
    EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
}

TEST_F(CreditsFixture, TheEndingShowsThePackAndGoesBackToThePacksOnlyFromThere)
{
    // The page takes its description from the pack's "Completion" child, and the pack is set
    // before the page is opened.
    Qov::ConfigNode pack;
    pack.AddChild(Qov::PooledString("Completion").Handle())->SetString(Qov::PooledString("All five crossed.").Handle());
    app->SetCurrentPack("Easy", pack);
    ASSERT_TRUE(app->SwitchScreen(kEndingScreen, true, true));
    auto* ending = dynamic_cast<EndingScreen*>(app->GetCurrentScreen());
    ASSERT_NE(ending, nullptr);
    EXPECT_EQ(StaticText(ending->FindControl("PackName")), "Easy");
    EXPECT_EQ(StaticText(ending->FindControl("Desc")), "All five crossed.");
    ASSERT_TRUE(Press(ending, "KC_Esc"));
    EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);

    // A pack without a completion text shows none.
    app->SetCurrentPack("Medium", Qov::ConfigNode());
    // This time the way to the ending leads through the packs and a level, and Esc must return to
    // the packs, passing over the level page. The first visit came straight from the main menu and
    // went back there.
    ASSERT_TRUE(app->SwitchScreen(kMapPackScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kLevelScreen, true, true));
    ASSERT_TRUE(app->SwitchScreen(kEndingScreen, true, true));
    EXPECT_EQ(StaticText(ending->FindControl("PackName")), "Medium");
    EXPECT_EQ(StaticText(ending->FindControl("Desc")), "");
    ASSERT_TRUE(Press(ending, "KC_Esc"));
    EXPECT_EQ(app->GetCurrentId(), kMapPackScreen);
}

} // namespace
