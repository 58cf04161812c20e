#pragma once

// The three kernel entries of the module initialiser table and their shutdown functions.
namespace Qov
{
    namespace BaseModule
    {
        // Creates the string pool.
        void Init();
        // The last shutdown of the process: destroys the string pool, then ends and closes the log.
        void Shutdown();
    }

    namespace StartupNamesModule
    {
        // Clears the start-up name handles; the kernel module interns them.
        void Init();
        void Shutdown();
    }

    namespace KernelModule
    {
        // Interns the start-up names, creates the kernel, the log task "Log" and the list registry.
        void Init();
        void Shutdown();
    }
}
