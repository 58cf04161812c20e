#pragma once
// Factories: registered types that make objects of one plugin family.
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/KernelStandard/Plugins/PluginType.h"

namespace Qov
{
    class PluginFactory : public PluginType
    {
    public:
        using PluginType::PluginType;
        // A new object with one reference, the caller's.
        virtual PluginInstance* CreateInstance() = 0;

    protected:
        ~PluginFactory() override = default;
    };

    // The factory of a family whose base class derives from PluginInstance.
    template <class Family>
    class PluginFactoryBase : public PluginFactory
    {
    public:
        using PluginFactory::PluginFactory;
        Family* CreateInstance() override = 0;

    protected:
        ~PluginFactoryBase() override = default;
    };

    template <class Class, class Family>
    class PluginFactoryOf : public PluginFactoryBase<Family>
    {
    public:
        using PluginFactoryBase<Family>::PluginFactoryBase;

        Family* CreateInstance() override
        {
            Class* object = new Class();
            object->SetFactory(this);
            return object;
        }

    protected:
        ~PluginFactoryOf() override = default;
    };
}
