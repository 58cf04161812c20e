/*
 * Ties a plugin type's life to the plugin system: the constructor registers it and takes a
 * reference on the system, and the destructor undoes both. References on the type itself are
 * counted on its library.
 */
#include "Qov/KernelStandard/Plugins/PluginType.h"

#include "Qov/KernelStandard/Plugins/PluginGroup.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Threads/ScopedLock.h"

namespace Qov
{
    PluginType::PluginType(const char* name, const Guid& classId, const Guid& groupId)
        : PluginType(name, classId, groupId, false)
    {
    }

    PluginType::PluginType(const char* name, const Guid& classId, const Guid& groupId, bool isGroup)
        : m_classId(classId), m_name(name)
    {
        // The type's reference on the system, dropped by the destructor.
        PluginSystem::Acquire()->Register(this, groupId, isGroup);
    }

    PluginType::~PluginType()
    {
        // Must precede the release, which may destroy the system.
        PluginSystem::Instance()->Unregister(this);
        PluginSystem::ReleaseGlobal();
    }

    void PluginType::AddRef()
    {
        if (m_library)
        {
            // The same lock guards ReleaseLibrary, so the count cannot rise in the middle of an
            // unload.
            ScopedLock lock(PluginSystem::Instance()->Lock());
            ++m_library->m_count;
        }
    }

    void PluginType::Release()
    {
        if (m_library)
            PluginSystem::Instance()->ReleaseLibrary(m_library);
    }

    bool PluginType::IsInGroup(const Guid& groupId) const
    {
        // The type's own GUID is not tested, so a group is not in itself.
        for (const PluginType* group = m_group; group; group = group->m_group)
            if (group->m_classId == groupId)
                return true;
        return false;
    }
}
