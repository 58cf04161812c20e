/*
 * Binds modifiers to the bones of a mesh. On construction it collects the bone nodes below the
 * mesh node into one blender each. Every insertion first goes through DistributeModifier, which
 * places bone modifiers into the blenders of the bones they name, and only then into the
 * modifier's own list. Removal and update likewise cover both the blenders and the list, so the
 * two must be kept in step.
 */
#include "Qov/Render3DFoundation/SkeletonModifier.h"

#include "Qov/Render3DCore/Particle.h"

#include <functional>

namespace Qov
{
    namespace
    {
        PooledString SkeletonModifierName()
        {
            static const PooledString name("QOVSkeletonModifier");
            return name;
        }

        bool IsBoneNodeName(const PooledString& name)
        {
            // The test is case-sensitive and looks only at the two-character prefix; a null text
            // is no bone.
            const char* text = name.Text();
            return text && text[0] == 'b' && text[1] == '.';
        }
    }

    // Gives null when there is no host or the host is another kind of modifier host.
    SkeletonModifier* BoneModifier::GetSkeleton() const { return dynamic_cast<SkeletonModifier*>(GetHost()); }

    SkeletonModifier::SkeletonModifier(Particle* meshNode, ModifierHost* host, float priority)
        : Modifier(SkeletonModifierName(), priority)
    {
        if (host)
            SetHost(host);
        BuildBlenders(meshNode);
    }

    SkeletonModifier::SkeletonModifier(Particle* meshNode, RenderKernel* kernel, float priority)
        : Modifier(SkeletonModifierName(), priority)
    {
        if (kernel)
            AttachToKernel(kernel);
        BuildBlenders(meshNode);
    }

    SkeletonModifier::~SkeletonModifier()
    {
        // Blenders go in reverse order of creation, so those of child bones are destroyed before
        // those of their ancestors.
        while (!m_blenders.empty())
            m_blenders.pop_back();
        SetHost(nullptr);
        // The modifiers still listed are not deleted (the animator deletes its animations); they only leave.
        while (!Modifiers().empty())
        {
            Modifier* m = Modifiers().back();
            // The qualified call goes straight to the list; this class's own RemoveModifier would
            // also walk the blenders, which are already gone. Each pass must shorten the list, or
            // the loop would not end.
            ModifierList::RemoveModifier(m);
            if (m->GetHost() == static_cast<ModifierHost*>(this))
                m->SetHost(nullptr);
        }
    }

    void SkeletonModifier::BuildBlenders(Particle* meshNode)
    {
        // Without a mesh node there are no blenders, and every bone modifier inserted later is
        // refused.
        if (!meshNode)
            return;
        std::function<void(Particle*)> walk = [&](Particle* node) {
            // Depth first, parents before children, and also through nodes that are not bones. For
            // "b.root" over "helper" over "b.arm" the order is b.root, b.arm. The mesh node's own
            // name is not tested.
            for (Particle* child : node->GetChildren())
            {
                if (IsBoneNodeName(child->GetName()))
                    m_blenders.push_back(std::make_unique<BoneBlender>(this, child->GetName(), child));
                walk(child);
            }
        };
        walk(meshNode);
    }

    PooledString SkeletonModifier::GetRootBoneName() const
    {
        // The front blender is the first bone the walk met.
        return m_blenders.empty() ? PooledString() : m_blenders.front()->GetBoneName();
    }

    BoneBlender* SkeletonModifier::FindBlender(const PooledString& boneName) const
    {
        for (const auto& blender : m_blenders)
            if (blender->GetBoneName() == boneName)
                return blender.get();
        return nullptr;
    }

    // Only kModifierOk lets the callers go on to the own list. A modifier that is no BoneModifier
    // passes at once and lives in that list alone.
    int SkeletonModifier::DistributeModifier(Modifier* modifier, Modifier* reference, bool before)
    {
        auto* bone = dynamic_cast<BoneModifier*>(modifier);
        if (!bone)
            return kModifierOk;
        if (m_blenders.empty())
            return kModifierRemove;
        // A reference must have exactly the same priority, or the insertion is refused before any
        // blender is touched.
        if (reference && !(reference->GetPriority() == modifier->GetPriority()))
            return kModifierNoHostSet;
        // A twin overrides both the reference and the before flag: the modifier then goes directly
        // in front of it.
        auto place = [&](BoneBlender* blender, BoneModifier* twin) {
            if (twin)
                blender->InsertBefore(bone, twin);
            else if (reference)
                before ? blender->InsertBefore(bone, reference) : blender->InsertAfter(bone, reference);
            else
                before ? blender->InsertByPriority(bone) : blender->InsertByPriorityLast(bone);
        };
        std::vector<PooledString> names;
        bone->CollectBones(names);
        const bool weighted = !bone->TestFlags(BoneModifier::kBlendAlways);
        // A modifier that names no bones is placed on the first blender only.
        if (names.empty())
        {
            BoneBlender* first = m_blenders.front().get();
            place(first, weighted ? first->FindModifierAtPriority(bone->GetPriority()) : nullptr);
            bone->SetGroupName(first->GetBoneName());
            return kModifierOk;
        }
        BoneModifier* twin = nullptr;
        if (weighted)
        {
            // The group name is read here before the loop below overwrites it. The twin is looked
            // up once, in that group's blender or else the first, and then used for every bone.
            BoneBlender* anchor = FindBlender(bone->GetGroupName());
            if (!anchor)
                anchor = m_blenders.front().get();
            twin = anchor->FindModifierAtPriority(bone->GetPriority());
        }
        bool found = false;
        for (const PooledString& name : names)
        {
            BoneBlender* blender = FindBlender(name);
            // Bones this skeleton lacks are skipped. Naming b.arm and b.tail where just b.arm
            // exists places the modifier once and succeeds; it is refused only if no name matches.
            if (!blender)
                continue;
            place(blender, twin);
            if (!found)
                bone->SetGroupName(blender->GetBoneName());
            found = true;
        }
        return found ? kModifierOk : kModifierRemove;
    }

    int SkeletonModifier::AddModifier(Modifier* modifier) { return InsertByPriorityLast(modifier); }

    int SkeletonModifier::InsertBefore(Modifier* modifier, Modifier* reference)
    {
        // Every refusal, including the one for unequal priorities, reaches the caller as
        // kModifierRemove, and the own list stays unchanged.
        if (DistributeModifier(modifier, reference, true) != kModifierOk)
            return kModifierRemove;
        return ModifierList::InsertBefore(modifier, reference);
    }

    int SkeletonModifier::InsertByPriority(Modifier* modifier)
    {
        if (DistributeModifier(modifier, nullptr, true) != kModifierOk)
            return kModifierRemove;
        return ModifierList::InsertByPriority(modifier);
    }

    int SkeletonModifier::InsertAfter(Modifier* modifier, Modifier* reference)
    {
        if (DistributeModifier(modifier, reference, false) != kModifierOk)
            return kModifierRemove;
        return ModifierList::InsertAfter(modifier, reference);
    }

    int SkeletonModifier::InsertByPriorityLast(Modifier* modifier)
    {
        if (DistributeModifier(modifier, nullptr, false) != kModifierOk)
            return kModifierRemove;
        return ModifierList::InsertByPriorityLast(modifier);
    }

    int SkeletonModifier::RemoveModifierByName(const PooledString& name)
    {
        // A name missing from the own list is still tried on every blender; a name found there
        // takes the removal by pointer.
        Modifier* found = FindModifier(name);
        if (!found)
        {
            bool missing = false;
            for (const auto& blender : m_blenders)
                missing |= blender->RemoveModifierByName(name) != kModifierOk;
            return missing ? kModifierFailAddHost : ModifierList::RemoveModifierByName(name);
        }
        return RemoveModifier(found);
    }

    int SkeletonModifier::RemoveModifier(Modifier* modifier)
    {
        bool missing = false;
        // The |= does not short-circuit, so every blender is asked even after one has failed. The
        // list removal below also runs regardless; a failure only changes the answer.
        for (const auto& blender : m_blenders)
            missing |= blender->RemoveModifier(modifier) != kModifierOk;
        const int answer = ModifierList::RemoveModifier(modifier);
        return missing ? kModifierFailAddHost : answer;
    }

    void SkeletonModifier::RemoveAll()
    {
        for (const auto& blender : m_blenders)
            blender->RemoveAll();
        ModifierList::RemoveAll();
    }

    int SkeletonModifier::Update(float dt)
    {
        // Once marked for removal, neither the list nor the blenders advance any more.
        if (IsMarkedForRemoval())
            return kModifierRemove;
        // The own list is updated before the blenders, with the same time step.
        ModifierList::Update(dt);
        for (const auto& blender : m_blenders)
            blender->UpdateModifiers(dt);
        return kModifierOk;
    }
}
