#pragma once
// Material: a shared plugin object of one material kind, holding the display material record it hands to the
// display. The material manager names it and hands it out; MaterialPlugin is the factory of one kind in the
// plugin group "Materials".
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/DisplayTypes.h"

namespace Qov
{
    class Display;
    class MaterialManager;
    class RenderKernel;

    class Material : public PluginInstance
    {
    public:
        const PooledString& GetDecoratedName() const { return m_decoratedName; }
        const PooledString& GetName() const { return m_name; }
        const PooledString& GetKind() const { return m_kind; }
        DisplayMaterial& GetDisplayMaterial() { return m_colours; }
        MaterialManager* GetManager() const { return m_manager; }

        // Set by the manager: the names, and whether the manager lists this material.
        void SetNames(const PooledString& decoratedName, const PooledString& name, const PooledString& kind);
        void SetManager(MaterialManager* manager) { m_manager = manager; }

    protected:
        Material() = default;
        // Leaves the manager's table.
        ~Material() override;

        PooledString m_decoratedName;
        PooledString m_name;
        PooledString m_kind;
        DisplayMaterial m_colours;
        MaterialManager* m_manager = nullptr;
    };

    class MaterialPlugin : public PluginFactory
    {
    public:
        using PluginFactory::PluginFactory;
        // Whether the kind runs on the display; may replace the kind with another kind to try instead.
        virtual bool IsSupported(Display* display, PooledString* kind) = 0;
        virtual Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) = 0;
        PluginInstance* CreateInstance() override { return nullptr; }

    protected:
        ~MaterialPlugin() override = default;
    };
}
