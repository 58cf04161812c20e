/*
 * Turns control points into cubic pieces and measures distances along them. Each curve constructor
 * cuts its points into groups and adds one piece per group; most piece types work out end points
 * and tangents and leave the coefficients to SetHermite, while the B-spline sets them directly.
 * Every length and distance query goes through the same chord walk, so results agree with each
 * other only when they use the same range and step count.
 */
#include "Qov/Render3DCore/Spline.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        // Chords this short are noise of the evaluation, not length.
        constexpr float kSplineMinChord = 1e-8f;
        constexpr float kSplineSixth = 0.16666667f;

        // One pass of the chord walk. visit(s, chord, prev, sample, tOfSample) answers true to stop the walk;
        // the result is the step the walk ended in (or steps + 1 when it ran through).
        template <class Visit>
        void WalkSplineChords(const SplineSegment& segment, float t0, float t1, int steps, float& e, Vector3& last,
                              Visit visit)
        {
            // At least one chord is walked, which also keeps the division below from dividing by
            // zero.
            if (steps < 1)
                steps = 1;
            e = (t1 - t0) / float(steps);
            Vector3 prev = segment.Evaluate(t0);
            last = prev;
            float s = 0.0f;
            for (int k = 1; k <= steps; ++k)
            {
                // Computed from k instead of by repeated addition, so rounding errors do not pile
                // up along the walk.
                const float t = t0 + float(k) * e;
                const Vector3 sample = segment.Evaluate(t);
                last = sample;
                const float chord = (sample - prev).Length();
                // A skipped chord leaves prev where it was, so slow movement builds up until it
                // counts. The negated test skips NaN chords as well.
                if (!(chord > kSplineMinChord))
                    continue;
                // s is still the length before this chord, which the visitors need to place a
                // distance inside it.
                if (visit(s, chord, prev, sample, t))
                    return;
                s += chord;
                prev = sample;
            }
        }
    }

    // At t = 0 the cubic gives P with slope c = T; at t = 1 the coefficients add up to Q and the
    // slope 3a + 2b + c comes to U.
    void SplineSegment::SetHermite(const Vector3& P, const Vector3& T, const Vector3& Q, const Vector3& U)
    {
        a = P * 2.0f - Q * 2.0f + T + U;
        b = Q * 3.0f - P * 3.0f - T * 2.0f - U;
        c = T;
        d = P;
    }

    float SplineSegment::Length(float t0, float t1, int steps) const
    {
        float e = 0.0f, total = 0.0f;
        Vector3 last;
        WalkSplineChords(*this, t0, t1, steps, e, last, [&](float s, float chord, const Vector3&, const Vector3&, float) {
            total = s + chord;
            return false;
        });
        return total;
    }

    Vector3 SplineSegment::PointAtDistance(float distance, float t0, float t1, int steps) const
    {
        float e = 0.0f;
        Vector3 last, found;
        bool reached = false;
        WalkSplineChords(*this, t0, t1, steps, e, last,
                         [&](float s, float chord, const Vector3& prev, const Vector3& sample, float) {
                             if (!(s + chord > distance))
                                 return false;
                             // Interpolates along the straight chord, not the cubic. With chords
                             // of 2 and 2, distance 3 falls in the second chord, where s = 2, and
                             // lands halfway.
                             found = prev + (sample - prev) * ((distance - s) / chord);
                             reached = true;
                             return true;
                         });
        // Reached only by a distance at or past the walked length, since the comparison above is
        // strict.
        return reached ? found : last;
    }

    float SplineSegment::ParameterAtDistance(float distance, float t0, float t1, int steps) const
    {
        float e = 0.0f, found = t1;
        Vector3 last;
        WalkSplineChords(*this, t0, t1, steps, e, last, [&](float s, float chord, const Vector3&, const Vector3&, float t) {
            if (!(s + chord > distance))
                return false;
            // t - e is the parameter one step back. With e = 0.25, t = 0.5, s = 2 and a chord of
            // 2, distance 3 gives 0.25 + 0.25 * 0.5 = 0.375.
            found = (t - e) + e * (distance - s) / chord;
            return true;
        });
        return found;
    }

    // At tension 1 the piece starts at (Pa + 4Pb + Pc) / 6, so it passes near Pb rather than
    // through it: values 0, 6, 0 start at 4.
    BSplineSegment::BSplineSegment(const Vector3& Pa, const Vector3& Pb, const Vector3& Pc, const Vector3& Pd,
                                   float tension)
    {
        const float sixth = tension * kSplineSixth;
        a = (Pd - Pa) * sixth + Pb * (2.0f - 1.5f * tension) + Pc * (1.5f * tension - 2.0f);
        b = Pa * (tension * 0.5f) + Pb * (2.0f * tension - 3.0f) + Pc * (3.0f - 2.5f * tension);
        c = (Pc - Pa) * (tension * 0.5f);
        d = (Pa + Pc) * sixth + Pb * (1.0f - tension / 3.0f);
    }

    // Each end's tangent is half the difference of its two neighbours, scaled by 1 - tension;
    // tension 1 leaves no tangent at all.
    CardinalSplineSegment::CardinalSplineSegment(const Vector3& Pa, const Vector3& Pb, const Vector3& Pc,
                                                 const Vector3& Pd, float tension)
    {
        const float s = (1.0f - tension) * 0.5f;
        SetHermite(Pb, (Pc - Pa) * s, Pc, (Pd - Pb) * s);
    }

    // With continuity and bias at 0 this equals the cardinal piece of the same tension. Continuity
    // enters T and U with opposite signs, so a non-zero value makes the tangents of adjoining
    // pieces differ and can put a corner at their shared point. Bias 1 uses only the chord before
    // each point.
    TCBSplineSegment::TCBSplineSegment(const Vector3& Pa, const Vector3& Pb, const Vector3& Pc, const Vector3& Pd,
                                       float tension, float continuity, float bias)
    {
        const float s = (1.0f - tension) * 0.5f;
        const Vector3 T = ((Pb - Pa) * ((1.0f + bias) * (1.0f - continuity)) +
                           (Pc - Pb) * ((1.0f - bias) * (1.0f + continuity))) *
                          s;
        const Vector3 U = ((Pc - Pb) * ((1.0f + bias) * (1.0f + continuity)) +
                           (Pd - Pc) * ((1.0f - bias) * (1.0f - continuity))) *
                          s;
        SetHermite(Pb, T, Pc, U);
    }

    BezierSplineSegment::BezierSplineSegment(const Vector3& P0, const Vector3& P1, const Vector3& P2,
                                             const Vector3& P3)
    {
        // A cubic Bezier leaves each end with three times the step to its neighbouring control
        // point.
        SetHermite(P0, (P1 - P0) * 3.0f, P3, (P3 - P2) * 3.0f);
    }

    HermiteSplineSegment::HermiteSplineSegment(const Vector3& P, const Vector3& T, const Vector3& Q, const Vector3& U)
    {
        SetHermite(P, T, Q, U);
    }

    // ---- Spline

    Spline::~Spline()
    {
        for (SplineSegment* segment : segments)
            delete segment;
    }

    void Spline::AddSegment(SplineSegment* segment)
    {
        // The count has to move together with the list, because lookups check their index against
        // it.
        segments.PushBack(segment);
        ++segmentCount;
    }

    const SplineSegment* Spline::Segment(uint32_t i) const
    {
        if (i >= segmentCount)
            return nullptr;
        SegmentList::ConstIterator it = segments.Begin();
        it.Advance(int64_t(i));
        return it.IsEnd() ? nullptr : *it;
    }

    Vector3 Spline::Evaluate(float x) const
    {
        if (segmentCount == 0)
            return Vector3();
        // Compared as a float first: a huge or non-finite x has no integer part to convert.
        const float whole = std::trunc(x);
        // For x = 2.25 this is piece 2 at t = 0.25. An x equal to the count fails the test and
        // gets the end of the last piece below; NaN fails it too.
        if (whole >= 0.0f && whole < float(segmentCount))
            return Segment(uint32_t(whole))->Evaluate(x - whole);
        return (*segments.Last())->Evaluate(1.0f);
    }

    Vector3 Spline::EvaluateAtDistance(float distance, int steps) const
    {
        if (segmentCount == 0)
            return Vector3();
        float total = 0.0f;
        for (const SplineSegment* segment : segments)
        {
            const float before = total;
            // Both calls use the same steps, so a distance below the measured total is found
            // within the piece. With pieces of length 2 and 3, distance 4 lies 2 into the second.
            total += segment->Length(0.0f, 1.0f, steps);
            if (total > distance)
                return segment->PointAtDistance(distance - before, 0.0f, 1.0f, steps);
        }
        return (*segments.Last())->Evaluate(1.0f);
    }

    // Without loop the end points are doubled to stand in for missing neighbours, so 4 points give
    // 3 pieces: one at each end and one from the middle loop.
    template <class Make>
    void Spline::AddFourPointSegments(const Vector3* P, uint32_t n, bool loop, Make make)
    {
        if (n == 0)
            return;
        if (n == 1)
        {
            AddSegment(new SplineSegment(P[0]));
            return;
        }
        if (loop)
        {
            // Adding n before subtracting 1 avoids unsigned wrap at i = 0. With 4 points the first
            // piece takes P3, P0, P1, P2 and the last P2, P3, P0, P1.
            for (uint32_t i = 0; i < n; ++i)
                AddSegment(make(P[(i + n - 1) % n], P[i], P[(i + 1) % n], P[(i + 2) % n]));
            return;
        }
        // With just two points the fourth argument falls back to P[1], and this piece is the whole
        // curve.
        AddSegment(make(P[0], P[0], P[1], P[std::min<uint32_t>(2, n - 1)]));
        for (uint32_t j = 0; j + 3 < n; ++j)
            AddSegment(make(P[j], P[j + 1], P[j + 2], P[j + 3]));
        // Two points are already covered above, and n - 3 would wrap for them.
        if (n >= 3)
            AddSegment(make(P[n - 3], P[n - 2], P[n - 1], P[n - 1]));
    }

    BSpline::BSpline(const Vector3* points, uint32_t n, float tension, bool loop)
    {
        AddFourPointSegments(points, n, loop, [tension](const Vector3& a, const Vector3& b, const Vector3& c,
                                                        const Vector3& d) {
            return new BSplineSegment(a, b, c, d, tension);
        });
    }

    CardinalSpline::CardinalSpline(const Vector3* points, uint32_t n, float tension, bool loop)
    {
        AddFourPointSegments(points, n, loop, [tension](const Vector3& a, const Vector3& b, const Vector3& c,
                                                        const Vector3& d) {
            return new CardinalSplineSegment(a, b, c, d, tension);
        });
    }

    TCBSpline::TCBSpline(const Vector3* points, uint32_t n, float tension, float continuity, float bias, bool loop)
    {
        AddFourPointSegments(points, n, loop, [=](const Vector3& a, const Vector3& b, const Vector3& c,
                                                  const Vector3& d) {
            return new TCBSplineSegment(a, b, c, d, tension, continuity, bias);
        });
    }

    // Each piece starts on the previous one's last point, so 7 points give 2 pieces and so do 9,
    // with the last two unused. Fewer than 4 points give a constant curve at the first.
    BezierSpline::BezierSpline(const Vector3* P, uint32_t n)
    {
        if (n == 0)
            return;
        if (n < 4)
        {
            AddSegment(new SplineSegment(P[0]));
            return;
        }
        for (uint32_t k = 0; k < (n - 1) / 3; ++k)
            AddSegment(new BezierSplineSegment(P[3 * k], P[3 * k + 1], P[3 * k + 2], P[3 * k + 3]));
    }

    HermiteSpline::HermiteSpline(const Vector3* P, uint32_t n, bool loop)
    {
        // Clearing the lowest bit drops an unpaired last point: 7 points are read as 3 pairs.
        const uint32_t m = n & ~1u;
        if (m == 0)
            return;
        if (m == 2)
        {
            AddSegment(new SplineSegment(P[0]));
            return;
        }
        // Three pairs give two pieces, and loop adds a third from the last pair back to the first.
        // A single pair stays a constant point even with loop.
        for (uint32_t k = 0; 2 * k + 3 < m; ++k)
            AddSegment(new HermiteSplineSegment(P[2 * k], P[2 * k + 1], P[2 * k + 2], P[2 * k + 3]));
        if (loop)
            AddSegment(new HermiteSplineSegment(P[m - 2], P[m - 1], P[0], P[1]));
    }
}
