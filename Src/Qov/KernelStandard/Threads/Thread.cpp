/*
 * Runs a function on a std::thread and keeps its result, end event and priority in a block shared
 * by the object and the running thread. Resume starts Entry, which records the outcome and signals
 * the end; Stop raises the stop event, waits for that signal and joins. m_handle points at the end
 * event, so Lock waits for the end, while GetHandle offers the stop event.
 */
#include "Qov/KernelStandard/Threads/Thread.h"

#include "Qov/KernelStandard/Run/RunGuarded.h"
#include "Qov/Platform/ThreadControl.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace Qov
{
    struct Thread::Shared
    {
        // Manual reset: every wait on the thread sees that it has ended.
        EventObject ended{true, false};
        std::atomic<int> exitCode{kStillActive};
        // Kept apart from exitCode because a function may itself return 259.
        std::atomic<bool> hasEnded{false};

        std::mutex lock;  // guards the two below
        int priority = kPriorityNormal;
        int threadId = 0;

        // Call with lock held. Before Entry has stored the id this does nothing. Priority 2
        // becomes niceness -10, and 15 becomes -75, clamped to -20.
        void ApplyPriority()
        {
            // Two steps of priority span most of the nice range.
            if (threadId != 0)
                Platform::SetThreadNiceness(threadId, std::clamp(-priority * 5, -20, 19));
        }
    };

    Thread::Thread(Function function, void* data, bool startNow)
        : m_function(function), m_data(data), m_shared(std::make_shared<Shared>())
    {
        // Points into the shared block, so it must be null again before the base destructor
        // deletes m_handle.
        m_handle = &m_shared->ended;
        m_created = true;
        if (startNow && !Resume())
        {
            m_handle = nullptr;
            m_created = false;
        }
    }

    Thread::~Thread()
    {
        if (m_created)
            Stop();
        {
            std::lock_guard<std::mutex> lock(m_control);
            // Still joinable only when the thread destroys its own object: it cannot wait for itself.
            if (m_thread.joinable())
                m_thread.detach();
        }
        m_handle = nullptr;  // owned by the shared state
    }

    WaitObject* Thread::GetHandle()
    {
        return m_stopEvent.GetHandle();
    }

    void Thread::Entry(std::shared_ptr<Shared> shared, Function function, void* data)
    {
        {
            // A priority set before this point is applied here, a later one by SetPriority itself,
            // so none is lost.
            std::lock_guard<std::mutex> lock(shared->lock);
            shared->threadId = Platform::CurrentThreadId();
            if (shared->priority != kPriorityNormal)
                shared->ApplyPriority();
        }
        const int exitCode = RunGuarded(function, data);
        // The exit code comes first and the event last, so whoever the event wakes reads the final
        // result.
        shared->exitCode = exitCode;
        shared->hasEnded = true;
        shared->ended.Set();
    }

    bool Thread::Resume()
    {
        if (!m_created)
            return false;
        std::lock_guard<std::mutex> lock(m_control);
        if (m_started)
            return true;
        if (m_discarded)
            return false;
        try
        {
            m_thread = std::thread(&Thread::Entry, m_shared, m_function, m_data);
        }
        catch (const std::system_error&)
        {
            return false;
        }
        m_started = true;
        return true;
    }

    int Thread::Stop()
    {
        if (!m_created)
            return -1;
        m_stopEvent.Set();
        {
            // Held while deciding, so a Resume on another thread either has started the thread or
            // finds it discarded.
            std::lock_guard<std::mutex> lock(m_control);
            if (!m_started)
            {
                // Never resumed: there is nothing to wait for, and it must not start any more.
                if (!m_discarded)
                {
                    m_discarded = true;
                    m_shared->exitCode = 0;
                    m_shared->hasEnded = true;
                    m_shared->ended.Set();
                }
                return m_shared->exitCode;
            }
            // A thread waiting for its own end would never wake.
            if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
                return kStillActive;
        }
        // m_control is free during the wait, so the thread can still call Stop on itself.
        Lock(kInfinite);
        std::lock_guard<std::mutex> lock(m_control);
        // Of several callers stopping the thread at once, only the first finds it joinable.
        if (m_thread.joinable())
            m_thread.join();
        return m_shared->exitCode;
    }

    void Thread::SetPriority(int priority)
    {
        if (!m_created)
            return;
        std::lock_guard<std::mutex> lock(m_shared->lock);
        m_shared->priority = priority;
        // The id of an ended thread may already belong to another one.
        if (!m_shared->hasEnded)
            m_shared->ApplyPriority();
    }

    int Thread::GetPriority() const
    {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        return m_shared->priority;
    }

    bool Thread::IsRunning() const
    {
        return m_created && !m_shared->hasEnded;
    }

    int Thread::GetExitCode() const
    {
        return m_shared->exitCode;
    }

    bool Thread::StopRequested()
    {
        // A wait woken by the stop event has used up the signal too, so this then answers false
        // until the next Stop.
        return !m_stopEvent.IsBusy();
    }
}
