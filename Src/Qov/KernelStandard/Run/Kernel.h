#pragma once
#include "Qov/KernelStandard/Containers/ListNode.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"

#include <cstdint>

namespace Qov
{
    struct AppCore;
    class DynamicLibrary;
    class Task;

    // The time base of the frame loop. The default reads the high-resolution counter and sleeps the thread;
    // tests give their own.
    class KernelClock
    {
    public:
        virtual ~KernelClock() = default;
        virtual double Now() = 0;                      // seconds
        virtual void Sleep(uint32_t milliseconds) = 0;
    };

    // The single scheduler of the program's tasks: it starts new tasks once, runs every active task's Update once
    // a frame in ascending priority until the "Frame End" sentinel, and ends the run when a task asks for it, a
    // task fails to start, or the process is asked to stop (SIGINT, SIGTERM).
    class Kernel
    {
    public:
        static constexpr float kFrameRateFactor = 1.08f;
        static constexpr int kStartFailed = -6;

        Kernel();
        ~Kernel();
        Kernel(const Kernel&) = delete;
        Kernel& operator=(const Kernel&) = delete;

        // Called by Task's constructor and destructor only.
        void AddTask(Task* task);
        void RemoveTask(Task* task);

        Task* FindTask(const PooledString& name) const;
        // The task's Update result, or 0 when no task has the name.
        int UpdateTask(const PooledString& name, float dt);
        // The next frame does not see the time spent before this call.
        void UpdateClock();

        // Start, frame loop, shutdown. 0 after a normal run; -6 when the run could not start (a task's Start
        // failed); the shutdown runs in every case.
        int Run(AppCore* core);

        bool Start(AppCore* core);
        void FrameLoop();
        bool RunFrame(float dt);
        bool ApplyPendingTasks();
        void Shutdown();

        void SetClock(KernelClock* clock);
        // The real time in seconds by the kernel's clock, which runs on while a locked frame rate fixes each frame's
        // step: what waits for the player reads it.
        double Now() const { return m_clock->Now(); }

        // The process-wide running and quit bytes.
        static bool IsRunning();
        static bool IsQuitting();
        static void Quit();

        int GetActiveCount() const { return m_activeCount; }
        int GetFrameRate() const { return m_frameRate; }
        float GetFixedStep() const { return m_fixedStep; }
        bool HasMonitorLibrary() const { return m_monitor != nullptr; }
        AppCore* GetCore() const { return m_core; }
        // Active tasks in ring order (the frame's order between frames).
        Task* FirstActive() const;
        Task* NextActive(const Task* task) const;

    private:
        enum : uint32_t { kStartedBit = 1, kPendingBit = 2 };

        void InsertByPriority(Task* task);
        Task* TakeFront();
        void PushBackRing(Task* task);
        void LoadMonitorLibrary();
        void UnloadMonitorLibrary();

        AppCore* m_core = nullptr;
        double m_frameStart = 0.0;
        Task* m_sentinel = nullptr;
        SegmentedList<Task*, 13> m_allTasks;
        SegmentedList<Task*, 13> m_pendingTasks;
        IListNode m_ring;
        int m_activeCount = 0;
        uint32_t m_flags = 0;
        int m_frameRate = 0;
        float m_fixedStep = 0.0f;
        DynamicLibrary* m_monitor = nullptr;
        KernelClock* m_clock;
        bool m_startFailed = false;
    };

    // The kernel, or null before the kernel module started and after it ended.
    Kernel* GetKernel();
    void SetKernel(Kernel* kernel);
}
