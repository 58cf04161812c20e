/*
 * Passes each frame's time step on to the resource system and returns kKeep after every update;
 * m_system must be non-null.
 */
#include "Qov/KernelResource/ResourceSystemTask.h"

#include "Qov/KernelResource/ResourceSystem.h"

namespace Qov
{
    ResourceSystemTask::ResourceSystemTask(ResourceSystem* system)
        : Task(ResourceSystem::kTaskName, ResourceSystem::kPriority, kEnabled), m_system(system)
    {
    }

    int ResourceSystemTask::Update(float dt)
    {
        m_system->Update(dt);
        return kKeep;
    }
}
