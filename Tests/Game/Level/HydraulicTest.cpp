// Hydraulics: the set of three pieces and its two layouts, the pieces' sounds, the design and hint
// hydraulics, and the load test's mirror following the solver as phases pull the hydraulic in and out.
#include "Game/Level/Level.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Objects/TrxHintParts.h"
#include "Game/Objects/TrxHydraulic.h"
#include "Game/Objects/TrxHydraulicPart.h"
#include "Game/Objects/TrxHydraulicSet.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Objects/TrxSimHydrolic.h"
#include "Game/Sim/Sim.h"
#include "LevelTestSupport.h"
#include "TestMeshes.h"

#include <cmath>
#include <string>

namespace Trellan::Test {
namespace {

using Qov::Vector3;

// The "cylinder" set, with three pieces that have a mesh, is the valid one. cylinder2, cylinder4
// and cylinderbare each break one condition, and "loose" wraps the four-piece set. The cost of 400
// and the length limit of 12 in "hydraulics" are relied on by the design test's numbers.
const char* const kHydraulicDefinitions = "version 1.0\n"
                                 "Type(point) { RTType = point; }\n"
                                 "Type(piece) { RTType = hydraulicpart; Mesh = \"piece.3\"; }\n"
                                 "Type(meshless) { RTType = hydraulicpart; }\n"
                                 "Type(cylinder) { RTType = hydraulicset; Node(piece) {} Node(piece) {} Node(piece) {} }\n"
                                 "Type(cylinder2) { RTType = hydraulicset; Node(piece) {} Node(piece) {} }\n"
                                 "Type(cylinder4) { RTType = hydraulicset; Node(piece) {} Node(piece) {} Node(piece) {} Node(piece) {} }\n"
                                 "Type(cylinderbare) { RTType = hydraulicset; Node(meshless) {} Node(meshless) {} Node(meshless) {} }\n"
                                 "Type(hydraulics) { RTType = hydraulic; SimType = 7; Link { Normal { Cost = 400.0; MaxLength = 12.0; } } Node(cylinder) {} }\n"
                                 "Type(loose) { RTType = hydraulic; SimType = 7; Node(cylinder4) {} }\n"
                                 "Type(hint) { RTType = thydraulic; Node(cylinder) {} }\n"
                                 "Type(hintbare) { RTType = thydraulic; }\n"
                                 "Type(simhydraulics) { RTType = simhydrolic; SimType = 107; Node(cylinder) {} }\n";

class Hydraulics : public ::testing::Test {
protected:
    void SetUp() override { LoadDefinitions(kHydraulicDefinitions); }
    void TearDown() override { GetObjectPrototypeRegistry().Unload(); }

    // The result is null both when the registry refuses the name and when the object is not a T,
    // so tests assert on it before use. The caller ends its use of the object with Release().
    template <class T>
    static T* Create(const char* name)
    {
        return dynamic_cast<T*>(GetObjectPrototypeRegistry().CreateObject(name));
    }

    // As a member it is constructed before SetUp() and destroyed after TearDown(), so it spans the
    // loading and unloading of the definitions.
    TestMeshes meshes;
};

float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A piece's far end: where its x axis, stretched to the mesh's length, reaches.
Vector3 FarEnd(const TrxHydraulicPart* part)
{
    // Entries (0,0), (1,0) and (2,0) form the piece's x axis. A piece at x = 3 with axis (-1, 0,
    // 0) and a stretched length of 3 reaches back to x = 0, which is how the layouts below run:
    // each piece points towards the first end.
    const Qov::Matrix3& r = part->GetOrientation();
    const float l = part->GetMesh().GetStretchedLength();
    return part->GetPosition() + Vector3(r.At(0, 0), r.At(1, 0), r.At(2, 0)) * l;
}

// The bound is on the distance between the two points, not on each coordinate, and a distance of
// exactly 0.05 fails.
void ExpectWithin5cm(const Vector3& got, const Vector3& want, const char* what)
{
    EXPECT_LT(Length(got - want), 0.05f) << what << ": (" << got.x << ", " << got.y << ", " << got.z << ") for ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}

// Each refused name lacks one thing: two or four pieces instead of three, pieces without a mesh, a
// piece defined without one, a hydraulic around a refused set, and a hint with no set at all.
TEST_F(Hydraulics, DefinitionsNeedASetOfExactlyThreePiecesWithMeshes)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    for (const char* refused : {"cylinder2", "cylinder4", "cylinderbare", "meshless", "loose", "hintbare"})
        EXPECT_EQ(registry.CreateObject(refused), nullptr) << refused;
    // A copy finds its own set, made for it from the definition's children.
    TrxHydraulic* prototypeUser = Create<TrxHydraulic>("hydraulics");
    // A second object from the same definition shows whether the set is shared. Two hydraulics on
    // one set would drag the same three pieces between them.
    TrxHydraulic* second = Create<TrxHydraulic>("hydraulics");
    ASSERT_NE(prototypeUser, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->GetSet(), nullptr);
    EXPECT_NE(second->GetSet(), prototypeUser->GetSet());
    EXPECT_EQ(second->GetSet()->GetParent(), second);
    // Nothing has placed the pieces yet, so their length is still the one the mesh brought, and an
    // exact comparison holds.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(second->GetSet()->GetPart(i)->GetLength(), 3.0f) << "the mesh's own length";
    prototypeUser->Release();
    second->Release();
    {
        // Without the mesh system every hydraulic is refused.
        StretchMesh::SetLoader(nullptr);
        // The definitions are loaded again once the loader is gone, because the ones used above
        // were loaded while it was still set.
        LoadDefinitions(kHydraulicDefinitions);
        EXPECT_EQ(registry.CreateObject("hydraulics"), nullptr);
        // The loader is set on the class, not on an object, so a null left here would outlast this
        // block.
        StretchMesh::SetLoader(&LoadTestMesh);
    }
}

// With placed false the distance is shared out and becomes the pieces' length: 6 / 3 = 2. With
// placed true the length stays 3 and the pieces slide over each other. The distances pick one
// branch each: 2 < 3, then 5.5 < 3 + 4, 7.5 < 3 + 3 + 2, 8.5 up to the total of 9, and 9.5 beyond
// it.
TEST_F(Hydraulics, SetLaysItsPiecesOutEvenlyOrAsATelescope)
{
    // Pieces of 3 each (total 9), from a = origin along x to b = (dist, 0, 0).
    const struct {
        const char* what;
        // Passed on as the third argument of Place(), where it chooses between dividing the
        // distance anew and keeping the lengths.
        bool placed;
        float dist;
        Vector3 from[3], to[3];  // each piece placed from .. to
        // This is GetLength(), which can differ from the drawn length that FarEnd() uses. At
        // distance 2 the pieces are drawn 2 long and still report 3.
        float lengthAfter;
    } cases[] = {
        {"first layout splits the distance", false, 9.0f, {{3, 0, 0}, {6, 0, 0}, {9, 0, 0}}, {{0, 0, 0}, {3, 0, 0}, {6, 0, 0}}, 3.0f},
        {"design layout re-divides", false, 6.0f, {{2, 0, 0}, {4, 0, 0}, {6, 0, 0}}, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, 2.0f},
        {"placed beyond the total: even, lengths kept", true, 9.5f, {{9.5f / 3, 0, 0}, {19.0f / 3, 0, 0}, {9.5f, 0, 0}}, {{0, 0, 0}, {9.5f / 3, 0, 0}, {19.0f / 3, 0, 0}}, 3.0f},
        {"shorter than piece 0", true, 2.0f, {{2, 0, 0}, {2, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 3.0f},
        {"below piece 0 + 4", true, 5.5f, {{3, 0, 0}, {4.25f, 0, 0}, {5.5f, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 3.0f},
        {"below pieces 0 and 1 + 2", true, 7.5f, {{3, 0, 0}, {5.5f, 0, 0}, {7.5f, 0, 0}}, {{0, 0, 0}, {2.5f, 0, 0}, {4.5f, 0, 0}}, 3.0f},
        {"drawn out", true, 8.5f, {{3, 0, 0}, {6, 0, 0}, {8.5f, 0, 0}}, {{0, 0, 0}, {3, 0, 0}, {5.5f, 0, 0}}, 3.0f},
    };
    // Two rows traced: at 5.5, piece 1 starts midway between piece 0 and the end, (3 + 5.5) / 2 =
    // 4.25, and is drawn back to 0. At 7.5, piece 1 starts 2 before the end, at 5.5, and with its
    // length of 3 reaches 2.5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new set for each row, since an earlier Place() with placed false changes the lengths
        // that a later row starts from.
        TrxHydraulicSet* set = Create<TrxHydraulicSet>("cylinder");
        ASSERT_NE(set, nullptr);
        set->Place(Vector3(0, 0, 0), Vector3(c.dist, 0, 0), c.placed);
        for (int i = 0; i < 3; ++i)
        {
            const TrxHydraulicPart* part = set->GetPart(i);
            ExpectWithin5cm(part->GetPosition(), c.from[i], "start");
            ExpectWithin5cm(FarEnd(part), c.to[i], "end");
            EXPECT_NEAR(part->GetLength(), c.lengthAfter, 1e-5f) << "piece " << i;
        }
        set->Release();
    }
}

// Records the event sounds a piece switches.
class RecordingPart : public TrxHydraulicPart {
public:
    void SwitchEventSounds(const char* event, SoundSwitch how) override
    {
        // Indexed by the value of the SoundSwitch, so the order of these names has to follow the
        // enum's.
        static const char* const kHow[] = {"fade", "stop", "delayed", "now"};
        log += std::string(log.empty() ? "" : " ") + event + ":" + kHow[how];
    }
    std::string log;
};

// The steps build on each other: one part goes through all six rows, and the row order is the
// history being tested. A pause before Start() or after Finish() must log nothing, and a pause in
// between silences the run sound while the part still counts as running.
TEST_F(Hydraulics, PiecesSoundTheirMotionAndPauseOnlyWhileRunning)
{
    // Made directly instead of through the registry, so it has no definition behind it. It still
    // goes away through Release().
    auto* part = new RecordingPart;
    const struct {
        void (*act)(RecordingPart&);
        const char* log;
        bool running;
    } steps[] = {
        {[](RecordingPart& p) { p.SetPaused(true); }, "", false},
        {[](RecordingPart& p) { p.Start(); }, "Run:fade Start:delayed Run:delayed", true},
        {[](RecordingPart& p) { p.SetPaused(true); }, "Run:stop", true},
        {[](RecordingPart& p) { p.SetPaused(false); }, "Run:now", true},
        {[](RecordingPart& p) { p.Finish(); }, "Run:fade Finish:delayed", false},
        {[](RecordingPart& p) { p.SetPaused(false); }, "", false},
    };
    for (const auto& s : steps)
    {
        // Cleared before each step so that the comparison sees the sounds of this call alone.
        part->log.clear();
        s.act(*part);
        EXPECT_EQ(part->log, s.log);
        EXPECT_EQ(part->IsRunning(), s.running) << s.log;
    }
    part->Release();
}

TEST_F(Hydraulics, DesignAndHintHydraulicsShowTheEvenLayout)
{
    // No host is passed: the sections are loaded from a parsed tree, with no level file involved.
    Level level(nullptr);
    const char* text = "version 1.0\n"
                       "Points { Node(point) { Point = Anchor; Position = 0.0, 0.0, 0.0; }\n"
                       "         Node(point) { Position = 0.0, 0.0, 9.0; } }\n"
                       "Links { Node(hydraulics) { Part1 = 1; Part2 = 2; ElementId = 4; } }\n";
    Qov::ConfigParser parser;
    ParseText(parser, text);
    ASSERT_TRUE(level.LoadSections(*parser.GetRoot(), false));
    auto* hydraulic = dynamic_cast<TrxHydraulic*>(level.links.At(0));
    ASSERT_NE(hydraulic, nullptr);
    // A link in every other way: cost, length limit, stock of the sixth material, file keys.
    EXPECT_EQ(hydraulic->GetCost(), 9.0f * 400.0f);
    EXPECT_FALSE(hydraulic->IsTooLong());
    int32_t counts[kMaterialCount] = {};
    level.CountLinksByMaterial(counts);
    EXPECT_EQ(counts[5], 1);
    Qov::ConfigParser written(Qov::AllocConfigNode());
    level.WriteTree(*written.GetRoot(), false);
    EXPECT_NE(written.FormatText().find("Node(hydraulics)"), std::string::npos) << written.FormatText();
    // It draws only through its set: the pieces stand a third of the way apart, and move with the points.
    EXPECT_EQ(hydraulic->GetStretchLength(), 0.0f);
    ExpectWithin5cm(hydraulic->GetSet()->GetPart(0)->GetPosition(), Vector3(0, 0, 3), "piece 0 when connected");
    // Piece 0 starts a third of the way up, at z = 3, and reaches back to the anchor.
    ExpectWithin5cm(FarEnd(hydraulic->GetSet()->GetPart(0)), Vector3(0, 0, 0), "piece 0 pointing straight down");
    // PointAt() counts from 1, as Part1 and Part2 do in the text, while links.At() counts from 0.
    level.PointAt(2)->SetPosition(Vector3(0, 0, 6));
    // Moving the point does not by itself lay the pieces out in this test; Update() is called
    // before they are checked. The new length of 6 gives 6 / 3 = 2 for each piece.
    hydraulic->Update(0.02f);
    ExpectWithin5cm(hydraulic->GetSet()->GetPart(2)->GetPosition(), Vector3(0, 0, 6), "piece 2 after the move");
    EXPECT_NEAR(hydraulic->GetSet()->GetPart(1)->GetLength(), 2.0f, 1e-5f);

    TrxTHydraulic* hint = Create<TrxTHydraulic>("hint");
    ASSERT_NE(hint, nullptr);
    // Checked before Load(), so the value comes from creating the hint and not from its node.
    EXPECT_EQ(hint->GetAlpha(), 0.44f);
    Qov::ConfigParser node;
    ParseText(node, "version 1.0\nPosition = 0.0, 0.0, 0.0;\nPosition = 12.0, 0.0, 0.0;\n");
    ASSERT_TRUE(hint->Load(*node.GetRoot()));
    // The two positions are 12 apart, so each piece is 4 long and piece 1 runs from x = 8 back to
    // x = 4.
    ExpectWithin5cm(FarEnd(hint->GetSet()->GetPart(1)), Vector3(4, 0, 0), "hint piece 1");
    EXPECT_NEAR(hint->GetSet()->GetPart(1)->GetLength(), 4.0f, 1e-5f);
    hint->Release();
}

// Targets are measured against the first placed length of 10: type 1 pulls in to 5 and type 2
// pushes out to 10. A length of 9.95 already counts as having reached 10, so the check has some
// tolerance. Type 3 moves nothing.
TEST_F(Hydraulics, MirrorStartsOnlyTowardATargetItHasNotReachedAndStopsWhenBroken)
{
    const struct {
        int phaseType;
        float length;  // when the phase starts; first placed at 10
        int motion;
    } cases[] = {
        {1, 10.0f, TrxSimHydrolic::kContracting},
        {2, 5.0f, TrxSimHydrolic::kExtending},
        {3, 5.0f, TrxSimHydrolic::kStill},
        // Already there: the solver will not move it, so nothing would ever stop the running sound.
        {1, 5.0f, TrxSimHydrolic::kStill},
        {2, 9.95f, TrxSimHydrolic::kStill},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.phaseType << " at " << c.length);
        TrxSimHydrolic* mirror = Create<TrxSimHydrolic>("simhydraulics");
        ASSERT_NE(mirror, nullptr);
        // The first call fixes the start length at 10. The second changes the current length
        // alone, so a row can begin its phase already contracted.
        mirror->Place(Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3());
        mirror->Place(Vector3(0, 0, 0), Vector3(c.length, 0, 0), Vector3());
        mirror->OnPhaseStarted(1, c.phaseType);
        EXPECT_EQ(mirror->GetMotion(), c.motion);
        // The pieces run exactly when the mirror moves; looking at the last piece shows that the
        // start reaches the whole set.
        EXPECT_EQ(mirror->GetSet()->GetPart(2)->IsRunning(), c.motion != TrxSimHydrolic::kStill);
        mirror->Release();
    }

    // A hydraulic that breaks while moving stops.
    TrxSimHydrolic* mirror = Create<TrxSimHydrolic>("simhydraulics");
    ASSERT_NE(mirror, nullptr);
    OneSolverLink solver(SimVec3(0.0f, 0.0f, 0.0f), SimVec3(10.0f, 0.0f, 0.0f));
    // Ties the mirror to the one link that the helper set up in the solver, the same
    // g_Sim.links[0] that is broken further down.
    mirror->solverIndex = 0;
    // This mirror has not been placed yet, so it has no measured length to compare with a target,
    // and the motion starts all the same.
    mirror->OnPhaseStarted(1, 1);
    ASSERT_EQ(mirror->GetMotion(), TrxSimHydrolic::kContracting);
    // Update() reads the link's ends from the solver and places the mirror, which is when the
    // start length of 10 is measured.
    mirror->Update(0.02f);
    EXPECT_EQ(mirror->GetStartLength(), 10.0f);
    EXPECT_EQ(mirror->GetMotion(), TrxSimHydrolic::kContracting);
    // A nonzero fragment is how the mirror learns that its link broke. The next Update() stops the
    // motion and the pieces.
    g_Sim.links[0].fragment = 1;
    mirror->Update(0.02f);
    EXPECT_EQ(mirror->GetMotion(), TrxSimHydrolic::kStill);
    EXPECT_FALSE(mirror->GetSet()->GetPart(0)->IsRunning());
    mirror->OnPhaseStarted(2, 2);
    EXPECT_EQ(mirror->GetMotion(), TrxSimHydrolic::kStill) << "a broken hydraulic does not start again";
    mirror->Release();
}

TEST_F(Hydraulics, MirrorMovesWithTheSolverAndStopsAtItsTargets)
{
    // One hydraulic of length 10 standing on an anchor; phase 1 pulls it in to half, phase 2 pushes it out.
    const char* text = "version 1.0\n"
                       "Scene {}\n"
                       "Level { Wind = 0.0; Phases = 1, 2; }\n"
                       "Points { Node(point) { Point = Anchor; Position = 0.0, 0.0, 0.0; }\n"
                       "         Node(point) { Position = 0.0, 0.0, 10.0; } }\n"
                       "Links { Node(hydraulics) { Part1 = 1; Part2 = 2; } }\n";
    // The solver wants every material row filled.
    Qov::ConfigParser materials;
    ParseText(materials, "version 1.0\n"
                         "Type(m2) { RTType = link; SimType = 2; } Type(m3) { RTType = link; SimType = 3; }\n"
                         "Type(m4) { RTType = link; SimType = 4; } Type(m5) { RTType = link; SimType = 5; }\n"
                         "Type(m6) { RTType = link; SimType = 6; } Type(m20) { RTType = link; SimType = 20; }\n"
                         "Type(m30) { RTType = link; SimType = 30; }\n");
    // Added to the definitions that SetUp() loaded, not in place of them, and done before
    // Sim_Init() is given the prototypes.
    GetObjectPrototypeRegistry().AddDefinitions(*materials.GetRoot());
    TestHost host;
    LevelPrototypeSource prototypes;
    ASSERT_TRUE(Sim_Init(&prototypes));
    {
        Level level(&host);
        Qov::ConfigParser parser;
        ParseText(parser, text);
        ASSERT_TRUE(level.LoadFromTree("", "Stand", "", *parser.GetRoot())) << level.GetLastError();
        // Creates the mirrors: the design has one link, so one entry in simLinks is expected.
        SetUpLoadTest(level);
        ASSERT_EQ(level.simLinks.Count(), 1);
        auto* mirror = dynamic_cast<TrxSimHydrolic*>(level.simLinks.At(0));
        ASSERT_NE(mirror, nullptr);
        // Phase 1 starts within this call, so the mirror is already contracting before the first
        // step.
        Sim_StartRun();
        EXPECT_EQ(mirror->GetMotion(), TrxSimHydrolic::kContracting);
        EXPECT_TRUE(mirror->GetSet()->GetPart(0)->IsRunning());

        // The motion ends once, at each target, while the solver still runs the phase that set it going.
        int lastMotion = mirror->GetMotion();
        std::string ends;
        float shortest = 10.0f;
        // The run ends when the phase number passes the count. The limit of 3000 steps, 60 seconds
        // at 0.02 each, keeps a stuck phase from looping forever.
        for (int step = 0; step < 3000 && Sim_GetPhase() <= Sim_GetPhaseCount(); ++step)
        {
            // The solver steps first and the level second, so the mirror and the length measured
            // below both belong to this step.
            Sim_Update(-1, 0.02f);
            level.Update(0.02f);
            const SimLinkState s = Sim_GetLinkState(mirror->solverIndex);
            const float d = Length(s.b - s.a);
            const float start = mirror->GetStartLength();
            shortest = std::fmin(shortest, d);
            if (mirror->GetMotion() != lastMotion)
            {
                // With a start length of 10, up to 5.1 is "short" and from 9.9 on is "long". A
                // motion that ended early would show up as "between".
                ends += "phase " + std::to_string(Sim_GetPhase()) + " motion " + std::to_string(mirror->GetMotion()) +
                        (d <= 0.51f * start ? " short; " : d >= 0.99f * start ? " long; " : " between; ");
                lastMotion = mirror->GetMotion();
            }
        }
        // Motion 0 is still and 2 is extending: the pull ends at half length during phase 1, the
        // push starts there in phase 2 and ends at full length.
        EXPECT_EQ(ends, "phase 1 motion 0 short; phase 2 motion 2 short; phase 2 motion 0 long; ");
        EXPECT_NEAR(mirror->GetStartLength(), 10.0f, 0.01f) << "measured at the first placement";
        EXPECT_NEAR(shortest, 5.0f, 0.1f);
        EXPECT_FALSE(mirror->GetSet()->GetPart(1)->IsRunning());
        // The pieces kept their first thirds and slid into each other rather than shrinking.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(mirror->GetSet()->GetPart(i)->GetLength(), 10.0f / 3.0f, 0.01f);

        // The mirrors go while the level is still alive, and the solver's game link is cleared
        // before the block destroys the level. Sim_Shutdown() comes after that.
        Sim_DestroyMirrors();
        level.SetViewMode(2);
        Sim_SetGameLink(nullptr);
    }
    Sim_Shutdown();
}

} // namespace
} // namespace Trellan::Test
