/*
 * Drives the bridge editor through a running application and checks what pointer hits, keys and
 * buttons do to the level's design. The fixture builds a data folder, starts the app on it and
 * opens a small generated level in an editor that records its sounds. The checks then hand world
 * positions to that editor and read back the level's committed and pending objects, the flags and
 * texts of its controls, and the app's current screen. Start has to run before Open, and Open
 * before the helpers that use the editor, because all of them share the fixture's stage, app and
 * editor pointers. The first three checks need none of this and call static geometry functions.
 */
#include "TrellanStage.h"

#include "Qov/KernelStandard/BuildPaths.h"

#include "Game/Level/Level.h"
#include "Game/Objects/TrxDeck.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Screens/BridgeEditorScreen.h"
#include "Game/Screens/FilesScreen.h"
#include "Game/Screens/MessageScreen.h"
#include "Game/Screens/SpriteUI.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Group.h"
#include "Qov/Platform/WindowMessages.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DCore/SpriteInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Trellan;
using Qov::Vector3;
using Qov::UI::Region;
namespace fs = std::filesystem;

namespace {

// The editor with its sounds recorded and the held keys chosen by the check.
class TestEditor : public BridgeEditorScreen {
public:
    // Names in the order they were played. Checks compare the whole list, so one that has already
    // clicked about clears it before the action it is interested in.
    std::vector<std::string> sounds;
    // Key names such as "KC_Y" that count as held down. A name stays held until the check erases
    // it, across as many events as are sent meanwhile.
    std::set<std::string> held;

protected:
    // The position is dropped: the checks care about which sound was asked for, not where it was
    // heard.
    void PlaySound(const char* name, const Vector3*) override { sounds.push_back(name); }
    bool IsKeyHeld(const char* name) const override { return held.count(name) != 0; }
    // Answered as up, so the state of the machine's real mouse cannot change a result.
    bool IsMiddleButtonHeld() const override { return false; }
};

void WriteFile(const fs::path& path, const std::string& text)
{
    // Creating the parents first lets a caller name a folder that does not exist yet, as Open does
    // with Levels/Fixture on its first call.
    fs::create_directories(path.parent_path());
    // Binary mode keeps the line ends exactly as given on every platform. The stream is a
    // temporary, so it is flushed and closed at the end of this statement and the file can be read
    // as soon as the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

// Anchors at x = +-10 and +-20 on the road (both trusses) over Easy1's creek, which leaves the ground clear between
// x = -10 and 10; a car on the road lane so that the level lays road decks.
std::string FixtureLevel(const char* limits, int budget)
{
    // Four x positions at y 0 and y 10 give eight anchors, all at z 0. The checks that count
    // anchors rely on this 8, and those that expect a click at x = -10, 10 or 20 to land on an
    // anchor rely on the positions.
    std::string anchors;
    for (int x : {-20, -10, 10, 20})
        for (int y : {0, 10})
            anchors += "\tNode(point) { Point = Anchor; Position = " + std::to_string(x) + ".0, " + std::to_string(y) +
                       ".0, 0.0; }\n";
    // The limits go into the text unchanged, so they must already be six numbers separated by
    // commas, in the order of the materials.
    return "version 1.0\nLevel(\"99\")\n{\n\tUId = \"54524C4E-0000-0000-0000-0000000003E7\";\n\tBudget = " +
           std::to_string(budget) + ";\n\tMaxMaterials = " + limits +
           ";\n\tLandscape = \"Small.landscape\";\n\tPhases = 0;\n\tObjects\n\t{\n\t\tObject\n\t\t{\n\t\t\tType = 16;\n\t\t\tPhase = 0;\n"
           "\t\t\tPosition = -70.0, 5.0, 0.0;\n\t\t\tOrientation = 0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;\n"
           "\t\t\tWaypoint = 100.0, 5.0, 0.0;\n\t\t\tEndpoint = 1;\n\t\t}\n\t}\n}\nPoints\n{\n" +
           anchors + "}\n";
}

// A brace of its own for steel (code 3 + 40): the other materials have none and brace with their plain member.
const char* const kSteelBrace = R"(version 1.0
Type(steelbrace)
{
	RTType = link;
	SimType = 43;
	Mesh = "beam.im";
	Link { Normal { Weight = 20.0; Cost = 50.0; MaxLength = 30.0; } Cross = Normal; Quad = Normal; }
	Bond { Normal { Elasticity = 0.3; Compression = -150; Tension = 150; Cycles = 1; } Cross = Normal; Quad = Normal; }
}
)";

std::string TextOf(Region* region)
{
    auto* box = dynamic_cast<Qov::UI::EditBox*>(region);
    return box && !box->GetTextValue().IsNull() ? box->GetTextValue().Text() : "<none>";
}

// A null region answers false, here and in Shown. Only a true result therefore proves that the
// control was found.
bool Disabled(Region* region) { return region && region->HasFlag(Qov::UI::RegionFlag::kDisabled); }
bool Shown(Region* region) { return region && region->HasFlag(Qov::UI::RegionFlag::kVisible); }

Qov::UIMouseEvent Event(uint32_t kind, uint32_t button = 0, uint32_t modifiers = 0)
{
    // Value-initialised, so the fields not set below are zero.
    Qov::UIMouseEvent event{};
    event.id = Qov::UI::MakeEventId(modifiers, kind, button);
    // One fixed pixel near the top left corner, inside the view at the display sizes used here.
    // The world position is passed separately by Hit, so the pixel does not decide what is pointed
    // at.
    event.x = event.y = 10;
    return event;
}

// The stage owns the app and the data folder, while app and editor are plain pointers borrowed
// from it. gtest builds a new fixture object for each check, so no design, sound or held key
// passes from one check to the next.
class BridgeEditorFixture : public ::testing::Test {
protected:
    void SetUp() override { Start(""); }
    // Stops the app before the stage that owns it is destroyed. One check calls this itself to
    // start again with other options. The null test covers a Start that ended before it took the
    // app from the stage.
    void TearDown() override
    {
        if (app)
            app->Stop();
        stage.reset();
    }

    void Start(const std::string& options)
    {
        stage = std::make_unique<AppTest::Stage>("-NoTitleBackground " + options);
        root = stage->data.folder.Path();
        // Replaces each of the two folders with a real one whose entries are links to the test
        // data. The fixture can then add its own files, Levels/Fixture and braces.object.txt,
        // without writing into the shared data.
        for (const char* folder : {"Levels", "Objects"})
        {
            // On a link this removes the link and leaves its target alone. On a folder it succeeds
            // only when the folder is empty.
            fs::remove(root / folder);
            fs::create_directory(root / folder);
            // The link targets are made absolute because a relative target would be resolved from
            // the folder that holds the link, not from the working directory.
            for (const auto& entry : fs::directory_iterator(fs::path(QOV_TEST_DATA) / folder))
                fs::create_symlink(fs::absolute(entry.path()), root / folder / entry.path().filename());
        }
        // Written before the app starts. The checks on steel depend on it: diagonals come out with
        // code 43 only because this definition exists.
        WriteFile(root / "Objects" / "braces.object.txt", kSteelBrace);
        app = stage->app.get();
        // Null for the other ids leaves those pages to the app, which is why the checks can still
        // cast the current screen to MessageScreen or FilesScreen.
        app->makeScreen = [](int32_t id) -> Screen* { return id == kEditorScreen ? new TestEditor() : nullptr; };
        // A failed ASSERT leaves only this function. When Start was called from SetUp, gtest also
        // skips the body of the check.
        ASSERT_TRUE(app->Start(stage->core.get()));
    }

    // Opens the fixture level in the editor as the level picker's load would, over the main menu.
    TestEditor* Open(const char* limits = "10, 10, 10, 10, 10, 10", int budget = 100000, const char* pack = "Fixture")
    {
        // Rewritten on each call, so a check may open the level repeatedly with other limits or
        // another budget.
        WriteFile(root / "Levels" / "Fixture" / "Small.level", FixtureLevel(limits, budget));
        // Copied once only, because copy_file reports an error when the target already exists.
        if (!fs::exists(root / "Levels" / "Fixture" / "Small.landscape"))
            fs::copy_file(fs::path(QOV_TEST_DATA) / "Levels" / "Easy" / "Easy1.landscape",
                          root / "Levels" / "Fixture" / "Small.landscape");
        // Until SetLevel the level belongs to this function, so the failure path deletes it;
        // deleting a null pointer is harmless if NewLevel gave none.
        Level* level = app->NewLevel();
        if (!level || !level->Load("", "Fixture", "Small"))
        {
            ADD_FAILURE() << "the fixture level did not load: " << (level ? level->GetLastError() : "");
            delete level;
            return nullptr;
        }
        // The pack is only a name told to the app and need not match the folder the file came
        // from. Passing "Tutorial" gives the behaviour of a lesson with the same fixture level.
        app->SetCurrentPack(pack);
        app->SetLevel(level);
        EXPECT_TRUE(app->SwitchScreen(kEditorScreen, true, true));
        // Null if the app shows anything but the recording editor, which is why callers check
        // Open's result before going on. A later Open replaces the pointer.
        editor = dynamic_cast<TestEditor*>(app->GetCurrentScreen());
        return editor;
    }
    // Asked of the app on each call and not kept, so after a second Open the helpers read the new
    // level.
    Level* LevelOf() const { return app->GetCurrentLevel(); }

    // Enters below the step from pixel to world: the hit is given directly, on the front truss's
    // plane y = 0. Checks that need another depth or the pixel step call HandleHit, HandleRay or
    // MouseHook themselves.
    void Hit(float x, float z, uint32_t kind, uint32_t button = 0, uint32_t modifiers = 0)
    {
        editor->HandleHit(Vector3(x, 0.0f, z), Event(kind, button, modifiers));
    }
    void Move(float x, float z) { Hit(x, z, Qov::UI::kMouseMotion); }
    // Moves before it presses, as a real pointer does, so the hovered point, the snapped point and
    // the pending members belong to this position when the press arrives.
    void Click(float x, float z, uint32_t button = 0)
    {
        Move(x, z);
        Hit(x, z, Qov::UI::kMouseClick, button);
    }
    // Runs the key's binding on the editor's page. False can mean that nothing is bound to the
    // key, or that its command declined, as V does with an empty clipboard.
    bool Press(const char* key) { return editor->GetDialog()->InvokeBinding(Screen::HotKey(key)); }
    Region* Control(const char* name) { return editor->FindControl(name); }

    // (code, connection type) of every committed link, sorted.
    std::vector<std::pair<int, int>> CommittedLinks() const
    {
        // Sorted by code and then by connection type, so checks can compare a whole bay without
        // depending on the order in which its members were built.
        std::vector<std::pair<int, int>> out;
        for (TrxObject* object : LevelOf()->links)
            if (auto* link = dynamic_cast<TrxLinkBase*>(object))
                out.emplace_back(link->GetSimType(), link->GetKind());
        std::sort(out.begin(), out.end());
        return out;
    }
    int PointsOfKind(int kind) const
    {
        int n = 0;
        // The comparison gives 0 or 1, so the sum is the number of points of exactly this kind; a
        // joint, for example, is not counted as a plain point.
        for (TrxObject* object : LevelOf()->points)
            n += static_cast<TrxPoint*>(object)->GetKind() == kind;
        return n;
    }
    // One bay from (-10, 0, 0) to (x, 0, z), committed.
    void Bay(float x, float z)
    {
        // The first click takes hold of the anchor at x = -10 and the second builds the bay. That
        // click also starts the next drag from the new end, so ResetTool is needed to leave
        // nothing pending.
        Click(-10, 0);
        Click(x, z);
        editor->ResetTool();
    }

    // Owns everything the other three fields refer to; a new Start replaces it together with them.
    std::unique_ptr<AppTest::Stage> stage;
    AppTest::RecordingTrellan* app = nullptr;
    TestEditor* editor = nullptr;
    fs::path root;
};

} // namespace

TEST(BridgeEditorPicking, TheGridSnapsEachCoordinateToTheNearestStepWithHalvesToEven)
{
    // The coarse step is 5 and the fine one 2.5. In the fourth row 2.4 is 0.48 steps and goes to
    // 0, 7.6 is 1.52 and goes to 10, and -12.4 is -2.48 and goes to -10. Rounding halves away from
    // zero would turn 12.5 into 15, so the second row tells the two rules apart.
    const struct {
        Vector3 hit;
        bool fine;
        Vector3 snapped;
    } rows[] = {
        {{7.5f, 0.0f, 0.0f}, false, {10.0f, 0.0f, 0.0f}},   // 1.5 steps round up to 2
        {{12.5f, 0.0f, 0.0f}, false, {10.0f, 0.0f, 0.0f}},  // 2.5 steps round down to 2
        {{-7.5f, 0.0f, 0.0f}, false, {-10.0f, 0.0f, 0.0f}},
        {{2.4f, 7.6f, -12.4f}, false, {0.0f, 10.0f, -10.0f}},
        {{3.75f, 0.0f, 0.0f}, true, {5.0f, 0.0f, 0.0f}},     // 1.5 fine steps
        {{1.25f, 6.25f, -3.74f}, true, {0.0f, 5.0f, -2.5f}}, // 0.5 and 2.5 fine steps round to even
    };
    for (const auto& row : rows)
    {
        const Vector3 p = BridgeEditorScreen::SnapToGrid(row.hit, row.fine);
        EXPECT_FLOAT_EQ(p.x, row.snapped.x) << row.hit.x;
        EXPECT_FLOAT_EQ(p.y, row.snapped.y) << row.hit.y;
        EXPECT_FLOAT_EQ(p.z, row.snapped.z) << row.hit.z;
    }
}

TEST(BridgeEditorPicking, ARayEdgeOnToTheDesignPlaneOrOneWithoutAFiniteHitGivesNoPoint)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The design plane is y = 0. In the first row the ray starts at y = -10 and climbs 1 per step,
    // so it meets the plane after ten steps at x = 3, z = 12 - 10 = 2. In the third it would need
    // 10 / 5.0e-7 steps, about 20 million units along x. The last two would give an infinite x and
    // an undefined z.
    const struct {
        Vector3 direction, origin;
        bool hits;
        Vector3 hit;
    } rows[] = {
        {{0.0f, 1.0f, -1.0f}, {3.0f, -10.0f, 12.0f}, true, {3.0f, 0.0f, 2.0f}},
        {{1.0f, 0.0f, 0.0f}, {0.0f, -10.0f, 0.0f}, false, {}},       // edge-on
        {{1.0f, 5.0e-7f, 0.0f}, {0.0f, -10.0f, 0.0f}, false, {}},    // nearly edge-on: a hit millions away
        {{0.0f, 1.0f, 0.0f}, {inf, -10.0f, 0.0f}, false, {}},
        {{0.0f, 1.0f, nan}, {0.0f, -10.0f, 0.0f}, false, {}},
    };
    for (const auto& row : rows)
    {
        // Starts at a value that no row expects, so a function that returned true without writing
        // the hit would fail the comparison.
        Vector3 hit(99.0f, 99.0f, 99.0f);
        Qov::Line ray;
        ray = Qov::Line(row.direction, row.origin);
        EXPECT_EQ(BridgeEditorScreen::IntersectDesignPlane(ray, hit), row.hits) << row.direction.y;
        if (row.hits)
        {
            EXPECT_NEAR(hit.x, row.hit.x, 1e-4f);
            EXPECT_NEAR(hit.z, row.hit.z, 1e-4f);
        }
    }
}

TEST(BridgeEditorCurve, CableSamplesFallEveryTenOnMultiplesOfFiveAndTheRootLiesOnTheCurve)
{
    // A sample too near the end is dropped: 10 goes when the end is 11, and 20 goes when the end
    // is 21, while 25 stays at 5 short of 30. From -3 the samples start at 5, not at 7, because
    // they keep to multiples of five.
    const struct {
        float a, b;
        std::vector<float> xs;
    } rows[] = {{0, 30, {10, 20}}, {0, 11, {}}, {0, 21, {10}}, {-20, 20, {-10, 0, 10}}, {-3, 30, {5, 15, 25}},
                // Beyond any level's span (a pointer that hit the design plane far off): nothing to build.
                {0, 1.0e6f, {}}, {-1.0e7f, 50, {}}, {0, std::numeric_limits<float>::infinity(), {}}};
    for (const auto& row : rows)
        EXPECT_EQ(BridgeEditorScreen::CurveSampleXs(row.a, row.b), row.xs) << row.a << " to " << row.b;
    // The longest span is still allowed and gives samples every ten units; 49 of them also show
    // that the limit itself does not count as beyond.
    EXPECT_EQ(BridgeEditorScreen::CurveSampleXs(0, BridgeEditorScreen::kMaxCurveSpan).size(), 49u);
    // A comparison with NaN is false, so a test written only as "too long" would let it through.
    EXPECT_FALSE(BridgeEditorScreen::IsCurveSpanAllowed(0, std::numeric_limits<float>::quiet_NaN()));

    // u runs from B (0) to A (1): x(u) = (1-u)^2 B + 2u(1-u) K + u^2 A.
    const struct {
        // In the first row A - 2K + B is 0, so the equation is not quadratic and must be solved as
        // a line: x = 30(1 - u) is 10 at u = 2/3. In the second u = 0.5 gives 0.25 * 30 + 0.5 * 25
        // = 20. In the third 30(1 - u)^2 = 10 gives u of about 0.42.
        float ax, kx, bx, x;
    } curves[] = {{0, 15, 30, 10}, {0, 25, 30, 20}, {0, 0, 30, 10}, {-20, 5, 20, 0}};
    for (const auto& c : curves)
    {
        // Outside the range from 0 to 1, so a solver that reports success without setting it is
        // caught below.
        float u = -1.0f;
        ASSERT_TRUE(BridgeEditorScreen::SolveCurveParameter(c.ax, c.kx, c.bx, c.x, u)) << c.kx;
        EXPECT_GE(u, 0.0f);
        EXPECT_LE(u, 1.0f);
        const float x = (1 - u) * (1 - u) * c.bx + 2 * u * (1 - u) * c.kx + u * u * c.ax;
        EXPECT_NEAR(x, c.x, 0.05f) << c.kx;
    }
    float u = 0.0f;
    // With K halfway, x = 30(1 - u), and 40 would need u = -1/3, which is off the curve.
    EXPECT_FALSE(BridgeEditorScreen::SolveCurveParameter(0, 15, 30, 40, u)) << "a sample beyond B has no root";
}

TEST_F(BridgeEditorFixture, TheNearestPointWithinReachIsHoveredAndTheFirstOneWinsATie)
{
    ASSERT_NE(Open(), nullptr);
    // About 1.1 away from the anchor at x = -10, against the 2.3 of the next move, so the reach
    // lies between the two.
    Move(-9.0f, 0.5f);
    ASSERT_NE(editor->GetHoveredPoint(), nullptr);
    EXPECT_FLOAT_EQ(editor->GetHoveredPoint()->GetPosition().x, -10.0f);
    EXPECT_FLOAT_EQ(editor->GetSnappedPoint().x, -10.0f) << "the cursor point moves onto the hovered point";
    Move(-12.3f, 0.0f);
    EXPECT_EQ(editor->GetHoveredPoint(), nullptr) << "2.3 away is out of reach";

    // Two points 2.5 apart (closer than the drag's snap, so only the level makes them): a hit halfway hovers the
    // one first in the level's list.
    Level* level = LevelOf();
    // The point created first has the larger x. A choice made by position would pick the one at 0,
    // so the result shows that list order decides when both are 1.25 away.
    TrxPoint* first = level->CreatePoint(Vector3(2.5f, 0.0f, 5.0f), TrxPoint::kPlain);
    TrxPoint* second = level->CreatePoint(Vector3(0.0f, 0.0f, 5.0f), TrxPoint::kPlain);
    ASSERT_NE(level->CreateLinkObject(0, TrxLinkBase::kNormal, first, second), nullptr);
    ASSERT_TRUE(level->CommitEdit());
    Move(1.25f, 5.0f);
    ASSERT_NE(editor->GetHoveredPoint(), nullptr);
    EXPECT_FLOAT_EQ(editor->GetHoveredPoint()->GetPosition().x, 2.5f);
}

TEST_F(BridgeEditorFixture, ALinkIsHoveredWithinTwoOfItsSideViewOnlyAtItsOwnDepth)
{
    ASSERT_NE(Open(), nullptr);
    Bay(-5.0f, 5.0f); // off the road: chords, the transverse link and both diagonals
    ASSERT_EQ(LevelOf()->links.Count(), 5);
    // The front chord runs from (-10, 0) to (-5, 5), so a hit's distance from its line is |x - z +
    // 10| / 1.41. At (-7.5, 4) that is 1.5 / 1.41 = 1.06, within two; at (-8, 5) it is 3 / 1.41 =
    // 2.1, outside. The fourth row is right on the line in side view but half a unit deeper.
    const struct {
        Vector3 hit;
        bool hovered;
    } rows[] = {
        {{-7.5f, 0.0f, 2.5f}, true},    // on the chord
        {{-7.5f, 0.0f, 4.0f}, true},    // 1.06 off it
        {{-8.0f, 0.0f, 5.0f}, false},   // 2.1 off it
        {{-7.5f, 0.5f, 2.5f}, false},   // its ends are not at this depth
        {{-14.0f, 0.0f, -1.0f}, false}, // beyond its end
    };
    for (const auto& row : rows)
    {
        // Called directly because Hit fixes y at 0 and one row needs another depth.
        editor->HandleHit(row.hit, Event(Qov::UI::kMouseMotion));
        EXPECT_EQ(editor->GetHoveredLink() != nullptr, row.hovered) << row.hit.x << "," << row.hit.y << "," << row.hit.z;
    }
    editor->HandleHit({-7.5f, 0.0f, 2.5f}, Event(Qov::UI::kMouseMotion));
    // Four of the bay's five links: the transverse one between the trusses does not belong to the
    // hovered group.
    EXPECT_EQ(editor->GetHoveredLinkCount(), 4) << "the chord, its twin and the two diagonals of the bay";
}

TEST_F(BridgeEditorFixture, PointerEventsOutsideTheViewAndEdgeOnRaysChangeNothing)
{
    ASSERT_NE(Open(), nullptr);
    // Puts the cursor on an anchor first, so that a click that did get through would start a drag
    // and show up in the tool.
    Move(-10.0f, 0.0f);
    const Vector3 before = editor->GetSnappedPoint();
    Qov::UIMouseEvent outside = Event(Qov::UI::kMouseClick);
    outside.x = 100;
    outside.y = 5000;
    // Goes in by pixel, since this is the entry that has to tell whether the pointer is over the
    // view. Row 5000 is far below the display.
    editor->MouseHook(outside);
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kLink);
    // The ray runs along x at y = -30 and never reaches the design plane, so there is no point for
    // the click to act on.
    editor->HandleRay(Qov::Line(Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, -30.0f, 5.0f)), Event(Qov::UI::kMouseClick));
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kLink);
    EXPECT_FLOAT_EQ(editor->GetSnappedPoint().x, before.x);
    EXPECT_EQ(LevelOf()->pendingPoints.Count(), 0);
}

TEST_F(BridgeEditorFixture, EachMaterialBuildsItsMembersWithItsCodesAndBracesFallBackToThePlainCode)
{
    ASSERT_NE(Open(), nullptr);
    // (code, connection type) of a bay off the road; steel has a brace definition of code 43.
    const struct {
        // A full bay is two chords (type 0), then a transverse link and two diagonals (type 1).
        // The code is the material's index plus 2, so steel, index 1, has 3. Only its diagonals
        // take code 43; its transverse link keeps the plain code. Material 2 builds chords alone.
        // Index 3 has no row: its code would be 5, which the cable checks find on members drawn as
        // a curve.
        int material;
        std::vector<std::pair<int, int>> links;
    } rows[] = {
        {0, {{2, 0}, {2, 0}, {2, 1}, {2, 1}, {2, 1}}},
        {1, {{3, 0}, {3, 0}, {3, 1}, {43, 1}, {43, 1}}},
        {2, {{4, 0}, {4, 0}}},
        {4, {{6, 0}, {6, 0}, {6, 1}, {6, 1}, {6, 1}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.material);
        // Takes away the bay of the row before, so each row counts its own members only. On the
        // first row there is nothing to undo and the result is ignored.
        editor->Undo();
        ASSERT_TRUE(editor->ChooseMaterialByKey(row.material));
        Bay(-5.0f, 5.0f);
        EXPECT_EQ(CommittedLinks(), row.links);
        EXPECT_EQ(LevelOf()->GetDeckCount(), 0);
    }
}

TEST_F(BridgeEditorFixture, DecksFollowTheDeckModeAndTheRoadLevel)
{
    ASSERT_NE(Open(), nullptr);
    // Modes 0, 1 and 2 are automatic, deck and no deck. Decks are counted apart from the links, so
    // a decked bay has two links and a braced one five.
    const struct {
        int mode;
        float z;
        int decks, links;
    } rows[] = {
        {0, 0.0f, 1, 2},  // automatic on the road: a deck, its two chords, no braces
        {0, 5.0f, 0, 5},  // automatic above the road: a braced bay
        {1, 5.0f, 1, 2},  // always a deck
        {2, 0.0f, 0, 5},  // never a deck
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.mode * 10 + int(row.z));
        editor->Undo();
        // The mode steps 0, 1, 2 and back to 0, so any mode is reached within two steps. The
        // ASSERT ends the loop if a step is refused; without it the loop could run for ever.
        while (editor->GetDeckMode() != row.mode)
            ASSERT_TRUE(editor->CycleDeckMode());
        // In automatic mode the deck switch has nothing to decide and is greyed.
        EXPECT_EQ(Disabled(Control("btnDeck")), row.mode == 0);
        // On the road the bay ends at x = 0 and is 10 long; above it the bay climbs from the
        // anchor to (-5, 5).
        Bay(row.z == 0.0f ? 0.0f : -5.0f, row.z);
        EXPECT_EQ(LevelOf()->GetDeckCount(), row.decks);
        EXPECT_EQ(LevelOf()->links.Count(), row.links);
        int decked = 0;
        for (const auto& link : CommittedLinks())
            decked += link.second == TrxLinkBase::kDeck;
        // Each deck marks the two chords that carry it, one in each truss.
        EXPECT_EQ(decked, row.decks * 2);
    }
}

// The hint bar calls the deck key "~": typed with Shift or without, it steps automatic -> deck -> no deck ->
// automatic, and the two switches show the mode.
TEST_F(BridgeEditorFixture, TheDeckKeyCyclesTheModeWithOrWithoutShift)
{
    ASSERT_NE(Open(), nullptr);
    // The binding is looked up by an id that includes the modifier bits, so the shifted key is a
    // different id and must be accepted in its own right.
    const Qov::UI::EventId plain = Screen::HotKey("KC_Tilde");
    const Qov::UI::EventId shifted = plain | Qov::UI::EventBits::kShift;
    // The rows continue from one another, starting from automatic, so each expected mode is one
    // step beyond the row above. Both forms of the key are used for each of the three steps.
    const struct {
        Qov::UI::EventId key;
        int mode;
    } rows[] = {{shifted, 1}, {plain, 2}, {shifted, 0}, {plain, 1}, {plain, 2}, {plain, 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.mode);
        EXPECT_TRUE(editor->GetDialog()->InvokeBinding(row.key));
        EXPECT_EQ(editor->GetDeckMode(), row.mode);
        auto* automatic = dynamic_cast<Qov::UI::Switch*>(Control("btnAutoDeck"));
        auto* deck = dynamic_cast<Qov::UI::Switch*>(Control("btnDeck"));
        ASSERT_TRUE(automatic && deck);
        EXPECT_EQ(automatic->IsOn(), row.mode == 0);
        EXPECT_EQ(deck->IsOn(), row.mode == 1);
        EXPECT_EQ(Disabled(deck), row.mode == 0);
    }
    EXPECT_FALSE(editor->GetDialog()->InvokeBinding(plain | Qov::UI::EventBits::kCtrl)) << "Ctrl + ` is not the key";
}

TEST_F(BridgeEditorFixture, WithoutCrossBracingABayHasNoDiagonals)
{
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(editor->ToggleCrossBracing());
    Bay(-5.0f, 5.0f);
    // Only the two diagonals go. The transverse link has the same connection type as they do, yet
    // it stays.
    EXPECT_EQ(CommittedLinks(), (std::vector<std::pair<int, int>>{{2, 0}, {2, 0}, {2, 1}}));
}

TEST_F(BridgeEditorFixture, ConsecutiveClicksBuildAChainOfBaysAndRightClickEndsIt)
{
    ASSERT_NE(Open(), nullptr);
    Click(-10, 0);
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kDrag);
    Click(0, 0);
    Click(10, 0);
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kDrag) << "the drag goes on from the last end";
    ASSERT_NE(editor->GetHoveredPoint(), nullptr);
    EXPECT_FLOAT_EQ(editor->GetHoveredPoint()->GetPosition().x, 10.0f);
    // Two bays on the road, each with two chords under a deck and no braces.
    EXPECT_EQ(LevelOf()->links.Count(), 4);
    EXPECT_EQ(LevelOf()->GetDeckCount(), 2);
    EXPECT_EQ(editor->GetUndoCount(), 3u) << "the entry state and one snapshot per bay";
    // Moving away from the end builds pending members for a third bay, so the right click has
    // something to drop. The four committed links must not change.
    Move(5, 5);
    Hit(5, 5, Qov::UI::kMouseClick, 1);
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kLink);
    EXPECT_EQ(LevelOf()->pendingLinks.Count(), 0);
    EXPECT_EQ(LevelOf()->links.Count(), 4);
}

TEST_F(BridgeEditorFixture, HoldingYFansBaysFromOneStart)
{
    ASSERT_NE(Open(), nullptr);
    // While Y is held a finished bay does not move the start of the drag to its new end.
    editor->held.insert("KC_Y");
    Click(-10, 0);
    Click(-5, 5);
    Click(-5, 10);
    ASSERT_NE(editor->GetHoveredPoint(), nullptr);
    EXPECT_FLOAT_EQ(editor->GetHoveredPoint()->GetPosition().x, -10.0f);
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kDrag);
    EXPECT_EQ(PointsOfKind(TrxPoint::kPlain), 4) << "two new ends with their twins";
}

TEST_F(BridgeEditorFixture, AnInvalidClickRestartsFromAnExistingPointAndChangesNothingInEmptySpace)
{
    ASSERT_NE(Open(), nullptr);
    Click(-10, 0);
    // The click is refused and the drag stays as it was, because there is no existing point at
    // (-10, 20) to start from.
    Click(-10, 20); // 20 long: iron reaches 15
    EXPECT_FALSE(editor->IsPlacementValid());
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kDrag);
    EXPECT_EQ(LevelOf()->links.Count(), 0);
    EXPECT_GT(LevelOf()->pendingLinks.Count(), 0) << "the drag goes on";

    Click(10, 0); // 20 long again, but on an anchor
    EXPECT_EQ(LevelOf()->links.Count(), 0);
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kDrag);
    ASSERT_NE(editor->GetHoveredPoint(), nullptr);
    EXPECT_FLOAT_EQ(editor->GetHoveredPoint()->GetPosition().x, 10.0f) << "the drag starts again from the anchor";
    // A bay that is too long is refused silently. The refusal sound belongs to the limits on cost
    // and material.
    EXPECT_TRUE(editor->sounds.empty());
}

TEST_F(BridgeEditorFixture, AnUnaffordableBaySoundsAndIsNotBuilt)
{
    ASSERT_NE(Open(), nullptr);
    // Lowered on the open level instead of in its file; 100 does not pay for even one bay.
    LevelOf()->Budget = 100;
    Click(-10, 0);
    Click(-5, 5);
    EXPECT_EQ(LevelOf()->links.Count(), 0);
    EXPECT_EQ(editor->sounds, std::vector<std::string>{"NoBudget.sound"});
    EXPECT_TRUE(editor->IsOverBudget());
    // The disabled state of the added cost is its red look, not a control the player could no
    // longer use.
    EXPECT_TRUE(Disabled(Control("CostInc")));
}

TEST_F(BridgeEditorFixture, ChoosingAMaterialDuringADragRebuildsItsMembers)
{
    ASSERT_NE(Open(), nullptr);
    Click(-10, 0);
    // Leaves a pending bay in iron, which the change of material below must replace and not merely
    // recolour.
    Move(-5, 5);
    ASSERT_TRUE(editor->ChooseMaterialByKey(1));
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kDrag);
    std::set<int> codes;
    for (TrxObject* link : LevelOf()->pendingLinks)
        codes.insert(link->GetSimType());
    // Both steel codes and none of iron's code 2: chords and transverse link in 3, diagonals in
    // 43.
    EXPECT_EQ(codes, (std::set<int>{3, 43}));
    // The joint tool is chosen through the same call as the materials but has no members to drag,
    // so the pending ones are removed.
    ASSERT_TRUE(editor->ChooseMaterialByKey(BridgeEditorScreen::kJointTool));
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kLink) << "the joint tool ends the drag";
    EXPECT_EQ(LevelOf()->pendingLinks.Count(), 0);
}

TEST_F(BridgeEditorFixture, ASuspensionCableFollowsACurveThroughItsSamples)
{
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(editor->ChooseMaterialByKey(BridgeEditorScreen::kSuspensionCable));
    // The ends are clicked from right to left on purpose. From -20 to 10 the samples are -10 and
    // 0; the first is taken by the anchor there, so each truss gets one free cable point and three
    // links.
    Click(10, 0);
    Click(-20, 0); // ends ordered: A is the left one; samples at -10 (an anchor within 5) and 0
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kCurve);
    Move(0, 10); // the control point above the middle lifts the free sample
    // Begins below any point in play, so the result is the height of the highest pending point.
    float highest = -100.0f;
    for (TrxObject* point : LevelOf()->pendingPoints)
        highest = std::max(highest, point->GetPosition().z);
    EXPECT_GT(highest, 0.0f);
    // No Move is needed before this click, because the one above already set the curve for this
    // position.
    Hit(0, 10, Qov::UI::kMouseClick, 0);
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kLink);
    EXPECT_EQ(LevelOf()->links.Count(), 6) << "three cable links in each truss";
    // The free sample at x = 0, once in each truss.
    EXPECT_EQ(PointsOfKind(TrxPoint::kCable), 2);
    for (const auto& link : CommittedLinks())
        EXPECT_EQ(link.first, 5);
}

TEST_F(BridgeEditorFixture, EachTrussCableIsOneGroupThatGoesWhole)
{
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(editor->ChooseMaterialByKey(BridgeEditorScreen::kSuspensionCable));
    Click(10, 0);
    Click(-20, 0);
    Move(0, 10);
    Hit(0, 10, Qov::UI::kMouseClick, 0);
    ASSERT_EQ(LevelOf()->links.Count(), 6);
    // The group of each cable, front truss (y = 0) and back; kept through the design's snapshot.
    const auto groups = [&] {
        std::map<bool, std::set<int32_t>> byTruss;
        for (TrxObject* object : LevelOf()->links)
            byTruss[object->GetPosition().y > 5.0f].insert(object->GetElementId());
        return byTruss;
    };
    // The first pass looks at the cables as built. The undo and redo at its end rebuild the design
    // from its snapshot, and the second pass checks that the group numbers came through.
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto byTruss = groups();
        ASSERT_EQ(byTruss.size(), 2u) << "pass " << pass;
        const std::set<int32_t>& front = byTruss.begin()->second;
        const std::set<int32_t>& back = byTruss.rbegin()->second;
        ASSERT_EQ(front.size(), 1u) << "pass " << pass;
        ASSERT_EQ(back.size(), 1u) << "pass " << pass;
        // Zero would mean that the links belong to no group.
        EXPECT_NE(*front.begin(), 0) << "pass " << pass;
        EXPECT_NE(*back.begin(), 0) << "pass " << pass;
        EXPECT_NE(*front.begin(), *back.begin()) << "pass " << pass;
        ASSERT_TRUE(editor->Undo());
        ASSERT_TRUE(editor->Redo());
    }
    // A second cable, one link a truss between two anchors, takes numbers of its own.
    const auto ids = [&] {
        std::set<int32_t> all;
        for (TrxObject* object : LevelOf()->links)
            all.insert(object->GetElementId());
        return all;
    };
    const std::set<int32_t> first = ids();
    Click(10, 0);
    // Only ten units apart, so there is no sample between the ends and each truss gets a single
    // link: 6 + 2 = 8.
    Click(20, 0);
    ASSERT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kCurve);
    Hit(15, 0, Qov::UI::kMouseClick, 0);
    ASSERT_EQ(LevelOf()->links.Count(), 8);
    // Takes the old numbers away from the present ones. A second cable that reused one of them
    // would leave fewer than two.
    std::set<int32_t> second = ids();
    for (int32_t id : first)
        second.erase(id);
    EXPECT_EQ(second.size(), 2u);

    // Right click on the first cable's end segment: that link and its twin go, and with them both whole cables
    // and their free cable points; the second cable stays.
    Move(-15, 0);
    Hit(-15, 0, Qov::UI::kMouseClick, 1);
    EXPECT_EQ(LevelOf()->links.Count(), 2);
    EXPECT_EQ(ids(), second);
    EXPECT_EQ(PointsOfKind(TrxPoint::kCable), 0);
}

TEST_F(BridgeEditorFixture, TheJointToolTogglesAPointAndItsTwinAndRefusesAnchors)
{
    ASSERT_NE(Open(), nullptr);
    Bay(-5, 5);
    ASSERT_TRUE(editor->ChooseMaterialByKey(BridgeEditorScreen::kJointTool));
    Click(-5, 5);
    // One click changes the clicked point and its twin at y = 10.
    EXPECT_EQ(PointsOfKind(TrxPoint::kJoint), 2);
    ASSERT_NE(LevelOf()->FindPointNear(Vector3(-5, 10, 5), 0.1f), nullptr);
    // The kind alone is not enough: the object must have become one of the joint's class as well.
    EXPECT_NE(dynamic_cast<TrxJoint*>(LevelOf()->FindPointNear(Vector3(-5, 10, 5), 0.1f)), nullptr);
    Click(-5, 5);
    EXPECT_EQ(PointsOfKind(TrxPoint::kJoint), 0);
    EXPECT_EQ(PointsOfKind(TrxPoint::kPlain), 2);
    // The bay and the toggles before may have left sounds, and the next check compares the whole
    // list.
    editor->sounds.clear();
    Click(-10, 0);
    EXPECT_EQ(editor->sounds, std::vector<std::string>{"NoBudget.sound"});
    EXPECT_EQ(PointsOfKind(TrxPoint::kAnchor), 8);
}

// Takes a braced bay apart in three right clicks, each one depending on what the click before
// left: five links, then three, then one, then none.
TEST_F(BridgeEditorFixture, RightClickDeletesAPointWithItsTwinAGroupOrWithXOnlyTheDiagonals)
{
    ASSERT_NE(Open(), nullptr);
    Bay(-5, 5);
    editor->sounds.clear();
    // With X held the hit at the chord's middle removes only the two diagonals, though the chord
    // is under the cursor too.
    editor->held.insert("KC_X");
    Move(-7.5f, 2.5f);
    Hit(-7.5f, 2.5f, Qov::UI::kMouseClick, 1);
    EXPECT_EQ(CommittedLinks(), (std::vector<std::pair<int, int>>{{2, 0}, {2, 0}, {2, 1}}));
    editor->held.clear();
    Move(-7.5f, 2.5f);
    // The same click without X takes the hovered chord and its twin. The transverse link between
    // the two upper ends is left.
    Hit(-7.5f, 2.5f, Qov::UI::kMouseClick, 1);
    EXPECT_EQ(CommittedLinks(), (std::vector<std::pair<int, int>>{{2, 1}}));

    // Deleting the point takes the last link with it, since that link ended there.
    Click(-5, 5, 1);
    EXPECT_EQ(PointsOfKind(TrxPoint::kPlain), 0) << "the point and its twin";
    EXPECT_EQ(LevelOf()->links.Count(), 0);
    // One sound for each right click, not one for each object removed.
    EXPECT_EQ(editor->sounds, (std::vector<std::string>{"UndoLink", "UndoLink", "UndoLink"}));
}

TEST_F(BridgeEditorFixture, UndoAndRedoWalkTheSnapshots)
{
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(editor->GetUndoCount(), 1u) << "the state the player entered in";
    EXPECT_TRUE(Disabled(Control("btnUndo")));
    EXPECT_TRUE(Disabled(Control("btnRedo")));
    editor->RecordUndoState();
    EXPECT_EQ(editor->GetUndoCount(), 1u) << "an unchanged design adds nothing";
    Bay(0, 0);
    Bay(-5, 5);
    EXPECT_EQ(editor->GetUndoCount(), 3u);

    // The cursor is the number of snapshots up to the one shown, so 3 of 3 means there is nothing
    // to redo. The link counts follow the bays: a decked bay has 2, and with the braced one there
    // are 7. The rows run in order, each from the state the row above left, and end at cursor 2.
    const struct {
        bool redo;
        bool acts;
        uint64_t cursor;
        int links;
        bool undoEnabled, redoEnabled;
    } rows[] = {
        {true, false, 3, 7, true, false},
        {false, true, 2, 2, true, true},
        {false, true, 1, 0, false, true},
        {false, false, 1, 0, false, true},
        {true, true, 2, 2, true, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.cursor);
        EXPECT_EQ(row.redo ? editor->Redo() : editor->Undo(), row.acts);
        EXPECT_EQ(editor->GetUndoCursor(), row.cursor);
        EXPECT_EQ(LevelOf()->links.Count() + 0, row.links);
        EXPECT_EQ(Disabled(Control("btnUndo")), !row.undoEnabled);
        EXPECT_EQ(Disabled(Control("btnRedo")), !row.redoEnabled);
    }
    // A change after an undo drops the redo tail.
    Bay(-5, 5);
    EXPECT_EQ(editor->GetUndoCount(), 3u);
    EXPECT_EQ(editor->GetUndoCursor(), 3u);
    EXPECT_TRUE(Disabled(Control("btnRedo")));
    editor->ClearUndoHistory();
    EXPECT_EQ(editor->GetUndoCount(), 0u);
}

// A level opened after another (by any way out of the editor) has a history of its own: undo and redo there
// never bring the design of the level before, and leaving it unchanged saves nothing into it.
TEST_F(BridgeEditorFixture, AnotherLevelStartsAnEmptyHistoryAndAnUnchangedOneIsNotSaved)
{
    // The two passes leave the first level differently. In the undo pass older snapshots lie
    // behind the cursor, and in the redo pass one lies ahead of it, so either kind of leftover
    // would show up in the next level.
    for (bool redo : {false, true})
    {
        SCOPED_TRACE(redo ? "redo" : "undo");
        ASSERT_NE(Open(), nullptr);
        Bay(0, 0);
        Bay(-5, 5);
        if (redo)
        {
            ASSERT_TRUE(editor->Undo());
        }
        ASSERT_GT(editor->GetUndoCount(), 1u);
        // Away from the editor without its own exit, then the next level opens in it.
        ASSERT_TRUE(app->SwitchScreen(kMainMenuScreen, false, true));
        const fs::path saved = root / "Profiles" / "Default" / "Fixture" / "Small.level";
        // Removed so that its absence at the end shows that leaving the unchanged level wrote
        // nothing.
        fs::remove(saved);
        ASSERT_NE(Open(), nullptr);
        ASSERT_EQ(LevelOf()->links.Count(), 0);
        EXPECT_FALSE(redo ? editor->Redo() : editor->Undo());
        EXPECT_EQ(LevelOf()->links.Count(), 0);
        EXPECT_TRUE(Disabled(Control("btnUndo")));
        EXPECT_TRUE(Disabled(Control("btnRedo")));
        EXPECT_TRUE(LevelOf()->IsUnchangedSinceSave());
        ASSERT_TRUE(editor->Exit());
        EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
        EXPECT_FALSE(fs::exists(saved));
    }
}

TEST_F(BridgeEditorFixture, ABoxSelectionEnablesCopyAndDeleteOnlyOverPointsAndAnEmptyCopyChangesNothing)
{
    ASSERT_NE(Open(), nullptr);
    Bay(-5, 5);
    // A box over empty space is still a selection, but with no points in it copy stays greyed and
    // the clipboard is left as it was.
    editor->SelectBox(Vector3(30, 0, 30), Vector3(40, 0, 40));
    EXPECT_TRUE(editor->HasSelection());
    EXPECT_TRUE(Disabled(Control("btnCopy")));
    EXPECT_FALSE(editor->Copy());
    EXPECT_EQ(editor->GetClipboard().CountAllChildren(), 0);
    EXPECT_TRUE(Disabled(Control("btnPaste")));

    // Covers the anchor at (-10, 0), the bay's upper end at (-5, 5) and, through them, the members
    // between. Both corners have y = 0, so depth does not narrow the choice.
    editor->SelectBox(Vector3(-12, 0, -1), Vector3(-3, 0, 6));
    EXPECT_FALSE(Disabled(Control("btnCopy")));
    EXPECT_FALSE(Disabled(Control("btnDelete")));
    // The points inside the box are marked as well as the members; those outside are not.
    int marked = 0, unmarked = 0;
    for (TrxObject* point : LevelOf()->points)
        (point->GetPosition().x < -3.0f ? marked : unmarked) += point->IsSelected() ? 1 : 0;
    EXPECT_GT(marked, 0);
    EXPECT_EQ(unmarked, 0);
    ASSERT_TRUE(editor->Copy());
    for (TrxObject* point : LevelOf()->points)
        EXPECT_FALSE(point->IsSelected()) << "the copy clears the selection";
    EXPECT_GT(editor->GetClipboard().CountAllChildren(), 0);
    EXPECT_FALSE(Disabled(Control("btnPaste")));
    EXPECT_FALSE(editor->HasSelection());

    // Selected again because the copy cleared the selection.
    editor->SelectBox(Vector3(-12, 0, -1), Vector3(-3, 0, 6));
    ASSERT_TRUE(editor->DeleteSelection());
    EXPECT_EQ(LevelOf()->links.Count(), 0);
    // Anchors belong to the level, so deleting a box that covers some of them removes only the
    // members and the points the player built.
    EXPECT_EQ(PointsOfKind(TrxPoint::kAnchor), 8) << "anchors stay";
    EXPECT_EQ(PointsOfKind(TrxPoint::kPlain), 0);
}

TEST_F(BridgeEditorFixture, APasteFollowsTheCursorOnMultiplesOfFiveAndFlipsAboutItsAnchor)
{
    ASSERT_NE(Open(), nullptr);
    Bay(-5, 5);
    editor->SelectBox(Vector3(-12, 0, -1), Vector3(-3, 0, 6));
    ASSERT_TRUE(editor->Copy());
    EXPECT_FALSE(editor->Flip()) << "no paste is running";
    // Puts the cursor far from the bay, so the copy's position can only come from the later move.
    Move(0, 30);
    ASSERT_TRUE(editor->Paste());
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kPaste);
    EXPECT_FALSE(Disabled(Control("btnFlipX")));
    EXPECT_FALSE(editor->Paste()) << "a paste is already running";
    // A multiset, because each x occurs twice: once for the point and once for its twin.
    auto xs = [this] {
        std::multiset<float> out;
        for (TrxObject* point : LevelOf()->pendingPoints)
            out.insert(point->GetPosition().x);
        return out;
    };
    // The copied points lie at x -10 and -5 about their anchor -10 (rounded from -7.5).
    Move(2.4f, 2.4f); // snapped to (0, 0): the anchor
    EXPECT_EQ(xs(), (std::multiset<float>{0, 0, 5, 5}));
    ASSERT_TRUE(editor->Flip());
    EXPECT_EQ(xs(), (std::multiset<float>{-5, -5, 0, 0}));
    // A second flip restores the copy, so the click places it as it was copied.
    ASSERT_TRUE(editor->Flip());
    Hit(2.4f, 2.4f, Qov::UI::kMouseClick, 0);
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kLink);
    EXPECT_TRUE(Disabled(Control("btnFlipX")));
    // The original bay's five links and the copy's five.
    EXPECT_EQ(LevelOf()->links.Count(), 10);
}

// As the player reaches them: C and V or the Copy and Paste buttons bring a copy under the cursor that a click
// places, and F9 opens the file browser to save under a name.
TEST_F(BridgeEditorFixture, TheCopyPasteAndSaveAsKeysAndButtonsReachTheirCommands)
{
    const struct {
        const char* copy;
        const char* paste;
    } ways[] = {{"KC_C", "KC_V"}, {"btnCopy", "btnPaste"}};
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.copy);
        ASSERT_NE(Open(), nullptr);
        Bay(-5, 5);
        const int links = LevelOf()->links.Count();
        editor->SelectBox(Vector3(-12, 0, -1), Vector3(-3, 0, 6));
        // Uses either way in. A button's handler is called directly with the button in the focus
        // chain, so the disabled flag is tested here first; otherwise a greyed button would count
        // as having worked.
        auto act = [this](const char* what) {
            if (std::string(what).rfind("KC_", 0) == 0)
                return Press(what);
            Region* button = Control(what);
            if (!button || button->HasFlag(Qov::UI::RegionFlag::kDisabled))
                return false;
            Qov::UI::FocusChain chain;
            chain.entries[1] = button;
            button->OnLeftClick(chain, 1);
            return true;
        };
        ASSERT_TRUE(act(way.copy));
        EXPECT_GT(editor->GetClipboard().CountAllChildren(), 0);
        // The hit gives the paste a position at once, so pending points must exist before any
        // further movement.
        Move(0, 30);
        ASSERT_TRUE(act(way.paste));
        EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kPaste);
        EXPECT_GT(LevelOf()->pendingPoints.Count(), 0) << "the copy shows at once";
        Move(2.4f, 2.4f);
        Hit(2.4f, 2.4f, Qov::UI::kMouseClick, 0);
        EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kLink);
        EXPECT_EQ(LevelOf()->links.Count(), 2 * links) << "the click placed the copy";
        // Leaves the editor so that the next way starts from a freshly opened level.
        ASSERT_TRUE(app->SwitchScreen(kMainMenuScreen, false, true));
    }
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Press("KC_F9"));
    EXPECT_EQ(app->GetCurrentId(), kFilesScreen);
}

// The help page's card lists the editor's keys as the art recipe draws them: every key named there is bound on
// the editor's page.
TEST_F(BridgeEditorFixture, EveryKeyTheHelpCardListsIsBoundOnTheEditorPage)
{
    std::ifstream recipe(QovTest::BesideProgram(QOV_SOURCE_ROOT) + "Data/Interface/art.recipe.txt");
    ASSERT_TRUE(recipe) << "no art recipe";
    // The card's text lines (each line's last quoted text) from the one after "Editor keys" to the card's sprite.
    std::vector<std::string> lines;
    // The first flag goes up at the card's atlas line, the second at its "Editor keys" text. Text
    // lines from the other cards and the headings before the keys are passed over.
    bool card = false, keys = false;
    for (std::string line; std::getline(recipe, line);)
    {
        if (line == "atlas Interface/Art/help")
            card = true;
        else if (card && line.rfind("sprite Interface/helpcard", 0) == 0)
            break;
        // Finds the last quotation mark and the one before it, so only the last quoted text of a
        // line counts. A line without quotation marks leaves both at npos and is skipped below.
        const size_t close = line.rfind('"'), open = close == std::string::npos ? close : line.rfind('"', close - 1);
        if (!card || line.rfind("text ", 0) != 0 || open == std::string::npos)
            continue;
        const std::string text = line.substr(open + 1, close - open - 1);
        if (keys)
            lines.push_back(text);
        // Set after the push, so the heading itself does not become one of the lines.
        keys = keys || text == "Editor keys";
    }
    ASSERT_FALSE(lines.empty()) << "the card's editor keys were not found";
    // A line holds "KEYS: what" pairs apart by runs of blanks; KEYS are names apart by ", ", " / " or " or ", and
    // "A - B" is a run of digits.
    const std::map<std::string, std::string> spelled = {{"~", "KC_Tilde"}, {"Del", "KC_Del"}, {"Esc", "KC_Esc"}};
    std::vector<std::string> named;
    for (const std::string& line : lines)
    {
        size_t at = 0;
        while (at < line.size())
        {
            // Two blanks end a pair and the rest of the run is skipped. If the line ends in
            // blanks, the search for the next pair gives npos and the loop stops.
            size_t end = line.find("  ", at);
            const std::string pair = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? line.size() : line.find_first_not_of(' ', end);
            const size_t colon = pair.find(':');
            ASSERT_NE(colon, std::string::npos) << "no key in \"" << pair << "\"";
            std::string list = pair.substr(0, colon);
            // Turns the other two separators into commas, so that "C / V" becomes "C, V" and one
            // split handles all three.
            for (const char* apart : {" / ", " or "})
                for (size_t p; (p = list.find(apart)) != std::string::npos;)
                    list.replace(p, std::strlen(apart), ", ");
            // Once the last key is taken, from is set one past the size, which ends the loop. In
            // "C, V" the comma is at 1, so the next key starts at 3; no comma follows, and from
            // becomes 5.
            for (size_t from = 0; from <= list.size();)
            {
                const size_t comma = list.find(", ", from);
                const std::string key = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                from = comma == std::string::npos ? list.size() + 1 : comma + 2;
                // A range such as "1 - 7" is exactly five characters. It stands for each digit
                // from the first to the last, here seven keys.
                if (key.size() == 5 && key.substr(1, 3) == " - ")
                    for (char digit = key[0]; digit <= key[4]; ++digit)
                        named.push_back(std::string(1, digit));
                else
                    named.push_back(key);
            }
        }
    }
    ASSERT_NE(Open(), nullptr);
    for (const std::string& key : named)
    {
        const auto spelling = spelled.find(key);
        // Names that are not in the table are spelled like their key code, so "F9" becomes
        // "KC_F9".
        const std::string name = spelling != spelled.end() ? spelling->second : "KC_" + key;
        EXPECT_NE(editor->GetDialog()->FindBinding(Screen::HotKey(name.c_str())), nullptr)
            << "the help card lists \"" << key << "\", which nothing on the editor's page handles";
    }
    // 1 to 7, J, G, B, ~, C, V, X, U, O, Del, E, T, F9, F1, H and Esc.
    EXPECT_EQ(named.size(), 23u);
}

// The clipboard survives a page pushed over the editor. It goes when the editor is left off the back stack, and
// when another level opens while the editor is still on it: the load test's Next leaves for the picker that way,
// so the editor is never told it was left, and the next level (here one without iron) has nothing to paste.
TEST_F(BridgeEditorFixture, TheClipboardStaysOnlyWithItsLevelWhileTheEditorIsOnTheBackStack)
{
    // The first pass leaves the editor properly and the second only opens another level. The
    // clipboard has to be empty after either.
    for (bool anotherLevel : {false, true})
    {
        SCOPED_TRACE(anotherLevel ? "another level" : "left");
        ASSERT_NE(Open(), nullptr);
        Bay(-5, 5);
        editor->SelectBox(Vector3(-12, 0, -1), Vector3(-3, 0, 6));
        ASSERT_TRUE(editor->Copy());
        ASSERT_TRUE(app->SwitchScreen(kLevelScreen, true, true));
        // The level page lies over the editor here and the editor is still on the back stack.
        EXPECT_GT(editor->GetClipboard().CountAllChildren(), 0);
        ASSERT_TRUE(app->Back(anotherLevel ? kMainMenuScreen : kNoScreen));
        ASSERT_TRUE(app->SwitchScreen(kMainMenuScreen, false, true));
        if (anotherLevel)
        {
            // Iron's limit is 0 in this level, so a copied iron bay would be made of a material it
            // does not offer.
            ASSERT_NE(Open("0, 10, 10, 10, 10, 10"), nullptr);
        }
        EXPECT_EQ(editor->GetClipboard().CountAllChildren(), 0);
        EXPECT_TRUE(Disabled(Control("btnPaste")));
        // The first pass ends on the main menu with no level opened in the editor, so there is
        // nothing to try a paste in.
        if (!anotherLevel)
            continue;
        Move(0, 30);
        EXPECT_FALSE(Press("KC_V"));
        EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kLink);
        EXPECT_EQ(LevelOf()->pendingPoints.Count(), 0);
        ASSERT_TRUE(app->SwitchScreen(kMainMenuScreen, false, true));
    }
}

TEST_F(BridgeEditorFixture, TheMaterialOnActivationIsOneTheLevelOffers)
{
    // The rows must stay in this order, since the editor keeps its last material when the new
    // level offers it. The seventh row keeps 1 from the lesson before it, while the eighth, a
    // lesson with the same limits, goes back to 0. With nothing on offer the choice falls to 0.
    // The seventh list entry has no limit of its own and follows the sixth.
    const struct {
        const char* limits;
        const char* pack;
        int material;
        std::vector<bool> disabled;
    } rows[] = {
        {"10, 10, 10, 10, 10, 10", "Fixture", 0, {false, false, false, false, false, false, false}},
        {"0, 0, 4, 0, 2, 0", "Fixture", 2, {true, true, false, true, false, true, true}},
        {"0, 0, 0, 0, 0, 0", "Fixture", 0, {true, true, true, true, true, true, true}},
        // A lesson opens on its first material, never one whose slot is blank, nor one an earlier level chose.
        {"0, 5, 0, 0, 0, 0", "Tutorial", 1, {true, false, true, true, true, true, true}},
        {"0, 0, 0, 0, 0, 3", "Fixture", 5, {true, true, true, true, true, false, false}},
        {"0, 5, 0, 0, 0, 5", "Tutorial", 1, {true, false, true, true, true, false, false}},
        {"5, 5, 5, 0, 0, 0", "Fixture", 1, {false, false, false, true, true, true, true}},
        {"5, 5, 5, 0, 0, 0", "Tutorial", 0, {false, false, false, true, true, true, true}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.limits);
        ASSERT_NE(Open(row.limits, 100000, row.pack), nullptr);
        EXPECT_EQ(editor->GetMaterial(), row.material);
        auto* list = dynamic_cast<Qov::UI::Group*>(Control("LinkType"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < BridgeEditorScreen::kToolCount; ++i)
            EXPECT_EQ(Disabled(list->FindItem(i)), row.disabled[size_t(i)]) << i;
        // A lesson cannot be saved under another name.
        EXPECT_EQ(Disabled(Control("btnSaveAs")), std::string(row.pack) == "Tutorial");
        ASSERT_TRUE(app->SwitchScreen(kMainMenuScreen, false, true));
    }
}

TEST_F(BridgeEditorFixture, MaterialKeysChooseOnlyOfferedMaterials)
{
    ASSERT_NE(Open("4, 4, 4, 0, 4, 0"), nullptr);
    // The rows follow one another, and a refused key keeps the material of the row above. Key 4 is
    // refused because the fourth limit is 0; J and 7 are refused because the sixth is.
    const struct {
        const char* key;
        int material;
    } rows[] = {{"KC_2", 1}, {"KC_4", 1}, {"KC_3", 2}, {"KC_J", 2}, {"KC_7", 2}, {"KC_5", 4}, {"KC_1", 0}};
    for (const auto& row : rows)
    {
        Press(row.key);
        EXPECT_EQ(editor->GetMaterial(), row.material) << row.key;
        auto* list = dynamic_cast<Qov::UI::Group*>(Control("LinkType"));
        ASSERT_NE(list, nullptr);
        // The list's own selection must agree with the editor's, also after a key that was
        // refused.
        EXPECT_EQ(list->IndexOfItem(list->GetCurrentItem()), row.material) << row.key;
    }
}

TEST_F(BridgeEditorFixture, EscClosesThePopupThenEndsTheToolThenTheSelectionThenAsksToLeave)
{
    ASSERT_NE(Open(), nullptr);
    // Sets up a drag under an open list, so that the first Esc has two things it could end and
    // must take only the list.
    Click(-10, 0);
    ASSERT_TRUE(editor->ToggleMaterialPopup());
    EXPECT_TRUE(editor->IsMaterialPopupOpen());
    EXPECT_FALSE(Shown(Control("sTitleMaterial")));
    Press("KC_Esc");
    EXPECT_FALSE(editor->IsMaterialPopupOpen());
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kDrag);
    Press("KC_Esc");
    EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kLink);
    editor->SelectBox(Vector3(-12, 0, -1), Vector3(0, 0, 6));
    Press("KC_Esc");
    EXPECT_FALSE(editor->HasSelection());
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
    // Nothing is left to close, so this Esc asks before leaving. No bay was built, and the
    // question still comes.
    Press("KC_Esc");
    EXPECT_EQ(app->GetCurrentId(), kMessageScreen);
}

// The list's rows are sprites drawn above every page: a page opened over the editor closes the list, or its rows
// would stand over that page. A click on the row of the material already chosen closes it as a new choice does.
TEST_F(BridgeEditorFixture, TheMaterialListClosesWhenAPageOpensOverItOrAnyRowIsClicked)
{
    // The rows act when the button is released over them, while the Details button acts on the
    // click; hence two helpers.
    auto release = [](Region* region) {
        Qov::UI::FocusChain chain;
        chain.entries[1] = region;
        region->OnLeftUp(chain, 1, true);
    };
    auto click = [](Region* region) {
        Qov::UI::FocusChain chain;
        chain.entries[1] = region;
        region->OnLeftClick(chain, 1);
    };
    // The limits used below offer iron and steel, so the release on the second row is a real
    // change of material and the one on the first is not.
    const struct {
        const char* action;
        int32_t page;  // the page it opens over the editor, or the editor
        int material;  // chosen afterwards (iron was chosen before)
    } rows[] = {
        {"help", kHelpScreen, 0},         {"details", kDetailsScreen, 0}, {"save as", kFilesScreen, 0},
        {"chosen row", kEditorScreen, 0}, {"other row", kEditorScreen, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.action);
        ASSERT_NE(Open("4, 4, 4, 0, 4, 0"), nullptr);
        ASSERT_EQ(editor->GetMaterial(), 0);
        auto* list = dynamic_cast<Qov::UI::Group*>(Control("LinkType"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(editor->ToggleMaterialPopup());
        ASSERT_TRUE(editor->IsMaterialPopupOpen());
        const std::string action = row.action;
        if (action == "help")
            Press("KC_F1");
        else if (action == "details")
            click(Control("btnDetails"));
        else if (action == "save as")
            Press("KC_F9");
        else
            release(list->FindItem(action == "chosen row" ? 0 : 1));
        EXPECT_EQ(app->GetCurrentId(), row.page);
        EXPECT_FALSE(editor->IsMaterialPopupOpen());
        EXPECT_TRUE(Shown(Control("sTitleMaterial"))) << "the title under the closed list";
        for (int i = 0; i < BridgeEditorScreen::kToolCount; ++i)
        {
            // The rows' drawing is checked through their sprites, because hiding the window alone
            // would not prove that they are gone.
            auto* item = dynamic_cast<SpriteUIItem*>(list->FindItem(i));
            ASSERT_NE(item, nullptr);
            EXPECT_FALSE(item->IsControlShown()) << "row " << i << " still drawn";
        }
        EXPECT_EQ(editor->GetMaterial(), row.material);
        if (row.page != kEditorScreen)
        {
            // Back in the editor the list stays closed until the player opens it.
            ASSERT_TRUE(app->SwitchScreen(kEditorScreen, false, true));
            EXPECT_FALSE(editor->IsMaterialPopupOpen());
        }
        ASSERT_TRUE(app->SwitchScreen(kMainMenuScreen, false, true));
    }
}

// The open list at two display sizes: every row stands whole on the display, inside the list's window and above
// its header, which is drawn over anything under it. At rest its names stand near their full size; the name of a
// material the level does not offer is dimmer than an offered one, yet bright enough to read.
TEST_F(BridgeEditorFixture, TheMaterialListShowsEveryRowWholeAboveItsHeaderWithReadableNames)
{
    for (const char* options : {"", "-Width=1280 -Height=1024"})
    {
        SCOPED_TRACE(options);
        // SetUp has already started an app, and the display size is only read from the options at
        // a start. The first one is therefore shut down and a new one started.
        TearDown();
        Start(options);
        ASSERT_NE(Open("4, 4, 0, 0, 0, 0"), nullptr);
        ASSERT_TRUE(editor->ToggleMaterialPopup());
        int32_t width = 0, height = 0;
        app->GetDisplaySize(width, height);
        Region* header = Control("PopupHeader");
        Region* window = Control("PopupActive");
        auto* list = dynamic_cast<Qov::UI::Group*>(Control("LinkType"));
        ASSERT_TRUE(header && window && list);
        const Qov::Point headerAt = header->GetScreenPosition(), windowAt = window->GetScreenPosition();
        // Keeps the brightest of the offered names and the dimmest of the unavailable ones. The
        // start values lie at the opposite ends, so the first row of each sort replaces them.
        float offered = 0.0f, unavailable = 1.0f;
        for (int i = 0; i < BridgeEditorScreen::kToolCount; ++i)
        {
            SCOPED_TRACE("row " + std::to_string(i));
            Region* row = list->FindItem(i);
            ASSERT_NE(row, nullptr);
            const Qov::Point at = row->GetScreenPosition();
            EXPECT_GE(at.y, 0);
            EXPECT_GE(at.x, 0);
            EXPECT_LE(at.x + row->GetWidth(), width);
            EXPECT_GE(at.y, windowAt.y);
            EXPECT_LE(at.y + row->GetHeight(), windowAt.y + window->GetHeight());
            EXPECT_LE(at.y + row->GetHeight(), headerAt.y) << "under the header at " << headerAt.y;
            auto* item = dynamic_cast<SpriteUIItem*>(row);
            ASSERT_NE(item, nullptr);
            // Two and a half seconds in all, to let the row's animation come to rest before its
            // size and colour are read.
            for (int step = 0; step < 10; ++step)
                item->Update(0.25f);
            if (i == editor->GetMaterial())
                continue; // lit as the choice
            Qov::SpriteInstance* name = item->GetSprite(SpriteUIItem::kForeground);
            ASSERT_NE(name, nullptr);
            const Qov::SpriteParameters& p = name->Parameters();
            EXPECT_GE(p.scale, 0.75f) << "the name shrunk to " << p.scale;
            EXPECT_GE(p.colour.a, 0.75f);
            EXPECT_GE(p.colour.r, 0.5f) << "a name too dark to read";
            if (Disabled(row))
                unavailable = std::min(unavailable, p.colour.r);
            else
                offered = std::max(offered, p.colour.r);
        }
        EXPECT_LT(unavailable, offered) << "an unavailable material reads as one on offer";
    }
}

TEST_F(BridgeEditorFixture, TheCostDisplayCountsTheDesignAndTheDragAndBlinksWhenOverTheLimits)
{
    ASSERT_NE(Open("4, 4, 4, 4, 4, 4"), nullptr);
    Bay(0, 0); // two iron chords of 10 with a deck: 2 x 10 x 80 x 3
    EXPECT_EQ(TextOf(Control("Cost")), "4800");
    EXPECT_EQ(TextOf(Control("lblIron")), "2/4");
    EXPECT_EQ(TextOf(Control("lblCurrent")), "2/4");
    EXPECT_FALSE(Shown(Control("CostInc")));
    Click(0, 0);
    // A second bay like the first is being dragged, so the added cost equals the cost already
    // shown.
    Move(10, 0);
    EXPECT_EQ(TextOf(Control("CostInc")), "+4800");
    EXPECT_TRUE(Shown(Control("CostInc")));
    EXPECT_FALSE(Disabled(Control("CostInc")));

    // Both limits now lie below what is built: 4800 with the drag's 4800 is over 6000, and two
    // chords are over 1. Activate and UpdateCostDisplay make the editor work out its display from
    // the new numbers.
    LevelOf()->Budget = 6000;
    LevelOf()->MaxMaterials[0] = 1;
    editor->Activate();
    editor->UpdateCostDisplay();
    EXPECT_TRUE(editor->IsOverMaterialLimit());
    EXPECT_TRUE(Disabled(Control("lblCurrent")));
    // Icon 2 is the one drawn while the control is disabled. Blinking swaps its name between the
    // red and the plain picture; the disabled flag itself does not change.
    auto disabledIcon = [this](const char* name) {
        auto* box = dynamic_cast<Qov::UI::EditBox*>(Control(name));
        return box && !box->GetIcon(2).name.IsNull() ? std::string(box->GetIcon(2).name.Text()) : "";
    };
    // The timer reads 0.3, then 0.7, then 1.1. The label is red in the first reading and plain in
    // the second; the third passes one second, so the timer returns to 0, dropping the remainder,
    // and the label is red again.
    editor->Update(0.3f);
    EXPECT_NE(disabledIcon("lblCurrent").find("StaticSR,disabled"), std::string::npos);
    editor->Update(0.4f);
    EXPECT_EQ(disabledIcon("lblCurrent").find(",disabled"), std::string::npos) << disabledIcon("lblCurrent");
    editor->Update(0.4f); // past a second the timer starts again
    EXPECT_FLOAT_EQ(editor->GetBlinkTimer(), 0.0f);
    EXPECT_NE(disabledIcon("lblCurrent").find("StaticSR,disabled"), std::string::npos);
}

TEST_F(BridgeEditorFixture, TheExitFlowSavesAsTheLevelsPlaceAsks)
{
    ASSERT_NE(Open(), nullptr);
    // Unchanged since its load: the editor leaves without a question.
    ASSERT_TRUE(editor->Exit());
    EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
    // Leaving through Exit also empties the history, the entry snapshot included.
    EXPECT_EQ(editor->GetUndoCount(), 0u);

    ASSERT_NE(Open(), nullptr);
    Bay(-5, 5);
    ASSERT_TRUE(editor->Exit());
    ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
    auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(TextOf(message->FindControl("Message")), "Save bridge?");
    EXPECT_TRUE(Shown(message->FindControl("Cancel")));
    ASSERT_TRUE(message->AnswerYes());
    EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
    // The bridge goes to the player's profile, under the pack's and the level's names, and not
    // back into the Levels folder.
    const fs::path saved = root / "Profiles" / "Default" / "Fixture" / "Small.level";
    EXPECT_TRUE(fs::is_regular_file(saved)) << saved;
}

TEST_F(BridgeEditorFixture, AFailedSaveKeepsThePlayerAndTheDesignInTheEditor)
{
    ASSERT_NE(Open(), nullptr);
    // A folder where the file should go: no save can replace it, whoever runs the check.
    const fs::path saved = root / "Profiles" / "Default" / "Fixture" / "Small.level";
    fs::create_directories(saved);
    Bay(-5, 5);
    const uint64_t snapshots = editor->GetUndoCount();
    ASSERT_TRUE(editor->Exit());
    auto* message = dynamic_cast<MessageScreen*>(app->GetCurrentScreen());
    ASSERT_NE(message, nullptr);
    // The failed save changes the text on the same message page, so the pointer taken above is
    // still the right one. With the No button hidden, the next answer only acknowledges the
    // failure.
    message->AnswerYes();
    ASSERT_EQ(app->GetCurrentId(), kMessageScreen);
    EXPECT_EQ(TextOf(message->FindControl("Message")), "The bridge could not be saved.");
    EXPECT_FALSE(Shown(message->FindControl("No")));
    message->AnswerYes();
    EXPECT_EQ(app->GetCurrentId(), kEditorScreen);
    EXPECT_EQ(LevelOf()->links.Count(), 5);
    // At least as many as before: a failed save must not cost the player the history.
    EXPECT_GE(editor->GetUndoCount(), snapshots);
}

TEST_F(BridgeEditorFixture, EdgeScrollingLeavesTheControlBarsAlone)
{
    ASSERT_NE(Open(), nullptr);
    // On a display of 1024 by 768 the bottom edge scrolls from x = 181 to 843, between the bars at
    // the two corners; 844 is 1024 - 180. Sideways scrolling is allowed down to y = 732. The rows
    // sit on both sides of these limits.
    const struct {
        int x, y;
        bool bottom, right, left;
    } rows[] = {
        {500, 767, true, false, false}, {180, 767, false, false, false}, {844, 767, false, false, false},
        {843, 700, true, true, true},   {181, 732, true, true, true},    {0, 733, false, false, false},
    };
    for (const auto& row : rows)
    {
        // All four go in as true: the editor only takes permissions away, and none of these rows
        // takes away the top.
        bool top = true, bottom = true, right = true, left = true;
        editor->EdgeScrollPermission(Qov::Point{row.x, row.y}, top, bottom, right, left);
        EXPECT_TRUE(top);
        EXPECT_EQ(bottom, row.bottom) << row.x << "," << row.y;
        EXPECT_EQ(right, row.right) << row.x << "," << row.y;
        EXPECT_EQ(left, row.left) << row.x << "," << row.y;
    }
}

TEST_F(BridgeEditorFixture, TheLayoutLeavesTheViewAboveTheBarsAndPlacesTheControls)
{
    ASSERT_NE(Open(), nullptr);
    int32_t x = -1, y = -1, w = 0, h = 0;
    ASSERT_TRUE(app->GetViewportRect(x, y, w, h));
    // The view keeps the full width and gives up 87 rows at the bottom, which leaves 681.
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({0, 0, 1024, 768 - 87}));
    EXPECT_EQ(Control("Simulate")->GetX(), 1024 - 180);
    EXPECT_EQ(Control("Panel")->GetY(), 768 - 162);
    EXPECT_EQ(Control("CostFrame")->GetWidth(), 1024 - 370);
    EXPECT_FALSE(Shown(Control("wNote")));
    EXPECT_FALSE(Shown(Control("PopupActive")));
    editor->ShowTutorialText(true, Qov::PooledString("Click the anchor."));
    EXPECT_TRUE(Shown(Control("wText")));
    EXPECT_EQ(TextOf(Control("Text")), "Click the anchor.");
    // An empty text hides the window even though the call asks for it to be shown.
    editor->ShowTutorialText(true, Qov::PooledString(""));
    EXPECT_FALSE(Shown(Control("wText")));
}

// Overrides SetUp, so the app starts once with the wide display instead of starting at the usual
// size and then again.
class BridgeEditorWideFixture : public BridgeEditorFixture {
protected:
    void SetUp() override { Start("-Width=1280 -Height=1024"); }
};

TEST_F(BridgeEditorWideFixture, AWiderDisplayLeavesThirtyTwoPixelsForTheBars)
{
    ASSERT_NE(Open(), nullptr);
    int32_t x = -1, y = -1, w = 0, h = 0;
    ASSERT_TRUE(app->GetViewportRect(x, y, w, h));
    // The bars take 32 rows here instead of 87, so the view is 992 high.
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({0, 0, 1280, 1024 - 32}));
    EXPECT_EQ(Control("Simulate")->GetX(), 1280 - 180);
}

TEST_F(BridgeEditorFixture, LinkTypeSelectionWithoutAnItemChoosesNothing)
{
    ASSERT_NE(Open(), nullptr);
    // Moves away from the material the editor opens with, so a handler that fell back to 0 would
    // be noticed.
    ASSERT_TRUE(editor->ChooseMaterialByKey(1));
    auto* list = dynamic_cast<Qov::UI::Group*>(Control("LinkType"));
    ASSERT_NE(list, nullptr);
    // The list's selection handler with no item selected.
    list->Select(nullptr, false);
    EXPECT_EQ(list->GetCurrentItem(), nullptr);
    EXPECT_EQ(editor->GetMaterial(), 1);
    // -1 and 7 lie just outside the valid range of 0 to 6.
    EXPECT_FALSE(editor->SelectMaterial(-1));
    EXPECT_FALSE(editor->SelectMaterial(7));
    EXPECT_EQ(editor->GetMaterial(), 1);
}

TEST_F(BridgeEditorFixture, TheCameraGoesHomeUnlessThePlayerComesBackFromAPageOverTheEditor)
{
    ASSERT_NE(Open(), nullptr);
    const struct {
        int32_t previous;
        bool home;
    } rows[] = {{kMainMenuScreen, true}, {kLevelScreen, true},   {kLoadingScreen, true}, {kSimulateScreen, false},
                {kFilesScreen, false},   {kMessageScreen, false}, {kDetailsScreen, false}, {kHelpScreen, false}};
    for (const auto& row : rows)
    {
        // Moves the camera somewhere else and lets an update of no duration clear its dirty flag.
        // A dirty camera after Activated can then only come from that call.
        app->SetCameraNow(Vector3(300, -300, 200), Vector3(0, 0, 0));
        app->UpdateCamera(0.0f);
        ASSERT_FALSE(app->IsCameraDirty());
        editor->Activated(row.previous);
        EXPECT_EQ(app->IsCameraDirty(), row.home) << row.previous;
        EXPECT_TRUE(app->IsUserCameraControlOn());
    }
}

// The file browser of Save as shows the level's flight behind it; once the player is back in the editor, saved
// or not, the view is the one the player had moved to, not the level's opening view.
TEST_F(BridgeEditorFixture, SaveAsLeavesTheViewWhereThePlayerHadIt)
{
    ASSERT_NE(Open(), nullptr);
    // The window is told that it is active before the camera is moved; the ASSERT below makes sure
    // that the player's control is available at all.
    stage->core->hostWindow->SendMessage(Qov::Platform::kMsgActivateApp, 1, 0);
    ASSERT_TRUE(app->IsCameraControlAvailable());
    const CameraRig opening = app->GetCameraRig();
    app->Pan(Vector3(6, 0, 4));
    app->Rotate(0.3f, 0.1f);
    app->Zoom(-15.0f);
    const Vector3 focus = app->GetCameraRig().focus, position = app->GetCameraRig().position;
    // Without a real distance from the opening view, a reset to that view would go unnoticed.
    ASSERT_GT((position - opening.position).Length(), 5.0f);
    // Both ways start from the same view and are compared with it, so drift from the first would
    // also show in the second.
    for (const char* way : {"cancel", "save"})
    {
        SCOPED_TRACE(way);
        ASSERT_TRUE(Press("KC_F9"));
        ASSERT_EQ(app->GetCurrentId(), kFilesScreen);
        EXPECT_TRUE(app->IsMenuFlyThroughOn());
        if (way == std::string("save"))
        {
            auto* files = dynamic_cast<FilesScreen*>(app->GetCurrentScreen());
            ASSERT_NE(files, nullptr);
            auto* name = dynamic_cast<Qov::UI::EditBox*>(files->FindControl("FileName"));
            ASSERT_NE(name, nullptr);
            name->SetTextValue(Qov::PooledString("Mine"));
            ASSERT_TRUE(files->LoadOrSave());
        }
        else
            ASSERT_TRUE(app->Back(kEditorScreen));
        ASSERT_EQ(app->GetCurrentId(), kEditorScreen);
        // No time passes, so the camera takes up its position without moving on.
        app->UpdateCamera(0.0f);
        EXPECT_LT((app->GetCameraRig().focus - focus).Length(), 1e-4f);
        EXPECT_LT((app->GetCameraRig().position - position).Length(), 1e-4f);
        EXPECT_LT((app->GetCamera()->GetPosition() - position).Length(), 1e-3f);
    }
    int saved = 0;
    // Searched through the whole profile, so the check does not depend on the folder the browser
    // saved into. Cancelling must have written nothing, hence exactly one file.
    for (const auto& entry : fs::recursive_directory_iterator(root / "Profiles" / "Default"))
        saved += entry.path().filename() == "Mine.level";
    EXPECT_EQ(saved, 1);
}

TEST_F(BridgeEditorFixture, TheDetailsOpenOnceForABridgeThePlayerSavedAndScored)
{
    // Gives a simple page for the details, since only the fact that they open matters here. The
    // editor's case is repeated because this function replaces the fixture's, and Open needs the
    // recording editor for its cast.
    app->makeScreen = [](int32_t id) -> Screen* {
        if (id == kEditorScreen)
            return new TestEditor();
        return id == kDetailsScreen ? new StandInScreen(id, "Message") : nullptr;
    };
    ASSERT_NE(Open(), nullptr);
    Bay(-5, 5);
    LevelOf()->Score = 4200;
    ASSERT_TRUE(LevelOf()->Save(nullptr, nullptr)) << LevelOf()->GetLastError();
    // As the picker's load arrives: the picker below the editor, the loading page before it.
    ASSERT_TRUE(app->SwitchScreen(kLevelScreen, false, true));
    ASSERT_TRUE(app->SwitchScreen(kEditorScreen, true, true));
    // The details open only when the player arrives from the loading page, outside the lessons,
    // with a score above zero. Each of the last three rows breaks one of these conditions and
    // keeps the other two.
    const struct {
        const char* pack;
        int32_t previous;
        int32_t score;
        bool opens;
    } rows[] = {{"Fixture", kLoadingScreen, 4200, true},
                {"Fixture", kMainMenuScreen, 4200, false},
                {"Tutorial", kLoadingScreen, 4200, false},
                {"Fixture", kLoadingScreen, 0, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.pack) + " " + std::to_string(row.previous) + " " + std::to_string(row.score));
        app->SetCurrentPack(row.pack);
        LevelOf()->Score = row.score;
        // Saved again in each row, so that the score just set is also the one stored with the
        // bridge.
        ASSERT_TRUE(LevelOf()->Save(nullptr, nullptr));
        editor->Activated(row.previous);
        editor->Update(0.02f);
        EXPECT_EQ(app->GetCurrentId(), row.opens ? kDetailsScreen : kEditorScreen);
        if (app->GetCurrentId() == kDetailsScreen)
        {
            // Goes back and runs one more frame: the request must have been used up by the first
            // opening.
            ASSERT_TRUE(app->Back(kNoScreen));
            editor->Update(0.02f);
            EXPECT_EQ(app->GetCurrentId(), kEditorScreen) << "only once";
        }
    }
}

TEST_F(BridgeEditorFixture, ACableSampleUnderTheGroundIsLeftOut)
{
    ASSERT_NE(Open(), nullptr);
    // The ends lie at -20 and 20 with the control point at x = 0, so the middle sample falls at u
    // = 0.5 and half the control's height: 5 for the first row, -15 for the second.
    const struct {
        float controlZ;
        bool middle;
    } rows[] = {{10.0f, true}, {-30.0f, false}}; // the sample at x 0 hangs 15 deep, below the creek's bed
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.controlZ);
        editor->Undo();
        ASSERT_TRUE(editor->ChooseMaterialByKey(BridgeEditorScreen::kSuspensionCable));
        Click(-20, 0);
        Click(20, 0);
        ASSERT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kCurve);
        Move(0, row.controlZ);
        Hit(0, row.controlZ, Qov::UI::kMouseClick, 0);
        ASSERT_GT(LevelOf()->links.Count(), 0);
        bool middle = false;
        // The samples at -10 and 10 coincide with anchors, so x = 0 is the one place where a free
        // cable point can be expected.
        for (TrxObject* point : LevelOf()->points)
            middle |= point->GetPosition().x == 0.0f && static_cast<TrxPoint*>(point)->GetKind() == TrxPoint::kCable;
        EXPECT_EQ(middle, row.middle);
    }
}

TEST_F(BridgeEditorFixture, TheAddedCostBlinksWhileOverTheBudget)
{
    ASSERT_NE(Open(), nullptr);
    Bay(0, 0);
    // Lowered only after the first bay is built. That bay's 4800 fits in 6000, and the drag's
    // further 4800 makes 9600.
    LevelOf()->Budget = 6000;
    Click(0, 0);
    Move(10, 0); // another 4800
    EXPECT_TRUE(editor->IsOverBudget());
    EXPECT_TRUE(Shown(Control("CostInc")));
    EXPECT_TRUE(Disabled(Control("CostInc")));
    auto* costInc = dynamic_cast<Qov::UI::EditBox*>(Control("CostInc"));
    ASSERT_NE(costInc, nullptr);
    auto icon = [costInc] { return std::string(costInc->GetIcon(2).name.IsNull() ? "" : costInc->GetIcon(2).name.Text()); };
    // The blink timer reads 0.3, 0.7 and then passes one second, which gives red, plain and red.
    const float steps[] = {0.3f, 0.4f, 0.4f};
    const bool disabledLook[] = {true, false, true};
    for (int i = 0; i < 3; ++i)
    {
        editor->Update(steps[i]);
        EXPECT_EQ(icon().find("StaticL,disabled") != std::string::npos, disabledLook[i]) << i << " " << icon();
    }
    LevelOf()->Budget = 100000;
    // With the new budget both the flag and the red look must go, without the pointer moving.
    editor->UpdateCostDisplay();
    EXPECT_FALSE(editor->IsOverBudget());
    EXPECT_FALSE(Disabled(Control("CostInc")));
}


// A paste that takes a material over its limit is told as a bay over it is: that material's counter shows red,
// blinking with the current material's label, and a click sounds the refusal and places nothing. Whichever material
// is current: the pasted one need not be.
TEST_F(BridgeEditorFixture, APasteOverAMaterialsLimitShowsItsCounterRedAndAClickIsRefused)
{
    // The second column tells whether the label of the current material turns red. It does only
    // when that material is steel, the one that is over its limit.
    const struct {
        int current;
        bool currentRed;
    } rows[] = {{0, false}, {1, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.current);
        // Steel's limit is 8: enough for the bay of five, not for the bay and its copy, which make
        // 10.
        ASSERT_NE(Open("10, 8, 10, 10, 10, 10"), nullptr);
        ASSERT_TRUE(editor->ChooseMaterialByKey(1));
        Bay(-5, 5); // five steel members
        ASSERT_TRUE(editor->ChooseMaterialByKey(row.current));
        editor->SelectBox(Vector3(-12, 0, -1), Vector3(-3, 0, 6));
        ASSERT_TRUE(editor->Copy());
        ASSERT_TRUE(editor->Paste());
        Move(2.4f, 2.4f);
        // The placement itself is valid. The material limit is judged separately, so the refusal
        // below comes from that alone.
        ASSERT_TRUE(editor->IsPlacementValid());
        EXPECT_EQ(TextOf(Control("lblSteel")), "10/8");
        EXPECT_TRUE(Disabled(Control("lblSteel")));
        EXPECT_FALSE(Disabled(Control("lblIron")));
        EXPECT_EQ(Disabled(Control("lblCurrent")), row.currentRed);
        auto* steel = dynamic_cast<Qov::UI::EditBox*>(Control("lblSteel"));
        ASSERT_NE(steel, nullptr);
        auto redLook = [steel] {
            const Qov::PooledString& name = steel->GetIcon(2).name;
            return !name.IsNull() && std::string(name.Text()).find(",disabled") != std::string::npos;
        };
        const float steps[] = {0.3f, 0.4f, 0.4f};
        const bool red[] = {true, false, true};
        for (int i = 0; i < 3; ++i)
        {
            editor->Update(steps[i]);
            EXPECT_EQ(redLook(), red[i]) << "after step " << i;
        }

        // The bay built earlier may have been heard, and only the sound of the refused click is
        // wanted.
        editor->sounds.clear();
        Hit(2.4f, 2.4f, Qov::UI::kMouseClick, 0);
        EXPECT_EQ(editor->sounds, std::vector<std::string>{"NoBudget.sound"});
        EXPECT_EQ(LevelOf()->links.Count(), 5);
        // The refusal does not end the paste, which is why Esc is needed to get rid of the copy.
        EXPECT_EQ(editor->GetTool(), BridgeEditorScreen::Tool::kPaste);

        ASSERT_TRUE(Press("KC_Esc"));
        // Once the copy is gone the counter drops back to the five committed members and is no
        // longer red.
        EXPECT_EQ(TextOf(Control("lblSteel")), "5/8");
        EXPECT_FALSE(Disabled(Control("lblSteel")));
        ASSERT_TRUE(app->SwitchScreen(kMainMenuScreen, false, true));
    }
}
