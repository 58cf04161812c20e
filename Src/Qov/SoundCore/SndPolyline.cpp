/*
 * Spreads the members of a group along a line of points and moves them as the listener moves. Init
 * cuts the points into unit-direction segments, grows a box around them and has ComputeReach
 * derive the sampling limits. Update drops dead handles, tests the line's box against a box around
 * the listener, then hands over to PlaceOne or PlaceSeveral, both built on NearestOnSegment. The
 * setters forward to the members as well as to the base class. Members that sound sit at the front
 * of m_members, counted by m_activeCount, and kPlacementWanted forces a placement even when the
 * listener stands still.
 */
#include "Qov/SoundCore/SndPolyline.h"

#include "Qov/KernelStandard/Math/FastHypot.h"
#include "Qov/SoundCore/SndKernel.h"
#include "Qov/SoundCore/Sound.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        float PolylineLength(const Vector3& d) { return FastHypot(FastHypot(d.x, d.y), d.z); }

        // The comparisons are inclusive, so boxes that merely touch overlap: 0..5 and 5..9 on an
        // axis count as meeting.
        bool BoxesOverlap(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax)
        {
            return aMin.x <= bMax.x && bMin.x <= aMax.x && aMin.y <= bMax.y && bMin.y <= aMax.y &&
                   aMin.z <= bMax.z && bMin.z <= aMax.z;
        }
    }

    SndPolyline::SndPolyline(const Snd3D& source) : Snd3D(source) {}

    SndPolyline::~SndPolyline() = default;

    // Members are held as handles and looked up at each use, so a sound deleted elsewhere gives
    // null here instead of a dangling pointer. The index itself is not checked and must lie below
    // m_members.size().
    SndBase* SndPolyline::Member(int i) const
    {
        SndKernel* kernel = SndKernel::Get();
        return kernel ? kernel->Find(m_members[std::size_t(i)]) : nullptr;
    }

    // Erasing keeps the order of the survivors, which matters because the index decides gain and
    // placement rank. Without a kernel no handle can be resolved and the list becomes empty.
    void SndPolyline::DropLostMembers()
    {
        SndKernel* kernel = SndKernel::Get();
        m_members.erase(std::remove_if(m_members.begin(), m_members.end(),
                                       [kernel](std::uint32_t h) { return !kernel || !kernel->Find(h); }),
                        m_members.end());
        // The active count must not exceed the list, since it is used as a bound on member
        // indices.
        if (m_activeCount > int(m_members.size()))
            m_activeCount = int(m_members.size());
    }

    bool SndPolyline::Init(const Vector3* points, int count, const std::uint32_t* memberHandles, int memberCount,
                           float angle)
    {
        if (!points || count < 2 || !memberHandles || memberCount < 1)
            return false;
        m_members.assign(memberHandles, memberHandles + memberCount);
        // The angle is stored as its cosine, so placement can compare directions by dot product
        // without an inverse cosine: 60 degrees becomes 0.5, and a larger cosine means closer
        // together.
        m_separationCos = std::cos(angle * 3.14159265358979f / 180.0f);

        for (int i = 0; i < memberCount; ++i)
        {
            SndBase* member = Member(i);
            if (!member)
                continue;
            // Index 0 plays at the full gain and the rest at half, each clamped to 0..1 after the
            // halving: a gain of 0.8 gives 0.8 and 0.4, a gain of 3 gives 1 for both.
            const float g = i == 0 ? gain : gain * 0.5f;
            member->SetGain(g < 0.0f ? 0.0f : g > 1.0f ? 1.0f : g);
        }

        m_segments.clear();
        m_totalLength = 0.0f;
        m_boxMin = m_boxMax = points[0];
        for (int i = 0; i + 1 < count; ++i)
        {
            const Vector3 d = points[i + 1] - points[i];
            const float length = PolylineLength(d);
            // Written as a negated comparison so that a NaN length is skipped too. An infinite one
            // is refused as well, because it would spoil the direction and the total length.
            if (!(length >= kShortest) || !std::isfinite(length))
                continue;
            m_segments.push_back({points[i], d * (1.0f / length), length});
            m_totalLength += length;
            const Vector3& p = points[i + 1];
            m_boxMin = Vector3(std::min(m_boxMin.x, p.x), std::min(m_boxMin.y, p.y), std::min(m_boxMin.z, p.z));
            m_boxMax = Vector3(std::max(m_boxMax.x, p.x), std::max(m_boxMax.y, p.y), std::max(m_boxMax.z, p.z));
        }
        // A line of one place still sounds from there.
        if (m_segments.empty())
            m_segments.push_back({points[0], (points[1] - points[0]) * 8388608.0f, kShortest});

        // Needs the finished segment list and total length, so it cannot move above the loop.
        ComputeReach();
        state |= SoundStateFlags::GroupMaster | SoundStateFlags::SelfPositioned | SoundStateFlags::FixedParameters |
                 SoundStateFlags::Looping;
        m_activeCount = 0;
        // PlaceSeveral writes its choices here without a bounds check. One slot a member is
        // enough, because after this the member list only shrinks. A single member goes through
        // PlaceOne, which needs no slots.
        m_placed.clear();
        if (memberCount >= 2)
            m_placed.resize(std::size_t(memberCount));
        m_polyFlags |= kPlacementWanted;
        return true;
    }

    void SndPolyline::ComputeReach()
    {
        m_step = std::max(minDistance * 0.5f, maxDistance * 0.01f);
        // A zero step or a long line with a short one would ask for billions of samples: the budget is counted in
        // 64 bits and capped.
        const std::int64_t segments = std::int64_t(m_segments.size());
        const double samples = m_step > 0.0f ? std::trunc(double(m_totalLength) / double(m_step)) : double(kMostSamples);
        m_sampleBudget = (samples >= 0.0 && samples < double(kMostSamples) ? std::int64_t(samples) : kMostSamples) +
                         segments;
        if (flags3D & kCutOut)
            m_range = maxDistance;
        else
            m_range = std::max(maxDistance, 30.0f * minDistance);
    }

    // The pointer handed out looks into m_members itself, so it holds only until the list next
    // changes; the caller must neither keep nor free it. Either output may be null.
    void SndPolyline::GetGroup(const std::uint32_t** handles, int* count)
    {
        DropLostMembers();
        if (handles)
            *handles = m_members.empty() ? nullptr : m_members.data();
        if (count)
            *count = int(m_members.size());
    }

    void SndPolyline::Delete()
    {
        if (SndKernel* kernel = SndKernel::Get())
            for (std::uint32_t h : m_members)
                if (SndBase* member = kernel->Find(h))
                    kernel->DeleteSound(member);
        // Cleared before the base Delete, which comes last because nothing here may be touched
        // once the object is gone.
        m_members.clear();
        Snd3D::Delete();
    }

    void SndPolyline::SetGain(float g)
    {
        DropLostMembers();
        for (int i = 0; i < int(m_members.size()); ++i)
            if (SndBase* member = Member(i))
                member->SetGain(i == 0 ? g : g * 0.5f);
        Snd3D::SetGain(g);
    }

    // Pausing silences the members at once, but resuming only changes the polyline's own state.
    // The flag set at the end makes the next Update after a resume place the members again, and
    // that placement resumes those in reach.
    void SndPolyline::SetPaused(bool paused)
    {
        Snd3D::SetPaused(paused);
        if (!paused || !SndKernel::Get())
            return;
        DropLostMembers();
        for (int i = 0; i < int(m_members.size()); ++i)
            if (SndBase* member = Member(i))
                member->SetPaused(true);
        m_activeCount = 0;
        m_polyFlags |= kPlacementWanted;
    }

    // Stopping is spread over time: this asks each member to stop and sets kStopping, and Update
    // goes on returning true until the last member has vanished. The result is false if a member
    // is missing or refuses.
    bool SndPolyline::Stop(int fadeMs)
    {
        if (!SndKernel::Get())
            return false;
        DropLostMembers();
        // Copied first: a member without a channel is deleted by its own Stop.
        const std::vector<std::uint32_t> members = m_members;
        bool all = true;
        for (std::uint32_t h : members)
        {
            SndKernel* kernel = SndKernel::Get();
            SndBase* member = kernel ? kernel->Find(h) : nullptr;
            if (!member || !member->Stop(fadeMs))
                all = false;
        }
        m_polyFlags |= kStopping;
        return all;
    }

    void SndPolyline::SetPriority(int p)
    {
        DropLostMembers();
        for (int i = 0; i < int(m_members.size()); ++i)
            if (SndBase* member = Member(i))
                member->SetPriority(p);
        Snd3D::SetPriority(p);
    }

    void SndPolyline::SetStartDelay(int ms)
    {
        DropLostMembers();
        for (int i = 0; i < int(m_members.size()); ++i)
            if (SndBase* member = Member(i))
                member->SetStartDelay(ms);
        Snd3D::SetStartDelay(ms);
    }

    bool SndPolyline::SetFrequency(int hz)
    {
        DropLostMembers();
        bool all = true;
        // The member is called before the running result is tested, so one failure does not keep
        // the rest from getting the new frequency.
        for (int i = 0; i < int(m_members.size()); ++i)
            if (SndBase* member = Member(i))
                all = member->SetFrequency(hz) && all;
        return Snd3D::SetFrequency(hz) && all;
    }

    bool SndPolyline::SetBufferEnvironment(const BufferEnvironment* record)
    {
        // The base goes first because the members are then given its effects; if it fails, they
        // are left as they were.
        if (!Snd3D::SetBufferEnvironment(record))
            return false;
        DropLostMembers();
        bool all = true;
        // The own record may have grown the block: the members take it again.
        for (int i = 0; i < int(m_members.size()); ++i)
            if (SndBase* member = Member(i))
            {
                member->effects = effects;
                all = member->SetBufferEnvironment(record) && all;
            }
        return all;
    }

    void SndPolyline::SetConeAxis(int axis)
    {
        DropLostMembers();
        for (int i = 0; i < int(m_members.size()); ++i)
            if (SndBase* member = Member(i))
                if (Snd3D* s = member->As3D())
                    s->SetConeAxis(axis);
        Snd3D::SetConeAxis(axis);
    }

    void SndPolyline::SetDistances(float minimum, float maximum, bool cutOut)
    {
        Snd3D::SetDistances(minimum, maximum, cutOut);
        DropLostMembers();
        for (int i = 0; i < int(m_members.size()); ++i)
            if (SndBase* member = Member(i))
                if (Snd3D* s = member->As3D())
                    s->SetDistances(minimum, maximum, cutOut);
        // The reach follows from the new distances, so it is worked out after the base has taken
        // them, and a placement is requested because points in range may have changed.
        ComputeReach();
        m_polyFlags |= kPlacementWanted;
    }

    void SndPolyline::NearestOnSegment(const Segment& segment, const Vector3& listener, const Vector3& boxMin,
                                       const Vector3& boxMax, float range, Vector3& point, float& t, float& distance)
    {
        const Vector3& s = segment.start;
        const float l = segment.length;
        // No point of the segment is farther than its length from the start on any axis. A start
        // outside the box widened by that length therefore means the whole segment is out of
        // reach, and range + 1 makes the callers' range tests reject it.
        if (s.x < boxMin.x - l || s.x > boxMax.x + l || s.y < boxMin.y - l || s.y > boxMax.y + l ||
            s.z < boxMin.z - l || s.z > boxMax.z + l)
        {
            point = s;
            t = 0.0f;
            distance = range + 1.0f;
            return;
        }
        // The direction has unit length, so the projection is a distance along the segment. From
        // the origin along x with length 10, a listener at (4, 3, 0) gives t = 4 and a distance of
        // about 3; one at x = -2 is clamped to the start.
        t = (listener - s).Dot(segment.direction);
        if (t <= 0.0f)
        {
            t = 0.0f;
            point = s;
        }
        else if (t >= l)
        {
            t = l;
            point = s + segment.direction * l;
        }
        else
            point = s + segment.direction * t;
        distance = PolylineLength(point - listener);
    }

    void SndPolyline::PauseActive()
    {
        for (int i = 0; i < m_activeCount && i < int(m_members.size()); ++i)
            if (SndBase* member = Member(i))
                member->SetPaused(true);
        m_activeCount = 0;
    }

    bool SndPolyline::Update(float, const Vector3* listener, bool listenerChanged)
    {
        if (m_polyFlags & kStopping)
        {
            DropLostMembers();
            if (m_members.empty())
                return false;
        }
        // Returns before kPlacementWanted is cleared, so a request made while paused is still
        // there on resuming.
        if (Has(SoundStateFlags::Paused))
            return true;
        if (!listenerChanged && !(m_polyFlags & kPlacementWanted))
            return true;
        DropLostMembers();
        m_polyFlags &= std::uint8_t(~kPlacementWanted);
        const Vector3 at = listener ? *listener : Vector3();
        const Vector3 reach(m_range, m_range, m_range);
        m_listenerMin = at - reach;
        m_listenerMax = at + reach;
        if (!BoxesOverlap(m_listenerMin, m_listenerMax, m_boxMin, m_boxMax))
        {
            PauseActive();
            return !m_members.empty();
        }
        if (m_members.size() == 1)
            PlaceOne(at);
        else if (m_members.size() > 1)
            PlaceSeveral(at);
        return !m_members.empty();
    }

    void SndPolyline::PlaceOne(const Vector3& listener)
    {
        Vector3 best;
        float bestDistance = 0.0f;
        bool found = false;
        for (const Segment& segment : m_segments)
        {
            Vector3 point;
            float t = 0.0f, distance = 0.0f;
            NearestOnSegment(segment, listener, m_listenerMin, m_listenerMax, m_range, point, t, distance);
            // Out-of-reach segments report range + 1, so if no segment is near, the best distance
            // fails the range test below and the member is paused.
            if (!found || distance < bestDistance)
            {
                best = point;
                bestDistance = distance;
                found = true;
            }
        }
        SndBase* member = Member(0);
        Snd3D* s = member ? member->As3D() : nullptr;
        if (!s)
            return;
        if (found && bestDistance < m_range)
        {
            s->SetPosition(best);
            s->SetPaused(false);
            m_activeCount = 1;
        }
        else
        {
            s->SetPaused(true);
            m_activeCount = 0;
        }
    }

    void SndPolyline::PlaceSeveral(const Vector3& listener)
    {
        // At least one entry a segment, so that reserving room for later segments can never make
        // the count exceed the budget.
        const std::int64_t budget = std::max<std::int64_t>(m_sampleBudget, std::int64_t(m_segments.size()));
        m_candidates.clear();
        if (m_candidates.capacity() < std::size_t(std::min<std::int64_t>(budget, 4096)))
            m_candidates.reserve(std::size_t(std::min<std::int64_t>(budget, 4096)));
        const int segmentCount = int(m_segments.size());
        for (int i = 0; i < segmentCount; ++i)
        {
            const Segment& segment = m_segments[std::size_t(i)];
            Vector3 point;
            float t = 0.0f, distance = 0.0f;
            NearestOnSegment(segment, listener, m_listenerMin, m_listenerMax, m_range, point, t, distance);
            if (!(distance <= m_range))
                continue;
            m_candidates.push_back({i, point, distance});
            // Samples get coarser with distance, since far points need wider gaps to differ in
            // direction. At distance 50 with step 5 the spacing is 10; for t = 40 on a segment of
            // length 100 the walks below add 50 to 90 and then 30 down to 0, if all lie within
            // maxDistance.
            const float spacing = std::max(distance * 0.2f, m_step);
            if (!(spacing > kShortest))
                continue;
            // Each segment still to come keeps one entry for its own nearest point.
            const std::int64_t laterSegments = segmentCount - i - 1;
            auto roomLeft = [&] { return budget - std::int64_t(m_candidates.size()) > laterSegments; };
            // Distance only grows when moving away from the nearest point of a straight segment,
            // so the first sample beyond maxDistance ends the walk. The room check also ends it
            // when the spacing is too small to change u.
            for (float u = t + spacing; u < segment.length && roomLeft(); u += spacing)
            {
                const Vector3 p = segment.start + segment.direction * u;
                const float d = PolylineLength(p - listener);
                if (d > maxDistance)
                    break;
                m_candidates.push_back({i, p, d});
            }
            for (float u = t - spacing; u >= 0.0f && roomLeft(); u -= spacing)
            {
                const Vector3 p = segment.start + segment.direction * u;
                const float d = PolylineLength(p - listener);
                if (d > maxDistance)
                    break;
                m_candidates.push_back({i, p, d});
            }
        }
        // Nearest first, with ties left in the order they were gathered, so equal distances give
        // the same choice on each pass.
        std::stable_sort(m_candidates.begin(), m_candidates.end(),
                         [](const Placed& a, const Placed& b) { return a.distance < b.distance; });

        const int most = int(m_members.size());
        int chosen = 0;
        for (const Placed& c : m_candidates)
        {
            if (chosen >= most)
                break;
            // The nearest candidate is taken unconditionally. Later ones must be apart from every
            // point already chosen; a point at the listener itself has no direction, so it is
            // refused as a later choice and ignored in the comparison.
            bool take = chosen == 0;
            if (!take && c.distance > kShortest)
            {
                take = true;
                const Vector3 toC = c.point - listener;
                for (int k = 0; k < chosen && take; ++k)
                {
                    const Placed& p = m_placed[std::size_t(k)];
                    if (!(p.distance > kShortest))
                        continue;
                    const float cosine = (p.point - listener).Dot(toC) / (p.distance * c.distance);
                    // At a separation of 60 degrees the limit is 0.5: a candidate 45 degrees from
                    // a chosen point has cosine 0.71 and is dropped, one at 90 degrees has 0 and
                    // passes.
                    take = cosine <= m_separationCos;
                }
            }
            if (take)
                m_placed[std::size_t(chosen++)] = c;
        }

        // Uses the count of the previous pass to pause members that lost their place, so it must
        // come before the count is overwritten.
        for (int i = chosen; i < m_activeCount; ++i)
            if (SndBase* member = Member(i))
                member->SetPaused(true);
        m_activeCount = chosen;
        for (int i = chosen - 1; i >= 0; --i)
        {
            SndBase* member = Member(i);
            Snd3D* s = member ? member->As3D() : nullptr;
            if (!s)
                continue;
            // Moved before being resumed, so that a member does not sound from its old place.
            // Index 0 gets the nearest point.
            s->SetPosition(m_placed[std::size_t(i)].point);
            s->SetPaused(false);
        }
    }
}
