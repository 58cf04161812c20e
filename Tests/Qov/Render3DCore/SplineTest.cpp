// Splines: every kind against its textbook form, how each cuts its points into pieces, evaluation outside the
// pieces, the chord walk, and spline files that parse, fail and load through a database.
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/Spline.h"
#include "Qov/Render3DCore/SplineDefinition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace Qov;

namespace
{
    // The three checks are EXPECTs, so a mismatch is reported and the calling loop goes on to its
    // next sample. A failure names the lines of this helper, which is why several callers open a
    // SCOPED_TRACE first. The tolerance is absolute, for each component.
    void ExpectSplineNear(const Vector3& got, const Vector3& expected, float tolerance = 1e-4f)
    {
        EXPECT_NEAR(got.x, expected.x, tolerance);
        EXPECT_NEAR(got.y, expected.y, tolerance);
        EXPECT_NEAR(got.z, expected.z, tolerance);
    }

    // A definition parsed from text; the test fails when the text does not parse as a tree.
    bool ParseSpline(SplineDefinition& definition, const std::string& text)
    {
        ConfigParser parser;
        // The parser dies when this function returns, while callers go on reading the definition,
        // so Parse must leave nothing in it that points into the tree.
        const std::string file = "version 1.0\n" + text;
        EXPECT_EQ(parser.LoadFromMemory(file.data(), file.size(), "spline"), ConfigParser::kLoaded)
            << parser.GetErrorText();
        return definition.Parse(parser.GetRoot());
    }

    // The caller owns the curve. The result is null when the definition parses but makes no curve,
    // so callers check it before using it.
    std::unique_ptr<Spline> MakeSpline(const std::string& text)
    {
        SplineDefinition definition;
        EXPECT_TRUE(ParseSpline(definition, text)) << text;
        return std::unique_ptr<Spline>(definition.CreateSpline());
    }

    // Seven points are just enough for two Bezier groups of four that share P3. No two points are
    // equal and their spacing is uneven, so a curve built from the wrong neighbours gives other
    // values.
    const Vector3 kSplinePoints[] = {{0, 0, 0}, {4, 1, 0}, {6, 5, 2}, {10, 4, -1}, {13, 0, 3}, {15, -2, 1}, {20, 1, 0}};

    // Takes the first n points, with n at most 7, the size of the array. Each entry has the same
    // key "p", so the definition has to keep repeated keys and take the points in file order.
    std::string SplinePointsText(int n)
    {
        std::string text = "points { ";
        for (int i = 0; i < n; ++i)
            text += "p = " + std::to_string(kSplinePoints[i].x) + ", " + std::to_string(kSplinePoints[i].y) + ", " +
                    std::to_string(kSplinePoints[i].z) + "; ";
        return text + "}";
    }

    // The cubic Hermite basis: from P (tangent T) to Q (tangent U).
    Vector3 SplineHermiteForm(const Vector3& P, const Vector3& T, const Vector3& Q, const Vector3& U, float t)
    {
        const float t2 = t * t, t3 = t2 * t;
        // The four weights are 1, 0, 0, 0 at t = 0 and 0, 0, 1, 0 at t = 1, so the curve meets P
        // and Q exactly. Halfway they are 0.5, 0.125, 0.5 and -0.125.
        return P * (2 * t3 - 3 * t2 + 1) + T * (t3 - 2 * t2 + t) + Q * (-2 * t3 + 3 * t2) + U * (t3 - t2);
    }
}

// Piece 1 of each kind over kSplinePoints (x = 1 + t), or piece 0 where the kind starts its groups at P0.
TEST(Spline, EveryKindMatchesItsClosedForm)
{
    struct Case
    {
        const char* name;
        std::string text;
        float base;  // x of the piece's start
        // Takes the parameter within the piece, from 0 to 1, while Evaluate takes base + t.
        std::function<Vector3(float)> form;
    };
    const Vector3 &P0 = kSplinePoints[0], &P1 = kSplinePoints[1], &P2 = kSplinePoints[2], &P3 = kSplinePoints[3], &P4 = kSplinePoints[4], &P5 = kSplinePoints[5], &P6 = kSplinePoints[6];
    // Cardinal tangents are (1 - tension) / 2 of the chord between the neighbours: 0.5 for tension
    // 0, 0.25 for tension 0.5. Some cases leave "loop" out and so get a looping curve. That does
    // not change piece 1, whose neighbours P0 to P3 are all in the list. "CARDINAL" also shows
    // that the kind's name is matched whatever its case.
    const Case cases[] = {
        {"uniform B-spline (no tension key)", "spline(bspline) { loop = false; " + SplinePointsText(5) + " }", 1.0f,
         [&](float t) {
             // At t = 0 the weights are 1, 4, 1 and 0 sixths, so this curve only passes near P1:
             // its x there is (0 + 16 + 6) / 6 = 3.67, not 4.
             const float u = 1 - t;
             return (P0 * (u * u * u) + P1 * (3 * t * t * t - 6 * t * t + 4) +
                     P2 * (-3 * t * t * t + 3 * t * t + 3 * t + 1) + P3 * (t * t * t)) *
                    (1.0f / 6.0f);
         }},
        {"B-spline of tension 0: a smooth step from P1 to P2", "spline(bspline) { tension = 0.0; loop = false; " +
                                                                   SplinePointsText(5) + " }",
         1.0f, [&](float t) { return P1 + (P2 - P1) * (t * t * (3 - 2 * t)); }},
        {"Catmull-Rom (cardinal, tension 0)", "spline(CARDINAL) { loop = false; " + SplinePointsText(5) + " }", 1.0f,
         [&](float t) { return SplineHermiteForm(P1, (P2 - P0) * 0.5f, P2, (P3 - P1) * 0.5f, t); }},
        {"cardinal of tension 0.5", "spline(cardinal) { tension = 0.5; " + SplinePointsText(5) + " }", 1.0f,
         [&](float t) { return SplineHermiteForm(P1, (P2 - P0) * 0.25f, P2, (P3 - P1) * 0.25f, t); }},
        {"TCB", "spline(tcb) { tension = 0.2; continuity = -0.3; bias = 0.4; loop = false; " + SplinePointsText(5) + " }",
         1.0f,
         [&](float t) {
             // s is (1 - tension) / 2, here (1 - 0.2) / 2 = 0.4. With all three settings 0, both
             // tangents shrink to half the chord between the neighbours, the form expected of the
             // unknown kind below.
             const float s = 0.4f, c = -0.3f, b = 0.4f;
             const Vector3 T = ((P1 - P0) * ((1 + b) * (1 - c)) + (P2 - P1) * ((1 - b) * (1 + c))) * s;
             const Vector3 U = ((P2 - P1) * ((1 + b) * (1 + c)) + (P3 - P2) * ((1 - b) * (1 - c))) * s;
             return SplineHermiteForm(P1, T, P2, U, t);
         }},
        {"an unknown name is a TCB curve", "spline(zigzag) { " + SplinePointsText(5) + " }", 1.0f,
         [&](float t) { return SplineHermiteForm(P1, (P2 - P0) * 0.5f, P2, (P3 - P1) * 0.5f, t); }},
        {"Bezier, second group", "spline(bezier) { " + SplinePointsText(7) + " }", 1.0f,
         [&](float t) {
             // The second group starts at the point that ended the first, so it is P3 to P6 and
             // not P4 to P7.
             const float u = 1 - t;
             return P3 * (u * u * u) + P4 * (3 * u * u * t) + P5 * (3 * u * t * t) + P6 * (t * t * t);
         }},
        {"Hermite, second pair of pairs", "spline(hermite) { loop = false; " + SplinePointsText(6) + " }", 1.0f,
         [&](float t) { return SplineHermiteForm(P2, P3, P4, P5, t); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Spline> spline = MakeSpline(c.text);
        ASSERT_NE(spline, nullptr);
        // The samples stop short of t = 1 because base + 1 already belongs to the next piece, or
        // lies past the last one.
        for (float t : {0.0f, 0.25f, 0.5f, 0.8f})
            ExpectSplineNear(spline->Evaluate(c.base + t), c.form(t));
    }
}

TEST(Spline, KindsCutTheirPointsIntoPieces)
{
    struct Case
    {
        std::string text;
        uint32_t pieces;
    };
    // An open cardinal of n points has n - 1 pieces, a looping one n. Bezier groups take three
    // further points each: 7 points give 2 pieces, 6 give 1 with two points left over, and a list
    // of 3 still gives 1. Hermite points go in pairs: 5 make two pairs and one open piece, 6 make
    // three pairs and three looping pieces, and a single pair loops onto itself.
    const Case cases[] = {
        {"spline(cardinal) { loop = false; " + SplinePointsText(4) + " }", 3},
        {"spline(cardinal) { loop = false; " + SplinePointsText(2) + " }", 1},
        {"spline(cardinal) { loop = true; " + SplinePointsText(5) + " }", 5},
        {"spline(bspline) { " + SplinePointsText(1) + " }", 1},
        {"spline(bezier) { " + SplinePointsText(6) + " }", 1},
        {"spline(bezier) { " + SplinePointsText(7) + " }", 2},
        {"spline(bezier) { " + SplinePointsText(3) + " }", 1},
        {"spline(hermite) { loop = false; " + SplinePointsText(5) + " }", 1},
        {"spline(hermite) { loop = true; " + SplinePointsText(6) + " }", 3},
        {"spline(hermite) { " + SplinePointsText(2) + " }", 1},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<Spline> spline = MakeSpline(c.text);
        ASSERT_NE(spline, nullptr) << c.text;
        EXPECT_EQ(spline->SegmentCount(), c.pieces) << c.text;
        EXPECT_EQ(spline->Segments().Size(), c.pieces) << c.text;
    }
    // A lone Hermite point has no tangent: no piece, so no curve.
    SplineDefinition lone;
    // The list itself is valid, so Parse succeeds and only CreateSpline reports the trouble, by
    // returning null.
    ASSERT_TRUE(ParseSpline(lone, "spline(hermite) { " + SplinePointsText(1) + " }"));
    EXPECT_EQ(lone.CreateSpline(), nullptr);
}

TEST(Spline, OpenAndLoopingEndsMeetWhereTheyShould)
{
    // Open cardinal: the first piece starts at P0 with (1 - tension) / 2 of the way to P1 as its tangent.
    std::unique_ptr<Spline> open = MakeSpline("spline(cardinal) { loop = false; tension = 0.5; " + SplinePointsText(4) + " }");
    const SplineSegment* first = open->Segment(0);
    ExpectSplineNear(first->Evaluate(0.0f), kSplinePoints[0]);
    // P0 has no point before it, so the difference to P1 is used alone: (4, 1, 0) * 0.25 = (1,
    // 0.25, 0).
    ExpectSplineNear(first->c, (kSplinePoints[1] - kSplinePoints[0]) * 0.25f);
    {
        SCOPED_TRACE("past the last piece: its end");
        // Three pieces cover x from 0 up to 3, so 3.0 is the first value without a piece of its
        // own.
        ExpectSplineNear(open->Evaluate(3.0f), kSplinePoints[3]);
    }

    // A looping TCB curve of two points: two pieces meeting at both points.
    std::unique_ptr<Spline> ring = MakeSpline("spline(tcb) { loop = true; " + SplinePointsText(2) + " }");
    ASSERT_EQ(ring->SegmentCount(), 2u);
    ExpectSplineNear(ring->Segment(0)->Evaluate(1.0f), kSplinePoints[1]);
    ExpectSplineNear(ring->Segment(1)->Evaluate(0.0f), kSplinePoints[1]);
    ExpectSplineNear(ring->Segment(1)->Evaluate(1.0f), kSplinePoints[0]);

    // Tension 0 B-splines pass through every interior point.
    std::unique_ptr<Spline> through = MakeSpline("spline(bspline) { tension = 0.0; loop = false; " + SplinePointsText(5) + " }");
    // A whole x lands on the start of piece i, so this checks the three inner joins.
    for (int i = 1; i < 4; ++i)
        ExpectSplineNear(through->Evaluate(float(i)), kSplinePoints[i]);

    // A closing Hermite piece runs from the last pair back to the first.
    std::unique_ptr<Spline> closed = MakeSpline("spline(hermite) { loop = true; " + SplinePointsText(4) + " }");
    ASSERT_EQ(closed->SegmentCount(), 2u);
    // Four points make two pairs, (P0, P1) and (P2, P3). At x = 1.5 the curve is halfway along
    // piece 1, which leaves P2 with tangent P3 and arrives at P0 with tangent P1.
    ExpectSplineNear(closed->Evaluate(1.5f), SplineHermiteForm(kSplinePoints[2], kSplinePoints[3], kSplinePoints[0], kSplinePoints[1], 0.5f));
}

TEST(Spline, EvaluateOutsideThePieces)
{
    std::unique_ptr<Spline> spline = MakeSpline("spline(cardinal) { loop = false; " + SplinePointsText(3) + " }");
    ASSERT_EQ(spline->SegmentCount(), 2u);
    const Vector3 end = spline->Segment(1)->Evaluate(1.0f);
    ExpectSplineNear(spline->Evaluate(2.5f), end);
    {
        SCOPED_TRACE("extrapolates piece 0");
        // The expected values match an x cut towards zero to choose the piece: -0.5 gives piece 0
        // with t = -0.5, while -1.5 gives -1, which is no piece and falls back to the end of the
        // curve.
        ExpectSplineNear(spline->Evaluate(-0.5f), spline->Segment(0)->Evaluate(-0.5f));
    }
    ExpectSplineNear(spline->Evaluate(-1.5f), end);
    // Neither 1e30, NaN nor infinity fits an integer, and C++ leaves such a conversion undefined,
    // so Evaluate has to sort them out before it picks a piece.
    ExpectSplineNear(spline->Evaluate(1e30f), end);
    ExpectSplineNear(spline->Evaluate(std::nanf("")), end);
    ExpectSplineNear(spline->Evaluate(-INFINITY), end);
}

TEST(Spline, ChordWalkMeasuresLengthsAndFindsDistances)
{
    // A straight smooth step from (0,0,0) to (10,0,0): its arc length is 10 whatever the speed along it.
    std::unique_ptr<Spline> line =
        MakeSpline("spline(bspline) { tension = 0.0; loop = false; points { a = 0, 0, 0; b = 10, 0, 0; } }");
    const SplineSegment& piece = *line->Segment(0);
    EXPECT_NEAR(piece.Length(0.0f, 1.0f, 20), 10.0f, 1e-4f);
    // The smooth step at t = 0.5 is 0.25 * (3 - 1) = 0.5, so half the parameter range covers half
    // the length.
    EXPECT_NEAR(piece.Length(0.0f, 0.5f, 20), 5.0f, 1e-4f);
    ExpectSplineNear(piece.PointAtDistance(2.5f, 0.0f, 1.0f, 20), {2.5f, 0, 0});
    // Among 20 chords, distance 2.5 falls between t = 0.30, where x is 2.16, and t = 0.35, where x
    // is 2.82. Either end of that chord would miss the tolerance below, so the parameter has to be
    // interpolated within the chord.
    const float t = piece.ParameterAtDistance(2.5f, 0.0f, 1.0f, 20);
    EXPECT_NEAR(piece.Evaluate(t).x, 2.5f, 0.05f) << "the parameter of the point, to the chords' accuracy";
    EXPECT_EQ(piece.ParameterAtDistance(11.0f, 0.0f, 1.0f, 20), 1.0f) << "beyond the piece: t1";
    // The comparison is exact, so t1 itself must come back and not a sum of steps that rounding
    // has moved.
    EXPECT_EQ(piece.ParameterAtDistance(11.0f, 0.2f, 0.6f, 20), 0.6f);
    {
        SCOPED_TRACE("beyond: the last sample");
        ExpectSplineNear(piece.PointAtDistance(11.0f, 0.0f, 1.0f, 20), {10, 0, 0});
    }
    ExpectSplineNear(line->EvaluateAtDistance(7.0f, 20), {7, 0, 0});
    ExpectSplineNear(line->EvaluateAtDistance(25.0f, 20), {10, 0, 0});

    // A constant piece has no length; each distance gives its point.
    SplineSegment still(Vector3(1, 2, 3));
    EXPECT_EQ(still.Length(0.0f, 1.0f, 20), 0.0f);
    // The chords here have length zero, so placing a distance along one must not divide by that
    // length, or the point would turn into NaN.
    ExpectSplineNear(still.PointAtDistance(0.5f, 0.0f, 1.0f, 20), {1, 2, 3});
    // With no length to walk, even distance 0 ends at t1 and not at t0.
    EXPECT_EQ(still.ParameterAtDistance(0.0f, 0.0f, 1.0f, 20), 1.0f);

    // Two pieces: the distance runs on into the second.
    std::unique_ptr<Spline> two = MakeSpline(
        "spline(bspline) { tension = 0.0; loop = false; points { a = 0, 0, 0; b = 10, 0, 0; c = 10, 6, 0; } }");
    ASSERT_EQ(two->SegmentCount(), 2u);
    // The first piece uses up 10 of the 13 units. The 3 left are half of the second piece, which
    // climbs from y = 0 to y = 6, so the point is (10, 3, 0).
    const Vector3 p = two->EvaluateAtDistance(13.0f, 20);
    EXPECT_NEAR(p.x, 10.0f, 0.05f);
    EXPECT_NEAR(p.y, 3.0f, 0.05f);
    EXPECT_EQ(still.Length(0.0f, 1.0f, 0), 0.0f) << "no chords asked for: one is walked";
}

TEST(Spline, DefinitionFilesParseOrFail)
{
    SplineDefinition d;
    ASSERT_TRUE(ParseSpline(d, "spline(BSpline) { loop = false; bias = 0.5; points { a = 1, 2, 3; b = 1.5, 2, 3.25; } }"));
    EXPECT_EQ(d.kind, kSplineBSpline);
    // The default tension depends on the kind: 1 here, but 0 for the hermite spline below.
    EXPECT_EQ(d.tension, 1.0f) << "a bspline without tension is uniform";
    EXPECT_FALSE(d.loop);
    EXPECT_EQ(d.bias, 0.5f);
    ASSERT_EQ(d.points.Count(), 2u);
    EXPECT_EQ(d.points[1], Vector3(1.5f, 2, 3.25f));

    // A parse starts from the defaults again.
    ASSERT_TRUE(ParseSpline(d, "spline(hermite) { points { } }"));
    // The same object still held a bspline with loop off, bias 0.5 and two points, so anything
    // Parse failed to reset would show in these checks.
    EXPECT_EQ(d.kind, kSplineHermite);
    EXPECT_TRUE(d.loop);
    EXPECT_EQ(d.tension, 0.0f);
    EXPECT_EQ(d.bias, 0.0f);
    EXPECT_EQ(d.points.Count(), 0u);
    EXPECT_EQ(d.CreateSpline(), nullptr) << "no points: no curve";

    ASSERT_TRUE(ParseSpline(d, "spline { points { a = 1, 2, 3; } }"));
    EXPECT_EQ(d.kind, kSplineOther) << "no kind name";

    // Each text is a well-formed tree, which ParseSpline checks, so the refusal has to come from
    // Parse. The faults are a wrong group name, no points group, entries with too few or too many
    // numbers, words for numbers, 1e39, which is beyond a float's range of about 3.4e38, and an
    // entry without a value.
    const char* broken[] = {
        "curve(bspline) { points { a = 1, 2, 3; } }",
        "spline(bspline) { loop = false; }",
        "spline(bspline) { points { a = 1, 2, 3; b = 4; c = 5, 6, 7; } }",
        "spline(bspline) { points { a = 1, 2, 3; b = 4, 5; } }",
        "spline(bspline) { points { a = 1, 2, 3, 4; } }",
        "spline(bspline) { points { a = x, y, z; } }",
        "spline(bspline) { points { a = 1, 2, 1e39; } }",
        "spline(bspline) { points { a; } }",
    };
    for (const char* text : broken)
    {
        SplineDefinition failed;
        EXPECT_FALSE(ParseSpline(failed, text)) << text;
        // In two of these texts a good point comes before the bad one. The list must still end up
        // empty, so that a failed parse never leaves part of a curve behind.
        EXPECT_EQ(failed.points.Count(), 0u) << text;
    }
    EXPECT_FALSE(d.Parse(nullptr));
}

TEST(Spline, DefinitionsLoadThroughTheirDatabase)
{
    QovTest::TempFolder folder;
    folder.Write("paths/cams/orbit.spline.txt", "version 1.0\nspline(cardinal) { points { a = 1, 0, 0; b = 2, 0, 0; } }\n");
    folder.Write("paths/cams/bad.spline.txt", "version 1.0\nspline(cardinal) { points { a = 1, 0; } }\n");
    // The database's name is also the folder below the base path, so "cams/orbit.spline.txt" is
    // looked up under "paths/" in the temporary folder.
    ResourceDatabase database("paths", folder.Path().c_str());
    SplineDefinition d;
    ASSERT_TRUE(d.Load(&database, "cams/orbit.spline.txt"));
    EXPECT_EQ(d.kind, kSplineCardinal);
    EXPECT_EQ(d.points.Count(), 2u);
    EXPECT_FALSE(d.Load(&database, "cams/bad.spline.txt"));
    EXPECT_FALSE(d.Load(&database, "cams/missing.spline.txt"));
    // Without a database the name is used as the path itself, so it has to be complete.
    EXPECT_TRUE(d.Load(nullptr, folder.Path("paths/cams/orbit.spline.txt").c_str())) << "a plain path";
    EXPECT_FALSE(d.Load(&database, std::string(600, 'a').c_str())) << "a name too long for a load path";
}
