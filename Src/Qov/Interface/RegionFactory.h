#pragma once
// The interface class registry: region classes are plugins of the group "UIControlsFactory" (the user controls in
// its subgroup "UserUIControlFactory"), registered from the plugin manifest and created by class name.
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Text/PooledString.h"

namespace Qov::UI
{
    // The factory base of every region class.
    using RegionFactory = PluginFactoryBase<Region>;

    // The plugin name a class name stands for: a leading 'I' dropped ("IDialog" is "Dialog"), then "Edit" is
    // "EditBox" and "Aux" is "Auxiliary". Empty for an empty name.
    PooledString ResolveRegionClassName(const PooledString& className);

    // A new region of the class (with the caller's reference), or null when no region class has that name.
    Region* CreateRegionByClassName(const PooledString& className);
    Region* CreateRegionByClassName(const char* className);

    // True when a factory of that plugin name (already resolved) is registered in the interface class group.
    bool IsRegionClassRegistered(const PooledString& pluginName);

    // Registers a region class once from its manifest entry (a second call does nothing):
    //     void RegisterButton(const PluginEntry& e) { UI::RegisterRegionClass<UI::Button>(e); }
    template <class Class>
    RegionFactory* RegisterRegionClass(const PluginEntry& entry)
    {
        static RegionFactory* factory = NewPluginFactory<PluginFactoryOf<Class, Region>>(entry);
        return factory;
    }
}
