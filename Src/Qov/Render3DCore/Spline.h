#pragma once
// Piecewise cubic 3-D curves. Every kind reduces each piece to one cubic ((a·t + b)·t + c)·t + d over t in
// [0, 1]; evaluation, arc length and distance lookups are shared, and the kinds differ only in how they cut
// their control points into pieces and how they work out each piece's coefficients. Arc lengths are measured
// by a walk of straight chords, so a caller that steps along a curve caches what it needs.
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/Vector3.h"

#include <cstdint>

namespace Qov
{
    class SplineSegment
    {
    public:
        // A constant piece at the origin.
        SplineSegment() = default;
        // A constant piece at the point.
        explicit SplineSegment(const Vector3& point) : d(point) {}
        virtual ~SplineSegment() = default;

        // The point a chord walk of `steps` chords over [t0, t1] reaches after `distance`; the walk's last
        // sample when it never gets that far.
        virtual Vector3 PointAtDistance(float distance, float t0, float t1, int steps) const;
        // The parameter of that point; t1 when the walk never gets that far.
        virtual float ParameterAtDistance(float distance, float t0, float t1, int steps) const;
        // The summed chords over [t0, t1]; chords of 1e-8 or less do not count.
        virtual float Length(float t0, float t1, int steps) const;

        Vector3 Evaluate(float t) const { return ((a * t + b) * t + c) * t + d; }
        // From a start point P with tangent T to an end point Q with tangent U.
        void SetHermite(const Vector3& P, const Vector3& T, const Vector3& Q, const Vector3& U);

        Vector3 a, b, c, d;
    };

    // Each four-point piece runs from near Pb to near Pc.
    class BSplineSegment : public SplineSegment
    {
    public:
        // Tension 1 is the uniform cubic B-spline; 0 a smooth step from Pb to Pc with zero end tangents.
        BSplineSegment(const Vector3& Pa, const Vector3& Pb, const Vector3& Pc, const Vector3& Pd, float tension);
    };

    class CardinalSplineSegment : public SplineSegment
    {
    public:
        // Tension 0 is a Catmull-Rom piece.
        CardinalSplineSegment(const Vector3& Pa, const Vector3& Pb, const Vector3& Pc, const Vector3& Pd,
                              float tension);
    };

    class TCBSplineSegment : public SplineSegment
    {
    public:
        TCBSplineSegment(const Vector3& Pa, const Vector3& Pb, const Vector3& Pc, const Vector3& Pd, float tension,
                         float continuity, float bias);
    };

    class BezierSplineSegment : public SplineSegment
    {
    public:
        // The cubic Bezier piece over four control points.
        BezierSplineSegment(const Vector3& P0, const Vector3& P1, const Vector3& P2, const Vector3& P3);
    };

    class HermiteSplineSegment : public SplineSegment
    {
    public:
        HermiteSplineSegment(const Vector3& P, const Vector3& T, const Vector3& Q, const Vector3& U);
    };

    // A curve owns its pieces and never changes after construction.
    class Spline
    {
    public:
        using SegmentList = SegmentedList<SplineSegment*, 13>;

        Spline(const Spline&) = delete;
        Spline& operator=(const Spline&) = delete;
        virtual ~Spline();

        // Piece i = x truncated at t = x - i; any x outside the pieces gives the end of the last piece. A
        // curve without pieces gives the origin.
        virtual Vector3 Evaluate(float x) const;
        // The point `distance` along the curve, each piece measured with `steps` chords; the end of the last
        // piece when the curve is shorter.
        virtual Vector3 EvaluateAtDistance(float distance, int steps) const;

        const SegmentList& Segments() const { return segments; }
        uint32_t SegmentCount() const { return segmentCount; }
        // Null when i is not below the count.
        const SplineSegment* Segment(uint32_t i) const;

    protected:
        Spline() = default;
        // Takes ownership.
        void AddSegment(SplineSegment* segment);
        // Cuts points into four-point pieces (a ring of n pieces with loop, n - 1 open ones without) and asks
        // make(Pa, Pb, Pc, Pd) for each; one point gives one constant piece.
        template <class Make>
        void AddFourPointSegments(const Vector3* points, uint32_t n, bool loop, Make make);

    private:
        SegmentList segments;
        uint32_t segmentCount = 0;
    };

    class BSpline : public Spline
    {
    public:
        BSpline(const Vector3* points, uint32_t n, float tension, bool loop);
    };

    class CardinalSpline : public Spline
    {
    public:
        CardinalSpline(const Vector3* points, uint32_t n, float tension, bool loop);
    };

    class TCBSpline : public Spline
    {
    public:
        TCBSpline(const Vector3* points, uint32_t n, float tension, float continuity, float bias, bool loop);
    };

    // Groups of four points sharing their ends (P0..P3, P3..P6, ...); points after the last full group are
    // left out.
    class BezierSpline : public Spline
    {
    public:
        BezierSpline(const Vector3* points, uint32_t n);
    };

    // Points read as (position, tangent) pairs.
    class HermiteSpline : public Spline
    {
    public:
        HermiteSpline(const Vector3* points, uint32_t n, bool loop);
    };
}
