#pragma once
// BoneModifier: a modifier that drives bone nodes, filed by a skeleton under the bones it writes. BoneBlender:
// the modifiers of one bone node in blending order; each frame it shares the weight 1.0 among them, first come
// first served, and lets each write the bone with its share.
#include "Qov/RenderSystem/Modifier.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class Particle;
    class SkeletonModifier;

    class BoneModifier : public Modifier
    {
    public:
        // Bits of the bone-modifier flags that steer the blending.
        enum : uint32_t
        {
            kBlendAlways = 1,   // writes even with nothing left, never dropped, not put before equal priorities
            kBlendLast = 2,     // the bone's later modifiers are skipped after this one
            kBlendUnweighted = 4 // with kBlendAlways: writes with weight -1 and takes nothing from the share
        };

        BoneModifier(const PooledString& name, float priority) : Modifier(name, priority) {}

        int Update(float) override { return kModifierOk; }
        // Appends the names of the bones this modifier drives.
        virtual void CollectBones(std::vector<PooledString>& names) const;
        // The host as a skeleton, or null when the host is something else.
        SkeletonModifier* GetSkeleton() const;
        virtual const PooledString& GetGroupName() const { return m_groupName; }
        virtual void SetGroupName(const PooledString& name) { m_groupName = name; }
        virtual float GetWeight(const PooledString& bone) const;
        virtual float GetMaxWeight(const PooledString& bone) const;
        virtual float GetFadeInTime(const PooledString& bone) const;
        virtual float GetFadeOutTime(const PooledString& bone) const;
        virtual void SetWeight(const PooledString& bone, float weight);
        virtual void SetMaxWeight(const PooledString& bone, float weight);
        virtual void SetFadeInTime(const PooledString& bone, float seconds);
        virtual void SetFadeOutTime(const PooledString& bone, float seconds);
        virtual bool TestFlags(uint32_t flags) const { return (m_boneFlags & flags) != 0; }
        virtual void SetFlags(uint32_t flags) { m_boneFlags = flags; }
        // Writes the bone node's transform with the given share of the weight.
        virtual int UpdateBone(const PooledString& bone, Particle* node, float dt, bool visible, float weight);
        virtual uint64_t GetMemorySize() const { return 0; }

    private:
        PooledString m_groupName;
        uint32_t m_boneFlags = 0;
    };

    class BoneBlender : public ModifierList
    {
    public:
        BoneBlender(SkeletonModifier* skeleton, const PooledString& boneName, Particle* boneNode);

        // The adding operations take bone modifiers only (2 for any other).
        int AddModifier(Modifier* modifier) override;
        int InsertBefore(Modifier* modifier, Modifier* reference) override;
        int InsertByPriority(Modifier* modifier) override;
        int InsertAfter(Modifier* modifier, Modifier* reference) override;
        int InsertByPriorityLast(Modifier* modifier) override;

        // Shares the weight among the modifiers and lets each write the bone; 3 when one was dropped for lack
        // of weight, else 0.
        int UpdateModifiers(float dt);
        // The first modifier at exactly this priority that blends by weight (flag bit 0 clear), or null.
        BoneModifier* FindModifierAtPriority(float priority) const;

        const PooledString& GetBoneName() const { return m_boneName; }
        Particle* GetBoneNode() const { return m_boneNode; }
        SkeletonModifier* GetSkeleton() const { return m_skeleton; }

    private:
        SkeletonModifier* m_skeleton;
        PooledString m_boneName;
        Particle* m_boneNode;
    };
}
