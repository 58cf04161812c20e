#pragma once
// An engine thread. Its function runs inside the guarded runner, so an exception in it is reported and the
// thread ends with exit code 0. Waiting on a Thread (Lock) waits for it to end; in a MultiWait it stands for its
// stop event, so a thread's own wait wakes when it is asked to stop.

#include "Qov/KernelStandard/Threads/SyncObject.h"
#include "Qov/KernelStandard/Threads/WEvent.h"

#include <memory>
#include <mutex>
#include <thread>

namespace Qov
{
    class Thread : public SyncObject
    {
    public:
        using Function = int (*)(void* data);

        // The exit code while the thread has not ended.
        static constexpr int kStillActive = 259;

        // Priorities, lowest to highest.
        static constexpr int kPriorityIdle = -15;
        static constexpr int kPriorityLowest = -2;
        static constexpr int kPriorityBelowNormal = -1;
        static constexpr int kPriorityNormal = 0;
        static constexpr int kPriorityAboveNormal = 1;
        static constexpr int kPriorityHighest = 2;
        static constexpr int kPriorityTimeCritical = 15;

        // Without startNow the thread waits for Resume.
        Thread(Function function, void* data, bool startNow = true);
        // Stops the thread (see Stop) and waits for it.
        ~Thread() override;

        // The stop event's handle.
        WaitObject* GetHandle() override;

        // Sets the stop event, waits for the thread to end and returns its exit code; -1 when there is no thread.
        // A thread that was never resumed ends without running its function (exit code 0). Called from the thread
        // itself it only sets the event and answers kStillActive.
        int Stop();
        // Starts a thread created without startNow; true unless there is no thread or it could not start.
        bool Resume();
        // One of the kPriority values. Raising the priority needs the system's permission; without it the thread
        // keeps its priority.
        void SetPriority(int priority);
        int GetPriority() const;
        // True from creation until the function has returned.
        bool IsRunning() const;
        // The function's result once it has ended; kStillActive before.
        int GetExitCode() const;
        // True when a stop was requested since the last call: the stop event resets itself when asked.
        bool StopRequested();

    private:
        // What the running thread shares with its object: it stays alive while either needs it, so a thread may
        // even destroy its own object.
        struct Shared;
        static void Entry(std::shared_ptr<Shared> shared, Function function, void* data);

        WEvent m_stopEvent{false, false};
        Function m_function;
        void* m_data;
        bool m_created = false;

        std::shared_ptr<Shared> m_shared;
        std::mutex m_control;  // guards starting and joining
        std::thread m_thread;
        bool m_started = false;
        bool m_discarded = false;
    };
}
