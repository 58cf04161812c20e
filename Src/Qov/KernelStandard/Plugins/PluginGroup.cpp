/*
 * Counts the references to a plugin group and deletes it on the last release.
 */
#include "Qov/KernelStandard/Plugins/PluginGroup.h"

namespace Qov
{
    PluginGroup::PluginGroup(const char* name, const Guid& groupId, const Guid& parentGroupId)
        : PluginType(name, groupId, parentGroupId, true)
    {
    }

    void PluginGroup::AddRef()
    {
        m_count.fetch_add(1, std::memory_order_relaxed);
    }

    void PluginGroup::Release()
    {
        // Acquire-release ordering lets the deleting thread see what other threads wrote before
        // they released.
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
}
