/*
 * Replaces files through a temporary that is renamed over the target, and keeps a process-wide
 * table of temporaries for a signal handler to remove. Open makes the temporary and takes a table
 * slot; Commit flushes, closes, renames and then gives the slot back; Abandon deletes what was not
 * committed. The table is shared by the whole process and is guarded by the atomic state of each
 * slot alone, because a signal handler cannot wait for a lock.
 */
#include "Qov/KernelStandard/Files/AtomicFile.h"

#include "Qov/KernelStandard/Run/Exception.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace Qov
{
    namespace
    {
        // A fixed table the signal handler can walk without allocating or locking: a slot is claimed (1), filled,
        // then published (2); the handler removes only published paths.
        constexpr int kTemporarySlots = 64;
        // Names tried for one save before it gives up: more than the counter's 256 values.
        constexpr int kTemporaryAttempts = 300;
        struct TemporarySlot
        {
            std::atomic<int> state{0};
            char path[kMaxPath];
        };
        TemporarySlot gTemporarySlots[kTemporarySlots];

        struct sigaction gPreviousInterrupt, gPreviousTerminate;
        std::atomic<bool> gHandlersInstalled{false};

        void RemoveTemporariesAndResignal(int signal)
        {
            // Only atomic loads and unlink are used here, since the signal may have interrupted
            // any code, even the allocator.
            for (TemporarySlot& slot : gTemporarySlots)
                if (slot.state.load() == 2)
                    ::unlink(slot.path);
            const struct sigaction& previous = signal == SIGINT ? gPreviousInterrupt : gPreviousTerminate;
            if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL &&
                previous.sa_handler != SIG_IGN)
            {
                previous.sa_handler(signal);
                return;
            }
            ::signal(signal, SIG_DFL);
            ::raise(signal);
        }
    }

    int RegisterTemporary(const char* realPath)
    {
        // The length test leaves room for the terminator in the slot's path.
        if (!realPath || !*realPath || std::strlen(realPath) >= size_t(kMaxPath))
            return -1;
        for (int i = 0; i < kTemporarySlots; ++i)
        {
            int expected = 0;
            // The exchange lets just one thread move a slot from 0 to 1. While it is 1 the handler
            // skips it, so a half-copied path is never unlinked.
            if (!gTemporarySlots[i].state.compare_exchange_strong(expected, 1))
                continue;
            std::memcpy(gTemporarySlots[i].path, realPath, std::strlen(realPath) + 1);
            gTemporarySlots[i].state.store(2);
            return i;
        }
        return -1;
    }

    int RegisterTemporaryHandle(int handle)
    {
        // The descriptor names the file as the kernel found it, whatever substitution led there.
        char link[64], path[kMaxPath];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
        // readlink adds no terminator, so one byte is kept back for it. Descriptors without a file
        // path, such as pipes, give text that does not begin with a slash and are refused.
        const ssize_t n = ::readlink(link, path, sizeof path - 1);
        if (n <= 0 || path[0] != '/')
            return -1;
        path[n] = 0;
        return RegisterTemporary(path);
    }

    void UnregisterTemporary(int slot)
    {
        if (slot >= 0 && slot < kTemporarySlots)
            gTemporarySlots[slot].state.store(0);
    }

    void UnregisterTemporaryPath(const char* realPath)
    {
        for (int i = 0; realPath && i < kTemporarySlots; ++i)
            if (gTemporarySlots[i].state.load() == 2 && std::strcmp(gTemporarySlots[i].path, realPath) == 0)
            {
                gTemporarySlots[i].state.store(0);
                return;
            }
    }

    void RemoveTemporariesOnSignals()
    {
        // The exchange makes the first caller the installer. A second installation would record
        // this handler as its own predecessor, and it would then call itself.
        if (gHandlersInstalled.exchange(true))
            return;
        struct sigaction action = {};
        action.sa_handler = &RemoveTemporariesAndResignal;
        sigemptyset(&action.sa_mask);
        // Both signals are blocked while the handler runs, so one cannot interrupt the clean-up
        // started by the other. A signal raised inside it is delivered once the handler returns.
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        ::sigaction(SIGINT, &action, &gPreviousInterrupt);
        ::sigaction(SIGTERM, &action, &gPreviousTerminate);
    }

    bool AtomicFile::Open(const char* target, std::uint32_t mode)
    {
        // Reusing an object drops its unfinished save before m_target and m_temporary are
        // overwritten.
        Abandon();
        m_error = 0;
        m_temporary[0] = 0;
        const size_t length = target ? std::strlen(target) : 0;
        const char* name = target ? PathFindFileName(target) : nullptr;
        if (!length || length >= sizeof m_target || !name || !*name)
        {
            m_error = ENAMETOOLONG;
            return false;
        }
        std::memcpy(m_target, target, length + 1);
        m_compressed = (mode & 0xF) == (kFileWriteCompressed & 0xF);
        // A name already taken (a temporary that a killed run left, or anything placed there) is passed by, never
        // written through; only a failure of another kind ends the attempt.
        for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt)
        {
            char hidden[32];
            MakeTemporaryName(hidden, sizeof hidden);
            // The precision copies only the directory part. For "data/a.txt" name - target is 5,
            // so "data/" is followed by the hidden name. Staying in the target's directory keeps
            // both on one file system, which rename needs.
            if (std::snprintf(m_temporary, sizeof m_temporary, "%.*s%s", int(name - target), target, hidden) >=
                int(sizeof m_temporary))
            {
                m_temporary[0] = 0;
                m_error = ENAMETOOLONG;
                return false;
            }
            // Cleared so that an old value is not taken for this attempt's cause. If the open
            // fails and leaves it 0, the failure counts as EEXIST and the next name is tried.
            errno = 0;
            if (m_file.Open(m_temporary, (mode & 0xFu) | kFileCreateNew) == kFileOk)
            {
                // May be -1 when the table is full; the save goes on, but a signal would then
                // leave the temporary behind.
                m_slot = RegisterTemporaryHandle(m_file.GetHandle());
                return true;
            }
            m_error = errno ? errno : EEXIST;
            m_temporary[0] = 0;
            if (m_error != EEXIST)
                break;
        }
        return false;
    }

    bool AtomicFile::Commit()
    {
        if (!m_temporary[0] || !m_file.IsOpen())
            return false;
        bool ok = true;
        errno = 0;
        try
        {
            // Written data is flushed before the rename, so that the target's name does not come
            // to stand for content still waiting to be written.
            if (!m_compressed)
                m_file.Commit();
        }
        catch (const Exception&)
        {
            ok = false;
        }
        // Closing compresses a compressed file and reports a failed flush.
        if (m_file.Close() != 0)
            ok = false;
        if (ok && !File::Rename(m_temporary, m_target))
            ok = false;
        if (!ok)
        {
            // Read before the delete, which may change errno.
            m_error = errno;
            File::Delete(m_temporary);
        }
        // Released only after the rename or the delete, so a signal in between still finds the
        // path listed. After a rename that path no longer exists and the unlink does nothing.
        UnregisterTemporary(m_slot);
        m_slot = -1;
        m_temporary[0] = 0;
        return ok;
    }

    void AtomicFile::Abandon()
    {
        if (m_file.IsOpen())
        {
            // The destructor runs this, and an exception leaving a destructor would end the
            // process.
            try
            {
                m_file.Close();
            }
            catch (const Exception&)
            {
            }
        }
        // Empty after a commit, so the renamed file is not touched.
        if (m_temporary[0])
            File::Delete(m_temporary);
        UnregisterTemporary(m_slot);
        m_slot = -1;
        m_temporary[0] = 0;
    }
}
