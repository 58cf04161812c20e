/*
 * Keeps unused resources for a while so that they can be taken back without a reload, then deletes
 * them a few at a time. Add in the cache bin marks a resource Inactive and gives it an expiry on
 * the bin's own clock, which only Process advances. Remove rescues it by putting it on the
 * completion list as Loaded, while Process evicts entries whose time has come. One lock guards the
 * entry list and the change to the Delete state, so a resource is either rescued or evicted.
 */
#include "Qov/KernelResource/ResourceBin.h"

#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Threads/PerformanceCounter.h"

#include <algorithm>

namespace Qov
{
    void ResourceBin::Init(Options*) {}

    bool ResourceBin::Remove(Resource* resource)
    {
        ResourceSystem* system = ResourceSystem::Instance();
        if (system)
            system->UncountBinned(resource);
        // The state is Loaded before the resource goes on the completion list; without a
        // ResourceSystem only the state changes.
        resource->SetState(ResourceState::Loaded);
        if (system)
            system->AddCompleted(resource);
        return true;
    }

    void ResourceBin::Erase(Resource*) {}

    void ResourceBin::Add(Resource* resource)
    {
        resource->SetState(ResourceState::Inactive);
        if (ResourceSystem* system = ResourceSystem::Instance())
            system->CountBinned(resource);
    }

    void ResourceBin::Process(float) {}

    // Erase is an empty override in this class, so no state, list or total changes here.
    void ResourceBinInstant::Add(Resource* resource)
    {
        ResourceDatabase* database = resource->GetDatabase();
        if (!database)
            return;
        database->Lock();
        if (resource->GetUseCount() == 0)
            Erase(resource);
        database->Unlock();
    }

    ResourceBinCache::ResourceBinCache()
    {
        // The kernel clock in milliseconds plus 10.
        m_generator.Seed(std::uint32_t(double(ReadPerformanceCounter()) * 1000.0 /
                                       double(GetPerformanceFrequency())) + 10u);
    }

    void ResourceBinCache::Init(Options* options)
    {
        // Defaults come first because each option lookup below passes the current value as its
        // fallback.
        m_passInterval = 0.5f;
        m_oldest = 10.0f;
        m_spread = 2.0f;
        m_fraction = 0.1f;
        m_maxDeleted = 5;
        if (options)
        {
            options->GetFloat("ResourceBinProcessTime", m_passInterval, m_passInterval);
            options->GetFloat("ResourceBinOldest", m_oldest, m_oldest);
            options->GetInt("ResourceBinMaxDeleted", m_maxDeleted, m_maxDeleted);
        }
        // Process divides by this limit and uses it as the least number it may evict, so zero must
        // not get through.
        if (m_maxDeleted < 1)
            m_maxDeleted = 1;
    }

    bool ResourceBinCache::Remove(Resource* resource)
    {
        m_lock.Enter();
        // Process sets Delete under this same lock; once that has happened the eviction can't be
        // undone, and the caller gets false.
        if (resource->GetState() == ResourceState::Delete)
        {
            m_lock.Leave();
            return false;
        }
        auto it = std::find(m_entries.begin(), m_entries.end(), resource);
        if (it != m_entries.end())
            m_entries.erase(it);
        const bool result = ResourceBin::Remove(resource);
        m_lock.Leave();
        return result;
    }

    void ResourceBinCache::Erase(Resource* resource)
    {
        m_lock.Enter();
        auto it = std::find(m_entries.begin(), m_entries.end(), resource);
        if (it != m_entries.end())
            m_entries.erase(it);
        m_lock.Leave();
    }

    void ResourceBinCache::Add(Resource* resource)
    {
        m_lock.Enter();
        ResourceBin::Add(resource);
        const std::uint32_t r = m_generator.Next();
        // The random part spreads out the expiries of resources binned together. With the default
        // settings and the clock at 100, r = 2147483648 adds 1 second to the 10, giving 111.
        // Doubles hold every 32-bit r exactly, which a float can't.
        const float expiry = float(double(r) * double(m_spread) * (1.0 / 4294967296.0)) + m_oldest + m_clock;
        resource->SetTimeValue(expiry);
        m_entries.push_back(resource);
        m_lock.Leave();
    }

    int ResourceBinCache::GetCount()
    {
        m_lock.Enter();
        const int n = int(m_entries.size());
        m_lock.Leave();
        return n;
    }

    bool ResourceBinCache::Contains(Resource* resource)
    {
        m_lock.Enter();
        const bool found = std::find(m_entries.begin(), m_entries.end(), resource) != m_entries.end();
        m_lock.Leave();
        return found;
    }

    void ResourceBinCache::Process(float dt)
    {
        m_clock += dt;
        if (!(m_clock - m_lastPass > m_passInterval))
            return;
        // Restarting from the current clock means a long frame causes one pass, not several to
        // catch up.
        m_lastPass = m_clock;

        std::vector<Resource*> evicted;
        m_lock.Enter();
        if (!m_entries.empty())
        {
            // Latest expiry first, so the next to go is at the back, where removal is cheap.
            // Insertion order won't do because the expiries are random.
            std::stable_sort(m_entries.begin(), m_entries.end(), [](Resource* a, Resource* b) {
                return a->GetTimeValue() > b->GetTimeValue();
            });
            const int count = int(m_entries.size());
            const int d = int(float(count) * m_fraction);
            int limit = m_maxDeleted;
            float slack = 1.0f;
            // A large bin is drained faster: 80 entries at a fraction of 0.1 give d = 8, so up to
            // 8 may go instead of 5, and slack grows to 1.6 seconds. With 40 entries d is 4, and
            // the limit of 5 and slack of 1 stay.
            if (d > m_maxDeleted)
            {
                limit = d;
                slack = float(d) / float(m_maxDeleted);
            }
            const int take = std::min(count, limit);
            ResourceSystem* system = ResourceSystem::Instance();
            while (int(evicted.size()) < take && !m_entries.empty())
            {
                Resource* resource = m_entries.back();
                // Entries may go up to slack seconds early; the first one that is too young ends
                // the pass, since those before it expire no sooner.
                if (resource->GetTimeValue() - slack > m_clock)
                    break;
                m_entries.pop_back();
                if (system)
                    system->UncountBinned(resource);
                // From here on Remove refuses the resource, even though the lock is released
                // before it leaves the database.
                resource->SetState(ResourceState::Delete);
                resource->ReleaseRedirects();
                evicted.push_back(resource);
            }
        }
        m_lock.Leave();

        // The local list lets the database removal and the release run without holding the bin's
        // lock.
        for (Resource* resource : evicted)
        {
            // Out of the table at once, so that a later lookup of the name registers a fresh resource; one still
            // in use is destroyed by its last release.
            if (ResourceDatabase* database = resource->GetDatabase())
                database->Remove(resource);
            if (resource->GetUseCount() == 0)
                resource->Release();
        }
    }
}
