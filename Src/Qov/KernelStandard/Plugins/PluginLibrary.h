#pragma once
// A library named by plugin declarations. A library whose types the program registered itself is resident:
// it is never unloaded, since the program registers its own factories only once. Any other library is a
// shared object "<name>_s.so" loaded from the executable's folder while its types are referenced.
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qov
{
    class DynamicLibrary;
    class PluginType;

    class PluginLibrary
    {
    public:
        enum : int
        {
            kOk = 0,
            kLibraryNotFound = 1,
            kEntryPointNotFound = 2,
            kNotSupported = 3,   // never produced here
        };
        static const char* ResultName(int code);
        static const char* ResultMessage(int code);

        explicit PluginLibrary(const PooledString& name);
        PluginLibrary(const PluginLibrary&) = delete;
        PluginLibrary& operator=(const PluginLibrary&) = delete;
        virtual ~PluginLibrary();

        // A name that is safe to turn into a file name: not empty, no folder separator, no "..".
        static bool IsSafeName(const char* name);
        // "Name_s.so" for "Name", "Name.exe" and "Name.dll".
        static std::string FileNameFor(const char* name);

        // Loads the file from the executable's folder and calls its "QovGetPlugins", which registers its
        // factories. A library that failed once answers kLibraryNotFound at once; a loaded one answers kOk.
        // Called under the plugin system's lock.
        int Load();
        // Destroys every type registered under the library and frees its file; a resident library keeps both.
        // Called under the plugin system's lock.
        virtual void Unload();

        const PooledString& Name() const { return m_name; }
        bool IsLoaded() const { return m_module != nullptr; }
        bool HasFailed() const { return m_failed; }
        bool IsResident() const { return m_resident; }
        std::int32_t RefCount() const { return m_count; }
        const std::vector<PluginType*>& Types() const { return m_types; }

    private:
        friend class PluginSystem;
        friend class PluginType;

        PooledString m_name;
        std::int32_t m_count = 0;   // changed only under the plugin system's lock
        std::vector<PluginType*> m_types;
        DynamicLibrary* m_module = nullptr;
        bool m_failed = false;
        bool m_resident = false;
    };
}
