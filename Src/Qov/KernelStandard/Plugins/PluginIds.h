/*
 * Turns one manifest into four sets of constants by including it four times, each time with the
 * row macros defined differently. A pass gives a body to the row kinds it wants and defines the
 * others as empty, so all five macros must be defined in every pass and a new row kind has to be
 * added to all four. The entries refer to the group and plugin constants by name, so their pass
 * must stay last.
 */
#pragma once
// GUID constants of every manifest group and plugin, generated from PluginManifest.inc:
// Qov::PluginGroupId::<Group>, Qov::PluginId::<Library_Name> and Qov::PluginEntries::<Library_Name>
// (the name, class GUID and group GUID a factory registers with), and Qov::PluginRetiredId::<Library_Name>.
#include "Qov/KernelStandard/Plugins/Guid.h"

namespace Qov
{
    // Only the pointers to the library and plugin name are held, which suits the string literals
    // of a constant table.
    struct PluginEntry
    {
        const char* library;
        const char* name;
        Guid classId;
        Guid groupId;
    };

    namespace PluginGroupId
    {
        // The all-zero GUID, for which IsZero is true; a manifest row can name it where a group is
        // expected.
        inline constexpr Guid None{};
// The GUID is taken as variable arguments because its initialiser contains commas.
#define QOV_PLUGIN_GROUP(Id, Name, Parent, ...) inline constexpr Guid Id{__VA_ARGS__};
#define QOV_PLUGIN(Id, Library, Name, Group, Register, ...)
#define QOV_PLUGIN_SHARING(Id, Library, Name, Group, Register, SharedId)
#define QOV_PLUGIN_REMAP(Id, ...)
#define QOV_PLUGIN_REPLACE(Id, ReplacedId)
#include "Qov/KernelStandard/Plugins/PluginManifest.inc"
#undef QOV_PLUGIN_GROUP
#undef QOV_PLUGIN
#undef QOV_PLUGIN_SHARING
#undef QOV_PLUGIN_REMAP
#undef QOV_PLUGIN_REPLACE
    }

    namespace PluginId
    {
#define QOV_PLUGIN_GROUP(Id, Name, Parent, ...)
#define QOV_PLUGIN(Id, Library, Name, Group, Register, ...) inline constexpr Guid Id{__VA_ARGS__};
// SharedId is an existing constant, so the row that defines it must come earlier in the manifest.
// Both names then hold equal GUIDs, and a lookup by GUID alone cannot tell them apart.
#define QOV_PLUGIN_SHARING(Id, Library, Name, Group, Register, SharedId) inline constexpr Guid Id = SharedId;
#define QOV_PLUGIN_REMAP(Id, ...)
#define QOV_PLUGIN_REPLACE(Id, ReplacedId)
#include "Qov/KernelStandard/Plugins/PluginManifest.inc"
#undef QOV_PLUGIN_GROUP
#undef QOV_PLUGIN
#undef QOV_PLUGIN_SHARING
#undef QOV_PLUGIN_REMAP
#undef QOV_PLUGIN_REPLACE
    }

    // The retired class GUIDs that the manifest maps onto current ones: PluginRetiredId::<current plugin Id>.
    namespace PluginRetiredId
    {
#define QOV_PLUGIN_GROUP(Id, Name, Parent, ...)
#define QOV_PLUGIN(Id, Library, Name, Group, Register, ...)
#define QOV_PLUGIN_SHARING(Id, Library, Name, Group, Register, SharedId)
#define QOV_PLUGIN_REMAP(Id, ...) inline constexpr Guid Id{__VA_ARGS__};
#define QOV_PLUGIN_REPLACE(Id, ReplacedId)
#include "Qov/KernelStandard/Plugins/PluginManifest.inc"
#undef QOV_PLUGIN_GROUP
#undef QOV_PLUGIN
#undef QOV_PLUGIN_SHARING
#undef QOV_PLUGIN_REMAP
#undef QOV_PLUGIN_REPLACE
    }

    namespace PluginEntries
    {
#define QOV_PLUGIN_GROUP(Id, Name, Parent, ...)
// Id serves twice, as the name of the entry and to find the class GUID in PluginId.
#define QOV_PLUGIN(Id, Library, Name, Group, Register, ...) \
    inline constexpr PluginEntry Id{Library, Name, PluginId::Id, PluginGroupId::Group};
#define QOV_PLUGIN_SHARING(Id, Library, Name, Group, Register, SharedId) \
    inline constexpr PluginEntry Id{Library, Name, PluginId::Id, PluginGroupId::Group};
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
