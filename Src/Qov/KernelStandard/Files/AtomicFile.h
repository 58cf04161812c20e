#pragma once
// Saving that replaces a file whole or not at all. The new content goes to a hidden temporary beside the
// target, named from the process id and a counter (MakeTemporaryName) and created exclusively, so neither an
// existing file of that name nor a symbolic link placed there is ever written through; once complete it is
// flushed and renamed over the target. Until then the temporary is listed for removal when SIGINT or SIGTERM
// ends the process (after RemoveTemporariesOnSignals), and the destructor removes it when not committed.

#include "Qov/KernelStandard/Files/File.h"

#include <cstdint>

namespace Qov
{
    class AtomicFile
    {
    public:
        AtomicFile() = default;
        ~AtomicFile() { Abandon(); }
        AtomicFile(const AtomicFile&) = delete;
        AtomicFile& operator=(const AtomicFile&) = delete;

        // Creates the temporary beside target (a plain or substituted path) and opens it with mode's write kind
        // (kFileWrite or kFileWriteCompressed; exclusive creation is added). False with GetError() set when the
        // temporary cannot be made.
        bool Open(const char* target, std::uint32_t mode = kFileWrite);
        File& GetFile() { return m_file; }
        const char* GetTarget() const { return m_target; }
        const char* GetTemporary() const { return m_temporary; }

        // Flushes and closes the temporary (compressing it when so opened) and renames it over the target. False
        // when any step fails: the temporary is removed and the target stays as it was.
        bool Commit();
        // Closes and removes the temporary; the target is untouched. Nothing once committed.
        void Abandon();
        // The errno of the step that failed (0 when none did or the cause is not known).
        int GetError() const { return m_error; }

    private:
        File m_file;
        char m_target[kMaxPath] = {};
        char m_temporary[kMaxPath] = {};
        int m_slot = -1;
        int m_error = 0;
        bool m_compressed = false;
    };

    // Temporaries made by other means (an archive being built, a file being compressed in place) are listed
    // here by their real path for the same clean-up. Register answers a slot (or -1 when all are taken);
    // Unregister frees it and is harmless with -1.
    int RegisterTemporary(const char* realPath);
    int RegisterTemporaryHandle(int handle);
    void UnregisterTemporary(int slot);
    void UnregisterTemporaryPath(const char* realPath);

    // Installs the SIGINT and SIGTERM handlers that remove every listed temporary before the signal ends the
    // process as it would have (a handler installed earlier is called after the clean-up instead). Once per
    // process; a second call does nothing.
    void RemoveTemporariesOnSignals();
}
