#pragma once
// ObjectLOD: turns an object's bounding sphere and the viewing camera into its size on screen (the sphere's
// radius as a fraction of half the larger screen extent at its depth) and picks a level from ascending
// thresholds. The level moves from where it was on every call, and the offset widens each boundary both ways,
// so an object near a boundary does not flicker between two levels.
#include <cstdint>
#include <vector>

namespace Qov
{
    class Camera;
    class Sphere;

    class ObjectLOD
    {
    public:
        enum CalcPoint : int32_t
        {
            kCentre = 0,
            kNearSide = 1,
            kFarSide = 2
        };

        ObjectLOD() = default;
        virtual ~ObjectLOD() = default;

        // Takes the thresholds (ascending) and starts at the last, most detailed level; false, changing nothing,
        // when this object already has thresholds or the list is empty.
        bool Setup(const std::vector<float>& thresholds, int32_t calcPoint);
        // The size value, also kept as the last value.
        virtual float ComputeSizeValue(const Sphere& worldSphere, const Camera& camera);
        // The level for a size value, also kept as the current level.
        virtual int32_t SelectLevel(float value);
        virtual int32_t UpdateLevel(const Sphere& worldSphere, const Camera& camera);
        void CopyTo(ObjectLOD& other) const;

        const std::vector<float>& GetThresholds() const { return m_thresholds; }
        int32_t GetLevel() const { return m_level; }
        void SetLevel(int32_t level) { m_level = level; }
        float GetLastValue() const { return m_lastValue; }
        float GetMaxValue() const { return m_maxValue; }
        int32_t GetCalcPoint() const { return m_calcPoint; }
        float GetMultiplier() const { return m_multiplier; }
        void SetMultiplier(float multiplier) { m_multiplier = multiplier; }
        float GetOffset() const { return m_offset; }
        void SetOffset(float offset) { m_offset = offset; }

    private:
        std::vector<float> m_thresholds;
        float m_maxValue = 1.0f;
        int32_t m_level = 0;
        float m_multiplier = 1.0f;
        float m_offset = 0.0f;
        int32_t m_calcPoint = kCentre;
        float m_lastValue = 0.0f;
    };
}
