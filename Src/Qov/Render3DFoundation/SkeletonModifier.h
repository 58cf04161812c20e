#pragma once
// SkeletonModifier: animates the bone nodes below one mesh node. It is a modifier of its own host (updated once
// a frame) and the host of the playing animations: each added bone modifier is filed into the blenders of the
// bones it drives, and after the modifiers' updates every blender shares out its bone's weight.
#include "Qov/Render3DCore/BoneBlender.h"

#include <memory>
#include <vector>

namespace Qov
{
    class Particle;

    class SkeletonModifier : public ModifierList, public Modifier
    {
    public:
        static constexpr float kDefaultPriority = 0.5f;

        // Attaches itself to host (may be null) or to the kernel's modifier task.
        SkeletonModifier(Particle* meshNode, ModifierHost* host, float priority);
        SkeletonModifier(Particle* meshNode, RenderKernel* kernel, float priority);
        ~SkeletonModifier() override;

        int AddModifier(Modifier* modifier) override;
        int InsertBefore(Modifier* modifier, Modifier* reference) override;
        int InsertByPriority(Modifier* modifier) override;
        int InsertAfter(Modifier* modifier, Modifier* reference) override;
        int InsertByPriorityLast(Modifier* modifier) override;
        int RemoveModifierByName(const PooledString& name) override;
        int RemoveModifier(Modifier* modifier) override;
        void RemoveAll() override;
        // The skeleton's own update: its modifiers, then every blender. 2 when the skeleton is marked.
        int Update(float dt) override;

        // The first blender's bone name (the root bone), or the null name.
        PooledString GetRootBoneName() const;
        BoneBlender* FindBlender(const PooledString& boneName) const;
        size_t GetBlenderCount() const { return m_blenders.size(); }
        BoneBlender* GetBlender(size_t i) const { return m_blenders[i].get(); }

    private:
        void BuildBlenders(Particle* meshNode);
        int DistributeModifier(Modifier* modifier, Modifier* reference, bool before);

        std::vector<std::unique_ptr<BoneBlender>> m_blenders;
    };
}
