#pragma once
// The uses a test takes by looking names up, kept as their owners would keep them and given back together before
// the database goes: a use never given back keeps its resource alive past the database, and that is a leak.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceDatabase.h"

#include <vector>

namespace QovTest
{
    class HeldUses
    {
    public:
        HeldUses() = default;
        HeldUses(const HeldUses&) = delete;
        HeldUses& operator=(const HeldUses&) = delete;
        ~HeldUses() { ReleaseAll(); }

        // The database's lookup; a resource it hands out is held until ReleaseAll.
        Qov::Resource* Get(Qov::ResourceDatabase& database, const char* name, int flags = 0)
        {
            Qov::Resource* resource = database.Get(name, flags);
            if (resource)
                m_held.push_back(resource);
            return resource;
        }

        void ReleaseAll()
        {
            std::vector<Qov::Resource*> held;
            held.swap(m_held);
            for (Qov::Resource* resource : held)
                Qov::ReleaseResourceUse(resource);
        }

    private:
        std::vector<Qov::Resource*> m_held;
    };
}
