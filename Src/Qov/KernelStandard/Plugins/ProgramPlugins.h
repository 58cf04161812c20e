#pragma once
// The program's registration list, generated from PluginManifest.inc: one call per plugin, in table order, of
// the registration function its entry names. Include it where every factory's module is linked (the
// executables) and hand it to the plugin system before first use:
//     Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
// A registration function constructs its factory once, from the entry, so the GUIDs come from the table:
//     void RegisterButton(const PluginEntry& e) { static auto* f = NewPluginFactory<PluginFactoryOf<Button, Control>>(e); }
#include "Qov/KernelStandard/Plugins/PluginIds.h"

namespace Qov
{
    template <class Factory>
    Factory* NewPluginFactory(const PluginEntry& entry)
    {
        return new Factory(entry.name, entry.classId, entry.groupId);
    }

    namespace PluginRegistration
    {
        // The entries whose plugin has no factory in this program.
        inline void None(const PluginEntry&) {}

#define QOV_PLUGIN_GROUP(Id, Name, Parent, ...)
#define QOV_PLUGIN(Id, Library, Name, Group, Register, ...) void Register(const PluginEntry&);
#define QOV_PLUGIN_SHARING(Id, Library, Name, Group, Register, SharedId) void Register(const PluginEntry&);
#define QOV_PLUGIN_REMAP(Id, ...)
#define QOV_PLUGIN_REPLACE(Id, ReplacedId)
#include "Qov/KernelStandard/Plugins/PluginManifest.inc"
#undef QOV_PLUGIN_GROUP
#undef QOV_PLUGIN
#undef QOV_PLUGIN_SHARING
#undef QOV_PLUGIN_REMAP
#undef QOV_PLUGIN_REPLACE
    }

    inline void RegisterProgramPlugins()
    {
#define QOV_PLUGIN_GROUP(Id, Name, Parent, ...)
#define QOV_PLUGIN(Id, Library, Name, Group, Register, ...) PluginRegistration::Register(PluginEntries::Id);
#define QOV_PLUGIN_SHARING(Id, Library, Name, Group, Register, SharedId) \
    PluginRegistration::Register(PluginEntries::Id);
#define QOV_PLUGIN_REMAP(Id, ...)
#define QOV_PLUGIN_REPLACE(Id, ReplacedId)
#include "Qov/KernelStandard/Plugins/PluginManifest.inc"
#undef QOV_PLUGIN_GROUP
#undef QOV_PLUGIN
#undef QOV_PLUGIN_SHARING
#undef QOV_PLUGIN_REMAP
#undef QOV_PLUGIN_REPLACE
    }
}
