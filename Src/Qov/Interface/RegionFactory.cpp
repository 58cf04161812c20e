/*
 * Turns a region class name into a new region. The name is first mapped to a plugin name, which is
 * looked up in the interface class group to get a factory, and the factory makes the instance. The
 * lookup hands over a counted factory reference, so both callers release it when done.
 */
#include "Qov/Interface/RegionFactory.h"

#include "Qov/KernelStandard/Plugins/PluginSystem.h"

#include <cstring>

namespace Qov::UI
{
    namespace
    {
        // The factory of a plugin name in the interface class group, with a reference; null when none.
        PluginFactory* FindRegionFactory(const PooledString& pluginName)
        {
            if (pluginName.IsEmpty())
                return nullptr;
            PluginType* type = nullptr;
            if (GetPluginTypeInGroup(PluginGroupId::UIControlsFactory, pluginName, type) != PluginSystem::kOk || !type)
                return nullptr;
            // The reference from the lookup passes to the caller here; a plugin that is no factory
            // gives it back below.
            if (auto* factory = dynamic_cast<PluginFactory*>(type))
                return factory;
            type->Release();
            return nullptr;
        }
    }

    PooledString ResolveRegionClassName(const PooledString& className)
    {
        const char* text = className.Text();
        if (!text || !*text)
            return PooledString();
        if (text[0] == 'I')
            ++text;
        if (!std::strcmp(text, "Edit"))
            return PooledString("EditBox");
        if (!std::strcmp(text, "Aux"))
            return PooledString("Auxiliary");
        // "IEdit" has become "EditBox" by now; an unmoved pointer means nothing was dropped, so
        // the given string serves as it is.
        return text == className.Text() ? className : PooledString(text);
    }

    Region* CreateRegionByClassName(const PooledString& className)
    {
        PluginFactory* factory = FindRegionFactory(ResolveRegionClassName(className));
        if (!factory)
            return nullptr;
        PluginInstance* instance = factory->CreateInstance();
        factory->Release();
        Region* region = dynamic_cast<Region*>(instance);
        // The cast gives null for an instance that is no region, so its reference is dropped
        // through the original pointer.
        if (!region && instance)
            instance->Release();
        return region;
    }

    Region* CreateRegionByClassName(const char* className) { return CreateRegionByClassName(PooledString(className)); }

    bool IsRegionClassRegistered(const PooledString& pluginName)
    {
        PluginFactory* factory = FindRegionFactory(pluginName);
        if (!factory)
            return false;
        factory->Release();
        return true;
    }
}
