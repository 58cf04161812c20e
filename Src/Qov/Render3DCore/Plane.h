#pragma once
// Plane, Polygon and BoundingBox: the small geometric shapes of queries and selections. A point p lies on a
// plane when normal . p == distance; "in front" is the side the normal points to.
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/Line.h"

#include <cstdint>

namespace Qov
{
    class Plane
    {
    public:
        enum Side : int
        {
            kFront = 1,
            kBehind = 2,
            kStraddling = 3
        };

        Plane() = default;
        Plane(const Vector3& normal, float distance) noexcept : m_normal(normal), m_distance(distance) {}

        void Set(const Vector3& normal, const Vector3& point) noexcept;
        // The side of a sphere.
        int Classify(const Vector3& centre, float radius) const noexcept;
        // Signed distance of a point (normal . p - distance) for a unit normal.
        float DistanceTo(const Vector3& point) const noexcept { return m_normal.Dot(point) - m_distance; }
        // A segment or line hits the front (or, two-sided, either face); t is written whenever the query is not
        // parallel. The segment form refuses hits behind the origin or beyond the end.
        bool IntersectSegment(bool twoSided, const LineSegment& segment, Vector3& point, float& t) const noexcept;
        bool IntersectLine(bool twoSided, const Line& line, Vector3& point, float& t) const noexcept;

        Vector3 m_normal;
        float m_distance = 0.0f;
    };

    class Polygon : public Plane
    {
    public:
        Polygon() = default;
        // At least three points; the plane is that of the first three.
        Polygon(int32_t count, const Vector3* points);
        Polygon(const Polygon& other);
        Polygon& operator=(const Polygon& other);
        virtual ~Polygon();

        // 0 frees the vertices; otherwise keeps the first min(old, new) of them.
        void Resize(int32_t count);
        int32_t GetVertexCount() const { return m_count; }
        Vector3* GetVertices() { return m_vertices; }
        const Vector3* GetVertices() const { return m_vertices; }

    private:
        void ComputePlane();

        int32_t m_count = 0;
        Vector3* m_vertices = nullptr;
    };

    struct BoundingBox
    {
        // Nothing for count 0; points are stride bytes apart.
        void FromPoints(uint32_t count, uint32_t stride, const void* points);
        Vector3 ClosestPoint(const Vector3& point) const;

        Vector3 minimum;
        Vector3 maximum;
    };

    // Squared distance of a 2-D point from the segment a-b.
    float DistanceSquaredToSegment2D(const Vector2& point, const Vector2& a, const Vector2& b);
}
