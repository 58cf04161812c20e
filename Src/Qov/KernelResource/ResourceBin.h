#pragma once
// The resource bins: where resources without users go. The instant bin leaves them Available in their database;
// the cache bin makes them Inactive and deletes them after a random time.
#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Math/MinimalStandardRandom.h"

#include <vector>

namespace Qov
{
    class Options;
    class Resource;

    class ResourceBin
    {
    public:
        virtual ~ResourceBin() = default;
        virtual void Init(Options* options);
        // Takes a resource back (state Loaded, on the completion list); false when refused.
        virtual bool Remove(Resource* resource);
        // Drops the resource from the bin's own bookkeeping, without a state change.
        virtual void Erase(Resource* resource);
        virtual void Add(Resource* resource);
        virtual void Process(float dt);
    };

    class ResourceBinInstant : public ResourceBin
    {
    public:
        void Init(Options*) override {}
        bool Remove(Resource*) override { return false; }
        void Erase(Resource*) override {}
        void Add(Resource* resource) override;
        void Process(float) override {}
    };

    class ResourceBinCache : public ResourceBin
    {
    public:
        ResourceBinCache();
        void Init(Options* options) override;
        bool Remove(Resource* resource) override;
        void Erase(Resource* resource) override;
        void Add(Resource* resource) override;
        void Process(float dt) override;

        int GetCount();
        bool Contains(Resource* resource);
        float GetClock() const { return m_clock; }
        float GetPassInterval() const { return m_passInterval; }
        float GetOldest() const { return m_oldest; }
        int GetMaxDeleted() const { return m_maxDeleted; }
        void Seed(std::uint32_t seed) { m_generator.Seed(seed); }

    private:
        CriticalSection m_lock;
        std::vector<Resource*> m_entries;
        float m_clock = 0.0f;
        float m_lastPass = 0.0f;
        float m_passInterval = 0.5f;
        float m_oldest = 10.0f;
        float m_spread = 2.0f;
        float m_fraction = 0.1f;
        int m_maxDeleted = 5;
        MinimalStandardRandom m_generator;
    };
}
