#pragma once
// A registered plugin type: a factory or a group, known by its class GUID and its name.
#include "Qov/KernelStandard/Plugins/Guid.h"
#include "Qov/KernelStandard/Text/PooledString.h"

namespace Qov
{
    class PluginGroup;
    class PluginLibrary;

    // What every holder of a plugin type calls: references are counted, never deleted by their users.
    class PluginSystemBase
    {
    public:
        virtual void AddRef() = 0;
        virtual void Release() = 0;

    protected:
        virtual ~PluginSystemBase() = default;
    };

    class PluginType : public PluginSystemBase
    {
    public:
        // Registers the type with the plugin system: it joins the group of the GUID (created from its
        // declaration when needed; none when the GUID is zero or unknown) and the library that declares its
        // class GUID (none when undeclared: the type is then registered but never handed out by GUID).
        PluginType(const char* name, const Guid& classId, const Guid& groupId);
        PluginType(const PluginType&) = delete;
        PluginType& operator=(const PluginType&) = delete;

        // Count on the type's library (a type without library is not counted): the references of lookups,
        // instances and lists keep the library loaded.
        void AddRef() override;
        void Release() override;

        const Guid& ClassId() const { return m_classId; }
        const PooledString& Name() const { return m_name; }
        PluginLibrary* Library() const { return m_library; }
        PluginGroup* Group() const { return m_group; }

        // True when the type's group or any of that group's ancestors has the GUID.
        bool IsInGroup(const Guid& groupId) const;

    protected:
        PluginType(const char* name, const Guid& classId, const Guid& groupId, bool isGroup);
        // Leaves the group (releasing it), the library and the type tables, and drops the system's reference.
        ~PluginType() override;

    private:
        friend class PluginSystem;
        friend class PluginLibrary;

        Guid m_classId;
        PooledString m_name;
        PluginLibrary* m_library = nullptr;
        PluginGroup* m_group = nullptr;
    };
}
