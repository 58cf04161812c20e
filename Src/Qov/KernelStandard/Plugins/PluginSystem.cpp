/*
 * Keeps the tables that lead from a class GUID, or from a group and a name, to a registered plugin
 * type. Acquire creates the system, and Start reads the declarations before the program's own
 * types register, because Register takes a type's library from them. Lookups try the registered
 * types first, then load the library a declaration names. References on types count on their
 * library, which is unloaded at zero unless it is resident. CreationLock guards the life of the
 * system; m_lock guards its tables and is entered again by nested calls on one thread.
 */
#include "Qov/KernelStandard/Plugins/PluginSystem.h"

#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Plugins/PluginManifest.h"
#include "Qov/KernelStandard/Text/ResultText.h"
#include "Qov/KernelStandard/Threads/ScopedLock.h"
#include "Qov/Platform/ProcessInfo.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace Qov
{
    namespace
    {
        // The entries stand in the order of the result codes 1 to 4; kOk has none.
        const ResultText kCodes[] = {
            {"RES_PLUGINIDNOTFOUND", "Plugin id not found"},
            {"RES_PLUGINGROUPIDNOTFOUND", "Plugin group id not found"},
            {"RES_PLUGINNAMENOTFOUND", "Plugin name not found"},
            {"RES_PLUGINLIBRARYNOTFOUND", "Plugin has no library associated or library was not found"},
        };

        // Guards creation and destruction of the global system; recursive because start-up registers types,
        // and each type takes its own reference.
        std::recursive_mutex& CreationLock()
        {
            static std::recursive_mutex lock;
            return lock;
        }

        std::atomic<PluginSystem*> g_system{nullptr};
        // The system this thread is starting, not yet published: its start-up registers types, which find it here.
        thread_local PluginSystem* tStartingPluginSystem = nullptr;

        // The published system, or for the thread starting it the one being started.
        PluginSystem* CurrentPluginSystem()
        {
            PluginSystem* system = g_system.load();
            return system ? system : tStartingPluginSystem;
        }
        std::atomic<PluginSystem::RegistrationList> g_registrationList{nullptr};

        // Splits "a:b:c" into at most `max` fields; returns the number found.
        int SplitFields(const char* entry, PooledString* fields, int max)
        {
            // With max 2, "a:b:c" gives "a" and "b" and the rest is dropped. "a:" gives two
            // fields, the second empty, and an empty entry gives one empty field, so callers test
            // both the count and the fields.
            int count = 0;
            const char* start = entry;
            while (count < max)
            {
                const char* end = start;
                while (*end && *end != ':')
                    ++end;
                fields[count++] = PooledString(start, std::size_t(end - start));
                if (!*end)
                    break;
                start = end + 1;
            }
            return count;
        }

        // Keeps entries of one name together, the newest in front.
        template <class List, class T, class Name>
        void InsertBeforeSameName(List& bucket, T* item, Name name)
        {
            // A bucket holding A1 B1 becomes A2 A1 B1 when A2 is added; an unknown name goes to
            // the end. A search that stops at the first match therefore gets the newest entry.
            auto at = bucket.Begin();
            while (!at.IsEnd() && name(*at) != name(item))
                at.Next();
            bucket.Insert(at, item);
        }

        template <class List, class T>
        void EraseItem(List& bucket, T* item)
        {
            // Matches the pointer, not the name or GUID, so another item with the same key stays.
            // The iterator is not used again after the erase.
            for (auto at = bucket.Begin(); !at.IsEnd(); at.Next())
                if (*at == item)
                {
                    bucket.Erase(at);
                    return;
                }
        }

        template <class T>
        void EraseItem(std::vector<T*>& list, T* item)
        {
            auto at = std::find(list.begin(), list.end(), item);
            if (at != list.end())
                list.erase(at);
        }

        void Warn(const char* format, const char* text)
        {
            // The level is set before the test, so the source's earlier level does not decide
            // whether the warning appears. The format must take exactly one string.
            LogSource* log = Log::GetSource("PluginSystem");
            log->SetLevel(kLogWarn);
            if (log->IsEnabled(kLogWarn))
                Log::Print(log, format, text);
        }

        std::string NormalFolder(const std::string& folder)
        {
            std::error_code error;
            // Resolves links and dot segments, so that two spellings of one folder compare equal
            // in Start. On an error the folder is used as it was given.
            std::filesystem::path path = std::filesystem::weakly_canonical(folder, error);
            return error ? folder : path.string();
        }
    }

    const char* PluginSystem::ResultName(int code)
    {
        const ResultText* text = FindResultText(kCodes, code);
        return text ? text->symbol : nullptr;
    }

    const char* PluginSystem::ResultMessage(int code)
    {
        const ResultText* text = FindResultText(kCodes, code);
        return text ? text->message : nullptr;
    }

    void PluginSystem::SetRegistrationList(RegistrationList list)
    {
        // Start reads this once, so a list set while a system is running has no effect on that
        // system.
        g_registrationList.store(list);
    }

    PluginSystem* PluginSystem::Acquire()
    {
        std::lock_guard<std::recursive_mutex> guard(CreationLock());
        if (PluginSystem* system = CurrentPluginSystem())
        {
            system->AddRef();
            return system;
        }
        // The creator's reference is the caller's. Other threads see the system only once its tables are filled:
        // until then they wait here. Taking the new system's own lock under the creation lock cannot deadlock, as
        // no other thread can reach that system yet.
        auto* system = new PluginSystem();
        // Without this, the first type registered by Start would call Acquire, find no system and
        // create a second one.
        tStartingPluginSystem = system;
        try
        {
            system->Start();
        }
        catch (...)
        {
            tStartingPluginSystem = nullptr;
            throw;
        }
        tStartingPluginSystem = nullptr;
        g_system.store(system);
        return system;
    }

    void PluginSystem::ReleaseGlobal()
    {
        // Held across the release, so no other thread can acquire the system between its last
        // release and its destruction. LastReleased takes the same lock again, which works because
        // it is recursive.
        std::lock_guard<std::recursive_mutex> guard(CreationLock());
        if (PluginSystem* system = CurrentPluginSystem())
            system->Release();
    }

    PluginSystem* PluginSystem::Instance()
    {
        return CurrentPluginSystem();
    }

    PluginSystem::PluginSystem() = default;

    void PluginSystem::LastReleased()
    {
        std::lock_guard<std::recursive_mutex> guard(CreationLock());
        // The pointers are cleared before the delete, so the next Acquire creates a new system
        // instead of finding a destroyed one.
        if (g_system.load() == this)
            g_system.store(nullptr);
        if (tStartingPluginSystem == this)
            tStartingPluginSystem = nullptr;
        delete this;
    }

    PluginSystem::~PluginSystem()
    {
        // Types need no cleanup here: each holds a reference on the system, so none is left when
        // the last one goes. The hash tables hold the same declaration pointers as
        // m_declarationOrder, which alone is used to delete them.
        for (PluginLibrary* library : m_libraries)
            delete library;
        for (PluginDeclaration* declaration : m_declarationOrder)
            delete declaration;
    }

    void PluginSystem::Start()
    {
        // Held for the whole start-up; ReadDeclarations and Register enter it again on this
        // thread.
        ScopedLock lock(m_lock);
        Options options;
        // Declarations beside the executable, then in the working folder; the built-in manifest comes last,
        // so a GUID declared in a file decides its library.
        const std::string executableFolder = Platform::ExecutableFolder();
        std::vector<std::string> folders;
        if (!executableFolder.empty())
            folders.push_back(NormalFolder(executableFolder));
        std::error_code error;
        std::string working = std::filesystem::current_path(error).string();
        if (!error && !working.empty())
        {
            working = NormalFolder(working);
            // A program started from its own folder would otherwise read the same file, and
            // declare its entries, twice.
            if (std::find(folders.begin(), folders.end(), working) == folders.end())
                folders.push_back(working);
        }
        for (const std::string& folder : folders)
        {
            std::string path = folder + "/plugins.ini";
            // This overload reports through error instead of throwing, so a missing file simply
            // skips the folder.
            if (!std::filesystem::is_regular_file(path, error))
                continue;
            try
            {
                options.LoadFile(path.c_str());
            }
            catch (const FileEx&)
            {
                // An unreadable declaration file is skipped like a missing one; the manifest still declares all.
                Warn("%s could not be read", path.c_str());
            }
        }
        options.Parse(BuiltInPluginManifest());
        ReadDeclarations(options);

        // Runs with m_loading null, so a declared type registered here marks its library resident.
        if (RegistrationList list = g_registrationList.load())
            list();
    }

    void PluginSystem::ReadDeclarations(Options& options)
    {
        ScopedLock lock(m_lock);
        PooledString entry;
        // Groups come first because a plugin entry whose group is unknown is dropped.
        options.BeginTokens("PluginGroup", ",");
        while (options.NextToken("PluginGroup", entry))
            DeclareGroup(entry.Text());
        // Remembers the library of the previous entry, so a run of entries for one library
        // searches the library list once.
        PluginLibrary* lastLibrary = nullptr;
        options.BeginTokens("Plugin", ",");
        while (options.NextToken("Plugin", entry))
            DeclarePlugin(entry.Text(), lastLibrary);
        options.BeginTokens("PluginRemap", ",");
        while (options.NextToken("PluginRemap", entry))
            DeclareRemap(entry.Text());
    }

    void PluginSystem::DeclareGroup(const char* entry)
    {
        PooledString fields[3];
        int count = SplitFields(entry, fields, 3);
        // A name and a GUID are required; the parent is optional.
        if (count < 2 || fields[0].IsEmpty())
            return;
        auto* declaration = new PluginDeclaration();
        declaration->name = fields[0];
        declaration->guid.Parse(fields[1].Text());
        // Makes GetPluginType answer kIdNotFound for a group that is declared but not yet
        // registered, instead of looking for a library.
        declaration->skip = true;
        declaration->isGroup = true;
        if (count == 3 && !fields[2].IsEmpty())
        {
            Guid parentId;
            parentId.Parse(fields[2].Text());
            PluginDeclaration* parent = const_cast<PluginDeclaration*>(FindDeclaration(parentId));
            // The parent must already be declared, so a sub-group listed before its parent is
            // lost. No table holds the new declaration yet, so it can simply be deleted.
            if (!parent || !parent->isGroup)
            {
                delete declaration;
                return;
            }
            declaration->group = parent;
            parent->members.push_back(declaration);
        }
        AddDeclaration(declaration);
    }

    void PluginSystem::DeclarePlugin(const char* entry, PluginLibrary*& lastLibrary)
    {
        PooledString fields[4];
        int count = SplitFields(entry, fields, 4);
        // Library, name and class GUID are required. "L:N:G" declares a plugin without a group.
        if (count < 3 || fields[1].IsEmpty())
            return;
        // Library names become file names: only a plain name is taken, from every source alike.
        if (!PluginLibrary::IsSafeName(fields[0].Text()))
        {
            Warn("Plugin library \"%s\" refused: a library name may not contain a folder", fields[0].Text());
            return;
        }
        PluginDeclaration* group = nullptr;
        if (count == 4 && !fields[3].IsEmpty())
        {
            Guid groupId;
            groupId.Parse(fields[3].Text());
            group = const_cast<PluginDeclaration*>(FindDeclaration(groupId));
            // A group that is named but unknown drops the whole entry; the plugin is not declared
            // without a group. This comes before the library is looked up, so a dropped entry
            // creates no library.
            if (!group || !group->isGroup)
                return;
        }
        if (!lastLibrary || lastLibrary->Name() != fields[0])
            lastLibrary = FindOrCreateLibrary(fields[0]);
        auto* declaration = new PluginDeclaration();
        declaration->name = fields[1];
        declaration->guid.Parse(fields[2].Text());
        declaration->group = group;
        declaration->library = lastLibrary;
        if (group)
            group->members.push_back(declaration);
        AddDeclaration(declaration);
    }

    void PluginSystem::Declare(const char* pluginEntry)
    {
        ScopedLock lock(m_lock);
        // Each call starts without a remembered library, so the name is searched among the
        // existing ones first.
        PluginLibrary* library = nullptr;
        DeclarePlugin(pluginEntry, library);
    }

    void PluginSystem::DeclareRemap(const char* entry)
    {
        PooledString fields[2];
        if (SplitFields(entry, fields, 2) < 2)
            return;
        Remap remap;
        remap.retired.Parse(fields[0].Text());
        remap.current.Parse(fields[1].Text());
        // Filed under the retired GUID, which is what a lookup starts from. If a GUID is retired
        // twice, the first remap wins.
        m_remaps[BucketOf(remap.retired)].PushBack(remap);
    }

    void PluginSystem::AddDeclaration(PluginDeclaration* declaration)
    {
        m_declarationOrder.push_back(declaration);
        // Duplicates are kept, and the two tables rank them differently: by GUID the first
        // declared is found, by name the last declared.
        m_declarationsById[BucketOf(declaration->guid)].PushBack(declaration);
        InsertBeforeSameName(m_declarationsByName[BucketOf(declaration->name)], declaration,
                             [](const PluginDeclaration* d) -> const PooledString& { return d->name; });
    }

    PluginLibrary* PluginSystem::FindOrCreateLibrary(const PooledString& name)
    {
        // One object per name, so all plugins of a library share its load state and its count.
        for (PluginLibrary* library : m_libraries)
            if (library->Name() == name)
                return library;
        m_libraries.push_back(new PluginLibrary(name));
        return m_libraries.back();
    }

    Guid PluginSystem::Remapped(const Guid& id) const
    {
        // Follows one step only: with A to B and B to C, asking for A gives B. An id without a
        // remap comes back unchanged.
        for (const Remap& remap : m_remaps[BucketOf(id)])
            if (remap.retired == id)
                return remap.current;
        return id;
    }

    const PluginDeclaration* PluginSystem::FindDeclaration(const Guid& id) const
    {
        // Takes no lock; the methods here that call it already hold m_lock. The comparison is
        // needed because different GUIDs can share a bucket.
        for (PluginDeclaration* declaration : m_declarationsById[BucketOf(id)])
            if (declaration->guid == id)
                return declaration;
        return nullptr;
    }

    const PluginDeclaration* PluginSystem::FindDeclaration(const PooledString& name) const
    {
        // The bucket comes from the address of the pooled text, so this relies on equal names
        // sharing one handle.
        for (PluginDeclaration* declaration : m_declarationsByName[BucketOf(name)])
            if (declaration->name == name)
                return declaration;
        return nullptr;
    }

    PluginType* PluginSystem::FindType(const Guid& classId) const
    {
        // The first type registered for a GUID keeps answering for it, even when a later one
        // registers under the same GUID.
        for (PluginType* type : m_typesById[BucketOf(classId)])
            if (type->m_classId == classId)
                return type;
        return nullptr;
    }

    bool PluginSystem::IsRegistered(const Guid& classId, const PooledString& name) const
    {
        // Scans past a GUID match with another name, as one class GUID may be registered under
        // several names.
        for (PluginType* type : m_typesById[BucketOf(classId)])
            if (type->m_classId == classId && type->m_name == name)
                return true;
        return false;
    }

    void PluginSystem::Register(PluginType* type, const Guid& groupId, bool isGroup)
    {
        // Called from the PluginType constructor, before any derived part exists, so only the base
        // members of type may be used here.
        ScopedLock lock(m_lock);
        if (!groupId.IsZero())
        {
            PluginGroup* group = nullptr;
            // On success the type keeps the reference it gets here until Unregister. With an
            // unknown group it is still registered, but belongs to none.
            if (FindOrCreateGroup(groupId, group) == kOk)
            {
                type->m_group = group;
                group->m_members.push_back(type);
            }
        }
        // Groups join no library here, so HandOut refuses them.
        if (!isGroup)
        {
            PluginLibrary* library = nullptr;
            // The library being loaded comes before the declaration, even if that names another
            // one.
            if (m_loading)
            {
                // Whatever a library file registers is its code: it goes when the file goes.
                library = m_loading;
            }
            else if (const PluginDeclaration* declaration = FindDeclaration(type->m_classId))
            {
                library = declaration->library;
                // Registered by the program itself, so never unloaded: its registration runs only once.
                if (library)
                    library->m_resident = true;
            }
            if (library)
            {
                type->m_library = library;
                library->m_types.push_back(type);
            }
        }
        // The newest type comes first by name, the oldest by GUID.
        InsertBeforeSameName(m_typesByName[BucketOf(type->m_name)], type,
                             [](const PluginType* t) -> const PooledString& { return t->m_name; });
        m_typesById[BucketOf(type->m_classId)].PushBack(type);
    }

    void PluginSystem::Unregister(PluginType* type)
    {
        ScopedLock lock(m_lock);
        // The name and GUID must be the same as at registration, or the wrong buckets are
        // searched.
        EraseItem(m_typesByName[BucketOf(type->m_name)], type);
        EraseItem(m_typesById[BucketOf(type->m_classId)], type);
        if (PluginLibrary* library = type->m_library)
            EraseItem(library->m_types, type);
        if (PluginGroup* group = type->m_group)
        {
            // The link is cleared and the member entry removed before the release, which may end
            // the group; it is not touched afterwards.
            type->m_group = nullptr;
            EraseItem(group->m_members, type);
            group->Release();
        }
    }

    int PluginSystem::FindOrCreateGroup(const Guid& groupId, PluginGroup*& out)
    {
        if (PluginType* type = FindType(groupId))
        {
            // The GUID may belong to a registered plugin that is not a group.
            auto* group = dynamic_cast<PluginGroup*>(type);
            if (!group)
                return kIdNotFound;
            group->AddRef();
            out = group;
            return kOk;
        }
        const PluginDeclaration* declaration = FindDeclaration(groupId);
        if (!declaration || !declaration->isGroup)
            return kIdNotFound;
        // The new group registers itself with its parent's GUID, which creates missing ancestors
        // the same way. For C in B in A, asking for C creates B and A too. The caller gets a
        // reference here as well, without an AddRef.
        out = new PluginGroup(declaration->name.Text(), groupId,
                              declaration->group ? declaration->group->guid : Guid{});
        return kOk;
    }

    PluginType* PluginSystem::FindTypeInGroup(const Guid& groupId, const PooledString& name) const
    {
        for (PluginType* type : m_typesByName[BucketOf(name)])
            if (type->m_name == name && type->IsInGroup(groupId))
                return type;
        return nullptr;
    }

    int PluginSystem::HandOut(PluginType* type, PluginType*& out)
    {
        // Without a library there is nothing to count on, so the type is refused and out stays
        // unset.
        if (!type->m_library)
            return kLibraryNotFound;
        type->AddRef();
        out = type;
        return kOk;
    }

    void PluginSystem::ReleaseLibrary(PluginLibrary* library)
    {
        ScopedLock lock(m_lock);
        if (library->m_count <= 0)
            return;   // an unbalanced release must not unload a library that others still use
        // The unload can take the library's types with it, so a caller must not use a type after
        // releasing it.
        if (--library->m_count == 0)
            UnloadIfUnused(library);
    }

    void PluginSystem::UnloadIfUnused(PluginLibrary* library)
    {
        // The count is tested again because failed lookups also come here, while others may still
        // hold types of the library.
        if (library->m_count == 0 && !library->m_resident)
            library->Unload();
    }

    int PluginSystem::GetPluginType(const Guid& classId, PluginType*& out)
    {
        ScopedLock lock(m_lock);
        const Guid id = Remapped(classId);
        // A registered type is handed out without looking at declarations. If it has no library,
        // the result is kLibraryNotFound, not kIdNotFound.
        if (PluginType* type = FindType(id))
            return HandOut(type, out);
        auto* declaration = const_cast<PluginDeclaration*>(FindDeclaration(id));
        if (!declaration || declaration->skip || !declaration->library)
            return kIdNotFound;
        PluginLibrary* library = declaration->library;
        // Loading can help only if the library is not loaded yet: one that is loaded has already
        // registered its types, and one that failed is not tried again.
        if (library->HasFailed() || library->IsLoaded() || library->Load() != PluginLibrary::kOk)
            return kIdNotFound;
        // With no other holder, HandOut raises the library's count from 0 to 1; the matching
        // Release brings it back to 0 and unloads the library.
        if (PluginType* type = FindType(id))
            return HandOut(type, out);
        // The library does not register this GUID, so later lookups stop at the declaration
        // instead of loading it again.
        declaration->skip = true;
        UnloadIfUnused(library);
        return kIdNotFound;
    }

    int PluginSystem::GetPluginTypeInGroup(const Guid& groupId, const PooledString& name, PluginType*& out)
    {
        ScopedLock lock(m_lock);
        const Guid group = Remapped(groupId);
        auto answer = [&](PluginType* type) -> int {
            // A type found by name may have a retired class. Its replacement is preferred, loading
            // its library if needed; if that fails, the type found is handed out.
            const Guid current = Remapped(type->m_classId);
            if (current != type->m_classId && GetPluginType(current, out) == kOk)
                return kOk;
            return HandOut(type, out);
        };
        if (PluginType* type = FindTypeInGroup(group, name))
            return answer(type);

        const PluginDeclaration* found = nullptr;
        for (PluginDeclaration* declaration : m_declarationsByName[BucketOf(name)])
            if (declaration->name == name && !declaration->isGroup && declaration->IsUnder(group))
            {
                found = declaration;
                break;
            }
        // A declared name without a type of that name (a factory registered under another name, a class shared
        // with or replacing the declared one): the registered type of the declaration's class, after remaps.
        if (found)
            if (PluginType* type = FindType(Remapped(found->guid)); type && type->IsInGroup(group))
                return HandOut(type, out);
        if (!found || !found->library)
            return kNameNotFound;
        PluginLibrary* library = found->library;
        // A library that cannot be loaded gives kLibraryNotFound here, while the lookup by GUID
        // answers kIdNotFound.
        if (library->Load() != PluginLibrary::kOk)
            return kLibraryNotFound;
        if (PluginType* type = FindTypeInGroup(group, name))
            return answer(type);
        // The library was loaded but brought no type of this name in the group, so it is not kept
        // unless something else uses it.
        UnloadIfUnused(library);
        return kNameNotFound;
    }

    int GetPluginType(const Guid& classId, PluginType*& out)
    {
        // Keeps the system alive during the lookup. A type handed out outlives the release below,
        // as every registered type holds its own reference on the system.
        PluginSystem* system = PluginSystem::Acquire();
        int result = system->GetPluginType(classId, out);
        PluginSystem::ReleaseGlobal();
        return result;
    }

    int GetPluginTypeInGroup(const Guid& groupId, const PooledString& name, PluginType*& out)
    {
        PluginSystem* system = PluginSystem::Acquire();
        int result = system->GetPluginTypeInGroup(groupId, name, out);
        PluginSystem::ReleaseGlobal();
        return result;
    }
}
