#pragma once
// A group or plugin as declared by the built-in manifest or a "plugins.ini" file.
#include "Qov/KernelStandard/Plugins/Guid.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <vector>

namespace Qov
{
    class PluginLibrary;

    struct PluginDeclaration
    {
        PooledString name;
        Guid guid;
        PluginDeclaration* group = nullptr;   // parent group of a group; owning group of a plugin
        PluginLibrary* library = nullptr;     // plugins only
        std::vector<PluginDeclaration*> members;   // groups only: sub-groups and plugins, in reading order
        bool skip = false;    // groups, and plugins whose library did not provide them
        bool spare = false;
        bool isGroup = false;

        // True when the declaration's group chain contains the GUID.
        bool IsUnder(const Guid& groupId) const
        {
            for (const PluginDeclaration* g = group; g; g = g->group)
                if (g->guid == groupId)
                    return true;
            return false;
        }
    };
}
