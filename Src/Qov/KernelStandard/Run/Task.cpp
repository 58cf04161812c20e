/*
 * Ties a task's presence in the kernel to its lifetime and gives it plain default behaviour.
 * Starting only sets a flag, stopping does nothing and updating asks to be kept.
 */
#include "Qov/KernelStandard/Run/Task.h"

#include "Qov/KernelStandard/Run/Kernel.h"

namespace Qov
{
    Task::Task(const char* name, float priority, uint8_t flags) : Task(PooledString(name), priority, flags) {}

    Task::Task(const PooledString& name, float priority, uint8_t flags)
        : m_name(name), m_priority(priority), m_flags(static_cast<uint8_t>(flags & kEnabled))
    {
        // Without a kernel the task is simply not registered.
        if (Kernel* kernel = GetKernel())
            kernel->AddTask(this);
    }

    Task::~Task()
    {
        if (Kernel* kernel = GetKernel())
            kernel->RemoveTask(this);
    }

    const PooledString& Task::GetName() const { return m_name; }

    bool Task::Start(AppCore*)
    {
        m_flags |= kStarted;
        return true;
    }

    void Task::Stop() {}

    int Task::Update(float) { return kKeep; }
}
