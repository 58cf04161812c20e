#pragma once
// A sound that fills a flat polygon extruded into a slab (a lake, a forest floor). Its one member, the source
// sound, sits at the listener's own place while the listener is over the area inside the slab, and at the nearest
// point of the slab while the listener is near it; farther away it is paused. Like the polyline it never holds a
// channel itself. Deleting it deletes its source too: the source loops paused and would otherwise stay for good.

#include "Qov/Render3DCore/Plane.h"
#include "Qov/SoundCore/Snd3D.h"

#include <cstdint>

namespace Qov
{
    // The nearest point of a polygon to a point of its plane. True when the point lies inside (then nothing else
    // is written); otherwise the squared distance and the point. Edges shorter than 1e-4 are skipped.
    bool NearestPointOfPolygon(const Polygon& polygon, const Vector3& x, float& bestSq, Vector3& nearest);

    // A distance squared with its sign: the back side of a plane counts negative.
    inline float SignedSquare(float x) { return x < 0.0f ? -x * x : x * x; }

    class SndAreaPolygon : public Snd3D
    {
    public:
        static constexpr std::uint8_t kInRange = 0x01;
        static constexpr std::uint8_t kOverArea = 0x02;
        static constexpr std::uint8_t kPlacementWanted = 0x04;
        static constexpr float kFarthest = 1e16f;

        explicit SndAreaPolygon(const Snd3D& source);
        ~SndAreaPolygon() override;

        // The polygon is in the node's frame; back and front are the signed offsets of the slab's faces.
        bool Init(std::uint32_t sourceHandle, const Polygon& polygon, float back, float front);

        void SetGain(float gain) override;
        void SetPaused(bool paused) override;
        bool Stop(int fadeMs) override;
        void SetPriority(int priority) override;
        bool SetFrequency(int hz) override;
        bool SetBufferEnvironment(const BufferEnvironment* record) override;
        void SetConeAxis(int axis) override;
        void SetDistances(float minimum, float maximum, bool cutOut) override;
        bool Update(float accumulatedSeconds, const Vector3* listener, bool listenerChanged) override;
        void GetGroup(const std::uint32_t** handles, int* count) override;
        void Delete() override;

        std::uint32_t GetSource() const { return m_source; }
        std::uint8_t GetAreaFlags() const { return m_areaFlags; }
        float GetRange() const { return m_range; }
        float GetFront() const { return m_front; }
        float GetBack() const { return m_back; }
        float GetSquaredOuterRadius() const { return m_outerSq; }
        float GetBoundingRadius() const { return m_radius; }
        const Vector3& GetCentre() const { return m_centre; }
        // f², b², (f + range)², (b − range)², each negative on the back side.
        const float* GetSignedSquares() const { return m_signed; }
        const Polygon& GetPolygon() const { return m_polygon; }

    protected:
        // The slab's box centre carried into the parent's frame; the radius is the slab's.
        void RecalculateBoundingSphere() override;

    private:
        SndBase* Source() const;
        // Range, squared outer radius and signed squares from the distances and the faces.
        void ComputeReach();
        void OutOfRange();
        Vector3 ToLocalPoint(const Vector3& world) const;
        Vector3 ToWorldPoint(const Vector3& local) const;

        std::uint8_t m_areaFlags = 0;
        std::uint32_t m_source = 0;
        float m_range = 0.0f;
        Polygon m_polygon;
        Vector3 m_centre;
        float m_radius = 0.0f;
        float m_outerSq = 0.0f;
        float m_front = 0.0f;
        float m_back = 0.0f;
        float m_signed[4] = {};
        Vector3 m_slabMin, m_slabMax;
    };
}
