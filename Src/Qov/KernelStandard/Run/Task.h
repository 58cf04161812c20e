#pragma once
#include "Qov/KernelStandard/Containers/ListNode.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>

namespace Qov
{
    struct AppCore;

    // One piece of per-frame work, run by the kernel on the main thread in ascending priority. Constructing a
    // task registers it with the kernel (which must exist); it is started once at the next pending pass.
    class Task : public IListNode
    {
    public:
        enum : uint8_t { kEnabled = 1, kActive = 2, kStarted = 4 };

        // Results of Update.
        enum : int { kKeep = 0, kRemove = 1, kQuit = 2 };

        Task(const char* name, float priority, uint8_t flags);
        Task(const PooledString& name, float priority, uint8_t flags);
        virtual ~Task();
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;

        virtual const PooledString& GetName() const;
        // The base sets the started bit and succeeds; derived tasks call it when their own start succeeded.
        virtual bool Start(AppCore* core);
        virtual void Stop();
        // 0 keeps the task, 1 takes it out of the frame loop, 2 ends the run; other values count as 0.
        virtual int Update(float dt);

        float GetPriority() const { return m_priority; }
        uint8_t GetFlags() const { return m_flags; }
        bool IsEnabled() const { return (m_flags & kEnabled) != 0; }
        bool IsActive() const { return (m_flags & kActive) != 0; }
        bool IsStarted() const { return (m_flags & kStarted) != 0; }

    private:
        friend class Kernel;

        PooledString m_name;
        float m_priority;
        uint8_t m_flags;
    };
}
