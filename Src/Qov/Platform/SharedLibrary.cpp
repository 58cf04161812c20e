/*
 * Wraps the dynamic loader behind plain pointers and filters null arguments.
 */
#include "Qov/Platform/SharedLibrary.h"

#include <dlfcn.h>

namespace Qov::Platform
{
    void* OpenSharedLibrary(const char* fileName)
    {
        // dlopen answers a null name with the main program's own handle, not a failure.
        if (!fileName || !fileName[0])
            return nullptr;
        return ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    }

    void* FindSharedLibrarySymbol(void* library, const char* name)
    {
        if (!library || !name)
            return nullptr;
        return ::dlsym(library, name);
    }

    void CloseSharedLibrary(void* library)
    {
        if (library)
            ::dlclose(library);
    }
}
