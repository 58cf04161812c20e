#pragma once
// AnimationModifier: one skeletal animation. The prototype is built by the file reader and kept by its
// resource; every playing animation is a clone sharing the prototype's bones and keys. Each frame the skeleton
// updates the animation once (play position, weight envelope, the pair of key frames, events) and then its bone
// blenders let it write each bone it drives with the share of weight it got.
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/BoneBlender.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    class AnimationModifier;
    class AnimationObserver;
    class AnimationResource;

    struct AnimationKey
    {
        Vector3 position;
        Quaternion rotation;
    };

    struct AnimationBone
    {
        PooledString name;
        std::vector<AnimationKey> keys; // one per frame
        AnimationBone* parent = nullptr;
        std::vector<AnimationBone*> children;
    };

    // The bones of an animation: every record in pre-order, the root first; owns them.
    struct AnimationBoneList
    {
        std::vector<std::unique_ptr<AnimationBone>> bones;
        size_t Count() const { return bones.size(); }
        AnimationBone* Root() const { return bones.empty() ? nullptr : bones.front().get(); }
        const AnimationBone* Find(const PooledString& name) const;
    };

    struct AnimationEvent
    {
        PooledString name;
        int32_t value = 0;
        uint32_t frame = 0;
        AnimationModifier* animation = nullptr;
        // Event kEventWrapsDropped only: how many wraps of the update sent none of their events.
        uint64_t count = 0;
    };

    enum AnimationResult : int
    {
        kAnimationOk = 0,
        kAnimationUnknown = 1,
        kAnimationObserverNotFound = 2
    };

    class AnimationModifier : public BoneModifier
    {
    public:
        enum PlayFlags : uint32_t
        {
            kLoop = 0x01,
            kBackwards = 0x02,
            kRootKeepsXY = 0x04,
            kRootKeepsZ = 0x08,
            kRootFixedRotation = 0x10,
            kGroundSpeed = 0x20,
            kHoldEnd = 0x40,
            kNoEvents = 0x80
        };
        // Values of the events the animation sends by itself.
        enum : int32_t
        {
            kEventRemoved = 9,
            kEventLooped = 10,
            kEventDestroyed = 11,
            // One update wrapped a loop more often than its events are sent for (a huge step): the event's count
            // says how many wraps went unreported, after the loop and file events of the ones that were.
            kEventWrapsDropped = 12
        };
        // The most wraps of one update whose loop and file events are sent.
        static constexpr uint32_t kMaxReportedWraps = 1000;
        static constexpr float kPrototypePriority = 0.5f;

        AnimationModifier(const PooledString& name, float priority);
        ~AnimationModifier() override;

        // A playing copy: shares the bones, copies timing and events, holds nothing of the resource (the caller
        // gives it one with SetResource).
        AnimationModifier* Clone(uint32_t playFlags) const;
        void SetPlayFlags(uint32_t flags);
        uint32_t GetPlayFlags() const { return m_playFlags; }
        void SetSpeed(float v);
        float GetSpeed() const { return m_speed; }

        int Update(float dt) override;
        void UpdateInfluence();
        void CollectBones(std::vector<PooledString>& names) const override;
        float GetWeight(const PooledString&) const override { return m_weight; }
        float GetMaxWeight(const PooledString&) const override { return m_maxWeight; }
        float GetFadeInTime(const PooledString&) const override { return m_fadeIn; }
        float GetFadeOutTime(const PooledString&) const override { return m_fadeOut; }
        void SetWeight(const PooledString&, float weight) override { m_weight = weight; }
        void SetMaxWeight(const PooledString&, float weight) override { m_maxWeight = weight; }
        void SetFadeInTime(const PooledString&, float seconds) override { m_fadeIn = seconds; }
        void SetFadeOutTime(const PooledString&, float seconds) override { m_fadeOut = seconds; }
        int UpdateBone(const PooledString& bone, Particle* node, float dt, bool visible, float weight) override;
        uint64_t GetMemorySize() const override;

        void AddObserver(AnimationObserver* observer);
        // 0, or 2 when it was not registered.
        int RemoveObserver(AnimationObserver* observer);
        bool HasObserver(const AnimationObserver* observer) const;
        void NotifyObservers(const AnimationEvent& event);

        static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);

        // ---- what the reader fills in ----
        void SetTiming(uint32_t frameCount, float frameRate);
        void SetRootTravel(float travel) { m_rootTravel = travel; }
        void SetTimeUnit(uint32_t unit) { m_timeUnit = unit; }
        void SetBones(std::shared_ptr<AnimationBoneList> bones) { m_bones = std::move(bones); }
        void SetEvents(std::vector<AnimationEvent> events);
        // The clone holds the resource referenced and locked until it is destroyed.
        void SetResource(AnimationResource* resource);

        // ---- state ----
        float GetPosition() const { return m_position; }
        void SetPosition(float position) { m_position = position; }
        float GetElapsed() const { return m_elapsed; }
        uint32_t GetFrameCount() const { return m_frameCount; }
        float GetFrameRate() const { return m_frameRate; }
        float GetLength() const { return m_length; }
        float GetRootTravel() const { return m_rootTravel; }
        uint32_t GetTimeUnit() const { return m_timeUnit; }
        uint32_t GetPreviousFrame() const { return m_previousFrame; }
        uint32_t GetCurrentFrame() const { return m_currentFrame; }
        uint32_t GetNextFrame() const { return m_nextFrame; }
        float GetFraction() const { return m_fraction; }
        bool SharesBones() const { return m_sharedBones; }
        const AnimationBoneList* GetBones() const { return m_bones.get(); }
        const std::vector<AnimationEvent>& GetEvents() const { return m_events; }
        AnimationResource* GetResource() const { return m_resource; }
        bool IsBackwards() const { return (m_playFlags & kBackwards) != 0; }
        bool IsLooping() const { return (m_playFlags & kLoop) != 0; }
        // True while the update that removes it sends its removal event.
        bool IsBeingRemoved() const { return m_removing; }

    private:
        uint32_t LastFrame() const;
        void FireEventsBetween(uint32_t previous, uint32_t current, uint32_t wraps);
        void ReportDroppedWraps(uint64_t dropped);
        void FireEvents(uint32_t a, uint32_t b);
        void SendOwnEvent(int32_t value);

        std::shared_ptr<AnimationBoneList> m_bones;
        std::vector<AnimationObserver*> m_observers;
        std::vector<AnimationEvent> m_events;
        uint32_t m_playFlags = 0;
        float m_weight = 1.0f;
        float m_maxWeight = 1.0f;
        float m_fadeIn = 1.0f;
        float m_fadeOut = 1.0f;
        float m_position = 0.0f;
        float m_elapsed = 0.0f;
        float m_speed = 1.0f;
        uint32_t m_previousFrame = 0;
        uint32_t m_currentFrame = 0;
        uint32_t m_nextFrame = 0;
        float m_fraction = 0.0f;
        uint32_t m_frameCount = 0;
        float m_length = 0.0f;
        float m_rootTravel = 0.0f;
        float m_frameRate = 1.0f;
        uint32_t m_timeUnit = 0;
        bool m_sharedBones = false;
        bool m_removing = false;
        bool m_droppedWrapsLogged = false;
        AnimationResource* m_resource = nullptr;
    };
}
