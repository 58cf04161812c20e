/*
 * Ties background loading, the bin, the memory budget and resource creation together around one
 * frame update. The loader's thread appends finished resources to a list under the completion
 * lock; Update first destroys deferred resources, then completes a share of that list, runs the
 * bin and checks memory. The completion list holds plain pointers without references, so a
 * resource must leave it before it is destroyed. Lock slots have a mutex of their own and let one
 * thread at a time work on a resource. Init must run before Update is of use, since it creates the
 * bin, the loader and the task.
 */
#include "Qov/KernelResource/ResourceSystem.h"

#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceBin.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceLoader.h"
#include "Qov/KernelResource/ResourceSystemTask.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/Profiler.h"

#include <algorithm>
#include <cstring>

namespace Qov
{
    ResourceSystem* ResourceSystem::s_instance = nullptr;

    ResourceSystem::ResourceSystem() : m_mainThread(std::this_thread::get_id()) {}

    ResourceSystem::~ResourceSystem()
    {
        delete m_task;
        m_task = nullptr;
        // The loader first: its thread may still hand back references.
        delete m_loader;
        m_loader = nullptr;
        DestroyDeferred();
        delete m_bin;
        m_bin = nullptr;
        // Cleared last, because a load still ending in the loader's destructor looks up Instance()
        // to hand over its result.
        if (s_instance == this)
            s_instance = nullptr;
    }

    void ResourceSystem::Init(Options* options)
    {
        s_instance = this;
        // The constructor recorded its own thread; Init may run on another one, which then counts
        // as the main thread.
        m_mainThread = std::this_thread::get_id();
        m_caching = true;
        m_objectCount = m_dataCount = m_binnedCount = 0;
        m_objectTotal = m_dataTotal = m_binnedTotal = 0;
        int memory = 30;
        bool instantBin = false;
        if (options)
        {
            options->GetBool("ResourceCaching", m_caching, true);
            options->GetInt("ResourceMemory", memory, 30);
            instantBin = options->Has("ResourceInstantBin");
        }
        // The smallest budget is 10 million bytes: a setting of 3 gives 10000000.
        if (memory < 10)
            memory = 10;
        // 64-bit: large settings must not wrap into a tiny or negative budget.
        m_budget = std::int64_t(memory) * 1000000;
        // Stored before SetBin, which passes it to the new bin. Later SetBin calls pass it again,
        // so the options must outlive them.
        m_binOptions = options;
        SetBin(instantBin ? static_cast<ResourceBin*>(new ResourceBinInstant) : new ResourceBinCache);
        // A second Init replaces the bin but keeps an existing loader and task.
        if (m_caching && !m_loader)
            m_loader = new ResourceLoader;
        if (!m_task)
            m_task = new ResourceSystemTask(this);
    }

    void ResourceSystem::SetBin(ResourceBin* bin)
    {
        // The system owns its bin, so the old one goes first; passing the bin already in use would
        // leave a deleted pointer.
        delete m_bin;
        m_bin = bin ? bin : new ResourceBinInstant;
        m_bin->Init(m_binOptions);
    }

    void ResourceSystem::Update(float dt)
    {
        QOV_PROFILE_SCOPE("ResourceSystem::Update");
        // Comes before CompleteLoads, so that resources without references are off the completion
        // list when it is read.
        DestroyDeferred();
        if (m_loader)
        {
            if (m_yieldToLoader && m_loader->GetCount() != 0)
                SleepMilliseconds(5);
            CompleteLoads();
        }
        if (m_bin)
            m_bin->Process(dt);
        CheckMemory(dt);
    }

    void ResourceSystem::CompleteLoads()
    {
        std::vector<Resource*> taken;
        m_completionLock.Enter();
        const std::size_t n = m_completed.size();
        // At least five, or a quarter of a long list, spreads the work over frames: 3 waiting
        // gives 3, 12 gives 5, 40 gives 10.
        const std::size_t count = std::min(n, std::max<std::size_t>(5, n / 4));
        taken.assign(m_completed.begin(), m_completed.begin() + std::ptrdiff_t(count));
        m_completed.erase(m_completed.begin(), m_completed.begin() + std::ptrdiff_t(count));
        m_completionLock.Leave();
        // The callbacks run on a copy with the lock released, so the loader can add results
        // meanwhile and changes to the list cannot disturb this loop.
        for (Resource* resource : taken)
        {
            const ResourceState state = resource->GetState();
            // The state may have changed since the load ended; a resource made Ready again or put
            // in the bin is skipped.
            if (state != ResourceState::Ready && state != ResourceState::Inactive)
                resource->OnLoadComplete();
        }
    }

    void ResourceSystem::CheckMemory(float dt)
    {
        m_clock += dt;
        if (!(m_clock > m_nextCheck))
            return;
        // CountBinned leaves the other two totals alone, so binned bytes are subtracted here: 25
        // million of objects plus 10 of data less 8 binned is 27, within a budget of 30.
        const std::int64_t inUse = m_objectTotal + m_dataTotal - m_binnedTotal;
        if (inUse > m_budget)
        {
            std::int64_t amount = m_objectTotal + m_dataTotal - m_budget;
            for (ResourceDatabase* database : m_databases)
            {
                if (amount <= 0)
                    break;
                database->FreeMemory(amount);
            }
        }
        // Counted from now and not from the missed time, so a long frame causes one check and no
        // catching up.
        m_nextCheck = m_clock + 0.1f;
    }

    // The order of adding matters: CheckMemory asks the databases for memory in this order, and
    // FindDatabase returns the first with a matching name.
    void ResourceSystem::AddDatabase(ResourceDatabase* database) { m_databases.push_back(database); }

    void ResourceSystem::RemoveDatabase(ResourceDatabase* database)
    {
        auto it = std::find(m_databases.begin(), m_databases.end(), database);
        if (it != m_databases.end())
            m_databases.erase(it);
    }

    ResourceDatabase* ResourceSystem::FindDatabase(const PooledString& name) const
    {
        for (ResourceDatabase* database : m_databases)
            if (database->GetName() == name)
                return database;
        return nullptr;
    }

    void ResourceSystem::QueueLoad(Resource* resource)
    {
        if (m_loader)
            m_loader->Enqueue(resource);
    }

    void ResourceSystem::Expedite(Resource* resource)
    {
        if (m_loader)
            m_loader->Expedite(resource);
    }

    void ResourceSystem::LockLoader()
    {
        if (m_loader)
            m_loader->LockAccess();
    }

    void ResourceSystem::UnlockLoader()
    {
        if (m_loader)
            m_loader->UnlockAccess();
    }

    void ResourceSystem::AddCompleted(Resource* resource)
    {
        // Failed loads have nothing to complete. For the others no reference is taken, so the
        // pointer is valid only while someone else keeps the resource alive.
        if (resource->GetState() == ResourceState::Invalid)
            return;
        m_completionLock.Enter();
        m_completed.push_back(resource);
        m_completionLock.Leave();
    }

    void ResourceSystem::RemoveCompleted(Resource* resource)
    {
        m_completionLock.Enter();
        auto it = std::find(m_completed.begin(), m_completed.end(), resource);
        if (it != m_completed.end())
            m_completed.erase(it);
        m_completionLock.Leave();
    }

    int ResourceSystem::GetCompletedCount()
    {
        m_completionLock.Enter();
        const int n = int(m_completed.size());
        m_completionLock.Leave();
        return n;
    }

    void ResourceSystem::DeferDestroy(Resource* resource)
    {
        m_completionLock.Enter();
        m_deferredDestroy.push_back(resource);
        m_completionLock.Leave();
    }

    void ResourceSystem::DestroyDeferred()
    {
        std::vector<Resource*> list;
        m_completionLock.Enter();
        // Swapping empties the shared list in one step; a resource deferred while the loop below
        // runs waits for the next call.
        list.swap(m_deferredDestroy);
        // A resource whose last reference went while it waited for completion is not completed any more.
        for (Resource* resource : list)
        {
            // Removes every occurrence, as AddCompleted does not check for duplicates.
            auto it = std::remove(m_completed.begin(), m_completed.end(), resource);
            m_completed.erase(it, m_completed.end());
        }
        m_completionLock.Leave();
        // Destroy runs outside the lock, so the loader thread is not held up by it.
        for (Resource* resource : list)
            resource->Destroy();
    }

    void ResourceSystem::EnterLockSlot(Resource* resource)
    {
        const std::thread::id me = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(m_slotMutex);
        for (;;)
        {
            LockSlot* mine = nullptr;
            LockSlot* free = nullptr;
            bool busy = false;
            // All slots are scanned even after a free one is found, because this thread's own slot
            // may come later. Depth 0 alone marks a free slot; its owner field may be stale.
            for (LockSlot& slot : m_slots)
            {
                if (slot.depth == 0)
                {
                    if (!free)
                        free = &slot;
                }
                else if (slot.resource == resource)
                {
                    if (slot.owner == me)
                        mine = &slot;
                    else
                        busy = true;
                }
            }
            if (mine)
            {
                ++mine->depth; // the same thread locking the same resource again
                return;
            }
            // Another thread locking this resource, or all eight slots taken: wait for a Leave.
            if (!busy && free)
            {
                free->resource = resource;
                free->owner = me;
                free->depth = 1;
                return;
            }
            // Waiting releases the mutex, and the scan then starts afresh, since another thread
            // may have taken the free slot first or the wake-up may be spurious.
            m_slotChanged.wait(lock);
        }
    }

    void ResourceSystem::LeaveLockSlot(Resource* resource)
    {
        const std::thread::id me = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> guard(m_slotMutex);
            for (LockSlot& slot : m_slots)
            {
                // Only the thread that entered can leave; from another thread nothing matches.
                // After two Enters the depth goes 2, 1, 0, and only the second Leave frees the
                // slot.
                if (slot.depth > 0 && slot.resource == resource && slot.owner == me)
                {
                    if (--slot.depth == 0)
                        slot.resource = nullptr;
                    break;
                }
            }
        }
        // Waiters may want different resources, so all are woken; a single one might still find
        // its own resource busy.
        m_slotChanged.notify_all();
    }

    void ResourceSystem::CountObject(Resource* resource)
    {
        // UncountObject reads the size again, so the cached size must stay the same between the
        // two calls or the total drifts. A size of 0 still counts as an object.
        const int size = resource->CachedObjectSize();
        if (size == -1)
            return;
        m_objectTotal += size;
        ++m_objectCount;
    }

    void ResourceSystem::UncountObject(Resource* resource)
    {
        const int size = resource->CachedObjectSize();
        if (size == -1)
            return;
        m_objectTotal -= size;
        --m_objectCount;
    }

    void ResourceSystem::CountData(Resource* resource)
    {
        const int size = resource->CachedDataSize();
        if (size == -1)
            return;
        m_dataTotal += size;
        ++m_dataCount;
    }

    void ResourceSystem::UncountData(Resource* resource)
    {
        const int size = resource->CachedDataSize();
        if (size == -1)
            return;
        m_dataTotal -= size;
        --m_dataCount;
    }

    void ResourceSystem::CountBinned(Resource* resource)
    {
        const int object = resource->CachedObjectSize();
        const int data = resource->CachedDataSize();
        // An unknown size of -1 adds nothing, but the resource is still counted: object 200 with
        // data -1 adds 200, not 199.
        m_binnedTotal += (object == -1 ? 0 : object) + (data == -1 ? 0 : data);
        ++m_binnedCount;
    }

    void ResourceSystem::UncountBinned(Resource* resource)
    {
        const int object = resource->CachedObjectSize();
        const int data = resource->CachedDataSize();
        m_binnedTotal -= (object == -1 ? 0 : object) + (data == -1 ? 0 : data);
        --m_binnedCount;
    }

    namespace
    {
        ResourceTypeBase* FindType(const char* extension)
        {
            PluginType* type = nullptr;
            if (GetPluginTypeInGroup(PluginGroupId::ResourceFactory, PooledString(extension), type) !=
                    PluginSystem::kOk ||
                !type)
                return nullptr;
            // The group may hold a plugin type of another class; its reference is released here.
            // On success the reference passes to the caller.
            auto* resourceType = dynamic_cast<ResourceTypeBase*>(type);
            if (!resourceType)
                type->Release();
            return resourceType;
        }
    }

    bool ResourceExtension(const char* name, char* out)
    {
        // The output buffer must hold kMaxPath characters; this length test leaves room for the
        // terminator.
        if (!name || std::strlen(name) >= std::size_t(kMaxPath))
            return false;
        std::strcpy(out, name);
        PathStripDirectory(out);
        PathRemoveBaseName(out);
        StrToLower(out);
        // The length before the move equals the remaining characters plus the terminator: ".tga"
        // moves four bytes, "tga" and the zero.
        if (out[0] == '.')
            std::memmove(out, out + 1, std::strlen(out));
        return out[0] != 0;
    }

    Resource* ResourceSystem::CreateResource(const PooledString& name, ResourceDatabase* database, bool descriptor)
    {
        // The extra 8 characters leave room for the ".txt" added below, so "tga" can become
        // "tga.txt".
        char extension[kMaxPath + 8];
        if (!ResourceExtension(name.Text(), extension))
            return nullptr;
        if (descriptor)
            std::strcat(extension, ".txt");
        ResourceTypeBase* type = FindType(extension);
        if (!type)
            return nullptr;
        Resource* resource = type->Create(name, database);
        if (!resource)
        {
            type->Release();
            return nullptr;
        }
        // From here the resource takes charge of the type's reference; only the failure path above
        // releases it.
        resource->AdoptType(type);
        resource->SetFlag(Resource::kLoadDescriptor, descriptor);
        return resource;
    }

    Resource* ResourceSystem::CreateByType(const PooledString& name, ResourceDatabase* database)
    {
        char extension[kMaxPath + 8];
        if (!ResourceExtension(name.Text(), extension))
            return nullptr;
        ResourceTypeBase* type = FindType(extension);
        // The plain extension comes first and the descriptor's form is the fallback, whereas
        // CreateResource looks up just the form its caller asks for.
        if (!type)
        {
            std::strcat(extension, ".txt");
            type = FindType(extension);
        }
        if (!type)
            return nullptr;
        Resource* resource = type->CreateWithoutFile(name, database);
        if (!resource)
        {
            type->Release();
            return nullptr;
        }
        resource->AdoptType(type);
        return resource;
    }

    // A type overrides the kinds of creation it supports; the null from these defaults makes the
    // callers above release the type and return null.
    Resource* ResourceTypeBase::Create(const PooledString&, ResourceDatabase*) { return nullptr; }
    int ResourceTypeBase::GetObjectSize() { return 0; }
    Resource* ResourceTypeBase::CreateWithoutFile(const PooledString&, ResourceDatabase*) { return nullptr; }
}
