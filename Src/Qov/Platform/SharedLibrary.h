#pragma once
// Loading code libraries at run time.

namespace Qov::Platform
{
    // Loads the library with every symbol resolved now; null when it cannot be loaded. A name without '/' is
    // looked for in the system's library path only, never in the working folder.
    void* OpenSharedLibrary(const char* fileName);
    // Null when the library has no such symbol.
    void* FindSharedLibrarySymbol(void* library, const char* name);
    void CloseSharedLibrary(void* library);
}
