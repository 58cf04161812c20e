#pragma once
// The plugin system: the registered types, the declarations read at start-up, the libraries, and the
// lookups by class GUID or by group and name. One global instance, created by the first Acquire.
#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Plugins/Guid.h"
#include "Qov/KernelStandard/Plugins/PluginDeclaration.h"
#include "Qov/KernelStandard/Plugins/PluginGroup.h"
#include "Qov/KernelStandard/Plugins/PluginLibrary.h"
#include "Qov/KernelStandard/Plugins/PluginType.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class Options;

    class PluginSystem : public ReferenceCount
    {
    public:
        enum : int
        {
            kOk = 0,
            kIdNotFound = 1,
            kGroupIdNotFound = 2,
            kNameNotFound = 3,
            kLibraryNotFound = 4,
        };
        static const char* ResultName(int code);
        static const char* ResultMessage(int code);

        static constexpr std::uint32_t kBucketCount = 97;

        // The program's registration list: registers the program's own factories, once. Set it before the
        // plugin system is first used; it runs inside start-up, after the declarations are read.
        using RegistrationList = void (*)();
        static void SetRegistrationList(RegistrationList list);

        // Takes a reference on the global plugin system, creating and starting it on first use.
        static PluginSystem* Acquire();
        // Drops a reference taken by Acquire; the last one destroys the system.
        static void ReleaseGlobal();
        // The global system, or null; no reference is taken.
        static PluginSystem* Instance();

        // The type of a class GUID (after its remap), with a reference for the caller. A declared GUID without
        // a registered type loads its library once and looks again.
        int GetPluginType(const Guid& classId, PluginType*& out);
        // The newest type of that name whose group, or an ancestor of it, has the group GUID.
        int GetPluginTypeInGroup(const Guid& groupId, const PooledString& name, PluginType*& out);

        // The GUID a retired GUID maps onto, or the GUID itself.
        Guid Remapped(const Guid& id) const;
        // The first declaration of a GUID, or of a name (newest first); null when none.
        const PluginDeclaration* FindDeclaration(const Guid& id) const;
        const PluginDeclaration* FindDeclaration(const PooledString& name) const;
        // The first registered type of a GUID (no remap, no reference), or null.
        PluginType* FindType(const Guid& classId) const;
        // True when a type of that GUID and name is registered.
        bool IsRegistered(const Guid& classId, const PooledString& name) const;
        // Declares a plugin that no declaration file names (the classes of a test program or a tool), as a
        // "Plugin" entry "library:name:class GUID:group GUID" does. Call it before the plugin's type registers.
        void Declare(const char* pluginEntry);
        // Every declaration in reading order.
        const std::vector<PluginDeclaration*>& Declarations() const { return m_declarationOrder; }
        const std::vector<PluginLibrary*>& Libraries() const { return m_libraries; }

        CriticalSection& Lock() { return m_lock; }

    private:
        friend class PluginType;
        friend class PluginGroup;
        friend class PluginLibrary;

        struct Remap
        {
            Guid retired;
            Guid current;
        };

        PluginSystem();
        ~PluginSystem() override;
        void LastReleased() override;
        void Start();
        // Reads the "PluginGroup", "Plugin" and "PluginRemap" lists of an options store, in that order.
        void ReadDeclarations(Options& options);

        void DeclareGroup(const char* entry);
        void DeclarePlugin(const char* entry, PluginLibrary*& lastLibrary);
        void DeclareRemap(const char* entry);
        void AddDeclaration(PluginDeclaration* declaration);
        PluginLibrary* FindOrCreateLibrary(const PooledString& name);

        void Register(PluginType* type, const Guid& groupId, bool isGroup);
        void Unregister(PluginType* type);
        int FindOrCreateGroup(const Guid& groupId, PluginGroup*& out);
        PluginType* FindTypeInGroup(const Guid& groupId, const PooledString& name) const;
        int HandOut(PluginType* type, PluginType*& out);
        void ReleaseLibrary(PluginLibrary* library);
        void UnloadIfUnused(PluginLibrary* library);

        static std::uint32_t BucketOf(const Guid& id) { return id.Hash() % kBucketCount; }
        static std::uint32_t BucketOf(const PooledString& name)
        {
            return std::uint32_t(reinterpret_cast<std::uintptr_t>(name.Handle()) % kBucketCount);
        }

        template <class T>
        using Bucket = SegmentedList<T, 13>;

        CriticalSection m_lock{"PluginSystemAccess"};
        // Five hash tables; entries of one name lie next to each other, the newest first.
        Bucket<Remap> m_remaps[kBucketCount];
        Bucket<PluginType*> m_typesById[kBucketCount];
        Bucket<PluginType*> m_typesByName[kBucketCount];
        Bucket<PluginDeclaration*> m_declarationsById[kBucketCount];
        Bucket<PluginDeclaration*> m_declarationsByName[kBucketCount];
        std::vector<PluginLibrary*> m_libraries;
        std::vector<PluginDeclaration*> m_declarationOrder;
        PluginLibrary* m_loading = nullptr;   // the library whose entry point is running
    };

    // The lookups on the global system, holding a reference on it for their duration.
    int GetPluginType(const Guid& classId, PluginType*& out);
    int GetPluginTypeInGroup(const Guid& groupId, const PooledString& name, PluginType*& out);
}
