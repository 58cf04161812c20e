#pragma once
// A sound heard along a line of points (a river bank, a road): up to eight copies of one sound sit at the points
// of the line nearest the listener, kept apart by a minimum angle as the listener sees them. The polyline itself
// never holds a channel; at each kernel pass it moves its members and pauses or resumes them. Member 0 is the
// source sound, members 1.. its copies, which play at half its gain.

#include "Qov/SoundCore/Snd3D.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class SndPolyline : public Snd3D
    {
    public:
        // Steps shorter than this give no segment.
        static constexpr float kShortest = 1.1920929e-7f;
        // The placement never looks at more candidate points than this besides one a segment.
        static constexpr std::int64_t kMostSamples = 65536;

        struct Segment
        {
            Vector3 start;
            Vector3 direction;
            float length = 0.0f;
        };
        struct Placed
        {
            int segment = 0;
            Vector3 point;
            float distance = 0.0f;
        };

        explicit SndPolyline(const Snd3D& source);
        ~SndPolyline() override;

        // The members (their handles, member 0 the source) and the line; the angle is the separation in degrees.
        // False for fewer than two points.
        bool Init(const Vector3* points, int count, const std::uint32_t* memberHandles, int memberCount,
                  float angle);

        void SetGain(float gain) override;
        void SetPaused(bool paused) override;
        bool Stop(int fadeMs) override;
        void SetPriority(int priority) override;
        void SetStartDelay(int ms) override;
        bool SetFrequency(int hz) override;
        bool SetBufferEnvironment(const BufferEnvironment* record) override;
        void SetConeAxis(int axis) override;
        void SetDistances(float minimum, float maximum, bool cutOut) override;
        bool Update(float accumulatedSeconds, const Vector3* listener, bool listenerChanged) override;
        void GetGroup(const std::uint32_t** handles, int* count) override;
        // Deletes every member that still exists, then itself.
        void Delete() override;

        // The nearest point of a segment to the listener, or the range + 1 when the segment's start lies outside
        // the listener box widened by the segment's length.
        static void NearestOnSegment(const Segment& segment, const Vector3& listener, const Vector3& boxMin,
                                     const Vector3& boxMax, float range, Vector3& point, float& t, float& distance);

        int MemberCount() const { return int(m_members.size()); }
        std::uint32_t MemberAt(int i) const { return m_members[std::size_t(i)]; }
        int SegmentCount() const { return int(m_segments.size()); }
        const Segment& SegmentAt(int i) const { return m_segments[std::size_t(i)]; }
        float GetSeparationCosine() const { return m_separationCos; }
        int GetActiveCount() const { return m_activeCount; }
        float GetStep() const { return m_step; }
        std::int64_t GetSampleBudget() const { return m_sampleBudget; }
        float GetTotalLength() const { return m_totalLength; }
        float GetRange() const { return m_range; }
        bool IsStopping() const { return (m_polyFlags & kStopping) != 0; }

    private:
        static constexpr std::uint8_t kStopping = 0x01;
        static constexpr std::uint8_t kPlacementWanted = 0x02;

        // Step, sample budget and range from the distances.
        void ComputeReach();
        // Drops the members whose sounds are gone.
        void DropLostMembers();
        SndBase* Member(int i) const;
        void PauseActive();
        void PlaceOne(const Vector3& listener);
        void PlaceSeveral(const Vector3& listener);

        std::vector<std::uint32_t> m_members;
        std::vector<Segment> m_segments;
        float m_separationCos = 1.0f;
        int m_activeCount = 0;
        std::vector<Placed> m_placed;
        float m_step = 0.0f;
        std::int64_t m_sampleBudget = 0;
        float m_totalLength = 0.0f;
        float m_range = 0.0f;
        Vector3 m_boxMin, m_boxMax;
        Vector3 m_listenerMin, m_listenerMax;
        std::uint8_t m_polyFlags = 0;
        // The candidate points of a placement, kept between passes so that a pass allocates nothing.
        std::vector<Placed> m_candidates;
    };
}
