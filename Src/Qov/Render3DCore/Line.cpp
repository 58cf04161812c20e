/*
 * Tests lines and segments against planes and spheres, and moves them by offsets or matrices. The
 * distance tests project a point on the direction and apply Pythagoras; the segment tests also
 * check where that projection falls between the two ends. The constructors normalise the
 * direction, so a segment stores its end point separately.
 */
#include "Qov/Render3DCore/Line.h"

#include <cmath>

namespace Qov
{
    namespace
    {
        constexpr float kTouchTolerance = 0.0001f;
        constexpr float kParallelTolerance = 0.000001f;
    }

    Line::Line(const Vector3& direction, const Vector3& origin) noexcept : m_direction(direction), m_origin(origin)
    {
        Normalize();
    }

    Vector3 Line::Apply(const Matrix3& m, const Vector3& v) noexcept
    {
        return Vector3(m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z,
                       m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z,
                       m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z);
    }

    void Line::Translate(const Vector3& offset) noexcept
    {
        m_origin += offset;
    }

    void Line::Transform(const Matrix3& m) noexcept
    {
        // The result is not normalised again. DistanceSquared needs a unit direction, so a matrix
        // that changes lengths calls for Normalize afterwards.
        m_direction = Apply(m, m_direction);
        m_origin = Apply(m, m_origin);
    }

    bool Line::CrossesPlane(const Vector3& normal) const noexcept
    {
        return std::fabs(m_direction.Dot(normal)) >= kParallelTolerance;
    }

    bool Line::IntersectsSphere(const Sphere& sphere) const noexcept
    {
        return DistanceSquared(sphere.m_centre) - sphere.m_radius * sphere.m_radius < kTouchTolerance;
    }

    void Line::Normalize() noexcept
    {
        float length = m_direction.Length();
        // A zero direction stays zero rather than turning into NaNs that poison every later test.
        if (length > 0.0f)
            m_direction *= 1.0f / length;
    }

    float Line::DistanceSquared(const Vector3& point) const noexcept
    {
        Vector3 d = point - m_origin;
        // For a line along x through the zero point, the point (3, 4, 0) gives along 3 and 25 - 9
        // = 16.
        float along = d.Dot(m_direction);
        return d.LengthSquared() - along * along;
    }

    LineSegment::LineSegment(const Vector3& origin, const Vector3& end) noexcept : Line(end - origin, origin), m_end(end)
    {
    }

    void LineSegment::Translate(const Vector3& offset) noexcept
    {
        Line::Translate(offset);
        m_end += offset;
    }

    void LineSegment::Transform(const Matrix3& m) noexcept
    {
        Line::Transform(m);
        m_end = Apply(m, m_end);
    }

    bool LineSegment::CrossesPlane(const Vector3& normal, float distance) const noexcept
    {
        // With a unit normal the plane is at distance along it. For normal (0, 0, 1), distance 2
        // and ends at z 0 and 5, the product is 2 * -3 = -6, so it crosses.
        Vector3 onPlane = normal * distance;
        return normal.Dot(onPlane - m_origin) * normal.Dot(onPlane - m_end) <= 0.0f;
    }

    bool LineSegment::IntersectsSphere(const Sphere& sphere) const noexcept
    {
        const Vector3& c = sphere.m_centre;
        if (!(DistanceToLine(c) - sphere.m_radius < kTouchTolerance))
            return false;
        // Near the line and between the ends is a hit. Beyond the ends, the sphere must reach an
        // end point itself.
        if (ContainsProjection(c))
            return true;
        float r2 = sphere.m_radius * sphere.m_radius;
        return (c - m_origin).LengthSquared() - r2 < kTouchTolerance || (c - m_end).LengthSquared() - r2 < kTouchTolerance;
    }

    float LineSegment::DistanceToLine(const Vector3& point) const noexcept
    {
        Vector3 d = point - m_origin;
        float lengthSquared = m_direction.LengthSquared();
        // Coinciding end points leave a zero direction; the distance to that single point is
        // returned instead of dividing by 0.
        if (lengthSquared == 0.0f)
            return d.Length();
        float along = d.Dot(m_direction);
        // Rounding can leave a point on the line slightly "inside" it; clamp so the root is 0, not NaN.
        float perpendicular = d.LengthSquared() - along * along / lengthSquared;
        return std::sqrt(perpendicular > 0.0f ? perpendicular : 0.0f);
    }

    bool LineSegment::ContainsProjection(const Vector3& point) const noexcept
    {
        // The two dot products differ in sign when the point projects between the ends. A zero
        // direction gives 0 and counts as contained.
        return (m_end - point).Dot(m_direction) * (m_origin - point).Dot(m_direction) <= 0.0f;
    }
}
