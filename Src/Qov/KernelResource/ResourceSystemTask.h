#pragma once
// The kernel task "ResourceSystem" (priority 5): runs the resource system's update every frame.
#include "Qov/KernelStandard/Run/Task.h"

namespace Qov
{
    class ResourceSystem;

    class ResourceSystemTask : public Task
    {
    public:
        explicit ResourceSystemTask(ResourceSystem* system);
        int Update(float dt) override;

    private:
        ResourceSystem* m_system;
    };
}
