#pragma once
#include <string>

namespace Qov::Platform
{
    // Full path of the running executable, from /proc/self/exe; empty when it cannot be read.
    std::string ExecutablePath();

    // Folder of the running executable, without a trailing separator; empty when unknown.
    std::string ExecutableFolder();

    // The executable's file name without folder and extension ("trellan").
    std::string ExecutableStem();

    // True while a debugger is attached (a non-zero TracerPid in /proc/self/status).
    bool DebuggerAttached();
}
