#pragma once
// The built-in plugin manifest as an options text: "+PluginGroup=Name:GUID[:ParentGUID]",
// "+Plugin=Library:Name:ClassGUID:GroupGUID" and "+PluginRemap=RetiredGUID:CurrentGUID" lines,
// generated from PluginManifest.inc.

namespace Qov
{
    const char* BuiltInPluginManifest();
}
