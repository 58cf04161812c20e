#pragma once
// An infinite line (a ray when only the part ahead of the origin matters) and a segment of one. The
// direction is kept at unit length.
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/Sphere.h"

namespace Qov
{
    class Line
    {
    public:
        Line() = default;
        Line(const Vector3& direction, const Vector3& origin) noexcept;
        virtual ~Line() = default;
        Line(const Line&) = default;
        Line& operator=(const Line&) = default;

        virtual void Translate(const Vector3& offset) noexcept;
        // Multiplies direction and origin by the matrix (column vectors: v' = m v).
        virtual void Transform(const Matrix3& m) noexcept;
        // False when the line runs parallel to the plane with this normal.
        virtual bool CrossesPlane(const Vector3& normal) const noexcept;
        virtual bool IntersectsSphere(const Sphere& sphere) const noexcept;

        void Normalize() noexcept;
        // Squared distance of the point from the infinite line.
        float DistanceSquared(const Vector3& point) const noexcept;

        const Vector3& GetDirection() const noexcept { return m_direction; }
        const Vector3& GetOrigin() const noexcept { return m_origin; }

    protected:
        static Vector3 Apply(const Matrix3& m, const Vector3& v) noexcept;

        Vector3 m_direction{1.0f, 0.0f, 0.0f};
        Vector3 m_origin;
    };

    class LineSegment : public Line
    {
    public:
        LineSegment() = default;
        LineSegment(const Vector3& origin, const Vector3& end) noexcept;

        void Translate(const Vector3& offset) noexcept override;
        void Transform(const Matrix3& m) noexcept override;
        // True when the two end points lie on different sides of the plane, or either lies on it.
        bool CrossesPlane(const Vector3& normal, float distance) const noexcept;
        using Line::CrossesPlane;
        bool IntersectsSphere(const Sphere& sphere) const noexcept override;

        // Distance of the point from the infinite line through the segment.
        float DistanceToLine(const Vector3& point) const noexcept;
        // True when the point's projection on the line falls between the two end points.
        bool ContainsProjection(const Vector3& point) const noexcept;

        const Vector3& GetEnd() const noexcept { return m_end; }

    private:
        Vector3 m_end;
    };
}
