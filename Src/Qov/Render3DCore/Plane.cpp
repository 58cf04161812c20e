/*
 * Tests spheres, segments and lines against a plane, keeps polygons with their own vertex array,
 * and measures boxes and 2-D segments. A polygon derives its plane from its vertices in the
 * constructor and then answers the inherited plane queries from it; a copy takes the plane and a
 * fresh array. Both intersection queries share one facing test, which also keeps a near-zero
 * divisor out of the computation of t.
 */
#include "Qov/Render3DCore/Plane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qov
{
    namespace
    {
        constexpr float kPlaneParallel = 1.1920929e-7f;

        // s is normal . direction: negative means heading against the normal, so onto the front.
        // Values within kPlaneParallel of zero are refused either way, because the callers divide
        // by s.
        bool AcceptsDirection(bool twoSided, float s)
        {
            return s <= -kPlaneParallel || (twoSided && s >= kPlaneParallel);
        }
    }

    void Plane::Set(const Vector3& normal, const Vector3& point) noexcept
    {
        // The normal is stored as given, so DistanceTo and Classify work in true distances only
        // for a unit normal.
        m_normal = normal;
        m_distance = normal.Dot(point);
    }

    int Plane::Classify(const Vector3& centre, float radius) const noexcept
    {
        float d = m_normal.Dot(centre) - m_distance;
        // Touching counts as clear: with radius 2, d = 2 is kFront, d = -2 is kBehind and d = -1.5
        // is kStraddling.
        if (d >= radius)
            return kFront;
        if (-d >= radius)
            return kBehind;
        return kStraddling;
    }

    bool Plane::IntersectSegment(bool twoSided, const LineSegment& segment, Vector3& point, float& t) const noexcept
    {
        float s = m_normal.Dot(segment.GetDirection());
        if (!AcceptsDirection(twoSided, s))
            return false;
        t = (m_distance - m_normal.Dot(segment.GetOrigin())) / s;
        // t is compared with the segment's length, squared to save a root, which takes a unit
        // direction to be meaningful. A hit exactly at either end counts.
        if (t < 0.0f || (segment.GetEnd() - segment.GetOrigin()).LengthSquared() < t * t)
            return false;
        point = segment.GetOrigin() + segment.GetDirection() * t;
        return true;
    }

    bool Plane::IntersectLine(bool twoSided, const Line& line, Vector3& point, float& t) const noexcept
    {
        float s = m_normal.Dot(line.GetDirection());
        if (!AcceptsDirection(twoSided, s))
            return false;
        t = (m_distance - m_normal.Dot(line.GetOrigin())) / s;
        point = line.GetOrigin() + line.GetDirection() * t;
        return true;
    }

    Polygon::Polygon(int32_t count, const Vector3* points)
        : m_count(count > 0 ? count : 0), m_vertices(count > 0 ? new Vector3[static_cast<size_t>(count)] : nullptr)
    {
        if (m_vertices)
            std::copy(points, points + m_count, m_vertices);
        ComputePlane();
    }

    Polygon::Polygon(const Polygon& other) : Plane(other), m_count(other.m_count)
    {
        if (other.m_vertices)
        {
            m_vertices = new Vector3[static_cast<size_t>(m_count)];
            std::copy(other.m_vertices, other.m_vertices + m_count, m_vertices);
        }
    }

    Polygon& Polygon::operator=(const Polygon& other)
    {
        if (this == &other)
            return *this;
        // The new array is filled before the old one is freed, so a failed allocation leaves this
        // polygon unchanged.
        Vector3* copy = nullptr;
        if (other.m_vertices)
        {
            copy = new Vector3[static_cast<size_t>(other.m_count)];
            std::copy(other.m_vertices, other.m_vertices + other.m_count, copy);
        }
        delete[] m_vertices;
        m_vertices = copy;
        m_count = other.m_count;
        Plane::operator=(other);
        return *this;
    }

    Polygon::~Polygon() { delete[] m_vertices; }

    void Polygon::ComputePlane()
    {
        // Without three points the plane falls back to z = 0, facing +z.
        if (!m_vertices || m_count < 3)
        {
            m_normal = Vector3(0, 0, 1);
            m_distance = 0.0f;
            return;
        }
        const Vector3& p0 = m_vertices[0];
        const Vector3& p1 = m_vertices[1];
        const Vector3& p2 = m_vertices[2];
        Vector3 n = (p1 - p0).Cross(p2 - p1);
        float length = n.Length();
        // A zero cross product, as from coinciding points, stays a zero normal; s is then 0 and
        // both intersection queries refuse.
        if (length > 0.0f)
            n *= 1.0f / length;
        m_normal = n;
        m_distance = n.Dot(p0);
    }

    void Polygon::Resize(int32_t count)
    {
        if (count <= 0)
        {
            delete[] m_vertices;
            m_vertices = nullptr;
            m_count = 0;
            return;
        }
        auto* grown = new Vector3[static_cast<size_t>(count)];
        if (m_vertices)
            std::copy(m_vertices, m_vertices + std::min(count, m_count), grown);
        delete[] m_vertices;
        m_vertices = grown;
        m_count = count;
    }

    void BoundingBox::FromPoints(uint32_t count, uint32_t stride, const void* points)
    {
        if (count == 0)
            return;
        auto* bytes = static_cast<const unsigned char*>(points);
        Vector3 p;
        // Copying bytes lets the points sit at any alignment the stride produces.
        std::memcpy(&p, bytes, sizeof p);
        minimum = maximum = p;
        for (uint32_t i = 1; i < count; ++i)
        {
            std::memcpy(&p, bytes + static_cast<size_t>(i) * stride, sizeof p);
            minimum = Vector3(std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z));
            maximum = Vector3(std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z));
        }
    }

    Vector3 BoundingBox::ClosestPoint(const Vector3& point) const
    {
        return Vector3(std::clamp(point.x, minimum.x, maximum.x), std::clamp(point.y, minimum.y, maximum.y),
                       std::clamp(point.z, minimum.z, maximum.z));
    }

    float DistanceSquaredToSegment2D(const Vector2& p, const Vector2& a, const Vector2& b)
    {
        float abx = b.x - a.x, aby = b.y - a.y;
        float pax = p.x - a.x, pay = p.y - a.y;
        if (pax * abx + pay * aby < 0.0f)
            return pax * pax + pay * pay;
        float pbx = p.x - b.x, pby = p.y - b.y;
        if (pbx * abx + pby * aby > 0.0f)
            return pbx * pbx + pby * pby;
        // The cross product is the distance to the line times the length of ab: for a = (0, 0), b
        // = (4, 0), p = (2, 3) it is -12, and 144 / 16 = 9.
        float cross = pax * aby - pay * abx;
        return cross * cross / (abx * abx + aby * aby);
    }
}
