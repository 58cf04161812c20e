/*
 * Turns the table in PluginManifest.inc into one text, which the plugin system parses after the
 * declaration files. The macros in Build expand each table line into a call of one of three local
 * functions, so the lines come out in table order. A parent group has to come before its
 * sub-groups, since the reader drops a group whose parent it does not know yet.
 */
#include "Qov/KernelStandard/Plugins/PluginManifest.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"

#include <string>

namespace Qov
{
    namespace
    {
        // The text is built once per process, at its first plugin use: every line goes straight into one string
        // (some three hundred lines), which keeps the start of short-lived programs, the tools' runs, cheap.
        void Append(std::string& text, const Guid& g)
        {
            // The extra byte never reaches the text: the append takes exactly kTextLength
            // characters.
            char buffer[Guid::kTextLength + 1];
            g.FormatTo(buffer);
            text.append(buffer, Guid::kTextLength);
        }

        std::string Build()
        {
            std::string text;
            text.reserve(64 * 1024);
            auto group = [&](const char* name, const Guid& id, const Guid& parent) {
                text += "+PluginGroup=";
                text += name;
                text += ':';
                Append(text, id);
                // A zero parent means a top-level group: the line ends after the GUID, and the
                // reader finds two fields instead of three.
                if (!parent.IsZero())
                {
                    text += ':';
                    Append(text, parent);
                }
                text += '\n';
            };
            auto plugin = [&](const PluginEntry& e) {
                text += "+Plugin=";
                text += e.library;
                text += ':';
                text += e.name;
                text += ':';
                Append(text, e.classId);
                text += ':';
                Append(text, e.groupId);
                text += '\n';
            };
            auto remap = [&](const Guid& retired, const Guid& current) {
                text += "+PluginRemap=";
                Append(text, retired);
                text += ':';
                Append(text, current);
                text += '\n';
            };
#define QOV_PLUGIN_GROUP(Id, Name, Parent, ...) group(Name, PluginGroupId::Id, PluginGroupId::Parent);
#define QOV_PLUGIN(Id, Library, Name, Group, Register, ...) plugin(PluginEntries::Id);
#define QOV_PLUGIN_SHARING(Id, Library, Name, Group, Register, SharedId) plugin(PluginEntries::Id);
#define QOV_PLUGIN_REMAP(Id, ...) remap(PluginRetiredId::Id, PluginId::Id);
// A lookup of the replaced class is led to the class that takes its place.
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
        // Initialised once even when threads race here, and not changed afterwards, so callers may
        // keep the pointer while the program runs.
        static const std::string text = Build();
        return text.c_str();
    }
}
