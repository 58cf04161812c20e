// The lesson's script on a level with a design: its conditions, its steps and their texts, the voice and the
// arrows in the scene, with a page and a voice output that record what they are told.
#include "../Level/TestMeshes.h"
#include "DesignFixture.h"
#include "Game/Objects/TrxDeck.h"
#include "Game/Screens/Screen.h"
#include "Game/Screens/Tutorial.h"
#include "Game/Sound/TrxSound.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Trellan::Test {
namespace {

// A page that keeps every text it is asked to show, as "T:<text>" and "N:<note>".
class TextRecorder : public TutorialScreen {
public:
    // The Material condition reads the player's choice through here. In the case table a condition
    // on "steel" holds when this returns 1 and fails for 0 and for the default -2.
    int32_t GetCurrentMaterial() override { return material; }
    void ShowTutorialText(bool isText, const Qov::PooledString& text) override
    {
        // A null text is stored as an empty one, so a cleared text and a step without that text
        // both show up as the bare "T:" or "N:". The order of the entries is the order of the
        // calls, which the tests compare exactly.
        shown.push_back(std::string(isText ? "T:" : "N:") + (text.IsNull() ? "" : text.Text()));
    }
    int32_t material = -2;
    std::vector<std::string> shown;
};

// Plays nothing: it notes the name and fade of a voice and hands out handles, and the test decides
// when a voice ends by calling the stored callback itself.
class VoiceRecorder : public TutorialVoice {
public:
    std::uint32_t Play2D(const char* name, int fadeInMs, std::shared_ptr<TrxSoundCallback> whenEnded) override
    {
        played.emplace_back(name, fadeInMs);
        callbacks.push_back(std::move(whenEnded));
        // Handles count up from the first value, so successive plays return 7, 8 and 9. Once a
        // test sets the answer to 0 it stays 0, which stands for a play that failed.
        return answer ? answer++ : 0;
    }
    void Stop(std::uint32_t handle, int fadeOutMs) override { stopped.emplace_back(handle, fadeOutMs); }
    std::vector<std::pair<std::string, int>> played;
    std::vector<std::pair<std::uint32_t, int>> stopped;
    // Kept in the order of the plays, so callbacks[1] belongs to the second voice. A callback can
    // be called late, after a newer voice has started.
    std::vector<std::shared_ptr<TrxSoundCallback>> callbacks;
    std::uint32_t answer = 7;
};

// Every line of the "Tutorial" log source while it lives.
class LogRecorder {
public:
    // The threshold is lowered so that the diagnostic lines about steps reach the tap. The tap is
    // given this object's address, so the recorder has to stay where it was built while it
    // listens.
    LogRecorder()
    {
        source->threshold = Qov::kLogDiag;
        Qov::Log::SetTap(&Tap, this);
    }
    ~LogRecorder()
    {
        // The tap is taken off in the destructor's body, while the vector it writes to still
        // exists. The threshold belongs to a log source that outlives this object, so it is put
        // back for later tests.
        Qov::Log::SetTap(nullptr, nullptr);
        source->threshold = saved;
    }
    // Counts lines, not occurrences: a line that has the text twice adds one. A short text such as
    // "Tutorial step" counts the steps of all names, while adding the quoted name counts the
    // entries into one step.
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;

private:
    // Static, because the log takes a plain function and a context pointer; the context is the
    // recorder passed in by the constructor.
    static void Tap(const char* line, void* context)
    {
        if (std::strstr(line, "Tutorial"))
            static_cast<LogRecorder*>(context)->lines.emplace_back(line);
    }
    Qov::LogSource* source = Qov::Log::GetSource("Tutorial");
    // Must stay declared after the source, since members are initialised in declaration order and
    // this one reads through that pointer. Both initialisers run before the constructor's body, so
    // this holds the threshold from before it was lowered.
    int32_t saved = source->threshold;
};

struct LessonFixture : DesignFixture {
    // Adds the types that these lessons need on top of what the base fixture has set up; the deck
    // test names road_deck in its Decks section.
    LessonFixture()
    {
        const char* text = "version 1.0\nType(road_deck) { RTType = deck; Mesh = \"road.10\"; }\n"
                           "Type(arrow) { RTType = object; }\n";
        Qov::ConfigParser parser;
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_EQ(parser.LoadFromMemory(text, std::strlen(text), "more"), 0);
        GetObjectPrototypeRegistry().AddDefinitions(*parser.GetRoot());
    }

    // The design and a "Tutorial" section of hints and the script's steps; the lesson is loaded as a level
    // load does it, on the recording page and voice.
    void Lesson(const std::string& script, const std::string& points = "", const std::string& links = "",
                const std::string& decks = "", bool withScript = true)
    {
        // The three design sections are written even when their strings are empty, so a lesson
        // without a design still loads as a level. Leaving out the script drops the whole
        // "Tutorial" section, which is different from a script that has no "Start".
        std::string text = "version 1.0\nPoints\n{\n" + points + "}\nLinks\n{\n" + links + "}\nDecks\n{\n" + decks +
                           "}\n";
        if (withScript)
            text += "Tutorial\n{\nScript\n{\n" + script + "}\n}\n";
        Qov::ConfigParser parser;
        // A failed ASSERT here leaves this helper but not the test that called it, so the test
        // goes on with whatever was loaded before. The level text is printed with the failure.
        ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size(), "level"), 0) << text;
        ASSERT_TRUE(level->LoadSections(*parser.GetRoot(), false)) << text;
        for (TrxObject* deck : level->decks)
            deck->Update(0.0f);
        // Tests call this helper several times on one level, so loading has to replace the
        // previous lesson and its progress. The recorders are not emptied here; a test that counts
        // entries after a second load clears them itself.
        lesson().Load(*parser.GetRoot(), level.get());
        lesson().SetVoice(&voice);
        level->SetTutorialScreen(&page);
    }
    Tutorial& lesson() { return *level->tutorial; }
    // A step name can be null, for which this gives an empty string, so the tests can compare it
    // without a check of their own.
    std::string Step() { return lesson().GetStepName().IsNull() ? "" : lesson().GetStepName().Text(); }

    TextRecorder page;
    VoiceRecorder voice;
    TestMeshes meshes;
};

// Points are numbered from 1 in this order, and the Links and Decks strings refer to them by
// number. Inserting a point anywhere but at the end would change what "Part1 = 1; Part2 = 3"
// connects.
std::string Points()
{
    return DesignFixture::P(-10, 0, 0, "Anchor") + DesignFixture::P(10, 0, 0, "Anchor") +
           DesignFixture::P(0, 0, 0) + DesignFixture::P(0, 0, 5, "Joint");
}

// What the player did before the second update.
struct Action {
    // Null means that no state is set at all.
    const char* state = nullptr;
    int material = -2;
    // The click after the bend has its own flag because the plain click is applied before the
    // bend, and the order of the two is what those cases test.
    bool click = false, bend = false, clickAfterBend = false;
};

// Each row puts one condition into the step "Check" and looks whether the lesson moves on to
// "Done". The rows also pin the tolerance for a point: 0.24 off still matches, 0.26 off does not.
TEST_F(LessonFixture, EachConditionKindHoldsOnlyOnWhatItNames)
{
    // Points: 1 (-10,0,0) anchor, 2 (10,0,0) anchor, 3 (0,0,0) plain, 4 (0,0,5) joint.
    const struct {
        const char* condition;
        const char* links;
        Action action;
        bool holds;
    } cases[] = {
        {"Condition(Point) { Position = 0.24, 0.0, 0.0; }", "", {}, true},
        {"Condition(Point) { Position = 0.0, -0.26, 0.0; }", "", {}, false},
        {"Condition(Point) { Position = 10.0; }", "", {}, true},  // the missing numbers read as 0
        {"Condition(Point) { Position = 1e999, 0.0, 0.0; }", "", {}, true},  // so does one that is not finite
        {"Condition(Joint) { Position = 0.0, 0.1, 5.0; }", "", {}, true},
        {"Condition(Joint) { Position = 0.0, 0.0, 0.0; }", "", {}, false},  // a plain point is no joint
        {"Condition(Link) { Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 0.0; Material = \"iron\"; }",
         "Node(iron) { Part1 = 1; Part2 = 3; }", {}, true},
        {"Condition(Link) { Position = 0.0, 0.0, 0.0; Position = -10.0, 0.0, 0.2; Material = \"iron\"; }",
         "Node(iron) { Part1 = 1; Part2 = 3; }", {}, true},  // either way round
        {"Condition(Link) { Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 0.0; Material = \"steel\"; }",
         "Node(iron) { Part1 = 1; Part2 = 3; }", {}, false},
        {"Condition(Link) { Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 0.0; Material = \"cable\"; }",
         "Node(cable) { Part1 = 1; Part2 = 3; }", {}, true},  // code 4
        {"Condition(Link) { Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 0.0; Material = \"cable\"; }",
         "Node(cablegrade) { Part1 = 1; Part2 = 3; }", {}, true},  // code 14: the same modulo 10
        {"Condition(Link) { Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 0.0; }",
         "Node(oddity) { Part1 = 3; Part2 = 1; }", {}, true},  // no material: any link
        {"Condition(Link) { Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 5.0; }",
         "Node(iron) { Part1 = 1; Part2 = 3; }", {}, false},
        {"Condition(Link) { Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 0.0; Material = \"wood\"; }",
         "Node(iron) { Part1 = 1; Part2 = 3; }", {}, true},  // an unknown material is no material
        {"Condition(Control) { Control = \"Simulate\"; }", "", {"Simulate"}, true},
        {"Condition(Control) { Control = \"Simulate\"; }", "", {"btnUp"}, false},
        {"Condition(Control) { Control = \"Simulate\"; }", "", {}, false},
        {"Condition(Material) { Material = \"steel\"; }", "", {nullptr, 1}, true},
        {"Condition(Material) { Material = \"steel\"; }", "", {nullptr, 0}, false},
        {"Condition(Material) { Material = \"steel\"; }", "", {nullptr, -2}, false},  // the load-test page
        {"Condition(Click) { Position = 3.0, 0.0, 4.0; }", "", {nullptr, -2, true}, true},
        {"Condition(Click) { Position = 3.0, 0.0, 4.3; }", "", {nullptr, -2, true}, false},
        {"Condition(Bend) { Position = 1.0, 0.0, 1.0; Position = 2.0, 0.0, 2.0; }", "", {nullptr, -2, false, true},
         true},
        {"Condition(Bend) { Position = 2.0, 0.0, 2.0; Position = 1.0, 0.0, 1.0; }", "", {nullptr, -2, false, true},
         true},
        // A click after the bend leaves the bend's positions as they were.
        {"Condition(Bend) { Position = 1.0, 0.0, 1.0; Position = 2.0, 0.0, 2.0; }", "",
         {nullptr, -2, false, true, true}, true},
        {"Condition(Bend) { Position = 1.0, 0.0, 1.0; Position = 3.0, 0.0, 4.0; }", "",
         {nullptr, -2, false, true, true}, false},
        {"Condition(Wobble) { Position = 0.0, 0.0, 0.0; }", "", {}, false},  // an unknown kind never holds
        {"ConditionSet { }", "", {}, true},
        {"ConditionSet { Condition(Point) { Position = 0.0, 0.0, 0.0; } Condition(Joint) { Position = 0.0, 0.0, "
         "5.0; } }",
         "", {}, true},
        {"ConditionSet { Condition(Point) { Position = 0.0, 0.0, 0.0; } Condition(Point) { Position = 5.0, 0.0, "
         "0.0; } }",
         "", {}, false},
        {"ConditionSet { ConditionSet { Condition(Control) { Control = \"Play\"; } } }", "", {"Play"}, true},
        // Members under a kind that is not a set are not looked at.
        {"Condition(Point) { Position = 0.0, 0.0, 0.0; Condition(Point) { Position = 5.0, 0.0, 0.0; } }", "", {},
         true},
    };
    // All rows run on the same fixture, so whatever a row changes must be reset or loaded anew at
    // the start of the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.condition);
        std::string condition = c.condition;
        // The target goes right behind the first brace, so "Condition(Point) { Position" becomes
        // "Condition(Point) { Next = "Done"; Position". With nested sets the first brace is that
        // of the outermost set, which is the one that has to lead on.
        condition.insert(condition.find('{') + 1, " Next = \"Done\";");
        // Without this a row would start with the material that the row before it chose.
        page.material = -2;
        // "Wait" holds the lesson for one update, so that the player's action comes after "Start" is entered.
        Lesson("Node(Start) { Condition(Control) { Control = \"go\"; Next = \"Check\"; } }\n"
               "Node(Check) { " + condition + " }\nNode(Done) { }\n",
               Points(), c.links);
        // Enters "Start". The state "go" has to be set after this update, because entering a step
        // clears the state name.
        lesson().Update(0.0f);
        lesson().SetState("go");
        // Leaves "Start" and enters "Check". Conditions on the design already hold here and may
        // carry the lesson to "Done" in this same update; "Done" has no conditions, so the lesson
        // stays there through the last update.
        lesson().Update(0.0f);
        page.material = c.action.material;
        if (c.action.state)
            level->SetTutorialState(c.action.state);
        if (c.action.click)
            level->SetTutorialTarget({3.0f, 0.0f, 4.0f});
        // The bend runs from (2,0,2) to (1,0,1). One row names the positions in this order and
        // another the other way round, and both must hold.
        if (c.action.bend)
            level->SetTutorialTargets({2.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 1.0f});
        // If this click overwrote the first bend position, the pair would become (3,0,4) and
        // (1,0,1). The row that names exactly those two positions must therefore fail, while the
        // row with the real bend still holds.
        if (c.action.clickAfterBend)
            level->SetTutorialTarget({3.0f, 0.0f, 4.0f});
        lesson().Update(0.5f);
        EXPECT_EQ(Step(), c.holds ? "Done" : "Check");
    }
}

// The only deck lies between points 1 and 3, so it runs from (-10,0,0) to (0,0,0). The last row
// names points 3 and 2, where there is no deck.
TEST_F(LessonFixture, ADeckConditionMatchesTheDeckEitherWayRound)
{
    const struct {
        const char* positions;
        bool holds;
    } cases[] = {
        {"Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 0.0;", true},
        {"Position = 0.0, 0.1, 0.0; Position = -10.0, 0.0, 0.1;", true},
        {"Position = 0.0, 0.0, 0.0; Position = 10.0, 0.0, 0.0;", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.positions);
        Lesson(std::string("Node(Start) { Condition(Deck) { ") + c.positions + " Next = \"Done\"; } }\nNode(Done) { }\n",
               Points(), "Node(iron) { Part1 = 1; Part2 = 3; }", "Node(road_deck) { Link = 1, 3; }");
        // Shows that the deck was really built, since the row that must not hold would pass just
        // as well on a level without decks. It also shows that loading again does not add to the
        // decks of the row before.
        ASSERT_EQ(level->decks.Count(), 1);
        lesson().Update(0.0f);
        EXPECT_EQ(Step(), c.holds ? "Done" : "Start");
    }
}

TEST_F(LessonFixture, TheFirstOfTwoHoldingConditionsLeads)
{
    // Both candidates hold at once: there is a point at the origin, and a set without members
    // always holds. Only the order decides between "A" and "B".
    Lesson("Node(Start) { Condition(Point) { Position = 0.0, 0.0, 0.0; Next = \"A\"; }\n"
           "  ConditionSet { Next = \"B\"; } }\nNode(A) { }\nNode(B) { }\n",
           Points());
    lesson().Update(0.0f);
    EXPECT_EQ(Step(), "A") << "conditions come before sets";

    // No point lies at (0,0,9), so the first condition is passed over. The other two both hold,
    // and the earlier one, leading to "B", wins over "C".
    Lesson("Node(Start) { Condition(Point) { Position = 0.0, 0.0, 9.0; Next = \"A\"; }\n"
           "  Condition(Point) { Position = 10.0, 0.0, 0.0; Next = \"B\"; }\n"
           "  Condition(Point) { Position = 0.0, 0.0, 0.0; Next = \"C\"; } }\nNode(A) { }\nNode(B) { }\nNode(C) { }\n",
           Points());
    lesson().Update(0.0f);
    EXPECT_EQ(Step(), "B");
}

TEST_F(LessonFixture, ALevelWithoutALessonDoesNothing)
{
    Lesson("", Points(), "", "", false);
    EXPECT_FALSE(lesson().IsLive());
    // Three seconds in total, longer than the default voice delay of 1.5 s, so a voice that was
    // wrongly pending would have been played.
    for (int i = 0; i < 3; ++i)
        level->Update(1.0f);
    EXPECT_FALSE(lesson().IsRunning());
    EXPECT_TRUE(page.shown.empty());
    EXPECT_TRUE(voice.played.empty());
}

TEST_F(LessonFixture, AScriptWithoutAStartFinishesAtOnceAndClearsTheTexts)
{
    LogRecorder log;
    Lesson("Node(Begin) { Text = \"never shown\"; }\n");
    // Live means that a script was loaded, even one that cannot start; the missing "Start" shows
    // only at the first update.
    EXPECT_TRUE(lesson().IsLive());
    level->Update(0.1f);
    EXPECT_TRUE(lesson().IsFinished());
    EXPECT_FALSE(lesson().IsRunning());
    EXPECT_EQ(page.shown, (std::vector<std::string>{"T:", "N:"}));
    level->Update(0.1f);
    // Finishing happens once: a further update neither clears the texts again nor logs a second
    // line.
    EXPECT_EQ(page.shown.size(), 2u);
    EXPECT_EQ(log.Count("Tutorial finished"), 1);
    EXPECT_EQ(log.Count("Tutorial step"), 0);
}

TEST_F(LessonFixture, StepsWhoseConditionsHoldPassInOneFrameAndEachShowsItsTexts)
{
    LogRecorder log;
    // The set in "Start" is empty and holds at once, and the point for "Two" exists, so only
    // "Three" has to wait for the player.
    Lesson("Node(Start) { Text = \"one\"; Note = \"hint\"; ConditionSet { Next = \"Two\"; } }\n"
           "Node(Two) { Text = \"two\"; Condition(Point) { Position = 0.0, 0.0, 0.0; Next = \"Three\"; } }\n"
           "Node(Three) { Note = \"three\"; Condition(Control) { Control = \"Play\"; Next = \"Gone\"; } }\n",
           Points());
    level->Update(0.02f);
    EXPECT_EQ(Step(), "Three");
    // Two entries per step, text before note. A step without one of them sends an empty one, which
    // removes what the step before had shown.
    EXPECT_EQ(page.shown, (std::vector<std::string>{"T:one", "N:hint", "T:two", "N:", "T:", "N:three"}));
    EXPECT_EQ(log.Count("Tutorial step \"Start\""), 1);
    EXPECT_EQ(log.Count("Tutorial step \"Two\""), 1);
    EXPECT_EQ(log.Count("Tutorial step \"Three\""), 1);
    EXPECT_TRUE(lesson().IsRunning());

    // A state set before the step was entered is gone; one set afterwards counts.
    level->SetTutorialState("Play");
    // The condition now holds, but its target is not in the script, and the lesson ends the same
    // way as a script without a "Start".
    level->Update(0.02f);
    EXPECT_TRUE(lesson().IsFinished()) << "\"Gone\" is no step of the script";
    EXPECT_EQ(page.shown.back(), "N:");
    EXPECT_EQ(log.Count("Tutorial finished"), 1);
}

TEST_F(LessonFixture, EnteringAStepClearsTheStateName)
{
    Lesson("Node(Start) { ConditionSet { Next = \"Two\"; } }\n"
           "Node(Two) { Condition(Control) { Control = \"Play\"; Next = \"Three\"; } }\nNode(Three) { }\n");
    // Set before the first update, this name would satisfy the condition of "Two" if it survived,
    // and the lesson would run through to "Three" in one frame.
    level->SetTutorialState("Play");
    level->Update(0.0f);
    EXPECT_EQ(Step(), "Two");
    EXPECT_TRUE(lesson().GetState().IsEmpty());
}

// The first script goes round two steps, the second re-enters a single one; neither chain ends by
// itself, so the bound on steps is what lets the update return.
TEST_F(LessonFixture, ACycleOfHoldingStepsEntersAtMostSixtyFourStepsAFrameAndLogsTheBoundOnce)
{
    const char* const scripts[] = {
        "Node(Start) { ConditionSet { Next = \"B\"; } }\nNode(B) { Text = \"b\"; ConditionSet { Next = \"Start\"; } }\n",
        "Node(Start) { Text = \"s\"; ConditionSet { Next = \"Start\"; } }\n",
    };
    for (const char* script : scripts)
    {
        SCOPED_TRACE(script);
        // Made anew for each script, so the counts below start from zero.
        LogRecorder log;
        Lesson(script);
        // The page still holds the texts of the script before, which would spoil the exact counts.
        page.shown.clear();
        level->Update(0.02f);
        // Each entered step sends a text and a note, so 64 steps give 128 entries after the first
        // frame and 256 after the second.
        EXPECT_EQ(page.shown.size(), 2u * Tutorial::kMaxStepsPerFrame);
        EXPECT_EQ(log.Count("Tutorial step"), Tutorial::kMaxStepsPerFrame);
        EXPECT_EQ(log.Count("steps in one frame"), 1);
        level->Update(0.02f);
        EXPECT_EQ(page.shown.size(), 4u * Tutorial::kMaxStepsPerFrame) << "the chain goes on in the next frame";
        EXPECT_EQ(log.Count("Tutorial step"), Tutorial::kMaxStepsPerFrame) << "no longer logged";
        EXPECT_EQ(log.Count("steps in one frame"), 1);
        EXPECT_TRUE(lesson().IsRunning());
    }
}

TEST_F(LessonFixture, SetsNestedTooDeepAreCutWithAWarningNamingTheLevelFile)
{
    level->filePath = "Data:Levels/Fixture/Deep.level";
    // One outer set and 20 inside it make 21 levels, closed by 21 braces, which is well past the
    // limit of 16.
    std::string nested = "ConditionSet { Next = \"Done\"; ";
    for (int i = 0; i < 20; ++i)
        nested += "ConditionSet { ";
    nested += std::string(21, '}');
    // An empty set holds, so if the sets below the limit were dropped and left an empty one
    // behind, the whole chain would hold and lead to "Done".
    Lesson("Node(Start) { " + nested + " }\nNode(Done) { }\n");
    level->Update(0.0f);
    level->Update(0.0f);
    EXPECT_EQ(Step(), "Start") << "the cut-off set does not hold as an empty one would";
    int warned = 0;
    // Both texts must be in the same warning. Each match adds 1, so the check below also fails
    // when the warning is given twice.
    for (const std::string& w : level->GetWarnings())
        warned += w.find("Deep.level") != std::string::npos && w.find("deeper than 16") != std::string::npos;
    EXPECT_EQ(warned, 1);

    // 16 sets deep still hold.
    std::string sixteen = "ConditionSet { Next = \"Done\"; ";
    // The outer set and these 15 make exactly 16, the deepest nesting that is still read in full.
    for (int i = 0; i < 15; ++i)
        sixteen += "ConditionSet { ";
    sixteen += std::string(16, '}');
    Lesson("Node(Start) { " + sixteen + " }\nNode(Done) { }\n");
    level->Update(0.0f);
    EXPECT_EQ(Step(), "Done");
}

// Follows four voices through one lesson: one that ends by itself, one cut off by the next step,
// one started without delay and one that fails to play. The recorder gives the first three the
// handles 7, 8 and 9.
TEST_F(LessonFixture, TheVoiceWaitsItsDelayFadesInAndForgetsItsHandleWhenItEnds)
{
    Lesson("Node(Start) { Voice = \"Tut1_Start\"; VoiceDelay = 1.0; Condition(Control) { Control = \"Next\"; Next = "
           "\"Two\"; } }\n"
           "Node(Two) { Voice = \"Tut1_Two\"; Condition(Control) { Control = \"Next\"; Next = \"Three\"; } }\n"
           "Node(Three) { Voice = \"Tut1_Three\"; VoiceDelay = 0; Condition(Control) { Control = \"Next\"; Next = "
           "\"Four\"; } }\n"
           "Node(Four) { Voice = \"Tut1_Four\"; VoiceDelay = -2; }\n");
    level->Update(0.6f);  // enters the step: the delay starts with the next frame
    level->Update(0.6f);
    EXPECT_TRUE(voice.played.empty());
    // The frames after the entry add up to 1.2 s, past the delay of 1.0 s; after the update before
    // they had reached only 0.6 s.
    level->Update(0.6f);
    ASSERT_EQ(voice.played.size(), 1u);
    EXPECT_EQ(voice.played[0], std::make_pair(std::string("Tut1_Start"), 100));
    EXPECT_EQ(lesson().GetVoiceHandle(), 7);
    level->Update(5.0f);
    EXPECT_EQ(voice.played.size(), 1u) << "played once";
    voice.callbacks[0]->Call(7);
    // Minus one means that no voice is playing. The callback was called with the current handle,
    // 7, so that handle is forgotten.
    EXPECT_EQ(lesson().GetVoiceHandle(), -1);

    // The default delay is 1.5 s; a new step fades the old voice out over a second.
    level->SetTutorialState("Next");
    // This second enters "Two" and does not count towards its delay. The next update brings the
    // wait to 1.0 s, still short of 1.5 s, and the 0.6 s after it brings 1.6 s.
    level->Update(1.0f);
    EXPECT_EQ(Step(), "Two");
    level->Update(1.0f);
    EXPECT_EQ(voice.played.size(), 1u);
    level->Update(0.6f);
    ASSERT_EQ(voice.played.size(), 2u);
    EXPECT_EQ(voice.played[1].first, "Tut1_Two");
    level->SetTutorialState("Next");
    level->Update(0.0f);
    // Handle 7 is not in the list, because that voice had ended and its handle was forgotten
    // before the step changed.
    EXPECT_EQ(voice.stopped, (std::vector<std::pair<std::uint32_t, int>>{{8, 1000}}));
    EXPECT_EQ(voice.callbacks.size(), 3u) << "a delay of 0 speaks in the frame the step is entered";
    EXPECT_EQ(voice.played.back().first, "Tut1_Three");

    // A handle from an older voice does not clear the current one; a failed play keeps none.
    voice.callbacks[1]->Call(8);
    // The second voice reports its end after the third has started. Its handle 8 does not match
    // the current 9, which must stay so that the third voice can still be stopped.
    EXPECT_EQ(lesson().GetVoiceHandle(), 9);
    voice.answer = 0;
    level->SetTutorialState("Next");
    level->Update(0.0f);
    EXPECT_EQ(voice.played.back().first, "Tut1_Four") << "so does a negative delay";
    // The play was attempted, as its name was recorded, but the answer 0 is turned into the value
    // for no voice.
    EXPECT_EQ(lesson().GetVoiceHandle(), -1);
}

TEST_F(LessonFixture, ClearingTheStepStopsTheVoiceAtOnceAndKeepsTheTexts)
{
    Lesson("Node(Start) { Text = \"look\"; Voice = \"Tut1_Start\"; VoiceDelay = 0; "
           "Arrow3D { Position = 0.0, 0.0, 6.0; PointAt = 0.0, 0.0, 0.0; } "
           "Condition(Control) { Control = \"Play\"; Next = \"Two\"; } }\nNode(Two) { }\n");
    level->Update(0.0f);
    ASSERT_EQ(lesson().GetVoiceHandle(), 7);
    ASSERT_EQ(level->arrows.Count(), 1);
    const size_t shown = page.shown.size();
    level->StopTutorial();
    // The fade is 0 ms here, unlike the 1000 ms used when one step follows another.
    EXPECT_EQ(voice.stopped, (std::vector<std::pair<std::uint32_t, int>>{{7, 0}}));
    EXPECT_EQ(level->arrows.Count(), 0);
    EXPECT_TRUE(lesson().GetConditions().empty());
    EXPECT_EQ(page.shown.size(), shown) << "the texts stay";
    // With its condition still in place this state would have led to "Two".
    level->SetTutorialState("Play");
    level->Update(0.0f);
    EXPECT_EQ(Step(), "Start") << "no conditions: the script advances no further";
    EXPECT_TRUE(lesson().IsRunning());
}

TEST_F(LessonFixture, ArrowsInTheSceneComeWithTheirStepAndGoWithIt)
{
    Lesson("Node(Start) { Arrow3D { Position = -5.0, 0.0, 6.0; PointAt = -5.0, 0.0, 0.0; }\n"
           "  Arrow3D { Position = 5.0; PointAt = 5.0, 0.0, -1.0; }\n"
           "  Condition(Control) { Control = \"Play\"; Next = \"Two\"; } }\n"
           "Node(Two) { Condition(Control) { Control = \"Play\"; Next = \"Three\"; } }\n");
    level->Update(0.0f);
    ASSERT_EQ(level->arrows.Count(), 2);
    EXPECT_EQ(level->arrows.At(0)->GetPosition(), Qov::Vector3(-5, 0, 6));
    EXPECT_EQ(level->arrows.At(1)->GetPosition(), Qov::Vector3(5, 0, 0)) << "missing numbers read as 0";
    level->SetTutorialState("Play");
    level->Update(0.0f);
    EXPECT_EQ(Step(), "Two");
    // "Two" has no arrows of its own, so an empty list shows that those of "Start" were removed on
    // entering it.
    EXPECT_EQ(level->arrows.Count(), 0);
}

TEST_F(LessonFixture, ANewPageClearsTheOldPagesTextsAndShowsTextsFromTheNextStepOn)
{
    Lesson("Node(Start) { Text = \"build\"; Note = \"drag\"; Condition(Control) { Control = \"Simulate\"; Next = "
           "\"Play\"; } }\n"
           "Node(Play) { Text = \"press play\"; }\n");
    level->Update(0.0f);
    TextRecorder loadTest;
    level->SetTutorialScreen(&loadTest);
    EXPECT_EQ(page.shown, (std::vector<std::string>{"T:build", "N:drag", "T:", "N:"}));
    EXPECT_TRUE(loadTest.shown.empty()) << "the step's texts are not shown again";
    level->SetTutorialState("Simulate");
    level->Update(0.0f);
    EXPECT_EQ(loadTest.shown, (std::vector<std::string>{"T:press play", "N:"}));
    // The second page is local to this test, so it is taken off the level before it goes out of
    // scope. Like the first page it gets two clearing entries on leaving, which makes four in all.
    level->SetTutorialScreen(nullptr);
    EXPECT_EQ(loadTest.shown.size(), 4u);
    EXPECT_EQ(page.shown.size(), 4u);
}

TEST_F(LessonFixture, EachShippedLessonSpeaksItsFirstStepAfterTheDelay)
{
    const std::filesystem::path pack = QovTest::BesideProgram(QOV_TEST_DATA) + "Levels/Tutorial";
    int lessons = 0;
    // Lessons are taken from number 1 up to the first number without a file, so their numbering
    // has to be without gaps to be covered.
    for (int n = 1; std::filesystem::exists(pack / ("Tutorial" + std::to_string(n) + ".level")); ++n) {
        SCOPED_TRACE("Tutorial" + std::to_string(n));
        ++lessons;
        Qov::ConfigParser parser;
        ASSERT_EQ(parser.Load((pack / ("Tutorial" + std::to_string(n) + ".level")).string().c_str()), 0);
        // A separate lesson driven directly, not the one the level owns. The level serves as the
        // scene, and the design in the lesson's own file is not loaded into it.
        Tutorial lesson;
        lesson.Load(*parser.GetRoot(), level.get());
        lesson.SetVoice(&voice);
        lesson.SetScreen(&page);
        voice.played.clear();
        lesson.Update(0.0f);
        ASSERT_FALSE(lesson.GetStepName().IsNull());
        ASSERT_EQ(std::string(lesson.GetStepName().Text()), "Start");
        // Entering the step took no time, so 1.4 s stays just under the default delay of 1.5 s and
        // the next 0.2 s passes it.
        lesson.Update(1.4f);
        EXPECT_TRUE(voice.played.empty()) << "spoken before its delay";
        lesson.Update(0.2f);
        EXPECT_EQ(voice.played, (std::vector<std::pair<std::string, int>>{{"Tut" + std::to_string(n) + "_Start", 100}}));
        lesson.SetScreen(nullptr);
        // The level is shared by all rounds of the loop, so the arrows this lesson put into it are
        // removed before the next one loads.
        level->ClearArrows();
    }
    // Without this the test would pass without checking anything if the folder were not found.
    EXPECT_GE(lessons, 3);
}

} // namespace
} // namespace Trellan::Test
