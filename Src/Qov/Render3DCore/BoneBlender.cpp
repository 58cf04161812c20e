/*
 * Splits a weight of 1 for one bone over its modifiers: UpdateModifiers walks the list once and
 * subtracts what each modifier takes from what is left. List order therefore decides who gets a
 * share. The insertion overrides let in BoneModifier objects only, and both walks over the list
 * rely on that when they cast without a check. The BoneModifier bodies at the top are neutral
 * defaults for subclasses to override.
 */
#include "Qov/Render3DCore/BoneBlender.h"

#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/Render3DCore/Particle.h"

namespace Qov
{
    void BoneModifier::CollectBones(std::vector<PooledString>&) const {}
    // A subclass that keeps this default asks for nothing: while weight is left, UpdateModifiers
    // still calls its UpdateBone, with a share of 0.
    float BoneModifier::GetWeight(const PooledString&) const { return 0.0f; }
    float BoneModifier::GetMaxWeight(const PooledString&) const { return 0.0f; }
    float BoneModifier::GetFadeInTime(const PooledString&) const { return 0.0f; }
    float BoneModifier::GetFadeOutTime(const PooledString&) const { return 0.0f; }
    void BoneModifier::SetWeight(const PooledString&, float) {}
    void BoneModifier::SetMaxWeight(const PooledString&, float) {}
    void BoneModifier::SetFadeInTime(const PooledString&, float) {}
    void BoneModifier::SetFadeOutTime(const PooledString&, float) {}
    int BoneModifier::UpdateBone(const PooledString&, Particle*, float, bool, float) { return 0; }

    BoneBlender::BoneBlender(SkeletonModifier* skeleton, const PooledString& boneName, Particle* boneNode)
        : m_skeleton(skeleton), m_boneName(boneName), m_boneNode(boneNode)
    {
    }

    int BoneBlender::AddModifier(Modifier* modifier) { return InsertByPriority(modifier); }

    int BoneBlender::InsertBefore(Modifier* modifier, Modifier* reference)
    {
        // The cast also yields null for a null modifier, so that is refused too. The reference is
        // passed on unchecked.
        return dynamic_cast<BoneModifier*>(modifier) ? ModifierList::InsertBefore(modifier, reference) : kModifierRemove;
    }

    int BoneBlender::InsertByPriority(Modifier* modifier)
    {
        return dynamic_cast<BoneModifier*>(modifier) ? ModifierList::InsertByPriority(modifier) : kModifierRemove;
    }

    int BoneBlender::InsertAfter(Modifier* modifier, Modifier* reference)
    {
        return dynamic_cast<BoneModifier*>(modifier) ? ModifierList::InsertAfter(modifier, reference) : kModifierRemove;
    }

    int BoneBlender::InsertByPriorityLast(Modifier* modifier)
    {
        return dynamic_cast<BoneModifier*>(modifier) ? ModifierList::InsertByPriorityLast(modifier) : kModifierRemove;
    }

    BoneModifier* BoneBlender::FindModifierAtPriority(float priority) const
    {
        // The first match in list order wins, and the priorities are compared as exact floats, so
        // pass the very value the modifier was given.
        for (Modifier* m : Modifiers())
        {
            auto* bone = static_cast<BoneModifier*>(m);
            if (bone->GetPriority() == priority && !bone->TestFlags(BoneModifier::kBlendAlways))
                return bone;
        }
        return nullptr;
    }

    int BoneBlender::UpdateModifiers(float dt)
    {
        QOV_PROFILE_SCOPE("BoneBlender::UpdateModifiers");
        float remaining = 1.0f;
        int answer = kModifierOk;
        // Without a bone node this is false, but the modifiers are still called and receive the
        // null node.
        const bool visible = m_boneNode && m_boneNode->IsVisible();
        // Only the adding operations fill the list, and they take bone modifiers only.
        for (Modifier* m : Modifiers())
        {
            auto* modifier = static_cast<BoneModifier*>(m);
            float w;
            if (modifier->TestFlags(BoneModifier::kBlendAlways))
            {
                // The unweighted bit is looked at only here; without kBlendAlways it has no
                // effect.
                if (modifier->TestFlags(BoneModifier::kBlendUnweighted))
                    w = -1.0f;
                else
                {
                    const float v = modifier->GetWeight(m_boneName);
                    if (v <= remaining)
                    {
                        w = v;
                        remaining -= v;
                    }
                    else
                    {
                        // With nothing left this gives a share of 0, and the modifier is still
                        // called.
                        w = remaining;
                        remaining = 0.0f;
                    }
                }
            }
            else
            {
                if (remaining <= 0.0f)
                {
                    // Nothing left at its home bone: the modifier has been blended away.
                    if (modifier->GetGroupName() == m_boneName)
                    {
                        // On other bones an exhausted modifier is only skipped, since it may still
                        // have weight there. The answer stays set even if later modifiers write.
                        modifier->MarkForRemoval();
                        answer = kModifierRemoveDestroy;
                    }
                    // A skipped modifier does not end the walk, even with kBlendLast set.
                    continue;
                }
                // Weights 0.7, 0.5 and 0.2 in list order get 0.7, then the remaining 0.3, and the
                // third is skipped.
                const float v = modifier->GetWeight(m_boneName);
                if (v < remaining)
                {
                    w = v;
                    remaining -= v;
                }
                else
                {
                    w = remaining;
                    remaining = 0.0f;
                }
            }
            modifier->UpdateBone(m_boneName, m_boneNode, dt, visible, w);
            if (modifier->TestFlags(BoneModifier::kBlendLast))
                break;
        }
        return answer;
    }
}
