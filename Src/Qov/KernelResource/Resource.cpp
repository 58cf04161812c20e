/*
 * Carries a resource through its states, from creation through loading to use, the cache bin and
 * destruction. Loading goes either through the system's queue, with Load stopping at Loaded or
 * Invalid, or through Lock on the calling thread. OnLoadComplete then finishes the job: FinishLoad
 * resolves deferred names and makes the resource available or retires it, and the observers are
 * told afterwards. Two counts matter: uses decide about the bin, references about destruction.
 * ResourceRef::Take exchanges one held resource for another.
 */
#include "Qov/KernelResource/Resource.h"

#include "Qov/KernelResource/ResourceBin.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Threads/PerformanceCounter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Indexed by the numeric value of ResourceState, so the order must match the enumeration;
        // ResourceStateName guards the ten entries.
        const char* const kStateNames[] = {"None",    "Ready",     "Cached",   "Loading", "Loaded",
                                           "Locking", "Available", "Inactive", "Invalid", "Delete"};
        // Row n holds result code n + 1: code 3 reads row 2, RES_LOCK_TIMEOUT. Codes outside 1 to
        // 7 give null.
        const char* const kResultNames[][2] = {
            {"RES_FAILED_TO_LOAD", "Failed to load resource"},
            {"RES_NOT_AVAILABLE", "Resource not available"},
            {"RES_LOCK_TIMEOUT", "Lock timed out"},
            {"RES_LOCK_FAILED", "Failed to lock resource"},
            {"RES_PARTIAL_LOAD", "Resource is partially loaded"},
            {"RES_NO_LOAD_METHOD", "No load method provided for resource"},
            {"RES_INVALID", "Unable to load resource or is missing"},
        };

        double CounterSeconds()
        {
            return double(ReadPerformanceCounter()) / double(GetPerformanceFrequency());
        }
        Resource::TimeSource g_timeSource = &CounterSeconds;

        // Copies text into a buffer of capacity bytes; false (and an empty buffer) when it does not fit.
        bool CopyBounded(char* out, int capacity, const char* text)
        {
            const std::size_t length = std::strlen(text);
            if (length >= std::size_t(capacity))
            {
                out[0] = 0;
                return false;
            }
            std::memcpy(out, text, length + 1);
            return true;
        }
    }

    const char* ResourceStateName(ResourceState state)
    {
        const int i = int(state);
        return i >= 0 && i < 10 ? kStateNames[i] : "?";
    }
    const char* ResourceResultName(int code) { return code >= 1 && code <= 7 ? kResultNames[code - 1][0] : nullptr; }
    const char* ResourceResultMessage(int code)
    {
        return code >= 1 && code <= 7 ? kResultNames[code - 1][1] : nullptr;
    }

    void Resource::SetTimeSource(TimeSource source) { g_timeSource = source ? source : &CounterSeconds; }
    double Resource::Now() { return g_timeSource(); }

    // Without a database the resource starts as Ready instead of None. The load name begins as the
    // resource's own name; Duplicate gives a copy its source's load name.
    Resource::Resource(const PooledString& name, ResourceDatabase* database)
        : m_database(database), m_name(name), m_createdTime(float(Now())),
          m_state(database ? ResourceState::None : ResourceState::Ready), m_loadName(name)
    {
    }

    Resource::~Resource()
    {
        // Redirects still pointing here (a resource deleted without Destroy) must not reach back into it.
        for (RedirResource* redirect : m_redirects)
            redirect->ForgetTarget();
    }

    void Resource::SetFlag(std::uint8_t flag, bool on)
    {
        // The atomic read-modify-write keeps two threads that change different bits from losing
        // each other's change. Relaxed order covers the flags alone and publishes no other data.
        if (on)
            m_flags.fetch_or(flag, std::memory_order_relaxed);
        else
            m_flags.fetch_and(std::uint8_t(~flag), std::memory_order_relaxed);
    }

    // Succeeds with the lock count raised, loading on the calling thread if it has to. An
    // available resource takes the short way; any other goes through a lock slot, and the state is
    // read again after calls that may have changed it. Only RES_OK needs a matching Unlock.
    int Resource::Lock(int context)
    {
        Touch();
        ResourceSystem* system = ResourceSystem::Instance();
        ResourceState state = GetState();
        // Loaded too: the loader may still be handing it to the completion list.
        if (system && (state == ResourceState::Cached || state == ResourceState::Loading ||
                       state == ResourceState::Loaded))
            system->Expedite(this);
        if (GetState() == ResourceState::Available)
        {
            ++m_lockCount;
            return RES_OK;
        }

        if (system)
            system->EnterLockSlot(this);
        // Leaves the slot however the lock ends: a slot kept by an escaping exception would stay taken, and
        // with all of them taken every later lock waits forever.
        struct SlotGuard
        {
            ResourceSystem* system;
            Resource* resource;
            ~SlotGuard()
            {
                if (system)
                    system->LeaveLockSlot(resource);
            }
        } slot{system, this};
        int result = RES_OK;
        state = GetState();
        if (state == ResourceState::Inactive && system && system->GetBin() && system->GetBin()->Remove(this))
        {
            // Taken back out of the cache bin with its data still loaded, as a lookup would.
            system->RemoveCompleted(this);
            SetState(ResourceState::Available);
        }
        else if (state == ResourceState::Loaded)
        {
            if (system)
                system->RemoveCompleted(this);
            if (GetState() == ResourceState::Loaded)
                OnLoadComplete();
        }
        state = GetState();
        if (state == ResourceState::Available)
            ++m_lockCount;
        else if (state == ResourceState::Invalid || state == ResourceState::Delete)
            result = RES_INVALID;
        else
        {
            char path[kMaxLoadPath];
            if (CopyBounded(path, kMaxLoadPath, m_loadName.Text()) && LoadGuarded(context, path))
            {
                // Loaded must be set before OnLoadComplete, because FinishLoad moves on only from
                // that state.
                SetState(ResourceState::Loaded);
                OnLoadComplete();
                ++m_lockCount;
            }
            else
            {
                // A failure sticks: a later Lock finds Invalid and returns RES_INVALID without
                // reading the file again. The deferred names go too, since no completion will
                // resolve them.
                SetState(ResourceState::Invalid);
                DropDeferredLookups();
                result = RES_FAILED_TO_LOAD;
            }
        }
        return result;
    }

    bool Resource::LoadGuarded(int context, char* path)
    {
        // A damaged file (a broken compressed block, say) throws from the file layer: that is a failed load
        // like any other, not the end of the program.
        try
        {
            return LoadFile(context, path);
        }
        catch (const Exception&)
        {
            // Exceptions of other types pass through; in Lock the slot guard then still frees the
            // slot.
            return false;
        }
    }

    void Resource::Unlock() { --m_lockCount; }
    void Resource::SetTimeValue(float value) { m_timeValue.store(value, std::memory_order_relaxed); }
    void Resource::AddObserver(ResourceObserver* observer) { m_observers.push_back(observer); }

    void Resource::RemoveObserver(ResourceObserver* observer)
    {
        auto it = std::find(m_observers.begin(), m_observers.end(), observer);
        if (it != m_observers.end())
            m_observers.erase(it);
    }

    Resource* Resource::Duplicate(const PooledString& name)
    {
        if (!m_type)
            return nullptr;
        // The copy shares the type, the load name and the descriptor flag, but is given no loaded
        // data here.
        Resource* copy = m_type->Create(name, m_database);
        if (!copy)
            return nullptr;
        copy->m_loadName = m_loadName;
        copy->SetType(m_type);
        copy->SetFlag(kLoadDescriptor, HasFlag(kLoadDescriptor));
        return copy;
    }

    int Resource::LoadBinary(int, char*) { return RES_NO_LOAD_METHOD; }
    int Resource::LoadText(int, char*) { return RES_NO_LOAD_METHOD; }
    bool Resource::Unload() { return false; }

    void Resource::OnLoadComplete()
    {
        // FinishLoad comes first so that observers are told after the names are resolved and the
        // state has moved on.
        FinishLoad();
        NotifyObservers();
    }

    bool Resource::BeginBlock(int, const char*) { return true; }
    bool Resource::EndBlock(int, const char*) { return true; }
    bool Resource::SetKey(int, int, const char*) { return true; }
    int Resource::GetObjectSize() { return -1; }
    int Resource::GetDataSize() { return 0; }
    Resource* Resource::GetTarget() { return nullptr; }

    int Resource::CachedObjectSize()
    {
        // -1 means not known yet. The default GetObjectSize returns -1, so such a resource is
        // asked each time; a real size is asked for once.
        if (m_objectSize == -1)
            m_objectSize = GetObjectSize();
        return m_objectSize;
    }

    int Resource::CachedDataSize()
    {
        if (m_dataSize == -1)
            m_dataSize = GetDataSize();
        return m_dataSize;
    }

    void Resource::Load(int context)
    {
        char path[kMaxLoadPath];
        const bool ok = CopyBounded(path, kMaxLoadPath, m_loadName.Text()) && LoadGuarded(context, path);
        if (!ok)
            DropDeferredLookups();
        // The state changes last, when the load has ended. Completion is a separate step: Load
        // neither resolves names nor tells observers.
        SetState(ok ? ResourceState::Loaded : ResourceState::Invalid);
    }

    bool Resource::LoadFile(int context, char* path)
    {
        // The first pair of angle brackets is cut out of the path and kept as parameters:
        // tree<2,3>.mesh gives 2,3 and loads tree.mesh. The path is edited in place, and memmove
        // is needed because the two ranges can overlap.
        char* open = std::strchr(path, '<');
        char* close = open ? std::strchr(open + 1, '>') : nullptr;
        if (open && close)
        {
            m_parameters = PooledString(open + 1, std::size_t(close - open - 1));
            std::memmove(open, close + 1, std::strlen(close + 1) + 1);
        }
        int result;
        if (HasFlag(kLoadDescriptor))
        {
            const std::size_t length = std::strlen(path);
            if (length + 4 >= std::size_t(kMaxLoadPath))
                return false;
            std::memcpy(path + length, ".txt", 5);
            result = LoadText(context, path);
        }
        else
            result = LoadBinary(context, path);
        return result == RES_OK;
    }

    void Resource::Touch()
    {
        ResourceSystem* system = ResourceSystem::Instance();
        m_lastUsed = system ? system->GetClock() : 0.0f;
    }

    void Resource::QueueIfReady(bool makeReady)
    {
        if (makeReady)
            SetState(ResourceState::Ready);
        // A resource meant for the main thread is still made ready above, but it is not queued.
        if (HasFlag(kLoadOnMainThread))
            return;
        ResourceSystem* system = ResourceSystem::Instance();
        if (system && GetState() == ResourceState::Ready)
            system->QueueLoad(this);
    }

    void Resource::FinishLoad()
    {
        ResourceSystem* system = ResourceSystem::Instance();
        // Names read by the load are resolved here, on the main thread, before anyone sees the resource ready.
        if (!m_deferred.empty())
        {
            std::vector<std::pair<ResourceRef*, PooledString>> deferred;
            // Swapped out first, so that the walk does not depend on the member, whatever Assign
            // sets off.
            deferred.swap(m_deferred);
            for (auto& [ref, name] : deferred)
                ref->Assign(m_database, name.Text());
        }
        // The flag makes the data count only once however often the resource is loaded, and tells
        // Destroy to take it off again.
        if (!HasFlag(kDataCounted))
        {
            SetFlag(kDataCounted, true);
            if (system)
                system->CountData(this);
        }
        if (GetState() == ResourceState::Loaded)
        {
            // A free-standing resource has no bin to go to: it stays usable.
            if (m_useCount != 0 || !m_database)
                SetState(ResourceState::Available);
            else
                Retire();
        }
    }

    void Resource::NotifyObservers()
    {
        // Newest first; an observer may remove itself while being told.
        for (std::size_t i = m_observers.size(); i-- > 0;)
        {
            // The index is tested again because the list may have shrunk during a call: if three
            // observers become one while the last is told, index 1 is skipped and 0 still gets its
            // turn.
            if (i < m_observers.size())
                m_observers[i]->ResourceLoaded(this);
        }
    }

    void Resource::Retire()
    {
        ResourceSystem* system = ResourceSystem::Instance();
        ResourceState state = GetState();
        if (state == ResourceState::None || state == ResourceState::Ready || state == ResourceState::Invalid)
            return;
        if (!m_database)
            return;
        if (system && (state == ResourceState::Cached || state == ResourceState::Loading ||
                       state == ResourceState::Loaded))
            system->Expedite(this);
        state = GetState();
        switch (state)
        {
        case ResourceState::Loaded:
            if (system)
                system->RemoveCompleted(this);
            SetState(ResourceState::Available);
            break;
        case ResourceState::Available:
            break;
        case ResourceState::Inactive:
        case ResourceState::Invalid:
            return;
        default:
            // A load that has still not finished goes back to Ready and does not reach the bin.
            SetState(ResourceState::Ready);
            return;
        }
        m_database->ReleaseToBin(this);
    }

    void Resource::Release()
    {
        // fetch_sub returns the count before the drop, so 1 marks the last reference.
        // Acquire-release order lets the destroying thread see what the others wrote before their
        // release.
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        ResourceSystem* system = ResourceSystem::Instance();
        if (system && system->GetLoader() && !system->IsMainThread())
            system->DeferDestroy(this);
        else
            Destroy();
    }

    void Resource::Destroy()
    {
        ReleaseRedirects();
        if (m_database)
            m_database->Remove(this);
        if (ResourceSystem* system = ResourceSystem::Instance())
        {
            system->UncountObject(this);
            if (HasFlag(kDataCounted))
                system->UncountData(this);
        }
        // The type's reference moves to a local because the members are gone after delete this,
        // and it is released last so that the type outlives the object.
        ResourceTypeBase* type = m_type;
        m_type = nullptr;
        delete this;
        if (type)
            type->Release();
    }

    void Resource::RequestCompletion()
    {
        if (GetState() == ResourceState::Invalid)
            return;
        if (ResourceSystem* system = ResourceSystem::Instance())
            system->AddCompleted(this);
    }

    bool Resource::HasParameters() const { return m_name.FindChar('<') >= 0; }
    bool Resource::IsTemplate() const { return m_name.FindText("<%") >= 0; }

    void Resource::SetType(ResourceTypeBase* type)
    {
        // Adding the new reference before AdoptType drops the old one lets the same type be set
        // again without its count reaching zero in between. AdoptType itself takes over a
        // reference the caller already holds.
        if (type)
            type->AddRef();
        AdoptType(type);
    }

    void Resource::AdoptType(ResourceTypeBase* type)
    {
        ResourceTypeBase* old = m_type;
        m_type = type;
        if (old)
            old->Release();
    }

    void Resource::RemoveRedirect(RedirResource* redirect)
    {
        auto it = std::find(m_redirects.begin(), m_redirects.end(), redirect);
        if (it != m_redirects.end())
            m_redirects.erase(it);
    }

    void Resource::ReleaseRedirects()
    {
        std::vector<RedirResource*> redirects;
        // The list is emptied and each redirect forgets its target before its release, so that a
        // redirect destroyed by it does not come back to change the list.
        redirects.swap(m_redirects);
        for (RedirResource* redirect : redirects)
        {
            redirect->ForgetTarget();
            redirect->Release();
        }
    }

    void Resource::DeferLookup(ResourceRef* ref, const char* name)
    {
        // One entry per reference, the latest name winning. The reference is kept as a plain
        // pointer and must stay alive until FinishLoad resolves it or the entries are dropped.
        for (auto& entry : m_deferred)
        {
            if (entry.first == ref)
            {
                entry.second = PooledString(name);
                return;
            }
        }
        m_deferred.emplace_back(ref, PooledString(name));
    }

    void Resource::DropDeferredLookups() { m_deferred.clear(); }

    RedirResource::RedirResource(const PooledString& name, ResourceDatabase* database, Resource* target)
        : Resource(name, database), m_target(target)
    {
        SetFlag(kRedirect, true);
    }

    RedirResource::~RedirResource()
    {
        if (m_target)
            m_target->RemoveRedirect(this);
    }

    void ReleaseResourceUse(Resource* resource)
    {
        if (!resource)
            return;
        // A resource in a database stays after its last use and only has its time of use renewed;
        // a free-standing one gives up a reference, which may destroy it.
        resource->DropUse();
        if (resource->GetUseCount() != 0)
            return;
        if (resource->GetDatabase())
            resource->Touch();
        else
            resource->Release();
    }

    void ResourceRef::Take(ResourceDatabase* db, const char* name, int flags)
    {
        // The old resource is let go only after the new look-up, so one that is assigned again by
        // the same name is not given up first. A null or empty name just clears the reference.
        Resource* old = resource;
        resource = nullptr;
        database = nullptr;
        if (db && name && *name)
        {
            resource = db->Get(name, flags);
            database = resource ? db : nullptr;
        }
        ReleaseResourceUse(old);
    }

    void ResourceRef::Assign(ResourceDatabase* db, const char* name) { Take(db, name, 0); }
    void ResourceRef::AssignWithFlag(ResourceDatabase* db, const char* name, bool flag)
    {
        // The flag is passed on reversed: true gives the same look-up as Assign, false passes 1.
        Take(db, name, flag ? 0 : 1);
    }
}
