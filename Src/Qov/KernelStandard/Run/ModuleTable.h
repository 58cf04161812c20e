#pragma once
#include <cstdint>

// The fixed start-up order of the engine's modules and the table of their shutdown functions. The program's
// start-up object calls StartModules once; the shutdowns then run at process exit, last registered first.
namespace Qov
{
    using ModuleFunction = void (*)();

    constexpr int kModuleInitialiserCount = 13;
    constexpr int kModuleShutdownCapacity = 1024;

    // Appends a shutdown function; false (and the function is not kept) when the table is full.
    bool RegisterModuleShutdown(ModuleFunction function);

    // Calls every non-null entry of the initialiser table in order.
    void RunModuleInitialisers();

    // Calls the registered shutdown functions, last first; one registered while this runs is run as well.
    void RunModuleShutdowns();

    // Runs the initialisers once per process and arranges for the shutdowns to run at exit.
    void StartModules();

    // Replaces the initialiser table (tests use their own; null restores the program's).
    void SetModuleInitialisers(const ModuleFunction* table);

    // The program's table: base module, start-up names, kernel, then slots for modules outside the kernel.
    const ModuleFunction* GetModuleInitialisers();

    // Entry [a][b] = (a x b + 127) / 255: scales a colour byte by an alpha byte.
    const uint8_t (&GetByteProductTable())[256][256];
}
