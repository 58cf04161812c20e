#include "Qov/KernelStandard/Plugins/PluginManifest.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"

#include <string>

namespace Qov
{
    namespace
    {
        std::string Text(const Guid& g)
        {
            char buffer[Guid::kTextLength + 1];
            g.FormatTo(buffer);
            return buffer;
        }

        std::string Build()
        {
            std::string text;
            auto group = [&](const char* name, const Guid& id, const Guid& parent) {
                text += "+PluginGroup=";
                text += name;
                text += ':' + Text(id);
                if (!parent.IsZero())
                    text += ':' + Text(parent);
                text += '\n';
            };
            auto plugin = [&](const PluginEntry& e) {
                text += "+Plugin=";
                text += e.library;
                text += ':';
                text += e.name;
                text += ':' + Text(e.classId) + ':' + Text(e.groupId) + '\n';
            };
            auto remap = [&](const Guid& retired, const Guid& current) {
                text += "+PluginRemap=" + Text(retired) + ':' + Text(current) + '\n';
            };
#define QOV_PLUGIN_GROUP(Id, Name, Parent, ...) group(Name, PluginGroupId::Id, PluginGroupId::Parent);
#define QOV_PLUGIN(Id, Library, Name, Group, Register, ...) plugin(PluginEntries::Id);
#define QOV_PLUGIN_SHARING(Id, Library, Name, Group, Register, SharedId) plugin(PluginEntries::Id);
#define QOV_PLUGIN_REMAP(Id, ...) remap(PluginRetiredId::Id, PluginId::Id);
#define QOV_PLUGIN_REPLACE(Id, ReplacedId) remap(PluginId::ReplacedId, PluginId::Id);
#include "Qov/KernelStandard/Plugins/PluginManifest.inc"
#undef QOV_PLUGIN_GROUP
#undef QOV_PLUGIN
#undef QOV_PLUGIN_SHARING
#undef QOV_PLUGIN_REMAP
#undef QOV_PLUGIN_REPLACE
            return text;
        }
    }

    const char* BuiltInPluginManifest()
    {
        static const std::string text = Build();
        return text.c_str();
    }
}
