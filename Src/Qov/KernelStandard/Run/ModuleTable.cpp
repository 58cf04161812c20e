/*
 * Runs the module initialisers in table order and, at process exit, the registered shutdown
 * functions in reverse, so a module ends before those it was built upon. StartModules ties the two
 * together. A lookup table for scaling one byte by another is kept here too.
 */
#include "Qov/KernelStandard/Run/ModuleTable.h"

#include "Qov/KernelStandard/Run/KernelModule.h"

#include <cstdlib>

namespace Qov
{
    namespace
    {
        // Modules outside the kernel take their slots (4 to 13) as they are built; empty slots are skipped.
        const ModuleFunction kProgramModules[kModuleInitialiserCount] = {
            &BaseModule::Init,
            &StartupNamesModule::Init,
            &KernelModule::Init,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        };

        const ModuleFunction* g_initialisers = kProgramModules;
        ModuleFunction g_shutdowns[kModuleShutdownCapacity];
        int g_shutdownCount = 0;
        bool g_modulesStarted = false;

        struct ByteProducts
        {
            uint8_t table[256][256];
            ByteProducts()
            {
                // Adding 127 rounds to nearest: 10 x 200 gives 2127 / 255 = 8, where plain
                // division gives 7.
                for (int a = 0; a < 256; ++a)
                    for (int b = 0; b < 256; ++b)
                        table[a][b] = static_cast<uint8_t>((a * b + 127) / 255);
            }
        };
    }

    bool RegisterModuleShutdown(ModuleFunction function)
    {
        if (g_shutdownCount >= kModuleShutdownCapacity)
            return false;
        g_shutdowns[g_shutdownCount++] = function;
        return true;
    }

    void RunModuleInitialisers()
    {
        for (int i = 0; i < kModuleInitialiserCount; ++i)
            if (g_initialisers[i])
                g_initialisers[i]();
    }

    void RunModuleShutdowns()
    {
        while (g_shutdownCount > 0)
        {
            // The count drops before the call, so a function registered during the call takes the
            // freed slot and runs next.
            ModuleFunction f = g_shutdowns[--g_shutdownCount];
            if (f)
                f();
        }
    }

    void StartModules()
    {
        if (g_modulesStarted)
            return;
        // Set before the initialisers run, so a nested call returns at once.
        g_modulesStarted = true;
        RunModuleInitialisers();
        std::atexit(&RunModuleShutdowns);
    }

    void SetModuleInitialisers(const ModuleFunction* table) { g_initialisers = table ? table : kProgramModules; }

    const ModuleFunction* GetModuleInitialisers() { return kProgramModules; }

    const uint8_t (&GetByteProductTable())[256][256]
    {
        // Filled on the first call.
        static const ByteProducts products;
        return products.table;
    }
}
