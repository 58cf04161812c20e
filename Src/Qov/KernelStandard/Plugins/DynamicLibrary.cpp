/*
 * Wraps the platform's shared library calls around a single handle, which Load replaces, GetProc
 * searches and the destructor closes.
 */
#include "Qov/KernelStandard/Plugins/DynamicLibrary.h"

#include "Qov/Platform/SharedLibrary.h"

namespace Qov
{
    DynamicLibrary::~DynamicLibrary()
    {
        Platform::CloseSharedLibrary(m_module);
    }

    bool DynamicLibrary::Load(const char* fileName)
    {
        Free();
        m_module = Platform::OpenSharedLibrary(fileName);
        return m_module != nullptr;
    }

    void DynamicLibrary::Free()
    {
        Platform::CloseSharedLibrary(m_module);
        // Cleared so that a later Free, Load or destructor does not close the same handle twice.
        m_module = nullptr;
    }

    bool DynamicLibrary::GetProc(void** procedure, const char* name)
    {
        void* address = Platform::FindSharedLibrarySymbol(m_module, name);
        if (procedure)
            *procedure = address;
        return address != nullptr;
    }

    DynamicLibrary* NewDynamicLibrary()
    {
        return new DynamicLibrary;
    }
}
