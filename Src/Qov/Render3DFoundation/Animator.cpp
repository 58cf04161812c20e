/*
 * Plays animations on one skeleton by cloning the prototypes kept in database resources. A clone
 * is configured, handed to the skeleton as its host, tied to the registered observers and then
 * listed. Removal takes two steps when there is a host: the animation is marked and moved to a
 * second list, and its own removal event later clears it from there through the maintenance
 * observer. Both lists hold raw pointers, so an entry must be gone before its animation is
 * deleted.
 */
#include "Qov/Render3DFoundation/Animator.h"

#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/Render3DFoundation/AnimationResource.h"
#include "Qov/Render3DFoundation/SkeletonModifier.h"

#include <algorithm>

namespace Qov
{
    namespace
    {
        const char* const kAnimatorNames[] = {"RES_UNKNOWN", "RES_NO_SKELETON", "RES_ANIM_NOT_FOUND",
                                              "RES_ANIM_OBSERVER_NOT_FOUND"};
        const char* const kAnimatorMessages[] = {"Unknown animator error", "Skeleton not found", "Animation not found",
                                                 "Animation observer not found"};

        bool AnimatorErase(std::vector<AnimationModifier*>& list, AnimationModifier* animation)
        {
            auto it = std::find(list.begin(), list.end(), animation);
            if (it == list.end())
                return false;
            list.erase(it);
            return true;
        }
    }

    // Codes start at 1 and the tables at 0, so code 3 reads index 2, "RES_ANIM_NOT_FOUND". Success
    // (0) and codes outside 1 to 4 give null, which callers must expect.
    const char* AnimatorResultName(int code) { return code >= 1 && code <= 4 ? kAnimatorNames[code - 1] : nullptr; }
    const char* AnimatorResultMessage(int code) { return code >= 1 && code <= 4 ? kAnimatorMessages[code - 1] : nullptr; }

    AnimationObserver::~AnimationObserver()
    {
        // RemoveObserver drops the pointer from the animator and its animations, so none of them
        // notifies a destroyed object.
        if (m_animator)
            m_animator->RemoveObserver(this);
    }

    void AnimationObserver::Notify(const AnimationEvent&) {}

    void AnimationMaintenanceObserver::Notify(const AnimationEvent& event)
    {
        // The animator is null once its destructor has cut the link, and events that arrive during
        // that teardown are then ignored.
        if (event.value == AnimationModifier::kEventRemoved && GetAnimator())
            GetAnimator()->ForgetAnimation(event.animation);
    }

    Animator::Animator(ResourceDatabase* database, SkeletonModifier* skeleton)
        : m_database(database), m_skeleton(skeleton), m_maintenance(new AnimationMaintenanceObserver())
    {
        AddObserver(m_maintenance);
    }

    Animator::~Animator()
    {
        // The link goes first so that removal events can no longer reach ForgetAnimation.
        // RemoveObserver then needs both animation lists still filled, to unregister the observer
        // everywhere before it is deleted.
        m_maintenance->SetAnimator(nullptr);
        RemoveObserver(m_maintenance);
        delete m_maintenance;
        // Observers may outlive the animator. With their pointer cleared, their destructors don't
        // call back into it.
        for (AnimationObserver* observer : m_observers)
            observer->Detach();
        // Listed animations, and those marked that the skeleton still holds: each leaves its host and goes.
        std::vector<AnimationModifier*> all;
        // The members are emptied before any animation is touched, so a call back into the
        // animator cannot change the list being walked.
        all.swap(m_animations);
        all.insert(all.end(), m_leaving.begin(), m_leaving.end());
        m_leaving.clear();
        for (AnimationModifier* animation : all)
        {
            if (animation->GetHost())
                animation->SetHost(nullptr);
            delete animation;
        }
        m_observers.clear();
    }

    AnimationModifier* Animator::CreateAnimation(const char* name, uint32_t playFlags)
    {
        if (!m_database || !name)
            return nullptr;
        // The look-up hands out a use, not a reference: the database keeps the resource, and each animation made
        // from it holds a reference of its own (SetResource).
        Resource* found = m_database->Get(name);
        // The cast gives null for a missing resource and for one of another kind. The failure path
        // therefore releases found, not resource, or the use of a wrong-kind resource would never
        // be given back.
        auto* resource = dynamic_cast<AnimationResource*>(found);
        if (!resource || resource->Lock() != 0)
        {
            ReleaseResourceUse(found);
            return nullptr;
        }
        AnimationModifier* animation = nullptr;
        if (resource->GetPrototype())
        {
            animation = resource->GetPrototype()->Clone(playFlags);
            // The animation takes its own hold before the temporary lock and use are given up
            // below, so the resource stays held throughout.
            animation->SetResource(resource);
        }
        resource->Unlock();
        ReleaseResourceUse(resource);
        return animation;
    }

    int Animator::AddAnimation(AnimationModifier** out, const char* name, uint32_t playFlags, float speed,
                               float startPosition, float fadeIn, float fadeOut, float maxWeight)
    {
        // On failure out is left as it was, so callers must check the result before using it.
        AnimationModifier* animation = CreateAnimation(name, playFlags);
        if (!animation)
            return kAnimatorAnimationNotFound;
        const PooledString none;
        animation->SetMaxWeight(none, maxWeight);
        animation->SetFadeInTime(none, fadeIn);
        animation->SetFadeOutTime(none, fadeOut);
        animation->SetGroupName(PooledString());
        animation->SetPosition(startPosition);
        animation->SetSpeed(speed);
        // The skeleton's answer is not used: an animation it refuses stays listed, without a host.
        if (m_skeleton)
            animation->SetHost(static_cast<ModifierHost*>(m_skeleton));
        // Observers join after the setup and the host change, so they are not told of events sent
        // during those steps.
        for (AnimationObserver* observer : m_observers)
            animation->AddObserver(observer);
        m_animations.push_back(animation);
        if (out)
            *out = animation;
        return kAnimatorOk;
    }

    int Animator::SetAnimationSpeed(const PooledString& name, float speed)
    {
        // The search runs from the newest entry back: if two listed animations share a name, only
        // the one added last changes speed.
        for (auto it = m_animations.rbegin(); it != m_animations.rend(); ++it)
            if ((*it)->GetName() == name)
            {
                (*it)->SetSpeed(speed);
                return kAnimatorOk;
            }
        return kAnimatorAnimationNotFound;
    }

    int Animator::GetAnimationPosition(const PooledString& name, float& position) const
    {
        for (auto it = m_animations.rbegin(); it != m_animations.rend(); ++it)
            if ((*it)->GetName() == name)
            {
                // Written only on a match; otherwise the caller's value stays.
                position = (*it)->GetPosition();
                return kAnimatorOk;
            }
        return kAnimatorAnimationNotFound;
    }

    int Animator::FindRootAnimation(AnimationModifier*& out) const
    {
        out = nullptr;
        if (!m_skeleton)
            return kAnimatorNoSkeleton;
        const PooledString root = m_skeleton->GetRootBoneName();
        // AddAnimation sets a default group name, so an animation is normally found here only
        // after its group is set to the root bone's name. The newest match wins.
        for (auto it = m_animations.rbegin(); it != m_animations.rend(); ++it)
            if ((*it)->GetGroupName() == root)
            {
                out = *it;
                return kAnimatorOk;
            }
        return kAnimatorAnimationNotFound;
    }

    int Animator::RemoveAnimation(AnimationModifier* animation)
    {
        // The pointer is only compared until it is found in the list, so a second call for the
        // same animation returns 3 without touching it.
        if (!AnimatorErase(m_animations, animation))
            return kAnimatorAnimationNotFound;
        if (!animation->GetHost())
        {
            // Never taken by the skeleton: nothing would ever delete it, and it holds its resource locked.
            delete animation;
            return kAnimatorOk;
        }
        animation->MarkForRemoval();
        m_leaving.push_back(animation);
        return kAnimatorOk;
    }

    void Animator::ClearAnimations()
    {
        // Each call takes the front entry off the list, which is what ends the loop.
        while (!m_animations.empty())
            RemoveAnimation(m_animations.front());
    }

    void Animator::ForgetAnimation(AnimationModifier* animation)
    {
        // A file event of the same value asks for the removal; the removal itself is under way.
        if (!animation->IsBeingRemoved())
        {
            RemoveAnimation(animation);
            return;
        }
        // The animation may be in either list, depending on whether RemoveAnimation ran before;
        // erasing from the other does nothing.
        AnimatorErase(m_animations, animation);
        AnimatorErase(m_leaving, animation);
    }

    void Animator::AddObserver(AnimationObserver* observer)
    {
        if (!observer)
            return;
        // Duplicates are not filtered: an observer added twice is listed twice and registered
        // twice with each listed animation. Animations already leaving do not get it.
        observer->SetAnimator(this);
        m_observers.push_back(observer);
        for (AnimationModifier* animation : m_animations)
            animation->AddObserver(observer);
    }

    int Animator::RemoveObserver(AnimationObserver* observer)
    {
        for (AnimationModifier* animation : m_animations)
            animation->RemoveObserver(observer);
        for (AnimationModifier* animation : m_leaving)
            animation->RemoveObserver(observer);
        // Every listing goes: one left behind would name the observer after it is gone.
        const auto end = std::remove(m_observers.begin(), m_observers.end(), observer);
        // std::remove moves the kept entries forward: removing x from a, x, b, x leaves a, b
        // before end. An unchanged end means there was no listing.
        if (end == m_observers.end())
            return kAnimatorObserverNotFound;
        m_observers.erase(end, m_observers.end());
        // An observer since added to another animator keeps its link to that one.
        if (observer->GetAnimator() == this)
            observer->SetAnimator(nullptr);
        return kAnimatorOk;
    }
}
