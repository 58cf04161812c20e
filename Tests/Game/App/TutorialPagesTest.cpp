// The lesson on the game's own pages: its texts in the editor's windows, laid out whole within them on the editor
// and on the load test, its arrows over the editor's controls and the hints that fade as the player builds what
// they mark.
#include "TrellanStage.h"

#include "Game/Level/Level.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Screens/BridgeEditorScreen.h"
#include "Game/Screens/Tutorial.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/IconResource.h"
#include "Qov/Interface/Region.h"
#include "Qov/Render3DCore/SpriteInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace TutorialPagesTest {

using namespace Trellan;
namespace fs = std::filesystem;

// Anchors at x = +-10 on the road of both trusses over Easy1's creek.
std::string LessonLevel(const std::string& tutorial)
{
    // Four anchor lines come out, in the order (-10, 0), (-10, 10), (10, 0), (10, 10) with z at 0.
    // A lesson must name the ends of its links by these same coordinates.
    std::string anchors;
    for (int x : {-10, 10})
        for (int y : {0, 10})
            anchors += "\tNode(point) { Point = Anchor; Position = " + std::to_string(x) + ".0, " + std::to_string(y) +
                       ".0, 0.0; }\n";
    // The caller's text goes between the braces of the Tutorial section, so it must hold whole
    // Node and Script blocks with balanced braces. The landscape named here has to match the file
    // that Open copies beside the level.
    return "version 1.0\nLevel(\"1\")\n{\n\tUId = \"54524C4E-0000-0000-0000-000000000001\";\n\tBudget = 100000;\n"
           "\tMaxMaterials = 10, 10, 10, 10, 10, 10;\n\tLandscape = \"Small.landscape\";\n\tPhases = 0;\n}\n"
           "Points\n{\n" +
           anchors + "}\nTutorial\n{\n" + tutorial + "}\n";
}

// A test describes its lesson in text, calls Open, and then looks at the lesson, the editor's
// windows and the level through the helpers below. The stage owns the app, while app and editor
// are plain pointers into it, good only until the next Open or TearDown.
class LessonPages : public ::testing::Test {
protected:
    // The app is stopped while the stage that owns it still exists. app is null when a test never
    // got as far as a stage.
    void TearDown() override
    {
        if (app)
            app->Stop();
        stage.reset();
    }

    // The level with that "Tutorial" section, loaded in full and shown in the editor; the lesson's first
    // update has run.
    BridgeEditorScreen* Open(const std::string& tutorial)
    {
        // A test may call Open many times, as the arrow test does for every arrow and display
        // size, so the app of the previous call is shut down first.
        if (app)
            app->Stop();
        // Cleared before its owner goes and set again only once the new stage exists, so TearDown
        // cannot stop an app that has already been destroyed.
        app = nullptr;
        // Assigning the new stage alone would build it before destroying the old one, and two
        // stages would be alive at once.
        stage.reset();
        // The options are read here, so a test that wants another display size sets them before it
        // calls Open.
        stage = std::make_unique<AppTest::Stage>("-NoTitleBackground " + options);
        const fs::path root = stage->data.folder.Path();
        stage->data.OwnFolder("Levels");
        stage->data.OwnFolder("Objects");
        // This object file defines the type name hintlink that the lessons use in their
        // Node(hintlink) blocks.
        AppTest::WriteFile(root / "Objects" / "lesson.object.txt", "version 1.0\nType(hintlink) { RTType = tlink; }\n");
        AppTest::WriteFile(root / "Levels" / "Lesson" / "Small.level", LessonLevel(tutorial));
        // The landscape is copied under the name that the level text written above refers to.
        fs::copy_file(fs::path(QOV_TEST_DATA) / "Levels" / "Easy" / "Easy1.landscape",
                      root / "Levels" / "Lesson" / "Small.landscape");
        app = stage->app.get();
        // Every failure in this method returns null, which the callers turn into the end of the
        // test with ASSERT_NE.
        if (!app->Start(stage->core.get()))
            return nullptr;
        Level* level = app->NewLevel();
        if (!level || !level->Load("", "Lesson", "Small"))
        {
            // Until SetLevel the level still belongs to this method, so a failed load deletes it
            // here. Deleting null does nothing, which lets one branch serve both a level that was
            // not made and one that did not load.
            ADD_FAILURE() << "the lesson level did not load: " << (level ? level->GetLastError() : "");
            delete level;
            return nullptr;
        }
        app->SetCurrentPack("Tutorial");
        app->SetLevel(level);
        EXPECT_TRUE(app->SwitchScreen(kEditorScreen, true, true));
        // The cast gives null when the current screen is not the editor, so the callers' null
        // check covers the screen switch too.
        editor = dynamic_cast<BridgeEditorScreen*>(app->GetCurrentScreen());
        // A step of zero seconds is enough to enter the lesson's first step.
        level->Update(0.0f);
        return editor;
    }
    Level* LevelOf() const { return app->GetCurrentLevel(); }
    // Usable only after Open has returned an editor, since it goes through the current level to
    // that level's tutorial.
    Tutorial& Lesson() const { return *LevelOf()->tutorial; }
    // The text is read only when the window around it is visible. A window that does not exist and
    // one that is merely invisible both give "<hidden>". The lookup goes to the editor even when
    // another screen is current.
    std::string Shown(const char* window, const char* text) const
    {
        Qov::UI::Region* box = editor->FindControl(window);
        return box && box->HasFlag(Qov::UI::RegionFlag::kVisible) ? AppTest::TextOf(editor->FindControl(text)) : "<hidden>";
    }
    // The hit point is passed in world coordinates with y fixed at 0, the row of the first pair of
    // anchors. The pixel position in the event is the same for every click and has no relation to
    // that point.
    void Click(float x, float z)
    {
        // The pointer first moves to the point and then clicks there, as a real mouse would report
        // it.
        for (uint32_t kind : {uint32_t(Qov::UI::kMouseMotion), uint32_t(Qov::UI::kMouseClick)})
        {
            Qov::UIMouseEvent event{};
            event.id = Qov::UI::MakeEventId(0, kind, 0);
            event.x = event.y = 10;
            editor->HandleHit(Qov::Vector3(x, 0.0f, z), event);
        }
    }

    std::unique_ptr<AppTest::Stage> stage;
    AppTest::RecordingTrellan* app = nullptr;
    BridgeEditorScreen* editor = nullptr;
    // The stage's command line besides the title's background.
    std::string options;
};

TEST_F(LessonPages, TheEditorShowsTheStepsTextsAndPointsAtItsControlsFromAbove)
{
    // Start points at one control the editor has and at one it lacks, and waits for the control
    // name Simulate before it gives way to Test. That name is supplied by hand further down.
    ASSERT_NE(Open("Script {\n"
                   "  Node(Start) { Text = \"Click the left anchor.\"; Note = \"Drag to look around.\";\n"
                   "    Arrow2D { Position = \"btnHelp\"; } Arrow2D { Position = \"NoSuchControl\"; }\n"
                   "    Condition(Control) { Control = \"Simulate\"; Next = \"Test\"; } }\n"
                   "  Node(Test) { Text = \"Press Play.\"; Arrow2D { Position = \"Simulate\"; } }\n"
                   "}\n"),
              nullptr);
    EXPECT_EQ(Shown("wText", "Text"), "Click the left anchor.");
    EXPECT_EQ(Shown("wNote", "Note"), "Drag to look around.");

    Qov::SpriteManager* overlay = Lesson().GetOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_STREQ(overlay->GetName().Text(), "TutorialSpriteManager");
    EXPECT_EQ(overlay->GetOrder(), Tutorial::kOverlayOrder);
    EXPECT_TRUE(overlay->IsEnabled());
    ASSERT_EQ(Lesson().CountArrowSprites(), 1) << "none for a control the page lacks";
    Qov::SpriteInstance* arrow = Lesson().GetArrowSprite(0);
    ASSERT_EQ(overlay->Instances().size(), 1u);
    EXPECT_EQ(overlay->Instances()[0], arrow);
    int32_t w = 0, h = 0;
    arrow->GetPixelSize(w, h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 40);
    Qov::UI::Region* control = editor->FindControl("btnHelp");
    const Qov::Point at = control->GetScreenPosition();
    const Qov::SpriteParameters& p = arrow->Parameters();
    EXPECT_EQ(arrow->GetAnchor(), Qov::kSpriteAnchorCentre);
    EXPECT_TRUE(arrow->IsVisible());
    // Sprite positions and sizes are fractions of the display, so they are multiplied by 1024 and
    // 768 to compare them with the control's pixels.
    EXPECT_FLOAT_EQ(p.position.x * 1024.0f, float(at.x) + float(control->GetWidth()) / 2.0f);
    // The anchor is the centre, so half the height of 40 is added to reach the lower edge. For a
    // control whose top is at 100, the arrow's centre would be at 80.
    EXPECT_FLOAT_EQ(p.position.y * 768.0f + 20.0f, float(at.y)) << "its lower edge on the control's top edge";
    EXPECT_FLOAT_EQ(p.width * 1024.0f, 32.0f);
    EXPECT_FLOAT_EQ(p.height * 768.0f, 40.0f);

    // Leaving the editor clears its windows; the next step, entered with no page, draws no arrows.
    LevelOf()->SetTutorialScreen(nullptr);
    EXPECT_EQ(Shown("wText", "Text"), "<hidden>");
    EXPECT_EQ(Shown("wNote", "Note"), "<hidden>");
    // This only reports the control; the change of step comes with the Update after it.
    LevelOf()->SetTutorialState("Simulate");
    LevelOf()->Update(0.0f);
    EXPECT_STREQ(Lesson().GetStepName().Text(), "Test");
    EXPECT_EQ(Lesson().CountArrowSprites(), 0);
    // The old arrow has left the overlay with its step, so the arrow pointer taken above is not
    // used from here on.
    EXPECT_TRUE(overlay->Instances().empty());
    EXPECT_EQ(Shown("wText", "Text"), "<hidden>") << "no page, no texts";
}

// Every 2-D arrow of the shipped lessons, on the page that has the control it names and at two display sizes,
// stands whole on the display and touches its control: above it, pointing down, where there is room, else under
// it and turned over to point up (the editor's Test and the load test's Next stand at the top edge).
TEST_F(LessonPages, EveryLessonArrowLiesOnTheDisplayAndTouchesItsControl)
{
    struct Arrow {
        int lesson;
        std::string control;
    };
    std::vector<Arrow> arrows;
    // The quote before the name is optional and the name ends at the first character that is not a
    // letter, digit or underscore. From Arrow2D { Position = "btnHelp" the capture is btnHelp.
    const std::regex arrowLine("Arrow2D\\s*\\{\\s*Position\\s*=\\s*\"?(\\w+)");
    for (int n = 1; n <= 4; ++n)
    {
        std::ifstream file(fs::path(QOV_TEST_DATA) / "Levels" / "Tutorial" / ("Tutorial" + std::to_string(n) + ".level"));
        // The whole file is read into one string, so an arrow block that is broken over several
        // lines still matches.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        int found = 0;
        for (auto match = std::sregex_iterator(text.begin(), text.end(), arrowLine); match != std::sregex_iterator();
             ++match, ++found)
            arrows.push_back({n, (*match)[1]});
        // A file that cannot be opened gives an empty string and no matches. Without this check
        // the loops below would pass with nothing to look at.
        EXPECT_GT(found, 0) << "lesson " << n << " was not read";
    }
    // The second size has other proportions, 5:4 instead of 4:3, so a mistake in turning fractions
    // of the width and the height into pixels shows in at least one of them.
    const struct {
        int width, height;
    } displays[] = {{1024, 768}, {1280, 1024}};
    for (const auto& display : displays)
        for (const Arrow& arrow : arrows)
        {
            SCOPED_TRACE("lesson " + std::to_string(arrow.lesson) + " \"" + arrow.control + "\" at " +
                         std::to_string(display.width) + "x" + std::to_string(display.height));
            options = "-Width=" + std::to_string(display.width) + " -Height=" + std::to_string(display.height);
            // The arrow comes with a step entered while the page that has its control drives the lesson.
            ASSERT_NE(Open("Script {\n"
                           "  Node(Start) { Text = \"x\"; Condition(Control) { Control = \"go\"; Next = \"At\"; } }\n"
                           "  Node(At) { Text = \"y\"; Arrow2D { Position = \"" +
                           arrow.control + "\"; } }\n}\n"),
                      nullptr);
            Qov::UI::Region* control = nullptr;
            // The editor is tried first. The loop leaves the page that has the control as the
            // current one, because the step entered below draws its arrow on that page.
            for (ScreenId page : {kEditorScreen, kSimulateScreen})
            {
                ASSERT_TRUE(app->SwitchScreen(page, true, true));
                if ((control = app->GetCurrentScreen()->FindControl(arrow.control.c_str())))
                    break;
            }
            ASSERT_NE(control, nullptr) << "no page has the control";
            LevelOf()->SetTutorialState("go");
            LevelOf()->Update(0.0f);
            ASSERT_STREQ(Lesson().GetStepName().Text(), "At");
            ASSERT_EQ(Lesson().CountArrowSprites(), 1);
            Qov::SpriteInstance* sprite = Lesson().GetArrowSprite(0);
            ASSERT_EQ(sprite->GetAnchor(), Qov::kSpriteAnchorCentre);
            const Qov::SpriteParameters& p = sprite->Parameters();
            const float w = float(display.width), h = float(display.height);
            // The centre plus or minus half the size, scaled to pixels. On a display 1024 wide, a
            // centre of 0.5 and a width of 0.03125 give edges at 496 and 528.
            const float left = (p.position.x - p.width / 2) * w, right = (p.position.x + p.width / 2) * w;
            const float top = (p.position.y - p.height / 2) * h, bottom = (p.position.y + p.height / 2) * h;
            // The tolerance of a hundredth of a pixel absorbs the rounding of the fractions.
            EXPECT_NEAR(right - left, 32.0f, 0.01f);
            EXPECT_NEAR(bottom - top, 40.0f, 0.01f);
            EXPECT_GE(left, -0.01f);
            EXPECT_GE(top, -0.01f) << "cut at the top edge";
            EXPECT_LE(right, w + 0.01f);
            EXPECT_LE(bottom, h + 0.01f);
            const Qov::Point at = control->GetScreenPosition();
            // The two horizontal ranges only have to overlap. The arrow need not be centred over
            // its control, which leaves room for one pushed inwards from a side edge.
            EXPECT_LT(left, float(at.x + control->GetWidth()));
            EXPECT_GT(right, float(at.x));
            const bool above = std::abs(bottom - float(at.y)) < 0.01f;
            const bool below = std::abs(top - float(at.y + control->GetHeight())) < 0.01f;
            EXPECT_TRUE(above || below) << "the arrow spans " << top << " to " << bottom << ", the control " << at.y
                                        << " to " << at.y + control->GetHeight();
            // Swapped v coordinates turn the picture upside down. Comparing for equality checks
            // both ways: an arrow under its control must be turned over, and one above it must not
            // be.
            EXPECT_EQ(p.vMin > p.vMax, below) << "an arrow under its control is turned over to point up";
        }
}

// Every text and note of the shipped lessons, shown in its window on both pages that show them, stands whole
// inside its box: a text wider than the box wraps at its words, and the wrapped lines fit the box's height.
TEST_F(LessonPages, EveryLessonTextFitsItsBoxOnBothPages)
{
    std::vector<std::string> texts;
    // The pattern has to match a whole line, and the second group keeps what stands between the
    // quotes.
    const std::regex line("^\\s*(Text|Note)\\s*=\\s*\"(.*)\";\\s*$");
    for (int n = 1; n <= 4; ++n)
    {
        std::ifstream file(fs::path(QOV_TEST_DATA) / "Levels" / "Tutorial" / ("Tutorial" + std::to_string(n) + ".level"));
        for (std::string text; std::getline(file, text);)
            if (std::smatch match; std::regex_match(text, match, line))
                texts.push_back(match[2]);
    }
    // With no texts the loops below would check nothing and pass.
    ASSERT_GT(texts.size(), 10u) << "the lessons were not read";
    // One lesson with a single step is enough, because the texts are put straight into the windows
    // below and not reached through the steps.
    ASSERT_NE(Open("Script {\n  Node(Start) { Text = \"x\"; }\n}\n"), nullptr);
    for (ScreenId page : {kEditorScreen, kSimulateScreen})
    {
        ASSERT_TRUE(app->SwitchScreen(page, true, true));
        Screen* screen = app->GetCurrentScreen();
        auto* lessonPage = dynamic_cast<TutorialScreen*>(screen);
        ASSERT_NE(lessonPage, nullptr);
        // Each text goes into both boxes, whether the lesson uses it as a Text or as a Note, so
        // both boxes must hold the longest of either kind.
        for (const bool isText : {true, false})
        {
            auto* box = dynamic_cast<Qov::UI::Static*>(screen->FindControl(isText ? "Text" : "Note"));
            ASSERT_NE(box, nullptr);
            for (const std::string& text : texts)
            {
                SCOPED_TRACE(std::to_string(page) + (isText ? " Text: " : " Note: ") + text);
                lessonPage->ShowTutorialText(isText, Qov::PooledString(text.c_str()));
                // The box's own font measures the text as one unbroken line, which tells whether
                // it needs to wrap at all.
                auto* icon = dynamic_cast<Qov::IconResource*>(box->GetCurrentIconResource());
                ASSERT_NE(icon, nullptr);
                const int32_t width = box->GetWidth();
                if (icon->TextWidth(text.c_str()) > width)
                {
                    EXPECT_NE(box->GetEditFlags() & Qov::UI::EditBox::kWordWrap, 0) << "cut at the box's edge";
                }
                // The height is measured after wrapping, so a text that breaks into more lines
                // than the box can hold fails here.
                EXPECT_LE(box->GetTextHeight(), box->GetHeight());
                EXPECT_EQ(box->GetWidth(), width) << "the box keeps its width";
            }
        }
    }
}

TEST_F(LessonPages, AHintFadesAsThePlayerBuildsItsLinkAndTheLinkLeadsTheLessonOn)
{
    // The two hints cover the left and right halves of the road at y = 0. The condition of Start
    // names the same two ends as the first hint, so one link both hides that hint and fulfils the
    // step.
    ASSERT_NE(Open("Node(hintlink) { Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 0.0; }\n"
                   "Node(hintlink) { Position = 0.0, 0.0, 0.0; Position = 10.0, 0.0, 0.0; }\n"
                   "Script {\n"
                   "  Node(Start) { Condition(Link) { Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 0.0;\n"
                   "    Material = \"iron\"; Next = \"Right\"; } }\n"
                   "  Node(Right) { Text = \"Now the right half.\"; }\n"
                   "}\n"),
              nullptr);
    Level* level = LevelOf();
    // The parts stand in the order of the section: index 0 is the left half and index 1 the right.
    ASSERT_EQ(level->tutorialParts.Count(), 2);
    EXPECT_TRUE(Lesson().IsRunning());
    EXPECT_TRUE(level->tutorialParts.At(0)->IsVisible());
    EXPECT_TRUE(level->tutorialParts.At(1)->IsVisible());

    // The first click is on the anchor and the second on a free point, which together lay a link
    // from -10 to 0.
    Click(-10, 0);
    Click(0, 0);
    editor->ResetTool();
    // A lower bound, so the test holds however many links the editor lays for the two clicks.
    ASSERT_GE(level->links.Count(), 1);
    // No Update has run since the clicks, so the hint goes with the building itself and does not
    // wait for the lesson.
    EXPECT_FALSE(level->tutorialParts.At(0)->IsVisible()) << "the link it marks is built";
    EXPECT_TRUE(level->tutorialParts.At(1)->IsVisible());
    EXPECT_EQ(Lesson().GetClick(), Qov::Vector3(0, 0, 0)) << "the editor's last click";

    // The lesson looks at its conditions in the update, so the step changes only now.
    level->Update(0.0f);
    EXPECT_STREQ(Lesson().GetStepName().Text(), "Right");
    EXPECT_EQ(Shown("wText", "Text"), "Now the right half.");
}

} // namespace TutorialPagesTest
