/*
 * Plays one keyframe animation on a set of bones and tells observers about the events it passes.
 * Update advances a normalized position from 0 to 1, derives the weight from elapsed time, and
 * turns the position into two frames and a fraction. UpdateBone then reads those three values, so
 * it relies on an earlier Update of the same tick. Events are sent for the stretch between the
 * previous frame and the current one, including loop turns. The sign of the speed and the
 * backwards flag must agree, which SetPlayFlags and SetSpeed see to. Clones share the bone data
 * but hold their own playback state and events.
 */
#include "Qov/Render3DFoundation/AnimationModifier.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DFoundation/AnimationResource.h"
#include "Qov/Render3DFoundation/Animator.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        LogSource* AnimationPlaybackLog()
        {
            static LogSource* const source = Log::GetSource("Animation");
            return source;
        }

        // Appends the bone's name before those of its children, depth first, and keeps what the
        // vector already holds.
        void AnimationCollectSubtree(const AnimationBone* bone, std::vector<PooledString>& names)
        {
            names.push_back(bone->name);
            for (const AnimationBone* child : bone->children)
                AnimationCollectSubtree(child, names);
        }
    }

    // Linear search in which the first bone of that name wins; null when there is none, which
    // UpdateBone and CollectBones both check.
    const AnimationBone* AnimationBoneList::Find(const PooledString& name) const
    {
        for (const auto& bone : bones)
            if (bone->name == name)
                return bone.get();
        return nullptr;
    }

    AnimationModifier::AnimationModifier(const PooledString& name, float priority) : BoneModifier(name, priority) {}

    // The destroyed event goes out first, while the observers are still registered and the
    // object's members are intact. The resource is unlocked before its reference is given up,
    // because the release may be the last one.
    AnimationModifier::~AnimationModifier()
    {
        if (!(m_playFlags & kNoEvents))
            SendOwnEvent(kEventDestroyed);
        // Still hosted (deleted by its owner rather than by the host's update): leave the host first.
        if (GetHost())
            SetHost(nullptr);
        m_bones.reset();
        if (m_resource)
        {
            m_resource->Unlock();
            m_resource->Release();
        }
    }

    // The copy takes kPrototypePriority, not this object's priority, and starts without the
    // observers, fades or resource of the original. The events go through SetEvents so that their
    // animation pointer names the copy.
    AnimationModifier* AnimationModifier::Clone(uint32_t playFlags) const
    {
        auto* copy = new AnimationModifier(GetName(), kPrototypePriority);
        copy->m_frameRate = m_frameRate;
        copy->m_length = m_length;
        copy->m_rootTravel = m_rootTravel;
        copy->m_frameCount = m_frameCount;
        copy->m_bones = m_bones;
        copy->m_timeUnit = m_timeUnit;
        copy->SetEvents(m_events);
        copy->m_sharedBones = true;
        copy->SetPlayFlags(playFlags);
        // A single backwards play has to start at the end. A looping one may start at 0, as its
        // first step below 0 wraps to the end.
        if ((playFlags & kBackwards) && !(playFlags & kLoop))
            copy->m_position = 1.0f;
        return copy;
    }

    void AnimationModifier::SetPlayFlags(uint32_t flags)
    {
        // Compared with the old flags, so this must come before the new ones are stored. Only a
        // change of direction touches the speed, and its magnitude is kept.
        if ((flags ^ m_playFlags) & kBackwards)
        {
            if ((flags & kBackwards) && m_speed > 0.0f)
                m_speed = -m_speed;
            else if (!(flags & kBackwards) && m_speed < 0.0f)
                m_speed = -m_speed;
        }
        m_playFlags = flags;
    }

    // The sign of v is ignored; the direction comes from the flags, so set these first. With
    // kGroundSpeed, v is a travel speed: for a root travel of 3, a length of 2 and v = 3 the speed
    // becomes 3 / 3 * 2 = 2, which covers the travel in 2 / 2 = 1 second. Without root travel the
    // animation plays at its normal rate.
    void AnimationModifier::SetSpeed(float v)
    {
        v = IsBackwards() ? -std::fabs(v) : std::fabs(v);
        if (m_playFlags & kGroundSpeed)
        {
            if (m_rootTravel != 0.0f)
                m_speed = v / m_rootTravel * m_length;
            else
                m_speed = IsBackwards() ? -1.0f : 1.0f;
        }
        else
            m_speed = v;
    }

    void AnimationModifier::SetTiming(uint32_t frameCount, float frameRate)
    {
        m_frameCount = frameCount;
        m_frameRate = frameRate;
        m_length = frameRate != 0.0f ? float(frameCount) / frameRate : 0.0f;
    }

    // Every event must point to the animation that sends it, so the pointers are rewritten for
    // events taken from another modifier.
    void AnimationModifier::SetEvents(std::vector<AnimationEvent> events)
    {
        m_events = std::move(events);
        for (AnimationEvent& e : m_events)
            e.animation = this;
    }

    void AnimationModifier::SetResource(AnimationResource* resource)
    {
        // The new resource is taken before the old one is let go: setting the same resource again
        // must not drop its last reference in between.
        if (resource)
        {
            resource->AddRef();
            resource->Lock();
        }
        if (m_resource)
        {
            m_resource->Unlock();
            m_resource->Release();
        }
        m_resource = resource;
    }

    // The frame at which a run ends. For 10 frames it is 9 for a single forward play, 8 for a
    // forward loop and 0 for backwards. A loop stops one short because frame 0 follows frame 8 in
    // place of the last key.
    uint32_t AnimationModifier::LastFrame() const
    {
        if (IsBackwards() || m_frameCount == 0)
            return 0;
        if (IsLooping())
            return m_frameCount >= 2 ? m_frameCount - 2 : 0;
        return m_frameCount - 1;
    }

    // A removal marked by UpdateInfluence takes effect at the start of the next Update, so the
    // frame that marks it is still played and still sends its events.
    int AnimationModifier::Update(float dt)
    {
        QOV_PROFILE_SCOPE("AnimationModifier::Update");
        m_elapsed += dt;
        if (IsMarkedForRemoval())
        {
            m_removing = true;
            SendOwnEvent(kEventRemoved);
            return kModifierRemoveDestroy;
        }
        const uint32_t n = m_frameCount;
        // n frames have n - 1 steps between them: 31 frames at rate 30, speed 1 and dt 0.1 advance
        // by 3 / 30 = 0.1. With one frame the divisor would be 0, so the position stays.
        if (n > 1)
            m_position += m_frameRate * m_speed * dt / float(n - 1);

        // Wrapping by whole turns at once: a huge step or a looping backwards play that starts at the end must
        // not count one turn at a time, and a position that is no number starts over.
        uint32_t wraps = 0;
        uint64_t droppedWraps = 0;
        if (!std::isfinite(m_position))
            m_position = 0.0f;
        else if (IsLooping())
        {
            if (m_position >= 1.0f || m_position < 0.0f)
            {
                // Floor works for both directions: 2.25 gives 2 turns and leaves 0.25, while -0.25
                // gives -1, counted as one turn, and leaves 0.75.
                const double turns = std::floor(double(m_position));
                const double count = std::fabs(turns);
                wraps = count > double(kMaxReportedWraps) ? kMaxReportedWraps : uint32_t(count);
                if (count > double(kMaxReportedWraps))
                {
                    // Counted exactly while the count fits, saturated beyond.
                    const double rest = count - double(kMaxReportedWraps);
                    // The limit is the largest double below 2^64; converting anything greater to
                    // uint64_t would be undefined.
                    droppedWraps = rest < 18446744073709549568.0 ? uint64_t(rest) : UINT64_MAX;
                }
                m_position = float(double(m_position) - turns);
                // A tiny negative position plus one turn can round to exactly 1, which is outside
                // the looping range.
                if (!(m_position >= 0.0f && m_position < 1.0f))
                    m_position = 0.0f;
            }
        }
        else if (IsBackwards())
        {
            if (m_position < 0.0f)
            {
                m_position = 0.0f;
                // Set again on each later update that steps below 0, which is harmless for the
                // events: from the end frame to the end frame the range is empty.
                wraps = 1;
            }
            else if (m_position > 1.0f)
                m_position = 1.0f;
        }
        else
        {
            if (m_position > 1.0f)
            {
                m_position = 1.0f;
                wraps = 1;
            }
            else if (m_position < 0.0f)
                m_position = 0.0f;
        }

        UpdateInfluence();

        if (n == 0)
            return kModifierOk;
        const float f = float(n - 1) * m_position;
        // The upper limit keeps the index valid should rounding carry the product past the last
        // frame.
        const uint32_t current = std::min(uint32_t(std::max(0.0f, std::floor(f))), n - 1);
        const uint32_t last = LastFrame();
        int64_t next;
        // A loop of 10 frames goes from 8 to 0 forwards and from 0 to 8 backwards; a single play
        // stays on its end frame.
        if (current != last)
            next = IsBackwards() ? int64_t(current) - 1 : int64_t(current) + 1;
        else if (IsLooping())
            next = IsBackwards() ? int64_t(n) - 2 : 0;
        else
            next = current;
        // A one-frame animation has no other key to blend towards.
        next = std::clamp<int64_t>(next, 0, int64_t(n) - 1);
        m_currentFrame = current;
        m_nextFrame = uint32_t(next);
        // The fraction grows in the direction of play. Backwards at f = 5.25, the frames are 5 and
        // 4 and the fraction is 0.75.
        m_fraction = IsBackwards() ? 1.0f - (f - float(current)) : f - float(current);

        FireEventsBetween(m_previousFrame, current, wraps);
        if (droppedWraps > 0)
            ReportDroppedWraps(droppedWraps);
        // Stored only after the events are sent, since it is where their range begins.
        m_previousFrame = current;
        return kModifierOk;
    }

    // Sets the weight from the elapsed time, not from the position, and marks plays that are over.
    // Looping plays only fade in and are never marked here.
    void AnimationModifier::UpdateInfluence()
    {
        QOV_PROFILE_SCOPE("AnimationModifier::UpdateInfluence");
        const float speed = std::fabs(m_speed);
        const float e = m_elapsed;
        // At speed 0 the duration is kept at ten times the elapsed time, so the play never runs
        // out.
        const float duration = speed > 0.0f ? m_length / speed : (e > 0.0f ? e * 10.0f : m_length);
        // Linear up to the maximum: with a maximum of 1 and a fade of 0.5, the weight at 0.1 is
        // 0.2. A zero fade is tested first to avoid the division.
        auto fadeIn = [&] { m_weight = (m_fadeIn == 0.0f || e > m_fadeIn) ? m_maxWeight : m_maxWeight / m_fadeIn * e; };
        if (IsLooping())
            fadeIn();
        else if (m_playFlags & kHoldEnd)
        {
            // With kHoldEnd the fade-out follows the end: for a duration of 2 and a fade of 0.5,
            // the weight at 2.2 is 1 - 0.2 / 0.5 = 0.6, and removal comes after 2.5.
            const float o = e - duration;
            if (o > m_fadeOut)
                MarkForRemoval();
            else if (m_fadeOut != 0.0f && o >= 0.0f)
                m_weight = m_maxWeight - o / m_fadeOut * m_maxWeight;
            else
                fadeIn();
        }
        else
        {
            if (e > duration)
                MarkForRemoval();
            else
            {
                // Here the fade-out lies inside the duration: with the same numbers, 1.8 leaves
                // 0.2 and gives 0.4. Where both fades overlap, the fade-out wins.
                const float r = duration - e;
                if (m_fadeOut != 0.0f && r <= m_fadeOut)
                    m_weight = r / m_fadeOut * m_maxWeight;
                else
                    fadeIn();
            }
        }
    }

    // Splits a wrapped step into runs that do not wrap. A forward loop of 10 frames going from 7
    // to 2 with one wrap sends 7 to 8, then the looped event, then 0 to 2.
    void AnimationModifier::FireEventsBetween(uint32_t previous, uint32_t current, uint32_t wraps)
    {
        if (wraps == 0)
        {
            FireEvents(previous, current);
            return;
        }
        const uint32_t end = LastFrame();
        const uint32_t n = m_frameCount;
        const uint32_t start = !IsBackwards() ? 0 : (IsLooping() ? (n >= 2 ? n - 2 : 0) : n - 1);
        for (uint32_t i = 0; i < wraps; ++i)
        {
            FireEvents(previous, end);
            if (!IsLooping())
                return;
            if (!(m_playFlags & kNoEvents))
                SendOwnEvent(kEventLooped);
            FireEvents(start, current);
            // Each further turn starts where the last one stopped, so it covers the whole loop
            // once.
            previous = current;
        }
    }

    // Sends one event carrying the number of turns beyond the cap. The log line appears once per
    // modifier, the event each time.
    void AnimationModifier::ReportDroppedWraps(uint64_t dropped)
    {
        if ((m_playFlags & kNoEvents) || m_observers.empty())
            return;
        if (!m_droppedWrapsLogged)
        {
            m_droppedWrapsLogged = true;
            Log::Print(AnimationPlaybackLog(), "Animation: \"%s\" wrapped %llu times more in one update than its events "
                                       "are sent for; the observers get the count instead\n",
                       GetName().Text(), static_cast<unsigned long long>(dropped));
        }
        AnimationEvent event;
        event.value = kEventWrapsDropped;
        event.frame = LastFrame();
        event.animation = this;
        event.count = dropped;
        NotifyObservers(event);
    }

    // The range excludes its low end and includes its high end, so consecutive updates do not send
    // an event twice. Forwards from 3 to 5 sends frames 4 and 5; backwards from 5 to 3 sends 5 and
    // 4, and 3 follows when it is left.
    void AnimationModifier::FireEvents(uint32_t a, uint32_t b)
    {
        if (m_events.empty() || (m_playFlags & kNoEvents))
            return;
        uint32_t low, high;
        if (!IsBackwards())
        {
            low = a;
            high = b < a ? m_frameCount : b;
        }
        else
        {
            low = a < b ? 0 : b;
            high = a;
        }
        // Observers may change the list: each event is taken by index and copied before it is sent.
        for (size_t i = 0; i < m_events.size(); ++i)
            if (m_events[i].frame > low && m_events[i].frame <= high)
            {
                const AnimationEvent event = m_events[i];
                NotifyObservers(event);
            }
    }

    // The event carries LastFrame, not the frame being played, and kNoEvents is not looked at
    // here.
    void AnimationModifier::SendOwnEvent(int32_t value)
    {
        AnimationEvent event;
        event.value = value;
        event.frame = LastFrame();
        event.animation = this;
        NotifyObservers(event);
    }

    // Null and repeated observers are ignored, so one removal is enough to unregister.
    void AnimationModifier::AddObserver(AnimationObserver* observer)
    {
        if (observer && !HasObserver(observer))
            m_observers.push_back(observer);
    }

    int AnimationModifier::RemoveObserver(AnimationObserver* observer)
    {
        auto it = std::find(m_observers.begin(), m_observers.end(), observer);
        if (it == m_observers.end())
            return kAnimationObserverNotFound;
        m_observers.erase(it);
        return kAnimationOk;
    }

    bool AnimationModifier::HasObserver(const AnimationObserver* observer) const
    {
        return std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
    }

    void AnimationModifier::NotifyObservers(const AnimationEvent& event)
    {
        if (m_observers.empty())
            return;
        // Newest first. An observer may unregister itself or another one (or be destroyed, which unregisters
        // it) while the event is sent: only those still registered when their turn comes hear it.
        const std::vector<AnimationObserver*> snapshot(m_observers.rbegin(), m_observers.rend());
        // An observer added during the loop is not in the snapshot and hears only later events.
        // HasObserver compares pointers without following them, so a destroyed observer that has
        // unregistered is skipped.
        for (AnimationObserver* observer : snapshot)
            if (HasObserver(observer))
                observer->Notify(event);
    }

    void AnimationModifier::CollectBones(std::vector<PooledString>& names) const
    {
        if (!m_bones || m_bones->bones.empty())
            return;
        // A group name limits the result to the subtree below that bone; an unknown name adds
        // nothing.
        const AnimationBone* top = GetGroupName().IsNull() ? m_bones->Root() : m_bones->Find(GetGroupName());
        if (top)
            AnimationCollectSubtree(top, names);
    }

    // Expects unit quaternions; the result is not normalized again.
    Quaternion AnimationModifier::Slerp(const Quaternion& a, const Quaternion& b, float t)
    {
        float c = a.Dot(b);
        Quaternion e = b;
        if (c < 0.0f)
        {
            // q and -q are the same rotation; negating one makes the blend take the shorter way
            // round.
            e = Quaternion(-b.x, -b.y, -b.z, -b.w);
            c = -c;
        }
        float ka, kb;
        // Near c = 1 the sine approaches 0 and the division would blow up, so nearly equal
        // rotations are blended linearly. This also keeps a c rounded above 1 away from acos.
        if (1.0f - c > 0.001f)
        {
            const float theta = std::acos(c);
            const float s = 1.0f / std::sin(theta);
            ka = std::sin((1.0f - t) * theta) * s;
            kb = std::sin(t * theta) * s;
        }
        else
        {
            ka = 1.0f - t;
            kb = t;
        }
        return Quaternion(ka * a.x + kb * e.x, ka * a.y + kb * e.y, ka * a.z + kb * e.z, ka * a.w + kb * e.w);
    }

    // Blends the pose into what the node already holds, so with weights below 1 the order in which
    // modifiers are applied matters. Unknown bones are left as they are.
    int AnimationModifier::UpdateBone(const PooledString& boneName, Particle* node, float, bool visible, float weight)
    {
        QOV_PROFILE_SCOPE("AnimationModifier::UpdateBone");
        if (!node || !visible || !m_bones || m_bones->bones.empty())
            return 0;
        const AnimationBone* bone = m_bones->Find(boneName);
        if (!bone || bone->keys.empty())
            return 0;
        const size_t lastKey = bone->keys.size() - 1;
        // A bone with fewer keys than the animation has frames holds its last key.
        const AnimationKey& k1 = bone->keys[std::min<size_t>(m_currentFrame, lastKey)];
        const AnimationKey& k2 = bone->keys[std::min<size_t>(m_nextFrame, lastKey)];
        const bool root = bone == m_bones->Root();
        if (!(root && (m_playFlags & kRootFixedRotation)))
        {
            const Quaternion r = Slerp(k1.rotation, k2.rotation, m_fraction);
            node->SetOrientation(weight >= 1.0f ? r : Slerp(node->GetOrientationQuaternion(), r, weight));
        }
        // With no second key to move towards, only the rotation is applied and the node keeps its
        // position.
        if (m_currentFrame == m_nextFrame)
            return 0;
        const float f = m_fraction;
        const Vector3 p(k1.position.x * (1.0f - f) + k2.position.x * f, k1.position.y * (1.0f - f) + k2.position.y * f,
                        k1.position.z * (1.0f - f) + k2.position.z * f);
        const Vector3& now = node->GetPosition();
        Vector3 next = weight >= 1.0f ? p
                                      : Vector3(now.x + (p.x - now.x) * weight, now.y + (p.y - now.y) * weight,
                                                now.z + (p.z - now.z) * weight);
        // For these flags the root keeps the node's own coordinates, so the animation does not
        // move it along those axes.
        if (root && (m_playFlags & kRootKeepsXY))
        {
            next.x = now.x;
            next.y = now.y;
        }
        if (root && (m_playFlags & kRootKeepsZ))
            next.z = now.z;
        node->SetPosition(next);
        return 0;
    }

    // An estimate: it assumes one key per frame for every bone, and shared bones are counted in
    // full by each clone.
    uint64_t AnimationModifier::GetMemorySize() const
    {
        uint64_t size = sizeof(AnimationModifier);
        if (m_bones)
            size += uint64_t(m_bones->Count()) * (sizeof(AnimationBone) + 28 * uint64_t(m_frameCount));
        size += uint64_t(m_events.size()) * sizeof(AnimationEvent);
        return size;
    }
}
