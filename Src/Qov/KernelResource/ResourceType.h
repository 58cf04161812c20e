#pragma once
// Resource types: plugins of the group "ResourceFactory" whose plugin name is the file extension they serve.
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginType.h"
#include "Qov/KernelStandard/Text/PooledString.h"

namespace Qov
{
    class Resource;
    class ResourceDatabase;

    class ResourceTypeBase : public PluginType
    {
    public:
        ResourceTypeBase(const char* name, const Guid& classId, const Guid& groupId)
            : PluginType(name, classId, groupId)
        {
        }
        virtual Resource* Create(const PooledString& name, ResourceDatabase* database);
        virtual int GetObjectSize();
        // A resource made from its name alone, with no file.
        virtual Resource* CreateWithoutFile(const PooledString& name, ResourceDatabase* database);

    protected:
        ~ResourceTypeBase() override = default;
    };

    template <class T>
    class ResourceType : public ResourceTypeBase
    {
    public:
        using ResourceTypeBase::ResourceTypeBase;
        Resource* Create(const PooledString& name, ResourceDatabase* database) override
        {
            return new T(name, database);
        }
        int GetObjectSize() override { return int(sizeof(T)); }

    protected:
        ~ResourceType() override = default;
    };

    // Registers a resource type once per entry (a second call with the same entry does nothing).
    template <class Type>
    Type* RegisterResourceTypeOnce(const PluginEntry& entry)
    {
        static Type* type = new Type(entry.name, entry.classId, entry.groupId);
        return type;
    }

    // The extension that selects a name's type: after the last '/', '\\' or ':', lower case, without the leading
    // '.'; false when the name has none. out holds at least kMaxPath bytes.
    bool ResourceExtension(const char* name, char* out);
}
