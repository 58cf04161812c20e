/*
 * Runs the program's tasks frame by frame. New tasks wait in m_pendingTasks; at the start of a
 * frame they are started and the enabled ones are linked by priority into the ring, which RunFrame
 * then turns once, up to the sentinel. m_allTasks holds the registered tasks, active or not, so
 * that Shutdown can stop them in reverse order. Run ties Start, FrameLoop and Shutdown together,
 * while g_running and g_quit are shared by the whole process and can end the loop from outside a
 * task.
 */
#include "Qov/KernelStandard/Run/Kernel.h"

#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/KernelStandard/Plugins/DynamicLibrary.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Threads/PerformanceCounter.h"
#include "Qov/KernelStandard/Run/Task.h"
#include "Qov/Platform/ProcessInfo.h"
#include "Qov/Platform/StopSignals.h"

#include <cfloat>
#include <string>

namespace Qov
{
    namespace
    {
        Kernel* g_kernel = nullptr;
        bool g_running = false;
        bool g_quit = false;

        class CounterClock : public KernelClock
        {
        public:
            double Now() override
            {
                return static_cast<double>(ReadPerformanceCounter()) / static_cast<double>(GetPerformanceFrequency());
            }
            void Sleep(uint32_t milliseconds) override { SleepMilliseconds(milliseconds); }
        };

        CounterClock g_counterClock;

        // Removes at most one entry and does nothing when the task is absent. It returns right
        // after the erase, so the iterator is not used again.
        template <class List>
        void EraseFirst(List& list, Task* task)
        {
            for (auto it = list.Begin(); !it.IsEnd(); ++it)
            {
                if (*it == task)
                {
                    list.Erase(it);
                    return;
                }
            }
        }
    }

    Kernel* GetKernel() { return g_kernel; }
    void SetKernel(Kernel* kernel) { g_kernel = kernel; }

    bool Kernel::IsRunning() { return g_running; }
    bool Kernel::IsQuitting() { return g_quit; }
    void Kernel::Quit() { g_quit = true; }

    Kernel::Kernel() : m_clock(&g_counterClock) { m_ring.MakeHead(); }

    Kernel::~Kernel()
    {
        while (Task* task = TakeFront())
        {
            // Cleared before the delete, because a task's destructor calls RemoveTask, which would
            // otherwise unlink the node and lower the count a second time.
            task->m_flags &= static_cast<uint8_t>(~Task::kActive);
            // The sentinel is the kernel's own; other tasks left in the ring are deleted with it.
            if (task != m_sentinel)
                delete task;
        }
        // Deleted apart from the loop, so it goes exactly once whether or not it was still in the
        // ring.
        delete m_sentinel;
        m_sentinel = nullptr;
        m_allTasks.Clear();
        m_pendingTasks.Clear();
        delete m_monitor;
        if (g_kernel == this)
            g_kernel = nullptr;
    }

    void Kernel::SetClock(KernelClock* clock) { m_clock = clock ? clock : &g_counterClock; }

    // Called while the task is still being constructed, so it is just recorded here; its Start
    // runs later, from ApplyPendingTasks.
    void Kernel::AddTask(Task* task)
    {
        m_allTasks.PushBack(task);
        m_pendingTasks.PushBack(task);
        m_flags |= kPendingBit;
    }

    void Kernel::RemoveTask(Task* task)
    {
        EraseFirst(m_allTasks, task);
        EraseFirst(m_pendingTasks, task);
        if (task->m_flags & Task::kActive)
        {
            task->Unlink();
            --m_activeCount;
            task->m_flags &= static_cast<uint8_t>(~Task::kActive);
        }
    }

    Task* Kernel::FindTask(const PooledString& name) const
    {
        // Names are compared by handle, which works because equal pooled strings share one entry.
        // Among tasks with the same name, the one registered first is found.
        for (auto it = m_allTasks.Begin(); !it.IsEnd(); ++it)
            if ((*it)->GetName().Handle() == name.Handle())
                return *it;
        return nullptr;
    }

    int Kernel::UpdateTask(const PooledString& name, float dt)
    {
        Task* task = FindTask(name);
        return task ? task->Update(dt) : 0;
    }

    void Kernel::UpdateClock() { m_frameStart = m_clock->Now(); }

    Task* Kernel::FirstActive() const
    {
        return m_ring.next != &m_ring ? static_cast<Task*>(m_ring.next) : nullptr;
    }

    Task* Kernel::NextActive(const Task* task) const
    {
        return task && task->next != &m_ring ? static_cast<Task*>(task->next) : nullptr;
    }

    void Kernel::InsertByPriority(Task* task)
    {
        IListNode* at = m_ring.next;
        // Stops at the first task whose priority is not lower, so a newcomer goes ahead of its
        // equals. That also puts a task of priority FLT_MAX before the sentinel. The ring must be
        // in its order between frames for this to hold.
        while (at != &m_ring && static_cast<Task*>(at)->m_priority < task->m_priority)
            at = at->next;
        task->LinkBefore(at);
        ++m_activeCount;
        task->m_flags |= Task::kActive;
    }

    // Unlinks the front task but leaves kActive set. The caller must put the task back with
    // PushBackRing or clear the flag.
    Task* Kernel::TakeFront()
    {
        if (m_ring.next == &m_ring || !m_ring.next)
            return nullptr;
        Task* task = static_cast<Task*>(m_ring.next);
        task->Unlink();
        --m_activeCount;
        return task;
    }

    void Kernel::PushBackRing(Task* task)
    {
        task->LinkBefore(&m_ring);
        ++m_activeCount;
    }

    bool Kernel::Start(AppCore* core)
    {
        if (g_running)
            return true;
        m_core = core;
        g_quit = false;
        m_startFailed = false;
        m_frameRate = 0;
        m_fixedStep = 0.0f;
        m_flags |= kStartedBit;
        m_sentinel = new Task("Frame End", FLT_MAX, Task::kEnabled);
        // The sentinel goes into the ring at once instead of waiting as pending. When
        // ApplyPendingTasks reaches it, it is already active and is not linked a second time.
        InsertByPriority(m_sentinel);
        LoadMonitorLibrary();
        if (Options* options = core ? core->options : nullptr)
        {
            // A vSync option, whatever its value, makes FrameRate ignored and leaves the loop
            // without its own pacing.
            if (!options->Has("vSync"))
                options->GetInt("FrameRate", m_frameRate, 0);
            float lock = 0.0f;
            // A rate of zero or below would make an endless step: such a setting is ignored.
            if (options->GetFloat("lockFPS", lock, 0.0f) && lock > 0.0f)
            {
                // The shared clock and the kernel get the same step: a setting of 50 gives 0.02
                // seconds per frame.
                SetFixedStep(1.0 / static_cast<double>(lock));
                m_fixedStep = 1.0f / lock;
            }
        }
        g_running = true;
        return true;
    }

    void Kernel::LoadMonitorLibrary()
    {
        Options* options = m_core ? m_core->options : nullptr;
        // Nothing is loaded when a library is already held or a task of this name is registered.
        if (!options || m_monitor || FindTask(PooledString("WaveServerTask")))
            return;
        TextBuffer value;
        if (!options->GetText("WaveServer", value) || CompareNoCase(value.Text(), "On") != 0)
            return;
        // Code is loaded only from beside the executable, never found through the loader's search path.
        std::string path = Platform::ExecutableFolder() + "/WaveServer_s.so";
        m_monitor = NewDynamicLibrary();
        if (!m_monitor->Load(path.c_str()))
        {
            // A missing monitor is not an error.
            delete m_monitor;
            m_monitor = nullptr;
        }
    }

    void Kernel::UnloadMonitorLibrary()
    {
        // The task is stopped while the library is still loaded, since freeing it first could take
        // away code the task needs to stop.
        if (Task* task = FindTask(PooledString("WaveServerTask")))
            task->Stop();
        if (m_monitor)
        {
            m_monitor->Free();
            delete m_monitor;
            m_monitor = nullptr;
        }
    }

    bool Kernel::ApplyPendingTasks()
    {
        // The list is looked at afresh on each turn, so a task created by another task's Start is
        // started in the same pass.
        while (!m_pendingTasks.IsEmpty())
        {
            auto first = m_pendingTasks.Begin();
            Task* task = *first;
            // A stop asked for while tasks start (loading can take long) ends the run before the next one starts.
            if (!(task->m_flags & Task::kStarted) && Platform::StopRequested())
            {
                g_quit = true;
                // Answers true because a requested stop is not a failed start: Run then returns 0.
                return true;
            }
            // Taken off the list before Start runs, so a task that fails is not tried again.
            m_pendingTasks.Erase(first);
            if (!(task->m_flags & Task::kStarted) && !task->Start(m_core))
                return false;
            bool enabled = task->m_flags & Task::kEnabled;
            bool active = task->m_flags & Task::kActive;
            // A task that is already active keeps its place; linking it twice would corrupt the
            // ring.
            if (enabled && !active)
                InsertByPriority(task);
            else if (!enabled && active)
            {
                task->Unlink();
                --m_activeCount;
                task->m_flags &= static_cast<uint8_t>(~Task::kActive);
            }
        }
        m_flags &= ~kPendingBit;
        return true;
    }

    bool Kernel::RunFrame(float dt)
    {
        if (!g_running || g_quit)
        {
            g_quit = true;
            return false;
        }
        // This comes before the first task is taken, while the ring is whole and sorted, as
        // InsertByPriority needs. After a failed start g_quit keeps the loop below from updating
        // tasks.
        if ((m_flags & kPendingBit) && !ApplyPendingTasks())
        {
            g_quit = true;
            m_startFailed = true;
        }
        Task* task = TakeFront();
        if (!task)
            return !g_quit;
        // Each task is taken from the front and put back at the end. With A, B and sentinel S the
        // ring goes A B S, B S A, S A B; putting S back after the loop restores A B S.
        while (!g_quit && task != m_sentinel)
        {
            int result = task->Update(dt);
            if (result == Task::kQuit)
            {
                g_quit = true;
                // The task that asked to quit is still put back below; the tasks after it are not
                // updated in this frame.
                break;
            }
            // The task leaves the ring but is not deleted. It stays in m_allTasks, so Shutdown
            // still stops it.
            if (result == Task::kRemove)
                task->m_flags &= static_cast<uint8_t>(~Task::kActive);
            else
                PushBackRing(task);
            task = TakeFront();
            if (!task)
                return !g_quit;
        }
        PushBackRing(task);
        return !g_quit;
    }

    void Kernel::FrameLoop()
    {
        double now = m_clock->Now();
        m_frameStart = now;
        // The target is raised by 8 percent: a FrameRate of 60 gives 1 / 64.8, about 15.4 ms per
        // frame instead of 16.7.
        double period = m_frameRate > 0 ? 1.0 / static_cast<double>(static_cast<float>(m_frameRate) * kFrameRateFactor) : 0.0;
        while (!g_quit)
        {
            // SIGINT and SIGTERM end the run the normal way.
            if (Platform::StopRequested())
            {
                g_quit = true;
                break;
            }
            float dt;
            if (m_fixedStep > 0.0f)
            {
                // With a fixed step, tasks see the same dt however long the frame really took, and
                // the shared clock moves on by one step.
                dt = m_fixedStep;
                AdvanceFixedClock();
            }
            else
            {
                // The first frame gets 0, because now and m_frameStart are still equal. Later
                // steps are capped at one second, so after a stall of 5 seconds the tasks see 1.
                dt = static_cast<float>(now - m_frameStart);
                m_frameStart = now;
                if (dt > 1.0f)
                    dt = 1.0f;
            }
            RunFrame(dt);
            if (m_frameRate > 0)
            {
                // The rest of the period is cut to whole milliseconds: 15.4 ms less 5 ms of work
                // sleeps 10. A frame that overran does not sleep.
                double wait = (period - (m_clock->Now() - m_frameStart)) * 1000.0;
                if (wait > 0.0)
                    m_clock->Sleep(static_cast<uint32_t>(wait));
            }
            now = m_clock->Now();
        }
    }

    void Kernel::Shutdown()
    {
        if (!g_running)
            return;
        // This looks its task up by name, so it must run before m_allTasks is emptied.
        UnloadMonitorLibrary();
        while (Task* task = TakeFront())
            task->m_flags &= static_cast<uint8_t>(~Task::kActive);
        m_pendingTasks.Clear();
        while (!m_allTasks.IsEmpty())
        {
            // Stops the newest task first, so a task can still rely on older ones while it stops.
            // The entry is erased before Stop and the end is read again each time, so Stop may
            // change the list. Tasks other than the sentinel are not deleted here.
            auto last = m_allTasks.Last();
            Task* task = *last;
            m_allTasks.Erase(last);
            task->Stop();
        }
        delete m_sentinel;
        m_sentinel = nullptr;
        m_flags = 0;
        if (m_fixedStep > 0.0f)
            ClearFixedStep();
        m_fixedStep = 0.0f;
        g_running = false;
    }

    int Kernel::Run(AppCore* core)
    {
        bool started = Start(core);
        if (started)
            FrameLoop();
        Shutdown();
        // A normal quit and a stop by signal both give 0. m_startFailed reports a task that failed
        // to start inside the loop, after Start itself had succeeded.
        return started && !m_startFailed ? 0 : kStartFailed;
    }
}
