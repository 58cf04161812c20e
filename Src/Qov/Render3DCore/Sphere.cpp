/*
 * Merges one bounding sphere into another, comparing the distance between their centres with each
 * radius before growing and shifting the first.
 */
#include "Qov/Render3DCore/Sphere.h"

namespace Qov
{
    void Sphere::Merge(const Sphere& other) noexcept
    {
        Vector3 offset = other.m_centre - m_centre;
        float d = offset.Length();
        if (d <= m_radius)
            return;
        if (d <= other.m_radius)
        {
            *this = other;
            return;
        }
        // Radii 1 and 1 with d = 4 give radius 3 and move the centre by 2.
        float grown = (other.m_radius + m_radius + d) / 2.0f;
        m_centre += offset * ((grown - m_radius) / d);
        m_radius = grown;
    }
}
