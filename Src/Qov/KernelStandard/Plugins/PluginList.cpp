/*
 * Gathers the plugins declared under a group, at any depth, that match a name. The search runs
 * once, in the constructor, under the plugin system's lock.
 */
#include "Qov/KernelStandard/Plugins/PluginList.h"

#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Threads/ScopedLock.h"

namespace Qov
{
    PluginList::PluginList(const Guid& groupId, const PooledString& name)
    {
        // Paired with ReleaseGlobal in the destructor, which also runs when the group is not
        // found, as the constructor still completes.
        PluginSystem* system = PluginSystem::Acquire();
        ScopedLock lock(system->Lock());
        const PluginDeclaration* group = system->FindDeclaration(groupId);
        if (!group || !group->isGroup)
        {
            m_result = PluginSystem::kGroupIdNotFound;
            return;
        }
        Collect(group, name);
    }

    PluginList::~PluginList()
    {
        PluginSystem::ReleaseGlobal();
    }

    void PluginList::Collect(const PluginDeclaration* group, const PooledString& name)
    {
        for (const PluginDeclaration* member : group->members)
        {
            // Sub-groups are searched whatever their own name. A plugin matches by its own name or
            // that of its immediate group; names of groups further up do not count.
            if (member->isGroup)
                Collect(member, name);
            else if (!member->skip && (member->name == name || (member->group && member->group->name == name)))
                m_items.push_back(member);
        }
    }
}
