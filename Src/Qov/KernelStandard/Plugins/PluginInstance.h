#pragma once
// Base of every object made by a plugin factory. It keeps its factory referenced, so a plugin library stays
// loaded while any of its objects lives.
#include "Qov/KernelStandard/Memory/ReferenceCount.h"

namespace Qov
{
    class PluginFactory;

    class PluginInstance : public ReferenceCount
    {
    public:
        PluginFactory* Factory() const { return m_factory; }
        // Holds a reference on the new factory and drops the one on the factory held before.
        void SetFactory(PluginFactory* factory);

    protected:
        PluginInstance() = default;
        ~PluginInstance() override = default;
        // Deletes the object, then releases its factory (which may unload the library the object's code is in).
        void LastReleased() override;

    private:
        PluginFactory* m_factory = nullptr;
    };
}
