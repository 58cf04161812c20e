#pragma once
// One code library loaded at run time. Failures answer false without a message.

namespace Qov
{
    class DynamicLibrary
    {
    public:
        DynamicLibrary() = default;
        DynamicLibrary(const DynamicLibrary&) = delete;
        DynamicLibrary& operator=(const DynamicLibrary&) = delete;
        // Frees the library.
        virtual ~DynamicLibrary();

        // Frees a library already held, then loads the file (a name without '/' is looked up in the system's
        // library path only).
        virtual bool Load(const char* fileName);
        virtual void Free();
        // The address of the named procedure; false (and null) when it is missing or nothing is loaded.
        virtual bool GetProc(void** procedure, const char* name);

        // GetProc typed for a function pointer.
        template <class FunctionPointer>
        bool GetProc(FunctionPointer* procedure, const char* name)
        {
            void* address = nullptr;
            const bool found = GetProc(&address, name);
            *procedure = reinterpret_cast<FunctionPointer>(address);
            return found;
        }

        bool IsLoaded() const { return m_module != nullptr; }

    private:
        void* m_module = nullptr;
    };

    // An empty library object, for callers that hold libraries by pointer.
    DynamicLibrary* NewDynamicLibrary();
}
