#pragma once
// Animator: how game objects play animations on one skeleton. It makes clones of animation resources by name,
// configures them and adds them to the skeleton, keeps the animations it started and the observers that every
// one of them tells about its events. Its maintenance observer takes an animation off the list when the
// animation reports its removal.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Render3DFoundation/AnimationModifier.h"

#include <vector>

namespace Qov
{
    class Animator;
    class ResourceDatabase;
    class SkeletonModifier;

    class AnimationObserver
    {
    public:
        AnimationObserver() = default;
        AnimationObserver(const AnimationObserver&) = delete;
        AnimationObserver& operator=(const AnimationObserver&) = delete;
        // Still registered: leaves its animator (and every animation of it) first.
        virtual ~AnimationObserver();
        virtual void Notify(const AnimationEvent& event);
        virtual void Detach() { m_animator = nullptr; }

        Animator* GetAnimator() const { return m_animator; }
        void SetAnimator(Animator* animator) { m_animator = animator; }

    private:
        Animator* m_animator = nullptr;
    };

    class AnimationMaintenanceObserver : public AnimationObserver
    {
    public:
        void Notify(const AnimationEvent& event) override;
    };

    enum AnimatorResult : int
    {
        kAnimatorOk = 0,
        kAnimatorUnknown = 1,
        kAnimatorNoSkeleton = 2,
        kAnimatorAnimationNotFound = 3,
        kAnimatorObserverNotFound = 4
    };
    const char* AnimatorResultName(int code);
    const char* AnimatorResultMessage(int code);

    class Animator
    {
    public:
        Animator(ResourceDatabase* database, SkeletonModifier* skeleton);
        Animator(const Animator&) = delete;
        Animator& operator=(const Animator&) = delete;
        virtual ~Animator();

        // A clone of the named resource's prototype holding the resource locked, or null.
        AnimationModifier* CreateAnimation(const char* name, uint32_t playFlags);
        int AddAnimation(AnimationModifier** out, const char* name, uint32_t playFlags, float speed, float startPosition,
                         float fadeIn, float fadeOut, float maxWeight);
        int SetAnimationSpeed(const PooledString& name, float speed);
        int GetAnimationPosition(const PooledString& name, float& position) const;
        int FindRootAnimation(AnimationModifier*& out) const;
        // Marks the animation for removal and takes it off the list (3 when it is not listed). An animation the
        // skeleton never took is deleted at once.
        int RemoveAnimation(AnimationModifier* animation);
        void ClearAnimations();

        virtual void AddObserver(AnimationObserver* observer);
        // 0, or 4 when it was not registered.
        virtual int RemoveObserver(AnimationObserver* observer);

        const std::vector<AnimationModifier*>& GetAnimations() const { return m_animations; }
        const std::vector<AnimationObserver*>& GetObservers() const { return m_observers; }
        SkeletonModifier* GetSkeleton() const { return m_skeleton; }

    private:
        friend class AnimationMaintenanceObserver;
        // Event 9: a file event marks and unlists the animation as RemoveAnimation does; the animation's own
        // removal takes it off both lists, nothing more (it is deleted right after).
        void ForgetAnimation(AnimationModifier* animation);

        ResourceDatabase* m_database;
        SkeletonModifier* m_skeleton;
        AnimationMaintenanceObserver* m_maintenance;
        std::vector<AnimationObserver*> m_observers;
        std::vector<AnimationModifier*> m_animations;
        // Taken off the list and marked, but still held by the skeleton until its next update: observers that
        // leave are unregistered from these too, and the destructor deletes them.
        std::vector<AnimationModifier*> m_leaving;
    };
}
