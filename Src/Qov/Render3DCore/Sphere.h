#pragma once
// A bounding sphere. The horizontal radius bounds the extent in the x-y plane (z is up); owners that know
// their shape better keep it smaller than the radius.
#include "Qov/KernelStandard/Math/Vector3.h"

namespace Qov
{
    class Sphere
    {
    public:
        Sphere() = default;
        Sphere(const Vector3& centre, float radius) noexcept
            : m_centre(centre), m_radius(radius), m_horizontalRadius(radius)
        {
        }
        virtual ~Sphere() = default;
        Sphere(const Sphere&) = default;
        Sphere& operator=(const Sphere&) = default;

        // Grows this sphere just enough to hold the other one. The horizontal radius is left alone unless the
        // other sphere simply replaces this one.
        virtual void Merge(const Sphere& other) noexcept;

        Vector3 m_centre;
        float m_radius = 0.0f;
        float m_horizontalRadius = 0.0f;
    };
}
