#pragma once
// The plugin declarations of a group (and of its sub-groups) that match a name: the plugin's own name or the
// name of the group it is declared in. Used to offer the choices of one kind, such as the display plugins.
#include "Qov/KernelStandard/Plugins/Guid.h"
#include "Qov/KernelStandard/Plugins/PluginDeclaration.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstddef>
#include <vector>

namespace Qov
{
    class PluginList
    {
    public:
        // Holds a reference on the plugin system for its life. Result() is 2 when the group is not declared.
        PluginList(const Guid& groupId, const PooledString& name);
        PluginList(const PluginList&) = delete;
        PluginList& operator=(const PluginList&) = delete;
        ~PluginList();

        int Result() const { return m_result; }
        std::size_t Count() const { return m_items.size(); }
        const PluginDeclaration* operator[](std::size_t i) const { return m_items[i]; }

    private:
        void Collect(const PluginDeclaration* group, const PooledString& name);

        int m_result = 0;
        std::vector<const PluginDeclaration*> m_items;
    };
}
