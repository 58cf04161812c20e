/*
 * Ties the lifetime of a plugin object to a reference on the factory that made it.
 */
#include "Qov/KernelStandard/Plugins/PluginInstance.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"

namespace Qov
{
    void PluginInstance::SetFactory(PluginFactory* factory)
    {
        // The new reference is taken first, so setting the same factory again cannot drop its last
        // one.
        if (factory)
            factory->AddRef();
        PluginFactory* old = m_factory;
        m_factory = factory;
        if (old)
            old->Release();
    }

    void PluginInstance::LastReleased()
    {
        // Copied out because the member is gone once the object is deleted.
        PluginFactory* factory = m_factory;
        delete this;
        if (factory)
            factory->Release();
    }
}
