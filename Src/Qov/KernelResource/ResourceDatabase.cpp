/*
 * Turns resource names into Resource objects and keeps them in a hash table guarded by m_lock. Get
 * calls Find, which tries the alternatives of a name one by one through FindOne. FindOne answers
 * from the table, else asks FindFile for a file on disk, and as a last resort has the
 * ResourceSystem create something by type. FindFile may hand over to FromAlias, which calls Find
 * again for the name written in the alias file, so lookups nest on one thread while m_lock is
 * held. What a lookup creates goes through Register, and the destructor undoes this under the
 * loader lock first and m_lock second.
 */
#include "Qov/KernelResource/ResourceDatabase.h"

#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceBin.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Threads/ScopedLock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        // root joined with name: a '/' between them unless root is empty or ends with a separator.
        void JoinRoot(char* out, std::size_t capacity, const char* root, const char* name)
        {
            // A null root counts as empty. "data" and "data/" joined with "ui" both give
            // "data/ui", while an empty root gives plain "ui".
            const std::size_t length = root ? std::strlen(root) : 0;
            const bool slash = length != 0 && !IsPathSeparator(root[length - 1]);
            std::snprintf(out, capacity, "%s%s%s", root ? root : "", slash ? "/" : "", name ? name : "");
        }

        // The name without its first part in angle brackets ('<' to the next '>').
        void StripParameters(char* out, std::size_t capacity, const char* name)
        {
            // The work is done in place on the copy: "a<1,2>.png" becomes "a.png". A '<' without a
            // later '>' leaves the name as it is.
            std::snprintf(out, capacity, "%s", name);
            char* open = std::strchr(out, '<');
            char* close = open ? std::strchr(open + 1, '>') : nullptr;
            if (open && close)
                std::memmove(open, close + 1, std::strlen(close + 1) + 1);
        }

        // CheckExists answers 0 for a file that is there. An empty path is turned down first,
        // which also covers the empty text Qualify leaves when a name does not fit.
        bool FileExists(const char* path) { return path[0] != 0 && File::CheckExists(path) == 0; }

        // Aliases followed by this thread right now, outermost first. An alias met again inside its own lookup leads
        // back to itself and ends there at once: left to the depth bound, an alias listing itself twice among its
        // alternatives was read 2^16 times before the lookup failed.
        constexpr int kMaxAliasDepth = 16;
        // The depth is also the number of filled rows in tAliasesFollowed and the index of the
        // next free one, so the two must change together. Both are per thread, so lookups on
        // different threads do not see each other's aliases.
        thread_local int tResourceAliasDepth = 0;
        thread_local char tAliasesFollowed[kMaxAliasDepth][Resource::kMaxLoadPath];

        // Compares the qualified alias paths exactly, including case. Rows at or beyond the
        // current depth are leftovers of finished lookups and are not looked at.
        bool AliasBeingFollowed(const char* aliasPath)
        {
            for (int i = 0; i < tResourceAliasDepth; ++i)
                if (std::strcmp(tAliasesFollowed[i], aliasPath) == 0)
                    return true;
            return false;
        }

        // The format must take exactly two strings, first the alias path and then the detail.
        void LogAliasFailure(const char* format, const char* alias, const char* detail)
        {
            static LogSource* const source = Log::GetSource("Resource");
            source->SetLevel(kLogErr);
            Log::Print(source, format, alias, detail);
        }
    }

    ResourceDatabase::ResourceDatabase(const char* name, const char* root) : m_name(name)
    {
        char base[Resource::kMaxLoadPath];
        JoinRoot(base, sizeof base, root, name);
        // The 4 extra characters hold the longest ending, ".qa" with its terminator, so a base
        // that fills its own buffer is not cut a second time.
        char archive[Resource::kMaxLoadPath + 4];
        char folder[Resource::kMaxLoadPath + 4];
        std::snprintf(archive, sizeof archive, "%s.qa", base);
        std::snprintf(folder, sizeof folder, "%s/", base);
        Construct(archive, folder);
    }

    ResourceDatabase::ResourceDatabase(NamelessTag, const char* folder, const char* name) : m_name(name)
    {
        char base[Resource::kMaxLoadPath];
        std::snprintf(base, sizeof base, "%s", folder ? folder : "");
        const std::size_t length = std::strlen(base);
        // With the separator left on, "data/ui/" would give the archive "data/ui/.qa". Taking it
        // off gives "data/ui.qa" and "data/ui/". A single trailing separator is removed, not a run
        // of them.
        if (length != 0 && IsPathSeparator(base[length - 1]))
            base[length - 1] = 0;
        char archive[Resource::kMaxLoadPath + 4];
        char path[Resource::kMaxLoadPath + 4];
        std::snprintf(archive, sizeof archive, "%s.qa", base);
        std::snprintf(path, sizeof path, "%s/", base);
        Construct(archive, path);
    }

    ResourceNamelessDatabase::ResourceNamelessDatabase(const char* folder, const char* name)
        : ResourceDatabase(NamelessTag{}, folder, name)
    {
    }

    // Shared end of both constructors. The substitutions are set before the database is made known
    // to the system, so whoever finds it there can already open its files.
    void ResourceDatabase::Construct(const char* archive, const char* folderPath)
    {
        // A database without a name gets no substitution. Qualify matches this by leaving its
        // names without a prefix.
        if (!m_name.IsEmpty())
        {
            File::SetSubst(m_name.Text(), archive, false);
            File::SetSubst(m_name.Text(), folderPath, true);
        }
        if (ResourceSystem* system = ResourceSystem::Instance())
            system->AddDatabase(this);
    }

    ResourceDatabase::~ResourceDatabase()
    {
        ResourceSystem* system = ResourceSystem::Instance();
        if (system)
        {
            // Keep the loader idle while its queue and the completion list forget this table.
            system->LockLoader();
            // Entries returns a copy of the table, so these calls into the system do not run over
            // a bucket that could change under the loop. Resources waiting as Cached or Loaded are
            // dealt with here, before anything is released.
            for (Resource* resource : Entries())
            {
                const ResourceState state = resource->GetState();
                if (state == ResourceState::Cached)
                    system->Expedite(resource);
                else if (state == ResourceState::Loaded)
                    system->RemoveCompleted(resource);
            }
            system->UnlockLoader();
        }

        // Remove enters m_lock again further down on this same thread, as nested lookups do
        // elsewhere, so the lock has to be re-entrant.
        ScopedLock hold(m_lock);
        // Destroying one resource can give back the last use of another (a texture the use of its image) that sits
        // in a bucket already swept: sweep again until a pass frees nothing.
        for (bool freed = true; freed;)
        {
            freed = false;
            for (auto& bucket : m_buckets)
            {
                std::size_t i = 0;
                while (i < bucket.size())
                {
                    Resource* resource = bucket[i];
                    if (resource->GetUseCount() != 0)
                    {
                        ++i;
                        continue;
                    }
                    if (system)
                    {
                        // An Inactive resource is taken out of the bin, and out of the system's
                        // count of binned ones, while the object still exists. After the Release
                        // below the bin would be left with a stale pointer.
                        if (resource->GetState() == ResourceState::Inactive && system->GetBin())
                        {
                            system->GetBin()->Erase(resource);
                            system->UncountBinned(resource);
                        }
                        system->RemoveCompleted(resource);
                    }
                    // Out of the table first, so that a reference held elsewhere cannot keep it here.
                    Remove(resource);
                    resource->Release();
                    freed = true;
                    // Starts again at the front of the bucket, because the release may have
                    // dropped the use count of an entry that was skipped a moment ago.
                    i = 0;
                }
            }
        }
        // Resources still in use outlive the table: free-standing now, their last release destroys them.
        for (auto& bucket : m_buckets)
        {
            for (Resource* resource : bucket)
                resource->SetDatabase(nullptr);
            bucket.clear();
        }
        m_entryCount = 0;
        // The database's own lock is given up before the calls into the file layer and the system,
        // so it is not held while those do their work.
        hold.Unlock();

        if (!m_name.IsEmpty())
            File::SetSubst(m_name.Text(), nullptr, false);
        if (system)
            system->RemoveDatabase(this);
    }

    // Hashes the address of the pooled text, not its characters, so equal names must share one
    // handle to land in the same bucket. A handle at address 4096 goes to bucket 4096 % 401 = 86.
    std::uint32_t ResourceDatabase::Bucket(const PooledString& name)
    {
        return std::uint32_t(reinterpret_cast<std::uintptr_t>(name.Handle())) % kBuckets;
    }

    // Hands out the entry as it stands, which may be a redirect or an Invalid placeholder, and
    // counts no use on it. Find relies on this to recognise the placeholder of a whole list of
    // alternatives.
    Resource* ResourceDatabase::FindEntry(const PooledString& name)
    {
        ScopedLock hold(m_lock);
        Resource* found = nullptr;
        for (Resource* resource : m_buckets[Bucket(name)])
        {
            if (resource->GetName() == name)
            {
                found = resource;
                break;
            }
        }
        return found;
    }

    // The result is a snapshot whose pointers carry no use, so they hold good only as long as the
    // resources stay alive by other means.
    std::vector<Resource*> ResourceDatabase::Entries()
    {
        ScopedLock hold(m_lock);
        std::vector<Resource*> all;
        for (auto& bucket : m_buckets)
            all.insert(all.end(), bucket.begin(), bucket.end());
        return all;
    }

    PooledString ResourceDatabase::MakeName(const char* stem, const char* extension)
    {
        PooledString name;
        name.Format("%s.%s", stem, extension);
        return name;
    }

    PooledString ResourceDatabase::CopyName(const PooledString& name) { return name; }

    bool ResourceDatabase::Qualify(char* out, int capacity, const char* name) const
    {
        // snprintf returns the length the full text needs without its terminator, so a result
        // equal to capacity is already too long. "a.png" in database "ui" becomes "ui:a.png", 8
        // characters, and needs a capacity of at least 9.
        const int n = m_name.IsEmpty() ? std::snprintf(out, std::size_t(capacity), "%s", name)
                                       : std::snprintf(out, std::size_t(capacity), "%s:%s", m_name.Text(), name);
        if (n < 0 || n >= capacity)
        {
            out[0] = 0;
            return false;
        }
        return true;
    }

    PooledString ResourceDatabase::ResolvePath(const PooledString& name) const
    {
        char path[Resource::kMaxLoadPath];
        if (name.IsNull() || !Qualify(path, sizeof path, name.Text()))
            return PooledString();
        return PooledString(path);
    }

    // The caller owns the handle. ResourceSearch deletes it in Close.
    ResourceDatabase::SearchHandle* ResourceDatabase::CreateSearchHandle() { return new RDBSearchHandle; }

    bool ResourceDatabase::RDBSearchHandle::Open(const char* pattern, ResourceDatabase* database)
    {
        return m_find.OpenInSubst(pattern, database->GetName().Text());
    }

    // Takes no lock itself: FindOne and its helpers run with m_lock held, and Get enters it for
    // its placeholder. It appends without looking for an entry of the same name.
    void ResourceDatabase::Register(Resource* resource, const char* folder, ResourceState state)
    {
        // A resource that came from an alias and has a type keeps the load name it already
        // carries, since its own name is the alias and not the file to load. Others load from
        // folder plus name.
        if (!resource->HasFlag(Resource::kFromAlias) || !resource->GetType())
        {
            char loadName[Resource::kMaxLoadPath];
            std::snprintf(loadName, sizeof loadName, "%s%s", folder, resource->GetName().Text());
            resource->SetLoadName(PooledString(loadName));
        }
        m_buckets[Bucket(resource->GetName())].push_back(resource);
        ++m_entryCount;
        if (ResourceSystem* system = ResourceSystem::Instance())
            system->CountObject(resource);
        resource->SetState(state);
    }

    // Looks up one name without alternatives. The lock is held from the table search to the
    // registration of a new resource, so the name cannot be registered by another thread in
    // between.
    Resource* ResourceDatabase::FindOne(const PooledString& name, bool countUse)
    {
        ScopedLock hold(m_lock);
        ++m_findOneCalls;
        Resource* result = nullptr;
        bool registered = false;
        for (Resource* entry : m_buckets[Bucket(name)])
        {
            if (entry->GetName() != name)
                continue;
            Resource* resource = entry;
            // The use is counted on the end of the redirect chain, not on the redirect. A chain
            // that ends in null breaks out of the loop and the name is looked for on disk.
            while (resource && resource->IsRedirect())
                resource = resource->GetTarget();
            if (!resource)
                break;
            const ResourceState state = resource->GetState();
            // Placeholders and templates go back without a use, even when countUse is set, so a
            // caller must not give one back for them.
            if (state == ResourceState::Invalid || resource->IsTemplate())
                return resource;
            // A resource marked for deletion is treated as absent, and the file search below may
            // create a fresh one under the same name.
            if (state == ResourceState::Delete)
                break;
            // A resource resting in the bin is withdrawn from it before it is handed out again.
            if (state == ResourceState::Inactive)
            {
                ResourceSystem* system = ResourceSystem::Instance();
                if (system && system->GetBin())
                    system->GetBin()->Remove(resource);
            }
            // The use is added under m_lock. ReleaseToBin tests the use count under the same lock,
            // so it cannot put the resource in the bin between the search and this line.
            if (countUse)
                resource->AddUse();
            registered = true;
            result = resource;
            break;
        }
        if (!registered)
        {
            result = FindFile(name, "");
            if (!result)
            {
                if (ResourceSystem* system = ResourceSystem::Instance())
                {
                    // With no plain file, descriptor or usable alias, the system may still build a
                    // resource from the name alone.
                    result = system->CreateByType(name, this);
                    if (result)
                        Register(result, "", ResourceState::Ready);
                }
            }
            if (result && !result->IsTemplate())
            {
                // A new alias comes back as a redirect, so the use goes to its target here too,
                // just as for an entry found in the table.
                while (result->IsRedirect() && result->GetTarget())
                    result = result->GetTarget();
                if (countUse)
                    result->AddUse();
            }
        }
        return result;
    }

    Resource* ResourceDatabase::FindFile(const PooledString& name, const char* folder)
    {
        ResourceSystem* system = ResourceSystem::Instance();
        if (!system)
            return nullptr;
        char fileName[Resource::kMaxLoadPath];
        // The file is searched without the parameters but the resource is registered with them:
        // "a<1>.png" and "a<2>.png" are two entries that both read "a.png".
        StripParameters(fileName, sizeof fileName, name.Text());
        char relative[Resource::kMaxLoadPath + 8];
        char plain[Resource::kMaxLoadPath];
        char descriptor[Resource::kMaxLoadPath];
        std::snprintf(relative, sizeof relative, "%s%s", folder, fileName);
        const bool plainOk = Qualify(plain, sizeof plain, relative);
        std::snprintf(relative, sizeof relative, "%s%s.txt", folder, fileName);
        const bool descriptorOk = Qualify(descriptor, sizeof descriptor, relative);

        const bool plainExists = plainOk && FileExists(plain);
        const bool descriptorExists = descriptorOk && FileExists(descriptor);
        bool useDescriptor;
        if (plainExists)
        {
            std::int64_t plainTime = 0, descriptorTime = 0;
            // With both files present the descriptor wins only when it is strictly newer. Times of
            // 100 and 100 choose the plain file, 100 and 101 the descriptor. If either time cannot
            // be read, the plain file is used.
            useDescriptor = descriptorExists && File::GetTime(descriptor, descriptorTime) &&
                            File::GetTime(plain, plainTime) && descriptorTime > plainTime;
        }
        else if (descriptorExists)
            useDescriptor = true;
        else
        {
            // An alias is considered only when neither the plain file nor the descriptor exists,
            // so a real file hides an alias of the same name. FromAlias registers its own result,
            // hence the direct return.
            char alias[Resource::kMaxLoadPath];
            std::snprintf(relative, sizeof relative, "%s%s.alias", folder, fileName);
            if (Qualify(alias, sizeof alias, relative) && FileExists(alias))
                return FromAlias(name, alias);
            return nullptr;
        }
        Resource* resource = system->CreateResource(name, this, useDescriptor);
        if (resource)
            Register(resource, folder, ResourceState::Ready);
        return resource;
    }

    Resource* ResourceDatabase::FromAlias(const PooledString& name, const char* aliasPath)
    {
        // Must come before the path is stored below: the depth indexes tAliasesFollowed, whose
        // rows are 0 to 15.
        if (tResourceAliasDepth >= kMaxAliasDepth)
        {
            LogAliasFailure("Alias %s: %s", aliasPath, "more than 16 aliases in a row (one leads back to itself?)");
            return nullptr;
        }
        if (AliasBeingFollowed(aliasPath))
        {
            LogAliasFailure("Alias %s: %s", aliasPath, "leads back to itself");
            return nullptr;
        }
        char line[Resource::kMaxLoadPath];
        bool found = false;
        try
        {
            File file;
            if (file.Open(aliasPath, kFileReadDetect) != kFileOk)
                return nullptr;
            // Takes the first line that does not start with ';'. An empty first line ends the
            // search too and makes the alias resolve to nothing. The File goes out of scope before
            // the target is looked up.
            while (file.ReadText(line, sizeof line) > 0)
            {
                if (line[0] == ';')
                    continue;
                line[std::strcspn(line, "\r\n")] = 0;
                found = true;
                break;
            }
        }
        catch (const Exception& e)
        {
            LogAliasFailure("Alias %s: unreadable: %s", aliasPath, e.GetReason());
            return nullptr;
        }
        if (!found || line[0] == 0)
            return nullptr;

        // The lookup through the alias counts the one use the caller gets; the target's own lookup counts none.
        std::snprintf(tAliasesFollowed[tResourceAliasDepth], sizeof tAliasesFollowed[0], "%s", aliasPath);
        ++tResourceAliasDepth;
        Resource* target;
        try
        {
            // The line may itself list alternatives, such as "a.png;b.png", or name another alias,
            // in which case this function is entered again one level deeper.
            target = Find(line, false);
        }
        catch (...)
        {
            // Without this step an exception would leave the alias marked as being followed, and
            // later lookups of it on this thread would fail as loops.
            --tResourceAliasDepth;
            throw;
        }
        --tResourceAliasDepth;
        if (!target || target->GetState() == ResourceState::Invalid)
            return nullptr;
        Resource* result;
        // A template is copied under the alias's name, while an ordinary resource is shared
        // through a redirect. In both cases kFromAlias is set before Register, which reads it to
        // decide on the load name.
        if (target->IsTemplate())
        {
            result = target->Duplicate(name);
            if (!result)
                return nullptr;
            result->SetFlag(Resource::kFromAlias, true);
        }
        else
        {
            auto* redirect = new RedirResource(name, this, target);
            target->AddRedirect(redirect);
            redirect->SetFlag(Resource::kFromAlias, true);
            result = redirect;
        }
        Register(result, "", ResourceState::Ready);
        return result;
    }

    // A single name may return its Invalid placeholder, so callers have to test the state as well
    // as the pointer. For a list, null means that none of the alternatives was found.
    Resource* ResourceDatabase::Find(const char* name, bool countUse)
    {
        if (!name)
            return nullptr;
        if (!std::strchr(name, ';'))
            return FindOne(PooledString(name), countUse);
        // The placeholder of a name with alternatives is kept under the whole name.
        if (Resource* placeholder = FindEntry(PooledString(name)))
            if (placeholder->GetState() == ResourceState::Invalid)
                return placeholder;
        const char* piece = name;
        for (;;)
        {
            const char* end = std::strchr(piece, ';');
            const std::size_t length = end ? std::size_t(end - piece) : std::strlen(piece);
            // "a.png;b.png" is tried as "a.png" and then "b.png", and the first that resolves ends
            // the search. FindOne counts no use on an Invalid entry, so passing over one leaves
            // nothing to give back.
            Resource* resource = FindOne(PooledString(piece, length), countUse);
            // An alternative that is known to be missing does not hide the ones after it.
            if (resource && resource->GetState() != ResourceState::Invalid)
                return resource;
            if (!end)
                return nullptr;
            piece = end + 1;
        }
    }

    // A resource returned here carries one use, except a template, which gets none. Null covers an
    // empty name, a miss and a known placeholder.
    Resource* ResourceDatabase::Get(const char* name, int flags)
    {
        if (!name || !*name)
            return nullptr;
        Resource* resource = Find(name, true);
        if (!resource)
        {
            // A name that has its placeholder takes the Invalid branch below on later calls, so it
            // is neither searched on disk nor counted again. With kNoPlaceholder a repeated miss
            // repeats the search and the count.
            ++m_misses;
            if (flags & kNoPlaceholder)
                ++m_missesWithoutPlaceholder;
            else
            {
                ScopedLock hold(m_lock);
                auto* placeholder = new Resource(PooledString(name), this);
                Register(placeholder, "", ResourceState::Invalid);
            }
            return nullptr;
        }
        if (resource->GetState() == ResourceState::Invalid)
            return nullptr;
        while (resource && resource->IsRedirect())
            resource = resource->GetTarget();
        if (!resource || resource->GetState() == ResourceState::Invalid)
            return nullptr;
        // Names with parameters, such as "a<2>.png", are not queued for background loading here,
        // and neither is a resource that has already left the Ready state.
        if (!(flags & kNoQueue) && resource->GetName().FindChar('<') < 0 &&
            resource->GetState() == ResourceState::Ready)
            resource->QueueIfReady(false);
        const ResourceState state = resource->GetState();
        if (state == ResourceState::Inactive || state == ResourceState::Delete)
            return nullptr;
        resource->Touch();
        return resource;
    }

    // Not a pure test: a file that is found is created and registered as a resource, though no use
    // is counted. A miss leaves no placeholder behind.
    bool ResourceDatabase::Exists(const char* name)
    {
        if (!name || !*name)
            return false;
        Resource* resource = Find(name, false);
        return resource && resource->GetState() != ResourceState::Invalid;
    }

    // Only unlinks and does not destroy. The bucket comes from the current name, so the name must
    // not have changed since registration. A resource that is not in the table still loses its
    // database pointer.
    void ResourceDatabase::Remove(Resource* resource)
    {
        ScopedLock hold(m_lock);
        auto& bucket = m_buckets[Bucket(resource->GetName())];
        auto it = std::find(bucket.begin(), bucket.end(), resource);
        if (it != bucket.end())
        {
            bucket.erase(it);
            --m_entryCount;
        }
        resource->SetDatabase(nullptr);
    }

    void ResourceDatabase::ReleaseToBin(Resource* resource)
    {
        ScopedLock hold(m_lock);
        ResourceSystem* system = ResourceSystem::Instance();
        // The use count is tested again under the lock, because a lookup may have taken the
        // resource up after its last use was given back.
        if (resource->GetUseCount() == 0 && system && system->GetBin())
            system->GetBin()->Add(resource);
    }

    void ResourceDatabase::FreeMemory(std::int64_t& amount)
    {
        ScopedLock hold(m_lock);
        // Candidates are collected first, so that retiring them cannot disturb the walk over the
        // buckets. One in use, locked or not Available is left alone.
        std::vector<Resource*> candidates;
        for (auto& bucket : m_buckets)
            for (Resource* resource : bucket)
                if (resource->GetUseCount() == 0 && resource->GetState() == ResourceState::Available &&
                    resource->GetLockCount() == 0)
                    candidates.push_back(resource);
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](Resource* a, Resource* b) { return a->GetLastUsed() < b->GetLastUsed(); });
        int taken = 0;
        while (amount > 0 && taken < 5 && !candidates.empty())
        {
            Resource* resource = candidates.back();
            candidates.pop_back();
            const int objectSize = resource->CachedObjectSize();
            const int dataSize = resource->CachedDataSize();
            // A size of -1 is not a number of bytes and is left out of the sum. With amount 1000
            // and two resources of 600 and 700 bytes, amount goes to 400 and then -300, and the
            // loop ends.
            if (objectSize != -1)
                amount -= objectSize;
            if (dataSize != -1)
                amount -= dataSize;
            resource->Retire();
            ++taken;
        }
    }

    ResourceDatabase* FindResourceDatabase(const PooledString& name)
    {
        ResourceSystem* system = ResourceSystem::Instance();
        return system ? system->FindDatabase(name) : nullptr;
    }

    // Closes a running search first, so one object can serve several searches in turn. When it
    // fails, no handle is kept and entry still holds its earlier contents.
    bool ResourceSearch::First(const char* pattern, ResourceDatabase* database)
    {
        Close();
        if (!database)
            return false;
        m_handle = database->CreateSearchHandle();
        if (!m_handle)
            return false;
        if (!m_handle->Open(pattern, database))
        {
            Close();
            return false;
        }
        entry = m_handle->Entry();
        return true;
    }

    // At the end of the search entry keeps the last file found, and the handle stays open until
    // Close, another First or the destructor.
    bool ResourceSearch::Next()
    {
        if (!m_handle || !m_handle->Next())
            return false;
        entry = m_handle->Entry();
        return true;
    }

    // May be called repeatedly: the handle is cleared after deletion, so the destructor does
    // nothing after an explicit Close.
    void ResourceSearch::Close()
    {
        if (!m_handle)
            return;
        m_handle->Close();
        delete m_handle;
        m_handle = nullptr;
    }
}
