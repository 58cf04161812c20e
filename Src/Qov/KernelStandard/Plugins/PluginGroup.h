#pragma once
// A plugin group made from its declaration when its first member registers; it lives while members and
// other holders keep references.
#include "Qov/KernelStandard/Plugins/PluginType.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Qov
{
    class PluginGroup : public PluginType
    {
    public:
        // Starts with one reference, the creator's.
        PluginGroup(const char* name, const Guid& groupId, const Guid& parentGroupId);

        void AddRef() override;
        // The last release destroys the group.
        void Release() override;

        std::int32_t RefCount() const { return m_count.load(std::memory_order_acquire); }
        const std::vector<PluginType*>& Members() const { return m_members; }

    private:
        friend class PluginSystem;
        ~PluginGroup() override = default;

        std::atomic<std::int32_t> m_count{1};
        std::vector<PluginType*> m_members;
    };
}
