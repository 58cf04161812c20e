/*
 * Measures how large an object appears and moves its detail level from where it stood towards that
 * size. UpdateLevel chains two overridable steps, ComputeSizeValue and SelectLevel, and each
 * stores its result. Until Setup supplies thresholds, SelectLevel yields level 0.
 */
#include "Qov/Render3DFoundation/ObjectLOD.h"

#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Sphere.h"

#include <algorithm>

namespace Qov
{
    bool ObjectLOD::Setup(const std::vector<float>& thresholds, int32_t calcPoint)
    {
        if (!m_thresholds.empty() || thresholds.empty())
            return false;
        m_thresholds = thresholds;
        m_maxValue = thresholds.back();
        m_calcPoint = calcPoint;
        m_level = int32_t(thresholds.size()) - 1;
        return true;
    }

    float ObjectLOD::ComputeSizeValue(const Sphere& sphere, const Camera& camera)
    {
        const float h = camera.GetHeight(), w = camera.GetWidth(), n = camera.GetNear();
        const float halfExtent = (w > h ? w : h) * 0.5f;
        const float r = sphere.m_radius;
        // Measuring at the near side shortens the depth and raises the value; the far side does
        // the opposite.
        const float bias = m_calcPoint == kNearSide ? -r : m_calcPoint == kFarSide ? r : 0.0f;
        const Vector3 toCentre = sphere.m_centre - camera.GetPosition();
        const float depth = -camera.GetBack().Dot(toCentre) + bias;
        float value;
        // A measuring point level with or behind the eye counts as the largest size. Otherwise
        // radius 1 at depth 10, with half extent 1 and near 1, gives 0.1 before the cap and
        // multiplier.
        if (depth <= 0.0f || !(n > 0.0f) || !(halfExtent > 0.0f))
            value = m_maxValue * m_multiplier;
        else
            value = std::min(r / ((halfExtent / n) * depth), m_maxValue) * m_multiplier;
        m_lastValue = value;
        return value;
    }

    int32_t ObjectLOD::SelectLevel(float x)
    {
        const int32_t count = int32_t(m_thresholds.size());
        if (count == 0)
            return m_level = 0;
        int32_t c = std::clamp(m_level, 0, count - 1);
        const float o = m_offset;
        // With thresholds 0.1, 0.3, 0.6, offset 0.05 and level 1, the level rises only for x above
        // 0.35 and falls only for x at or below 0.05.
        if (m_thresholds[size_t(c)] < x - o)
        {
            for (int32_t i = c + 1; i < count; ++i)
            {
                c = i;
                if (m_thresholds[size_t(i)] > x - o)
                    break;
            }
        }
        else
            while (c > 0 && m_thresholds[size_t(c - 1)] >= x + o)
                --c;
        m_level = c;
        return c;
    }

    int32_t ObjectLOD::UpdateLevel(const Sphere& sphere, const Camera& camera)
    {
        return SelectLevel(ComputeSizeValue(sphere, camera));
    }

    void ObjectLOD::CopyTo(ObjectLOD& other) const
    {
        other.m_calcPoint = m_calcPoint;
        other.m_level = m_level;
        other.m_lastValue = m_lastValue;
        other.m_maxValue = m_maxValue;
        other.m_offset = m_offset;
        other.m_multiplier = m_multiplier;
        other.m_thresholds = m_thresholds;
    }
}
